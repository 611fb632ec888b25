#pragma once
// Processes a test starts (servers, the built program, tools) end with that test: when the test
// ends them, when it fails on the way, and when the test process itself dies without running
// its destructors (a crash, or ctest's time-out).
//
//     QProcess server;
//     testenv::TieToTest(server, SIGTERM);   // before start()
//     server.start(...);
//     ...
//     testenv::EndProcessGroup(server);
//
// A tied child leads a process group of its own, so whatever it starts in turn (nginx's
// worker, vsftpd's sessions) is ended with it.
#include <csignal>
#include <optional>
#include <string>
#include <sys/types.h>

class QProcess;

namespace testenv {

// Makes `process` (not started yet) get `deathSignal` from the kernel should the test process
// die, and lead a new process group. Servers that clean up after themselves take SIGTERM;
// anything else can simply be killed.
void TieToTest(QProcess& process, int deathSignal = SIGKILL);

// The same, for a child made with fork(): call it in the child, with the parent's pid taken
// before the fork. Returns false when the parent is already gone (the child should leave).
bool TieForkedChildToTest(pid_t parent, int deathSignal);

// Ends a tied process and everything in its group: SIGTERM, then SIGKILL once `graceMs` have
// passed; the process is reaped. Does nothing to a process that is not running.
void EndProcessGroup(QProcess& process, int graceMs = 5000);
void EndProcessGroup(pid_t leader, int graceMs = 5000);

// Reads one line that a child writes into `fd` to say it is ready (a display number, "READY"):
// every byte up to the newline, however many writes the child takes to send it. The line
// without its newline; nothing when the pipe closes or `timeoutMs` passes first.
std::optional<std::string> ReadReadyLine(int fd, int timeoutMs);

}  // namespace testenv
