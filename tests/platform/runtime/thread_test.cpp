// Cooperative threads and semaphores on the one OS thread.
#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QEventLoop>
#include <QTimer>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/runtime/EventLoop.h"
#include "platform/runtime/TcpSocket.h"
#include "platform/runtime/Thread.h"
#include "platform/runtime/Timer.h"
#include "support/TestEnv.h"

using namespace rt;

namespace {

struct LambdaThread : Thread {
    explicit LambdaThread(std::function<void()> body) { OnRun = std::move(body); }
};

class UnhandledCatcher {
public:
    UnhandledCatcher() {
        SetUnhandledHandler([this](std::exception_ptr e) {
            try {
                std::rethrow_exception(e);
            } catch (const std::exception& ex) {
                messages.push_back(ex.what());
            }
        });
    }
    ~UnhandledCatcher() { SetUnhandledHandler(nullptr); }
    std::vector<std::string> messages;
};

// Passes of the event loop (each time it takes up its work, woken or not) while `wait` runs.
int LoopPassesDuring(const std::function<void()>& wait) {
    int passes = 0;
    QMetaObject::Connection c =
        QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake, [&] { ++passes; });
    wait();
    QObject::disconnect(c);
    return passes;
}

// A connected pair on loopback: `client` connected to `server`, both ready.
void ConnectPair(TcpSocket& server, TcpSocket& client) {
    server.Address = "127.0.0.1";
    server.Port = 0;
    ASSERT_TRUE(server.Listen());
    client.Address = "127.0.0.1";
    client.Port = server.Port;
    client.Connect();
    ASSERT_TRUE(testenv::WaitFor([&] { return client.IsConnected() && server.IsConnected(); }));
}

}  // namespace

TEST(Thread, TwoThreadsAndMainFlowShareOneUnitWithoutDeadlock) {
    Semaphore cs(1);
    int inside = 0, maxInside = 0;
    std::vector<std::string> log;
    auto critical = [&](const std::string& who, int rounds) {
        for (int i = 0; i < rounds; ++i) {
            SemaphoreGuard g(cs);
            ++inside;
            maxInside = std::max(maxInside, inside);
            log.push_back(who);
            Thread::YieldNow();   // hold the unit across a switch: the others must wait
            --inside;
        }
    };
    LambdaThread a([&] { critical("a", 50); });
    LambdaThread b([&] { critical("b", 50); });
    a.Start();
    b.Start();
    // The main flow takes its turns too, waiting while a thread holds the unit.
    int mainRounds = 0;
    for (int i = 0; i < 20; ++i) {
        SemaphoreGuard g(cs);
        ++inside;
        maxInside = std::max(maxInside, inside);
        log.push_back("main");
        ++mainRounds;
        --inside;
        DoEvents();
    }
    ASSERT_TRUE(testenv::WaitFor([&] { return !a.IsRunning() && !b.IsRunning(); }));
    EXPECT_EQ(maxInside, 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "a"), 50);
    EXPECT_EQ(std::count(log.begin(), log.end(), "b"), 50);
    EXPECT_EQ(mainRounds, 20);
    EXPECT_EQ(cs.Available(), 1);
}

TEST(Thread, YieldHeavyThreadLetsTimersAndSocketsRun) {
    bool stop = false;
    long yields = 0;
    LambdaThread busy([&] {
        while (!stop) {
            ++yields;
            Thread::Yield();
        }
    });
    int ticks = 0;
    Timer timer;
    timer.SetPeriod(5);
    timer.OnAction = [&] { ++ticks; };
    timer.SetMode(Timer::ModeMultiple);

    // A loopback connection made while the busy thread spins.
    TcpSocket server, client;
    server.Address = "127.0.0.1";
    server.Port = 0;
    ASSERT_TRUE(server.Listen());
    std::string got;
    server.OnDataAvailable = [&] { got += server.ReadAll(); };
    busy.Start();
    client.Address = "127.0.0.1";
    client.Port = server.Port;
    client.OnConnected = [&] { client.Write("ping"); };
    client.Connect();

    // More than a thousand yields meanwhile: it really was spinning, not parked.
    EXPECT_TRUE(testenv::WaitFor([&] { return ticks >= 5 && got == "ping" && yields > 1000; }))
        << ticks << " ticks, " << yields << " yields";
    stop = true;
    ASSERT_TRUE(testenv::WaitFor([&] { return !busy.IsRunning(); }));
}

TEST(Thread, ErrorInsideThreadReachesUnhandledPathAndReleasesGuard) {
    UnhandledCatcher catcher;
    Semaphore cs(1);
    LambdaThread t([&] {
        SemaphoreGuard g(cs);
        Thread::YieldNow();
        throw std::runtime_error("boom in thread");
    });
    t.Start();
    ASSERT_TRUE(testenv::WaitFor([&] { return !catcher.messages.empty(); }));
    EXPECT_EQ(catcher.messages, std::vector<std::string>{"boom in thread"});
    EXPECT_FALSE(t.IsRunning());
    EXPECT_EQ(cs.Available(), 1);
    // The main flow can take the unit at once.
    EXPECT_TRUE(cs.TrySignal());
}

