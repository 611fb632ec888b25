/*
 * Finds the Select All action by its object name and runs the menu-enabling pass. The pass runs
 * the installed application part first, then the MenuClient nearest the focus widget within its
 * window. Request folds repeated asks into one queued pass.
 */
#include "controls/MenuItems.h"

#include <QAction>
#include <QApplication>
#include <QTimer>
#include <QWidget>

QAction* EditSelectAll() {
    const QString name = QStringLiteral("EditSelectAll");
    if (!qApp) return nullptr;
    if (auto* a = qApp->findChild<QAction*>(name)) return a;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* a = w->findChild<QAction*>(name)) return a;
    }
    return nullptr;
}

namespace MenuEnabling {
namespace {
std::function<void()> gApplicationPass;
int gPasses = 0;
bool gRequested = false;

MenuClient* focusClient() {
    // Walks up from the focus widget through its parents and stops after testing the window, so a
    // client in another window is never asked.
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget()) {
        if (auto* c = dynamic_cast<MenuClient*>(w)) return c;
        if (w->isWindow()) break;
    }
    return nullptr;
}
}  // namespace

void SetApplicationPass(std::function<void()> pass) { gApplicationPass = std::move(pass); }

void Run() {
    gRequested = false;
    ++gPasses;
    if (gApplicationPass) gApplicationPass();
    if (MenuClient* c = focusClient()) c->MenuEnablingPass();
}

void Request() {
    // While a pass is pending, further requests do nothing. Run clears the flag, so a direct Run
    // before the timer fires makes the queued pass skip.
    if (gRequested) return;
    gRequested = true;
    QTimer::singleShot(0, [] {
        if (gRequested) Run();
    });
}

bool DispatchToFocus(const QString& itemName) {
    MenuClient* c = focusClient();
    return c && c->MenuHandler(itemName);
}

int PassCount() { return gPasses; }
}  // namespace MenuEnabling
