// The Window menu: the screen a window is zoomed on, Zoom and its way back, and the entries
// of windows that take part (their titles, their leaving, the commands they enable).
#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QTest>
#include <string>
#include <vector>

#include "app/MenuBar1.h"
#include "app/WindowMenu.h"
#include "controls/MenuItems.h"
#include "support/TestEnv.h"

namespace {

using Screen = WindowMenuManager::Screen;

// Handles pending events and then delivers deferred deletes, so a widget closed with
// WA_DeleteOnClose or deleteLater is really destroyed before the next check looks at the menu.
void Flush() {
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Builds a screen whose free area leaves 22 pixels at the top and 40 at the bottom; S(1000, 0,
// 1200, 900), for example, has the free area QRect(1000, 22, 1200, 838).
Screen S(int l, int t, int w, int h) { return {QRect(l, t, w, h), QRect(l, t + 22, w, h - 22 - 40)}; }

// The cases expect the screen whose height holds the window's top and whose horizontal overlap is
// widest, with screen 0 when none fits. A window spanning x 800 to 1100 overlaps the first screen
// by 200 and the second by 100, giving 0. At 900 to 1100 both overlap by 100, a tie, giving 1. In
// the bottom-edge case, a top of 0 would tie both stacked screens at 200, so the expected 0 shows
// that the upper screen's bottom edge is not part of it.
TEST(FindBestScreen, PicksTheScreenUnderTheWindowsTopWithTheWidestOverlap) {
    const std::vector<Screen> sideBySide = {S(0, 0, 1000, 800), S(1000, 0, 1000, 800)};
    const std::vector<Screen> stacked = {S(0, 0, 1000, 800), S(0, -600, 800, 600)};
    struct Case {
        const char* what;
        std::vector<Screen> screens;
        QRect window;
        int expected;
    } cases[] = {
        {"one screen, window off it", {S(0, 0, 1000, 800)}, QRect(5000, 5000, 10, 10), 0},
        {"on the first", sideBySide, QRect(100, 100, 400, 300), 0},
        {"on the second", sideBySide, QRect(1200, 100, 400, 300), 1},
        {"mostly on the first", sideBySide, QRect(800, 100, 300, 300), 0},
        {"mostly on the second", sideBySide, QRect(900, 100, 300, 300), 1},
        {"a tie goes to the higher number", sideBySide, QRect(900, 100, 200, 300), 1},
        {"no horizontal overlap", sideBySide, QRect(2500, 100, 200, 300), 0},
        {"top below every screen", sideBySide, QRect(1200, 900, 200, 300), 0},
        {"top on the screen above", stacked, QRect(100, -300, 200, 300), 1},
        {"top exactly at a screen's bottom edge", stacked, QRect(100, 0, 200, 300), 0},
    };
    // SCOPED_TRACE adds the case's description to any failure inside the loop.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(WindowMenuManager::FindBestScreen(c.window, c.screens), c.expected);
    }
}

// Fixture for tests that need real windows and the menu bar, with a fixed pair of screens in place
// of the display.
class Windows : public ::testing::Test {
protected:
    static QMainWindow* Shell() {
        // Made once, on the first call, and never deleted, so every test shares the same shell and
        // the same menu bar.
        static QMainWindow* w = [] {
            auto* win = new QMainWindow();
            win->setMenuBar(MenuBar1());
            Menus::SetApplicationMenuBar(MenuBar1());
            win->resize(300, 200);
            return win;
        }();
        return w;
    }
    // The screen source set here feeds zoom its screens, so zoom geometry does not depend on the
    // machine running the test.
    void SetUp() override {
        Shell()->show();
        WindowMenuManager::SetScreenSource([] { return std::vector<Screen>{S(0, 0, 1000, 800), S(1000, 0, 1200, 900)}; });
        MenuEnabling::Run();   // entries of windows closed by earlier tests leave now
        Flush();
    }
    // Clears the screen source so no later test inherits the fake screens.
    void TearDown() override {
        WindowMenuManager::SetScreenSource(nullptr);
        Flush();
    }
    // Lists the Window menu's entries by text, with "-" for each separator.
    static std::vector<std::string> Entries() {
        std::vector<std::string> out;
        MenuItem* menu = WindowMenu();
        for (int i = 0; i < menu->Count(); ++i) {
            QAction* a = menu->Item(i);
            out.push_back(a->isSeparator() ? "-" : a->text().toStdString());
        }
        return out;
    }
    // Looks up a menu action by its name in the shared menu bar.
    static QAction* Item(const char* name) { return Menus::FindItem(MenuBar1(), name); }
};

using Names = std::vector<std::string>;

TEST_F(Windows, ZoomFillsTheBestScreenAndZoomAgainRestoresTheFrame) {
    WindowMenuWindow w;
    w.setGeometry(1100, 50, 400, 300);
    w.show();
    Flush();
    // The window's top (50) lies within the second screen's height, and x 1100 to 1500 overlaps
    // only that screen, so zoom picks screen 1.
    WindowMenuManager::Zoom(&w);
    EXPECT_TRUE(w.IsZoomed);
    // The second screen's free area starts at 22 and is 900 - 62 high: 22 more off its top.
    EXPECT_EQ(w.geometry(), QRect(1000, 44, 1200, 838 - 22));
    // Zoom stores the frame from before zooming, which is where the second Zoom puts the window
    // back.
    EXPECT_EQ(QRect(w.OldLeft, w.OldTop, w.OldWidth, w.OldHeight), QRect(1100, 50, 400, 300));
    w.setGeometry(1300, 60, 500, 500);   // moved while zoomed
    // Restores the stored frame and ignores the move made while the window was zoomed.
    WindowMenuManager::Zoom(&w);
    EXPECT_FALSE(w.IsZoomed);
    EXPECT_EQ(w.geometry(), QRect(1100, 50, 400, 300));
    w.close();
}

TEST_F(Windows, AWindowListsItselfFollowsItsTitleAndLeavesAfterClosing) {
    // Before any window takes part, the menu holds only its five fixed items.
    EXPECT_EQ(Entries(), (Names{"Minimize", "Zoom", "-", "Bring All To Front", "-"}));
    MenuEnabling::Run();
    EXPECT_FALSE(Item("WindowMinimize")->isEnabled()) << "no window of the kind in front";
    EXPECT_FALSE(Item("WindowMenu")->isEnabled());

    // WA_DeleteOnClose makes close destroy the window, so it must not be used after the close and
    // Flush at the end.
    auto* w = new WindowMenuWindow();
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->setWindowTitle("Report & Notes");
    w->show();
    w->activateWindow();
    // The test waits until the window is active, because the enabling checks below depend on which
    // window is in front.
    ASSERT_TRUE(QTest::qWaitForWindowActive(w, testenv::kHangMs));
    // The ampersand in the title is doubled in the entry's text so that the menu draws it as a
    // character and not as a mnemonic.
    EXPECT_EQ(Entries(), (Names{"Minimize", "Zoom", "-", "Bring All To Front", "-", "Report && Notes"}));
    MenuEnabling::Run();
    for (const char* n : {"WindowMinimize", "WindowZoom", "WindowBringAllToFront", "WindowMenu"}) {
        SCOPED_TRACE(n);
        EXPECT_TRUE(Item(n)->isEnabled());
    }
    // Index 5 is the first window entry, after the five fixed items.
    QAction* entry = WindowMenu()->Item(5);
    EXPECT_TRUE(entry->isEnabled());

    w->setWindowTitle("Renamed");
    EXPECT_EQ(entry->text(), "Report && Notes") << "until the next menu update";
    MenuEnabling::Run();
    EXPECT_EQ(entry->text(), "Renamed");

    // Zoom chosen from the menu, the handler bound under "WindowZoom".
    QRect before = w->geometry();
    // Triggering the menu action goes through the handler bound to that name, not through
    // WindowMenuManager::Zoom directly.
    Item("WindowZoom")->trigger();
    EXPECT_TRUE(w->IsZoomed);
    Item("WindowZoom")->trigger();
    EXPECT_EQ(w->geometry(), before);

    // The entry brings its window back to the front.
    Shell()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Shell(), testenv::kHangMs));
    entry->trigger();
    EXPECT_TRUE(QTest::qWaitForWindowActive(w, testenv::kHangMs));

