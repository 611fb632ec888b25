#include "crawler/CollectURLs.h"

#include <sqlite3.h>

#include "crawler/core/PageLinks.h"
#include "platform/runtime/Alerts.h"
#include "platform/runtime/EventLoop.h"
#include "platform/runtime/Database.h"
#include "store/SiteURLS.h"

CollectURLs::CollectURLs(MessageReceiver* receiver, rt::Semaphore* cs) : mMessage(receiver), mCS(cs) {}

CollectURLs::~CollectURLs() {
    // The body uses members of this class: end it while they still exist.
    Kill();
    // (A thread let go of late must not clear the stop request of the scan after it.)
    if (!GLOBALS::CollectThread) GLOBALS::STOPThreads = false;
    if (MyDB) MyDB->CloseDB();
}

void CollectURLs::Retire() {
    if (!mRetired) {
        mRetired = true;
        mMessage = nullptr;
        Rested = nullptr;
        if (MyDB) {
            MyDB->mMessage = nullptr;
            MyDB->Unwritable = nullptr;
        }
        MyQueue.clear();
    }
    if (rt::Thread::Current() == this) {
        rt::PostToMainFlow([self = weak_from_this()] {
            if (auto thread = self.lock()) thread->Retire();
        });
        return;
    }
    Kill();
    Scanning = false;
    if (MyDB) MyDB->CloseDB();
}

void CollectURLs::Run() {
    try {
        if (!DBCreated) firstRun();
        // Pages handed over while the first run was still going (the receiver's handling of
        // "DBCreated" gives the event loop turns) are drained now rather than left waiting.
        if (DBCreated && !mFailed) drain();
    } catch (...) {
        // The scan cannot go on: nothing is draining any more, the receiver hears that the
        // thread has stopped, and the error takes the program's unhandled-error path.
        mFailed = true;
        Scanning = false;
        MyQueue.clear();
        if (mMessage && !mKillSent) {
            mKillSent = true;
            mMessage->ReceiveMessage(CrawlMessage::kKillThread, std::nullopt);
        }
        throw;
    }
}

void CollectURLs::firstRun() {
    std::string fileName;
    {
        rt::SemaphoreGuard guard(*mCS);
        MyDB = std::make_shared<SiteURLS>();
        // A project may have been copied or renamed: a rescan writes the file that was
        // opened, never a neighbour that happens to carry the folder's name.
        if (ProjectFile.IsSet())
            MyDB->CreateDB(ProjectFile);
        else
            MyDB->NewDB(SiteFolder.Name(), SiteFolder);
        if (MyDB->LastErrorCode != 0 || !MyDB->LinksDb) {
            // No project file: the store has told the user; fetching into a dead connection
            // would only lose every result, so the scan ends here.
            mFailed = true;
            MyDB.reset();
            guard.Release();
            if (mMessage) mMessage->ReceiveMessage(CrawlMessage::kDBFailed, SiteFolder.Name());
            return;
        }
        MyDB->LinksDb->SetPageCacheKiB(kScanCacheKiB);
        // The tables are new and only this store writes into them during the scan.
        MyDB->KeepLinkKeys();
        MyDB->Failures = Failures;
        MyDB->Unwritable = [this](int code) { unwritable(code); };
        MyDB->mMessage = mMessage;
        DBCreated = true;
        MyDB->SaveFilters();
        MyDB->AddOption("CurrentURL", BaseURL);
        MyDB->AddBaseURL(BaseURL);
        MyDB->WriteOptionsToDB();
        mLastCommitMs = rt::Milliseconds();
        fileName = MyDB->DataBaseFile.Name();
    }
    if (mUnwritable) {
        // Not even the rules and the start URL could be written: the scan never begins.
        MyDB->CloseDB();
        if (mMessage) mMessage->ReceiveMessage(CrawlMessage::kDBFailed, SiteFolder.Name());
        return;
    }
    if (mMessage) mMessage->ReceiveMessage(CrawlMessage::kDBCreated, fileName);
}

