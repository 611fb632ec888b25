// A name resolver for the built program under test, put in front of the system's with
// LD_PRELOAD (or linked into a test program, whose own definitions come first): no name the
// program looks up ever leaves the machine, and a test decides how each one is answered.
// MS_TEST_HOSTS lists "name=answer" pairs, separated by commas:
//   name=127.0.0.1             the name stands for that address
//   name=127.0.0.2|127.0.0.1   the name stands for these addresses, in this order
//   name=stall                 the lookup never answers, as behind a name server that drops queries
// Any other name is not found; without MS_TEST_HOSTS at all, every name is looked up by the
// system as usual. Addresses written as numbers are resolved as usual. When
// MS_TEST_HOSTS_LOG names a file, each name looked up is appended to it, one per line, as the
// lookup starts. When MS_TEST_WEB_PORT names a port, a connection to port 80 of 127.0.0.1 goes
// to that port instead, where a test's server listens; MS_TEST_FTP_PORT does the same for port
// 21. When MS_TEST_CONNECT_LOG names a file, each connection attempt the program starts is
// appended to it as "address port", one per line (an attempt is the connect() that puts it
// under way; the program's later calls that only ask how it went are not counted).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using GetAddrInfo = int (*)(const char*, const char*, const struct addrinfo*, struct addrinfo**);
using Connect = int (*)(int, const struct sockaddr*, socklen_t);

GetAddrInfo System() {
    static GetAddrInfo real = reinterpret_cast<GetAddrInfo>(::dlsym(RTLD_NEXT, "getaddrinfo"));
    return real;
}

bool IsNumeric(const char* node) {
    unsigned char buffer[sizeof(struct in6_addr)];
    return ::inet_pton(AF_INET, node, buffer) == 1 || ::inet_pton(AF_INET6, node, buffer) == 1;
}

// The answer the table gives `node`; empty when it has none.
std::string Answer(const char* node) {
    const char* table = std::getenv("MS_TEST_HOSTS");
    if (!table) return {};
    const std::string entries = table;
    const std::string name = node;
    size_t from = 0;
    while (from <= entries.size()) {
        size_t end = entries.find(',', from);
        if (end == std::string::npos) end = entries.size();
        const std::string entry = entries.substr(from, end - from);
        const size_t equals = entry.find('=');
        if (equals != std::string::npos && strcasecmp(entry.substr(0, equals).c_str(), name.c_str()) == 0)
            return entry.substr(equals + 1);
        from = end + 1;
    }
    return {};
}

void Append(const char* variable, const std::string& line) {
    const char* log = std::getenv(variable);
    if (!log) return;
    const int fd = ::open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    [[maybe_unused]] ssize_t n = ::write(fd, line.data(), line.size());
    ::close(fd);
}

void Log(const char* node) { Append("MS_TEST_HOSTS_LOG", std::string(node) + "\n"); }

void LogConnect(const struct sockaddr* address, socklen_t length) {
    if (!address || !std::getenv("MS_TEST_CONNECT_LOG")) return;
    char text[INET6_ADDRSTRLEN] = {};
    uint16_t port = 0;
    if (address->sa_family == AF_INET && length >= sizeof(sockaddr_in)) {
        sockaddr_in to;
        std::memcpy(&to, address, sizeof to);
        ::inet_ntop(AF_INET, &to.sin_addr, text, sizeof text);
        port = ntohs(to.sin_port);
    } else if (address->sa_family == AF_INET6 && length >= sizeof(sockaddr_in6)) {
        sockaddr_in6 to;
        std::memcpy(&to, address, sizeof to);
        ::inet_ntop(AF_INET6, &to.sin6_addr, text, sizeof text);
        port = ntohs(to.sin6_port);
    } else {
        return;
    }
    Append("MS_TEST_CONNECT_LOG", std::string(text) + " " + std::to_string(port) + "\n");
}

// A connection to port 80 of 127.0.0.1 goes to MS_TEST_WEB_PORT when it is set, and one to
// port 21 to MS_TEST_FTP_PORT.
int Redirected(Connect real, int fd, const struct sockaddr* address, socklen_t length) {
    if (address && address->sa_family == AF_INET && length >= sizeof(sockaddr_in)) {
        sockaddr_in to;
        std::memcpy(&to, address, sizeof to);
        const char* port = nullptr;
        if (to.sin_port == htons(80)) port = std::getenv("MS_TEST_WEB_PORT");
        if (to.sin_port == htons(21)) port = std::getenv("MS_TEST_FTP_PORT");
        if (port && to.sin_addr.s_addr == htonl(INADDR_LOOPBACK)) {
            to.sin_port = htons(static_cast<uint16_t>(std::atoi(port)));
            return real(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        }
    }
    return real(fd, address, length);
}

}  // namespace

extern "C" int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints,
                           struct addrinfo** result) {
    if (!System()) return EAI_SYSTEM;
    if (!node || IsNumeric(node) || !std::getenv("MS_TEST_HOSTS")) return System()(node, service, hints, result);
    Log(node);
    const std::string answer = Answer(node);
    if (answer == "stall") {
        for (;;) ::pause();
    }
    struct addrinfo numeric {};
    if (hints) numeric = *hints;
    numeric.ai_flags |= AI_NUMERICHOST;
    // Each address of the answer, its entries chained in order (each entry is freed on its own).
    struct addrinfo* first = nullptr;
    struct addrinfo** tail = &first;
    size_t from = 0;
    while (from < answer.size()) {
        size_t end = answer.find('|', from);
        if (end == std::string::npos) end = answer.size();
        const std::string address = answer.substr(from, end - from);
        from = end + 1;
        struct addrinfo* found = nullptr;
        if (!IsNumeric(address.c_str()) || System()(address.c_str(), service, &numeric, &found) != 0) continue;
        *tail = found;
        while (*tail) tail = &(*tail)->ai_next;
    }
    if (!first) return EAI_NONAME;
    *result = first;
    return 0;
}

extern "C" int connect(int fd, const struct sockaddr* address, socklen_t length) {
    static Connect real = reinterpret_cast<Connect>(::dlsym(RTLD_NEXT, "connect"));
    if (!real) return -1;
    const int result = Redirected(real, fd, address, length);
    if (result == -1 && errno == EINPROGRESS) {
        LogConnect(address, length);
        errno = EINPROGRESS;
    }
    return result;
}
