// The list box with cell pop-ups: clicks, option columns, hover tracking, sorting, removal,
// Select All and its painting.
#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "ControlsTestUtil.h"
#include "controls/MegaListbox.h"
#include "platform/carbon/HelpManager.h"
#include "platform/carbon/ProcessManager.h"
#include "platform/runtime/EventLoop.h"

namespace {
// Each test gets a 520×300 window holding a five-column list of six rows, pages 1 to 6 dated
// 2026-01-01 to 2026-01-06, with its click, double-click and option events written to log.
struct List : RecordingTest {
    void SetUp() override {
        RecordingTest::SetUp();
        window.resize(520, 300);
        auto* layout = new QVBoxLayout(&window);
        list = new MegaListbox(&window);
        list->setObjectName("LBData");
        list->setColumnCount(5);
        list->SetHeading({"ID", "Page", "Modified", "Change Frequency", "Priority"});
        for (int c = 0; c < 5; ++c) list->setColumnWidth(c, 90);
        layout->addWidget(list);
        popup = new MegaListPopup(&window);
        // Whatever clickAnswer holds is returned to the list; false lets it select the clicked
        // row, true keeps the selection where it was.
        list->CellClick = [this](int r, int c, int, int) {
            log.push_back("click " + std::to_string(r) + "," + std::to_string(c));
            return clickAnswer;
        };
        list->CellDoubleClick = [this](int r, int c) {
            log.push_back("double " + std::to_string(r) + "," + std::to_string(c));
            return true;
        };
        list->CellOptionChange = [this](int r, int c) {
            // The cell is read inside the event, so the log shows the choice already written to
            // the cell.
            log.push_back("option " + std::to_string(r) + "," + std::to_string(c) + " " + list->Cell(r, c).toStdString());
        };
        for (int i = 0; i < 6; ++i)
            list->AddRow(QString::number(i + 1), QString("http://example.org/page%1.html").arg(i + 1),
                         {"2026-01-0" + QString::number(i + 1), "weekly", "0.5"});
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, testenv::kHangMs));
        window.activateWindow();
        QApplication::processEvents();
    }
    QPoint cellCentre(int row, int column) {
        return list->visualRect(list->model()->index(row, column)).center();
    }
    void click(int row, int column) { QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cellCentre(row, column)); }
    // Movements in the list's own coordinates.
    void moveTo(QPoint controlPos) {
        // The move goes to whichever child lies under the point (viewport, heading or scroll bar),
        // in that child's coordinates, falling back to the list itself, as a real pointer's move
        // would.
        QWidget* target = list->childAt(controlPos);
        if (!target) target = list;
        QPoint local = target->mapFrom(list, controlPos);
        QMouseEvent e(QEvent::MouseMove, local, target->mapToGlobal(local), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(target, &e);
    }
    // visualRect gives viewport coordinates; this maps a cell centre into the list's coordinates
    // for moveTo.
    QPoint cellInList(int row, int column) { return list->viewport()->mapTo(list, cellCentre(row, column)); }
    QWidget window;
    MegaListbox* list = nullptr;
    MegaListPopup* popup = nullptr;
    std::vector<std::string> log;
    bool clickAnswer = false;
};

// Chooses item `index` of the next pop-up menu (or dismisses it with -1) once it is up.
void answerPopup(int index) {
    // The menu runs its own event loop inside the click, so the answer must be armed before the
    // click and polls every 5 ms until a menu is up; the timer then stops and deletes itself.
    auto* poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, index] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        poll->stop();
        poll->deleteLater();
        if (index < 0) {
            QTest::keyClick(menu, Qt::Key_Escape);
            return;
        }
        // The item is made active and then chosen with Return, the way a keyboard user would
        // choose it.
        menu->setActiveAction(menu->actions().at(index));
        QTest::keyClick(menu, Qt::Key_Return);
    });
    poll->start();
}
}  // namespace

TEST_F(List, TheFirstClickAfterOpeningIsNeverADoubleClick) {
    // A click memory left at its first cell and time zero would take a click on that cell,
    // within a double-click time of the clock's start, for the second click of a pair.
    EXPECT_TRUE(list->IsOpen());
    list->UseDoubleClick = true;
    QStyleHints* hints = QGuiApplication::styleHints();
    const int interval = hints->mouseDoubleClickInterval();
    // With a one-minute interval, only the list's click memory could make the first click a
    // double; the Finally objects put the interval and the clock back even if an expectation
    // fails.
    hints->setMouseDoubleClickInterval(60000);   // however slowly the clicks come
    testenv::Finally restoreInterval([hints, interval] { hints->setMouseDoubleClickInterval(interval); });
    const int64_t sinceStart = rt::Milliseconds();
    // Moving the runtime clock back by its own reading makes the first click happen at time zero.
    rt::AdvanceClock(-sinceStart);
    testenv::Finally restoreClock([sinceStart] { rt::AdvanceClock(sinceStart); });
    click(0, 0);
    click(0, 0);
    // The second click pairs with the first, which shows the first one was taken as a plain click.
    EXPECT_EQ(log, (std::vector<std::string>{"click 0,0", "double 0,0"}));
}

