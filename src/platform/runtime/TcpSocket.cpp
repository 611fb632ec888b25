#include "TcpSocket.h"

#include <QAbstractEventDispatcher>
#include <QHostAddress>
#include <QNetworkProxy>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/ioctl.h>

#include "EventLoop.h"
#include "NameLookup.h"
#include "Thread.h"

namespace rt {

void DisposeConnection(QObject* endpoint, const QObject* receiver) {
    if (!endpoint) return;
    QObject::disconnect(endpoint, nullptr, receiver, nullptr);
    if (auto* socket = qobject_cast<QAbstractSocket*>(endpoint))
        socket->abort();
    else if (auto* server = qobject_cast<QTcpServer*>(endpoint))
        server->close();
    endpoint->setParent(nullptr);
    DisposeQObject(endpoint);
}

class TcpSocketImpl : public QObject {
public:
    explicit TcpSocketImpl(TcpSocket* owner) : q(owner) {}
    ~TcpSocketImpl() override { release(); }

    TcpSocket* q;
    QTcpSocket* sock = nullptr;
    QTcpServer* server = nullptr;
    QTcpSocket* spare = nullptr;   // a socket of an earlier connection, kept for the next Connect
    bool ownSocket = false;        // sock was made by Connect (not handed over by a server)
    int inSignal = 0;              // depth of our handlers of the socket's signals on the stack
    std::string pendingWrite;   // written while the connection was still being made
    int64_t sentTotal = 0;
    // The host's name is looked up apart from the Qt socket, so that nothing (the end of the
    // program least of all) waits for a name server; then its addresses are raced.
    std::unique_ptr<NameLookup> lookup;
    std::string host;              // as given, to tell the lookup which address answered
    std::vector<QHostAddress> addresses;
    size_t nextAddress = 0;
    quint16 port = 0;
    // Attempts at earlier addresses of the host that have not answered yet. While connecting,
    // `sock` is always the newest attempt still waiting; the first of them all to stand wins.
    std::vector<QTcpSocket*> racers;
    QTimer* nextAttempt = nullptr;   // starts the next address beside the waiting ones
    bool established = false;     // the current connection stood at some point
    // Counts what the connection did (connected, bytes left, data or an error came, it was
    // closed), so that a wait for the network knows when to look again.
    uint64_t progress = 0;
    Thread* waiter = nullptr;      // a thread asleep in WaitForProgress
    int mainFlowWaits = 0;         // the main flow is in WaitForProgress (nested waits counted)

    // Our handler of one of the socket's signals: nothing when the socket is no longer the
    // current one (it was aborted and put aside meanwhile).
    template <typename F>
    void handle(QTcpSocket* from, F&& f) {
        if (from != sock) return;
        // The owner may destroy the connection, and this object with it, from inside f.
        QPointer<TcpSocketImpl> alive(this);
        ++inSignal;
        struct Depth {
            QPointer<TcpSocketImpl>& alive;
            ~Depth() {
                if (alive) --alive->inSignal;
            }
        } depth{alive};
        f();
    }

    // A socket for a new connection: the one kept from the last connection when it may be
    // used again here, else a new one.
    QTcpSocket* clientSocket() {
        QTcpSocket* s = spare;
        spare = nullptr;
        // Connecting a socket again from inside one of its own signals would confuse Qt's
        // processing of that signal once the handler returns.
        if (s && inSignal > 0) {
            DisposeConnection(s, this);
            s = nullptr;
        }
        if (!s) s = newClientSocket();
        sock = s;
        ownSocket = true;
        return s;
    }

    // The platform's socket is a plain, direct connection: no system proxy is asked about it
    // (that costs a query of the system's proxy configuration for every connection).
    QTcpSocket* newClientSocket() {
        auto* s = new QTcpSocket(this);
        s->setProxy(QNetworkProxy::NoProxy);
        adopt(s);
        return s;
    }

