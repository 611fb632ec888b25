// The New Filter sheet: the rule each set of choices makes, its SQL and list texts, and the
// row it adds to the filter list; Cancel and Escape change nothing; every opening is fresh.
#include <QTest>
#include <functional>
#include <memory>

#include "DialogTestSupport.h"
#include "StoreTestSupport.h"
#include "controls/MegaListbox.h"
#include "store/LinkFilter.h"
#include "store/WNDFilter.h"

namespace {

// Each test gets a shown sheet from WNDFilter::Instance, wired to a three-column list. TearDown
// closes whatever is still open, flushes deferred deletes, and fails the test if any alert was
// shown.
class FilterDialog : public storetest::StoreTest {
protected:
    // LBFilters is set before any OK because OK adds its row to that list. The three columns match
    // what row() reads back.
    void SetUp() override {
        StoreTest::SetUp();
        list.setColumnCount(3);
        sheet = WNDFilter::Instance();
        sheet->LBFilters = &list;
        // Showing the sheet makes the isVisible checks meaningful: in Qt a child widget reports
        // visible only while its window is shown.
        sheet->show();
    }
    void TearDown() override {
        // The sheet is a QPointer, so a test that already ended it with OK, Cancel or Escape
        // leaves it null and close is skipped.
        if (sheet) sheet->close();
        // After FlushDeletes, a closed sheet's QPointer reads null, as several tests check, so no
        // sheet outlives its test.
        dialogtest::FlushDeletes();
        // This runs after every test, so any message box raised by the sheet fails the test that
        // caused it.
        EXPECT_EQ(Alerts->Shown.size(), 0u) << "the sheet never shows a message";
        StoreTest::TearDown();
    }
    // Returns a combo box's texts in order, so one comparison checks both the choices and their
    // order.
    QStringList items(QComboBox* box) const {
        QStringList out;
        for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
        return out;
    }
    // One list row as the sheet writes it: an empty first cell, the action text, then the
    // condition text.
    QStringList row(int r) const { return {list.Cell(r, 0), list.Cell(r, 1), list.Cell(r, 2)}; }

    MegaListbox list;
    // A QPointer nulls itself once the sheet is deleted, which is how the tests prove that closing
    // ends the instance.
    QPointer<WNDFilter> sheet;
};

// Eleven entries: index 5 is "0.5" and index 10 is "1.0", the picks the OK and Return cases make.
const QStringList kPriorities = {"0.0", "0.1", "0.2", "0.3", "0.4", "0.5", "0.6", "0.7", "0.8", "0.9", "1.0"};
// Seven entries: index 3 is "weekly" and index 6 is "never", as the OK cases pick them.
const QStringList kFrequencies = {"always", "hourly", "daily", "weekly", "monthly", "yearly", "never"};

}  // namespace

TEST_F(FilterDialog, OpensWithTheLayoutsChoicesAndOKDisabled) {
    EXPECT_EQ(sheet->windowTitle(), "New Filter");
    EXPECT_EQ(sheet->size(), QSize(460, 151));
    EXPECT_EQ(items(sheet->popAction),
              QStringList({"Do Not Add", "Set Priority", "Set Change Frequency", "Set Last Modified Date"}));
    EXPECT_EQ(sheet->popAction->currentIndex(), 0);
    EXPECT_EQ(items(sheet->PopColumn), QStringList({"Full URL:", "File Name:", "Parent Folder:"}));
    EXPECT_EQ(sheet->PopColumn->currentIndex(), 0);
    EXPECT_EQ(items(sheet->popFilterURL),
              QStringList({"Is", "Is Not", "Contains", "Does Not Contain", "Starts With", "Ends With"}));
    EXPECT_EQ(sheet->popFilterURL->currentIndex(), 0);
    EXPECT_EQ(sheet->popOptions->count(), 0);
    EXPECT_FALSE(sheet->popOptions->isVisible());
    EXPECT_FALSE(sheet->BVLEnterDate->isVisible());
    EXPECT_EQ(sheet->BVLEnterDate->text(), "Enter Date");
    EXPECT_EQ(sheet->txtFilterURL->text(), "");
    EXPECT_FALSE(sheet->BTNok->isEnabled());
    EXPECT_EQ(sheet->PushButton1->text(), "Cancel");
    EXPECT_EQ(sheet->BTNok->text(), "OK");
    EXPECT_TRUE(sheet->BTNok->isDefault());
    // The two set actions with fixed choices carry them as tags.
    EXPECT_EQ(sheet->popAction->itemData(0).toString(), "");
    // The tag holds, comma-joined and in order, the same choices that popOptions must list when
    // this action is picked.
    EXPECT_EQ(sheet->popAction->itemData(1).toString(), "0.0,0.1,0.2,0.3,0.4,0.5,0.6,0.7,0.8,0.9,1.0");
    EXPECT_EQ(sheet->popAction->itemData(2).toString(), "always,hourly,daily,weekly,monthly,yearly,never");
    EXPECT_EQ(sheet->popAction->itemData(3).toString(), "");
}

