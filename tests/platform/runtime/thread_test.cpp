// Cooperative threads and semaphores on the one OS thread.
#include <gtest/gtest.h>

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
    ASSERT_TRUE(testenv::WaitFor([&] { return !a.IsRunning() && !b.IsRunning(); }, 10000));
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

    EXPECT_TRUE(testenv::WaitFor([&] { return ticks >= 5 && got == "ping"; }, 10000));
    stop = true;
    ASSERT_TRUE(testenv::WaitFor([&] { return !busy.IsRunning(); }, 5000));
    EXPECT_GT(yields, 1000);   // it really was spinning, not parked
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
    ASSERT_TRUE(testenv::WaitFor([&] { return !catcher.messages.empty(); }, 5000));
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
    ASSERT_TRUE(testenv::WaitFor([&] { return t.GetState() == Thread::Suspended; }, 5000));
    DoEvents(30);
    EXPECT_EQ(steps, std::vector<int>{1});
    t.Resume();
    ASSERT_TRUE(testenv::WaitFor([&] { return !t.IsRunning(); }, 5000));
    EXPECT_EQ(steps, (std::vector<int>{1, 2, 3}));
    // A finished thread runs its body again when started again.
    steps.clear();
    t.Start();
    ASSERT_TRUE(testenv::WaitFor([&] { return t.GetState() == Thread::Suspended; }, 5000));
    t.Resume();
    ASSERT_TRUE(testenv::WaitFor([&] { return !t.IsRunning(); }, 5000));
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
    ASSERT_TRUE(testenv::WaitFor([&] { return t.GetState() == Thread::Waiting && Thread::LiveCount() == 1; }, 5000));
    DoEvents(10);
    t.Kill();
    EXPECT_TRUE(guardReleased);
    EXPECT_FALSE(t.IsRunning());
    cs.Release();
    EXPECT_EQ(cs.Available(), 1);
}
