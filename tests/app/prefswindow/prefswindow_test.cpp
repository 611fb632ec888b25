// The Preferences window driven as a user would: what it shows from the file and from the
// defaults, what "Save" stores and writes, that Cancel and closing write nothing, one window
// at a time, the crawler fields' bounds, and odd files that must not stop it from opening.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

#include "app/WNDPreferences.h"
#include "app/core/Preferences.h"
#include "controls/MenuItems.h"
#include "platform/carbon/WindowManager.h"
#include "platform/runtime/Alerts.h"
#include "platform/runtime/Date.h"
#include "support/TestEnv.h"

namespace fs = std::filesystem;
namespace K = Preferences::Keys;

namespace {

// Each test gets its own configuration folder and freshly reset preferences, and any message
// recorded while the test runs makes TearDown fail it.
class PrefsWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // Pointing XDG_CONFIG_HOME at the temporary folder puts the preferences file at File().
        mEnv.Set("XDG_CONFIG_HOME", mHome.path().string());
        Preferences::Reset();
        // The recorder stands in for the alert backend so messages are captured and counted
        // instead of shown.
        mAlerts = std::make_shared<rt::AlertRecorder>();
        rt::Alerts::SetBackend(mAlerts);
    }
    void TearDown() override {
        // Any window left open is closed before the alert check, so messages raised while it
        // closes are counted too.
        if (WNDPreferences* w = WNDPreferences::Existing()) w->close();
        Flush();
        EXPECT_TRUE(mAlerts->Shown.empty()) << "the window shows no messages";
        rt::Alerts::SetBackend(nullptr);
        // A second reset keeps one test's settings out of the next test's memory.
        Preferences::Reset();
    }

    // Processes events and then deferred deletes, so a window that closed itself is gone when the
    // checks run.
    static void Flush() {
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    fs::path File() const { return mHome / "mapsmith" / "com.brindle.mapsmith.xml"; }
    std::string FileText() const { return fs::exists(File()) ? testenv::ReadWholeFile(File()) : "<none>"; }

    // Writes a preferences file holding what `set` stores, leaving nothing in memory.
    static void WriteSettings(const std::function<void()>& set) {
        Preferences::Reset();
        // TestSetup runs before set() so the stored values go into a store that has been set up.
        // The reset after saving leaves the values only in the file.
        Preferences::TestSetup();
        set();
        Preferences::Save();
        ASSERT_EQ(Preferences::pLastError(), 0);
        Preferences::Reset();
    }
    // Forgets memory and reads the file as the next start would.
    static void ReadBack() {
        Preferences::Reset();
        // Reading into a store that was just reset means the values can only come from the file.
        Preferences::Load();
    }

    static WNDPreferences* Open() {
        // Instance hands back the open window if there is one and otherwise makes a new one.
        // ShowMe then shows it, and the wait lets later clicks reach a window that is on screen.
        WNDPreferences* w = WNDPreferences::Instance();
        w->ShowMe();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w, testenv::kHangMs));
        return w;
    }
    // What the window shows, in one line per control, for comparing whole screens.
    static std::vector<std::string> Shown(WNDPreferences* w) {
        // One string per control, in the same order as kFirstStart, so that a whole screen can be
        // compared in a single check.
        return {w->popDefaultPriority->currentText().toStdString(),
                w->PopDefaultFreq->currentText().toStdString(),
                w->BVLEnterDate->text().toStdString(),
                w->chkCheckUpdate->isChecked() ? "ticked" : "not ticked",
                w->popMaxConnections->currentText().toStdString(),
                w->TXTTimeout->text().toStdString(),
                w->TXTDelay->text().toStdString()};
    }
    static void ShowTab(WNDPreferences* w, int tab) {
        w->TabPanel1->SetValue(tab);
        // Processing events lets the page switch take effect before clicks go to controls on that
        // page.
        QApplication::processEvents();
    }
    // Replaces a numeric field's text by typing, as the user would.
    static void TypeInto(WNDPreferences* w, NumbField* field, const QString& keys) {
        // Both numeric fields are on tab 1. The click gives the field focus, select-all and
        // Backspace empty it, and the keys are then typed one by one so that the field's filter
        // sees each of them.
        ShowTab(w, 1);
        QTest::mouseClick(field, Qt::LeftButton);
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, keys);
    }
    static void SaveAndClose(WNDPreferences* w) {
        // The QPointer turns null once the window is deleted, which is how the check below knows
        // Save destroyed the window rather than hiding it.
        QPointer<WNDPreferences> guard(w);
        QTest::mouseClick(w->PushButton1, Qt::LeftButton);
        Flush();
        EXPECT_TRUE(guard.isNull()) << "Save closes the window";
        EXPECT_EQ(WNDPreferences::Existing(), nullptr);
    }

    testenv::TempDir mHome;
    testenv::ScopedEnv mEnv;
    std::shared_ptr<rt::AlertRecorder> mAlerts;
};

