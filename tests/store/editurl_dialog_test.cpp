// The Edit URL sheet and its entry: what AddURL and EditURL give back after OK, which
// choices an edited entry opens with, Cancel giving nothing, and the entry's date setters.
#include <QTest>
#include <memory>

#include "DialogTestSupport.h"
#include "StoreTestSupport.h"
#include "store/URLitem.h"
#include "store/WNDEditURL.h"

namespace {

// Tests dereference this helper's result directly, so it must be given a valid day.
std::optional<rt::Date> day(int y, int m, int d) { return rt::Date::FromParts(y, m, d); }

TEST(URLitemDate, SetModifiedFromStringTakesOnlyAFullDate) {
    struct Case {
        const char* text;
        // The entry starts at 2001-02-03 so that a rejected text shows up as that date, unchanged.
        const char* expected;   // ModifiedDate afterwards; the entry starts with 2001-02-03
    } cases[] = {
        {"2006-05-14", "2006-05-14"},
        {"2006-5-4", "2006-05-04"},
        {"2006-05-14 10:20:30", "2006-05-14"},   // the day field reads its leading number
        {"0", "2001-02-03"},                     // the not-set marker
        {"", "2001-02-03"},
        {"2006-05", "2001-02-03"},               // a missing field reads 0
        {"2006-00-14", "2001-02-03"},
        {"-2006-05-14", "2001-02-03"},           // the first field is empty
        {"abc-def-ghi", "2001-02-03"},
    };
    // The three forms of the date (ModifiedDate, GetModifiedString and InternalDate) must change
    // together for every input.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        URLitem item;
        item.Modified(day(2001, 2, 3));
        item.SetModifiedFromString(c.text);
        EXPECT_EQ(item.ModifiedDate, c.expected);
        EXPECT_EQ(item.GetModifiedString(), c.expected);
        ASSERT_TRUE(item.InternalDate.has_value());
        EXPECT_EQ(item.InternalDate->SQLDate(), c.expected) << "the two forms change together";
    }
    // On an entry without a date, "0" leaves it unset, with an empty text and no InternalDate. A
    // full date then sets both forms.
    URLitem fresh;
    fresh.SetModifiedFromString("0");
    EXPECT_EQ(fresh.ModifiedDate, "");
    EXPECT_FALSE(fresh.InternalDate.has_value());
    fresh.SetModifiedFromString("2006-05-14");
    ASSERT_TRUE(fresh.InternalDate.has_value());
    EXPECT_EQ(*fresh.InternalDate, *day(2006, 5, 14));
}

TEST(URLitemDate, ModifiedWithoutADateKeepsTheEntrysDate) {
    URLitem item;
    EXPECT_EQ(item.ID, 0);
    // The concatenation is empty only if all four texts are empty.
    EXPECT_EQ(item.URL + item.Priority + item.Frequency + item.ModifiedDate, "");
    item.Modified(std::nullopt);
    EXPECT_FALSE(item.InternalDate.has_value());
    // Once a date is set, Modified with no date keeps it instead of clearing it.
    item.Modified(day(2010, 12, 31));
    item.Modified(std::nullopt);
    EXPECT_EQ(item.ModifiedDate, "2010-12-31");
    EXPECT_EQ(*item.InternalDate, *day(2010, 12, 31));
}

// Sheets open over a shown main window. TearDown closes any sheet still open, lets deleted widgets
// go, and checks that the sheet never raised a message box.
class EditURLDialog : public storetest::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        mainWindow.resize(600, 400);
        mainWindow.show();
    }
    void TearDown() override {
        if (WNDEditURL* open = WNDEditURL::Existing()) open->close();
        dialogtest::FlushDeletes();
        EXPECT_EQ(Alerts->Shown.size(), 0u) << "the sheet never shows a message";
        StoreTest::TearDown();
    }
    // Runs `act` on the sheet once its modal wait is on.
    void whenUp(WNDEditURL* sheet, std::function<void(WNDEditURL*)> act) {
        QPointer<WNDEditURL> p = sheet;
        dialogtest::WhenReady([p] { return p && p->isVisible(); }, [p, act] { act(p); });
    }
    QWidget mainWindow;
};

}  // namespace

