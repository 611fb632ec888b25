#include "Thread.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <boost/context/fiber.hpp>
#include <boost/context/protected_fixedsize_stack.hpp>
#include <unordered_set>
#include <vector>

#include "EventLoop.h"

#if defined(MS_SANITIZE)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

namespace ctx = boost::context;

namespace rt {

namespace {
// Thrown inside a thread that is killed while it runs; caught at the thread's entry.
struct ThreadKilled {};
constexpr std::size_t kStackSize = 1024 * 1024;
int64_t gTimeSliceUs = 2000;
constexpr int kYieldsPerClockRead = 16;
}  // namespace

namespace detail {
struct FiberState {
    Thread* owner = nullptr;
    ctx::fiber self;        // the thread's continuation while it is not running
    ctx::fiber back;        // the main flow's continuation while the thread runs
    Thread::State state = Thread::NotRunning;
    bool suspendRequested = false;
    bool killRequested = false;
    bool giveWay = false;   // the main flow waits for it: switch at the next yield
    bool queued = false;
    int64_t sliceStart = 0;
    Semaphore* waitingOn = nullptr;
    uint64_t sleepToken = 0;
    int yieldsSinceClock = 0;
    // The thread's own stack, and the stack of whoever resumed it last (for the sanitizer,
    // which must be told of every switch between stacks).
    const void* stackBottom = nullptr;
    size_t stackSize = 0;
    const void* backBottom = nullptr;
    size_t backSize = 0;
};

// Telling AddressSanitizer about stack switches; nothing in a normal build.
#if defined(MS_SANITIZE)
inline void startSwitch(void** fake, const void* bottom, size_t size) {
    __sanitizer_start_switch_fiber(fake, bottom, size);
}
inline void finishSwitch(void* fake, const void** bottom, size_t* size) {
    __sanitizer_finish_switch_fiber(fake, bottom, size);
}
#else
inline void startSwitch(void**, const void*, size_t) {}
inline void finishSwitch(void*, const void**, size_t*) {}
#endif

// Stacks of finished threads, kept for the next start: a thread that rests between pages is
// started again for each page, and mapping and unmapping a guarded stack every time costs
// more than the page's work (each unmapping flushes every processor's address cache).
std::vector<ctx::stack_context>& stackCache() {
    static std::vector<ctx::stack_context> cache;
    return cache;
}
constexpr size_t kStackCacheSize = 4;

// A guarded stack (a fault, not silent damage, when it overflows), remembering where it lies.
struct RecordingStack {
    ctx::protected_fixedsize_stack inner;
    FiberState* fs;
    RecordingStack(std::size_t size, FiberState* f) : inner(size), fs(f) {}
    ctx::stack_context allocate() {
        ctx::stack_context sc;
        auto& cache = stackCache();
        if (!cache.empty()) {
            sc = cache.back();
            cache.pop_back();
        } else {
            sc = inner.allocate();
        }
        fs->stackBottom = static_cast<char*>(sc.sp) - sc.size;
        fs->stackSize = sc.size;
        return sc;
    }
    void deallocate(ctx::stack_context& sc) noexcept {
        auto& cache = stackCache();
        if (cache.size() < kStackCacheSize) {
#if defined(MS_SANITIZE)
            // Frames left by an unwound stack may still be marked; the next thread starts clean.
            __asan_unpoison_memory_region(static_cast<char*>(sc.sp) - sc.size, sc.size);
#endif
            cache.push_back(sc);
        } else {
            inner.deallocate(sc);
        }
    }
};
}  // namespace detail

// Runs ready threads from the Qt event loop, one pass at a time, so timers, sockets and
// windows get their turn between passes.
class Scheduler {
public:
    static Scheduler& get() {
        static Scheduler s;
        return s;
    }

    Thread* current = nullptr;
    std::deque<Thread*> ready;
    std::unordered_set<Thread*> live;
    bool posted = false;
    uint64_t nextToken = 1;

    void makeReady(Thread* t) {
        auto* fs = t->mFiber.get();
        if (fs->queued) return;
        fs->queued = true;
        ready.push_back(t);
        schedule();
    }

    void unqueue(Thread* t) {
        auto it = std::find(ready.begin(), ready.end(), t);
        if (it != ready.end()) ready.erase(it);
        t->mFiber->queued = false;
    }

    void schedule() {
        if (posted) return;
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) return;
        posted = true;
        QTimer::singleShot(0, app, [this]() {
            posted = false;
            runReady();
        });
    }

    // Resumes every thread that is ready now (those that become ready meanwhile wait for
    // the next pass, so the event loop is never starved).
    void runReady() {
        if (current) return;
        size_t n = ready.size();
        while (n-- > 0 && !ready.empty()) {
            Thread* t = ready.front();
            ready.pop_front();
            t->mFiber->queued = false;
            resume(t);
        }
        if (!ready.empty()) schedule();
    }

