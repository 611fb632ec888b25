#pragma once
// The framework's TCP socket over QTcpSocket: an address and port, Connect or Listen, a
// receive buffer read with Read/ReadAll/Lookahead, and events raised on the event loop. It is a
// plain, direct connection: no system proxy is asked, and a host's name is looked up so that
// nothing waits for the lookup when the program ends. A host's addresses are raced: the next
// one is tried beside the earlier ones whenever they have not answered within a moment, or at
// once when one refuses; the first to stand is the connection, and the one tried first next
// time for as long as the lookup's answer is kept.
//
// Error codes (LastErrorCode and the Error event):
//   100 the network could not be initialised      101 the connection could not be opened
//   102 the peer closed the connection (or refused it, or it was lost)
//   103 the host name could not be resolved        105 address in use
//   106 operation invalid in the socket's state     107 invalid port
//   108 out of memory
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QObject;

namespace rt {

// Lets go of a Qt socket or server of the runtime's own: it is cut off from receiver's
// handlers, its connection is aborted (or its listening ended), and Qt deletes it once the
// signal it may be emitting right now is over.
void DisposeConnection(QObject* endpoint, const QObject* receiver);

class TcpSocketImpl;

class TcpSocket {
public:
    enum ErrorCode {
        NoError = 0, OpenDriverError = 100, OpenConnectionError = 101, LostConnection = 102,
        NameResolutionError = 103, AddressInUseError = 105, InvalidStateError = 106,
        InvalidPortError = 107, OutOfMemoryError = 108
    };

    // How long an attempt at one of a host's addresses is waited for alone before the next
    // address is tried beside it.
    static constexpr int kNextAddressAfterMs = 250;

    TcpSocket();
    virtual ~TcpSocket();
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    std::string Address;   // host name or IP text
    int Port = 0;          // remote port for Connect, local port for Listen (0: the system picks)

    void Connect();
    // Waits for one peer on Port; Port holds the chosen port once listening. The first peer
    // that AcceptPeer agrees to becomes this socket's connection.
    bool Listen();
    std::function<bool(const std::string& peerAddress)> AcceptPeer;
    void Close();          // ends the connection at once, dropping unsent data
    // Ends the connection as Close does, but abortively: the peer sees it reset, not ended in
    // order, and what the system still holds for it is dropped as well. A peer that counts an
    // orderly end as the end of what it was sent can tell a connection given up from one that
    // is complete.
    void Reset();
    void Disconnect() { Close(); }
    // Waits until the connection does something (it stands, bytes leave, data or an error
    // arrives, it is closed) or `milliseconds` pass, whichever comes first, without keeping the
    // processor busy: a thread sleeps meanwhile, and the main flow runs the event loop, which
    // sleeps while nothing happens. The socket may be gone when it returns.
    void WaitForProgress(int milliseconds);

    void Write(const std::string& bytes);
    std::string Read(size_t count);
    std::string ReadAll();
    std::string Lookahead() const;
    size_t BytesAvailable() const;
    size_t BytesLeftToSend() const;
    // Bytes already handed to the system for this connection that the peer has not yet taken
    // (acknowledged); 0 when the system cannot tell. They leave without an event.
    size_t BytesInTransit() const;
    // The receive window the peer last advertised: how many bytes, counted from the first one
    // it has not yet acknowledged, it has room for. It grows as the peer's program reads what
    // arrived. -1 when the system cannot tell.
    int64_t PeerWindow() const;
    // Has the system send the peer an empty probe after every `seconds` in which nothing
    // arrived and nothing was on its way; the peer answers with its current window, so
    // PeerWindow keeps up with a peer that reads without saying so. Only after 127 probes in
    // a row go unanswered does the system give the connection up: how long a silent peer is
    // waited for stays the caller's judgement.
    void ProbePeerWhenIdle(int seconds);
    bool IsConnected() const;
    bool IsListening() const;
    int LastErrorCode() const { return mLastError; }
    std::string RemoteAddress() const;
    std::string LocalAddress() const;

    // Events. The defaults call the matching hook when it is set.
    virtual void Connected();
    virtual void DataAvailable();
    virtual void SendComplete(bool userAborted);
    // Return true to cancel the rest of the send.
    virtual bool SendProgress(int64_t bytesSent, int64_t bytesLeft);
    virtual void Error(int code);

    std::function<void()> OnConnected;
    std::function<void()> OnDataAvailable;
    std::function<void(bool)> OnSendComplete;
    std::function<bool(int64_t, int64_t)> OnSendProgress;
    std::function<void(int)> OnError;

protected:
    void setLastError(int code) { mLastError = code; }

private:
    friend class TcpSocketImpl;
    int mLastError = 0;
    std::unique_ptr<TcpSocketImpl> d;
};

}  // namespace rt
