#pragma once
// Peers for the FTP tests: an event log for both connections, a scripted control server for
// replies real servers do not send, data-connection far ends, and the two real servers
// (pyftpdlib, vsftpd) started as child processes on the loopback.
#include <QElapsedTimer>
#include <QHostAddress>
#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/Children.h"
#include "support/Ports.h"
#include "support/TestEnv.h"
#include "ftp/ftpCommandSocket_OLD.h"
#include "ftp/ftpDataSocket_OLD.h"
#include "platform/runtime/EventLoop.h"

namespace ftptest {

// What the connections reported, in order ("response:220 Ready", "bytes:512", ...).
struct EventLog {
    std::vector<std::string> items;
    void add(std::string s) { items.push_back(std::move(s)); }
    int count(const std::string& prefix) const {
        return int(std::count_if(items.begin(), items.end(),
                                 [&](const std::string& s) { return s.rfind(prefix, 0) == 0; }));
    }
    bool has(const std::string& prefix) const { return count(prefix) > 0; }
    // Index of the first item with the prefix, or -1.
    int indexOf(const std::string& prefix) const {
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i].rfind(prefix, 0) == 0) return int(i);
        return -1;
    }
    std::vector<std::string> withPrefix(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& s : items)
            if (s.rfind(prefix, 0) == 0) out.push_back(s);
        return out;
    }
    std::string joined() const {
        std::string out;
        for (const auto& s : items) out += s + " | ";
        return out;
    }
};

inline void Attach(ftpCommandSocket_OLD& c, EventLog& log) {
    c.OnConnected = [&log]() { log.add("connected"); };
    c.OngotResponse = [&log](const std::string& l) { log.add("response:" + l); };
    c.OngotServerError = [&log](const std::string& t) { log.add("servererror:" + t); };
    c.OnloggedIn = [&log](const std::string& t) { log.add("loggedin:" + t); };
    c.OnremoteDirChanged = [&log](const std::string& t) { log.add("dirchanged:" + t); };
    c.OnuserCancelledUpload = [&log]() { log.add("usercancelled"); };
    c.OnError = [&log](int code) { log.add("error:" + std::to_string(code)); };
}

inline void Attach(ftpDataSocket_OLD& d, EventLog& log) {
    d.OnbytesTransfered = [&log](int64_t n) { log.add("bytes:" + std::to_string(n)); };
    d.OnFileTransferComplete = [&log]() { log.add("complete"); };
    d.OnError = [&log](int code) { log.add("dataerror:" + std::to_string(code)); };
    d.Onclose = [&log]() { log.add("close"); };
    d.OngotList = [&log](const std::string& t) { log.add("list:" + t); };
}

// The far end of a data connection: listens on 127.0.0.1 (port chosen by the system) or
// connects out, keeps what arrives, and can send and close.
class DataPeer {
public:
    DataPeer() {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this]() {
            while (server.hasPendingConnections()) adopt(server.nextPendingConnection());
        });
    }
    ~DataPeer() {
        // The sockets still report their close while they go.
        onClosed = nullptr;
        onData = nullptr;
    }
    int port() const { return server.serverPort(); }

    // Connects out to a listening data connection, from the given local address.
    void connectTo(const std::string& host, int p, const std::string& from = "127.0.0.1") {
        auto* s = new QTcpSocket(&server);
        s->bind(QHostAddress(QString::fromStdString(from)), 0);
        adopt(s);
        s->connectToHost(QString::fromStdString(host), quint16(p));
    }

    void send(const std::string& bytes) {
        if (sock) sock->write(bytes.data(), qint64(bytes.size()));
    }
    // An orderly close once everything written has left.
    void close() {
        if (sock) sock->disconnectFromHost();
    }
    // An abortive close: the other end sees the connection reset, not an orderly end, as when
    // a server throws away a file it refuses. Bytes not yet read are dropped with it.
    void reset() {
        if (!sock) return;
        linger abortive{1, 0};
        ::setsockopt(int(sock->socketDescriptor()), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
        sock->abort();
    }

    std::string received;
    int connections = 0;
    bool closed = false;
    std::function<void()> onClosed;
    // Called after each piece that arrives.
    std::function<void()> onData;

private:
    void adopt(QTcpSocket* s) {
        sock = s;
        ++connections;
        closed = false;
        QObject::connect(s, &QTcpSocket::readyRead, [this, s]() {
            QByteArray b = s->readAll();
            received.append(b.constData(), size_t(b.size()));
            if (onData) onData();
        });
        QObject::connect(s, &QTcpSocket::disconnected, [this]() {
            closed = true;
            if (onClosed) onClosed();
        });
    }

    QTcpServer server;
    QTcpSocket* sock = nullptr;
};