// Saves a picture of the window beside the run's other screenshots.
void SaveShot(int tab, QWidget* w) {
    // Writes preferences_tab<n>.png into the run's artifact folder.
    w->grab().toImage().save(QString::fromStdString(
        (testenv::ArtifactDir() / ("preferences_tab" + std::to_string(tab) + ".png")).string()));
}

// What a first start shows: priority 0.5, an empty frequency, the "Enter Date" caption, the update
// check ticked, 8 connections, a 5 second time-out and a 125 ms delay.
const std::vector<std::string> kFirstStart = {"0.5", "", "Enter Date", "ticked", "8", "5", "125"};

}  // namespace

TEST_F(PrefsWindow, FirstStartShowsTheDefaultsAndSavesEightSettings) {
    WNDPreferences* w = Open();
    EXPECT_EQ(w->windowTitle(), "Preferences");
    // The window opens at a fixed 558 by 320.
    EXPECT_EQ(w->size(), QSize(558, 320));
    EXPECT_EQ(w->TabPanel1->Value(), 0) << "opens on the first tab";
    EXPECT_EQ(hitoolbox::GetWindowAttributes(w) & hitoolbox::kWindowCollapseBoxAttribute, 0u)
        << "no minimise box";
    EXPECT_FALSE(w->isModal());
    EXPECT_EQ(Shown(w), kFirstStart);
    // Merely opening the window must not create the file.
    EXPECT_FALSE(fs::exists(File())) << "opening writes nothing";

    SaveAndClose(w);
    EXPECT_EQ(Preferences::pLastError(), 0);
    // Every setting but the date, with its kind, in the order "Save" stores them.
    std::string golden = testenv::ReadWholeFile(testenv::SourceDir() / "tests/app/core/golden/first_start_saved.xml");
    while (!golden.empty() && (golden.back() == '\n' || golden.back() == '\r')) golden.pop_back();
    EXPECT_EQ(FileText(), golden);

    // Reading the file back shows the first-start values were stored, apart from the date, which
    // is absent because none was chosen.
    ReadBack();
    EXPECT_EQ(Preferences::DoubleValue(K::DefaultPriority, -1), 0.5);
    EXPECT_EQ(Preferences::StringValue(K::DefaultFrequency, "unset"), "") << "the empty item is stored empty";
    EXPECT_EQ(Preferences::StringValue(K::DefaultDate, "unset"), "unset") << "no date chosen, none stored";
    EXPECT_EQ(Preferences::IntegerValue(K::MaxConnections, -1), 8);
}

