// The menu bar as a user meets it: every item of the table with its caption, shortcut and
// state after a menu update, commands reaching handlers bound by name at the control, window
// and application levels (names matched without regard to case), shortcuts that fire only for
// enabled items, and Select All following the control with the focus.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <map>
#include <string>
#include <vector>

#include "app/AboutWindow.h"
#include "app/MenuBar1.h"
#include "app/RecentItems.h"
#include "controls/EditFields.h"
#include "controls/MegaListbox.h"
#include "controls/MenuItems.h"
#include "controls/Toolbox.h"
#include "support/TestEnv.h"

namespace {

// Runs pending events, then delivers the deferred deletions they posted, so widgets handed to
// deleteLater are gone before the next step looks at focus or windows.
void Flush() {
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// One row of the menu table: where the item stands, what it shows, and its state after a
// menu update with nothing special in front.
struct Row {
    const char* menu;   // the name of the item holding it; "" for the bar
    const char* name;
    const char* caption;
    const char* shortcut;
    // The same shortcut as QKeySequence::toString writes it: Cmd becomes Ctrl and Option becomes
    // Alt, so "Cmd+Shift+P" reads "Ctrl+Shift+P".
    const char* qtShortcut;
    bool autoEnable;
    // Expected isEnabled after MenuEnabling::Run. Line rows such as UntitledMenu7 and
    // UntitledMenu4 keep autoEnable true yet expect false.
    bool enabled;
};

// Rows are in the order Menus::AllItems yields: each bar title, then its items, with a submenu's
// items straight after the item holding them (FileOpenRecent, then UntitledMenu7 and
// OpenRecentClearMenu, then UntitledMenu6). The first test compares by index, so one row out of
// place fails every later row.
const std::vector<Row> kTable = {
    {"", "FileMenu", "&File", "", "", true, true},
    {"FileMenu", "FileNew", "New", "Cmd+N", "Ctrl+N", true, true},
    {"FileMenu", "FileOpen", "Open...", "Cmd+O", "Ctrl+O", true, true},
    {"FileMenu", "FileOpenRecent", "Open Recent", "", "", true, true},
    {"FileOpenRecent", "UntitledMenu7", "-", "", "", true, false},
    {"FileOpenRecent", "OpenRecentClearMenu", "Clear Menu", "", "", false, false},
    {"FileMenu", "UntitledMenu6", "-", "", "", false, false},
    {"FileMenu", "FileClose", "Close", "Cmd+W", "Ctrl+W", true, true},
    {"FileMenu", "UntitledMenu5", "-", "", "", false, false},
    {"FileMenu", "FilePageSetup", "Page Setup...", "Cmd+Shift+P", "Ctrl+Shift+P", false, false},
    {"FileMenu", "FilePrint", "Print...", "Cmd+P", "Ctrl+P", false, false},
    {"FileMenu", "FileQuit", "Quit", "Cmd+Q", "Ctrl+Q", true, true},
    {"", "EditMenu", "&Edit", "", "", true, true},
    {"EditMenu", "EditUndo", "&Undo", "Cmd+Z", "Ctrl+Z", true, true},
    {"EditMenu", "EditRedo", "Redo", "Cmd+Shift+Z", "Ctrl+Shift+Z", false, false},
    {"EditMenu", "UntitledMenu4", "-", "", "", true, false},
    {"EditMenu", "EditCut", "Cu&t", "Cmd+X", "Ctrl+X", true, true},
    {"EditMenu", "EditCopy", "&Copy", "Cmd+C", "Ctrl+C", true, true},
    {"EditMenu", "EditPaste", "&Paste", "Cmd+V", "Ctrl+V", true, true},
    {"EditMenu", "EditClear", "Clear", "", "", true, true},
    {"EditMenu", "EditSelectAll", "Select All", "Cmd+A", "Ctrl+A", true, true},
    {"EditMenu", "UntitledMenu3", "-", "", "", false, false},
    {"EditMenu", "EditFind", "Find", "", "", false, false},
    {"EditFind", "FindFind", "Find...", "Cmd+F", "Ctrl+F", false, false},
    {"EditFind", "FindFindAgain", "Find Again", "Cmd+G", "Ctrl+G", false, false},
    {"EditFind", "FindFindPrevious", "Find Previous", "Cmd+D", "Ctrl+D", false, false},
    {"EditFind", "FindUseSelectionForFind", "Use Selection For Find", "Cmd+E", "Ctrl+E", false, false},
    {"EditFind", "FindScrollToSelection", "Scroll To Selection", "Cmd+J", "Ctrl+J", false, false},
    {"EditMenu", "EditSpelling", "Spelling", "", "", false, false},
    {"EditSpelling", "SpellingSpelling", "Spelling...", "Cmd+:", "Ctrl+:", false, false},
    {"EditSpelling", "SpellingCheckSPelling", "Check Spelling", "Cmd+;", "Ctrl+;", false, false},
    {"EditSpelling", "SpellingCheckSpellingAsYouType", "Check Spelling As You Type", "", "", false, false},
    {"EditMenu", "UntitledMenu2", "-", "", "", false, false},
    {"EditMenu", "EditShowCharacterPallete", "Special Characters...", "Cmd+Option+T", "Ctrl+Alt+T", true, true},
    {"EditMenu", "EditPreferences", "Preferences", "Cmd+,", "Ctrl+,", true, true},
    {"", "WindowMenu", "Window", "", "", false, false},
    {"WindowMenu", "WindowMinimize", "Minimize", "Cmd+M", "Ctrl+M", false, false},
    {"WindowMenu", "WindowZoom", "Zoom", "", "", false, false},
    {"WindowMenu", "UntitledMenu1", "-", "", "", false, false},
    {"WindowMenu", "WindowBringAllToFront", "Bring All To Front", "", "", false, false},
    {"WindowMenu", "UntitledMenu0", "-", "", "", false, false},
    {"", "HelpMenu", "Help", "", "", true, true},
    {"HelpMenu", "HelpMapsmith", "BRINDLE Mapsmith Help", "Cmd+?", "Ctrl+?", true, true},
    {"HelpMenu", "HelpOnline", "Online Discussion Forum", "", "", true, true},
    {"HelpMenu", "HelpKnowledgebase", "Knowledgebase", "", "", true, true},
    {"HelpMenu", "AppleAbout", "About Mapsmith...", "", "", true, true},
};

// Which item holds each item, read from the bar itself.
std::map<QString, QString> Holders(QMenuBar* bar) {
    // Bar titles map to "" and each child of a menu maps to the name of the item carrying that
    // menu. A name seen twice keeps the holder written last.
    std::map<QString, QString> out;
    // AllItems also visits submenu items such as FileOpenRecent, so their children get their own
    // holder here.
    for (QAction* a : Menus::AllItems(bar)) {
        if (bar->actions().contains(a)) out[a->objectName()] = "";
        if (QMenu* m = a->menu())
            for (QAction* c : m->actions()) out[c->objectName()] = a->objectName();
    }
    return out;
}

// A plain window carrying the bar, as the main window does.
class Shell : public ::testing::Test {
protected:
    static QMainWindow* Window() {
        // The window is built on first use and never deleted, so every test in the process shares
        // it and the single menu bar. A test that changes an item leaves that change for the next
        // test, unless a menu update resets it.
        static QMainWindow* w = [] {
            auto* win = new QMainWindow();
            win->setWindowTitle("shell");
            win->setMenuBar(MenuBar1());
            // The bar is also registered at application level, so commands and shortcuts have a
            // bar to work with when a window other than the shell is active.
            Menus::SetApplicationMenuBar(MenuBar1());
            win->setCentralWidget(new QWidget(win));
            win->resize(500, 300);
            return win;
        }();
        return w;
    }
    void SetUp() override {
        QMainWindow* w = Window();
        w->show();
        w->activateWindow();
        // A failed ASSERT here ends the test before its body runs.
        ASSERT_TRUE(QTest::qWaitForWindowActive(w, testenv::kHangMs));
        w->centralWidget()->setFocus();
        // Empties Open Recent and unbinds all application handlers. Each test then starts from the
        // table's base states, with Clear Menu off and no handler left from a previous test.
        RecentItems::Discard();
        Menus::ApplicationHandlers().Clear();
        Flush();
    }
    void TearDown() override {
        // Deleting a top-level page also deletes the fields and lists created as its children.
        for (QWidget* extra : mExtra) delete extra;
        RecentItems::Discard();
        Menus::ApplicationHandlers().Clear();
        Flush();
    }
    static QAction* Item(const char* name) { return Menus::FindItem(MenuBar1(), name); }
    // An item missing from the bar reads as disabled instead of crashing.
    static bool Enabled(const char* name) {
        QAction* a = Item(name);
        return a && a->isEnabled();
    }
    // A second window in front of the shell, holding `content`.
    QWidget* Front(QWidget* window) {
        // The window is recorded for TearDown before it is shown, so it is deleted even if
        // activation times out. EXPECT is used rather than ASSERT because the function returns a
        // value.
        mExtra.push_back(window);
        window->show();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window, testenv::kHangMs));
        return window;
    }
    std::vector<QWidget*> mExtra;
};