TEST(Thread, SuspendResumeSleepAndRestart) {
    std::vector<int> steps;
    LambdaThread t([&] {
        steps.push_back(1);
        Thread::Current()->Suspend();
        steps.push_back(2);
        Thread::Current()->Sleep(20);
        steps.push_back(3);
    });
    t.Start();
    t.Start();   // starting a started thread is harmless
    ASSERT_TRUE(testenv::WaitFor([&] { return t.GetState() == Thread::Suspended; }));
    DoEvents(30);
    EXPECT_EQ(steps, std::vector<int>{1});
    t.Resume();
    ASSERT_TRUE(testenv::WaitFor([&] { return !t.IsRunning(); }));
    EXPECT_EQ(steps, (std::vector<int>{1, 2, 3}));
    // A finished thread runs its body again when started again.
    steps.clear();
    t.Start();
    ASSERT_TRUE(testenv::WaitFor([&] { return t.GetState() == Thread::Suspended; }));
    t.Resume();
    ASSERT_TRUE(testenv::WaitFor([&] { return !t.IsRunning(); }));
    EXPECT_EQ(steps, (std::vector<int>{1, 2, 3}));
}

TEST(Thread, KillUnwindsAWaitingThread) {
    Semaphore cs(1);
    cs.Signal();   // the main flow holds it, so the thread waits
    bool guardReleased = false;
    struct Flag {
        bool& f;
        ~Flag() { f = true; }
    };
    LambdaThread t([&] {
        Flag f{guardReleased};
        cs.Signal();
        ADD_FAILURE() << "a killed thread must not get the unit";
    });
    t.Start();
    ASSERT_TRUE(testenv::WaitFor([&] { return t.GetState() == Thread::Waiting && Thread::LiveCount() == 1; }));
    DoEvents(10);
    t.Kill();
    EXPECT_TRUE(guardReleased);
    EXPECT_FALSE(t.IsRunning());
    cs.Release();
    EXPECT_EQ(cs.Available(), 1);
}

// A thread whose guard hands the semaphore to the waiting main flow goes on to its next yield
// before the main flow has its turn, and can be ended right then, as a quit ends a scan: it
// does not wait inside the guard's destructor, out of which its end could not unwind.
TEST(Thread, AThreadThatHandsTheSemaphoreToTheMainFlowCanBeEndedAtOnce) {
    Semaphore cs(1);
    bool released = false;
    LambdaThread t([&] {
        {
            SemaphoreGuard guard(cs);
            Thread::Current()->Sleep(50);   // the main flow comes to wait meanwhile
        }
        released = true;
        for (;;) Thread::Yield();   // works on until it is ended
    });
    t.Start();
    ASSERT_TRUE(testenv::WaitFor([&] { return cs.Available() == 0; }));
    cs.Signal();
    EXPECT_TRUE(released);
    t.Kill();
    EXPECT_FALSE(t.IsRunning());
    cs.Release();
    EXPECT_EQ(cs.Available(), 1);
}

// The main flow's waits sleep while nothing happens: the event loop is woken by events and
// timers, a few times in these 400 ms, not thousands of times as a wait that returns at once
// and is called again would be.
TEST(EventLoop, TheMainFlowsWaitsSleepWhileNothingHappens) {
    Semaphore cs(1);
    LambdaThread holder([&] {
        SemaphoreGuard guard(cs);
        Thread::Current()->Sleep(400);
    });
    TcpSocket server, client;
    ConnectPair(server, client);
    const struct Row {
        const char* name;
        std::function<void()> before;   // not counted
        std::function<void()> wait;
    } rows[] = {
        {"DoEvents with nothing to do", [] {}, [] { DoEvents(400); }},
        {"a semaphore held by a thread asleep",
         [&] {
             holder.Start();
             ASSERT_TRUE(testenv::WaitFor([&] { return cs.Available() == 0; }));
         },
         [&] { SemaphoreGuard mine(cs); }},
        {"a connection with nothing to say", [] {}, [&] { client.WaitForProgress(400); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.before();
        const int passes = LoopPassesDuring(row.wait);
        EXPECT_LT(passes, 100);
    }
    EXPECT_FALSE(holder.IsRunning());
}

// A wait for the network ends as soon as the connection does something, on a thread as on the
// main flow: here data arrives long before the wait's time is up.
TEST(TcpSocket, AWaitForTheNetworkEndsWhenTheConnectionMoves) {
    TcpSocket server, client;
    ConnectPair(server, client);
    constexpr int kLong = 3 * testenv::kHangMs;   // a wait that ran its time would trip the guard below
    bool guardTripped = false;

    // From a thread.
    bool threadDone = false;
    LambdaThread waiter([&] {
        client.WaitForProgress(kLong);
        threadDone = true;
    });
    waiter.Start();
    QTimer::singleShot(50, [&] { server.Write("a"); });
    EXPECT_TRUE(testenv::WaitFor([&] { return threadDone; }));
    EXPECT_EQ(client.ReadAll(), "a");

    // From the main flow.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] { guardTripped = true; });
    guard.start(testenv::kHangMs);
    QTimer::singleShot(50, [&] { server.Write("b"); });
    client.WaitForProgress(kLong);
    EXPECT_FALSE(guardTripped);
    EXPECT_EQ(client.ReadAll(), "b");
}
