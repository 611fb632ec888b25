#pragma once
// Glue between the program and the Qt event loop: running it, a clock that tests can move,
// and the path that errors take when nobody catches them.
#include <cstdint>
#include <exception>
#include <functional>

class QObject;

namespace rt {

// Milliseconds and microseconds since an arbitrary start, from a steady clock plus the
// offset that tests may add with AdvanceClock (so time-outs can be reached without waiting).
int64_t Milliseconds();
int64_t Microseconds();
// Ticks are 1/60 s, as the framework counts them.
int64_t Ticks();
void AdvanceClock(int64_t milliseconds);

// Runs pending events (and ready cooperative threads) for at most `milliseconds`.
void DoEvents(int milliseconds = 0);
// Runs the event loop, asleep while nothing happens, until `milliseconds` pass or `stop`
// answers true (asked before each pass; whatever it waits for must wake the loop).
void WaitForEvents(int milliseconds, const std::function<bool()>& stop = {});
// Runs the event loop until `done` answers true or `timeoutMs` passed; returns done().
bool RunUntil(const std::function<bool()>& done, int timeoutMs);
// Posts `fn` to run on the main flow from the event loop.
void PostToMainFlow(std::function<void()> fn);

// Where an error ends that no code caught: a cooperative thread's body, a timer's Action,
// a socket event. The program installs its handler (the application's UnhandledException);
// without one the error is written to standard error.
using UnhandledHandler = std::function<void(std::exception_ptr)>;
void SetUnhandledHandler(UnhandledHandler handler);
void ReportUnhandled(std::exception_ptr error);
// Deletes a Qt object once the event that may be running inside it is over; when the
// application is already gone (leftover events being destroyed at exit), at once.
void DisposeQObject(QObject* object);

// Runs fn; an escaping error goes to ReportUnhandled (used at every event entry point).
void Guarded(const std::function<void()>& fn);

}  // namespace rt
