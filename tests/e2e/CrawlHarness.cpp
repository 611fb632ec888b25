#include "CrawlHarness.h"

#include "crawler/CollectURLs.h"
#include "crawler/CollectURLsSocket.h"
#include "crawler/http/HTTPModule.h"
#include "platform/runtime/EventLoop.h"
#include "platform/runtime/Text.h"

CrawlHarness::CrawlHarness(Settings settings) : mSettings(settings) {
    TMR.OnAction = [this] { tick(); };
    TMR.AbortCheck = [this] { abortCheck(); };
}

CrawlHarness::~CrawlHarness() {
    TMR.SetMode(rt::Timer::ModeOff);
    TMR.StopAllSockets();
    GLOBALS::CollectThread.reset();
}

void CrawlHarness::StartCheck(const std::string& url, const rt::FolderItem& folder) {
    URLsToCheck.clear();
    Messages.clear();
    mEnded = mCreationFailed = mStopping = mCloseCleanUp = false;
    Ticks = Requests = UniqueURLChecked = UniqueURLAdded = URLAdded = URLChecked = 0;
    mFolder = folder;
    HTTPModule::Cookies = std::make_shared<CookieList>();
    GLOBALS::STOPThreads = false;
    auto thread = std::make_shared<CollectURLs>(this, &cs);
    thread->BaseURL = url;
    thread->SiteFolder = folder;
    GLOBALS::CollectThread = thread;
    thread->Start();
}

MessageValue CrawlHarness::ReceiveMessage(const std::string& name, const MessageValue& value) {
    std::string text = value.value_or("");
    if (KeepLog) Messages.push_back(name + (value ? " " + text : ""));
    if (rt::EqualsIgnoreCase(name, CrawlMessage::kUniqueURLAdded)) {
        ++UniqueURLAdded;
        URLsToCheck.push_back(text);
    } else if (rt::EqualsIgnoreCase(name, CrawlMessage::kUniqueURLChecked)) {
        ++UniqueURLChecked;
    } else if (rt::EqualsIgnoreCase(name, CrawlMessage::kURLAdded)) {
        ++URLAdded;
    } else if (rt::EqualsIgnoreCase(name, CrawlMessage::kURLChecked)) {
        ++URLChecked;
    } else if (rt::EqualsIgnoreCase(name, CrawlMessage::kKillThread)) {
        mCloseCleanUp = true;
        // A thread that stops without being asked has failed: the scan ends as after Stop.
        if (!mStopping) rt::PostToMainFlow([this] {
            if (!mEnded) {
                TMR.SetMode(rt::Timer::ModeOff);
                TMR.StopAllSockets();
                listResults();
            }
        });
    } else if (rt::EqualsIgnoreCase(name, CrawlMessage::kDBFailed)) {
        mCreationFailed = true;
        rt::PostToMainFlow([this] { listResults(); });
    } else if (rt::EqualsIgnoreCase(name, CrawlMessage::kDBCreated)) {
        DBName = text;
        TMR.Sockets.clear();
        for (int i = 0; i < mSettings.connections; ++i) {
            TMR.Sockets.push_back(std::make_shared<CollectURLsSocket>());
            rt::Thread::Yield();
        }
        TMR.SetPeriod(mSettings.delayMs);
        TMR.SetMode(rt::Timer::ModeMultiple);
    }
    return std::nullopt;
}

void CrawlHarness::tick() {
    ++Ticks;
    std::shared_ptr<CollectURLsSocket> socket;
    if (!TMR.GetNextAvailableSocket(socket)) return;
    std::string url;
    if (!URLsToCheck.empty()) {
        url = URLsToCheck.back();
        URLsToCheck.pop_back();
    }
    if (!url.empty()) {
        ++Requests;
        socket->InUse = true;
        socket->MyURL = url;
        socket->Get(url, mSettings.timeoutSeconds);
        return;
    }
    if (!GLOBALS::IsScanning() && TMR.AllSocketsDone()) TMR.mAbortCheck();
}

void CrawlHarness::abortCheck() {
    if (TMR.GetMode() == rt::Timer::ModeOff) return;
    TMR.SetMode(rt::Timer::ModeOff);
    TMR.StopAllSockets();
    listResults();
}

void CrawlHarness::Stop() {
    mStopping = true;
    GLOBALS::STOPThreads = true;
    TMR.SetMode(rt::Timer::ModeOff);
    TMR.StopAllSockets();
    if (!mCloseCleanUp) {
        // A draining thread notices the flag by itself; an idle one is told here.
        if (auto t = GLOBALS::CollectThread) t->StopIfIdle();
        rt::RunUntil([this] { return mCloseCleanUp; }, 60000);
    }
    mCloseCleanUp = false;
    listResults();
}

void CrawlHarness::listResults() {
    // Dropping the thread commits and closes its connection.
    GLOBALS::CollectThread.reset();
    mEnded = true;
}

bool CrawlHarness::RunToEnd(int timeoutMs) {
    return rt::RunUntil([this] { return mEnded; }, timeoutMs);
}

rt::FolderItem CrawlHarness::ProjectFile() const {
    return mFolder.Child(mFolder.Name() + " Profile");
}
