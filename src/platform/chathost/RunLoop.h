#pragma once
// The host's run loop on a virtual clock: delayed performs fire only when the loop is run or
// the clock is moved on, so tests control time exactly.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/chathost/Runtime.h"

namespace ch {

class RunLoop {
public:
    static RunLoop& Current();

    // Seconds on the virtual clock.
    double Now() const { return mNow; }

    // Schedules `fn` at Now() + delay (a negative delay counts as 0).
    void PerformAfter(double delay, std::function<void()> fn, std::string what = {});
    // Sends `sel` with `arg` to `target` after `delay`; target and argument are kept alive
    // until then.
    void PerformSelector(const Id& target, const SEL& sel, const Id& arg, double delay);

    // Runs every perform due now, including those they schedule with no delay.
    void RunPending();
    // Moves the clock on by `seconds`, running each perform at its time, in time order.
    void Advance(double seconds);
    std::size_t PendingCount() const { return mQueue.size(); }

private:
    struct Item {
        double due;
        std::uint64_t seq;
        std::function<void()> fn;
        std::string what;
    };
    bool RunOneDue(double limit);
    double mNow = 0;
    std::uint64_t mSeq = 0;
    std::vector<Item> mQueue;
};

// performSelector:withObject:afterDelay: on the current run loop.
inline void PerformSelectorAfterDelay(const Id& target, const SEL& sel, const Id& arg, double delay) {
    RunLoop::Current().PerformSelector(target, sel, arg, delay);
}

}  // namespace ch
