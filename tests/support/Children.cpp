/*
 * Helpers for tests that tie spawned children to the test's lifetime, stop whole process groups,
 * and wait for a child's one-line readiness message. A forked child asks for a death signal when
 * the test process dies and becomes the leader of its own process group. The EndProcessGroup
 * overloads depend on that group: they send SIGTERM to it, allow a grace period, then send
 * SIGKILL.
 */
#include "support/Children.h"

#include <QProcess>
#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace testenv {

// Returns false when the parent has already changed, and the caller must then give up. Otherwise
// the child leads its own group, so killing the negated pid also reaches everything it starts.
bool TieForkedChildToTest(pid_t parent, int deathSignal) {
    // Only calls that are safe between fork and exec.
    ::prctl(PR_SET_PDEATHSIG, deathSignal);
    // The parent may have died before the line above: then no signal will ever come.
    if (::getppid() != parent) return false;
    ::setpgid(0, 0);
    return true;
}

void TieToTest(QProcess& process, int deathSignal) {
    const pid_t parent = ::getpid();
    process.setChildProcessModifier([parent, deathSignal] {
        // Status 127 ends a child whose test already died before exec.
        if (!TieForkedChildToTest(parent, deathSignal)) ::_exit(127);
    });
}

void EndProcessGroup(QProcess& process, int graceMs) {
    const pid_t leader = static_cast<pid_t>(process.processId());
    // The guard matters because a pid of 0 would make kill(-0) signal the test's own process
    // group.
    if (process.state() == QProcess::NotRunning || leader <= 0) return;
    ::kill(-leader, SIGTERM);
    if (!process.waitForFinished(graceMs)) {
        ::kill(-leader, SIGKILL);
        process.waitForFinished(5000);
    }
    // What the leader started and left behind.
    ::kill(-leader, SIGKILL);
}

void EndProcessGroup(pid_t leader, int graceMs) {
    if (leader <= 0) return;
    ::kill(-leader, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
    pid_t reaped = 0;
    // Polls every 10 ms. A waitpid error (-1) also ends the loop and skips the forced wait below.
    while ((reaped = ::waitpid(leader, nullptr, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (reaped == 0) {
        ::kill(-leader, SIGKILL);
        // Blocks until the leader is reaped, retrying only on EINTR.
        while (::waitpid(leader, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    ::kill(-leader, SIGKILL);
}

// One deadline covers every poll and read. Returns the text before the first newline, with bytes
// after it discarded. Returns nullopt on timeout, EOF or error.
std::optional<std::string> ReadReadyLine(int fd, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string line;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        char buffer[64];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;   // closed before the line was whole
        line.append(buffer, static_cast<size_t>(n));
        if (const size_t end = line.find('\n'); end != std::string::npos) return line.substr(0, end);
    }
}

}  // namespace testenv