TEST_F(List, AddRowFillsTheColumnsInOrder) {
    list->AddRow("7", "http://example.org/seven", {"2026-02-02", "daily"});
    int r = list->LastIndex();
    EXPECT_EQ(r, 6);
    EXPECT_EQ(list->Cell(r, 0), "7");
    EXPECT_EQ(list->Cell(r, 1), "http://example.org/seven");
    EXPECT_EQ(list->Cell(r, 2), "2026-02-02");
    EXPECT_EQ(list->Cell(r, 3), "daily");
    EXPECT_EQ(list->Cell(r, 4), "");
    list->AddRow("8", "only two");
    EXPECT_EQ(list->Cell(7, 1), "only two");
    EXPECT_EQ(list->Cell(7, 2), "");
    list->AddRow("nine");
    EXPECT_EQ(list->Cell(8, 0), "nine");
}

TEST_F(List, PlainClicksRaiseCellClickAndItsAnswerDecidesTheSelection) {
    click(2, 1);
    EXPECT_EQ(log, std::vector<std::string>{"click 2,1"});
    EXPECT_EQ(list->ListIndex(), 2) << "false lets the list select";
    EXPECT_EQ(list->mLastClickRow, 2);
    EXPECT_EQ(list->mLastClickColumn, 1);
    clickAnswer = true;
    click(4, 1);
    EXPECT_EQ(list->ListIndex(), 2) << "true: handled, the list does not select";
}

TEST_F(List, OwnDoubleClickDetectionOnOneCell) {
    list->UseDoubleClick = true;
    // The three clicks come within a double-click time however slowly a busy machine runs this
    // test: the runtime's clock is held at the first one's time. Only the clock moved on below
    // makes a click too late.
    const int64_t firstClick = rt::Milliseconds();
    int64_t heldBack = 0;
    testenv::Finally restoreClock([&heldBack] { rt::AdvanceClock(heldBack); });
    // Each click moves the clock back by however far it ran since the first click and adds that to
    // heldBack, so all three land at one instant and the clock is restored by the total.
    const auto clickInTime = [&](int row, int column) {
        const int64_t drift = rt::Milliseconds() - firstClick;
        rt::AdvanceClock(-drift);
        heldBack += drift;
        click(row, column);
    };
    clickInTime(1, 2);
    clickInTime(1, 2);
    clickInTime(1, 2);
    // The third click pairs with the second, so a run of quick clicks on one cell keeps raising
    // double clicks.
    EXPECT_EQ(log, (std::vector<std::string>{"click 1,2", "double 1,2", "double 1,2"}));
    log.clear();
    // GetDblTime is converted as sixtieths of a second; for example 30 gives 500 ms, and 50 ms
    // more puts the next click past the limit.
    rt::AdvanceClock(int64_t(hitoolbox::GetDblTime()) * 1000 / 60 + 50);
    click(1, 2);
    EXPECT_EQ(log, std::vector<std::string>{"click 1,2"}) << "too late for a double click";
    log.clear();
    click(1, 3);
    EXPECT_EQ(log, std::vector<std::string>{"click 1,3"}) << "another cell of the same row";
    // With UseDoubleClick off, a repeated click on the same cell is always a plain click.
    list->UseDoubleClick = false;
    log.clear();
    click(1, 3);
    EXPECT_EQ(log, std::vector<std::string>{"click 1,3"});
}

