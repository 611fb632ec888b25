// The month calendar, the date pop-up and the date button.
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

#include "ControlsTestUtil.h"
#include "controls/DatePicker.h"
#include "controls/MiniCalendar.h"

namespace {
// Every date built here is at 10:30, so the tests can check that a pick keeps the time of day.
DatePtr dateOf(int y, int m, int d) { return std::make_shared<rt::Date>(rt::Date::FromParts(y, m, d, 10, 30)); }
// Gives "nil" for a null pointer, so a comparison against an expected date string fails with a
// readable value instead of dereferencing null.
std::string sql(const DatePtr& d) { return d ? d->SQLDate() : "nil"; }

// Keeps one shown MiniCalendar and counts DateChanged, while each MouseDown and MouseDrag position
// is stored, so the tests can check which events a click or a drag raised.
struct Calendar : ::testing::Test {
    void SetUp() override {
        cal.DateChanged = [this] { ++changes; };
        cal.MouseDown = [this](int x, int y) { downs.push_back({x, y}); };
        cal.MouseDrag = [this](int x, int y) { drags.push_back({x, y}); };
        cal.show();
        // The clicks and paints in the tests need an exposed window. If exposure does not happen
        // within testenv::kHangMs, the test stops here.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&cal, testenv::kHangMs));
    }
    void showMonth(int y, int m, int d) {
        cal.SetCurrentDate(dateOf(y, m, d));
        cal.repaint();   // the hit test uses the grid of the last paint
        // SetCurrentDate above raises DateChanged itself, so the counters are reset only after it
        // and the repaint, leaving just the events caused by the test.
        changes = 0;
        downs.clear();
        drags.clear();
    }
    MiniCalendar cal;
    int changes = 0;
    std::vector<QPoint> downs, drags;
};
}  // namespace

TEST_F(Calendar, OpensAtTodayWithItsFixedSize) {
    // This test uses its own calendar rather than the fixture's, so that Open and DateChanged are
    // attached before the first show.
    MiniCalendar c;
    int opened = 0, changed = 0;
    c.Open = [&] { ++opened; };
    c.DateChanged = [&] { ++changed; };
    // The resize is ignored: the calendar keeps its fixed 130 by 113 size.
    c.resize(300, 300);
    c.show();
    EXPECT_EQ(c.size(), QSize(130, 113));
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(changed, 1) << "setting today at open raises DateChanged";
    ASSERT_NE(c.CurrentDate(), nullptr);
    EXPECT_EQ(c.CurrentDate()->SQLDate(), rt::Date().SQLDate());
    // CalendarBack() is a background shared by every calendar, and opening one is what gives it
    // its mask.
    ASSERT_TRUE(CalendarBack()->HasMask()) << "the shared background got its mask";
    EXPECT_EQ(qAlpha(CalendarBack()->Image().pixel(0, 0)), 0) << "rounded corner is transparent";
}

TEST_F(Calendar, GridOfTheMonth) {
    // Each case gives the row and column of day 1, the number and cell of the last day, and how
    // many of the six rows hold any day. Columns start at Sunday. For example, December 2007
    // begins in column 6, so day 31 sits 30 cells later at index 36: row 36/7 = 5, column 36%7 =
    // 1.
    struct Case { int y, m; int firstRow, firstCol; int lastDay, lastRow, lastCol; int rowsUsed; };
    const Case cases[] = {
        {2007, 12, 0, 6, 31, 5, 1, 6},   // begins on a Saturday: the 30th and 31st in row 5
        {2009, 2, 0, 0, 28, 3, 6, 4},    // 28 days from a Sunday: rows 0 to 3 exactly
        {2008, 2, 0, 5, 29, 4, 5, 5},    // leap year
        {2026, 12, 0, 2, 31, 4, 4, 5},
    };
    for (const Case& c : cases) {
        cal.SetCurrentDate(dateOf(c.y, c.m, 15));
        // FillArray is called directly, so pNumbers is filled without waiting for a paint.
        cal.FillArray();
        EXPECT_EQ(cal.pNumbers[c.firstRow][c.firstCol], 1) << c.y << "-" << c.m;
        EXPECT_EQ(cal.pNumbers[c.lastRow][c.lastCol], c.lastDay) << c.y << "-" << c.m;
        // Empty cells hold 0. Counting the non-zero cells proves that each day of the month
        // appears exactly once, and counting the rows that have any of them gives the rows used.
        int count = 0, rows = 0;
        for (int r = 0; r < 6; ++r) {
            bool any = false;
            for (int col = 0; col < 7; ++col) {
                count += cal.pNumbers[r][col] != 0;
                any |= cal.pNumbers[r][col] != 0;
            }
            rows += any;
        }
        EXPECT_EQ(count, c.lastDay);
        EXPECT_EQ(rows, c.rowsUsed);
    }
}