TEST_F(PrefsWindow, OpeningShowsTheFileNotWhatMemoryHolds) {
    // Writes a file holding a value for every control, including both list positions, so the
    // window has something other than defaults to show.
    WriteSettings([] {
        Preferences::SetIntegerValue(K::DefaultPriorityListIndex, 3);
        Preferences::SetDoubleValue(K::DefaultPriority, 0.3);
        Preferences::SetIntegerValue(K::DefaultFrequencyListIndex, 4);
        Preferences::SetStringValue(K::DefaultFrequency, "weekly");
        Preferences::SetStringValue(K::DefaultDate, "2024-02-03");
        Preferences::SetBooleanValue(K::CheckVersion, false);
        Preferences::SetIntegerValue(K::MaxConnections, 12);
        Preferences::SetIntegerValue(K::Timeout, 30);
        Preferences::SetIntegerValue(K::Delay, 500);
    });
    // Memory changed since the file was read (as the version check's "Disable" does).
    Preferences::Load();
    Preferences::SetBooleanValue(K::CheckVersion, true);
    Preferences::SetIntegerValue(K::Timeout, 99);

    WNDPreferences* w = Open();
    // The window shows the file's time-out of 30 and the unticked box, not the 99 and the ticked
    // box held in memory.
    EXPECT_EQ(Shown(w), (std::vector<std::string>{"0.3", "weekly", "2024-02-03", "not ticked", "12", "30", "500"}));
    EXPECT_FALSE(Preferences::BooleanValue(K::CheckVersion, true)) << "memory now holds the file's settings";
    EXPECT_EQ(Preferences::IntegerValue(K::Timeout, 0), 30);
}

TEST_F(PrefsWindow, SaveStoresEveryControlAndWritesTheFileAtOnce) {
    WNDPreferences* w = Open();
    // Priority position 8 shows "0.8" and frequency position 7 shows "never". The click unticks
    // the update check.
    w->popDefaultPriority->setCurrentIndex(8);
    w->PopDefaultFreq->setCurrentIndex(7);
    QTest::mouseClick(w->chkCheckUpdate, Qt::LeftButton);
    ShowTab(w, 1);
    // The connection list starts at 2, so position 18 stores 20.
    w->popMaxConnections->setCurrentIndex(18);
    TypeInto(w, w->TXTTimeout, "45");
    TypeInto(w, w->TXTDelay, "1000");
    SaveAndClose(w);

    ReadBack();
    EXPECT_EQ(Preferences::pLastError(), 0) << "the file was written and reads back";
    EXPECT_EQ(Preferences::IntegerValue(K::DefaultPriorityListIndex, -1), 8);
    EXPECT_EQ(Preferences::DoubleValue(K::DefaultPriority, -1), 0.8) << "the item's text as a number";
    EXPECT_EQ(Preferences::IntegerValue(K::DefaultFrequencyListIndex, -1), 7);
    EXPECT_EQ(Preferences::StringValue(K::DefaultFrequency, ""), "never");
    EXPECT_FALSE(Preferences::BooleanValue(K::CheckVersion, true));
    EXPECT_EQ(Preferences::IntegerValue(K::MaxConnections, -1), 20);
    EXPECT_EQ(Preferences::IntegerValue(K::Timeout, -1), 45);
    EXPECT_EQ(Preferences::IntegerValue(K::Delay, -1), 1000);

    // The next opening shows what was saved.
    w = Open();
    EXPECT_EQ(Shown(w), (std::vector<std::string>{"0.8", "never", "Enter Date", "not ticked", "20", "45", "1000"}));
}

TEST_F(PrefsWindow, ReturnSavesAndEscapeCancels) {
    WNDPreferences* w = Open();
    w->PopDefaultFreq->setCurrentIndex(3);
    // Escape in a list still cancels the whole window, so the frequency choice is dropped and no
    // file appears.
    QTest::keyClick(w->PopDefaultFreq, Qt::Key_Escape);
    Flush();
    EXPECT_EQ(WNDPreferences::Existing(), nullptr);
    EXPECT_FALSE(fs::exists(File()));

    w = Open();
    TypeInto(w, w->TXTTimeout, "9");
    // Return in a numeric field saves, so the file then holds a time-out of 9.
    QTest::keyClick(w->TXTTimeout, Qt::Key_Return);
    Flush();
    EXPECT_EQ(WNDPreferences::Existing(), nullptr);
    ReadBack();
    EXPECT_EQ(Preferences::IntegerValue(K::Timeout, -1), 9);
    // The frequency stays the empty first-start value, since the earlier choice was cancelled.
    EXPECT_EQ(Preferences::StringValue(K::DefaultFrequency, "unset"), "") << "the cancelled choice was not kept";
}

