#include "crawler/LinkTimer.h"

#include "app/core/RuntimeExceptionPlus.h"
#include "crawler/CollectURLsSocket.h"
#include "platform/runtime/Thread.h"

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
                s->Close();
                s->InUse = false;
            }
            rt::Thread::Yield();
        }
    } catch (...) {
        RuntimeExceptionPlus::Cascade("LinkTimer.StopAllSockets");
    }
}
