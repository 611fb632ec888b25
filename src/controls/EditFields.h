#pragma once
// Text fields of the dialogs: selectAllField serves Edit > Select All while it has the
// focus; NumbField also accepts only a number and keeps it inside a range.
#include <QLineEdit>
#include <cstdint>
#include <functional>

#include "controls/MenuItems.h"

class selectAllField : public QLineEdit, public MenuClient {
    Q_OBJECT
public:
    explicit selectAllField(QWidget* parent = nullptr);

    // Selects the whole text.
    void selectAll();
    // Menu enabling: Select All is available whatever the text.
    void MenuEnablingPass() override;
    // Edit > Select All: selects the whole text and answers false, so the command also
    // reaches the window's and the application's handlers.
    bool MenuHandler(const QString& itemName) override;
    bool EditSelectAllHandler();

protected:
    void focusInEvent(QFocusEvent* e) override;
};

class NumbField : public selectAllField {
    Q_OBJECT
public:
    explicit NumbField(QWidget* parent = nullptr);

    bool blocktextchange = false;
    bool IntegersOnly = false;
    bool PlusMinusAllowed = false;
    int32_t maxvalue = 99999999;
    int32_t minvalue = 0;

    // Events for the owner. The field's own key presses and unfiltered text changes are not
    // offered: TextChange comes only when the filter had to correct the text.
    std::function<void()> Open;
    std::function<void()> TextChange;
    std::function<void()> GotFocus;
    std::function<void()> LostFocus;

    // True when the character at the 1-based position of the current text must go.
    bool checkchar(QChar c, int position) const;
    // Brings a non-empty text into minvalue..maxvalue.
    void checkmaxandmin();
    // The text as the owner should read it: clamped first, so a value typed a moment ago
    // never escapes the range even while the field still has the focus.
    QString Text();

    // The opening step (runs once; also at the first show): resets the settings, raises Open.
    void OpenControl();
    bool IsOpen() const { return mOpened; }

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void filterText();
    bool mOpened = false;
};