    void moved() {
        ++progress;
        if (waiter) waiter->Wake();
        // The main flow waiting in WaitForProgress may be about to sleep in the very pass of the
        // event loop that brought this about (a close from a posted call, say).
        if (mainFlowWaits)
            if (QAbstractEventDispatcher* loop = QAbstractEventDispatcher::instance()) loop->wakeUp();
    }

    // Connects to `name`: at once when its addresses are known, else once they are.
    void connectTo(const std::string& name, quint16 toPort) {
        host = name;
        port = toPort;
        if (std::optional<std::vector<QHostAddress>> known = NameLookup::Known(name)) {
            connectFirst(std::move(*known));
            return;
        }
        lookup = std::make_unique<NameLookup>(name, [this](const std::vector<QHostAddress>& found) {
            lookup.reset();
            if (!sock) return;
            if (found.empty()) {
                q->mLastError = TcpSocket::NameResolutionError;
                moved();
                Guarded([this]() { q->Error(TcpSocket::NameResolutionError); });
                return;
            }
            connectFirst(found);
        });
    }

    void connectFirst(std::vector<QHostAddress> found) {
        addresses = std::move(found);
        nextAddress = 0;
        connectNext();
    }

    // The next address of the host, on the current socket for the first one. A later attempt
    // gets a fresh socket: the current one either failed (and a socket is not connected again
    // from inside its own signal) or keeps waiting beside it.
    void connectNext() {
        if (nextAddress > 0) {
            QTcpSocket* failed = sock;
            sock = nullptr;
            DisposeConnection(failed, this);
            sock = newClientSocket();
            ownSocket = true;
        }
        attempt();
    }

    // Starts the attempt at the next address on `sock`. An address that neither takes nor
    // refuses the connection (a route that drops it, as a broken IPv6 one does) is not waited
    // for alone: after a moment the next address is tried beside it, and so on, as browsers
    // do. The Timeout of whoever connects still bounds the whole.
    void attempt() {
        const QHostAddress address = addresses[nextAddress++];
        if (nextAddress < addresses.size()) {
            if (!nextAttempt) {
                nextAttempt = new QTimer(this);
                nextAttempt->setSingleShot(true);
                QObject::connect(nextAttempt, &QTimer::timeout, this, [this] { raceNext(); });
            }
            nextAttempt->start(TcpSocket::kNextAddressAfterMs);
        } else if (nextAttempt) {
            nextAttempt->stop();
        }
        sock->connectToHost(address, port);
    }

    // The current attempt has not answered in time: it keeps waiting, and the next address is
    // tried beside it.
    void raceNext() {
        if (established || !sock || nextAddress >= addresses.size()) return;
        racers.push_back(sock);
        sock = newClientSocket();
        ownSocket = true;
        attempt();
    }

    bool isRacer(QTcpSocket* s) const { return std::find(racers.begin(), racers.end(), s) != racers.end(); }

    void dropRacers() {
        if (nextAttempt) nextAttempt->stop();
        std::vector<QTcpSocket*> waiting;
        waiting.swap(racers);
        for (QTcpSocket* s : waiting) DisposeConnection(s, this);
    }

    // An earlier attempt has stood: it becomes the connection, and every other attempt goes.
    void racerConnected(QTcpSocket* winner) {
        racers.erase(std::find(racers.begin(), racers.end(), winner));
        QTcpSocket* newest = sock;
        sock = winner;
        DisposeConnection(newest, this);
    }

    // An earlier attempt failed: the others go on waiting.
    void racerFailed(QTcpSocket* loser) {
        racers.erase(std::find(racers.begin(), racers.end(), loser));
        DisposeConnection(loser, this);
    }

    // The current attempt failed; true when the connection is still being tried: at the next
    // address at once, or through an earlier attempt that is still waiting.
    bool attemptFailed() {
        if (established) return false;
        if (nextAddress < addresses.size()) {
            connectNext();
            return true;
        }
        if (racers.empty()) return false;
        QTcpSocket* failed = sock;
        sock = racers.back();
        racers.pop_back();
        DisposeConnection(failed, this);
        return true;
    }