TEST_F(List, OptionColumnsOpenThePopupAndWriteTheChoice) {
    auto freq = std::make_shared<QStringList>(QStringList{"always", "hourly", "daily", "weekly", "monthly"});
    list->SetColumnOptions(3, std::make_shared<MegaListOptions>(freq));
    // Setting options on column 3 grows the options table to four entries; reading past its end
    // (column 7) or an unset column (2) gives null.
    EXPECT_EQ(list->mPopupOptions.size(), 4u);
    EXPECT_EQ(list->ColumnOptions(7), nullptr);
    EXPECT_EQ(list->ColumnOptions(2), nullptr);

    // Without a pop-up menu: a beep and the message naming the list.
    click(0, 3);
    EXPECT_EQ(alerts->Beeps(), 1);
    EXPECT_EQ(alerts->Texts(), std::vector<std::string>{"ActivePopupMenu is nil in MegaListbox LBData"});
    EXPECT_EQ(list->Cell(0, 3), "weekly");

    list->ActivePopupMenu = popup;
    // Item 2 of the frequencies is "daily".
    answerPopup(2);
    click(0, 3);
    EXPECT_EQ(list->Cell(0, 3), "daily");
    EXPECT_EQ(log, std::vector<std::string>{"option 0,3 daily"}) << "option clicks are no cell clicks";
    log.clear();
    answerPopup(-1);
    click(1, 3);
    EXPECT_EQ(list->Cell(1, 3), "weekly") << "dismissing changes nothing";
    EXPECT_TRUE(log.empty());
    // The list is the caller's: a later change shows in the menu.
    freq->append("yearly");
    // "yearly" is item 5 only because the list was changed after it was handed over.
    answerPopup(5);
    click(2, 3);
    EXPECT_EQ(list->Cell(2, 3), "yearly");

    // Assigning nothing makes the column plain again.
    list->SetColumnOptions(3, nullptr);
    log.clear();
    click(2, 3);
    EXPECT_EQ(log, std::vector<std::string>{"click 2,3"});
}

TEST_F(List, PopupChoiceIgnoresCaseAndTheHighestIndexWins) {
    auto opts = std::make_shared<MegaListOptions>(std::make_shared<QStringList>(QStringList{"a", "b", "A"}));
    answerPopup(0);
    // Choosing "a" returns 2: the chosen text is matched against every item ignoring case, and the
    // last match, "A", wins.
    EXPECT_EQ(popup->Show(opts), 2);
    answerPopup(1);
    EXPECT_EQ(popup->Show(opts), 1);
    answerPopup(-1);
    EXPECT_EQ(popup->Show(opts), -1);
    auto amp = std::make_shared<MegaListOptions>(std::make_shared<QStringList>(QStringList{"R&D", "Q&A"}));
    answerPopup(1);
    EXPECT_EQ(popup->Show(amp), 1) << "texts with & are items as written";
    // The ampersand is doubled in the action text so it is shown and not taken as a shortcut
    // marker.
    EXPECT_EQ(popup->actions().at(1)->text(), "Q&&A");
}

TEST_F(List, HoverTracking) {
    std::vector<std::string> ev;
    auto rc = [](const char* n, int r, int c) { return std::string(n) + " " + std::to_string(r) + "," + std::to_string(c); };
    list->MouseMove = [&](int, int) { ev.push_back("move"); };
    list->CellMouseOver = [&](int r, int c) { ev.push_back(rc("over", r, c)); };
    list->CellMouseEnter = [&](int r, int c) { ev.push_back(rc("enter", r, c)); };
    list->CellMouseExit = [&](int r, int c) { ev.push_back(rc("exit", r, c)); };
    list->CellMouseOut = [&] { ev.push_back("out"); };

    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(list, &enter);
    // After Enter, no cell is tracked yet.
    EXPECT_EQ(list->curRow, -1);
    moveTo(cellInList(0, 0));
    moveTo(cellInList(0, 0) + QPoint(3, 1));
    // Entering a cell raises MouseMove, CellMouseOver and CellMouseEnter; moving within it raises
    // only MouseMove and CellMouseOver.
    EXPECT_EQ(ev, (std::vector<std::string>{"move", "over 0,0", "enter 0,0", "move", "over 0,0"}));
    ev.clear();
    moveTo(cellInList(2, 1));
    EXPECT_EQ(ev, (std::vector<std::string>{"move", "over 2,1", "enter 2,1"}));

    // Onto the heading: nothing but MouseMove while WasInColumn is off ...
    ev.clear();
    QPoint heading = list->horizontalHeader()->mapTo(list, QPoint(20, 5));
    moveTo(heading);
    EXPECT_EQ(ev, std::vector<std::string>{"move"});
    // ... and the exit of the last tracked cell, on every movement there, while it is on.
    list->WasInColumn = true;
    ev.clear();
    moveTo(heading);
    moveTo(heading + QPoint(5, 0));
    EXPECT_EQ(ev, (std::vector<std::string>{"move", "exit 2,1", "move", "exit 2,1"}));
    // Off the cells, the exit is raised for every move, but the tracked row is kept, so the same
    // exit repeats.
    EXPECT_EQ(list->curRow, 2) << "the off-cell step keeps the tracked cell";
    // Below the last row.
    ev.clear();
    // 25 pixels above the list's bottom lies below the last of the six rows.
    moveTo(QPoint(20, list->height() - 25));
    EXPECT_EQ(ev, (std::vector<std::string>{"move", "exit 2,1"}));

    QEvent leave(QEvent::Leave);
    ev.clear();
    QApplication::sendEvent(list, &leave);
    EXPECT_EQ(ev, std::vector<std::string>{"out"});
    // Leaving raises CellMouseOut and clears both the tracked row and column to -1.
    EXPECT_EQ(list->curRow, -1);
    EXPECT_EQ(list->curCol, -1);
}

