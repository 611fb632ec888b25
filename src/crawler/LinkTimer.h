#pragma once
// The socket pool of a scan: a repeating timer that owns the crawler sockets. The window
// handles its tick by handing at most one URL to a free socket, and its AbortCheck event
// when the scan is over.
#include <functional>
#include <memory>
#include <vector>

#include "platform/runtime/Timer.h"

class CollectURLsSocket;

class LinkTimer : public rt::Timer {
public:
    std::vector<std::shared_ptr<CollectURLsSocket>> Sockets;   // numbered from 0

    // The free socket with the lowest index; false when every socket is busy or there is none.
    bool GetNextAvailableSocket(std::shared_ptr<CollectURLsSocket>& socket);
    // No socket busy and none connected; true for an empty pool.
    bool AllSocketsDone();
    // Raises AbortCheck.
    void mAbortCheck();
    // Disconnects every socket and marks it free.
    void StopAllSockets();

    // Something happened that may give a tick work: a socket was freed, a URL found, the crawl
    // thread came to rest. At a period of 0 the timer ticks once per pass of the event loop,
    // yet one pass may free several sockets and find many URLs: this asks for extra ticks on
    // the loop's next turn, one per free socket, so that every free socket gets its URL
    // promptly (each tick still hands out at most one URL), and ends a Nothing To Do. With any
    // other period, or the timer off, it does nothing: the pace the user set stays exactly
    // what it was.
    void TickSoon();
    // A tick found nothing to hand out, and the scan is not over. At a period of 0 the ticks
    // are held back until TickSoon, rather than coming at every pass of the loop while every
    // request waits; with any other period the timer goes on at its pace.
    void NothingToDo();

    std::function<void()> AbortCheck;

private:
    bool mTickPosted = false;
    // Lets a posted tick tell whether the pool still exists.
    std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);
};