TEST_F(PrefsWindow, CancelAndClosingWriteNothing) {
    WriteSettings([] {
        Preferences::SetIntegerValue(K::Timeout, 30);
        Preferences::SetStringValue(K::DefaultDate, "2024-02-03");
    });
    // The file's text from before, compared after each way of closing to prove nothing was
    // written.
    const std::string before = FileText();
    struct Way {
        const char* name;
        std::function<void(WNDPreferences*)> close;
    } ways[] = {
        {"Cancel", [](WNDPreferences* w) { QTest::mouseClick(w->PushButton2, Qt::LeftButton); }},
        {"close box", [](WNDPreferences* w) { w->close(); }},
        {"Escape", [](WNDPreferences* w) { QTest::keyClick(w, Qt::Key_Escape); }},
    };
    // Each way of closing opens a fresh window, changes every control and closes without saving.
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        WNDPreferences* w = Open();
        // Change every control.
        w->popDefaultPriority->setCurrentIndex(0);
        w->PopDefaultFreq->setCurrentIndex(2);
        w->BVLEnterDate->setText("2030-01-01");
        w->chkCheckUpdate->setChecked(false);
        w->popMaxConnections->setCurrentIndex(0);
        TypeInto(w, w->TXTTimeout, "1");
        TypeInto(w, w->TXTDelay, "2");
        QPointer<WNDPreferences> guard(w);
        way.close(w);
        Flush();
        EXPECT_TRUE(guard.isNull());
        EXPECT_EQ(FileText(), before);
        // Memory still holds the 30 that the opening read from the file and not the 1 that was
        // typed.
        EXPECT_EQ(Preferences::IntegerValue(K::Timeout, -1), 30) << "memory keeps what the opening read";
        EXPECT_EQ(Preferences::StringValue(K::DefaultDate, ""), "2024-02-03");
        // The written file stored no connection count and nothing was saved since, so the default
        // -1 comes back.
        EXPECT_EQ(Preferences::IntegerValue(K::MaxConnections, -1), -1);
    }
}

TEST_F(PrefsWindow, OneWindowAtATimeKeepsItsEditsUntilClosed) {
    WNDPreferences* w = Open();
    // 300 is typed but not saved. Meanwhile the file and memory are changed underneath to a delay
    // of 50.
    TypeInto(w, w->TXTDelay, "300");
    WriteSettings([] { Preferences::SetIntegerValue(K::Delay, 50); });
    Preferences::Load();

    // Another window is made active so that ShowMe has to bring the preferences window forward
    // again.
    QWidget other;
    other.resize(100, 100);
    other.show();
    QApplication::setActiveWindow(&other);
    QApplication::processEvents();
    ASSERT_NE(QApplication::activeWindow(), w);

    // Instance returns the window that is already open rather than making a second one.
    EXPECT_EQ(WNDPreferences::Instance(), w) << "asking again gives the open window";
    WNDPreferences::Instance()->ShowMe();
    QApplication::processEvents();
    EXPECT_EQ(QApplication::activeWindow(), w) << "brought forward";
    // Showing the open window again keeps the unsaved 300 instead of the 50 now in the file.
    EXPECT_EQ(w->TXTDelay->text(), "300") << "the file is not read again while it is open";
    // Counts the top-level preferences windows to show there is only one.
    int windows = 0;
    for (QWidget* top : QApplication::topLevelWidgets()) windows += qobject_cast<WNDPreferences*>(top) ? 1 : 0;
    EXPECT_EQ(windows, 1);

    w->close();
    Flush();
    EXPECT_EQ(WNDPreferences::Existing(), nullptr);
    // Once the window has closed, a new opening reads the file again and shows 50.
    WNDPreferences* again = Open();
    EXPECT_EQ(again->TXTDelay->text(), "50") << "a new opening reads the file anew";
}