// The cases return to actions 1 and 0 after others, so popOptions must be refilled rather than
// appended to, and hidden again for actions without fixed choices.
TEST_F(FilterDialog, EachActionShowsItsOwnExtraControl) {
    struct Case {
        int action;
        QStringList options;   // empty: popOptions hidden
        bool dateShown;
    } cases[] = {
        {1, kPriorities, false}, {0, {}, false}, {2, kFrequencies, false},
        {3, {}, true},           {1, kPriorities, false}, {0, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        sheet->popAction->setCurrentIndex(c.action);
        EXPECT_EQ(items(sheet->popOptions), c.options);
        EXPECT_EQ(sheet->popOptions->isVisible(), !c.options.isEmpty());
        // Every fill leaves the first choice selected.
        if (!c.options.isEmpty()) EXPECT_EQ(sheet->popOptions->currentIndex(), 0);
        EXPECT_EQ(sheet->BVLEnterDate->isVisible(), c.dateShown);
    }
}

// OK tracks whether the value box holds any text, enabling and disabling on each edit.
TEST_F(FilterDialog, OKIsAvailableExactlyWhileTheValueHasText) {
    QTest::keyClicks(sheet->txtFilterURL, "a");
    EXPECT_TRUE(sheet->BTNok->isEnabled());
    QTest::keyClick(sheet->txtFilterURL, Qt::Key_Backspace);
    EXPECT_FALSE(sheet->BTNok->isEnabled());
    // Return on the disabled default button makes no rule.
    QTest::keyClick(sheet->txtFilterURL, Qt::Key_Return);
    EXPECT_TRUE(GLOBALS::Filters.empty());
    EXPECT_EQ(WNDFilter::Existing(), sheet.data());
    // setText fires the same check as typing, and a lone space is not trimmed away.
    sheet->txtFilterURL->setText(" ");
    EXPECT_TRUE(sheet->BTNok->isEnabled()) << "a blank is text";
}

TEST_F(FilterDialog, OKMakesTheRuleAppendsItAndAddsItsRow) {
    struct Case {
        int action, option, column, condition;
        const char* value;
        const char* date;   // given to the date button, or nothing
        int typeID;
        const char* columnName;
        const char* actionSQL;
        int filterID;
        const char* sqlExtension;
        const char* actionText;
        const char* conditionText;
    } cases[] = {
        {0, -1, 0, 0, "http://example.com/a.html", nullptr, FilterAction::DoNotAdd, "link", "",
         FilterCondition::Is, " link = 'http://example.com/a.html'", "Do Not Add",
         "Full URL is: http://example.com/a.html"},
        {1, 5, 1, 2, "news", nullptr, FilterAction::SetPriority, "filename", "priority = '0.5'",
         FilterCondition::Contains, " filename LIKE '%news%'", "Set priority To: '0.5'", "Filename contains: news"},
        {2, 3, 2, 4, "/blog", nullptr, FilterAction::SetFrequency, "parentdir", "frequency = 'weekly'",
         FilterCondition::StartsWith, " parentdir LIKE '/blog%'", "Set frequency To: 'weekly'",
         "Parent Folder begins with: /blog"},
        {2, 6, 0, 5, ".pdf", nullptr, FilterAction::SetFrequency, "link", "frequency = 'never'",
         FilterCondition::EndsWith, " link LIKE '%.pdf'", "Set frequency To: 'never'", "Full URL ends with: .pdf"},
        {3, -1, 0, 1, "x", "2006-05-14", FilterAction::SetModified, "link", "modified = '2006-05-14'",
         FilterCondition::IsNot, " link != 'x'", "Set modified To: '2006-05-14'", "Full URL is not: x"},
        {3, -1, 1, 3, "tmp", "1999-12-31", FilterAction::SetModified, "filename", "modified = '1999-12-31'",
         FilterCondition::DoesNotContain, " filename NOT LIKE '%tmp%'", "Set modified To: '1999-12-31'",
         "Filename does not contain: tmp"},
        // Blanks stay as typed; a quote is kept in the value and doubled only in SQL.
        {0, -1, 0, 2, "  it's here ", nullptr, FilterAction::DoNotAdd, "link", "", FilterCondition::Contains,
         " link LIKE '%  it''s here %'", "Do Not Add", "Full URL contains:   it's here "},
    };
    // Counts the rules added so far; the shared rule list and the window list must both grow by
    // one per case.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // OK deleted the previous sheet, so each later case opens and wires a new one. The first
        // case uses the one from SetUp.
        if (!sheet) {
            sheet = WNDFilter::Instance();
            sheet->LBFilters = &list;
            sheet->show();
        }
        sheet->popAction->setCurrentIndex(c.action);
        // An option of -1 means the action has no fixed choices. Otherwise it indexes them: action
        // 1 with option 5 picks "0.5", giving "priority = '0.5'".
        if (c.option >= 0) sheet->popOptions->setCurrentIndex(c.option);
        // The date is set on the button directly, without the picker. "2006-05-14" must come back
        // unchanged inside ActionSQL.
        if (c.date) sheet->BVLEnterDate->SetDate(std::make_shared<rt::Date>(*rt::Date::FromSQLDate(c.date)));
        sheet->PopColumn->setCurrentIndex(c.column);
        // Going by the cases, conditions 0 to 5 are Is, Is Not, Contains, Does Not Contain, Starts
        // With and Ends With, and columns 0 to 2 are link, filename and parentdir.
        sheet->popFilterURL->setCurrentIndex(c.condition);
        QTest::keyClicks(sheet->txtFilterURL, c.value);
        QTest::mouseClick(sheet->BTNok, Qt::LeftButton);
        ++n;

        // ASSERT stops the case here, because back() below needs the new rule to exist.
        ASSERT_EQ(GLOBALS::Filters.size(), size_t(n));
        const LinkFilter& rule = *GLOBALS::Filters.back();
        EXPECT_EQ(rule.TypeID, c.typeID);
        EXPECT_EQ(rule.ColumnName, c.columnName);
        EXPECT_EQ(rule.ActionSQL, c.actionSQL);
        // FilterString keeps the value exactly as typed, blanks and quote included.
        EXPECT_EQ(rule.FilterString, c.value);
        EXPECT_EQ(rule.pFilterID, c.filterID);
        EXPECT_EQ(rule.SQLExtension, c.sqlExtension);
        ASSERT_EQ(list.rowCount(), n) << "list and rules keep the same length";
        // The new rule's row is compared as the list's last, at index n - 1.
        EXPECT_EQ(row(n - 1), QStringList({"", c.actionText, c.conditionText})) << "the new row is the last";
        EXPECT_EQ(WNDFilter::Existing(), nullptr) << "OK closes the sheet";
        dialogtest::FlushDeletes();
        EXPECT_TRUE(sheet.isNull()) << "closing ends the instance";
    }
}

