// The window base class, the tab panel, help tags, the palette item and the file helpers.
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QResizeEvent>
#include <QTest>
#include <gtest/gtest.h>

#include "ControlsTestUtil.h"
#include "controls/FileHelpers.h"
#include "controls/SmoothWindow.h"
#include "controls/Toolbox.h"
#include "platform/carbon/FinderEvents.h"
#include "platform/carbon/HelpManager.h"
#include "platform/carbon/WindowManager.h"

namespace {
struct Window : ::testing::Test {
    void SetUp() override {
        // Every test here uses a transition duration of 48. mDuration was read when the fixture
        // was constructed, before this change, and TearDown restores it.
        hitoolbox::SetTransitionDuration(48);
        w.setGeometry(100, 50, 400, 300);
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, testenv::kHangMs));
    }
    void TearDown() override { hitoolbox::SetTransitionDuration(mDuration); }
    const int mDuration = hitoolbox::TransitionDuration();
    SmoothWindow w;
};
}  // namespace

TEST_F(Window, SmoothResizeGrowsDownwardsWithTheTopRightCornerFixed) {
    struct Watcher : QObject {
        std::vector<int> heights;
        bool eventFilter(QObject*, QEvent* e) override {
            // Records the height of every resize during the transition and returns false, so the
            // window still receives each event.
            if (e->type() == QEvent::Resize) heights.push_back(static_cast<QResizeEvent*>(e)->size().height());
            return false;
        }
    } watcher;
    w.installEventFilter(&watcher);
    // The arguments add to the width and height. Growing by 95 makes the height 395, and at least
    // one height recorded between 300 and 395 shows the edge slid there.
    w.SmoothResize(0, 95);
    EXPECT_EQ(w.geometry(), QRect(100, 50, 400, 395));
    bool slid = false;
    for (int h : watcher.heights) slid |= h > 300 && h < 395;
    EXPECT_TRUE(slid) << "the bottom edge slides down";
    w.SmoothResize(40, 0);
    EXPECT_EQ(w.geometry(), QRect(60, 50, 440, 395)) << "growing wider moves the left edge, the right stays";
    w.SmoothResize(0, 0);
    EXPECT_EQ(w.geometry(), QRect(60, 50, 440, 395));
}

TEST_F(Window, AnchorsKeepTheirPointOfTheFrame) {
    struct Case { int anchor, newW, newH; QRect expected; };
    // Anchor 1 keeps the right edge (left 100 - 20 = 80) and anchor 2 keeps the bottom (top 50 -
    // 30 = 20). Anchor 5 grows the height by 10 around the vertical middle (top 45), anchor 6
    // keeps the horizontal middle and the bottom, and anchor 7 keeps the right edge and the
    // vertical middle.
    const Case cases[] = {
        {0, 420, 330, {100, 50, 420, 330}},
        {1, 420, 330, {80, 50, 420, 330}},
        {2, 420, 330, {100, 20, 420, 330}},
        {3, 380, 290, {120, 60, 380, 290}},   // shrink 20 x 10: bottom-right corner stays
        {4, 405, 300, {97, 50, 405, 300}},    // dW 5: both edges move out by 2.5, each rounded
        {5, 400, 310, {100, 45, 400, 310}},
        {6, 410, 320, {95, 30, 410, 320}},
        {7, 410, 320, {90, 40, 410, 320}},
        {9, 410, 320, {100, 50, 410, 320}},   // unknown anchor: new size, top-left in place
    };
    for (const Case& c : cases) {
        w.setGeometry(100, 50, 400, 300);
        QApplication::processEvents();
        CarbonDeclares::SmoothResize(&w, c.newW, c.newH, c.anchor);
        QRect g = w.geometry();
        // Centring an odd change splits a pixel, so the left edge may differ from the expected one
        // by 1. The top and the size must be exact.
        EXPECT_LE(std::abs(g.left() - c.expected.left()), 1) << "anchor " << c.anchor;
        EXPECT_EQ(g.top(), c.expected.top()) << "anchor " << c.anchor;
        EXPECT_EQ(g.size(), c.expected.size()) << "anchor " << c.anchor;
    }
    // Anchor 4 with an odd change keeps the middle: right edge moved by as much as the left.
    w.setGeometry(100, 50, 400, 300);
    CarbonDeclares::SmoothResize(&w, 405, 300, 4);
    // 499 is right() of the starting 400-wide frame at x 100. The distances the left and right
    // edges moved may differ by at most one pixel.
    EXPECT_LE(std::abs((100 - w.geometry().left()) - (w.geometry().right() - 499)), 1);
}