// Instance keeps returning the open sheet. Nothing is chosen in either pop-up, and OK is off until
// the URL field holds a character; removing that character turns it off again.
TEST_F(EditURLDialog, AFreshSheetIsEmptyWithOKDisabled) {
    WNDEditURL* w = WNDEditURL::Instance();
    EXPECT_EQ(WNDEditURL::Instance(), w) << "the open sheet is the one the accessor gives";
    EXPECT_EQ(w->windowTitle(), "Edit URL");
    EXPECT_EQ(w->size(), QSize(471, 150));
    EXPECT_FALSE(w->OK);
    EXPECT_FALSE(w->u.has_value());
    EXPECT_EQ(w->TXTURL->text(), "");
    EXPECT_FALSE(w->BTNOK->isEnabled());
    EXPECT_TRUE(w->BTNOK->isDefault());
    EXPECT_EQ(w->popPriority->currentIndex(), -1);
    EXPECT_EQ(w->popPriority->count(), 11);
    // The eleven priority entries run from index 0 to 10, and index 10 reads "1.0".
    EXPECT_EQ(w->popPriority->itemText(10), "1.0");
    EXPECT_EQ(w->popFrequency->currentIndex(), -1);
    EXPECT_EQ(w->popFrequency->itemText(0), "always");
    EXPECT_EQ(w->popFrequency->itemText(6), "never");
    EXPECT_EQ(w->BVLModifiedDate->text(), "Enter Date");
    EXPECT_EQ(w->BVLModifiedDate->FormattedDate(), "");

    w->show();
    QTest::keyClicks(w->TXTURL, "h");
    EXPECT_TRUE(w->BTNOK->isEnabled());
    QTest::keyClick(w->TXTURL, Qt::Key_Backspace);
    EXPECT_FALSE(w->BTNOK->isEnabled());
}

TEST_F(EditURLDialog, AddURLGivesTheEntryReadFromTheControls) {
    struct Case {
        const char* url;
        int priority, frequency;   // -1: nothing chosen
        std::optional<rt::Date> date;
        const char* expPriority;
        const char* expFrequency;
        const char* expDate;
    } cases[] = {
        {"http://example.com/a.html", -1, -1, std::nullopt, "", "", ""},
        {" http://example.com/b c ", 5, 3, day(2006, 5, 14), "0.5", "weekly", "2006-05-14"},
        {"x", 10, -1, std::nullopt, "1.0", "", ""},
        {"y", -1, 6, day(1999, 1, 1), "", "never", "1999-01-01"},
    };
    // In every case, whenUp queues the filling and the OK click before AddURL starts its modal
    // wait.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        WNDEditURL* w = WNDEditURL::Instance();
        whenUp(w, [&](WNDEditURL* s) {
            QTest::keyClicks(s->TXTURL, c.url);
            if (c.priority >= 0) s->popPriority->setCurrentIndex(c.priority);
            if (c.frequency >= 0) s->popFrequency->setCurrentIndex(c.frequency);
            if (c.date) s->BVLModifiedDate->SetDate(std::make_shared<rt::Date>(*c.date));
            QTest::mouseClick(s->BTNOK, Qt::LeftButton);
        });
        w->AddURL(&mainWindow);
        EXPECT_TRUE(w->OK);
        ASSERT_TRUE(w->u.has_value());
        // The leading and trailing spaces of the second case are kept, as typed.
        EXPECT_EQ(w->u->URL, c.url) << "taken exactly as typed";
        // The priority index i gives the text i/10 with one decimal: 5 gives "0.5" and 10 gives
        // "1.0". An untouched pop-up gives "".
        EXPECT_EQ(w->u->Priority, c.expPriority);
        EXPECT_EQ(w->u->Frequency, c.expFrequency);
        EXPECT_EQ(w->u->ModifiedDate, c.expDate);
        EXPECT_EQ(w->u->InternalDate.has_value(), c.date.has_value());
        if (c.date) EXPECT_EQ(*w->u->InternalDate, *c.date);
        EXPECT_EQ(w->u->ID, 0);
        // After OK the sheet is hidden but still alive. Only close followed by FlushDeletes
        // destroys it and empties Existing.
        EXPECT_EQ(WNDEditURL::Existing(), w) << "the sheet stays open until the caller closes it";
        EXPECT_FALSE(w->isVisible());
        QPointer<WNDEditURL> gone = w;
        w->close();
        dialogtest::FlushDeletes();
        EXPECT_TRUE(gone.isNull());
        EXPECT_EQ(WNDEditURL::Existing(), nullptr);
    }
}

