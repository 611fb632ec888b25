// Toolbox stand-ins for windows, processes, tabs, help tags, text order, commands and
// Finder events.
#include <QApplication>
#include <QResizeEvent>
#include <QStyleHints>
#include <QFile>
#include <QLabel>
#include <QTabWidget>
#include <QWidget>
#include <cstdlib>
#include <gtest/gtest.h>

#include "platform/carbon/ControlManager.h"
#include "platform/carbon/FinderEvents.h"
#include "platform/carbon/HICommands.h"
#include "platform/carbon/HelpManager.h"
#include "platform/carbon/ProcessManager.h"
#include "platform/carbon/TextCompare.h"
#include "platform/carbon/WindowManager.h"
#include "platform/runtime/Desktop.h"
#include "support/TestEnv.h"

using namespace hitoolbox;

// Clearing the collapse box through the clear mask should drop Qt's minimise hint only. The window
// keeps its visibility, geometry and close button; setting the box again restores the hint.
TEST(CarbonWindow, CollapseBoxCanBeTurnedOffAndOnAgain) {
    QWidget w;
    w.setGeometry(100, 80, 200, 150);
    w.show();
    EXPECT_EQ(GetWindowAttributes(&w) & kWindowCollapseBoxAttribute, kWindowCollapseBoxAttribute);
    ASSERT_EQ(ChangeWindowAttributes(&w, 0, kWindowCollapseBoxAttribute), noErr);
    EXPECT_EQ(GetWindowAttributes(&w) & kWindowCollapseBoxAttribute, 0u);
    EXPECT_FALSE(w.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(w.isVisible()) << "changing the flags must not hide the window";
    EXPECT_EQ(w.geometry(), QRect(100, 80, 200, 150));
    ASSERT_EQ(ChangeWindowAttributes(&w, kWindowCollapseBoxAttribute, 0), noErr);
    EXPECT_EQ(GetWindowAttributes(&w) & kWindowCollapseBoxAttribute, kWindowCollapseBoxAttribute);
    EXPECT_TRUE(w.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(w.windowFlags() & Qt::WindowCloseButtonHint) << "other buttons stay";
    EXPECT_EQ(ChangeWindowAttributes(nullptr, 0, kWindowCollapseBoxAttribute), paramErr);
}

// Rect is ordered top, left, bottom, right. A geometry of x 100, y 50, 400×300 gives {50, 100,
// 350, 500}.
TEST(CarbonWindow, BoundsAndTransitionSlideTheFrame) {
    QWidget w;
    w.setGeometry(100, 50, 400, 300);
    w.show();
    Rect r;
    ASSERT_EQ(GetWindowBounds(&w, kWindowContentRgn, &r), noErr);
    EXPECT_EQ(r, (Rect{50, 100, 350, 500}));
    ASSERT_EQ(GetWindowBounds(&w, kWindowStructureRgn, &r), noErr);
    // An unknown region code is refused with paramErr.
    EXPECT_EQ(GetWindowBounds(&w, 7, &r), paramErr);

    // Watch the sizes the window passes through on its way.
    struct Watcher : QObject {
        std::vector<QSize> sizes;
        // Records each resize size and returns false, so the widget still receives the event.
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Resize) sizes.push_back(static_cast<QResizeEvent*>(e)->size());
            return false;
        }
    } watcher;
    w.installEventFilter(&watcher);
    // Finally restores the old duration even if an assertion returns early. 80 ms keeps the slide
    // short.
    const int duration = TransitionDuration();
    SetTransitionDuration(80);
    testenv::Finally restoreDuration([duration] { SetTransitionDuration(duration); });
    Rect target = r;
    // Moves the bottom from 350 to 445, so the expected height goes from 300 to 395.
    target.bottom = int16_t(target.bottom + 95);
    ASSERT_EQ(TransitionWindow(&w, kWindowSlideTransitionEffect, kWindowResizeTransitionAction, &target), noErr);
    QApplication::processEvents();
    EXPECT_EQ(w.geometry(), QRect(100, 50, 400, 395));
    // At least three resizes, with one height strictly between 300 and 395, show the frame moved
    // in steps rather than jumping to the end.
    ASSERT_GE(watcher.sizes.size(), 3u) << "the frame slides in steps";
    bool between = false;
    for (QSize s : watcher.sizes) between |= s.height() > 300 && s.height() < 395;
    EXPECT_TRUE(between);
    EXPECT_EQ(TransitionWindow(&w, 3, 1, &target), paramErr) << "only the resize action";
    Rect empty{};
    // An all-zero target rectangle is refused.
    EXPECT_EQ(TransitionWindow(&w, 3, kWindowResizeTransitionAction, &empty), paramErr);
}

