#pragma once
// The "New Filter" sheet: the user composes one filter rule (an action, a column, a condition
// and a value). OK appends the rule to GLOBALS.Filters and a row for it to the main window's
// filter list, so that row i of the list keeps showing rule i; Cancel adds nothing.
// Each opening makes a fresh sheet: closing it ends the instance.
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include "controls/DatePicker.h"
#include "controls/EditFields.h"
#include "controls/MegaListbox.h"
#include "controls/SmoothWindow.h"

class QFrame;

class WNDFilter : public SmoothDialog {
    Q_OBJECT
public:
    // The open sheet, or a new one when none is open.
    static WNDFilter* Instance();
    // The open sheet without making one (nothing when none is open).
    static WNDFilter* Existing();

    // Shows the sheet modally within `parent` and returns when it has been closed. OK adds a
    // row to `filterList` (the main window's filter list). The sheet is gone afterwards.
    void ShowModalWithin(QWidget* parent, MegaListbox* filterList);

    // The list that gets a row for the new rule; nothing: the rule only joins GLOBALS.Filters.
    QPointer<MegaListbox> LBFilters;

    QLabel* StaticText1;
    QComboBox* popAction;
    QComboBox* popOptions;
    SelectDateBevel* BVLEnterDate;
    QFrame* Separator1;
    QLabel* StaticText2;
    QComboBox* PopColumn;
    QComboBox* popFilterURL;
    selectAllField* txtFilterURL;
    QPushButton* PushButton1;   // Cancel
    QPushButton* BTNok;         // OK

    // Handlers.
    void popAction_Open();
    void popAction_Change();
    void txtFilterURL_TextChange();
    void PushButton1_Action();
    void BTNok_Action();

    // A value is typed and, for "Set Last Modified Date", a date is picked: OK is offered.
    bool RuleComplete() const;

    // The column a PopColumn row tests: "link", "filename" or "parentdir".
    static const char* ColumnOfRow(int row);

protected:
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    explicit WNDFilter(QWidget* parent = nullptr);
    static QPointer<WNDFilter> sInstance;
};
