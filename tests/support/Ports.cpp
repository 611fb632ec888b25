/*
 * Finds and holds ports for tests, and checks through /proc which ports a child process listens
 * on. RefusingPort binds sockets without listening, so connections are refused and no one else can
 * bind the port; ListenBeside pairs it with the test's own server. ListeningSockets matches the
 * socket inodes in /proc/<pid>/fd against the LISTEN rows of that process's tcp and tcp6 tables,
 * and ListensOn and WaitUntilListening build on it. PortToTry reads the machine's tables to guess
 * a free block of ports below the range the system hands out.
 */
#include "support/Ports.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <netinet/in.h>
#include <random>
#include <set>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace testenv {

namespace {

// Binds a TCP socket to address:port without SO_REUSEADDR (so no other socket can share the
// port while it is held) and without listening. The socket, or -1 with errno set.
int BindOnly(const std::string& address, int port) {
    // Large enough for either family and zeroed, so fields left unset are 0.
    sockaddr_storage storage{};
    socklen_t length = 0;
    int family = AF_INET;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    // Tried as IPv4 first, then IPv6: "::1" fails the first parse and succeeds the second.
    if (::inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<uint16_t>(port));
        length = sizeof *v4;
    } else if (::inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
        family = AF_INET6;
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<uint16_t>(port));
        length = sizeof *v6;
    } else {
        errno = EINVAL;
        return -1;
    }
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (family == AF_INET6) {
        // IPV6_V6ONLY keeps an IPv6 bind from also covering IPv4, so each address is held on its
        // own.
        const int on = 1;
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0) {
        // close() may change errno; it is restored so that hold's EADDRNOTAVAIL/EAFNOSUPPORT check
        // sees bind's error.
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

int LocalPort(int fd) {
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    // 0 on failure, which hold treats as no port.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0) return 0;
    if (storage.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
    return ntohs(reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port);
}

// One table row: local address, port, the hex state code, and the inode that ties it to a
// descriptor.
struct ProcSocket {
    std::string address;
    int port = 0;
    int state = 0;
    unsigned long inode = 0;
};

// The rows of /proc/.../net/tcp or tcp6. Addresses are written as the words of the address in
// memory order, each printed as a host-order number.
std::vector<ProcSocket> ReadProcTable(const std::string& path, bool v6) {
    std::vector<ProcSocket> rows;
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);   // the heading
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
        unsigned long inode = 0;
        // Rows with fewer fields than expected are skipped.
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
            continue;
        const size_t colon = local.find(':');
        if (colon == std::string::npos) continue;
        const std::string hex = local.substr(0, colon);
        ProcSocket row;
        // The port is the hex after the colon: "1F90" gives 8080.
        row.port = static_cast<int>(std::stoul(local.substr(colon + 1), nullptr, 16));
        row.state = static_cast<int>(std::stoul(state, nullptr, 16));
        row.inode = inode;
        char text[INET6_ADDRSTRLEN] = {};
        if (!v6 && hex.size() == 8) {
            in_addr a{};
            a.s_addr = static_cast<uint32_t>(std::stoul(hex, nullptr, 16));
            ::inet_ntop(AF_INET, &a, text, sizeof text);
        } else if (v6 && hex.size() == 32) {
            in6_addr a{};
            // 32 hex digits form four 8-digit words; each is parsed as a host-order number and
            // copied into its 4 bytes, restoring the address's memory order.
            for (int word = 0; word < 4; ++word) {
                const uint32_t value = static_cast<uint32_t>(std::stoul(hex.substr(size_t(word) * 8, 8), nullptr, 16));
                std::memcpy(a.s6_addr + word * 4, &value, 4);
            }
            ::inet_ntop(AF_INET6, &a, text, sizeof text);
        } else {
            // Skips a row whose address length does not fit its table.
            continue;
        }
        row.address = text;
        rows.push_back(row);
    }
    return rows;
}

std::set<unsigned long> SocketInodes(pid_t pid) {
    std::set<unsigned long> inodes;
    // A socket descriptor's link reads "socket:[<inode>]"; sscanf below ignores every other kind
    // of link.
    const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    DIR* d = ::opendir(dir.c_str());
    // An unreadable folder (process gone, another user's process) yields no inodes.
    if (!d) return inodes;
    while (dirent* e = ::readdir(d)) {
        char target[128];
        const std::string link = dir + "/" + e->d_name;
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        target[n] = '\0';
        unsigned long inode = 0;
        if (std::sscanf(target, "socket:[%lu]", &inode) == 1) inodes.insert(inode);
    }
    ::closedir(d);
    return inodes;
}

// The state code the tables use for LISTEN.
constexpr int kListen = 0x0A;

}  // namespace

// ---- ports that refuse --------------------------------------------------------------------

RefusingPort::RefusingPort() { hold({"127.0.0.1", "::1"}, 0); }