TEST_F(List, OverTheVerticalScrollBarOnlyMouseMove) {
    // Forty more rows than fit make the vertical scroll bar appear.
    for (int i = 0; i < 40; ++i) list->AddRow(QString::number(100 + i), "more");
    // The list lays itself out on a timer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->verticalScrollBar()->isVisible(); }, testenv::kHangMs));
    std::vector<std::string> ev;
    list->MouseMove = [&](int, int) { ev.push_back("move"); };
    list->CellMouseOver = [&](int, int) { ev.push_back("over"); };
    list->CellMouseExit = [&](int, int) { ev.push_back("exit"); };
    list->WasInColumn = true;
    // Even with WasInColumn on, the scroll bar counts as neither a cell nor the off-cell area.
    moveTo(list->verticalScrollBar()->mapTo(list, QPoint(3, 30)));
    EXPECT_EQ(ev, std::vector<std::string>{"move"});
}

TEST_F(List, HelpTagForTextsWiderThanTheirColumn) {
    list->ShowHelpTag = true;
    hitoolbox::HMHideTag();
    QFontMetrics fm = list->fontMetrics();
    QString text = list->Cell(0, 1);
    int w = fm.horizontalAdvance(text);
    // The column is made exactly as wide as the text's advance, the point where a tag is not yet
    // needed.
    list->setColumnWidth(1, w);
    moveTo(cellInList(0, 1));
    EXPECT_EQ(hitoolbox::HMShownTagWindow(), nullptr) << "exactly as wide: no tag";
    list->setColumnWidth(1, w - 1);
    // The new width must be laid out before the move, or the old geometry would be tested.
    QApplication::processEvents();
    moveTo(cellInList(0, 1));
    QWidget* tag = hitoolbox::HMShownTagWindow();
    ASSERT_NE(tag, nullptr) << "one pixel wider: the tag";
    EXPECT_EQ(static_cast<QLabel*>(tag)->text(), text);
    QRect cell = list->visualRect(list->model()->index(0, 1));
    QPoint cellBottomLeft = list->viewport()->mapToGlobal(cell.bottomLeft() + QPoint(0, 1));
    // The tag's position is global: one pixel under the cell's bottom-left corner and 15 pixels to
    // the right.
    EXPECT_EQ(tag->pos(), cellBottomLeft + QPoint(15, 0)) << "just below the cell, 15 pixels in";
    hitoolbox::HMHideTag();
    list->ShowHelpTag = false;
    moveTo(cellInList(0, 1));
    EXPECT_EQ(hitoolbox::HMShownTagWindow(), nullptr);
}

TEST_F(List, SortingColumnZeroIsNatural) {
    list->DeleteAllRows();
    for (const char* id : {"page10", "page2", "Apple", "apple", "page1"}) list->AddRow(id, id);
    list->SortByColumn(0, Qt::AscendingOrder);
    std::vector<std::string> order;
    for (int r = 0; r < list->ListCount(); ++r) order.push_back(list->Cell(r, 0).toStdString());
    ASSERT_EQ(order.size(), 5u);
    // Only the last three places are checked: Apple and apple compare equal in column 0, and the
    // numbered pages follow them in number order, 1, 2, 10.
    EXPECT_EQ(std::vector<std::string>(order.begin() + 2, order.end()),
              (std::vector<std::string>{"page1", "page2", "page10"}));
    int result = 99;
    // CompareRows answers for column 0 and writes 0 for texts that differ only in case; for other
    // columns it returns false so the list compares them itself.
    EXPECT_TRUE(list->CompareRows("Apple", "apple", 0, result));
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(list->CompareRows("page2", "page10", 1, result)) << "other columns use the list's own rule";
    // The list's own rule on another column: plain text order.
    list->SortByColumn(1, Qt::AscendingOrder);
    // Plain text order puts "page10" before "page2", since '1' comes before '2'.
    EXPECT_EQ(list->Cell(3, 1), "page10");
    EXPECT_EQ(list->Cell(4, 1), "page2");
    // A click on a heading sorts, a second one reverses.
    QTest::mouseClick(list->horizontalHeader()->viewport(), Qt::LeftButton, {},
                      QPoint(list->horizontalHeader()->sectionViewportPosition(0) + 10, 5));
    // The first heading click sorts column 0 ascending, placing page10 last; the second reverses
    // it to first.
    EXPECT_EQ(list->Cell(4, 0), "page10");
    QTest::mouseClick(list->horizontalHeader()->viewport(), Qt::LeftButton, {},
                      QPoint(list->horizontalHeader()->sectionViewportPosition(0) + 10, 5));
    EXPECT_EQ(list->Cell(0, 0), "page10");
}