    w->close();
    Flush();
    EXPECT_EQ(Entries().size(), 6u) << "the entry stays until the next menu update";
    MenuEnabling::Run();
    EXPECT_EQ(Entries(), (Names{"Minimize", "Zoom", "-", "Bring All To Front", "-"}));
    EXPECT_FALSE(Item("WindowMinimize")->isEnabled());
}

// These flags leave out the maximise button hint, which is what keeps Zoom disabled while Minimize
// stays enabled.
TEST_F(Windows, AWindowWithoutAZoomBoxKeepsZoomOff) {
    WindowMenuWindow w(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                    Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w, testenv::kHangMs));
    MenuEnabling::Run();
    EXPECT_FALSE(Item("WindowZoom")->isEnabled());
    EXPECT_TRUE(Item("WindowMinimize")->isEnabled());
    EXPECT_TRUE(Item("WindowBringAllToFront")->isEnabled());
    Item("WindowMinimize")->trigger();
    EXPECT_TRUE(w.isMinimized());

    // Without the minimise button hint, WindowMenuManager::Minimize leaves the window as it is.
    WindowMenuWindow noCollapse(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    noCollapse.show();
    WindowMenuManager::Minimize(&noCollapse);
    EXPECT_FALSE(noCollapse.isMinimized()) << "a window without a collapse box stays";
    w.close();
    noCollapse.close();
    // A final menu update removes the entries of the two closed windows before the next test.
    MenuEnabling::Run();
}

}  // namespace
