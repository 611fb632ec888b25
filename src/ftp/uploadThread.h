#pragma once
// The cooperative thread that writes one upload body to the data connection, yielding after
// every block so the window and the control connection go on while it sends.
#include <functional>
#include <memory>
#include <optional>
#include <string>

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
    // The send loop of both: until `atEnd` says the file is used up, writes the piece `next`
    // gives (nothing: the file ended early) and reports it, then waits for the send buffer to
    // empty and reports the body complete. A cancel request or a closed connection ends it
    // early, as failed.
    void sendPieces(const std::function<bool()>& atEnd,
                    const std::function<std::optional<std::string>()>& next);
    // Set false when the data connection goes away while the thread still runs.
    std::shared_ptr<bool> mParentAlive;
};