TEST_F(Window, MakeRectAndTheMinimiseBox) {
    hitoolbox::Rect r = SmoothWindow::MakeRect(10, 20, 300, 200);
    // From the result, the arguments are left, top, width and height, and the fields come out as
    // top 20, left 10, bottom 20 + 200 and right 10 + 300.
    EXPECT_EQ(r, (hitoolbox::Rect{20, 10, 220, 310}));
    static_assert(sizeof(hitoolbox::Rect) == 8);
    w.SetMinimizeButton(false);
    EXPECT_FALSE(w.windowFlags() & Qt::WindowMinimizeButtonHint);
    // Changing the window flags must not leave the window hidden.
    EXPECT_TRUE(w.isVisible());
    w.SetMinimizeButton(true);
    EXPECT_TRUE(w.windowFlags() & Qt::WindowMinimizeButtonHint);
    SmoothDialog d;
    d.SetMinimizeButton(false);
    EXPECT_FALSE(d.windowFlags() & Qt::WindowMinimizeButtonHint);
}

TEST_F(Window, BringAllWindowsToFrontActivatesOneOfOurs) {
    QWidget other;
    other.setGeometry(300, 300, 100, 100);
    other.show();
    CarbonDeclares::BringAllWindowsToFront();
    QApplication::processEvents();
    QWidget* active = QApplication::activeWindow();
    // Either window may end up active, as long as one of the application's windows is.
    EXPECT_TRUE(active == &w || active == &other);
    hitoolbox::ProcessSerialNumber psn = CarbonDeclares::GetCurrentProcess();
    // The low word of the current process's serial number must be this process's id.
    EXPECT_EQ(psn.lowLongOfPSN, uint32_t(getpid()));
}

class Tabs : public RecordingTest {};

TEST_F(Tabs, SingleTabsSwitchOnAndOff) {
    EnhanceTabPanel panel;
    for (const char* t : {"Web Site", "Filters", "Pages Found", "Edit Links", "Publish Sitemap"})
        panel.addTab(new QWidget, t);
    panel.show();
    // Tabs 1 to 4 are switched off, leaving only tab 0 enabled.
    for (int i = 1; i < 5; ++i) panel.SetEnabled(i, false);
    EXPECT_TRUE(panel.isTabEnabled(0));
    EXPECT_FALSE(panel.isTabEnabled(1));
    // Stepping forward: the current tab off, the next one on.
    panel.SetEnabled(1, true);
    panel.SetValue(1);
    panel.SetEnabled(0, false);
    EXPECT_FALSE(panel.isTabEnabled(0));
    EXPECT_TRUE(panel.isTabEnabled(1));
    EXPECT_EQ(panel.Value(), 1);
    EXPECT_TRUE(alerts->Shown.empty());
    SaveShot(Shot(panel), "tabpanel_step2");
    // Index 5 is past the last tab and -1 is before the first. Each raises the same alert, even
    // though the second call asks to enable.
    panel.SetEnabled(5, false);
    panel.SetEnabled(-1, true);
    EXPECT_EQ(alerts->Texts(), (std::vector<std::string>{"Could not disable tab", "Could not disable tab"}));
}

