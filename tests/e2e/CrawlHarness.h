#pragma once
// Plays the main window's part in a scan for the crawl engine's own end-to-end tests (the
// crawl_harness program drives the real window): it owns the stack of URLs to fetch, the
// semaphore that guards the crawl thread's connection and the dispatch timer with its socket
// pool, and leaves the scan's control (start, dispatch, end test, stop, teardown) to the same
// ScanControl the window uses. What it adds is what a test looks at: the messages in order,
// their counts, the ticks and the requests they started.
#include <memory>
#include <string>
#include <vector>

#include "crawler/core/GLOBALS.h"
#include "crawler/LinkTimer.h"
#include "crawler/ScanControl.h"
#include "crawler/URLStack.h"
#include "platform/runtime/FolderItem.h"
#include "platform/runtime/Thread.h"

class CrawlHarness : public MessageReceiver {
public:
    struct Settings {
        int delayMs = 125;       // "Delay"
        int connections = 8;     // "Max_Connections"
        int timeoutSeconds = 5;  // "Timeout"
    };

    // "Delay" and "Timeout" become the program's preferences (in memory) when a scan starts;
    // the pool has exactly `connections` sockets.
    explicit CrawlHarness(Settings settings);

    // Starts a scan of `url` whose project file goes into `folder` (which must exist).
    void StartCheck(const std::string& url, const rt::FolderItem& folder);
    // Runs the event loop until the scan has ended; false when timeoutMs passed first.
    bool RunToEnd(int timeoutMs);
    // The "Stop" button: returns once the thread has stopped and the scan is ended.
    void Stop();

    MessageValue ReceiveMessage(const std::string& name, const MessageValue& value) override;

    // What a test looks at.
    bool Ended() const { return mEnded; }
    bool CreationFailed() const { return mCreationFailed; }
    std::string DBName;
    std::vector<std::string> Messages;   // "name value" in arrival order, when KeepLog is set
    bool KeepLog = true;
    rt::FolderItem ProjectFile() const;
    int Ticks = 0;                  // dispatch timer ticks
    int Requests = 0;               // requests started by the ticks
    int UniqueURLChecked = 0, UniqueURLAdded = 0, URLAdded = 0, URLChecked = 0;
    URLStack URLsToCheck;
    LinkTimer TMR;
    rt::Semaphore cs{1};

private:
    void listResults();

    Settings mSettings;
    rt::FolderItem mFolder;
    bool mEnded = false;
    bool mCreationFailed = false;
    // Declared last: a scan still running ends before the timer, the stack and the semaphore go.
    ScanControl mScan{TMR, URLsToCheck, *this};
};