RefusingPort::RefusingPort(const std::vector<std::string>& addresses, int port) { hold(addresses, port); }

RefusingPort::~RefusingPort() { release(); }

void RefusingPort::release() {
    // Closing each socket frees the port for others.
    for (int fd : mSockets) ::close(fd);
    mSockets.clear();
    mPort = 0;
}

void RefusingPort::hold(const std::vector<std::string>& addresses, int wanted) {
    // Without a number given, the system picks one free on the first address; another address
    // may have it taken already, and then a new number is tried.
    for (int attempt = 0; attempt < (wanted ? 1 : 100); ++attempt) {
        // Drops the sockets of a failed attempt, so each retry starts holding nothing.
        release();
        // Starts at 0 when no number is given; after the first bind, LocalPort fixes the number
        // and every later address binds that same one.
        int port = wanted;
        bool all = true;
        for (const std::string& address : addresses) {
            const int fd = BindOnly(address, port);
            if (fd < 0) {
                // A machine without IPv6 loopback has nothing listening at an IPv6 address.
                if (address.find(':') != std::string::npos && (errno == EADDRNOTAVAIL || errno == EAFNOSUPPORT))
                    continue;
                // Any other bind failure gives up this attempt; with a given port there is no
                // second one.
                all = false;
                break;
            }
            mSockets.push_back(fd);
            if (port == 0) port = LocalPort(fd);
        }
        // port != 0 also rejects a failed LocalPort, and an attempt where every address was
        // skipped without a number.
        if (all && port != 0) {
            mPort = port;
            return;
        }
    }
    // After every attempt fails, nothing is held and port() is 0.
    release();
}

std::unique_ptr<RefusingPort> ListenBeside(const std::vector<std::string>& others,
                                           const std::function<bool(int port)>& listen) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Each attempt holds a fresh system-chosen port on the other addresses before the server
        // listens, so they refuse from the start; a failed holder is destroyed and frees its port.
        auto held = std::make_unique<RefusingPort>(others);
        if (held->port() != 0 && listen(held->port())) return held;
    }
    // nullptr after 100 ports on which the server could not listen.
    return nullptr;
}

std::string RefusingPort::URL(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(mPort) + path;
}

// ---- servers proven to hold their port ----------------------------------------------------

std::vector<Listener> ListeningSockets(pid_t pid) {
    std::vector<Listener> out;
    const std::set<unsigned long> own = SocketInodes(pid);
    // No socket descriptors means the process is gone or unreadable, so the tables are not read.
    if (own.empty()) return out;
    const std::string net = "/proc/" + std::to_string(pid) + "/net/";
    for (bool v6 : {false, true})
        for (const ProcSocket& s : ReadProcTable(net + (v6 ? "tcp6" : "tcp"), v6))
            if (s.state == kListen && own.count(s.inode)) out.push_back({s.address, s.port});
    return out;
}

bool ListensOn(pid_t pid, int port, const std::string& address) {
    const bool v6 = address.find(':') != std::string::npos;
    for (const Listener& l : ListeningSockets(pid)) {
        if (l.port != port) continue;
        if (l.address == address) return true;
        if (!v6 && (l.address == "0.0.0.0" || l.address == "::")) return true;
        if (v6 && l.address == "::") return true;
    }
    return false;
}

bool WaitUntilListening(pid_t pid, int port, const std::function<bool()>& running, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Listening is checked before `running` and the deadline, so a server that holds its port
        // counts as up even on the last check.
        if (ListensOn(pid, port)) return true;
        if (!running() || std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

int PortToTry(int count) {
    int low = 32768;
    {
        std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
        int first = 0, last = 0;
        // Used only above 12000, so the range 10000..low-count stays non-empty; "32768 60999"
        // gives low 32768.
        if (range >> first >> last && first > 12000) low = first;
    }
    // Everything that uses a port now, in any state: a port in TIME_WAIT or bound by a client
    // is no better a guess than a listening one.
    std::set<int> used;
    // The machine-wide tables, not one process's: any port in use here makes a poor guess.
    for (bool v6 : {false, true})
        for (const ProcSocket& s : ReadProcTable(v6 ? "/proc/net/tcp6" : "/proc/net/tcp", v6)) used.insert(s.port);
    // Static, so it is seeded once per test process.
    static std::mt19937 random{std::random_device{}()};
    // The upper bound keeps the whole block below low: with count 3 and low 32768, first is at
    // most 32765 and the block ends at 32767.
    std::uniform_int_distribution<int> pick(10000, low - count);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const int first = pick(random);
        bool free = true;
        // With count 3 and first 20000, ports 20000, 20001 and 20002 must all be unused.
        for (int p = first; free && p < first + count; ++p) free = !used.count(p);
        if (free) return first;
    }
    // 0 after 1000 picks that each clashed; callers treat 0 as no port.
    return 0;
}

}  // namespace testenv
