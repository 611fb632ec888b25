// The crawl's shared state: whether a scan is at work is read from the current crawl thread.
#include <gtest/gtest.h>

#include "crawler/CollectURLs.h"
#include "crawler/core/GLOBALS.h"
#include "platform/runtime/Alerts.h"
#include "platform/runtime/EventLoop.h"
#include "support/TestEnv.h"

namespace {
struct Quiet : MessageReceiver {
    MessageValue ReceiveMessage(const std::string&, const MessageValue&) override { return std::nullopt; }
};

URLQueue Page(const std::string& url) {
    URLQueue q;
    q.OriginalURL = q.Referrer = url;
    q.Content = "<a href=\"next.html\">next</a>";
    q.HTTPStatus = 200;
    return q;
}
}  // namespace

TEST(SharedState, IsScanningAsksTheCurrentCrawlThreadOnly) {
    rt::Alerts::SetBackend(std::make_shared<rt::AlertRecorder>());
    testenv::TempDir dir;
    Quiet receiver;
    rt::Semaphore cs(1);
    auto thread = std::make_shared<CollectURLs>(&receiver, &cs);
    thread->BaseURL = "http://www.site.test/";
    thread->SiteFolder = rt::FolderItem(dir.path());
    GLOBALS::CollectThread = thread;
    EXPECT_FALSE(GLOBALS::IsScanning()) << "a thread with nothing to do";
    thread->Start();
    ASSERT_TRUE(rt::RunUntil([&] { return thread->DBCreated && !thread->IsRunning(); }, 10000));
    EXPECT_FALSE(GLOBALS::IsScanning()) << "the project is made, no page has come";

    // A page handed over is work from that moment, before the thread has begun on it.
    thread->AddQueue(Page("http://www.site.test/"));
    EXPECT_TRUE(GLOBALS::IsScanning());
    ASSERT_TRUE(rt::RunUntil([&] { return !thread->IsScanning(); }, 10000));
    EXPECT_FALSE(GLOBALS::IsScanning()) << "the page's links are taken";

    // No thread, or another in its place, is what counts, whatever the last one holds.
    thread->AddQueue(Page("http://www.site.test/next.html"));
    ASSERT_TRUE(thread->IsScanning());
    GLOBALS::CollectThread.reset();
    EXPECT_FALSE(GLOBALS::IsScanning()) << "no thread set";
    auto idle = std::make_shared<CollectURLs>(&receiver, &cs);
    GLOBALS::CollectThread = idle;
    EXPECT_FALSE(GLOBALS::IsScanning()) << "an idle thread set in its place";
    GLOBALS::CollectThread = thread;
    EXPECT_TRUE(GLOBALS::IsScanning()) << "the busy one set again";
    GLOBALS::CollectThread.reset();

    ASSERT_TRUE(rt::RunUntil([&] { return !thread->IsScanning(); }, 10000));
    thread.reset();
    rt::Alerts::SetBackend(nullptr);
}