    void resume(Thread* t) {
        auto* fs = t->mFiber.get();
        if (!fs->self) return;
        Thread* outer = current;
        current = t;
        fs->state = Thread::Running;
        fs->sliceStart = Microseconds();
        void* fake = nullptr;
        detail::startSwitch(&fake, fs->stackBottom, fs->stackSize);
        fs->self = std::move(fs->self).resume();
        detail::finishSwitch(fake, nullptr, nullptr);
        current = outer;
        if (!fs->self) {
            fs->state = Thread::NotRunning;
            live.erase(t);
        }
    }

    // On a thread: back to the main flow until something resumes this thread.
    void switchOut(Thread* t) {
        auto* fs = t->mFiber.get();
        fs->giveWay = false;
        void* fake = nullptr;
        detail::startSwitch(&fake, fs->backBottom, fs->backSize);
        fs->back = std::move(fs->back).resume();
        detail::finishSwitch(fake, &fs->backBottom, &fs->backSize);
        fs->state = Thread::Running;
        fs->sliceStart = Microseconds();
        if (fs->killRequested) throw ThreadKilled{};
    }
};

Thread::Thread() : mFiber(std::make_unique<detail::FiberState>()) {
    mFiber->owner = this;
}

Thread::~Thread() {
    if (mFiber->self) Kill();
    Scheduler::get().unqueue(this);
    Scheduler::get().live.erase(this);
}

void Thread::Run() {
    if (OnRun) OnRun();
}

Thread::State Thread::GetState() const { return mFiber->state; }

bool Thread::WaitsForSemaphore() const { return mFiber->waitingOn != nullptr; }

void Thread::Start() {
    auto& s = Scheduler::get();
    auto* fs = mFiber.get();
    if (fs->self || s.current == this) return;   // already started
    fs->suspendRequested = false;
    fs->killRequested = false;
    fs->self = ctx::fiber(std::allocator_arg, detail::RecordingStack(kStackSize, fs),
                          [fs](ctx::fiber&& back) {
                              detail::finishSwitch(nullptr, &fs->backBottom, &fs->backSize);
                              fs->back = std::move(back);
                              try {
                                  if (!fs->killRequested) fs->owner->Run();
                              } catch (const ctx::detail::forced_unwind&) {
                                  throw;
                              } catch (const ThreadKilled&) {
                              } catch (...) {
                                  // No error crosses the thread's boundary: it takes the
                                  // program's unhandled-error path on the main flow.
                                  ReportUnhandled(std::current_exception());
                              }
                              fs->state = Thread::NotRunning;
                              // This stack is done for: the sanitizer may forget it.
                              detail::startSwitch(nullptr, fs->backBottom, fs->backSize);
                              return std::move(fs->back);
                          });
    fs->state = Thread::Waiting;
    s.live.insert(this);
    s.makeReady(this);
}

void Thread::Suspend() {
    auto& s = Scheduler::get();
    auto* fs = mFiber.get();
    if (!fs->self && s.current != this) return;
    if (s.current == this) {
        fs->state = Suspended;
        s.switchOut(this);
        return;
    }
    fs->suspendRequested = true;
    if (fs->queued) {
        s.unqueue(this);
        fs->state = Suspended;
    }
}

void Thread::Resume() {
    auto& s = Scheduler::get();
    auto* fs = mFiber.get();
    fs->suspendRequested = false;
    if (fs->state == Suspended && fs->self) s.makeReady(this);
}

void Thread::Sleep(int ms) {
    auto& s = Scheduler::get();
    if (s.current != this) return;
    auto* fs = mFiber.get();
    uint64_t token = s.nextToken++;
    fs->sleepToken = token;
    fs->state = Sleeping;
    Thread* self = this;
    QTimer::singleShot(std::max(ms, 0), QCoreApplication::instance(), [self, token]() {
        auto& sch = Scheduler::get();
        if (sch.live.count(self) && self->mFiber->sleepToken == token &&
            self->mFiber->state == Sleeping)
            sch.makeReady(self);
    });
    s.switchOut(this);
}

void Thread::Wake() {
    auto* fs = mFiber.get();
    if (fs->state != Sleeping || !fs->self) return;
    fs->sleepToken = 0;   // its timer, when it comes, finds nothing to do
    fs->state = Waiting;
    Scheduler::get().makeReady(this);
}

void Thread::Kill() {
    auto& s = Scheduler::get();
    auto* fs = mFiber.get();
    if (s.current == this) throw ThreadKilled{};
    if (!fs->self) return;
    s.unqueue(this);
    if (fs->waitingOn) {
        auto& w = fs->waitingOn->mWaiters;
        w.erase(std::remove(w.begin(), w.end(), this), w.end());
        fs->waitingOn = nullptr;
    }
    // Resume it once more with the kill flag set: its stack unwinds through its guards.
    fs->killRequested = true;
    s.resume(this);
    if (fs->self) {
        // It swallowed the kill (caught everything and waited again): unwind it by force.
        Thread* outer = s.current;
        s.current = this;
        fs->self = ctx::fiber();
        s.current = outer;
    }
    fs->state = NotRunning;
    s.live.erase(this);
}

