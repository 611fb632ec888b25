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
    void Reset();  // restarts the current period

    // The event; the default calls OnAction when it is set.
    virtual void Action();
    std::function<void()> OnAction;

private:
    void fire();
    void apply();
    int mPeriod = 1000;
    Mode mMode = ModeOff;
    std::unique_ptr<QTimer> mTimer;
};

}  // namespace rt
