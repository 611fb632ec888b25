#include "support/SpecialFiles.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

namespace testenv {

bool MakePipe(const std::filesystem::path& p) { return ::mkfifo(p.c_str(), 0600) == 0; }

bool MakeSocketName(const std::filesystem::path& p) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (p.native().size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, p.c_str(), p.native().size());
    const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    const bool ok = ::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(s);
    return ok;
}

bool PipeHasReader(const std::filesystem::path& p) {
    // A writer's open that must not wait succeeds only when a reader is there (else ENXIO).
    const int fd = ::open(p.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

namespace {
bool Capabilities(__user_cap_data_struct (&data)[2], bool set) {
    __user_cap_header_struct header{};
    header.version = _LINUX_CAPABILITY_VERSION_3;
    header.pid = 0;
    return ::syscall(set ? SYS_capset : SYS_capget, &header, data) == 0;
}
constexpr unsigned kOverrides = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
}  // namespace

NoPermissionOverride::NoPermissionOverride() {
    __user_cap_data_struct data[2]{};
    if (!Capabilities(data, false)) return;
    mEffective[0] = data[0].effective;
    mEffective[1] = data[1].effective;
    if ((data[0].effective & kOverrides) == 0) return;
    data[0].effective &= ~kOverrides;
    mChanged = Capabilities(data, true);
}

NoPermissionOverride::~NoPermissionOverride() {
    if (!mChanged) return;
    __user_cap_data_struct data[2]{};
    if (!Capabilities(data, false)) return;
    data[0].effective = mEffective[0];
    data[1].effective = mEffective[1];
    Capabilities(data, true);
}

namespace {
// The kernel tells the holder of a lease that someone waits with SIGIO, whose default would end
// the test. A handler (rather than ignoring it) is not passed on to the programs a test starts.
void NoteLeaseBreak(int) {}
}  // namespace

HeldFile::HeldFile(const std::filesystem::path& p) {
    struct sigaction action {};
    action.sa_handler = NoteLeaseBreak;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGIO, &action, &mOldAction);
    mFd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (mFd >= 0 && ::fcntl(mFd, F_SETLEASE, F_WRLCK) != 0) {
        ::close(mFd);
        mFd = -1;
    }
}

HeldFile::~HeldFile() {
    Release();
    ::sigaction(SIGIO, &mOldAction, nullptr);
}

bool HeldFile::Awaited() const {
    // While an opener waits, the lease reports what it is to be reduced to rather than itself.
    return mFd >= 0 && ::fcntl(mFd, F_GETLEASE) != F_WRLCK;
}

void HeldFile::Release() {
    if (mFd < 0) return;
    ::fcntl(mFd, F_SETLEASE, F_UNLCK);
    ::close(mFd);
    mFd = -1;
}

}  // namespace testenv