// A date rule without a date would blank the date of every page it matches: OK waits for one.
TEST_F(FilterDialog, DateRuleNeedsAPickedDateBeforeOK) {
    QTest::keyClicks(sheet->txtFilterURL, "/archive");
    EXPECT_TRUE(sheet->BTNok->isEnabled());
    sheet->popAction->setCurrentIndex(3);
    EXPECT_FALSE(sheet->BTNok->isEnabled()) << "choosing the date action takes OK away";
    // Return and a click on the disabled OK are both tried, and neither may add a rule.
    QTest::keyClick(sheet->txtFilterURL, Qt::Key_Return);
    QTest::mouseClick(sheet->BTNok, Qt::LeftButton);
    EXPECT_TRUE(GLOBALS::Filters.empty());
    EXPECT_EQ(list.rowCount(), 0);
    EXPECT_EQ(WNDFilter::Existing(), sheet.data()) << "the sheet stays open";

    sheet->popAction->setCurrentIndex(1);
    EXPECT_TRUE(sheet->BTNok->isEnabled()) << "other actions need no date";
    sheet->popAction->setCurrentIndex(3);
    EXPECT_FALSE(sheet->BTNok->isEnabled());

    // Dismissing the calendar picks nothing; stepping the month is a pick, and OK follows it.
    auto whenPickerIsUp = [](std::function<void(WNDSelectDate*)> act) {
        dialogtest::WhenReady(
            [] {
                WNDSelectDate* w = WNDSelectDate::Existing();
                return w && w->IsRunning() && w->isVisible();
            },
            [act] { act(WNDSelectDate::Existing()); });
    };
    whenPickerIsUp([](WNDSelectDate* w) { QTest::mouseClick(w->BevelButton5, Qt::LeftButton); });
    QTest::mouseClick(sheet->BVLEnterDate, Qt::LeftButton);
    EXPECT_FALSE(sheet->BTNok->isEnabled());
    whenPickerIsUp([](WNDSelectDate* w) {
        // BevelButton3 steps the month, which counts as a pick; BevelButton5 then dismisses the
        // picker.
        QTest::mouseClick(w->BevelButton3, Qt::LeftButton);
        QTest::mouseClick(w->BevelButton5, Qt::LeftButton);
    });
    QTest::mouseClick(sheet->BVLEnterDate, Qt::LeftButton);
    ASSERT_TRUE(sheet->BVLEnterDate->DateModified);
    ASSERT_TRUE(sheet->BTNok->isEnabled());
    // Read before OK, since OK closes the sheet and its date button with it.
    std::string picked = sheet->BVLEnterDate->FormattedDate().toStdString();
    QTest::mouseClick(sheet->BTNok, Qt::LeftButton);
    ASSERT_EQ(GLOBALS::Filters.size(), 1u);
    EXPECT_EQ(GLOBALS::Filters[0]->ActionSQL, "modified = '" + picked + "'");
    // Ten characters is the SQL date form, as in "2006-05-14".
    EXPECT_EQ(picked.size(), 10u);
}

