#pragma once
// The crawl thread of a scan. Its first run creates the project file, stores the rules and the
// start URL and announces "DBCreated"; afterwards it is woken whenever a crawler socket hands
// it a fetched page, extracts the page's links and offers each to the URL store. Every result
// of a scan is written through this thread's own connection, under the window's semaphore.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "crawler/core/GLOBALS.h"
#include "platform/runtime/FolderItem.h"
#include "platform/runtime/Thread.h"

class SiteURLS;
class WriteFailures;

class CollectURLs : public rt::Thread, public std::enable_shared_from_this<CollectURLs> {
public:
    // The receiver gets the thread's and the store's messages; `cs` is the window's semaphore
    // that serialises every use of this thread's project connection.
    CollectURLs(MessageReceiver* receiver, rt::Semaphore* cs);
    ~CollectURLs() override;

    std::vector<URLQueue> MyQueue;    // pages waiting for link extraction, taken from the end
    bool Scanning = false;            // a run is draining MyQueue
    MessageReceiver* mMessage = nullptr;
    int Iterations = 0;               // links offered plus pages scanned since the last commit
    std::shared_ptr<SiteURLS> MyDB;
    bool DBCreated = false;
    std::string BaseURL;
    rt::FolderItem SiteFolder;
    // The project file a rescan re-creates: the one the window has open. Unset for a new
    // site, whose file is named after SiteFolder ("<folder name> Profile").
    rt::FolderItem ProjectFile;

    // True while pages wait or are being scanned: a page handed over but not scanned yet
    // keeps the scan alive, so its links cannot be lost to an early end of the scan.
    bool IsScanning() const { return Scanning || !MyQueue.empty(); }
    // The project file could not be created, or can no longer be written: the scan cannot go on.
    bool Failed() const { return mFailed; }
    // What this scan has told the user of its failed writes; set by the scan's owner before
    // the start, handed to the store when the project file is made.
    std::shared_ptr<WriteFailures> Failures;
    // Told each time the thread has scanned every page handed to it and comes to rest (the
    // scan may be over then); set by the scan's owner before the start.
    std::function<void()> Rested;

    // Ends this thread for good, at the end of its scan: from now on nothing it does reaches
    // the receiver or the project file, its body is ended (its stack unwound, so it lets go of
    // the semaphore) and its connection is committed and closed. Asked on the thread itself,
    // the body is left to come back first and the rest is done on the main flow.
    void Retire();

    void Run() override;
    // Records a fetch outcome and queues its page, or a redirect's target, for the thread
    // (taken over, not copied); on the event loop.
    void AddQueue(URLQueue q);
    void StopMe();
    void FindLinks(const URLQueue& q);
    // Stop pressed: a draining thread notices the stop flag by itself; an idle one has no
    // page to notice it with, so it reports "KillThread" here.
    void StopIfIdle();

    // The commit interval, in links offered plus pages scanned.
    static constexpr int kCommitEvery = 1000;
    // On a slow site those take long to come together; the work is also committed once this
    // many seconds (of the runtime's clock) have passed since the last commit, so a crash
    // loses seconds of a scan, not all of it.
    static constexpr int kCommitSeconds = 3;
    // The page cache of the scan's own connection, in KiB. The scan's look-ups are answered
    // from memory (SiteURLS::KeepLinkKeys); what the file still serves are the rows a fetch
    // result updates and the link index's insertion points. A larger cache measured no faster
    // at 100,000 and 300,000 pages and costs its size in memory.
    static constexpr int kScanCacheKiB = 4 * 1024;

private:
    // Stop was pressed, the project file cannot be written, or the scan is over.
    bool stopWanted() const { return GLOBALS::STOPThreads || mUnwritable || mRetired; }
    // The store's first failure that no later write can cure: the scan stops, with one box.
    void unwritable(int code);
    void firstRun();
    void drain();
    // The count or the time since the last commit calls for a commit.
    bool commitDue() const;
    // With `cs` held.
    void commit();
    rt::Semaphore* mCS;
    bool mFailed = false;
    bool mKillSent = false;
    bool mUnwritable = false;
    bool mRetired = false;
    int64_t mLastCommitMs = 0;   // runtime clock
};
