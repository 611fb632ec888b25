#pragma once
// One scan's life, from its start to its end, in one place: the start of the crawl thread, the
// control's share of the thread's messages (the stack of addresses to fetch, the socket pool
// built once the project file exists), the timer's hand-out of one address per tick to a free
// socket, the test for the end of the scan, Stop, and the one teardown that every way of
// leaving a scan goes through (its natural end, Stop, a new project, closing the window,
// quitting, a signal).
//
// The owner (the main window, or a test's stand-in for it) keeps the timer with its pool, the
// stack and the semaphore that guards the thread's connection, receives the thread's messages and hands each to Receive before
// showing anything, and wires the timer's events to Tick and AbortCheck.
//
// After End, nothing of the ended scan reaches anyone: its thread is retired (its messages go
// nowhere, its outcomes are dropped, its connection is committed and closed), its sockets are
// closed and its waiting addresses are gone, even where End ran inside an event loop that a
// step of that same scan had opened while it waited.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "crawler/core/GLOBALS.h"
#include "crawler/LinkTimer.h"
#include "crawler/URLStack.h"
#include "platform/runtime/FolderItem.h"
#include "platform/runtime/Thread.h"

class WriteFailures;

class ScanControl {
public:
    ScanControl(LinkTimer& timer, URLStack& waiting, MessageReceiver& receiver);
    ~ScanControl();   // ends a scan still running
    ScanControl(const ScanControl&) = delete;
    ScanControl& operator=(const ScanControl&) = delete;

    // The pool's size for the next scans; 0 takes the preference "Max_Connections". (The
    // engine's own tests ask for sizes the preference does not allow, such as one socket
    // that takes the pages one by one.)
    int32_t PoolSize = 0;

    // Told on the main flow when the thread has stopped without being asked (its project file
    // cannot be written, or its body failed): the owner ends the scan as after Stop.
    std::function<void()> StoppedByItself;

    // "Scan Web Site": ends any earlier scan, then starts a crawl thread for the start URL whose
    // project file goes into the folder, with an empty cookie jar and the stop flag cleared;
    // every use of the thread's connection is guarded by `cs`. The project file is
    // `projectFile` (a rescan of an open project) or, unset, "<folder name> Profile".
    void Start(const std::string& url, const rt::FolderItem& folder, rt::Semaphore& cs,
               const rt::FolderItem& projectFile = rt::FolderItem());
    // The control's share of a message of the thread or its store: "UniqueURLAdded" puts the
    // address on the stack, "DBCreated" builds the pool and starts the timer (on the thread,
    // the loop getting its turn after each socket), "KillThread" notes that the thread has
    // stopped, "DBFailed" lets the thread go.
    void Receive(const std::string& name, const MessageValue& value);
    // The timer's tick: at most one address, from the top of the stack, to the free socket
    // with the lowest number; with nothing to hand out, the end test.
    void Tick();
    // The timer's AbortCheck event: true when the scan has just ended (the timer was running;
    // it is switched off and every socket stopped), and the owner lists the results.
    bool AbortCheck();
    // Stop: the stop flag set, the timer off, every socket stopped; a thread at rest is told.
    void RequestStop();
    // After RequestStop: true once the thread has stopped (it reported "KillThread", or there
    // is none). A thread that has come to rest since is told to stop here.
    bool StopSettled();
    // The one teardown: the thread retired, the stop flag cleared, the timer off, every socket
    // stopped, the waiting addresses dropped. Harmless when no scan is running.
    void End();

    // Changes whenever a scan starts or ends (a start ends any earlier scan): an owner that waited inside an event loop tells
    // by it whether the scan it waited for is still the current one.
    uint64_t Serial() const { return mSerial; }
    // What the last scan told the user of its failed writes (shared with its listing).
    const std::shared_ptr<WriteFailures>& Failures() const { return mFailures; }

private:
    void buildPool();

    LinkTimer& mTimer;
    URLStack& mWaiting;
    MessageReceiver& mReceiver;
    std::shared_ptr<WriteFailures> mFailures;
    uint64_t mSerial = 0;
    bool mStopRequested = false;
    bool mThreadStopped = false;
};