// A server's side of a data connection that reads only when told to, with a small receive
// buffer: what it has not read stays on the sending side, in the system's queue. It tells how
// the connection ended: in order (`closed`, what a server takes for the end of a whole file)
// or reset (`reset`, a transfer the sender gave up).
class SlowServer {
public:
    SlowServer() {
        mListener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const int small = 4096;   // taken on by the connection it accepts
        ::setsockopt(mListener, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(mListener, reinterpret_cast<sockaddr*>(&address), length) == 0 && ::listen(mListener, 1) == 0 &&
            ::getsockname(mListener, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            mPort = ntohs(address.sin_port);
    }
    ~SlowServer() {
        if (mConnection >= 0) ::close(mConnection);
        if (mListener >= 0) ::close(mListener);
    }
    SlowServer(const SlowServer&) = delete;
    SlowServer& operator=(const SlowServer&) = delete;
    bool Listening() const { return mPort != 0; }
    int Port() const { return mPort; }
    // Takes up to `most` bytes that have arrived, or how the connection ended, without waiting.
    void Read(size_t most) {
        if (closed || reset || !accept()) return;
        std::string buffer(most, '\0');
        const ssize_t n = ::recv(mConnection, buffer.data(), most, 0);
        if (n > 0) received.append(buffer, 0, size_t(n));
        if (n == 0) closed = true;
        if (n < 0 && errno == ECONNRESET) reset = true;
    }
    // Reads until the connection has ended; true once it has.
    bool ReadToTheEnd() {
        Read(64 * 1024);
        return closed || reset;
    }
    // Bytes that have arrived and wait to be read; -1 before the connection came.
    int64_t Held() {
        int waiting = 0;
        if (!accept() || ::ioctl(mConnection, FIONREAD, &waiting) != 0) return -1;
        return waiting;
    }
    std::string received;
    bool closed = false;
    bool reset = false;

private:
    bool accept() {
        if (mConnection < 0) mConnection = ::accept4(mListener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        return mConnection >= 0;
    }
    int mListener = -1;
    int mConnection = -1;
    int mPort = 0;
};

// A control server that answers each command line with scripted bytes (nothing: it stays
// silent). It keeps every line it received.
class ScriptedFtpServer {
public:
    ScriptedFtpServer() {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this]() {
            while (server.hasPendingConnections()) {
                sock = server.nextPendingConnection();
                ++connections;
                QObject::connect(sock, &QTcpSocket::readyRead, [this, s = sock]() { onRead(s); });
                if (!greeting.empty()) send(greeting);
            }
        });
    }
    ~ScriptedFtpServer() {
        data.onClosed = nullptr;
        data.onData = nullptr;
        respond = nullptr;
    }
    int port() const { return server.serverPort(); }

    void send(const std::string& bytes) {
        if (sock) {
            sock->write(bytes.data(), qint64(bytes.size()));
            sock->flush();
        }
    }
    // Ends the control connection without a word, once what was sent has gone out.
    void hangUp() {
        if (sock) sock->disconnectFromHost();
    }
    // "227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)" for the data peer, naming `host`.
    std::string pasvReply(const std::string& host = "127,0,0,1") const {
        int p = data.port();
        return "227 Entering Passive Mode (" + host + "," + std::to_string(p / 256) + "," +
               std::to_string(p % 256) + ")\r\n";
    }
    // The command lines received whose verb is `verb`.
    int countVerb(const std::string& verb) const {
        return int(std::count_if(commands.begin(), commands.end(), [&](const std::string& c) {
            return c == verb || c.rfind(verb + " ", 0) == 0;
        }));
    }

    std::string greeting = "220 Ready\r\n";
    std::function<std::string(const std::string&)> respond;
    std::vector<std::string> commands;
    int connections = 0;
    DataPeer data;

private:
    void onRead(QTcpSocket* s) {
        QByteArray b = s->readAll();
        pending.append(b.constData(), size_t(b.size()));
        size_t eol;
        while ((eol = pending.find("\r\n")) != std::string::npos) {
            std::string line = pending.substr(0, eol);
            pending.erase(0, eol + 2);
            commands.push_back(line);
            if (respond) send(respond(line));
        }
    }

    QTcpServer server;
    QTcpSocket* sock = nullptr;
    std::string pending;
};

// The answers of a well-behaved server for one upload; `preliminary` answers STOR and
// `final` follows once the data connection has closed.
inline void ScriptUpload(ScriptedFtpServer& s, const std::string& preliminary = "150 Ok to send data.\r\n",
                         const std::string& final = "226 Transfer complete.\r\n") {
    s.respond = [&s, preliminary](const std::string& line) -> std::string {
        std::string verb = line.substr(0, line.find(' '));
        if (verb == "USER") return "331 Please specify the password.\r\n";
        if (verb == "PASS") return "230 Login successful.\r\n";
        if (verb == "PWD") return "257 \"/\" is the current directory\r\n";
        if (verb == "TYPE") return "200 Type set.\r\n";
        if (verb == "PASV") return s.pasvReply();
        if (verb == "STOR") return preliminary;
        if (verb == "QUIT") return "221 Goodbye.\r\n";
        return "502 Not implemented.\r\n";
    };
    s.data.onClosed = [&s, final]() { s.send(final); };
}

// A server run as a child process, ended (with whatever it started) when the object goes, or
// by the kernel should the test process die first. `port` is one the server is known to hold:
// it bound it itself and said so, or it was seen to listen there with a socket of its own.
class ChildServer {
public:
    ~ChildServer() { stop(); }
    void stop() {
        if (proc) testenv::EndProcessGroup(*proc, 3000);
    }
    bool running() const {
        if (!proc) return false;
        proc->waitForFinished(0);
        return proc->state() == QProcess::Running;
    }
    int port = 0;

protected:
    // Waits until the process itself listens on `port` (not merely until something answers
    // there); false when it ends first.
    bool waitUntilListening() {
        return proc && testenv::WaitUntilListening(pid_t(proc->processId()), port, [this] { return running(); });
    }
    std::unique_ptr<QProcess> proc;
};

// pyftpdlib with one user in `root`, on `host` (127.0.0.1, or ::1 for IPv6), on a port it binds
// itself and names on its first line; with `readLimit`, it reads at most that many bytes a
// second of a data connection. `ok` is false when it did not say it listens.
class PyFtpServer : public ChildServer {
public:
    PyFtpServer(const std::filesystem::path& root, const std::string& user, const std::string& pass,
                const std::string& host = "127.0.0.1", int readLimit = 0) {
        proc = std::make_unique<QProcess>();
        testenv::TieToTest(*proc, SIGTERM);
        proc->setStandardErrorFile((testenv::ArtifactDir() / "pyftpdlib.log").string().c_str(),
                                   QIODevice::Append);
        proc->start("/usr/bin/python3",
                    {QString::fromStdString((testenv::SourceDir() / "tests/ftp/ftp_server.py").string()),
                     QString::fromStdString(root.string()), QString::fromStdString(user),
                     QString::fromStdString(pass), QString::fromStdString(host), QString::number(readLimit)});
        ok = proc->waitForStarted(testenv::kHangMs) && readPort();
    }
    bool ok = false;

private:
    // "READY <port>"
    bool readPort() {
        QElapsedTimer waited;
        waited.start();
        while (!proc->canReadLine()) {
            if (!running() || waited.elapsed() >= testenv::kHangMs) return false;
            proc->waitForReadyRead(200);
        }
        const std::string line = proc->readLine().trimmed().toStdString();
        if (line.rfind("READY ", 0) != 0) return false;
        port = std::atoi(line.c_str() + 6);
        return port > 0;
    }
};

// Why a server cannot listen on ::1 here (no IPv6 on the loopback), or nothing when it can.
inline std::string WhyNoIPv6Loopback() {
    QTcpServer probe;
    if (probe.listen(QHostAddress::LocalHostIPv6, 0)) return {};
    return probe.errorString().toStdString();
}

// vsftpd with anonymous uploads into `root`/upload. `ok` is false when it cannot start at all.
// It cannot bind port 0: it is proven to listen on the port it was given, and started again
// on another one when it could not bind it. Its passive ports it binds itself, one for each
// transfer, from a wide block below the system's range for port 0, trying another one of the
// block when one is taken; the 227 reply names only a port it holds.
class VsftpdServer : public ChildServer {
public:
    explicit VsftpdServer(const std::filesystem::path& dir) {
        namespace fs = std::filesystem;
        root = dir / "root";
        fs::create_directories(root / "upload");
        fs::create_directories(dir / "empty");
        // The server drops to its own user after login: it must reach the root and write
        // into the upload folder, and it refuses a root it could write itself.
        fs::permissions(dir, fs::perms(0755));
        fs::permissions(root, fs::perms(0755));
        fs::permissions(dir / "empty", fs::perms(0755));
        fs::permissions(root / "upload", fs::perms(0777));
        if (!std::filesystem::exists("/usr/sbin/vsftpd")) return;
        for (int attempt = 0; attempt < testenv::kPortAttempts && !ok; ++attempt) {
            stop();
            port = testenv::PortToTry();
            int pasv = testenv::PortToTry(kPassivePorts);
            while (pasv != 0 && port >= pasv && port < pasv + kPassivePorts) pasv = testenv::PortToTry(kPassivePorts);
            if (port == 0 || pasv == 0) break;
            std::string conf = "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=" +
                               std::to_string(port) +
                               "\nbackground=NO\nseccomp_sandbox=NO\nanonymous_enable=YES\nlocal_enable=NO\n"
                               "write_enable=YES\nanon_upload_enable=YES\nanon_umask=022\nanon_root=" +
                               root.string() + "\npasv_enable=YES\npasv_min_port=" + std::to_string(pasv) +
                               "\npasv_max_port=" + std::to_string(pasv + kPassivePorts - 1) +
                               "\nsecure_chroot_dir=" + (dir / "empty").string() +
                               "\nxferlog_enable=NO\nconnect_from_port_20=NO\n";
            testenv::WriteWholeFile(dir / "vsftpd.conf", conf);
            proc = std::make_unique<QProcess>();
            proc->setProcessChannelMode(QProcess::MergedChannels);
            testenv::TieToTest(*proc, SIGTERM);
            proc->start("/usr/sbin/vsftpd", {QString::fromStdString((dir / "vsftpd.conf").string())});
            ok = proc->waitForStarted(testenv::kHangMs) && waitUntilListening();
            if (!ok) {
                output = proc->readAll().toStdString();
                // It ends when someone else holds the port (and says nothing of it); one that
                // runs on without listening will not mend on another port.
                if (running()) break;
            }
        }
    }
    std::filesystem::path root;
    bool ok = false;
    std::string output;

private:
    static constexpr int kPassivePorts = 200;
};

}  // namespace ftptest
