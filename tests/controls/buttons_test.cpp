// The add/remove pair and the single picture button, driven by the mouse.
#include <QTest>
#include <gtest/gtest.h>

#include "ControlsTestUtil.h"
#include "controls/PictureButtons.h"

namespace {
// Shows a pair of buttons and records each callback as a letter. `events` is cleared after the
// window appears because showing raises Open, which records "O".
struct Pair : ::testing::Test {
    void SetUp() override {
        ar.Add = [this] { events += "A"; };
        ar.Remove = [this] { events += "R"; };
        ar.Open = [this] { events += "O"; };
        ar.move(40, 40);
        ar.show();
        // Waits for the window to be exposed so mouse events reach a visible widget.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&ar, testenv::kHangMs));
        events.clear();
    }
    void press(int x, int y) { QTest::mousePress(&ar, Qt::LeftButton, {}, QPoint(x, y)); }
    void drag(int x, int y) { QTest::mouseMove(&ar, QPoint(x, y)); }
    void release(int x, int y) { QTest::mouseRelease(&ar, Qt::LeftButton, {}, QPoint(x, y)); }
    AddRemoveButtons ar;
    std::string events;
};
}  // namespace

// Open is raised on show, after both halves have been enabled. Changes made inside Open stick, so
// Remove ends disabled. Before show, Add is off.
TEST(AddRemoveButtonsOpen, OpensWithBothHalvesOnThenRaisesOpen) {
    AddRemoveButtons ar;
    bool addOnAtOpen = false, removeOnAtOpen = false;
    ar.Open = [&] {
        addOnAtOpen = ar.AddEnabled();
        removeOnAtOpen = ar.RemoveEnabled();
        ar.SetRemoveEnabled(false);   // as the main window does
    };
    EXPECT_FALSE(ar.AddEnabled());
    ar.show();
    EXPECT_TRUE(addOnAtOpen && removeOnAtOpen);
    EXPECT_TRUE(ar.AddEnabled());
    EXPECT_FALSE(ar.RemoveEnabled());
    EXPECT_EQ(ar.size(), QSize(45, 20));
}

TEST_F(Pair, ReleaseOverAnEnabledHalfFires) {
    // The pressed look `mButton` is 0 for normal, 1 for add and 2 for remove. Add covers x 1–22
    // and remove x 23–44, while x = 0 belongs to neither. The row y = 0 counts for a press but not
    // for a release. Release over any enabled half fires that half, wherever the press began.
    struct Case { int pressX, pressY, releaseX, releaseY; int pressedLook; const char* fired; };
    const Case cases[] = {
        {10, 10, 10, 10, 1, "A"},
        {30, 10, 30, 10, 2, "R"},
        {1, 10, 22, 10, 1, "A"},    // both edge columns of the add half
        {23, 10, 44, 10, 2, "R"},   // the remove half begins at 23
        {0, 10, 0, 10, 0, ""},      // the column x = 0 belongs to neither half
        {10, 0, 10, 0, 1, ""},      // pressed on the top row shows pressed, releasing there fires nothing
        {10, 10, 30, 10, 1, "R"},   // pressed on add, released on remove
        {10, 10, 60, 10, 1, ""},    // released outside
        {10, 10, 10, 25, 1, ""},    // released below
    };
    for (const Case& c : cases) {
        events.clear();
        press(c.pressX, c.pressY);
        EXPECT_EQ(ar.mButton, c.pressedLook) << c.pressX << "," << c.pressY;
        release(c.releaseX, c.releaseY);
        EXPECT_EQ(events, c.fired) << c.pressX << "->" << c.releaseX << "," << c.releaseY;
        EXPECT_EQ(ar.mButton, 0) << "the normal look comes back";
    }
}

// During a drag the pressed look follows the half under the mouse. It turns 0 on the top row or
// outside, and a release out there fires nothing.
TEST_F(Pair, PressedLookFollowsTheMouse) {
    press(10, 10);
    drag(30, 10);
    EXPECT_EQ(ar.mButton, 2);
    drag(30, 0);
    EXPECT_EQ(ar.mButton, 0) << "the top row is outside for drags";
    drag(10, 5);
    EXPECT_EQ(ar.mButton, 1);
    drag(80, 5);
    EXPECT_EQ(ar.mButton, 0);
    release(80, 5);
    EXPECT_EQ(events, "");
}

// Push calls the callback directly, ignoring both the enabled flag and the look.
TEST_F(Pair, ADisabledHalfIgnoresClicksButPushStillFires) {
    ar.SetRemoveEnabled(false);
    press(30, 10);
    EXPECT_EQ(ar.mButton, 0) << "no pressed look over a disabled half";
    release(30, 10);
    EXPECT_EQ(events, "");
    ar.PushRemove();
    ar.PushAdd();
    EXPECT_EQ(events, "RA");
    EXPECT_EQ(ar.mButton, 0) << "pushing does not change the look";
}

