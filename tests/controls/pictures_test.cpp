// The cached pictures and the pointing-hand cursor.
#include <QPainter>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

#include "ControlsTestUtil.h"
#include "controls/Pictures.h"

namespace {
// Each row pairs an accessor with a name for failure messages and the width and height its picture
// must have.
struct Accessor { const char* name; PicturePtr (*get)(); int id; QSize size; };
// Nine button looks plus the calendar back, the program icon and their masks; only the nine button
// looks are 60 pixels wide or less, which the sheet test relies on.
const Accessor kAccessors[] = {
    {"CalendarBack", CalendarBack, 314, {130, 113}},      {"CalendarBackMask", CalendarBackMask, 315, {130, 113}},
    {"PicAdd", PicAdd, 316, {22, 20}},                    {"PicAddDisabled", PicAddDisabled, 317, {22, 20}},
    {"PicAddPressed", PicAddPressed, 318, {22, 20}},      {"PicRemove", PicRemove, 319, {22, 20}},
    {"PicRemoveDisabled", PicRemoveDisabled, 320, {22, 20}}, {"PicRemovePressed", PicRemovePressed, 321, {22, 20}},
    {"PicField", PicField, 322, {23, 20}},                {"PicFieldDisabled", PicFieldDisabled, 323, {23, 20}},
    {"PicFieldPressed", PicFieldPressed, 324, {23, 20}},  {"AppIcon", AppIcon, 325, {64, 64}},
    {"AppIconMask", AppIconMask, 326, {64, 64}},
};
}  // namespace

TEST(Pictures, EachAccessorLoadsOnceAndKeepsTheSameObject) {
    ResourceFork& fork = ResourceFork::Application();
    for (const Accessor& a : kAccessors) {
        PicturePtr first = a.get();
        ASSERT_NE(first, nullptr) << a.name;
        EXPECT_EQ(QSize(first->Width(), first->Height()), a.size) << a.name;
        // Counted after the first call, so whatever that call read is left out and only the second
        // call's reads could move the count.
        int reads = fork.Reads();
        EXPECT_EQ(a.get(), first) << a.name;
        EXPECT_EQ(fork.Reads(), reads) << a.name << ": the second call must not read the resources";
    }
    CursorPtr hand = PointHand();
    ASSERT_NE(hand, nullptr);
    int reads = fork.Reads();
    // Five more calls, each expected to hand back the same cursor without a read.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(PointHand(), hand);
    EXPECT_EQ(fork.Reads(), reads);
    EXPECT_FALSE(hand->pixmap().isNull());
    EXPECT_EQ(hand->hotSpot(), QPoint(7, 1)) << "the finger tip is the hot spot";
}

TEST(Pictures, AllPicturesDifferAndASheetOfThemIsSaved) {
    // Every role has its own art; the three looks of a button differ from each other.
    for (size_t i = 0; i < std::size(kAccessors); ++i)
        for (size_t j = i + 1; j < std::size(kAccessors); ++j)
            EXPECT_NE(kAccessors[i].get()->Image(), kAccessors[j].get()->Image())
                << kAccessors[i].name << " " << kAccessors[j].name;
    // The nine button looks go in a row at y = 4, each 4 pixels after the last: six of width 22
    // and three of 23 end at x = 4 + 6·26 + 3·27 - 4 = 237, well inside 420.
    QImage sheet(420, 90, QImage::Format_RGB32);
    sheet.fill(QColor(200, 210, 220));
    QPainter g(&sheet);
    int x = 4;
    for (const Accessor& a : kAccessors) {
        // CalendarBack (130 wide) and both program-icon entries (64 wide) are left out here; the
        // icon and the calendar are drawn further down with their masks applied.
        if (a.size.width() > 60) continue;
        a.get()->DrawAt(g, x, 4);
        x += a.size.width() + 4;
    }
    PicturePtr icon = ResourceFork::Application().GetPicture(ResourceID::AppIcon);
    icon->DrawIntoMask(*AppIconMask());
    icon->DrawAt(g, 4, 26);
    PicturePtr back = ResourceFork::Application().GetPicture(ResourceID::CalendarBack);
    back->DrawIntoMask(*CalendarBackMask());
    // Drawn at half size: 130 × 113 shrinks to 65 × 57.
    g.drawImage(QRect(80, 26, 65, 57), back->Image());
    g.drawPixmap(160, 30, PointHand()->pixmap());
    // Ends the painting before the sheet is handed to SaveShot.
    g.end();
    SaveShot(sheet, "pictures");
}

