// The crawl's shared state: whether a scan is at work is read from the crawl thread itself.
#include <gtest/gtest.h>

#include "crawler/CollectURLs.h"
#include "crawler/core/GLOBALS.h"

TEST(SharedState, IsScanningFollowsTheSetCrawlThread) {
    rt::Semaphore cs(1);
    GLOBALS::CollectThread.reset();
    EXPECT_FALSE(GLOBALS::IsScanning());
    auto thread = std::make_shared<CollectURLs>(nullptr, &cs);
    GLOBALS::CollectThread = thread;
    EXPECT_FALSE(GLOBALS::IsScanning());

    // A page handed over and not yet scanned is work, as is a run draining the queue.
    thread->MyQueue.emplace_back();
    EXPECT_TRUE(GLOBALS::IsScanning());
    thread->MyQueue.clear();
    thread->Scanning = true;
    EXPECT_TRUE(GLOBALS::IsScanning());

    // Clearing the thread ends the scan as far as anyone can tell, whatever its last state.
    GLOBALS::CollectThread.reset();
    EXPECT_FALSE(GLOBALS::IsScanning());
    EXPECT_TRUE(thread->IsScanning());
    thread->Scanning = false;
}