// Compares the opaque pixels of each picture against a screenshot, with add drawn at x 0 and
// remove at x 23.
TEST_F(Pair, EachStateIsDrawnWithItsPictures) {
    QImage img = Shot(ar);
    EXPECT_TRUE(Shows(img, PicAdd(), 0, 0));
    EXPECT_TRUE(Shows(img, PicRemove(), 23, 0));
    SaveShot(img, "addremove_normal");

    press(10, 10);
    img = Shot(ar);
    EXPECT_TRUE(Shows(img, PicAddPressed(), 0, 0));
    EXPECT_TRUE(Shows(img, PicRemove(), 23, 0));
    SaveShot(img, "addremove_add_pressed");
    // Releasing outside restores the normal look without firing.
    release(80, 10);

    ar.SetRemoveEnabled(false);   // redrawn at once
    img = Shot(ar);
    EXPECT_TRUE(Shows(img, PicAdd(), 0, 0));
    EXPECT_TRUE(Shows(img, PicRemoveDisabled(), 23, 0));
    SaveShot(img, "addremove_remove_disabled");

    ar.SetRemoveEnabled(true);
    // Disabling the widget draws both disabled pictures but leaves the per-half flags as they
    // were.
    ar.setEnabled(false);         // the whole control off: both halves disabled, whatever the flags
    img = Shot(ar);
    EXPECT_TRUE(Shows(img, PicAddDisabled(), 0, 0));
    EXPECT_TRUE(Shows(img, PicRemoveDisabled(), 23, 0));
    EXPECT_TRUE(ar.AddEnabled() && ar.RemoveEnabled());
    SaveShot(img, "addremove_disabled");
}

// Open runs once on show and sets the three pictures. The cases show the active area is x 1–22 and
// y 1–19. Pressing at x = 0 does nothing, and releasing at x = 0, at y = 0 or at x = 23 fires
// nothing.
TEST(AddRemoveExtensionButton, HitAreaEnabledStateAndPictures) {
    AddRemoveExtension b;
    int actions = 0, opens = 0;
    b.Action = [&] { ++actions; };
    b.Open = [&] {
        ++opens;
        b.ImageEnabled = PicField();
        b.ImageDisabled = PicFieldDisabled();
        b.ImagePressed = PicFieldPressed();
    };
    b.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&b, testenv::kHangMs));
    EXPECT_EQ(opens, 1);
    EXPECT_TRUE(Shows(Shot(b), PicField(), 0, 0));

    struct Case { QPoint press, release; int pressedState; int fired; };
    const Case cases[] = {
        {{10, 10}, {10, 10}, 1, 1}, {{10, 10}, {0, 10}, 1, 0}, {{10, 10}, {10, 0}, 1, 0},
        {{0, 10}, {0, 10}, 0, 0},   {{10, 10}, {23, 10}, 1, 0}, {{10, 10}, {22, 19}, 1, 1},
    };
    for (const Case& c : cases) {
        actions = 0;
        QTest::mousePress(&b, Qt::LeftButton, {}, c.press);
        EXPECT_EQ(b.mState, c.pressedState);
        if (c.pressedState) {
            QImage pressed = Shot(b);
            EXPECT_TRUE(Shows(pressed, PicFieldPressed(), 0, 0));
        }
        QTest::mouseRelease(&b, Qt::LeftButton, {}, c.release);
        EXPECT_EQ(actions, c.fired) << c.release.x() << "," << c.release.y();
        EXPECT_EQ(b.mState, 0);
    }
    QTest::mousePress(&b, Qt::LeftButton, {}, QPoint(10, 10));
    SaveShot(Shot(b), "extension_pressed");
    // Moving outside while pressed clears the state, so the later release fires nothing.
    QTest::mouseMove(&b, QPoint(40, 10));
    EXPECT_EQ(b.mState, 0) << "the pressed look follows the mouse out";
    QTest::mouseRelease(&b, Qt::LeftButton, {}, QPoint(40, 10));

    b.setEnabled(false);
    EXPECT_TRUE(Shows(Shot(b), PicFieldDisabled(), 0, 0));
    actions = 0;
    QTest::mousePress(&b, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseRelease(&b, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(actions, 0);
    // Push fires even while the widget is disabled.
    b.Push();
    EXPECT_EQ(actions, 1) << "Push fires even while disabled";
}

// With no pictures set, every state draws nothing, and a click still fires Action.
TEST(AddRemoveExtensionButton, WithoutPicturesDrawsNothingAndDoesNotFail) {
    AddRemoveExtension b;
    int actions = 0;
    b.Action = [&] { ++actions; };
    b.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&b, testenv::kHangMs));
    // Every pixel of the shot must equal the window background for the image to count as blank.
    const QRgb background = b.palette().color(QPalette::Window).rgb() & 0xFFFFFF;
    // Nothing drawn: every pixel is the window's own background.
    auto blank = [&](const QImage& img) {
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (Rgb(img, x, y) != background) return false;
        return true;
    };
    EXPECT_TRUE(blank(Shot(b)));
    QTest::mousePress(&b, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(b.mState, 1);
    EXPECT_TRUE(blank(Shot(b))) << "pressed";
    QTest::mouseRelease(&b, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(actions, 1) << "a click works without pictures";

    // One picture does not stand in for another that is missing.
    b.ImageEnabled = PicField();
    EXPECT_TRUE(Shows(Shot(b), PicField(), 0, 0));
    QTest::mousePress(&b, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(blank(Shot(b))) << "pressed, without a pressed picture";
    QTest::mouseRelease(&b, Qt::LeftButton, {}, QPoint(5, 5));
    b.setEnabled(false);
    EXPECT_TRUE(blank(Shot(b))) << "disabled, without a disabled picture";
}
