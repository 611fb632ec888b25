#pragma once
// The "Edit URL" sheet: asks for one sitemap entry (URL, last-modified date, priority and
// change frequency), empty to add a page by hand or filled from a list row to edit one. The
// sheet touches no database; the caller writes the entry it gets back.
//
// One use: take the sheet from Instance(), call AddURL or EditURL (they return when the user
// has dismissed it), read `u`, then close() the sheet. After Cancel `u` is empty and the
// sheet is already closed for the accessor; close() still disposes of it.
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <optional>

#include "controls/DatePicker.h"
#include "controls/EditFields.h"
#include "controls/SmoothWindow.h"
#include "store/URLitem.h"

class WNDEditURL : public SmoothDialog {
    Q_OBJECT
public:
    // The open sheet, or a new one from the layout when none is open.
    static WNDEditURL* Instance();
    // The open sheet without making one.
    static WNDEditURL* Existing();

    bool OK = false;             // set by the OK button
    std::optional<URLitem> u;    // the entry read from the controls after OK
    int64_t Id = 0;              // the ID of the entry being edited, carried into the result

    QLabel* StaticText1;
    selectAllField* TXTURL;
    QLabel* StaticText2;
    SelectDateBevel* BVLModifiedDate;
    QLabel* StaticText3;
    QComboBox* popPriority;
    QLabel* StaticText4;
    QComboBox* popFrequency;
    QPushButton* PushButton2;   // Cancel
    QPushButton* BTNOK;         // OK

    // Shows the empty sheet modally within `parent`; after OK `u` holds the new entry (ID 0).
    void AddURL(QWidget* parent);
    // Fills the sheet from `item`, shows it modally within `parent`; after OK `u` holds the
    // entry read back from the controls with the item's ID.
    void EditURL(const URLitem& item, QWidget* parent);

    // Handlers.
    void TXTURL_TextChange();
    void BTNOK_Action();
    void PushButton2_Action();

protected:
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    explicit WNDEditURL(QWidget* parent = nullptr);
    void runModal(QWidget* parent);
    URLitem readControls() const;
    static void choose(QComboBox* menu, const std::string& value);
    // Chooses the menu's priority equal to the value by its text or else by its number.
    void choosePriority(const std::string& value);

    bool mWaiting = false;
    static QPointer<WNDEditURL> sInstance;
};