TEST_F(Shell, EveryItemOfTheTableInOrderWithItsStateAfterAMenuUpdate) {
    EXPECT_EQ(MenuBar1(), MenuBar1()) << "one bar, built once";
    std::vector<QAction*> items = Menus::AllItems(MenuBar1());
    // The sizes must match before the loop indexes both vectors with the same i.
    ASSERT_EQ(items.size(), kTable.size());
    std::map<QString, QString> holders = Holders(MenuBar1());
    // Holders is read before the update pass, since the bar's structure does not depend on enabled
    // states.
    MenuEnabling::Run();
    for (size_t i = 0; i < kTable.size(); ++i) {
        const Row& r = kTable[i];
        QAction* a = items[i];
        SCOPED_TRACE(r.name);
        EXPECT_EQ(a->objectName(), r.name);
        EXPECT_EQ(holders[a->objectName()], r.menu);
        const bool line = std::string(r.caption) == "-";
        EXPECT_EQ(a->isSeparator(), line);
        // Only MenuItem subclasses carry a Caption of their own, so plain QActions skip this
        // check.
        if (auto* own = qobject_cast<MenuItem*>(a)) {
            EXPECT_EQ(own->Caption(), QString::fromUtf8(r.caption));
        }
        EXPECT_EQ(a->text(), line ? QString() : QString::fromUtf8(r.caption)) << "a line shows no text";
        // The platform form ("Cmd+N") is compared here and the Qt form ("Ctrl+N") on the next
        // line.
        EXPECT_EQ(Menus::ShortcutText(a), r.shortcut);
        EXPECT_EQ(a->shortcut().toString(), r.qtShortcut);
        EXPECT_EQ(Menus::AutoEnable(a), r.autoEnable);
        EXPECT_EQ(a->isEnabled(), r.enabled);
        EXPECT_EQ(Menus::FindItem(MenuBar1(), r.name), a) << "found by name anywhere in the bar";
    }
    EXPECT_TRUE(qobject_cast<RecentItem*>(Item("FileOpenRecent")));
    EXPECT_TRUE(qobject_cast<ClearMenu*>(Item("OpenRecentClearMenu")));
    EXPECT_TRUE(qobject_cast<CharacterPaletteMenuItem*>(Item("EditShowCharacterPallete")));
    EXPECT_EQ(FileOpenRecent(), Item("FileOpenRecent"));
    EXPECT_EQ(WindowMenu(), Item("WindowMenu"));
    EXPECT_EQ(WindowZoom(), Item("WindowZoom"));
    EXPECT_EQ(EditSelectAll(), Item("EditSelectAll")) << "the controls find the same item";
    EXPECT_EQ(Item("FileQuit")->menuRole(), QAction::QuitRole);
    EXPECT_EQ(Item("EditPreferences")->menuRole(), QAction::PreferencesRole);
    EXPECT_EQ(Item("AppleAbout")->menuRole(), QAction::AboutRole);
}