    static int mapError(QAbstractSocket::SocketError e) {
        switch (e) {
            case QAbstractSocket::RemoteHostClosedError:
            case QAbstractSocket::ConnectionRefusedError:
            case QAbstractSocket::NetworkError:
            case QAbstractSocket::SocketTimeoutError:
                return TcpSocket::LostConnection;
            case QAbstractSocket::HostNotFoundError: return TcpSocket::NameResolutionError;
            case QAbstractSocket::AddressInUseError: return TcpSocket::AddressInUseError;
            case QAbstractSocket::SocketAccessError: return TcpSocket::InvalidPortError;
            case QAbstractSocket::SocketResourceError: return TcpSocket::OutOfMemoryError;
            case QAbstractSocket::UnsupportedSocketOperationError:
            case QAbstractSocket::OperationError: return TcpSocket::InvalidStateError;
            default: return TcpSocket::OpenConnectionError;
        }
    }

    void drop() {
        lookup.reset();
        dropRacers();
        addresses.clear();
        nextAddress = 0;
        established = false;
        if (sock || server) moved();
        if (sock && ownSocket && !spare) {
            // A socket this object made for Connect is kept for the next one: a crawl makes a
            // connection per page, and a new Qt socket (with its signal connections and its
            // later deletion) for each costs more than the page's own parsing. Signals the
            // aborted socket may still raise find it no longer current and are ignored.
            QTcpSocket* s = sock;
            sock = nullptr;
            s->abort();
            spare = s;
        } else if (sock) {
            // May run inside one of the socket's own signals.
            DisposeConnection(sock, this);
            sock = nullptr;
        }
        ownSocket = false;
        DisposeConnection(server, this);
        server = nullptr;
        pendingWrite.clear();
        sentTotal = 0;
    }

    // Lets go of every Qt socket, the kept one too; the owner is going away, perhaps from
    // inside one of their signals, so Qt deletes them once the emission is over.
    void release() {
        drop();   // leaves no current socket
        DisposeConnection(spare, this);
        spare = nullptr;
    }

    void adopt(QTcpSocket* s) {
        sock = s;
        QObject::connect(s, &QTcpSocket::connected, this, [this, s]() {
            if (s != sock && isRacer(s)) racerConnected(s);
            handle(s, [this] {
                established = true;
                dropRacers();
                // The address that answered is the one tried first next time (it already is
                // when it was the first tried: the common case, which asks the lookup nothing).
                if (const QHostAddress peer = sock->peerAddress(); addresses.empty() || peer != addresses.front())
                    NameLookup::Answered(host, peer);
                moved();
                if (!pendingWrite.empty()) {
                    std::string w;
                    w.swap(pendingWrite);
                    sock->write(w.data(), static_cast<qint64>(w.size()));
                }
                Guarded([this]() { q->Connected(); });
            });
        });
        QObject::connect(s, &QTcpSocket::readyRead, this, [this, s]() {
            handle(s, [this] {
                moved();
                Guarded([this]() { q->DataAvailable(); });
            });
        });
        QObject::connect(s, &QTcpSocket::bytesWritten, this, [this, s](qint64 n) { handle(s, [this, n] { written(n); }); });
        QObject::connect(s, &QTcpSocket::errorOccurred, this, [this, s](QAbstractSocket::SocketError e) {
            if (s != sock && isRacer(s)) {
                racerFailed(s);
                return;
            }
            handle(s, [this, e] {
                moved();
                // An address of the host that takes no connection gives way to the others.
                if (attemptFailed()) return;
                int code = mapError(e);
                q->mLastError = code;
                // Data that arrived with the close is still readable during the event.
                Guarded([this, code]() { q->Error(code); });
            });
        });
    }

