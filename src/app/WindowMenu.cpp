/*
 * Keeps the Window menu in step with the program's windows and carries out the menu's three window
 * commands. A WindowMenuWindow registers through WindowMenuManager::Add on its first programmatic
 * show. Add creates a WindowMenuItem that appends itself to the menu and, at each menu update,
 * refreshes its caption or removes itself once its window counts as closed. Zoom keeps the
 * pre-zoom frame in the window's Old fields and picks a screen with FindBestScreen over Screens().
 */
#include "app/WindowMenu.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QShowEvent>
#include <algorithm>

#include "app/MenuBar1.h"
#include "controls/SmoothWindow.h"
#include "platform/carbon/WindowManager.h"
#include "platform/runtime/Thread.h"

namespace {
// Taken off the top and the height of a zoomed window together, so it still ends at the
// bottom of the free area.
constexpr int kZoomTopInset = 22;
}  // namespace

// ---------------------------------------------------------------------------------------
// WindowMenuWindow

WindowMenuWindow::WindowMenuWindow(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags) {
    mMenuHandlers.Bind(QStringLiteral("WindowMinimize"), [this] {
        WindowMenuManager::Minimize(this);
        return false;
    });
    mMenuHandlers.Bind(QStringLiteral("WindowZoom"), [this] {
        WindowMenuManager::Zoom(this);
        return false;
    });
    mMenuHandlers.Bind(QStringLiteral("WindowBringAllToFront"), [] {
        WindowMenuManager::BringAllToFront();
        return false;
    });
}

bool WindowMenuWindow::HasZoomBox() const {
    Qt::WindowFlags f = windowFlags();
    // Without CustomizeWindowHint the window manager's standard decorations apply, and these count
    // as a zoom box; with it, only an explicit maximise-button hint does.
    return !(f & Qt::CustomizeWindowHint) || (f & Qt::WindowMaximizeButtonHint);
}

void WindowMenuWindow::MenuEnablingPass() {
    if (MenuItem* m = WindowMinimize()) m->setEnabled(true);
    if (MenuItem* b = WindowBringAllToFront()) b->setEnabled(true);
    if (MenuItem* z = WindowZoom()) z->setEnabled(HasZoomBox());
    EnableMenuItems();
}

bool WindowMenuWindow::MenuHandler(const QString& itemName) { return mMenuHandlers.Handle(itemName); }

void WindowMenuWindow::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // Spontaneous shows come from the window system, such as a restore after minimising. Only a
    // show made by the program clears the closed flag, and mOpened makes the first such show list
    // the window and call Open just once per window object.
    if (e->spontaneous()) return;
    mClosed = false;
    if (!mOpened) {
        mOpened = true;
        WindowMenuManager::Add(this);
        Open();
    }
}

void WindowMenuWindow::closeEvent(QCloseEvent* e) {
    QWidget::closeEvent(e);
    // mClosed is set only when the close was accepted, so a vetoed close keeps the window's menu
    // entry.
    if (e->isAccepted()) mClosed = true;
}

// ---------------------------------------------------------------------------------------
// WindowMenuItem

namespace {
QString captionFor(const QWidget* w) {
    QString t = w->windowTitle();
    t.replace(QLatin1String("&"), QLatin1String("&&"));   // a title's "&" is no mnemonic
    return t;
}

bool closed(const QPointer<QWidget>& w) {
    if (!w) return true;
    // A destroyed window counts as closed. A WindowMenuWindow answers by its own flag, so one
    // hidden without closing keeps its entry; any other widget counts as closed as soon as it is
    // not visible.
    if (auto* mw = qobject_cast<WindowMenuWindow*>(w.data())) return mw->IsClosed();
    return !w->isVisible();
}
}  // namespace

WindowMenuItem::WindowMenuItem(QWidget* window) : MenuItem(), mWindow(window) {
    if (window) SetCaption(captionFor(window));
    if (MenuItem* menu = WindowMenu()) menu->Append(this);
}