void Thread::Yield() {
    auto& s = Scheduler::get();
    Thread* t = s.current;
    if (!t) return;
    auto* fs = t->mFiber.get();
    if (!fs->suspendRequested && !fs->killRequested && !fs->giveWay) {
        // Reading the clock is the dearest part of a yield on some machines: look at it only
        // every few calls; a slice then runs over by at most that many short steps.
        if (++fs->yieldsSinceClock < kYieldsPerClockRead) return;
        fs->yieldsSinceClock = 0;
        if (Microseconds() - fs->sliceStart < gTimeSliceUs) return;
    }
    YieldNow();
}

void Thread::YieldNow() {
    auto& s = Scheduler::get();
    Thread* t = s.current;
    if (!t) return;
    auto* fs = t->mFiber.get();
    if (fs->killRequested) throw ThreadKilled{};
    if (fs->suspendRequested) {
        fs->suspendRequested = false;
        fs->state = Suspended;
    } else {
        fs->state = Waiting;
        s.makeReady(t);
    }
    s.switchOut(t);
}

Thread* Thread::Current() { return Scheduler::get().current; }

void Thread::SetTimeSlice(int64_t microseconds) { gTimeSliceUs = std::max<int64_t>(0, microseconds); }

int Thread::LiveCount() { return static_cast<int>(Scheduler::get().live.size()); }

// ---------------------------------------------------------------------------------------

Semaphore::Semaphore(int count) : mCount(count) {}

Semaphore::~Semaphore() {
    // Threads still waiting here would wait for ever: let them go on.
    for (Thread* t : mWaiters)
        if (t) {
            t->mFiber->waitingOn = nullptr;
            Scheduler::get().makeReady(t);
        }
}

bool Semaphore::MainFlowWaits() const {
    return std::find(mWaiters.begin(), mWaiters.end(), nullptr) != mWaiters.end();
}

bool Semaphore::TrySignal() {
    if (mCount > 0 && mMainGrants == 0) {
        --mCount;
        return true;
    }
    return false;
}

void Semaphore::Signal() {
    if (mCount > 0 && mWaiters.empty()) {
        --mCount;
        return;
    }
    auto& s = Scheduler::get();
    Thread* t = s.current;
    if (t) {
        auto* fs = t->mFiber.get();
        mWaiters.push_back(t);
        fs->waitingOn = this;
        fs->state = Thread::Waiting;
        try {
            s.switchOut(t);   // Release hands the unit over and makes us ready
        } catch (...) {
            if (fs->waitingOn == this) {
                mWaiters.erase(std::remove(mWaiters.begin(), mWaiters.end(), t), mWaiters.end());
                fs->waitingOn = nullptr;
            }
            throw;
        }
        fs->waitingOn = nullptr;
        return;
    }
    // The main flow: run threads and events until a unit is handed to us. Socket events wait
    // meanwhile: the wait is itself often inside a socket's event, and a socket's events must
    // not run inside one another (nor may the socket be reused or let go of while its own
    // event is still under way lower down).
    // Each pass sleeps until something happens (a thread made ready posts an event, a sleeping
    // one has its timer): a pass that returned at once would keep the processor busy for as long
    // as the holder waits.
    mWaiters.push_back(nullptr);
    while (mMainGrants == 0) {
        s.runReady();
        if (mMainGrants) break;
        if (!QCoreApplication::instance()) break;   // nothing could ever release it
        QCoreApplication::processEvents(
            QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents | QEventLoop::ExcludeSocketNotifiers);
    }
    if (mMainGrants > 0) --mMainGrants;
}

void Semaphore::Release() {
    if (mWaiters.empty()) {
        ++mCount;
        return;
    }
    Thread* next = mWaiters.front();
    mWaiters.pop_front();
    auto& s = Scheduler::get();
    if (next) {
        next->mFiber->waitingOn = nullptr;
        s.makeReady(next);
    } else {
        ++mMainGrants;
        // The main flow waits for this unit: the thread gives way at its next yield rather than
        // at its slice's end. Not here and now: a release is mostly a guard's destructor, and a
        // thread that waited inside a destructor could not be ended meanwhile (ending a thread
        // unwinds its stack from where it waits, and nothing may leave a destructor that way).
        if (s.current) s.current->mFiber->giveWay = true;
        // The main flow may be about to sleep in the pass of the event loop that is running this
        // thread: it must look at its grant first.
        if (QAbstractEventDispatcher* loop = QAbstractEventDispatcher::instance()) loop->wakeUp();
    }
}

}  // namespace rt
