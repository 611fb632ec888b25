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
#include <string>
#include <vector>

#include "app/App.h"
#include "app/VersionCheck.h"
#include "app/core/Preferences.h"
#include "app/startup/Startup.h"
#include "crawler/GLOBALS.h"
#include "mainwindow/WNDMain.h"
#include "platform/runtime/Alerts.h"
#include "platform/runtime/Desktop.h"
#include "platform/runtime/EventLoop.h"
#include "support/TestEnv.h"

namespace mwtest {

// Runs the event loop until done() holds or timeoutMs passed; returns done().
inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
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

// Runs `act` from the event loop once `ready` holds, so a test can start a modal window and
// still press its buttons.
inline void WhenReady(std::function<bool()> ready, std::function<void()> act) {
    auto* poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, ready, act] {
        if (!ready()) return;
        poll->stop();
        poll->deleteLater();
        act();
    });
    poll->start();
}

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
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DOCUMENTS_DIR"}) {
            const char* v = std::getenv(name);
            mSavedEnv.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
        }
        setenv("HOME", home.path().c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
        setenv("XDG_DOCUMENTS_DIR", Documents().c_str(), 1);
        std::filesystem::create_directories(home / "config");
        std::filesystem::create_directories(Documents());
        Preferences::Reset();
        alerts = std::make_shared<rt::AlertRecorder>();
        rt::Alerts::SetBackend(alerts);
        desktop = std::make_shared<rt::DesktopRecorder>();
        rt::Desktop::SetBackend(desktop);
        VersionCheck::SetMakerHost("127.0.0.1:" + std::to_string(testenv::FreePort()));
        App::SetFileChooser([this](const std::string& prompt) -> std::optional<rt::FolderItem> {
            chooserPrompts.push_back(prompt);
            if (chosenFiles.empty()) return std::nullopt;
            auto f = chosenFiles.front();
            chosenFiles.erase(chosenFiles.begin());
            return f;
        });
    }

    void TearDown() override {
        if (mStarted) Startup::Finish();
        App::SetFileChooser(nullptr);
        VersionCheck::SetMakerHost("");
        rt::Alerts::SetBackend(nullptr);
        rt::Desktop::SetBackend(nullptr);
        Preferences::Reset();
        GLOBALS::CollectThread.reset();
        GLOBALS::STOPThreads = false;
        for (auto& [name, value] : mSavedEnv) {
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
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

private:
    bool mStarted = false;
    std::vector<std::pair<std::string, std::optional<std::string>>> mSavedEnv;
};

}  // namespace mwtest
