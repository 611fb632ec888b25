#pragma once
// The cooperative thread that writes one upload body to the data connection, yielding after
// every block so the window and the control connection go on while it sends.
#include <memory>

#include "platform/runtime/Thread.h"

class ftpDataSocket_OLD;

class uploadThread : public rt::Thread {
public:
    ftpDataSocket_OLD* parent = nullptr;   // set before Start
    void Run() override;

    // The size of the blocks a file is sent in.
    static constexpr size_t kBlockSize = 512;

private:
    friend class ftpDataSocket_OLD;
    void sendBlocks();
    void sendLines();
    // Set false when the data connection goes away while the thread still runs.
    std::shared_ptr<bool> mParentAlive;
};