// A serial number one above this process's own is unknown and gives procNotFound. The
// kCurrentProcess constant is accepted as this process.
TEST(CarbonProcess, OnlyThisProcessCanComeToTheFront) {
    ProcessSerialNumber psn;
    ASSERT_EQ(GetCurrentProcess(&psn), noErr);
    EXPECT_NE(psn.lowLongOfPSN, 0u);
    QWidget a, b;
    a.setGeometry(10, 10, 100, 100);
    b.setGeometry(20, 20, 100, 100);
    a.show();
    b.show();
    b.activateWindow();
    EXPECT_EQ(SetFrontProcess(&psn), noErr);
    QApplication::processEvents();
    EXPECT_NE(QApplication::activeWindow(), nullptr);
    ProcessSerialNumber other{0, psn.lowLongOfPSN + 1};
    EXPECT_EQ(SetFrontProcess(&other), procNotFound);
    ProcessSerialNumber current{0, kCurrentProcess};
    EXPECT_EQ(SetFrontProcess(&current), noErr);
}

TEST(CarbonProcess, DoubleClickIntervalInTicks) {
    int ms = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    // The interval in sixtieths of a second, rounded up. For example, 510 ms gives (30600 + 999) /
    // 1000 = 31.
    EXPECT_EQ(GetDblTime(), uint32_t((ms * 60 + 999) / 1000));
    EXPECT_GT(GetDblTime(), 0u);
}

// Tab numbers start at 1: number 1 is Qt index 0 and number 3 is index 2. Numbers 0, 4 and -1 lie
// outside the three tabs, and a null widget gives paramErr.
TEST(CarbonControls, TabsCountFromOne) {
    QTabWidget tabs;
    for (const char* t : {"Web Site", "Filters", "Pages Found"}) tabs.addTab(new QWidget, t);
    EXPECT_EQ(SetTabEnabled(&tabs, 1, false), noErr);
    EXPECT_FALSE(tabs.isTabEnabled(0));
    EXPECT_TRUE(tabs.isTabEnabled(1));
    EXPECT_EQ(SetTabEnabled(&tabs, 3, false), noErr);
    EXPECT_FALSE(tabs.isTabEnabled(2));
    EXPECT_EQ(SetTabEnabled(&tabs, 1, true), noErr);
    EXPECT_TRUE(tabs.isTabEnabled(0));
    for (int bad : {0, 4, -1}) EXPECT_EQ(SetTabEnabled(&tabs, bad, false), paramErr) << bad;
    EXPECT_EQ(SetTabEnabled(nullptr, 1, false), paramErr);
}

TEST(CarbonHelp, TagSitsBesideTheHotRectangleAndHides) {
    // Hiding first clears any tag left by another test. Hiding when no tag is shown still returns
    // noErr.
    HMHideTag();
    EXPECT_EQ(HMShownTagWindow(), nullptr);
    HMHelpContentRec rec;
    rec.absHotRect = Rect{300, 215, 300, 200};
    rec.tagSide = kHMOutsideBottomLeftAligned;
    rec.content[0].contentType = kHMCFStringContent;
    rec.content[0].tagCFString = QStringLiteral("http://example.org/a/very/long/page.html");
    ASSERT_EQ(HMDisplayTag(&rec), noErr);
    QWidget* tag = HMShownTagWindow();
    ASSERT_NE(tag, nullptr);
    // The tag is expected at the rectangle's left coordinate (215) and its bottom (300, which here
    // equals its top).
    EXPECT_EQ(tag->pos(), QPoint(215, 300));
    EXPECT_EQ(static_cast<QLabel*>(tag)->text(), rec.content[0].tagCFString);
    HMHelpContentRec empty = rec;
    empty.content[0].tagCFString.clear();
    EXPECT_NE(HMDisplayTag(&empty), noErr);
    EXPECT_NE(HMShownTagWindow(), nullptr) << "an empty tag leaves the shown one alone";
    EXPECT_EQ(HMHideTag(), noErr);
    EXPECT_EQ(HMShownTagWindow(), nullptr);
    EXPECT_EQ(HMHideTag(), noErr);
}

TEST(CarbonText, NaturalCaseInsensitiveOrder) {
    struct Case { std::u16string a, b; int order; };
    const Case cases[] = {
        {u"page2", u"page10", -1}, {u"page10", u"page2", 1}, {u"Apple", u"apple", 0},
        {u"a", u"b", -1},          {u"item 9", u"item 10", -1}, {u"", u"a", -1},
        {u"42", u"42", 0},         {u"x100", u"X20", 1},
    };
    // order starts at 99 so that a call leaving it unset shows up. eq must be true exactly when
    // order is 0.
    for (const Case& c : cases) {
        int32_t order = 99;
        bool eq = false;
        ASSERT_EQ(UCCompareTextDefault(0x3800E, c.a.data(), c.a.size(), c.b.data(), c.b.size(), &eq, &order), noErr);
        EXPECT_EQ(order, c.order) << std::string(c.a.begin(), c.a.end()) << " vs " << std::string(c.b.begin(), c.b.end());
        EXPECT_EQ(eq, c.order == 0);
    }
    // Without the number and case options the plain order holds.
    std::u16string a = u"page2", b = u"page10";
    int32_t order = 0;
    // Compared character by character, '1' sorts before '2', so "page10" comes first and order is
    // positive. A null eq pointer is accepted.
    UCCompareTextDefault(0, a.data(), a.size(), b.data(), b.size(), nullptr, &order);
    EXPECT_GT(order, 0);
}