// A stored priority is matched to its entry by numeric value, so "1", "1." and "0.50" all find an
// entry. "1 " and "0.55" find none and come back as "". The frequency is matched ignoring case.
TEST_F(EditURLDialog, EditURLOpensWithTheEntrysChoicesAndGivesThemBack) {
    struct Case {
        const char* priority;
        const char* frequency;
        int shownPriority, shownFrequency;
        const char* expPriority;
        const char* expFrequency;
    } cases[] = {
        {"0.5", "weekly", 5, 3, "0.5", "weekly"},
        {"0", "", -1, -1, "", ""},              // the not-set marker chooses nothing
        // A priority stored as a number matches its entry by value, so OK keeps it.
        {"1", "WEEKLY", 10, 3, "1.0", "weekly"},
        {"0.50", "daily", 5, 2, "0.5", "daily"},
        {"1.", "", 10, -1, "1.0", ""},
        {"1 ", "", -1, -1, "", ""},             // not a number as a whole
        {"1.0", "Never", 10, 6, "1.0", "never"},
        {"0.55", "fortnightly", -1, -1, "", ""},
    };
    // Each case gets a new ID, starting from 41, and checks that the same ID comes back.
    int64_t id = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.priority) + "/" + c.frequency);
        URLitem item;
        item.URL = "http://example.com/page.html";
        item.Priority = c.priority;
        item.Frequency = c.frequency;
        item.ID = ++id;
        item.SetModifiedFromString("2006-05-14");
        WNDEditURL* w = WNDEditURL::Instance();
        int shownP = -2, shownF = -2;
        QString caption, url;
        bool okEnabled = false;
        whenUp(w, [&](WNDEditURL* s) {
            shownP = s->popPriority->currentIndex();
            shownF = s->popFrequency->currentIndex();
            caption = s->BVLModifiedDate->text();
            url = s->TXTURL->text();
            okEnabled = s->BTNOK->isEnabled();
            // Return in the URL field stands for OK, the default button.
            QTest::keyClick(s->TXTURL, Qt::Key_Return);
        });
        w->EditURL(item, &mainWindow);
        EXPECT_EQ(shownP, c.shownPriority);
        EXPECT_EQ(shownF, c.shownFrequency);
        // The date button shows the entry's date in short form instead of "Enter Date".
        EXPECT_EQ(caption.toStdString(), rt::Date::FromParts(2006, 5, 14).ShortDate());
        EXPECT_EQ(url, "http://example.com/page.html");
        EXPECT_TRUE(okEnabled) << "filling the URL field counts as a change";
        ASSERT_TRUE(w->OK);
        ASSERT_TRUE(w->u.has_value());
        EXPECT_EQ(w->u->URL, item.URL);
        EXPECT_EQ(w->u->Priority, c.expPriority);
        EXPECT_EQ(w->u->Frequency, c.expFrequency);
        EXPECT_EQ(w->u->ModifiedDate, "2006-05-14") << "a date not changed comes back unchanged";
        EXPECT_EQ(w->u->ID, id);
        w->close();
        dialogtest::FlushDeletes();
    }
}

// A priority of "0" opens with nothing chosen. Choosing index 8 then gives "0.8". An entry without
// a date keeps the "Enter Date" caption and comes back without a date.
TEST_F(EditURLDialog, EditedChoicesCanBeChangedAndAnEntryWithoutDateKeepsEnterDate) {
    URLitem item;
    item.URL = "http://example.com/";
    item.Priority = "0";
    item.ID = 7;
    WNDEditURL* w = WNDEditURL::Instance();
    QString caption;
    whenUp(w, [&](WNDEditURL* s) {
        caption = s->BVLModifiedDate->text();
        s->popPriority->setCurrentIndex(8);
        s->TXTURL->setText("http://example.com/new");
        QTest::mouseClick(s->BTNOK, Qt::LeftButton);
    });
    w->EditURL(item, &mainWindow);
    EXPECT_EQ(caption, "Enter Date");
    ASSERT_TRUE(w->u.has_value());
    EXPECT_EQ(w->u->URL, "http://example.com/new");
    EXPECT_EQ(w->u->Priority, "0.8");
    EXPECT_EQ(w->u->Frequency, "");
    EXPECT_EQ(w->u->ModifiedDate, "");
    EXPECT_FALSE(w->u->InternalDate.has_value());
    EXPECT_EQ(w->u->ID, 7);
    w->close();
}

