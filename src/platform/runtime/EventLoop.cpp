#include "EventLoop.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <typeinfo>

#include "RuntimeException.h"
#include "Thread.h"

namespace rt {

namespace {
int64_t gClockOffsetMs = 0;
UnhandledHandler& handler() {
    static UnhandledHandler h;
    return h;
}
int64_t steadyMicros() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

int64_t Microseconds() { return steadyMicros() + gClockOffsetMs * 1000; }
int64_t Milliseconds() { return Microseconds() / 1000; }
int64_t Ticks() { return Microseconds() * 60 / 1000000; }
void AdvanceClock(int64_t milliseconds) { gClockOffsetMs += milliseconds; }

void DoEvents(int milliseconds) {
    if (!QCoreApplication::instance()) return;
    if (milliseconds <= 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        return;
    }
    WaitForEvents(milliseconds);
}

void WaitForEvents(int milliseconds, const std::function<bool()>& stop) {
    if (!QCoreApplication::instance()) return;
    // Asleep between events: the loop is woken by the next event or by the deadline's timer.
    // (Qt's processEvents with a time limit never waits for events, and would keep the
    // processor busy until the time is up.)
    bool due = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [&due] { due = true; });
    deadline.start(std::max(milliseconds, 0));
    while (!due && !(stop && stop()))
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

bool RunUntil(const std::function<bool()>& done, int timeoutMs) {
    if (done()) return true;
    if (!QCoreApplication::instance()) return done();
    // A real event loop, not a series of processEvents calls: only a running loop lets Qt
    // delete the objects handed to deleteLater (closed sockets, finished timers) meanwhile.
    QEventLoop loop;
    QElapsedTimer t;
    t.start();
    QTimer beat;
    beat.setInterval(2);
    QObject::connect(&beat, &QTimer::timeout, &loop, [&] {
        if (done() || t.elapsed() >= timeoutMs) loop.quit();
    });
    beat.start();
    loop.exec();
    return done();
}

void PostToMainFlow(std::function<void()> fn) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        fn();
        return;
    }
    QTimer::singleShot(0, app, [fn = std::move(fn)]() { Guarded(fn); });
}

void SetUnhandledHandler(UnhandledHandler h) { handler() = std::move(h); }

void ReportUnhandled(std::exception_ptr error) {
    // A handler may show a modal window: that happens on the main flow only.
    if (Thread::Current()) {
        PostToMainFlow([error]() { ReportUnhandled(error); });
        return;
    }
    if (handler()) {
        try {
            handler()(error);
            return;
        } catch (...) {
            // The handler itself failed: fall through to standard error rather than loop.
        }
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Unhandled error (%s): %s\n", typeid(e).name(), e.what());
    } catch (...) {
        std::fprintf(stderr, "Unhandled error of unknown kind\n");
    }
}

void DisposeQObject(QObject* object) {
    if (!object) return;
    // Posting needs the application; while it is being torn down its event list is locked,
    // and a post from a destructor run from there would wait for ever.
    if (QCoreApplication::instance() && !QCoreApplication::closingDown())
        object->deleteLater();
    else
        delete object;
}

void Guarded(const std::function<void()>& fn) {
    try {
        fn();
    } catch (...) {
        ReportUnhandled(std::current_exception());
    }
}

}  // namespace rt