// Each row gives the keys typed, the text the field then holds and the whole number stored. "7.9"
// stores 7 because the fraction is dropped. "1.2.3" shows "1.23" because the second decimal point
// is refused, and it stores 1. 123456789 is stored as the field's maximum of 99999999.
TEST_F(PrefsWindow, CrawlerFieldsStoreWholeNumbersInsideTheirBounds) {
    struct Case {
        const char* typed;   // keys typed into the field
        const char* shown;   // what the field then holds
        int32_t stored;
    } cases[] = {
        {"", "", 0},                      // empty text stores 0
        {"7.9", "7.9", 7},                // the fraction is dropped
        {"12a-+b3", "123", 123},          // only digits get in
        {"1.2.3", "1.23", 1},             // one decimal point at most
        {"123456789", "123456789", 99999999},   // above the field's maximum
        {"0", "0", 0},
    };
    // The same keys go into both fields, and after Save and a read-back both stored values must
    // match the row.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        WNDPreferences* w = Open();
        TypeInto(w, w->TXTTimeout, c.typed);
        TypeInto(w, w->TXTDelay, c.typed);
        EXPECT_EQ(w->TXTDelay->text().toStdString(), c.shown) << "while it has the focus";
        SaveAndClose(w);
        ReadBack();
        EXPECT_EQ(Preferences::IntegerValue(K::Timeout, -1), c.stored);
        EXPECT_EQ(Preferences::IntegerValue(K::Delay, -1), c.stored);
    }
    // A pasted sign is filtered out as well.
    WNDPreferences* w = Open();
    // Edit > Select All reaches the field with the focus and goes on to other handlers.
    TypeInto(w, w->TXTDelay, "250");
    // With the cursor at 1 and nothing selected, a selection of all three digits can only come
    // from the Select All command.
    w->TXTDelay->setCursorPosition(1);
    // A false return means the command was not consumed by the field and goes on to other
    // handlers.
    EXPECT_FALSE(MenuEnabling::DispatchToFocus("EditSelectAll"));
    EXPECT_EQ(w->TXTDelay->selectedText(), "250");
    // Text set in code is filtered as well. The last case stored a time-out of 0, and
    // Preferences::Timeout() lifts that to 1.
    w->TXTDelay->setText("-40");
    EXPECT_EQ(w->TXTDelay->text(), "40");
    // The time-out the crawler reads never drops below one second, whatever is stored.
    EXPECT_EQ(Preferences::Timeout(), 1);

    // The connection list runs from 2 to 20.
    ASSERT_EQ(w->popMaxConnections->count(), 19);
    // Positions 0 and 18 are the ends of the list and store 2 and 20.
    for (int position : {0, 18}) {
        w = Open();
        w->popMaxConnections->setCurrentIndex(position);
        SaveAndClose(w);
        ReadBack();
        EXPECT_EQ(Preferences::IntegerValue(K::MaxConnections, -1), position + 2);
    }
}

TEST_F(PrefsWindow, OddStoredValuesStillOpenTheWindow) {
    struct Case {
        const char* name;
        std::function<void()> set;
        std::vector<std::string> shown;
    } cases[] = {
        {"positions past the end",
         [] {
             // Positions past the end show the last items: priority 40 shows "1.0", frequency 8
             // shows "never" and 64 connections shows 20.
             Preferences::SetIntegerValue(K::DefaultPriorityListIndex, 40);
             Preferences::SetIntegerValue(K::DefaultFrequencyListIndex, 8);
             Preferences::SetIntegerValue(K::MaxConnections, 64);
         },
         {"1.0", "never", "Enter Date", "ticked", "20", "5", "125"}},
        {"positions before the start",
         [] {
             // Positions before the start show the first items: "0.0", the empty frequency, and 2
             // for a stored 0.
             Preferences::SetIntegerValue(K::DefaultPriorityListIndex, -3);
             Preferences::SetIntegerValue(K::DefaultFrequencyListIndex, -1);
             Preferences::SetIntegerValue(K::MaxConnections, 0);
         },
         {"0.0", "", "Enter Date", "ticked", "2", "5", "125"}},
        {"values of another kind are not read",
         [] {
             // Each value is stored under a kind the window does not read for that key, so the
             // window shows the first-start defaults.
             Preferences::SetStringValue(K::Timeout, "7");
             Preferences::SetDoubleValue(K::MaxConnections, 4.0);
             Preferences::SetIntegerValue(K::CheckVersion, 0);
             Preferences::SetIntegerValue(K::DefaultDate, 2024);
         },
         kFirstStart},
        {"an empty stored date is no date",
         [] { Preferences::SetStringValue(K::DefaultDate, ""); },
         kFirstStart},
    };
    // Every case is written to the file, shown, saved and read back, and after the save the stored
    // count must lie between 2 and 20.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteSettings(c.set);
        WNDPreferences* w = Open();
        EXPECT_EQ(Shown(w), c.shown);
        SaveAndClose(w);
        ReadBack();
        int32_t max = Preferences::IntegerValue(K::MaxConnections, -1);
        EXPECT_GE(max, 2) << "a saved window always stores a listed count";
        EXPECT_LE(max, 20);
    }
}