TEST_F(FilterDialog, ReturnPressesOKOnceAValueIsTyped) {
    sheet->popAction->setCurrentIndex(1);
    // Index 10 is "1.0".
    sheet->popOptions->setCurrentIndex(10);
    QTest::keyClicks(sheet->txtFilterURL, "index");
    QTest::keyClick(sheet->txtFilterURL, Qt::Key_Return);
    ASSERT_EQ(GLOBALS::Filters.size(), 1u);
    EXPECT_EQ(GLOBALS::Filters[0]->ActionSQL, "priority = '1.0'");
    EXPECT_EQ(list.rowCount(), 1);
}

TEST_F(FilterDialog, CancelAndEscapeCloseWithoutARule) {
    // A rule and its row are already present, so the test can see that they survive untouched and
    // that nothing is appended.
    auto existing = std::make_shared<LinkFilter>();
    existing->AddFilter(FilterAction::DoNotAdd, FilterCondition::Is, "keep", "link", "");
    GLOBALS::Filters.push_back(existing);
    list.AddRow("", "Do Not Add", {"Full URL is: keep"});

    // Pass 0 clicks Cancel (PushButton1); pass 1 presses Escape in the value box.
    for (int viaEscape = 0; viaEscape < 2; ++viaEscape) {
        SCOPED_TRACE(viaEscape);
        if (!sheet) {
            sheet = WNDFilter::Instance();
            sheet->LBFilters = &list;
            sheet->show();
        }
        // A frequency action plus a typed value would make OK possible, so closing without it
        // proves the choices are thrown away.
        sheet->popAction->setCurrentIndex(2);
        QTest::keyClicks(sheet->txtFilterURL, "/drafts");
        if (viaEscape)
            QTest::keyClick(sheet->txtFilterURL, Qt::Key_Escape);
        else
            QTest::mouseClick(sheet->PushButton1, Qt::LeftButton);
        EXPECT_EQ(WNDFilter::Existing(), nullptr);
        dialogtest::FlushDeletes();
        EXPECT_TRUE(sheet.isNull());
        ASSERT_EQ(GLOBALS::Filters.size(), 1u);
        // The very same shared_ptr stays in place, not a copy of the rule.
        EXPECT_EQ(GLOBALS::Filters[0], existing);
        ASSERT_EQ(list.rowCount(), 1);
        EXPECT_EQ(row(0), QStringList({"", "Do Not Add", "Full URL is: keep"}));
    }
}

