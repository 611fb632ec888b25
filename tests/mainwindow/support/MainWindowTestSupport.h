#pragma once
// What every main-window test needs: the program started the way the entry starts it (the
// application object, the real main window, App.Open) on the offscreen platform, inside a
// fresh home folder with its own Documents and preferences folders; message boxes and desktop
// requests recorded; helpers to click, to wait on the event loop and to take screenshots.
//
//     class MyTest : public mwtest::MainWindowTest {};
//     TEST_F(MyTest, Something) {
//         StartProgram();                       // or StartProgram({projectFile})
//         W()->txtURLToCheck->setText("a.b");
//         mwtest::Click(W()->Tabs);
//         EXPECT_EQ(W()->TabPanel1->Value(), WNDMain::TabFilters);
//     }
//
// The version check goes to a local port nobody listens on unless a test sets MakerHost
// itself, so no test leaves 127.0.0.1.
#include <QAbstractButton>
#include <QApplication>
#include <QPixmap>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <sqlite3.h>
#include <string>
#include <vector>

#include "app/App.h"
#include "app/VersionCheck.h"
#include "app/core/Preferences.h"
#include "app/startup/Startup.h"
#include "crawler/core/GLOBALS.h"
#include "mainwindow/WNDMain.h"
#include "platform/carbon/ToolboxPreferences.h"
#include "platform/runtime/Alerts.h"
#include "platform/runtime/Desktop.h"
#include "platform/runtime/EventLoop.h"
#include "platform/runtime/Thread.h"
#include "store/LinkFilter.h"
#include "store/SiteURLS.h"
#include "support/Ports.h"
#include "support/SqlitePeek.h"
#include "support/TestEnv.h"

namespace mwtest {

// One linksinfo row of a crafted project; "0" is the crawler's "not set".
struct PageRow {
    std::string link;
    int resultcode = 200;
    int checked = 2;   // fetched
    std::string modified = "0";
    std::string frequency = "0";
    std::string priority = "0";
};

// A set rule (or "Do Not Add" with an empty value) on the full URL.
inline std::shared_ptr<LinkFilter> Rule(int32_t action, int32_t condition, const std::string& pattern,
                                        const std::string& value = {}, const std::string& column = "link") {
    static const char* const columns[] = {"", "", "priority", "frequency", "modified"};
    auto rule = std::make_shared<LinkFilter>();
    std::string assignment = action > FilterAction::DoNotAdd
                                 ? std::string(columns[action]) + " = " + LinkFilter::SQLLiteral(value)
                                 : std::string();
    rule->AddFilter(action, condition, pattern, column, assignment);
    return rule;
}

// Makes the project file "<folder name> Profile" in `folder` (created when missing) with the
// option "CurrentURL" (none when empty), the given pages and rules, through the store the
// program uses. Returns the project file.
inline rt::FolderItem MakeProject(const std::filesystem::path& folder, const std::string& currentURL,
                                  const std::vector<PageRow>& pages,
                                  const std::vector<std::shared_ptr<LinkFilter>>& rules = {}) {
    std::filesystem::create_directories(folder);
    rt::FolderItem dir(folder);
    auto saved = GLOBALS::Filters;
    {
        SiteURLS db;
        db.NewDB(dir.Name(), dir);
        if (!currentURL.empty()) db.AddOption("CurrentURL", currentURL);
        for (const PageRow& p : pages)
            db.SQLExecute(
                "INSERT INTO linksinfo (link, checked, resultcode, typeid, modified, frequency, priority) "
                "VALUES (?, ?, ?, 1, ?, ?, ?)",
                {p.link, int64_t(p.checked), int64_t(p.resultcode), p.modified, p.frequency, p.priority});
        GLOBALS::Filters = rules;
        db.SaveFilters();
        db.SaveDB();
    }
    GLOBALS::Filters = saved;
    return dir.Child(dir.Name() + " Profile");
}

// nginx's settings for a site without end under /endless/: every page links to two pages
// nobody has asked for yet (their long names make a project file grow fast).
inline const char* const kEndlessSite = R"(
    location /endless/ {
        default_type text/html;
        return 200 "<html><body><p>A page of a site without end.</p><a href=\"/endless/$request_id-aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.html\">a</a> <a href=\"/endless/$request_id-bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.html\">b</a></body></html>";
    }
)";

// The rows of a query on a file, read with a connection of the test's own (read-only); each
// row's columns joined by "|".
inline std::vector<std::string> Query(const std::filesystem::path& file, const std::string& sql) {
    // The rows read before any failure; a file or query that fails gives what was read so far.
    std::vector<std::string> rows = testenv::Peek(file, sql);
    if (!rows.empty() && (rows.back() == "<cannot open>" || rows.back().rfind("<error> ", 0) == 0)) rows.pop_back();
    return rows;
}