TEST_F(List, SortsKeepTheOrderOfEqualTexts) {
    // Column 0 ignores case, so the three apples are equal there; column 1 has two values.
    const char* rows[][2] = {{"b", "x"}, {"Apple", "y"}, {"apple", "x"}, {"b", "y"}, {"APPLE", "x"}};
    struct Case { int column; Qt::SortOrder order; const char* tags; };
    // Tags are the rows' original positions; for example, column 0 ascending puts the apples 2, 3,
    // 5 before the b's 1 and 4 ("23514"), and descending keeps each group's order ("14235").
    const Case cases[] = {
        {0, Qt::AscendingOrder, "23514"},
        {0, Qt::DescendingOrder, "14235"},
        {1, Qt::AscendingOrder, "13524"},
        {1, Qt::DescendingOrder, "24135"},
    };
    for (const Case& c : cases) {
        list->DeleteAllRows();
        for (int i = 0; i < 5; ++i) list->AddRow(rows[i][0], rows[i][1], {QString::number(i + 1)});
        list->SortByColumn(c.column, c.order);
        QString tags;
        for (int r = 0; r < list->ListCount(); ++r) tags += list->Cell(r, 2);
        EXPECT_EQ(tags.toStdString(), c.tags) << "column " << c.column << " order " << int(c.order);
    }
}

TEST_F(List, SelectedRowsStayWithTheirTextsThroughRemovalsAndSorts) {
    list->SetAllowsMultipleSelection(true);
    auto selectedIDs = [this] {
        std::vector<std::string> ids;
        for (int r = 0; r < list->ListCount(); ++r)
            if (list->Selected(r)) ids.push_back(list->Cell(r, 0).toStdString() + " " + list->Cell(r, 1).toStdString());
        return ids;
    };
    list->SetSelected(1, true);
    list->SetSelected(4, true);
    // Removing row 2 (id 3) moves id 5 from row 4 to row 3, yet the selection stays with ids 2 and
    // 5.
    list->RemoveRow(2);   // between the two
    EXPECT_EQ(selectedIDs(), (std::vector<std::string>{"2 http://example.org/page2.html", "5 http://example.org/page5.html"}));
    EXPECT_EQ(list->SelCount(), 2);
    // ListIndex reports the lowest selected row, here row 1.
    EXPECT_EQ(list->ListIndex(), 1);
    list->SortByColumn(0, Qt::DescendingOrder);   // 6 5 4 2 1
    EXPECT_EQ(selectedIDs(), (std::vector<std::string>{"5 http://example.org/page5.html", "2 http://example.org/page2.html"}));
    EXPECT_EQ(list->ListIndex(), 1);
    // Removing id 6 moves id 5 to row 0, which becomes ListIndex, and the two selections survive.
    list->RemoveRow(0);
    EXPECT_EQ(list->ListIndex(), 0);
    EXPECT_EQ(list->SelCount(), 2);
    list->EditSelectAllHandler();
    list->RemoveRow(2);
    // After Select All, removing a row leaves every remaining row selected.
    EXPECT_EQ(list->SelCount(), list->ListCount());
    EXPECT_EQ(list->ListCount(), 3);
}

TEST_F(List, CellActionOnlyForChangesOtherThanSetCell) {
    std::vector<std::string> actions;
    list->CellAction = [&](int r, int c) { actions.push_back(std::to_string(r) + "," + std::to_string(c)); };
    list->SetCell(0, 1, "http://example.org/new");
    list->AddRow("7", "seven");
    // Neither SetCell nor AddRow raises CellAction.
    EXPECT_TRUE(actions.empty());
    EXPECT_TRUE(list->model()->setData(list->model()->index(1, 2), "2027-01-01"));
    EXPECT_EQ(list->Cell(1, 2), "2027-01-01");
    // Writing through the model raises CellAction only when the text changes, so this second,
    // equal write adds nothing.
    list->model()->setData(list->model()->index(1, 2), "2027-01-01");   // no change
    EXPECT_EQ(actions, std::vector<std::string>{"1,2"});
}