TEST_F(FilterDialog, ReopeningAfterOKStartsFromTheLayout) {
    sheet->popAction->setCurrentIndex(3);
    // Every choice, the date included, is moved off its default before OK, so the reopened sheet
    // can show that none of them carried over.
    sheet->BVLEnterDate->SetDate(std::make_shared<rt::Date>(rt::Date::FromParts(2020, 1, 2)));
    sheet->PopColumn->setCurrentIndex(2);
    sheet->popFilterURL->setCurrentIndex(5);
    QTest::keyClicks(sheet->txtFilterURL, "old");
    QTest::mouseClick(sheet->BTNok, Qt::LeftButton);
    dialogtest::FlushDeletes();
    ASSERT_TRUE(sheet.isNull());

    // LBFilters is deliberately left unset here, and the check below expects a new sheet to start
    // with no list attached.
    sheet = WNDFilter::Instance();
    sheet->show();
    EXPECT_EQ(sheet->popAction->currentText(), "Do Not Add");
    EXPECT_EQ(sheet->PopColumn->currentText(), "Full URL:");
    EXPECT_EQ(sheet->popFilterURL->currentText(), "Is");
    EXPECT_EQ(sheet->txtFilterURL->text(), "");
    EXPECT_FALSE(sheet->BTNok->isEnabled());
    EXPECT_FALSE(sheet->BVLEnterDate->isVisible());
    // Before any date is set, FormattedDate is empty.
    EXPECT_EQ(sheet->BVLEnterDate->FormattedDate(), "");
    EXPECT_EQ(sheet->LBFilters.data(), nullptr);
}

TEST_F(FilterDialog, ShownModallyWithinTheMainWindowItReturnsWhenClosed) {
    // The SetUp sheet is ended first, so every sheet below comes from ShowModalWithin's own
    // Instance call.
    sheet->close();
    dialogtest::FlushDeletes();
    QWidget mainWindow;
    mainWindow.resize(600, 400);
    mainWindow.show();
    // One row and one rule start things at 1. The runs then give OK → 2, Cancel → still 2, OK → 3.
    list.AddRow("", "Do Not Add", {"Full URL is: a"});
    GLOBALS::Filters.push_back(std::make_shared<LinkFilter>());

    struct Run {
        bool ok;
        size_t rules;
        int rows;
    } runs[] = {{true, 2, 2}, {false, 2, 2}, {true, 3, 3}};
    for (const Run& r : runs) {
        WNDFilter* w = WNDFilter::Instance();
        QPointer<WNDFilter> seen = w;
        bool wasModal = false;
        // Queued before ShowModalWithin because that call returns only after the sheet has closed,
        // so the typing and clicking must already be scheduled.
        dialogtest::WhenReady([seen] { return seen && seen->isVisible(); }, [&] {
            // Either isModal or a window modality other than NonModal counts as modal.
            wasModal = seen->isModal() || seen->windowModality() != Qt::NonModal;
            QTest::keyClicks(seen->txtFilterURL, "/x");
            QTest::mouseClick(r.ok ? seen->BTNok : seen->PushButton1, Qt::LeftButton);
        });
        // The list is passed in here, so the rule's row lands in it without LBFilters being set by
        // hand.
        w->ShowModalWithin(&mainWindow, &list);
        EXPECT_TRUE(wasModal);
        dialogtest::FlushDeletes();
        EXPECT_TRUE(seen.isNull());
        EXPECT_EQ(GLOBALS::Filters.size(), r.rules);
        EXPECT_EQ(list.rowCount(), r.rows);
    }
    // Index 2 is the row from the third run: the default action, column and condition with the
    // typed "/x".
    EXPECT_EQ(row(2), QStringList({"", "Do Not Add", "Full URL is: /x"}));
}