TEST(CarbonCommands, CharacterPaletteStartsACharacterMapWithoutAShell) {
    testenv::TempDir bin;
    // No character map on the path: the command is not handled and nothing happens.
    testenv::ScopedEnv path("PATH", bin.path().string());
    HICommand cmd;
    cmd.commandID = kHICommandShowCharacterPalette;
    EXPECT_EQ(ProcessHICommand(&cmd), eventNotHandledErr);
    // A character map on the path is started.
    auto marker = bin / "started";
    auto program = bin / "gucharmap";
    // The script writes its argument count to the marker file, so "0" means it was started with no
    // arguments.
    testenv::WriteWholeFile(program, "#!/bin/sh\necho \"$#\" > '" + marker.string() + "'\n");
    QFile::setPermissions(QString::fromStdString(program.string()),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(ProcessHICommand(&cmd), noErr);
    // The marker is polled because the program may still be running when ProcessHICommand returns.
    EXPECT_TRUE(testenv::WaitFor([&] { return std::filesystem::exists(marker) && std::filesystem::file_size(marker) > 0; }));
    EXPECT_EQ(testenv::ReadWholeFile(marker), "0\n") << "started with no arguments";
    HICommand other;
    other.commandID = FourCC("abcd");
    EXPECT_EQ(ProcessHICommand(&other), eventNotHandledErr);
    EXPECT_EQ(ProcessHICommand(nullptr), paramErr);
}

// The root is a lone colon, and a colon inside a native name becomes a slash. A path without a
// leading slash has no leading colon, and every case must convert the same way in both directions.
TEST(CarbonFinder, ColonPathsConvertBothWays) {
    struct Case { const char* native; const char* colon; };
    const Case cases[] = {
        {"/", ":"},
        {"/home/ann/Maps/Site/sitemap.xml", ":home:ann:Maps:Site:sitemap.xml"},
        {"/home/ann/Maps/Site/", ":home:ann:Maps:Site:"},
        {"/data/10:30 notes/a.txt", ":data:10/30 notes:a.txt"},
        {"Disk/Maps/Site/sitemap.xml", "Disk:Maps:Site:sitemap.xml"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NativePathToColonPath(c.native), c.colon);
        EXPECT_EQ(ColonPathToNativePath(c.colon), c.native);
    }
}

// The recorder backend logs desktop calls, so the test sees the reveal as a native path,
// "/tmp/x/sitemap.xml", converted from the colon path.
TEST(CarbonFinder, EventsReachTheFileManager) {
    auto desktop = std::make_shared<rt::DesktopRecorder>();
    rt::Desktop::SetBackend(desktop);
    AppleEvent reveal;
    ASSERT_EQ(AECreateAppleEvent(kAEMiscStandards, kAEMakeObjectsVisible, kFinderSignature, &reveal), noErr);
    EXPECT_EQ(AESend(reveal), paramErr) << "reveal needs its direct object";
    AEObjectSpecifier item{cObject, formName, ":tmp:x:sitemap.xml"};
    AEPutDirectObject(&reveal, item);
    EXPECT_EQ(AESend(reveal), noErr);
    AppleEvent activate;
    AECreateAppleEvent(kAEMiscStandards, kAEActivate, kFinderSignature, &activate);
    EXPECT_EQ(AESend(activate), noErr);
    EXPECT_EQ(desktop->Calls, (std::vector<std::string>{"reveal /tmp/x/sitemap.xml", "activate"}));

    // When the backend reports failure, both events give errAEEventFailed. Another target
    // signature gives connectionInvalid, and an unknown event ID gives errAEEventNotHandled.
    desktop->Succeed = false;
    EXPECT_EQ(AESend(reveal), errAEEventFailed);
    EXPECT_EQ(AESend(activate), errAEEventFailed);
    AppleEvent elsewhere = activate;
    elsewhere.targetSignature = FourCC("ttxt");
    EXPECT_EQ(AESend(elsewhere), connectionInvalid);
    AppleEvent unknown = activate;
    unknown.eventID = FourCC("zzzz");
    EXPECT_EQ(AESend(unknown), errAEEventNotHandled);
    // The backend is cleared so later tests do not reach the recorder.
    rt::Desktop::SetBackend(nullptr);
}