TEST_F(List, RemoveSingleRowNeedsExactlyOneSelectedRow) {
    // Each case gives the row count, the rows to select, the row to remove, and the expected
    // count, ListIndex and number of beeps.
    struct Case { int rows; std::vector<int> selected; int remove; int leftRows; int selectedAfter; int beeps; };
    const Case cases[] = {
        {5, {4}, 4, 4, 3, 0},    // the last of five: row 3 becomes the selection
        {5, {1}, 1, 4, 1, 0},    // the row that took its place
        {1, {0}, 0, 0, -1, 0},   // the only row: empty, no selection
        {5, {1, 2}, 1, 5, 1, 1}, // two selected: only a beep
        {5, {}, 1, 5, -1, 1},    // none selected
        {5, {1}, 7, 5, 1, 1},    // a row that is not there
    };
    // Multiple selection must be on for the cases that select two rows.
    list->SetAllowsMultipleSelection(true);
    for (const Case& c : cases) {
        list->DeleteAllRows();
        for (int i = 0; i < c.rows; ++i) list->AddRow(QString::number(i), "x");
        list->clearSelection();
        for (int r : c.selected) list->SetSelected(r, true);
        int beeps = alerts->Beeps();
        list->RemoveSingleRow(c.remove);
        EXPECT_EQ(list->ListCount(), c.leftRows) << c.rows << " remove " << c.remove;
        EXPECT_EQ(list->ListIndex(), c.selectedAfter) << c.rows << " remove " << c.remove;
        EXPECT_EQ(alerts->Beeps() - beeps, c.beeps);
    }
}

TEST_F(List, ASortedListRemovesTheRowTheUserSelected) {
    list->DeleteAllRows();
    for (const char* id : {"12", "3", "250", "7", "40"}) list->AddRow(id, QString("page ") + id, {"", "weekly"});
    // Sorted by number, the IDs read 3, 7, 12, 40, 250.
    list->SortByColumn(0, Qt::AscendingOrder);   // 3 7 12 40 250
    click(3, 1);                                 // the user picks the row showing 40
    ASSERT_EQ(list->Cell(list->ListIndex(), 0), "40");
    // The removed row is the one that shows 40 after the sort, not the fifth one added.
    list->RemoveSingleRow(list->ListIndex());
    std::vector<std::string> ids;
    for (int r = 0; r < list->ListCount(); ++r) ids.push_back(list->Cell(r, 0).toStdString());
    EXPECT_EQ(ids, (std::vector<std::string>{"3", "7", "12", "250"}));
    EXPECT_EQ(list->Cell(list->ListIndex(), 0), "250") << "the row that took its place is selected";
    // Rows added after a sort keep all their cells together, and sorting again places them.
    list->AddRow("1", "page 1", {"", "daily"});
    // A row added after the sort is placed at the end, with all its cells together.
    EXPECT_EQ(list->Cell(4, 0), "1");
    EXPECT_EQ(list->Cell(4, 1), "page 1");
    EXPECT_EQ(list->Cell(4, 3), "daily");
    list->SortByColumn(0, Qt::DescendingOrder);
    EXPECT_EQ(list->Cell(4, 1), "page 1");
    EXPECT_EQ(list->Cell(0, 1), "page 250");
    // After the descending sort (250, 12, 7, 3, 1), row 1 shows 12, so removing it brings 7 up to
    // row 1.
    click(1, 1);
    list->RemoveSingleRow(list->ListIndex());
    EXPECT_EQ(list->Cell(1, 0), "7");
    EXPECT_EQ(list->ListCount(), 4);
}

TEST_F(List, SelectAllOnlyForListsWithSeveralSelectedRows) {
    auto* item = new QAction("Select All", &window);
    // The enabling pass finds the item by this object name.
    item->setObjectName("EditSelectAll");
    int raised = 0;
    list->EnableMenuItems = [&] { ++raised; };
    list->setFocus();
    QApplication::processEvents();
    item->setEnabled(true);
    MenuEnabling::Run();
    EXPECT_FALSE(item->isEnabled()) << "single selection keeps Select All off";
    EXPECT_EQ(raised, 1);
    list->SetAllowsMultipleSelection(true);
    MenuEnabling::Run();
    EXPECT_TRUE(item->isEnabled());
    // Dispatching the command returns false, so it travels on past the list, yet the list has
    // still selected every row and made row 0 the ListIndex.
    EXPECT_FALSE(MenuEnabling::DispatchToFocus("editselectall")) << "the command travels on";
    EXPECT_EQ(list->SelCount(), list->ListCount());
    EXPECT_EQ(list->ListIndex(), 0);
}

