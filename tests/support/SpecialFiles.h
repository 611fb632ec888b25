#pragma once
// Files that are not regular files, for the readers that must refuse them without waiting: a
// named pipe, a listening socket's name. A way to see "Permission denied" even as root, and a
// regular file whose opening waits for as long as the test wants.
#include <csignal>
#include <filesystem>

namespace testenv {

// A named pipe at `p` (mode 0600); false when it could not be made.
bool MakePipe(const std::filesystem::path& p);
// A Unix socket's name at `p` (the socket itself is closed again; the name stays); false when it
// could not be made.
bool MakeSocketName(const std::filesystem::path& p);
// True while some process holds the pipe at `p` open for reading: a writer could open it now.
bool PipeHasReader(const std::filesystem::path& p);

// While it lives, the calling thread cannot pass over file permissions (the root user's
// CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH are out of its effective set), so a file of mode 0
// really cannot be read. For any other user nothing changes. Restored at the end.
class NoPermissionOverride {
public:
    NoPermissionOverride();
    ~NoPermissionOverride();
    NoPermissionOverride(const NoPermissionOverride&) = delete;
    NoPermissionOverride& operator=(const NoPermissionOverride&) = delete;

private:
    bool mChanged = false;
    unsigned mEffective[2] = {0, 0};
};

// A lease on a regular file of the test's own: while it is held, another process's opening of
// the file waits until the holder lets go (or the system's lease-break time, 45 s by default,
// runs out). So a test can hold a program at a known step of its work, for as long as it needs.
class HeldFile {
public:
    explicit HeldFile(const std::filesystem::path& p);
    ~HeldFile();   // lets go
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    // False when no lease could be taken (the file is open elsewhere, or missing).
    bool Held() const { return mFd >= 0; }
    // True once another process is waiting to open the file.
    bool Awaited() const;
    // The waiting opener goes on.
    void Release();

private:
    int mFd = -1;
    struct sigaction mOldAction {};
};

}  // namespace testenv