void WindowMenuItem::EnableMenu() {
    // A closed window's entry drops its pointer, leaves the menu and is deleted with deleteLater,
    // so the item is not destroyed while the menu update that called it is still running.
    if (closed(mWindow)) {
        mWindow = nullptr;
        Close();
        deleteLater();
        return;
    }
    SetCaption(captionFor(mWindow));
    setEnabled(true);
}

bool WindowMenuItem::Action() {
    if (QWidget* w = mWindow.data()) {
        if (w->isMinimized()) w->showNormal();
        else w->show();
        w->raise();
        w->activateWindow();
    }
    return false;
}

// ---------------------------------------------------------------------------------------
// WindowMenuManager

namespace WindowMenuManager {

namespace {
std::function<std::vector<Screen>()> gScreenSource;
}

void SetScreenSource(std::function<std::vector<Screen>()> source) { gScreenSource = std::move(source); }

std::vector<Screen> Screens() {
    // A source set by SetScreenSource replaces the platform list entirely. Otherwise the primary
    // screen goes first, so index 0, FindBestScreen's fallback, is the main screen.
    if (gScreenSource) return gScreenSource();
    std::vector<Screen> out;
    QScreen* primary = QGuiApplication::primaryScreen();
    if (primary) out.push_back({primary->geometry(), primary->availableGeometry()});
    for (QScreen* s : QGuiApplication::screens())
        if (s != primary) out.push_back({s->geometry(), s->availableGeometry()});
    return out;
}

void Add(QWidget* window) {
    if (window) new WindowMenuItem(window);   // appends itself; leaves the menu by itself
}

void Minimize(QWidget* window) {
    if (!window) return;
    if (hitoolbox::GetWindowAttributes(window) & hitoolbox::kWindowCollapseBoxAttribute) window->showMinimized();
}

void Zoom(WindowMenuWindow* window) {
    if (!window) return;
    std::vector<Screen> screens = Screens();
    int best = FindBestScreen(window);
    if (window->IsZoomed) {
        window->setGeometry(window->OldLeft, window->OldTop, window->OldWidth, window->OldHeight);
    } else {
        QRect g = window->geometry();
        window->OldLeft = g.left();
        window->OldTop = g.top();
        window->OldWidth = g.width();
        window->OldHeight = g.height();
        if (best >= 0 && best < int(screens.size())) {
            const QRect& a = screens[size_t(best)].available;
            // E.g. a free area at (0, 25) of size 1920×1055 gives the frame (0, 47, 1920, 1033),
            // which still ends at y 1080.
            window->setGeometry(a.left(), a.top() + kZoomTopInset, a.width(), a.height() - kZoomTopInset);
        }
    }
    window->IsZoomed = !window->IsZoomed;
}

void BringAllToFront() { CarbonDeclares::BringAllWindowsToFront(); }

int FindBestScreen(QWidget* window) {
    if (!window) return 0;
    return FindBestScreen(window->geometry(), Screens());
}

int FindBestScreen(const QRect& w, const std::vector<Screen>& screens) {
    if (screens.size() <= 1) return 0;
    int result = 0;
    int bestOverlap = 0;
    // Screens are scanned from last to first, and only a strictly larger overlap replaces the
    // best, so ties keep the higher number. A screen counts only when the window's top edge lies
    // within its rows. E.g. a window at left 1500, width 800, against two 1920-wide screens at x 0
    // and x 1920: screen 1 overlaps 2300−1920 = 380, screen 0 overlaps 1920−1500 = 420, so screen
    // 0 wins.
    for (int i = int(screens.size()) - 1; i >= 0; --i) {
        const QRect& s = screens[size_t(i)].bounds;
        if (s.top() <= w.top() && w.top() < s.top() + s.height()) {
            int overlap = std::min(s.left() + s.width(), w.left() + w.width()) - std::max(s.left(), w.left());
            if (overlap > bestOverlap) {
                result = i;
                bestOverlap = overlap;
            }
        }
        rt::Thread::Yield();
    }
    return result;
}

}  // namespace WindowMenuManager