TEST_F(Shell, APassRunsAsAMenuOpensAndWhenTheFocusMoves) {
    QAction* print = Item("FilePrint");
    // Print is forced on so that the pass triggered by opening the File menu has to turn it back
    // off.
    print->setEnabled(true);
    int before = MenuEnabling::PassCount();
    // Emitting aboutToShow stands in for a user opening the menu; it should cause exactly one
    // pass.
    emit Item("FileMenu")->menu()->aboutToShow();
    EXPECT_FALSE(print->isEnabled());
    EXPECT_EQ(MenuEnabling::PassCount(), before + 1);

    auto* page = new QWidget();
    auto* field = new selectAllField(page);
    auto* list = new MegaListbox(page);
    list->move(0, 40);
    Front(page);
    field->setFocus();
    Flush();
    // Select All is forced off first. Turning it back on at the next field focus then shows the
    // focus change ran a pass.
    Item("EditSelectAll")->setEnabled(false);
    // A new MegaListbox is assumed single-selection here; the next test sets that explicitly.
    list->setFocus();
    EXPECT_FALSE(Enabled("EditSelectAll")) << "a single-selection list keeps Select All off";
    field->setFocus();
    EXPECT_TRUE(Enabled("EditSelectAll")) << "the field turns it on as it takes the focus";
    Item("FilePrint")->setEnabled(true);
    Window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window(), testenv::kHangMs));
    EXPECT_FALSE(Enabled("FilePrint")) << "a change of the active window runs a pass";
}

