#pragma once
// Cooperative threads and semaphores. A Thread is a fiber with its own stack that the
// scheduler resumes from the Qt event loop; everything runs on the one OS thread, and a
// thread gives the loop its turn at each Yield.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

namespace rt {

namespace detail { struct FiberState; }

class Thread {
public:
    enum State { Running = 0, Waiting = 1, Suspended = 2, Sleeping = 3, NotRunning = 4 };

    Thread();
    virtual ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts the body on a fresh stack. Starting a thread that is already started is harmless.
    void Start();
    // The body. The default calls OnRun when it is set.
    virtual void Run();
    std::function<void()> OnRun;

    State GetState() const;
    bool IsRunning() const { return GetState() != NotRunning; }
    // Waiting in Semaphore::Signal for a unit that has not been handed to it yet.
    bool WaitsForSemaphore() const;

    // On the running thread: stops it until Resume. On another thread: it stops at its next
    // yield point.
    void Suspend();
    void Resume();
    // Only on the running thread: gives up the processor for at least `ms` milliseconds.
    void Sleep(int ms);
    // Ends a Sleep of this thread before its time (it goes on at the event loop's next pass);
    // nothing when it is not asleep.
    void Wake();
    // Ends the thread; its stack is unwound, so guards on it run.
    void Kill();

    // Offers the event loop its turn. Cheap: it switches only when the thread's time slice is
    // used up. On the main flow it does nothing.
    static void Yield();
    // Switches to the event loop now, whatever is left of the time slice.
    static void YieldNow();
    // The thread whose body is running, or nullptr on the main flow.
    static Thread* Current();
    // The length of a time slice in microseconds (default 2000).
    static void SetTimeSlice(int64_t microseconds);
    // Number of threads that are started and not finished.
    static int LiveCount();

private:
    friend struct detail::FiberState;
    friend class Semaphore;
    friend class Scheduler;
    std::unique_ptr<detail::FiberState> mFiber;
};

// A counting semaphore (the program uses count 1). A wait on a thread suspends that thread;
// a wait on the main flow keeps running ready threads and events (socket events excepted)
// until a unit is free, since the holder may itself be waiting for its turn or a timer.
// Nothing blocks the OS thread.
class Semaphore {
public:
    explicit Semaphore(int count = 1);
    ~Semaphore();
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    void Signal();        // acquire one unit, waiting as described above
    bool TrySignal();     // acquire without waiting; false when none is free
    void Release();       // give one unit back, waking the oldest waiter
    int Available() const { return mCount; }
    // The main flow is waiting in Signal (running a nested pass of the event loop).
    bool MainFlowWaits() const;

private:
    friend class Thread;
    int mCount;
    int mMainGrants = 0;              // units handed to a waiting main flow, not yet taken
    std::deque<Thread*> mWaiters;     // nullptr stands for the main flow
};

// Holds one unit of a semaphore for a scope; releases it on every path, errors included.
class SemaphoreGuard {
public:
    explicit SemaphoreGuard(Semaphore& s) : mSem(&s) { s.Signal(); }
    ~SemaphoreGuard() { if (mSem) mSem->Release(); }
    void Release() { if (mSem) { mSem->Release(); mSem = nullptr; } }
    SemaphoreGuard(const SemaphoreGuard&) = delete;
    SemaphoreGuard& operator=(const SemaphoreGuard&) = delete;

private:
    Semaphore* mSem;
};

}  // namespace rt
