/*
 * Delayed performs sit in an unsorted vector. Each run picks the earliest due item, with ties
 * going to the one scheduled first, and moves the clock to that item's time.
 */
#include "platform/chathost/RunLoop.h"

#include <algorithm>

#include "platform/chathost/Log.h"

namespace ch {

void RunLoop::PerformAfter(double delay, std::function<void()> fn, std::string what) {
    if (!(delay > 0)) delay = 0;
    mQueue.push_back(Item{mNow + delay, mSeq++, std::move(fn), std::move(what)});
}

void RunLoop::PerformSelector(const Id& target, const SEL& sel, const Id& arg, double delay) {
    PerformAfter(
        delay, [target, sel, arg] { Send(target, sel, arg); }, sel);
}

bool RunLoop::RunOneDue(double limit) {
    auto it = std::min_element(mQueue.begin(), mQueue.end(), [](const Item& a, const Item& b) {
        return a.due < b.due || (a.due == b.due && a.seq < b.seq);
    });
    if (it == mQueue.end() || it->due > limit) return false;
    Item item = std::move(*it);
    mQueue.erase(it);
    // The clock moves before fn runs, so a delay scheduled inside fn counts from this item's time.
    // For example, at 0, Advance(10) runs an item due at 3; if it schedules 4 seconds on, that
    // perform is due at 7 and runs in the same Advance.
    if (item.due > mNow) mNow = item.due;
    try {
        item.fn();
    } catch (const std::exception& e) {
        // A failing perform must not stop the host; it is reported like any uncaught error.
        Log(std::string("uncaught error in delayed ") + item.what + ": " + e.what());
    }
    return true;
}

void RunLoop::RunPending() {
    while (RunOneDue(mNow)) {
    }
}

void RunLoop::Advance(double seconds) {
    double end = mNow + std::max(0.0, seconds);
    while (RunOneDue(end)) {
    }
    mNow = end;
}

}  // namespace ch
