/*
 * Socket-pool helpers run on the event loop. Pool scans skip empty slots and yield between
 * sockets. At period 0, NothingToDo holds the timer, and TickSoon releases it and posts a single
 * call that runs Action once per free socket.
 */
#include "crawler/LinkTimer.h"

#include <QCoreApplication>

#include "app/core/RuntimeExceptionPlus.h"
#include "crawler/CollectURLsSocket.h"
#include "platform/runtime/EventLoop.h"
#include "platform/runtime/Thread.h"

// Index order, so the lowest free socket wins; a yield happens only after a busy or empty slot.
bool LinkTimer::GetNextAvailableSocket(std::shared_ptr<CollectURLsSocket>& socket) {
    try {
        for (auto& s : Sockets) {
            if (s && !s->InUse) {
                socket = s;
                return true;
            }
            rt::Thread::Yield();
        }
        return false;
    } catch (...) {
        RuntimeExceptionPlus::Cascade("LinkTimer.GetNextAvailableSocket");
    }
}

bool LinkTimer::AllSocketsDone() {
    try {
        for (auto& s : Sockets) {
            // A socket still connected keeps the scan open even once it is marked free.
            if (s && (s->InUse || s->IsConnected())) return false;
            rt::Thread::Yield();
        }
        return true;
    } catch (...) {
        RuntimeExceptionPlus::Cascade("LinkTimer.AllSocketsDone");
    }
}

void LinkTimer::mAbortCheck() {
    try {
        if (AbortCheck) AbortCheck();
    } catch (...) {
        RuntimeExceptionPlus::Cascade("LinkTimer.mAbortCheck");
    }
}

void LinkTimer::StopAllSockets() {
    try {
        for (auto& s : Sockets) {
            if (s) {
                // Closed first, then marked free, so a tick never hands a URL to a socket with a
                // connection still open.
                s->Close();
                s->InUse = false;
            }
            rt::Thread::Yield();
        }
    } catch (...) {
        RuntimeExceptionPlus::Cascade("LinkTimer.StopAllSockets");
    }
}

void LinkTimer::NothingToDo() {
    if (Period() == 0 && GetMode() == ModeMultiple) Hold();
}

void LinkTimer::TickSoon() {
    if (Period() != 0 || GetMode() != ModeMultiple) return;
    // A held timer is reset even when a call is already posted.
    if (Held()) Reset();
    if (mTickPosted) return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    mTickPosted = true;
    // A posted call, not a timer: it costs no timer of its own and comes in the loop's next
    // pass, together with the socket events of that pass.
    std::weak_ptr<bool> alive = mAlive;
    QMetaObject::invokeMethod(
        app,
        [this, alive] {
            // The weak pointer expires with the pool, so a call outliving it returns before
            // touching `this`.
            if (alive.expired()) return;
            // Cleared first, so a TickSoon raised inside the Actions below posts a fresh call.
            mTickPosted = false;
            // Counted once beforehand. With 3 of 8 sockets free, up to 3 Actions run, stopping
            // early if the mode or period changes inside one (the scan ended) or the pool is gone.
            size_t free = 0;
            for (auto& s : Sockets)
                if (s && !s->InUse) ++free;
            for (size_t i = 0; i < free && GetMode() == ModeMultiple && Period() == 0 && !alive.expired(); ++i)
                rt::Guarded([this] { Action(); });
        },
        Qt::QueuedConnection);
}
