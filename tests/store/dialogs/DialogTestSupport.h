#pragma once
// What the dialog tests share: running a step once a modal window is up, and letting closed
// windows go.
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace dialogtest {

// Runs `act` once `ready` holds (checked every few milliseconds from the event loop), so a
// test can start a modal wait and still press the window's buttons.
inline void WhenReady(std::function<bool()> ready, std::function<void()> act) {
    auto* poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, ready, act] {
        if (!ready()) return;
        poll->stop();
        poll->deleteLater();
        act();
    });
    poll->start();
}

// Deletes what was handed to deleteLater.
inline void FlushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

}  // namespace dialogtest