TEST(HelpTagsModule, ShowAndHide) {
    HelpTags::HideTag();
    // Hiding with no tag shown must not fail or create a tag.
    HelpTags::HideTag();   // nothing showing: nothing happens
    EXPECT_EQ(hitoolbox::HMShownTagWindow(), nullptr);
    HelpTags::ShowTag(200, 300, "http://example.org/ünïcode/page.html");
    QWidget* tag = hitoolbox::HMShownTagWindow();
    ASSERT_NE(tag, nullptr);
    // The tag appears 15 pixels to the right of the given x, at the same y, and keeps non-ASCII
    // text intact.
    EXPECT_EQ(tag->pos(), QPoint(215, 300));
    EXPECT_EQ(static_cast<QLabel*>(tag)->text(), QString::fromUtf8("http://example.org/ünïcode/page.html"));
    HelpTags::ShowTag(10, 10, "");
    EXPECT_EQ(hitoolbox::HMShownTagWindow(), tag) << "an empty text shows nothing and hides nothing";
    EXPECT_EQ(tag->pos(), QPoint(215, 300));
    HelpTags::HideTag();
    EXPECT_EQ(hitoolbox::HMShownTagWindow(), nullptr);
}

TEST(CharacterPalette, AlwaysEnabledAndHandled) {
    QMenu edit("Edit");
    auto* item = new CharacterPaletteMenuItem(&edit);
    edit.addAction(item);
    EXPECT_EQ(item->text(), "Special Characters...");
    item->setEnabled(false);
    // Showing the menu re-enables the item even after it was disabled.
    emit edit.aboutToShow();
    EXPECT_TRUE(item->isEnabled());
    // No character map anywhere on the path: the command passes silently.
    testenv::TempDir empty;
    // PATH points at an empty temporary folder, so no character map program can be found. Action
    // must still report the command handled, and trigger must return normally.
    testenv::ScopedEnv path("PATH", empty.path().string());
    EXPECT_TRUE(item->Action());
    item->trigger();
}

// --- file helpers ------------------------------------------------------------------------------

class Files : public RecordingTest {
protected:
    void SetUp() override {
        // The base SetUp runs first, then a folder tree holding one small file is built inside the
        // temporary folder.
        RecordingTest::SetUp();
        std::filesystem::create_directories(tmp / "Maps" / "Site");
        testenv::WriteWholeFile(tmp / "Maps" / "Site" / "sitemap.xml", "<urlset/>");
    }
    testenv::TempDir tmp;
    std::string native(const std::filesystem::path& p) { return p.string(); }
    // Writes the expected colon form by turning every "/" of the native path into ":".
    std::string colon(const std::filesystem::path& p) {
        std::string s = p.string();
        std::replace(s.begin(), s.end(), '/', ':');
        return s;
    }
};

TEST_F(Files, FileIsOK) {
    // An empty FolderItem is refused, while an existing file or folder is accepted. Once the file
    // is deleted, its item is refused.
    EXPECT_FALSE(FileCommands::FileIsOK(rt::FolderItem()));
    EXPECT_TRUE(FileCommands::FileIsOK(rt::FolderItem(tmp / "Maps" / "Site" / "sitemap.xml")));
    EXPECT_TRUE(FileCommands::FileIsOK(rt::FolderItem(tmp / "Maps")));
    std::filesystem::remove(tmp / "Maps" / "Site" / "sitemap.xml");
    EXPECT_FALSE(FileCommands::FileIsOK(rt::FolderItem(tmp / "Maps" / "Site" / "sitemap.xml")));
}