TEST_F(Calendar, ClicksPickDaysInsideTheAcceptedArea) {
    // Cells are 17 pixels wide from x 5 and 14 high from y 20. The first case, x = 5 + 102 + 8 =
    // 115 and y 25, is therefore the middle of column 6 in row 0. Each case starts from the date
    // the previous one left, so a click that picks nothing expects the earlier day.
    showMonth(2007, 12, 15);   // 1 December 2007 is a Saturday: column 6 of row 0
    // The pointer is held so the end of the test can prove that picks change this same object
    // rather than replacing it.
    DatePtr shared = cal.CurrentDate();
    struct Case { QPoint at; const char* date; bool accepted; };
    const Case cases[] = {
        {{5 + 17 * 6 + 8, 25}, "2007-12-01", true},
        {{5 + 17 * 0 + 2, 20 + 14 * 5 + 5}, "2007-12-30", true},
        {{5 + 17 * 1 + 2, 20 + 14 * 5 + 5}, "2007-12-31", true},
        {{5 + 17 * 0 + 2, 17}, "2007-12-31", true},     // above row 0: row 0, an empty cell
        {{5 + 17 * 6 + 2, 18}, "2007-12-01", true},     // y 17 to 19 belongs to row 0
        {{126, 60}, "2007-12-01", true},                // right of the last column: nothing picked
        {{40, 102}, "2007-12-01", false},               // the two bottom lines are outside
        {{40, 103}, "2007-12-01", false},
        {{4, 40}, "2007-12-01", false},
    };
    for (const Case& c : cases) {
        downs.clear();
        QTest::mouseClick(&cal, Qt::LeftButton, {}, c.at);
        EXPECT_EQ(sql(cal.CurrentDate()), c.date) << c.at.x() << "," << c.at.y();
        // "Accepted" means the click raised MouseDown. Points at y 102 and 103, and at x 4, raise
        // none.
        EXPECT_EQ(downs.size(), c.accepted ? 1u : 0u) << c.at.x() << "," << c.at.y();
        // Each pick changes what is drawn, so the calendar is repainted before the next click is
        // hit-tested.
        cal.repaint();
    }
    EXPECT_EQ(cal.CurrentDate(), shared) << "the owner's object is changed in place";
    EXPECT_EQ(shared->Hour(), 10) << "the time of day is kept";
}

TEST_F(Calendar, EveryPickRaisesDateChangedAndDragsFollow) {
    // Column 2 holds day 1, so the first press picks the day that is already current.
    showMonth(2026, 12, 1);   // 1 December 2026 is a Tuesday
    QTest::mousePress(&cal, Qt::LeftButton, {}, QPoint(5 + 17 * 2 + 5, 25));
    EXPECT_EQ(changes, 1) << "also when the day is already the current one";
    // Moving through columns 3 to 6 picks days 2 to 5, one DateChanged each, which brings the
    // count to 5.
    for (int c = 3; c <= 6; ++c) QTest::mouseMove(&cal, QPoint(5 + 17 * c + 5, 25));
    // Column 6 ends at x 124. At x 135 the drag is still raised, which makes the fifth drag, but
    // no day is picked, so the count of changes stays at 5.
    QTest::mouseMove(&cal, QPoint(135, 25));   // accepted up to x 139, picks nothing
    QTest::mouseRelease(&cal, Qt::LeftButton, {}, QPoint(135, 25));
    EXPECT_EQ(changes, 5);
    EXPECT_EQ(drags.size(), 5u);
    EXPECT_EQ(sql(cal.CurrentDate()), "2026-12-05");
}