// Each of the three ways to cancel is tried while adding and while editing. Every one gives no
// entry and closes the sheet. The object is freed only by the caller's close, and the entry passed
// in keeps all its fields.
TEST_F(EditURLDialog, CancelGivesNoEntryWhenAddingOrEditing) {
    URLitem item;
    item.URL = "http://example.com/keep";
    item.Priority = "0.3";
    item.ID = 12;
    item.SetModifiedFromString("2006-05-14");
    const URLitem before = item;
    enum How { Button, Escape, CloseBox };
    for (int edit = 0; edit < 2; ++edit) {
        for (How how : {Button, Escape, CloseBox}) {
            SCOPED_TRACE(std::to_string(edit) + "/" + std::to_string(how));
            WNDEditURL* w = WNDEditURL::Instance();
            QPointer<WNDEditURL> guard = w;
            whenUp(w, [&](WNDEditURL* s) {
                QTest::keyClicks(s->TXTURL, "/changed");
                s->popFrequency->setCurrentIndex(0);
                if (how == Button) QTest::mouseClick(s->PushButton2, Qt::LeftButton);
                else if (how == Escape) QTest::keyClick(s->TXTURL, Qt::Key_Escape);
                else s->close();
            });
            if (edit) w->EditURL(item, &mainWindow);
            else w->AddURL(&mainWindow);
            ASSERT_FALSE(guard.isNull()) << "the caller's sheet stays usable until it closes it";
            EXPECT_FALSE(w->OK);
            EXPECT_FALSE(w->u.has_value());
            EXPECT_FALSE(w->isVisible());
            EXPECT_EQ(WNDEditURL::Existing(), nullptr) << "Cancel closed the sheet";
            // Because the cancelled sheet no longer counts as existing, Instance makes a new one
            // here. TearDown closes that new sheet.
            EXPECT_NE(WNDEditURL::Instance(), w) << "the next use gets a fresh sheet";
            w->close();
            dialogtest::FlushDeletes();
            EXPECT_TRUE(guard.isNull());
            EXPECT_EQ(item.URL, before.URL);
            EXPECT_EQ(item.Priority, before.Priority);
            EXPECT_EQ(item.ModifiedDate, before.ModifiedDate);
            EXPECT_EQ(item.ID, before.ID);
        }
    }
}

TEST_F(EditURLDialog, ADatePickedInThePopUpGoesIntoTheEntry) {
    URLitem item;
    item.URL = "http://example.com/";
    item.SetModifiedFromString("2006-05-14");
    WNDEditURL* w = WNDEditURL::Instance();
    whenUp(w, [&](WNDEditURL* s) {
        dialogtest::WhenReady(
            [] {
                WNDSelectDate* p = WNDSelectDate::Existing();
                return p && p->IsRunning() && p->isVisible();
            },
            [s] {
                WNDSelectDate* p = WNDSelectDate::Existing();
                QTest::mouseClick(p->BevelButton3, Qt::LeftButton);   // next month: June 2006
                p->hide();
                dialogtest::WhenReady([s] { return !WNDSelectDate::Existing(); },
                                      [s] { QTest::mouseClick(s->BTNOK, Qt::LeftButton); });
            });
        QTest::mouseClick(s->BVLModifiedDate, Qt::LeftButton);
    });
    w->EditURL(item, &mainWindow);
    ASSERT_TRUE(w->u.has_value());
    // Moving one month forward keeps the day: 2006-05-14 becomes 2006-06-14.
    EXPECT_EQ(w->u->ModifiedDate, "2006-06-14");
    EXPECT_EQ(*w->u->InternalDate, *day(2006, 6, 14));
    w->close();
}
