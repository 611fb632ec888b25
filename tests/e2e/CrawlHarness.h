#pragma once
// Drives the crawl engine the way the main window does, for the engine's own end-to-end tests
// (the crawl_harness program drives the real window): it owns the stack of URLs to fetch,
// the semaphore that guards the crawl thread's connection, and the dispatch timer with its
// socket pool. Each tick hands at most one URL, from the top of the stack, to a free socket;
// a tick that finds nothing to hand out ends the scan once the thread is not draining and no
// socket is busy or connected.
#include <memory>
#include <string>
#include <vector>

#include "crawler/GLOBALS.h"
#include "crawler/LinkTimer.h"
#include "platform/runtime/FolderItem.h"
#include "platform/runtime/Thread.h"

class CrawlHarness : public MessageReceiver {
public:
    struct Settings {
        int delayMs = 125;       // "Delay"
        int connections = 8;     // "Max_Connections"
        int timeoutSeconds = 5;  // "Timeout"
    };

    explicit CrawlHarness(Settings settings);
    ~CrawlHarness() override;

    // Starts a scan of `url` whose project file goes into `folder` (which must exist).
    void StartCheck(const std::string& url, const rt::FolderItem& folder);
    // Runs the event loop until the scan has ended; false when timeoutMs passed first.
    bool RunToEnd(int timeoutMs);
    // The "Stop" button: returns once the thread has reported "KillThread".
    void Stop();

    MessageValue ReceiveMessage(const std::string& name, const MessageValue& value) override;

    // What a test looks at.
    bool Ended() const { return mEnded; }
    bool CreationFailed() const { return mCreationFailed; }
    std::string DBName;
    std::vector<std::string> URLsToCheck;
    std::vector<std::string> Messages;   // "name value" in arrival order, when KeepLog is set
    bool KeepLog = true;
    rt::FolderItem ProjectFile() const;
    int Ticks = 0;                  // dispatch timer ticks
    int Requests = 0;               // requests started by the ticks
    int UniqueURLChecked = 0, UniqueURLAdded = 0, URLAdded = 0, URLChecked = 0;
    LinkTimer TMR;
    rt::Semaphore cs{1};

private:
    void tick();
    void abortCheck();
    void listResults();

    Settings mSettings;
    rt::FolderItem mFolder;
    bool mEnded = false;
    bool mCreationFailed = false;
    bool mStopping = false;
    bool mCloseCleanUp = false;
};