TEST_F(Shell, SelectAllFollowsTheControlWithTheFocus) {
    auto* page = new QWidget();
    auto* field = new selectAllField(page);
    field->setText("http://example.org/");
    auto* list = new MegaListbox(page);
    list->move(0, 40);
    list->setColumnCount(1);
    // Three rows, so Select All on a multiple-selection list gives SelCount 3.
    for (int i = 0; i < 3; ++i) list->AddRow(QString::number(i));
    Front(page);

    struct Case {
        const char* what;
        QWidget* focus;
        bool multiple;
        bool enabled;
    } cases[] = {
        {"single-selection list", list, false, false},
        {"multiple-selection list", list, true, true},
        {"select-all field", field, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The selection mode is set before the focus moves, so the pass run after Flush sees both
        // the mode and the focused control.
        list->SetAllowsMultipleSelection(c.multiple);
        c.focus->setFocus();
        Flush();
        MenuEnabling::Run();
        EXPECT_EQ(Enabled("EditSelectAll"), c.enabled);
        EXPECT_TRUE(Enabled("EditShowCharacterPallete")) << "Special Characters... in every context";
    }

    list->SetAllowsMultipleSelection(true);
    list->setFocus();
    MenuEnabling::Run();
    Item("EditSelectAll")->trigger();
    EXPECT_EQ(list->SelCount(), 3);
    field->setFocus();
    // With the cursor at 0 there is no selection, so the selected text afterwards can only come
    // from Ctrl+A.
    field->setCursorPosition(0);
    MenuEnabling::Run();
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(field->selectedText(), "http://example.org/");
}

TEST_F(Shell, CommandsReachHandlersBoundByNameWithoutRegardToCase) {
    std::vector<std::string> calls;
    // Each name differs in case from its item (FileOpen, FileNew, HelpOnline), so a match that
    // depended on case would leave calls empty.
    Menus::ApplicationHandlers().Bind("Fileopen", [&] { calls.push_back("open"); return false; });
    Menus::ApplicationHandlers().Bind("filenew", [&] { calls.push_back("new"); return false; });
    Menus::ApplicationHandlers().Bind("HELPONLINE", [&] { calls.push_back("forum"); return false; });
    Item("FileOpen")->trigger();
    Item("HelpOnline")->trigger();
    // FileNew is bound but not triggered yet; it is expected only from the keyboard below.
    EXPECT_EQ(calls, (std::vector<std::string>{"open", "forum"}));

    // From the keyboard, in the window carrying the bar.
    MenuEnabling::Run();
    QTest::keyClick(Window(), Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(calls.back(), "new");
    // A disabled item's shortcut does nothing.
    int before = 0;
    // FilePrint is disabled in the base state, so its Ctrl+P must not reach this handler.
    Menus::ApplicationHandlers().Bind("FilePrint", [&] { ++before; return false; });
    QTest::keyClick(Window(), Qt::Key_P, Qt::ControlModifier);
    EXPECT_EQ(before, 0);
    EXPECT_FALSE(Enabled("FilePrint"));

    // An enabled item without a handler does nothing at all.
    size_t n = calls.size();
    // Neither item has a handler bound, so calls must keep its size n.
    Item("FileClose")->trigger();
    Item("EditClear")->trigger();
    EXPECT_EQ(calls.size(), n);
    EXPECT_TRUE(Window()->isVisible()) << "Close is inert for the main window";
    EXPECT_TRUE(Enabled("FileClose"));
}

TEST_F(Shell, TheWindowInFrontServesItsOwnCommandsAndTheFieldItsEditing) {
    QCoreApplication::setApplicationVersion("1.0");
    // QPointer turns null if the box is deleted, so the later check accepts either a deleted or a
    // hidden box.
    QPointer<AboutWindow> about = AboutWindow::Instance();
    about->Show(true);
    about->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(about, testenv::kHangMs));
    about->EditAppCredits->setFocus();
    Flush();
    MenuEnabling::Run();
    EXPECT_TRUE(Enabled("FileClose"));
    Item("FileClose")->trigger();
    Flush();
    EXPECT_TRUE(!about || !about->isVisible()) << "the box closes although its credits field has the focus";

    auto* page = new QWidget();
    auto* field = new selectAllField(page);
    field->setText("abc");
    Front(page);
    field->setFocus();
    field->selectAll();
    // Cut takes the whole "abc", and two pastes give "abcabc".
    Item("EditCut")->trigger();
    EXPECT_EQ(field->text(), "");
    Item("EditPaste")->trigger();
    Item("EditPaste")->trigger();
    EXPECT_EQ(field->text(), "abcabc");
    field->setCursorPosition(0);
    Item("EditClear")->trigger();
    EXPECT_EQ(field->text(), "abcabc") << "Clear without a selection takes nothing";
    // Selects the first three characters, so Clear leaves "abc". Undo then restores "abcabc".
    field->setSelection(0, 3);
    Item("EditClear")->trigger();
    EXPECT_EQ(field->text(), "abc");
    Item("EditUndo")->trigger();
    EXPECT_EQ(field->text(), "abcabc");
}

TEST_F(Shell, QuitTakesThePlatformQuitPath) {
    int quits = 0;
    // The quit path is swapped for a counter, so triggering Quit does not end the test process.
    Menus::SetQuitPath([&] { ++quits; });
    Item("FileQuit")->trigger();
    EXPECT_EQ(quits, 1);
    // Reset before `quits` goes out of scope, so no later Quit calls a lambda holding a dangling
    // reference.
    Menus::SetQuitPath(nullptr);
}

TEST_F(Shell, ClearMenuFollowsTheRecentList) {
    testenv::TempDir dir;
    // A real file on disk is written before RecentItems::Add is given its path.
    testenv::WriteWholeFile(dir / "a.mpsl", "x");
    MenuEnabling::Run();
    EXPECT_FALSE(Enabled("OpenRecentClearMenu"));
    RecentItems::Add(rt::FolderItem(dir / "a.mpsl"));
    MenuEnabling::Run();
    EXPECT_TRUE(Enabled("OpenRecentClearMenu"));
    Item("OpenRecentClearMenu")->trigger();
    MenuEnabling::Run();
    EXPECT_FALSE(Enabled("OpenRecentClearMenu"));
    // After Clear Menu, Open Recent still holds its two fixed items: the separator and Clear Menu.
    EXPECT_EQ(FileOpenRecent()->Count(), 2) << "only the separator and Clear Menu are left";
}

}  // namespace