TEST_F(Calendar, StepsCarryOverAsTheDateDoes) {
    // Steps carry over like date arithmetic. For example, 31 January plus a month is 31 February,
    // which runs over to 3 March in 2026 (28 days) and to 2 March in 2008 (29 days). Stepping back
    // from 31 March gives the same result, and 29 February 2008 plus a year becomes 1 March 2009.
    struct Case { int y, m, d; void (MiniCalendar::*step)(); const char* expected; };
    const Case cases[] = {
        {2026, 1, 31, &MiniCalendar::MonthIncrease, "2026-03-03"},
        {2008, 1, 31, &MiniCalendar::MonthIncrease, "2008-03-02"},
        {2026, 3, 31, &MiniCalendar::MonthDecrease, "2026-03-03"},
        {2008, 3, 31, &MiniCalendar::MonthDecrease, "2008-03-02"},
        {2008, 2, 29, &MiniCalendar::YearIncrease, "2009-03-01"},
        {2009, 1, 15, &MiniCalendar::YearDecrease, "2008-01-15"},
        {2026, 12, 31, &MiniCalendar::DayIncrease, "2027-01-01"},
        {2026, 1, 1, &MiniCalendar::DayDecrease, "2025-12-31"},
        {2026, 12, 5, &MiniCalendar::MonthIncrease, "2027-01-05"},
    };
    for (const Case& c : cases) {
        cal.SetCurrentDate(dateOf(c.y, c.m, c.d));
        // Setting the date raises DateChanged, so the counter is cleared before the step. The step
        // itself must then raise exactly one.
        changes = 0;
        (cal.*c.step)();
        EXPECT_EQ(sql(cal.CurrentDate()), c.expected) << c.y << "-" << c.m << "-" << c.d;
        EXPECT_EQ(changes, 1);
    }
    cal.SetCurrentDate(dateOf(2026, 2, 10));
    EXPECT_EQ(cal.MonthStr(), "February");
    EXPECT_EQ(sql(cal.FirstOfMonth()), "2026-02-01");
    EXPECT_EQ(sql(cal.CurrentDate()), "2026-02-10") << "FirstOfMonth leaves the date alone";
    // CopyDate must give a distinct object with an equal value, and null for null.
    DatePtr copy = MiniCalendar::CopyDate(cal.CurrentDate());
    EXPECT_NE(copy, cal.CurrentDate());
    EXPECT_EQ(*copy, *cal.CurrentDate());
    EXPECT_EQ(MiniCalendar::CopyDate(nullptr), nullptr);
}

TEST_F(Calendar, HighlightAndNumbersAreDrawn) {
    // February 2009 starts in column 0, so day 11 is cell index 10: row 1, column 3. That places
    // the cell at x 56, y 34.
    showMonth(2009, 2, 11);   // a Wednesday in row 1 (February 2009 starts on a Sunday)
    QImage img = Shot(cal);
    SaveShot(img, "minicalendar");
    const int cellX = 5 + 17 * 3, cellY = 20 + 14 * 1;
    // Two inner points near opposite corners of the cell must both carry the highlight colour,
    // while the same point one cell to the right must not.
    EXPECT_EQ(Rgb(img, cellX + 1, cellY + 1), MiniCalendar::HighlightColour);
    EXPECT_EQ(Rgb(img, cellX + 15, cellY + 12), MiniCalendar::HighlightColour);
    EXPECT_NE(Rgb(img, cellX + 1 + 17, cellY + 1), MiniCalendar::HighlightColour) << "only one cell";
    // Counts the pixels darker than grey 100 inside the 17 by 14 cell at the given column and row.
    auto inkIn = [&](int col, int row) {
        int dark = 0;
        for (int y = 20 + 14 * row; y < 34 + 14 * row; ++y)
            for (int x = 5 + 17 * col; x < 22 + 17 * col; ++x) dark += qGray(img.pixel(x, y)) < 100;
        return dark;
    };
    EXPECT_GT(inkIn(0, 0), 0) << "day 1 is drawn";
    // February 2009 has 28 days starting on a Sunday, so it fills rows 0 to 3 exactly and the
    // cells below must hold no ink.
    EXPECT_EQ(inkIn(0, 4), 0) << "rows 4 and 5 stay empty in February 2009";
    EXPECT_EQ(inkIn(3, 5), 0);
}