TEST_F(PrefsWindow, AChosenDateIsStoredAndKeptUntilAnotherIsChosen) {
    WNDPreferences* w = Open();
    // Step the calendar one year on: that is a pick, and the button shows the SQL form.
    auto* poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll] {
        WNDSelectDate* p = WNDSelectDate::Existing();
        if (!p || !p->IsRunning() || !p->isVisible()) return;
        poll->stop();
        // The timer stops and deletes itself after its one use.
        poll->deleteLater();
        QTest::mouseClick(p->BevelButton1, Qt::LeftButton);
        p->hide();
    });
    poll->start();
    QTest::mouseClick(w->BVLEnterDate, Qt::LeftButton);
    const QString chosen = w->BVLEnterDate->text();
    // The chosen date is shown in year-month-day form, and the year must be one past the current
    // one.
    ASSERT_TRUE(QRegularExpression("^\\d{4}-\\d{2}-\\d{2}$").match(chosen).hasMatch()) << chosen.toStdString();
    EXPECT_EQ(chosen.left(4).toInt(), rt::Date().Year() + 1);
    SaveAndClose(w);
    ReadBack();
    EXPECT_EQ(Preferences::StringValue(K::DefaultDate, ""), chosen.toStdString());

    // Left alone, the caption shows the stored date and saving keeps it; the caption
    // "Enter Date" in any case never replaces a stored date.
    w = Open();
    // Reopening shows the stored date as the button's caption, and saving without a change keeps
    // it.
    EXPECT_EQ(w->BVLEnterDate->text(), chosen);
    SaveAndClose(w);
    w = Open();
    // The caption in another letter case still counts as no choice, so the stored date survives
    // the save.
    w->BVLEnterDate->setText("ENTER DATE");
    SaveAndClose(w);
    ReadBack();
    EXPECT_EQ(Preferences::StringValue(K::DefaultDate, ""), chosen.toStdString());
}

TEST_F(PrefsWindow, AFailedWriteClosesQuietlyAndKeepsTheSettingsInMemory) {
    // A plain file where the program's folder belongs: the file cannot be written.
    fs::create_directories(mHome.path());
    // A plain file named like the program's folder leaves nowhere to write the preferences file.
    testenv::WriteWholeFile(mHome / "mapsmith", "not a folder");
    WNDPreferences* w = Open();
    TypeInto(w, w->TXTTimeout, "17");
    SaveAndClose(w);
    // The failure shows up only as a nonzero error and a message text, and TearDown checks that no
    // alert was shown.
    EXPECT_NE(Preferences::pLastError(), 0);
    EXPECT_FALSE(Preferences::LastErrorMessage().empty());
    // The typed 17 is still held in memory after the failed write.
    EXPECT_EQ(Preferences::IntegerValue(K::Timeout, -1), 17) << "kept for the next save at quit";
    // The file in the folder's place is left untouched.
    EXPECT_EQ(testenv::ReadWholeFile(mHome / "mapsmith"), "not a folder");
}