TEST_F(Files, PathsInBothNotations) {
    auto file = tmp / "Maps" / "Site" / "sitemap.xml";
    auto folder = tmp / "Maps" / "Site";
    struct Case { std::filesystem::path item; std::string display, colonPath; };
    const Case cases[] = {
        {file, native(file), colon(file)},
        {folder, native(folder) + "/", colon(folder) + ":"},
        {folder.string() + "/", native(folder) + "/", colon(folder) + ":"},
        {tmp / "Maps" / "Site" / "new.xml", native(tmp / "Maps" / "Site" / "new.xml"), colon(tmp / "Maps" / "Site" / "new.xml")},
        {"/", "/", ":"},   // the volume: its (empty) name and the separator
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FileCommands::GetDisplayPath(rt::FolderItem(c.item)), c.display) << c.item;
        EXPECT_EQ(FileCommands::GetLongAbsolutePath(rt::FolderItem(c.item)), c.colonPath) << c.item;
    }
    // The colon form converts back to the native path.
    EXPECT_EQ(hitoolbox::ColonPathToNativePath(FileCommands::GetLongAbsolutePath(rt::FolderItem(file))), file.string());
    // A colon inside a name is written "/" in colon notation.
    std::filesystem::create_directories(tmp / "10:30");
    // A ":" inside a name is written as "/" in the colon form, while the display path keeps the
    // name as it is.
    EXPECT_EQ(FileCommands::GetLongAbsolutePath(rt::FolderItem(tmp / "10:30")), colon(tmp.path()) + ":10/30:");
    EXPECT_EQ(FileCommands::GetDisplayPath(rt::FolderItem(tmp / "10:30")), native(tmp.path()) + "/10:30/");
}

TEST_F(Files, RevealAndActivate) {
    auto file = tmp / "Maps" / "Site" / "sitemap.xml";
    FileCommands::RevealInFinder(rt::FolderItem(file));
    AppleEvents::ActivateFinder();
    // A reveal followed by an activate records these two calls in order on the desktop double,
    // with no beep.
    EXPECT_EQ(desktop->Calls, (std::vector<std::string>{"reveal " + file.string(), "activate"}));
    EXPECT_EQ(alerts->Beeps(), 0);

    desktop->Calls.clear();
    FileCommands::RevealInFinder(rt::FolderItem(tmp / "missing.xml"));
    // A missing file beeps once and sends nothing, and an empty FolderItem beeps as well.
    EXPECT_EQ(alerts->Beeps(), 1);
    EXPECT_TRUE(desktop->Calls.empty()) << "nothing sent for a missing file";
    AppleEvents::ActivateFinder();
    EXPECT_EQ(desktop->Calls, std::vector<std::string>{"activate"}) << "the file manager still comes forward";
    FileCommands::RevealInFinder(rt::FolderItem());
    EXPECT_EQ(alerts->Beeps(), 2);

    // With delivery failing, both the reveal and the activate beep, taking the count from 2 to 4.
    desktop->Succeed = false;
    FileCommands::RevealInFinder(rt::FolderItem(file));
    AppleEvents::ActivateFinder();
    EXPECT_EQ(alerts->Beeps(), 4) << "a failed delivery beeps";
}

TEST(DeleteIcon, LoadedWithItsMask) {
    // The icon is cleared first, so an icon loaded by an earlier test cannot make the
    // missing-resource case pass.
    Resources::DeleteIcon.reset();
    ResourceFork::Application().Withhold(ResourceID::DeleteIcon, true);
    Resources::LoadDeleteIcon();
    EXPECT_EQ(Resources::DeleteIcon, nullptr) << "missing picture: no icon";
    ResourceFork::Application().Withhold(ResourceID::DeleteIcon, false);
    Resources::LoadDeleteIcon();
    ASSERT_NE(Resources::DeleteIcon, nullptr);
    EXPECT_TRUE(Resources::DeleteIcon->HasMask());
    EXPECT_EQ(qAlpha(Resources::DeleteIcon->Image().pixel(0, 0)), 0);
    // The corner pixel is fully transparent through the mask, while the pixel at (6, 6) is fully
    // opaque.
    EXPECT_EQ(qAlpha(Resources::DeleteIcon->Image().pixel(6, 6)), 255);
}
