/*
 * Wraps a QTimer owned through a unique_ptr. SetPeriod, SetMode and Reset all go through apply,
 * which stops the timer, clears a Hold and restarts it unless the mode is Off. Each timeout calls
 * fire, which runs Action through Guarded.
 */
#include "Timer.h"

#include <QTimer>

#include "EventLoop.h"

namespace rt {

Timer::Timer() : mTimer(std::make_unique<QTimer>()) {
    QObject::connect(mTimer.get(), &QTimer::timeout, [this]() { fire(); });
}

Timer::~Timer() {
    // The timer may be destroyed from inside its own Action: let Qt finish the emission first.
    mTimer->stop();
    QObject::disconnect(mTimer.get(), nullptr, nullptr, nullptr);
    DisposeQObject(mTimer.release());
}

void Timer::SetPeriod(int ms) {
    mPeriod = ms < 0 ? 0 : ms;
    if (mMode != ModeOff) apply();
}

void Timer::SetMode(Mode mode) {
    mMode = mode;
    apply();
}

void Timer::Reset() {
    if (mMode != ModeOff) apply();
}

void Timer::Hold() {
    if (mMode == ModeOff) return;
    mHeld = true;
    mTimer->stop();
}

void Timer::apply() {
    mHeld = false;
    mTimer->stop();
    if (mMode == ModeOff) return;
    mTimer->setSingleShot(mMode == ModeSingle);
    mTimer->setInterval(mPeriod);
    mTimer->start();
}

void Timer::fire() {
    // Off is set before Action runs, so an Action that sets a new mode keeps it.
    if (mMode == ModeSingle) mMode = ModeOff;
    Guarded([this]() { Action(); });
}

void Timer::Action() {
    if (OnAction) OnAction();
}

}  // namespace rt