// --- the pop-up and the date button ---------------------------------------------------------

namespace {
// Runs `act` on the pop-up once it is up (inside its modal run).
void whenPickerIsUp(std::function<void(WNDSelectDate*)> act) {
    // A click on the date button runs the pop-up modally and returns only when the pop-up closes.
    // The action therefore has to be scheduled before the click. This parentless timer polls every
    // 5 ms until the pop-up exists, is running, visible and exposed.
    auto* poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, act] {
        WNDSelectDate* w = WNDSelectDate::Existing();
        // If any of these checks fails, nothing is done and the next tick tries again.
        if (!w || !w->IsRunning() || !w->isVisible() || !w->windowHandle() || !w->windowHandle()->isExposed())
            return;
        // The timer is stopped and queued for deletion before `act` runs, so the action runs once
        // even if it spins the event loop.
        poll->stop();
        poll->deleteLater();
        act(w);
    });
    poll->start();
}

QPoint dayCell(WNDSelectDate* w, int day) {
    MiniCalendar* c = w->MiniCalendar1;
    // The repaint first brings pNumbers and the hit grid up to date for the month the pop-up
    // shows.
    c->repaint();
    for (int r = 0; r < 6; ++r)
        for (int col = 0; col < 7; ++col)
            if (c->pNumbers[r][col] == day) return QPoint(5 + 17 * col + 8, 20 + 14 * r + 7);
    return {};
}

struct DateButton : ::testing::Test {
    void SetUp() override {
        window.resize(300, 200);
        // The window owns the button and deletes it.
        button = new SelectDateBevel(&window);
        button->setText("Enter Date");
        button->setGeometry(20, 20, 120, 24);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, testenv::kHangMs));
    }
    QWidget window;
    SelectDateBevel* button = nullptr;
};
}  // namespace

TEST_F(DateButton, SetDateShowsTheAbbreviatedFormAndKeepsACopy) {
    // With no date held, FormattedDate is empty. Setting a null date changes neither it nor the
    // caption.
    EXPECT_EQ(button->FormattedDate(), "");
    button->SetDate(nullptr);
    EXPECT_EQ(button->FormattedDate(), "");
    EXPECT_EQ(button->text(), "Enter Date");
    DatePtr d = dateOf(2026, 5, 17);
    button->SetDate(d);
    // SetDate shows the long form in the caption, while FormattedDate gives the SQL form.
    EXPECT_EQ(button->text(), "Sun, May 17, 2026");
    EXPECT_EQ(button->FormattedDate(), "2026-05-17");
    d->SetDay(20);
    // Changing the caller's date afterwards leaves the button's date as it was, so the button
    // keeps its own copy.
    EXPECT_EQ(button->FormattedDate(), "2026-05-17") << "a copy";
}

TEST_F(DateButton, DismissingThePickerKeepsTheHeldDate) {
    button->SetDate(dateOf(2020, 5, 17));
    QString caption = button->text();
    std::string monthShown, yearShown;
    whenPickerIsUp([&](WNDSelectDate* w) {
        // The month and year fields are read while the pop-up is still up, because it is gone once
        // the click returns.
        monthShown = w->TXTMONTH->text().toStdString();
        yearShown = w->TXTYear->text().toStdString();
        QTest::mouseClick(w->BevelButton5, Qt::LeftButton);   // close without picking
    });
    // This click blocks in the pop-up's modal run until the scheduled action closes it.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(monthShown, "May") << "the picker opens at the held date";
    EXPECT_EQ(yearShown, "2020");
    EXPECT_EQ(button->FormattedDate(), "2020-05-17");
    EXPECT_EQ(button->text(), caption);
    EXPECT_EQ(WNDSelectDate::Existing(), nullptr) << "the pop-up is closed after each pick";
}

