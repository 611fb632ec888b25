#pragma once
// The Window menu's part of the program: a window base class whose windows list themselves
// in the Window menu and serve Minimize, Zoom and Bring All To Front while in front, the
// menu entries that stand for them, and the operations behind the commands.
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <functional>
#include <vector>

#include "app/MenuModel.h"
#include "controls/MenuItems.h"

class WindowMenuWindow : public QWidget, public MenuClient {
    Q_OBJECT
public:
    explicit WindowMenuWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::Window);

    // True while the window is zoomed by the Zoom command.
    bool IsZoomed = false;
    // The frame (content area, global coordinates) before the last zoom.
    int OldWidth = 0;
    int OldHeight = 0;
    int OldLeft = 0;
    int OldTop = 0;

    // Raised once the window has opened and listed itself in the Window menu.
    virtual void Open() {}
    // Raised at each menu update while the window is in front, after its own enabling.
    virtual void EnableMenuItems() {}

    // Whether the window manager gives it a zoom (maximise) box.
    bool HasZoomBox() const;
    // True once the window has been closed (and not shown again since).
    bool IsClosed() const { return mClosed; }

    // MenuClient: Minimize and Bring All To Front enabled, Zoom while the window has a zoom
    // box; then EnableMenuItems.
    void MenuEnablingPass() override;
    // The handlers bound under the item names when the window was made.
    bool MenuHandler(const QString& itemName) override;

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    Menus::HandlerTable mMenuHandlers;

private:
    bool mOpened = false;
    bool mClosed = false;
};

// An entry of the Window menu: stands for one window, captioned with its title.
class WindowMenuItem : public MenuItem {
    Q_OBJECT
public:
    // Appends itself at the end of the Window menu.
    explicit WindowMenuItem(QWidget* window);
    QPointer<QWidget> mWindow;

    // Gone (leaves the menu) once the window has closed; otherwise the window's current title.
    void EnableMenu() override;
    // Brings the window to the front.
    bool Action() override;
};

namespace WindowMenuManager {

// A screen as the zoom uses it: its whole bounds and the part the panels leave free.
struct Screen {
    QRect bounds;
    QRect available;
};

// The platform's screens, the main screen first.
std::vector<Screen> Screens();
// Replaces the platform's screen list (tests); an empty function restores it.
void SetScreenSource(std::function<std::vector<Screen>()> source);

void Add(QWidget* window);
// Collapses the window when the window manager gives it a collapse box.
void Minimize(QWidget* window);
// Fills the best screen's free area (22 pixels below its top), or puts the frame back.
void Zoom(WindowMenuWindow* window);
void BringAllToFront();
// The screen on which the window's top lies with the widest horizontal overlap; ties go to
// the higher number, no overlap to screen 0.
int FindBestScreen(QWidget* window);
int FindBestScreen(const QRect& window, const std::vector<Screen>& screens);

}  // namespace WindowMenuManager
