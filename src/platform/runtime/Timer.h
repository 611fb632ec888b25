#pragma once
// The framework's timer: a period in milliseconds, a mode and an Action event.
#include <functional>
#include <memory>

class QTimer;

namespace rt {

class Timer {
public:
    enum Mode { ModeOff = 0, ModeSingle = 1, ModeMultiple = 2 };

    Timer();
    virtual ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    // Period in ms; 0 fires as soon as the loop is idle.
    int Period() const { return mPeriod; }
    void SetPeriod(int ms);
    Mode GetMode() const { return mMode; }
    // Setting the mode (re)starts the timer: Single fires once then turns itself Off.
    void SetMode(Mode mode);
    void Reset();  // restarts the current period (and ends a Hold)
    // Keeps the mode but holds the ticks back until Reset, a new period or a new mode: for an
    // owner that knows its ticks have nothing to do until something it hears of happens (a
    // timer of period 0 would otherwise fire at every pass of the event loop meanwhile).
    void Hold();
    bool Held() const { return mHeld; }

    // The event; the default calls OnAction when it is set.
    virtual void Action();
    std::function<void()> OnAction;

private:
    void fire();
    void apply();
    int mPeriod = 1000;
    Mode mMode = ModeOff;
    bool mHeld = false;
    std::unique_ptr<QTimer> mTimer;
};

}  // namespace rt
