#pragma once
// Ports for tests that share the machine with other tests and programs. A test never reaches a
// server it did not start:
//
// - A server in the test process binds port 0 and reads back the port it got (QTcpServer,
//   ScriptedServer, DataPeer). A child server that can bind port 0 does so and says which port
//   it got (tests/ftp/ftp_server.py prints "READY <port>").
// - A child server that must be given a number (nginx, vsftpd) is started on PortToTry() and
//   counts as up only once it is proven to hold that port: a listening socket of its own, found
//   through /proc. Should it fail to bind (someone took the port first), it is started again on
//   another one. Something merely answering on the port proves nothing.
//
//       for (int attempt = 0; attempt < testenv::kPortAttempts; ++attempt) {
//           port = testenv::PortToTry();
//           ... write the port into the configuration, start the process ...
//           if (testenv::WaitUntilListening(pid, port, [&] { return process running; })) break;
//           ... end the process ...
//       }
//
// - A port that must refuse connections is held by the test for as long as it needs it:
//
//       testenv::RefusingPort dead;              // 127.0.0.1 and ::1, one number for both
//       client.Connect("127.0.0.1", dead.port());   // refused, every time
//
//   The socket is bound and not listening, so a connection to it is refused, and no other
//   socket can bind the port while it lives.
//
// - A server of the test's own reached through a name that stands for several addresses
//   ("localhost": 127.0.0.1 and ::1) holds its port on the other addresses, so they refuse:
//
//       QTcpServer site;
//       auto elsewhere = testenv::ListenBeside({"::1"}, [&](int port) {
//           return site.listen(QHostAddress::LocalHost, port); });
//       ASSERT_TRUE(elsewhere);
#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

#include "support/TestEnv.h"

namespace testenv {

class RefusingPort {
public:
    // One port number, chosen by the system, held on 127.0.0.1 and (where the machine has it)
    // on ::1, so a name such as "localhost" is refused on every address it stands for.
    RefusingPort();
    // The same on each of `addresses` (numeric IPv4 or IPv6), on `port` or, given 0, on one the
    // system picks for the first address. port() is 0 when some address cannot be held. An
    // IPv6 address on a machine without IPv6 loopback is left out: nothing answers there.
    explicit RefusingPort(const std::vector<std::string>& addresses, int port = 0);
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    int port() const { return mPort; }
    // "http://127.0.0.1:<port>" followed by path.
    std::string URL(const std::string& path = "/") const;

private:
    void hold(const std::vector<std::string>& addresses, int port);
    void release();

    std::vector<int> mSockets;
    int mPort = 0;
};

// Holds a port on each of `others` (RefusingPort) and calls `listen` with its number, which
// should make the test's own server listen on that port elsewhere and say whether it could;
// tries other ports while it could not. The held port, or nothing after many tries.
std::unique_ptr<RefusingPort> ListenBeside(const std::vector<std::string>& others,
                                           const std::function<bool(int port)>& listen);

// A listening TCP socket: its local address as text ("127.0.0.1", "::1", "0.0.0.0", "::")
// and its port.
struct Listener {
    std::string address;
    int port = 0;
};

// The sockets in LISTEN state that process `pid` holds itself (a descriptor of its own), read
// from /proc/<pid>/net/tcp, tcp6 and /proc/<pid>/fd.
std::vector<Listener> ListeningSockets(pid_t pid);

// True when process `pid` holds a listening socket on `port` that takes connections made to
// `address`: bound to that address, or to a wildcard address that covers it ("0.0.0.0" for an
// IPv4 address; "::" for either).
bool ListensOn(pid_t pid, int port, const std::string& address = "127.0.0.1");

// Waits until process `pid` listens on `port` (ListensOn); false as soon as `running` answers
// false (the server ended: it could not bind, or failed otherwise) or `timeoutMs` pass.
bool WaitUntilListening(pid_t pid, int port, const std::function<bool()>& running, int timeoutMs = kHangMs);

// How often a child server is started again on another port before the test gives up.
inline constexpr int kPortAttempts = 10;

// A number to give a child server that cannot bind port 0 itself: the first of `count`
// consecutive ports that no socket on the machine uses right now, picked at random below the
// range the system hands out for port 0 (where the listeners of other tests land). It is only
// a guess: the server must still be proven to hold its port (WaitUntilListening). For a
// range the server binds itself one port at a time (vsftpd's passive ports), a wide block
// there makes it unlikely that the server finds all it tries taken.
int PortToTry(int count = 1);

}  // namespace testenv
