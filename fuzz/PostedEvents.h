#pragma once
// A fuzz target runs no event loop, so the Qt objects its clients hand to deleteLater (their
// timers, closed sockets) would wait for ever: a target that makes such a client calls this
// after every input, or the run grows until it stops for want of memory.
#include <QCoreApplication>

inline void DeletePostedObjects() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Delivering one kind of event leaves the emptied places in the queue of posted events,
    // and only a pass over every kind clears them; without it the queue still grows, and each
    // input takes longer than the one before.
    QCoreApplication::sendPostedEvents();
}