TEST_F(DateButton, DismissingWithoutAHeldDateSetsNothing) {
    // Hiding the pop-up directly ends its modal run without a pick.
    whenPickerIsUp([](WNDSelectDate* w) { w->hide(); });
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(button->DateModified, nullptr);
    EXPECT_EQ(button->text(), "Enter Date");
}

TEST_F(DateButton, PickingADayTakesItAndShowsTheSQLForm) {
    button->SetDate(dateOf(2020, 5, 17));
    bool stillOpenAfterDay = false;
    // The global position of the button's bottom edge is taken before the click, to compare with
    // where the pop-up appears.
    QPoint buttonBottom = button->mapToGlobal(QPoint(0, button->height()));
    int popupTop = -1;
    whenPickerIsUp([&](WNDSelectDate* w) {
        popupTop = w->y();
        QTest::mouseClick(w->MiniCalendar1, Qt::LeftButton, {}, dayCell(w, 3));
        // A day click is checked to leave the pop-up open. BevelButton5 then closes it, and the
        // button takes the picked day and shows it in SQL form.
        stillOpenAfterDay = w->isVisible();
        QTest::mouseClick(w->BevelButton5, Qt::LeftButton);
    });
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(stillOpenAfterDay) << "a click on a day leaves the pop-up open";
    EXPECT_EQ(popupTop, buttonBottom.y()) << "the pop-up hangs from the button's bottom edge";
    EXPECT_EQ(button->FormattedDate(), "2020-05-03");
    EXPECT_EQ(button->text(), "2020-05-03");
}

TEST_F(DateButton, PickingTodayWithoutAHeldDateSetsToday) {
    whenPickerIsUp([&](WNDSelectDate* w) {
        // This assumes the pop-up opens on the current month when the button holds no date, so the
        // cell for today's day number is today.
        QTest::mouseClick(w->MiniCalendar1, Qt::LeftButton, {}, dayCell(w, rt::Date().Day()));
        w->hide();
    });
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(button->FormattedDate().toStdString(), rt::Date().SQLDate());
}

TEST_F(DateButton, SteppingTheMonthAndYearCountsAsAPick) {
    // Starting from 5 December 2026, the steps go to January 2027, then January 2028, December
    // 2027 and back to December 2026. The date ends where it began, yet the caption switches to
    // the SQL form.
    button->SetDate(dateOf(2026, 12, 5));
    std::vector<std::string> shown;
    whenPickerIsUp([&](WNDSelectDate* w) {
        QTest::mouseClick(w->BevelButton3, Qt::LeftButton);   // next month: January 2027
        shown.push_back(w->TXTMONTH->text().toStdString() + " " + w->TXTYear->text().toStdString());
        QTest::mouseClick(w->BevelButton1, Qt::LeftButton);   // next year
        QTest::mouseClick(w->BevelButton4, Qt::LeftButton);   // previous month
        QTest::mouseClick(w->BevelButton2, Qt::LeftButton);   // previous year
        shown.push_back(w->TXTMONTH->text().toStdString() + " " + w->TXTYear->text().toStdString());
        QImage img = w->grab().toImage();
        SaveShot(img, "date_picker");
        w->hide();
    });
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(shown, (std::vector<std::string>{"January 2027", "December 2026"}));
    EXPECT_EQ(button->FormattedDate(), "2026-12-05");
    EXPECT_EQ(button->text(), "2026-12-05") << "a stepped date is a pick: the SQL form shows";
}

TEST_F(DateButton, AnotherWindowBecomingActiveClosesThePopup) {
    QWidget other;
    other.resize(100, 100);
    other.show();
    bool hiddenByDeactivation = false;
    whenPickerIsUp([&](WNDSelectDate* w) {
        // The pop-up is made active first, so that switching to the other window is a real
        // deactivation of the pop-up.
        QApplication::setActiveWindow(w);
        QApplication::processEvents();
        QApplication::setActiveWindow(&other);
        QApplication::processEvents();
        hiddenByDeactivation = !w->isVisible();
        // The pop-up is hidden by hand if it stayed open, so the modal run ends and the click
        // returns even when the check fails.
        if (w->isVisible()) w->hide();
    });
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(hiddenByDeactivation);
    EXPECT_EQ(WNDSelectDate::Existing(), nullptr);
}