// The rows of a list, each row's cells joined by "|".
inline std::vector<std::string> Rows(const MegaListbox* list) {
    std::vector<std::string> rows;
    for (int r = 0; r < list->ListCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < list->columnCount(); ++c) cells << list->Cell(r, c);
        rows.push_back(cells.join("|").toStdString());
    }
    return rows;
}

// Runs the event loop until done() holds or timeoutMs passed; returns done().
inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs = testenv::kHangMs) {
    return testenv::WaitFor(done, timeoutMs);
}

// Lets queued events run for a moment.
inline void Settle(int ms = 20) { rt::DoEvents(ms); }

// Clicks a button with the mouse, in its middle, as a user would (a disabled button ignores
// it).
inline void Click(QAbstractButton* button) {
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
}

// Clicks a widget at a point of its own.
inline void ClickAt(QWidget* widget, QPoint at, Qt::MouseButton b = Qt::LeftButton) {
    QTest::mouseClick(widget, b, Qt::NoModifier, at);
}

using testenv::WhenReady;

// The folder where this test program leaves its screenshots.
inline std::filesystem::path ScreenshotDir() {
    auto dir = std::filesystem::path(MS_BINARY_DIR) / "screenshots" / "mainwindow";
    std::filesystem::create_directories(dir);
    return dir;
}

// Saves what the widget shows as <build>/screenshots/mainwindow/<name>.png and returns the
// path (empty when the picture could not be written).
inline std::filesystem::path Screenshot(QWidget* widget, const std::string& name) {
    QPixmap picture = widget->grab();
    auto path = ScreenshotDir() / (name + ".png");
    if (picture.isNull() || !picture.save(QString::fromStdString(path.string()), "PNG")) return {};
    return path;
}

// The fixture: a fresh home folder per test, the recorders installed; StartProgram runs the
// start steps; TearDown ends the program the way closing its window does.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        env.Set("HOME", home.path().string());
        env.Set("XDG_CONFIG_HOME", (home / "config").string());
        env.Set("XDG_DOCUMENTS_DIR", Documents().string());
        std::filesystem::create_directories(home / "config");
        std::filesystem::create_directories(Documents());
        Preferences::Reset();
        hitoolbox::ResetPreferenceDomains();
        alerts = std::make_shared<rt::AlertRecorder>();
        rt::Alerts::SetBackend(alerts);
        desktop = std::make_shared<rt::DesktopRecorder>();
        rt::Desktop::SetBackend(desktop);
        // The version check at start-up is refused, every time.
        VersionCheck::SetMakerHost("127.0.0.1:" + std::to_string(mNoMaker.port()));
        App::SetFileChooser([this](const std::string& prompt) -> std::optional<rt::FolderItem> {
            chooserPrompts.push_back(prompt);
            if (chosenFiles.empty()) return std::nullopt;
            auto f = chosenFiles.front();
            chosenFiles.erase(chosenFiles.begin());
            return f;
        });
    }

    void TearDown() override {
        if (mStarted) {
            Startup::Finish();
            // The program's own end leaves nothing of a scan behind: a thread left here would
            // outlive the window it reports to.
            EXPECT_EQ(GLOBALS::CollectThread, nullptr) << "a crawl thread outlived the program";
            EXPECT_FALSE(GLOBALS::STOPThreads);
            EXPECT_EQ(rt::Thread::LiveCount(), 0) << "a cooperative thread outlived the program";
        }
        App::SetFileChooser(nullptr);
        VersionCheck::SetMakerHost("");
        rt::Alerts::SetBackend(nullptr);
        rt::Desktop::SetBackend(nullptr);
        Preferences::Reset();
    }

    // Writes settings into the preferences file before the program starts (App.Open reads
    // the file).
    void WritePreferences(const std::function<void()>& set) {
        Preferences::Reset();
        set();
        Preferences::Save();
        Preferences::Reset();
    }

    // The start steps, with files named on the command line.
    void StartProgram(const std::vector<std::string>& documents = {}) {
        Startup::Start(documents);
        mStarted = true;
        Settle();
    }

    WNDMain* W() const { return WNDMain::Existing(); }
    App* A() const { return App::Instance(); }

    std::filesystem::path Documents() const { return home / "Documents"; }
    std::filesystem::path SitesFolder() const { return Documents() / App::kSitesFolderName; }

    // Texts of the message boxes and questions shown so far.
    std::vector<std::string> Boxes() const { return alerts->Texts(); }

    testenv::TempDir home;
    std::shared_ptr<rt::AlertRecorder> alerts;
    std::shared_ptr<rt::DesktopRecorder> desktop;
    // The Open dialog's scripted answers (taken in order; none left: cancelled) and the
    // prompts it was shown with.
    std::vector<rt::FolderItem> chosenFiles;
    std::vector<std::string> chooserPrompts;
    // The environment as the test changes it (env.Set); put back when the fixture goes.
    testenv::ScopedEnv env;

private:
    bool mStarted = false;
    testenv::RefusingPort mNoMaker;
};

}  // namespace mwtest