    void written(qint64 n) {
        if (!sock) return;
        moved();
        sentTotal += n;
        int64_t left = sock->bytesToWrite();
        bool cancel = false;
        QPointer<TcpSocketImpl> alive(this);
        Guarded([&]() { cancel = q->SendProgress(sentTotal, left); });
        if (!alive || !sock) return;
        if (cancel) {
            drop();
            Guarded([this]() { q->SendComplete(true); });
            return;
        }
        if (left == 0) {
            sentTotal = 0;
            Guarded([this]() { q->SendComplete(false); });
        }
    }
};

TcpSocket::TcpSocket() : d(std::make_unique<TcpSocketImpl>(this)) {}

TcpSocket::~TcpSocket() { d->release(); }

void TcpSocket::Connect() {
    d->drop();
    mLastError = 0;
    if (Port <= 0 || Port > 65535) {
        mLastError = InvalidPortError;
        Guarded([this]() { Error(InvalidPortError); });
        return;
    }
    d->clientSocket();
    d->connectTo(Address, static_cast<quint16>(Port));
}

bool TcpSocket::Listen() {
    d->drop();
    mLastError = 0;
    if (Port < 0 || Port > 65535) {
        mLastError = InvalidPortError;
        return false;
    }
    auto* server = new QTcpServer(d.get());
    server->setProxy(QNetworkProxy::NoProxy);
    QHostAddress bind = Address.empty() ? QHostAddress(QHostAddress::Any)
                                        : QHostAddress(QString::fromStdString(Address));
    if (bind.isNull()) bind = QHostAddress(QHostAddress::Any);
    if (!server->listen(bind, static_cast<quint16>(Port))) {
        mLastError = TcpSocketImpl::mapError(server->serverError());
        delete server;
        return false;
    }
    Port = server->serverPort();
    d->server = server;
    QObject::connect(server, &QTcpServer::newConnection, d.get(), [this]() {
        while (d->server && d->server->hasPendingConnections()) {
            QTcpSocket* peer = d->server->nextPendingConnection();
            std::string addr = peer->peerAddress().toString().toStdString();
            if (AcceptPeer && !AcceptPeer(addr)) {
                DisposeConnection(peer, d.get());
                continue;
            }
            // The first accepted peer becomes this socket's connection; stop listening.
            DisposeConnection(d->server, d.get());
            d->server = nullptr;
            peer->setParent(d.get());
            d->adopt(peer);
            d->established = true;
            d->moved();
            Guarded([this]() { Connected(); });
            if (d->sock && d->sock->bytesAvailable() > 0) Guarded([this]() { DataAvailable(); });
            return;
        }
    });
    return true;
}

void TcpSocket::Close() { d->drop(); }

void TcpSocket::Reset() {
    // Lingering for no time makes the system's close send a reset in place of the orderly end.
    if (d->sock) {
        const qintptr fd = d->sock->socketDescriptor();
        const linger abortive{1, 0};
        if (fd >= 0) ::setsockopt(static_cast<int>(fd), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    }
    d->drop();
}

void TcpSocket::WaitForProgress(int milliseconds) {
    milliseconds = std::max(milliseconds, 0);
    QPointer<TcpSocketImpl> impl(d.get());
    if (Thread* thread = Thread::Current()) {
        // Asleep until the connection wakes it, or the time is up. Only one thread waits on a
        // connection; a second one in the same wait would only be woken by its timer.
        const bool mine = !d->waiter;
        if (mine) d->waiter = thread;
        struct Unregister {
            QPointer<TcpSocketImpl>& impl;
            bool mine;
            Thread* thread;
            ~Unregister() {
                if (mine && impl && impl->waiter == thread) impl->waiter = nullptr;
            }
        } unregister{impl, mine, thread};
        thread->Sleep(milliseconds);
        return;
    }
    // The main flow: the event loop runs, asleep while nothing happens, until the connection
    // does something or the time is up.
    const uint64_t before = d->progress;
    ++d->mainFlowWaits;
    WaitForEvents(milliseconds, [&] { return !impl || impl->progress != before; });
    if (impl) --impl->mainFlowWaits;
}

void TcpSocket::Write(const std::string& bytes) {
    if (bytes.empty()) return;
    if (!d->sock) {
        mLastError = InvalidStateError;
        return;
    }
    if (d->sock->state() != QAbstractSocket::ConnectedState) {
        d->pendingWrite += bytes;
        return;
    }
    d->sock->write(bytes.data(), static_cast<qint64>(bytes.size()));
}

std::string TcpSocket::Read(size_t count) {
    if (!d->sock) return {};
    QByteArray b = d->sock->read(static_cast<qint64>(count));
    return std::string(b.constData(), static_cast<size_t>(b.size()));
}

std::string TcpSocket::ReadAll() {
    if (!d->sock) return {};
    QByteArray b = d->sock->readAll();
    return std::string(b.constData(), static_cast<size_t>(b.size()));
}

std::string TcpSocket::Lookahead() const {
    if (!d->sock) return {};
    QByteArray b = d->sock->peek(d->sock->bytesAvailable());
    return std::string(b.constData(), static_cast<size_t>(b.size()));
}

size_t TcpSocket::BytesAvailable() const { return d->sock ? static_cast<size_t>(d->sock->bytesAvailable()) : 0; }
size_t TcpSocket::BytesLeftToSend() const {
    return d->sock ? static_cast<size_t>(d->sock->bytesToWrite()) + d->pendingWrite.size() : 0;
}
size_t TcpSocket::BytesInTransit() const {
    if (!d->sock) return 0;
    const qintptr fd = d->sock->socketDescriptor();
    int queued = 0;
    if (fd < 0 || ::ioctl(static_cast<int>(fd), SIOCOUTQ, &queued) != 0 || queued < 0) return 0;
    return static_cast<size_t>(queued);
}
int64_t TcpSocket::PeerWindow() const {
    if (!d->sock) return -1;
    const qintptr fd = d->sock->socketDescriptor();
    tcp_info info{};
    socklen_t length = sizeof info;
    // Older systems fill in less of the record; the window is near its end.
    if (fd < 0 || ::getsockopt(static_cast<int>(fd), IPPROTO_TCP, TCP_INFO, &info, &length) != 0 ||
        length < offsetof(tcp_info, tcpi_snd_wnd) + sizeof info.tcpi_snd_wnd)
        return -1;
    return static_cast<int64_t>(info.tcpi_snd_wnd);
}
void TcpSocket::ProbePeerWhenIdle(int seconds) {
    if (!d->sock) return;
    const int fd = static_cast<int>(d->sock->socketDescriptor());
    if (fd < 0) return;
    const int on = seconds > 0 ? 1 : 0;
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    if (!on) return;
    const int most = 127;   // the most unanswered probes the system allows before it gives up
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &seconds, sizeof seconds);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &seconds, sizeof seconds);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &most, sizeof most);
}
bool TcpSocket::IsConnected() const {
    return d->sock && d->sock->state() == QAbstractSocket::ConnectedState;
}
bool TcpSocket::IsListening() const { return d->server != nullptr; }
std::string TcpSocket::RemoteAddress() const {
    return d->sock ? d->sock->peerAddress().toString().toStdString() : std::string();
}
std::string TcpSocket::LocalAddress() const {
    return d->sock ? d->sock->localAddress().toString().toStdString() : std::string();
}

void TcpSocket::Connected() { if (OnConnected) OnConnected(); }
void TcpSocket::DataAvailable() { if (OnDataAvailable) OnDataAvailable(); }
void TcpSocket::SendComplete(bool userAborted) { if (OnSendComplete) OnSendComplete(userAborted); }
bool TcpSocket::SendProgress(int64_t sent, int64_t left) { return OnSendProgress ? OnSendProgress(sent, left) : false; }
void TcpSocket::Error(int code) { if (OnError) OnError(code); }

}  // namespace rt