TEST_F(List, GetRowHeight) {
    // -1 means no default height is set, and rows then take the font's height.
    EXPECT_EQ(list->DefaultRowHeight(), -1);
    EXPECT_EQ(list->GetRowHeight(), list->fontMetrics().height());
    EXPECT_EQ(list->rowHeight(0), list->GetRowHeight());
    list->SetDefaultRowHeight(22);
    EXPECT_EQ(list->GetRowHeight(), 22);
    list->AddRow("x", "y");
    // A default height set later applies to rows added afterwards.
    EXPECT_EQ(list->rowHeight(list->LastIndex()), 22);
}

TEST_F(List, ScrollPositionBeyondTheEndShowsTheLastRow) {
    for (int i = 0; i < 60; ++i) list->AddRow(QString::number(100 + i), "more");
    QApplication::processEvents();
    list->SetScrollPosition(10);
    EXPECT_EQ(list->ScrollPosition(), 10);
    list->SetScrollPosition(10000);
    QApplication::processEvents();
    // A position past the end is limited so that the last row fills the bottom of the viewport.
    EXPECT_EQ(list->rowAt(list->viewport()->height() - 2), list->ListCount() - 1);
}

// --- painting --------------------------------------------------------------------------------

namespace {
// Cells are in viewport coordinates, but the shot is of the whole window, so the point is mapped
// to the window first.
QRgb at(const QImage& img, MegaListbox* list, int row, int column, QPoint offset) {
    QRect cell = list->visualRect(list->model()->index(row, column));
    QPoint p = list->viewport()->mapTo(list->window(), cell.topLeft() + offset);
    return Rgb(img, p.x(), p.y());
}
}  // namespace

TEST_F(List, StripesGradientAndMarksAreDrawn) {
    list->UseAlternateRows = true;
    list->UseGradient = true;
    list->ActivePopupMenu = popup;
    list->SetColumnOptions(4, std::make_shared<MegaListOptions>(std::make_shared<QStringList>(QStringList{"0.1", "0.5"})));
    list->SetListIndex(2);
    QApplication::setActiveWindow(&window);
    QApplication::processEvents();
    ASSERT_TRUE(list->IsActiveList());
    QImage img = Shot(window);
    SaveShot(img, "megalistbox_active");
    // Row 2 is the selected one, and even rows carry the stripe.
    const int H = list->rowHeight(0);
    // Stripes on even rows only (away from the text at the right end of column 2).
    EXPECT_EQ(at(img, list, 0, 2, {85, 2}), MegaListbox::StripeColour);
    EXPECT_EQ(at(img, list, 4, 2, {85, 2}), MegaListbox::StripeColour);
    EXPECT_EQ(at(img, list, 1, 2, {85, 2}), 0xFFFFFFu);
    EXPECT_EQ(at(img, list, 3, 2, {85, 2}), 0xFFFFFFu);
    // The selected even row shows the gradient over the tint: top line, then top to bottom.
    EXPECT_EQ(at(img, list, 2, 2, {85, 0}), MegaListbox::TopLineActive);
    EXPECT_EQ(at(img, list, 2, 2, {85, H - 1}), MegaListbox::GradientBottomActive);
    QRgb upper = at(img, list, 2, 2, {85, 1}), lower = at(img, list, 2, 2, {85, H - 2});
    // Green falls from top to bottom, which shows the gradient runs down the row.
    EXPECT_GT(qGreen(upper), qGreen(lower)) << "lighter at the top";
    // White text on the selected row: some white pixels in its text area.
    int white = 0;
    for (int x = 3; x < 60; ++x)
        for (int y = 2; y < H - 2; ++y) white += at(img, list, 2, 1, {x, y}) == 0xFFFFFFu;
    EXPECT_GT(white, 0);
    // Marks in every row of the option column, black also over the gradient.
    const int W = list->columnWidth(4);
    // The up and down marks sit 3 pixels above and below the row's middle, 6 pixels in from the
    // column's right edge.
    const int m = H / 2;
    for (int row : {0, 1, 2}) {
        EXPECT_EQ(at(img, list, row, 4, {W - 6, m - 3}), 0x000000u) << "up mark, row " << row;
        EXPECT_EQ(at(img, list, row, 4, {W - 6, m + 3}), 0x000000u) << "down mark, row " << row;
        EXPECT_NE(at(img, list, row, 3, {list->columnWidth(3) - 6, m - 3}), 0x000000u) << "no mark in column 3";
    }

    // A list whose window is not in front paints its selection grey, and blue again when
    // the window comes back to the front.
    QWidget other;
    other.resize(50, 50);
    other.show();
    QApplication::setActiveWindow(&other);
    QApplication::processEvents();
    ASSERT_FALSE(list->IsActiveList());
    img = Shot(window);
    EXPECT_EQ(at(img, list, 2, 2, {85, H - 1}), MegaListbox::GradientBottomInactive);
    QApplication::setActiveWindow(&window);
    QApplication::processEvents();
    img = Shot(window);
    EXPECT_EQ(at(img, list, 2, 2, {85, H - 1}), MegaListbox::GradientBottomActive);

    // Taking the choices away takes the marks away.
    list->SetColumnOptions(4, nullptr);
    img = Shot(window);
    EXPECT_NE(at(img, list, 0, 4, {W - 6, m - 3}), 0x000000u);
    // Options are put back so the disabled list below is painted with an option column again.
    list->SetColumnOptions(4, std::make_shared<MegaListOptions>(std::make_shared<QStringList>(QStringList{"0.1"})));

    // A disabled list paints its selection grey.
    list->setEnabled(false);
    img = Shot(window);
    SaveShot(img, "megalistbox_inactive");
    EXPECT_EQ(at(img, list, 2, 2, {85, 0}), MegaListbox::TopLineInactive);
    EXPECT_EQ(at(img, list, 2, 2, {85, H - 1}), MegaListbox::GradientBottomInactive);
    list->setEnabled(true);

    // Without the gradient the list's own highlight shows, and the owner's background
    // answer counts.
    list->UseGradient = false;
    bool ownerAnswer = true;
    list->CellBackgroundPaint = [&](CellGraphics& g, int row, int) {
        if (row == 2) g.Painter.fillRect(0, 0, g.Width, g.Height, QColor(10, 200, 10));
        return ownerAnswer;
    };
    img = Shot(window);
    // With true, the owner's green fill is left as it is; with false, the list paints its own
    // highlight over it.
    EXPECT_EQ(at(img, list, 2, 2, {85, 5}), qRgb(10, 200, 10) & 0xFFFFFFu) << "true: no highlight over it";
    ownerAnswer = false;
    img = Shot(window);
    EXPECT_EQ(at(img, list, 2, 2, {85, 5}), list->palette().color(QPalette::Active, QPalette::Highlight).rgb() & 0xFFFFFFu);
}