TEST_F(PrefsWindow, ControlsStandWhereTheLayoutPutsThem) {
    WNDPreferences* w = Open();
    struct Place {
        QWidget* control;
        int tab, left, top, width, height;
        const char* caption;
    } places[] = {
        {w->TabPanel1, -1, 20, 4, 516, 272, nullptr},
        {w->StaticText4, 0, 43, 40, 471, 34, nullptr},
        {w->StaticText3, 0, 48, 86, 100, 20, "Default Priority:"},
        {w->popDefaultPriority, 0, 228, 86, 241, 20, nullptr},
        {w->StaticText5, 0, 48, 114, 168, 20, "Default Change Frequency:"},
        {w->PopDefaultFreq, 0, 228, 114, 241, 20, nullptr},
        {w->StaticText6, 0, 48, 144, 161, 20, "Default Modified Date:"},
        {w->BVLEnterDate, 0, 228, 144, 241, 20, nullptr},
        {w->chkCheckUpdate, 0, 50, 198, 240, 20, "Check For New Versions On Open"},
        {w->StaticText7, 1, 43, 40, 471, 34, nullptr},
        {w->StaticText1, 1, 48, 72, 109, 20, "Max Connections:"},
        {w->popMaxConnections, 1, 169, 72, 80, 20, nullptr},
        {w->StaticText8, 1, 48, 97, 472, 37, nullptr},
        {w->StaticText2, 1, 48, 144, 109, 20, "Timeout After:"},
        {w->TXTTimeout, 1, 169, 141, 80, 22, nullptr},
        {w->StaticText9, 1, 255, 144, 71, 20, "seconds"},
        {w->StaticText10, 1, 48, 170, 472, 37, nullptr},
        {w->StaticText11, 1, 48, 217, 117, 20, "Connection Delay:"},
        {w->TXTDelay, 1, 169, 215, 80, 22, nullptr},
        {w->StaticText12, 1, 255, 217, 71, 20, "ms"},
        {w->StaticText13, 1, 48, 242, 472, 27, nullptr},
        {w->PushButton2, -1, 386, 285, 69, 20, "Cancel"},
        {w->PushButton1, -1, 467, 285, 69, 20, "Save"},
    };
    // Each tab is shown and photographed, then every control on it or on both tabs is checked for
    // visibility, position, size and caption.
    for (int tab : {0, 1}) {
        ShowTab(w, tab);
        SaveShot(tab, w);
        for (const Place& p : places) {
            // Skips controls that belong to the other tab.
            if (p.tab != tab && p.tab != -1) continue;
            SCOPED_TRACE(p.control->metaObject()->className() + std::string(" at ") + std::to_string(p.left) + "," +
                         std::to_string(p.top));
            EXPECT_TRUE(p.control->isVisible());
            // mapTo gives the control's corner relative to the window, so nested controls are
            // compared in window coordinates.
            EXPECT_EQ(QRect(p.control->mapTo(w, QPoint(0, 0)), p.control->size()),
                      QRect(p.left, p.top, p.width, p.height));
            if (!p.caption) continue;
            QString text;
            // The caption is read from a label or a button, whichever the control is.
            if (auto* l = qobject_cast<QLabel*>(p.control)) text = l->text();
            else if (auto* b = qobject_cast<QAbstractButton*>(p.control)) text = b->text();
            EXPECT_EQ(text.toStdString(), p.caption);
        }
    }
    EXPECT_EQ(w->TabPanel1->tabText(0), "General Settings");
    EXPECT_EQ(w->TabPanel1->tabText(1), "Link Spidering");
    // The priority list has 11 items, "0.0" through "1.0". The frequency list has 8 items, the
    // first one empty and "always" second.
    EXPECT_EQ(w->popDefaultPriority->itemText(0), "0.0");
    EXPECT_EQ(w->popDefaultPriority->itemText(10), "1.0");
    EXPECT_EQ(w->popDefaultPriority->count(), 11);
    EXPECT_EQ(w->PopDefaultFreq->count(), 8);
    EXPECT_EQ(w->PopDefaultFreq->itemText(1), "always");
}
