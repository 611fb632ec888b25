#include "crawler/ScanControl.h"

#include "app/core/Preferences.h"
#include "crawler/CollectURLs.h"
#include "crawler/CollectURLsSocket.h"
#include "crawler/http/CookieList.h"
#include "crawler/http/HTTPModule.h"
#include "platform/runtime/EventLoop.h"
#include "platform/runtime/Text.h"
#include "store/WriteFailures.h"

ScanControl::ScanControl(LinkTimer& timer, URLStack& waiting, MessageReceiver& receiver)
    : mTimer(timer), mWaiting(waiting), mReceiver(receiver) {}

ScanControl::~ScanControl() { End(); }

void ScanControl::Start(const std::string& url, const rt::FolderItem& folder, rt::Semaphore& cs,
                        const rt::FolderItem& projectFile) {
    End();
    HTTPModule::Cookies = std::make_shared<CookieList>();
    GLOBALS::STOPThreads = false;
    mFailures = std::make_shared<WriteFailures>();
    auto thread = std::make_shared<CollectURLs>(&mReceiver, &cs);
    thread->BaseURL = url;
    thread->SiteFolder = folder;
    thread->ProjectFile = projectFile;
    thread->Failures = mFailures;
    // A thread at rest may have ended the scan: the end test is due.
    thread->Rested = [this] { mTimer.TickSoon(); };
    GLOBALS::CollectThread = thread;
    thread->Start();
}

void ScanControl::Receive(const std::string& name, const MessageValue& value) {
    using namespace CrawlMessage;
    if (rt::EqualsIgnoreCase(name, kUniqueURLAdded)) {
        mWaiting.push_back(value.value_or(std::string()));
        mTimer.TickSoon();
    } else if (rt::EqualsIgnoreCase(name, kDBCreated)) {
        buildPool();
    } else if (rt::EqualsIgnoreCase(name, kKillThread)) {
        mThreadStopped = true;
        if (!mStopRequested) {
            // Nobody asked it to stop: its project file cannot be written, or its body failed.
            // The owner ends the scan from the main flow, once this message has been handled.
            const uint64_t serial = mSerial;
            rt::PostToMainFlow([this, serial] {
                if (mSerial == serial && StoppedByItself) StoppedByItself();
            });
        }
    } else if (rt::EqualsIgnoreCase(name, kDBFailed)) {
        // Sent from the thread's own body: it is let go of once that body has returned.
        const uint64_t serial = mSerial;
        rt::PostToMainFlow([this, serial] {
            if (mSerial == serial) End();
        });
    }
}

void ScanControl::buildPool() {
    const int32_t count = PoolSize > 0 ? PoolSize : Preferences::MaxConnections();
    // The sockets of an earlier scan go; the new pool is filled place by place, the event loop
    // getting its turn after each socket.
    mTimer.Sockets.clear();
    mTimer.Sockets.resize(static_cast<size_t>(std::max(count, 0)));
    for (int32_t i = 0; i < count; ++i) {
        auto socket = std::make_shared<CollectURLsSocket>();
        // At "Delay" 0 a freed socket gets its next URL without waiting for the loop's pass.
        socket->Freed = [this] { mTimer.TickSoon(); };
        mTimer.Sockets[static_cast<size_t>(i)] = std::move(socket);
        rt::Thread::Yield();
    }
    mTimer.SetPeriod(Preferences::Delay());
    mTimer.SetMode(rt::Timer::ModeMultiple);
}

void ScanControl::Tick() {
    std::shared_ptr<CollectURLsSocket> socket;
    if (!mTimer.GetNextAvailableSocket(socket)) {
        mTimer.NothingToDo();   // until a socket is freed
        return;
    }
    std::string url;
    if (!mWaiting.empty()) {
        // Last found, first fetched.
        url = mWaiting.back();
        mWaiting.pop_back();
    }
    if (!url.empty()) {
        socket->InUse = true;
        socket->MyURL = url;
        socket->Get(url, Preferences::Timeout());
        return;
    }
    // Nothing left to hand out: the scan is over once no page waits to be scanned and no
    // socket is still busy or connected.
    if (!GLOBALS::IsScanning() && mTimer.AllSocketsDone())
        mTimer.mAbortCheck();
    else if (mWaiting.empty())
        mTimer.NothingToDo();   // until a URL is found, a socket freed or the thread at rest
}

bool ScanControl::AbortCheck() {
    if (mTimer.GetMode() == rt::Timer::ModeOff) return false;
    mTimer.SetMode(rt::Timer::ModeOff);
    mTimer.StopAllSockets();
    return true;
}

void ScanControl::RequestStop() {
    mStopRequested = true;
    GLOBALS::STOPThreads = true;
    mTimer.SetMode(rt::Timer::ModeOff);
    mTimer.StopAllSockets();
    StopSettled();
}

bool ScanControl::StopSettled() {
    if (mThreadStopped) return true;
    if (auto thread = GLOBALS::CollectThread; thread && thread->WaitsForSemaphore()) {
        // It waits for its connection's semaphore, which only the main flow can hold besides
        // it: a step lower down on the main flow (a fetch outcome being recorded) holds it or
        // has it handed over, and cannot go on before this stop is over. The thread would wait
        // for ever; its page is given up here, as Stop gives up every page not scanned yet.
        thread->Kill();
        mThreadStopped = true;
        return true;
    }
    // A thread in the middle of a page notices the stop flag and reports "KillThread"; a
    // resting one has no page to notice it with and would never report, so it is told here.
    if (GLOBALS::IsScanning()) return false;
    if (auto thread = GLOBALS::CollectThread) thread->StopIfIdle();
    if (!GLOBALS::CollectThread) mThreadStopped = true;   // no thread at all: nothing to wait for
    return mThreadStopped;
}

void ScanControl::End() {
    ++mSerial;
    mStopRequested = false;
    mThreadStopped = false;
    mTimer.SetMode(rt::Timer::ModeOff);
    mTimer.StopAllSockets();
    mWaiting.clear();
    // Taken out of the global first: whatever runs while the thread is being ended already
    // sees no scan.
    std::shared_ptr<CollectURLs> thread = std::move(GLOBALS::CollectThread);
    GLOBALS::CollectThread.reset();
    if (thread) thread->Retire();
    GLOBALS::STOPThreads = false;
}
