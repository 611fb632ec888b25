#pragma once
// How the controls meet the menu bar: the Edit menu's "Select All" item, looked up by its
// name at every call, and the menu-enabling pass that lets the control with the focus enable
// the items it serves.
#include <QString>
#include <functional>

class QAction;
class QWidget;

// The menu item named "EditSelectAll" (the QAction whose objectName it is), or null while the
// menu bar has none.
QAction* EditSelectAll();

// A control that takes part in the menu-enabling pass and in menu commands while it has the
// focus.
class MenuClient {
public:
    virtual ~MenuClient() = default;
    // The control's part of the menu-enabling pass.
    virtual void MenuEnablingPass() {}
    // A menu command by item name; true when handled (the command then goes no further).
    virtual bool MenuHandler(const QString& itemName) { return false; }
};

namespace MenuEnabling {
// The menu bar's own part of the pass, run first (the application installs it).
void SetApplicationPass(std::function<void()> pass);
// Runs the pass now: the application's part, then the focus control's.
void Run();
// Asks for a pass soon (from the event loop), as a control does when the focus moves.
void Request();
// Hands a menu command to the control with the focus; true when it handled it.
bool DispatchToFocus(const QString& itemName);
// The number of passes run so far.
int PassCount();
}  // namespace MenuEnabling