void CollectURLs::drain() {
    Scanning = true;
    while (!MyQueue.empty()) {
        URLQueue q = std::move(MyQueue.back());
        MyQueue.pop_back();
        FindLinks(q);
        if (stopWanted()) {
            StopMe();
            break;
        }
        rt::Thread::Yield();
    }
    Scanning = false;
    if (Rested && !mRetired) Rested();
}

void CollectURLs::AddQueue(URLQueue q) {
    if (!MyDB || mRetired) return;
    {
        rt::SemaphoreGuard guard(*mCS);
        // Waiting for the semaphore runs other events: a Stop, a new project or the end of the
        // program may have ended this scan meanwhile, and its outcomes go nowhere.
        if (mRetired) return;
        MyDB->SETCheckedURL(q.OriginalURL, q.HTTPStatus, q.MyDate);
        if (mRetired) return;
        // Outcomes without a page never reach FindLinks; they are work a crash must not lose.
        if (commitDue()) commit();
    }
    if ((q.Content.empty() && q.Location.empty()) || mFailed) return;
    MyQueue.push_back(std::move(q));
    if (!Scanning) Start();   // harmless when the thread is already started
}

void CollectURLs::StopMe() {
    MyQueue.clear();
    Scanning = false;
    if (!mKillSent && mMessage) {
        mKillSent = true;
        mMessage->ReceiveMessage(CrawlMessage::kKillThread, std::nullopt);
    }
}

void CollectURLs::StopIfIdle() {
    if (!Scanning) StopMe();
}

void CollectURLs::unwritable(int code) {
    mUnwritable = true;
    mFailed = true;
    std::string cause;
    switch (code & 0xFF) {
        case SQLITE_FULL: cause = "the disk is full"; break;
        case SQLITE_READONLY: cause = "it is read-only"; break;
        default: cause = "the disk reported an error"; break;
    }
    rt::Alerts::MsgBox("The Scan Was Stopped", "The project file could not be written because " + cause +
                                                   ". The scan was stopped; the pages saved before that are kept.");
    // A draining thread notices by itself, between two links; a resting one is stopped here.
    if (DBCreated && !Scanning && rt::Thread::Current() != this) StopMe();
}

void CollectURLs::FindLinks(const URLQueue& q) {
    // A redirect names its target in its header, not always in its body (which may be empty,
    // not HTML, or link nowhere): the target is a link of the page asked for.
    if (!q.Location.empty() && !stopWanted()) {
        std::string target = q.Location.substr(0, q.Location.find('#'));
        if (!target.empty()) {
            {
                rt::SemaphoreGuard guard(*mCS);
                MyDB->AddURLToCheck(target, q.OriginalURL, 0);
            }
            ++Iterations;
        }
    }
    if (!q.Content.empty() && !stopWanted()) {
        const PageLinks::Links links(q.Content, q.Charset, q.Referrer);
        for (size_t i = 0; i < links.Count() && !stopWanted(); ++i) {
            const std::string url = links.URL(i);
            if (!url.empty()) {
                {
                    rt::SemaphoreGuard guard(*mCS);
                    MyDB->AddURLToCheck(url, q.Referrer, static_cast<int64_t>(links.Position(i)));
                }
                ++Iterations;
            }
            rt::Thread::Yield();
        }
        rt::Thread::Yield();
    }
    ++Iterations;
    // Once a stop is wanted the semaphore is not asked for again: the connection is committed
    // when the scan ends, and a wait here could outlast the stop itself.
    if (commitDue() && !stopWanted()) {
        rt::SemaphoreGuard guard(*mCS);
        commit();
    }
}

bool CollectURLs::commitDue() const {
    return Iterations >= kCommitEvery || rt::Milliseconds() - mLastCommitMs >= int64_t{kCommitSeconds} * 1000;
}

void CollectURLs::commit() {
    Iterations = 0;
    mLastCommitMs = rt::Milliseconds();
    if (!MyDB) return;
    MyDB->CommitDB();
    // A commit that failed may have taken the transaction's rows with it: the addresses kept
    // in memory are then no longer sure to be in the file.
    if (MyDB->LinksDb && MyDB->LinksDb->Error()) MyDB->ForgetLinkKeys();
}
