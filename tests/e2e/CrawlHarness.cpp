/*
 * Drives a scan through the same ScanControl the main window uses, and records what a test checks.
 * The constructor wires three callbacks into ScanControl: the timer's tick, the timer's abort
 * check, and the scan stopping by itself. StartCheck resets the counters and settings, then starts
 * the scan. Every way the scan can end passes through listResults, which sets the flag that
 * RunToEnd waits on.
 */
#include "CrawlHarness.h"

#include "app/core/Preferences.h"
#include "platform/runtime/EventLoop.h"
#include "platform/runtime/Text.h"

CrawlHarness::CrawlHarness(Settings settings) : mSettings(settings) {
    TMR.OnAction = [this] {
        ++Ticks;
        const size_t waiting = URLsToCheck.size();
        mScan.Tick();
        // A tick counts as a request only if the stack shrank during it: 5 waiting before and 4
        // after counts one, and a tick that takes nothing counts none.
        if (URLsToCheck.size() < waiting) ++Requests;
    };
    TMR.AbortCheck = [this] {
        if (mScan.AbortCheck()) listResults();
    };
    // The thread stopped without being asked (its body failed, or its file cannot be
    // written): the scan ends as after Stop.
    mScan.StoppedByItself = [this] {
        // After Stop or an abort, mEnded is already set, so the scan is not ended a second time.
        if (!mEnded) listResults();
    };
}

void CrawlHarness::StartCheck(const std::string& url, const rt::FolderItem& folder) {
    Messages.clear();
    mEnded = mCreationFailed = false;
    // Zeroed so a second StartCheck on the same harness counts from nothing.
    Ticks = Requests = UniqueURLChecked = UniqueURLAdded = URLAdded = URLChecked = 0;
    mFolder = folder;
    Preferences::SetIntegerValue(Preferences::Keys::Delay, mSettings.delayMs);
    mScan.PoolSize = mSettings.connections;
    Preferences::SetIntegerValue(Preferences::Keys::Timeout, mSettings.timeoutSeconds);
    mScan.Start(url, folder, cs);
}

MessageValue CrawlHarness::ReceiveMessage(const std::string& name, const MessageValue& value) {
    // The scan gets each message before it is logged or counted.
    mScan.Receive(name, value);
    std::string text = value.value_or("");
    if (KeepLog) Messages.push_back(name + (value ? " " + text : ""));
    if (rt::EqualsIgnoreCase(name, CrawlMessage::kUniqueURLAdded)) {
        ++UniqueURLAdded;
    } else if (rt::EqualsIgnoreCase(name, CrawlMessage::kUniqueURLChecked)) {
        ++UniqueURLChecked;
    } else if (rt::EqualsIgnoreCase(name, CrawlMessage::kURLAdded)) {
        ++URLAdded;
    } else if (rt::EqualsIgnoreCase(name, CrawlMessage::kURLChecked)) {
        ++URLChecked;
    } else if (rt::EqualsIgnoreCase(name, CrawlMessage::kDBFailed)) {
        mCreationFailed = true;
        // Ending is posted to the main flow, not done inside this call.
        rt::PostToMainFlow([this] { listResults(); });
    } else if (rt::EqualsIgnoreCase(name, CrawlMessage::kDBCreated)) {
        DBName = text;
    }
    return std::nullopt;
}

void CrawlHarness::Stop() {
    mScan.RequestStop();
    // Waits at most 60000 ms; the scan is ended even if the stop has not settled by then.
    rt::RunUntil([this] { return mScan.StopSettled(); }, 60000);
    listResults();
}

void CrawlHarness::listResults() {
    // Ending the scan commits and closes the thread's connection.
    mScan.End();
    mEnded = true;
}

bool CrawlHarness::RunToEnd(int timeoutMs) {
    return rt::RunUntil([this] { return mEnded; }, timeoutMs);
}

rt::FolderItem CrawlHarness::ProjectFile() const {
    // A folder named "fixture" gives the file "fixture Profile" inside it.
    return mFolder.Child(mFolder.Name() + " Profile");
}
