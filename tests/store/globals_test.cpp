// The crawl's shared state. The crawl thread's class is not part of these tests; this stand-in
// has what the shared state reads of it, its scanning flag.
#include <gtest/gtest.h>

#include "crawler/GLOBALS.h"

class CollectURLs {
public:
    bool IsScanning = false;
};

TEST(SharedState, IsScanningNeedsASetThreadThatIsScanning) {
    GLOBALS::CollectThread.reset();
    EXPECT_FALSE(GLOBALS::IsScanning());
    auto thread = std::make_shared<CollectURLs>();
    GLOBALS::CollectThread = thread;
    EXPECT_FALSE(GLOBALS::IsScanning());
    thread->IsScanning = true;
    EXPECT_TRUE(GLOBALS::IsScanning());
    // Clearing the thread ends the scan as far as anyone can tell, whatever its last state.
    GLOBALS::CollectThread.reset();
    EXPECT_FALSE(GLOBALS::IsScanning());
    EXPECT_TRUE(thread->IsScanning);
}