TEST(Pictures, AMaskMakesItsWhitePartsTransparent) {
    PicturePtr pic = ResourceFork::Application().GetPicture(ResourceID::DeleteIcon);
    PicturePtr mask = ResourceFork::Application().GetPicture(ResourceID::DeleteIconMask);
    ASSERT_TRUE(pic && mask);
    EXPECT_FALSE(pic->HasMask());
    EXPECT_EQ(qAlpha(pic->Image().pixel(0, 0)), 255);
    pic->DrawIntoMask(*mask);
    EXPECT_TRUE(pic->HasMask());
    EXPECT_EQ(qAlpha(pic->Image().pixel(0, 0)), 0) << "corner outside the round icon";
    EXPECT_EQ(qAlpha(pic->Image().pixel(6, 6)), 255) << "centre of the icon";
}

namespace {
// Withholds the program icon and the cursor from accessors that have not read them yet, then
// gives them back; what went wrong, or nothing.
std::string FaultsOfFreshAccessors() {
    ResourceFork& fork = ResourceFork::Application();
    fork.Withhold(ResourceID::AppIcon, true);
    fork.Withhold(ResourceID::PointHandCursor, true);
    const int reads = fork.Reads();
    std::string fault;
    // Each of the four calls must come back empty; || stops at the first non-null result, but the
    // fault is noted either way.
    if (AppIcon() || AppIcon() || PointHand() || PointHand()) fault += "an image while withheld; ";
    // Four calls and four reads: with nothing kept, each call goes back to the fork once.
    if (fork.Reads() != reads + 4) fault += "nothing kept, so every call must read again; ";
    fork.Withhold(ResourceID::AppIcon, false);
    fork.Withhold(ResourceID::PointHandCursor, false);
    PicturePtr icon = AppIcon();
    CursorPtr hand = PointHand();
    if (!icon || !hand) fault += "nothing once readable; ";
    // reads + 6: the two calls just above are the fifth and sixth reads, and these repeats must
    // add none.
    if (AppIcon() != icon || PointHand() != hand || fork.Reads() != reads + 6) fault += "not kept once read; ";
    return fault;
}
}  // namespace

TEST(Pictures, AnUnreadableResourceGivesNothingAndIsTriedAgain) {
    // An accessor keeps what it has read for the whole run, so whether it tries again can only
    // be seen where nothing has asked for its image yet: in a process of its own, started
    // afresh whatever other tests of this program have done.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // With the threadsafe style the child runs this test binary afresh, so no accessor has read
    // anything yet; it prints its faults to stderr and exits 1 if there are any, and the empty
    // pattern accepts any output, leaving the exit code to decide.
    EXPECT_EXIT(
        {
            const std::string fault = FaultsOfFreshAccessors();
            std::fprintf(stderr, "%s", fault.c_str());
            std::exit(fault.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");

    ResourceFork& fork = ResourceFork::Application();
    fork.Withhold(ResourceID::PicFieldPressed, true);
    EXPECT_EQ(fork.GetPicture(ResourceID::PicFieldPressed), nullptr);
    fork.Withhold(ResourceID::PicFieldPressed, false);
    EXPECT_NE(fork.GetPicture(ResourceID::PicFieldPressed), nullptr);
    // An id the fork has nothing for gives null for both a picture and a cursor.
    EXPECT_EQ(fork.GetPicture(999), nullptr);
    EXPECT_EQ(fork.GetCursor(999), nullptr);
}