TEST_F(List, InAGradientListTheOwnersBackgroundAnswerHasNoEffect) {
    list->UseGradient = true;
    list->SetListIndex(1);
    QApplication::setActiveWindow(&window);
    QApplication::processEvents();
    int calls = 0;
    list->CellBackgroundPaint = [&](CellGraphics&, int, int) {
        ++calls;
        return true;   // would hide the highlight in a plain list
    };
    QImage img = Shot(window);
    EXPECT_GT(calls, 0);
    // With the gradient on, the owner's background is painted but the gradient still covers the
    // selected row, whatever the owner answered.
    EXPECT_EQ(at(img, list, 1, 2, {85, list->rowHeight(1) - 1}), MegaListbox::GradientBottomActive);
    // The owner may draw its own text colour: a false text answer draws in the colour left.
    list->CellTextPaint = [](CellGraphics& g, int row, int column, int, int) {
        if (row == 0 && column == 1) g.ForeColor = QColor(200, 0, 0);
        return false;
    };
    img = Shot(window);
    int red = 0;
    for (int x = 3; x < 80; ++x)
        for (int y = 1; y < list->rowHeight(0) - 1; ++y) red += at(img, list, 0, 1, {x, y}) == (qRgb(200, 0, 0) & 0xFFFFFFu);
    EXPECT_GT(red, 0);
}

TEST_F(List, TheListBoxsOwnEventsReachTheOwner) {
    int changes = 0, doubles = 0;
    list->Change = [&] { ++changes; };
    list->DoubleClick = [&] { ++doubles; };
    click(3, 1);
    // A click may raise Change more than once, so only at least one is required.
    EXPECT_GE(changes, 1);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, cellCentre(3, 1));
    EXPECT_EQ(doubles, 1);
}

TEST_F(List, SelectAllOnALongList) {
    list->SetAllowsMultipleSelection(true);
    for (int i = 0; i < 5000; ++i) list->AddRow(QString::number(i), "x");
    list->SetListIndex(4000);
    list->EditSelectAllHandler();
    EXPECT_EQ(list->SelCount(), list->ListCount());
    // Selecting all of 5000 rows moves ListIndex from 4000 to the first row.
    EXPECT_EQ(list->ListIndex(), 0);
}
