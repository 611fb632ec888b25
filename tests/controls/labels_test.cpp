// The counter label and the hyperlink label.
#include <QEnterEvent>
#include <QTest>
#include <gtest/gtest.h>

#include "ControlsTestUtil.h"
#include "controls/Labels.h"

// Add reads the number the text starts with, adds its argument, writes the sum back and raises
// Added with the step rather than the total.
TEST(AddLabelCounter, AddsStepsAndReportsEach) {
    AddLabel label;
    std::vector<int> added;
    label.Added = [&](int n) {
        added.push_back(n);
    };
    // Reset first, so the three Add(1) calls count from "0" and end at "3".
    label.Reset();
    for (int i = 0; i < 3; ++i) label.Add(1);
    EXPECT_EQ(label.text(), "3");
    EXPECT_EQ(added, (std::vector<int>{1, 1, 1}));

    struct Case { QString start; int n; QString expected; };
    // Text that is not a number counts as zero ("abc" + 5 = "5"), a leading number is read up to
    // the first non-number ("12 pages" + 3 = "15"), and decimals survive ("2.5" + 1 = "3.5").
    const Case cases[] = {{"", 5, "5"}, {"abc", 5, "5"}, {"1", -2, "-1"}, {"12 pages", 3, "15"}, {"2.5", 1, "3.5"}};
    for (const Case& c : cases) {
        label.setText(c.start);
        added.clear();
        label.Add(c.n);
        EXPECT_EQ(label.text(), c.expected) << c.start.toStdString();
        EXPECT_EQ(added, std::vector<int>{c.n});
    }
    added.clear();
    label.Reset();
    EXPECT_EQ(label.text(), "0");
    EXPECT_TRUE(added.empty()) << "Reset raises no event";
}

TEST(AddLabelCounter, TheEventComesAfterTheTextChanged) {
    AddLabel label;
    label.setText("41");
    QString seen;
    // The handler reads the label, so seeing "42" (41 + 1) proves Added is raised after the text
    // is written.
    label.Added = [&](int) { seen = label.text(); };
    label.Add(1);
    EXPECT_EQ(seen, "42");
}

class LinkTextTest : public RecordingTest {};

TEST_F(LinkTextTest, ColoursCursorAndOpeningTheAddress) {
    LinkText link;
    link.setText("troubleshooting tips");
    link.Open = [&] { link.sURL = "https://example.org/kb/"; };
    link.resize(160, 20);
    link.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&link, testenv::kHangMs));
    // The test pointer may rest where the label appears; take it off first.
    QEvent away(QEvent::Leave);
    QApplication::sendEvent(&link, &away);
    // Colours are compared with the alpha byte masked off, since the named colours are plain RGB
    // values.
    EXPECT_EQ(link.TextColour().rgb() & 0xFFFFFF, LinkText::NormalColour);
    EXPECT_TRUE(link.font().underline());
    // The address set inside Open is already in place by now, so Open has run by the time the
    // label is shown.
    EXPECT_EQ(link.sURL, "https://example.org/kb/");

    QImage normal = Shot(link);
    bool blue = false;
    for (int y = 0; y < normal.height(); ++y)
        for (int x = 0; x < normal.width(); ++x) blue |= Rgb(normal, x, y) == 0x0000FF;
    EXPECT_TRUE(blue) << "the text is drawn in pure blue";
    SaveShot(normal, "linktext");

    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&link, &enter);
    EXPECT_EQ(link.TextColour().rgb() & 0xFFFFFF, LinkText::HoverColour);
    EXPECT_EQ(link.cursor().pixmap().toImage(), PointHand()->pixmap().toImage());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&link, &leave);
    EXPECT_EQ(link.TextColour().rgb() & 0xFFFFFF, LinkText::NormalColour);
    EXPECT_EQ(link.cursor().pixmap().toImage(), PointHand()->pixmap().toImage()) << "the hand stays";

    // A press inside shows the pressed colour; a release inside goes back to hover and hands the
    // address to the desktop recorder once.
    QTest::mousePress(&link, Qt::LeftButton, {}, QPoint(20, 10));
    EXPECT_EQ(link.TextColour().rgb() & 0xFFFFFF, LinkText::PressedColour);
    QTest::mouseRelease(&link, Qt::LeftButton, {}, QPoint(20, 10));
    EXPECT_EQ(link.TextColour().rgb() & 0xFFFFFF, LinkText::HoverColour);
    EXPECT_EQ(desktop->Calls, std::vector<std::string>{"url https://example.org/kb/"});
}

TEST_F(LinkTextTest, ReleasingOffTheLabelOrOnItsEdgeOpensNothing) {
    LinkText link;
    link.setText("privacy policy");
    link.sURL = "https://example.org/privacy";
    link.resize(120, 20);
    link.show();
    // On a 120×20 label, x = 0 and y = 0 count as the edge, and x = 120 or y = 20 lie outside it;
    // releases there, or further off, open nothing but still end in the hover colour.
    for (QPoint at : {QPoint(0, 10), QPoint(10, 0), QPoint(120, 10), QPoint(10, 20), QPoint(300, 10), QPoint(-5, 5)}) {
        QTest::mousePress(&link, Qt::LeftButton, {}, QPoint(10, 10));
        QTest::mouseRelease(&link, Qt::LeftButton, {}, at);
        EXPECT_EQ(link.TextColour().rgb() & 0xFFFFFF, LinkText::HoverColour);
    }
    EXPECT_TRUE(desktop->Calls.empty());
    QTest::mousePress(&link, Qt::LeftButton, {}, QPoint(10, 10));
    // (1, 1) is the nearest point inside both edges, and a release there opens the address.
    QTest::mouseRelease(&link, Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_EQ(desktop->Calls.size(), 1u);
}
