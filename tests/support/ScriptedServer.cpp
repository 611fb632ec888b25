/*
 * A localhost TCP server that plays a script of steps on each connection. accept gives a new
 * connection the queued script at its index, or else the default, and advance runs steps until it
 * needs more request bytes, reaches a pause, or ends. readyRead appends data and calls advance
 * again, and a Pause resumes from a timer. Scripts are copied at accept, so SetScript and
 * AddScript affect only later connections. Requests, ConnectionCount, FinishedCount and AnyOpen
 * read the per-connection state kept in mConnections.
 */
#include "support/ScriptedServer.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <cctype>

namespace testenv {

struct ScriptedServer::Connection {
    // A QPointer becomes null once Qt deletes the socket; advance and AnyOpen check it.
    QPointer<QTcpSocket> socket;
    Script script;
    size_t step = 0;
    std::string received;
    size_t consumed = 0;     // bytes of `received` taken by earlier WaitForRequest steps
    bool open = true;
    bool finished = false;
    bool paused = false;

    // True when a whole request follows `consumed`; moves `consumed` past it.
    bool takeRequest() {
        // A request head ends at the first blank line after the bytes already consumed.
        size_t end = received.find("\r\n\r\n", consumed);
        if (end == std::string::npos) return false;
        std::string head = received.substr(consumed, end - consumed);
        std::string lower = head;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        size_t body = 0;
        // The leading "\r\n" makes this match only a header line, and the lowercased copy makes
        // the header name's case irrelevant.
        size_t pos = lower.find("\r\ncontent-length:");
        // 17 is the length of "\r\ncontent-length:"; strtoul skips the spaces, so "Content-Length:
        // 5" gives a 5-byte body.
        if (pos != std::string::npos) body = std::strtoul(head.c_str() + pos + 17, nullptr, 10);
        size_t total = end + 4 + body;
        // Head complete but body still partial: wait for more data.
        if (received.size() < total) return false;
        consumed = total;
        return true;
    }

    void advance() {
        while (!paused && step < script.size()) {
            // A deleted socket stops the script, and finished stays false.
            if (!socket) return;
            const Step& s = script[step];
            switch (s.kind) {
                case Step::WaitRequest:
                    // Returns without moving `step`, so the next call tries this step again.
                    if (!takeRequest()) return;   // readyRead calls advance again
                    ++step;
                    break;
                case Step::SendBytes:
                    // Bytes for a peer that is no longer connected are dropped, but the script
                    // still moves on.
                    if (socket->state() == QAbstractSocket::ConnectedState)
                        socket->write(s.bytes.data(), static_cast<qint64>(s.bytes.size()));
                    ++step;
                    break;
                case Step::Pause: {
                    // The step moves on before the timer, so resuming continues with the next
                    // step.
                    ++step;
                    paused = true;
                    // The socket is the timer's context, so the callback never runs after the
                    // socket is deleted.
                    QTimer::singleShot(s.ms, socket.data(), [this] {
                        paused = false;
                        advance();
                    });
                    return;
                }
                case Step::CloseConnection:
                    ++step;
                    socket->disconnectFromHost();
                    // Marked closed at once, without waiting for the disconnected signal.
                    open = false;
                    break;
            }
        }
        // Only a script run to its end counts as finished, not one waiting for a request or
        // paused.
        if (step >= script.size()) finished = true;
    }
};

// With port 0 the system picks the number; serverPort() reports it, or 0 if listen failed.
ScriptedServer::ScriptedServer(int port) : mServer(std::make_unique<QTcpServer>()) {
    mServer->listen(QHostAddress::LocalHost, static_cast<quint16>(port));
    mPort = mServer->serverPort();
    QObject::connect(mServer.get(), &QTcpServer::newConnection, mServer.get(), [this] { accept(); });
}

ScriptedServer::~ScriptedServer() {
    for (auto& c : mConnections)
        if (c->socket) {
            // Disconnecting first keeps the lambdas that hold a Connection pointer from running
            // during abort().
            QObject::disconnect(c->socket, nullptr, nullptr, nullptr);
            c->socket->abort();
        }
    mServer->close();
}

void ScriptedServer::SetScript(Script script) { mDefault = std::move(script); }
void ScriptedServer::AddScript(Script script) { mQueued.push_back(std::move(script)); }

std::string ScriptedServer::URL(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(mPort) + path;
}

void ScriptedServer::accept() {
    while (mServer->hasPendingConnections()) {
        QTcpSocket* socket = mServer->nextPendingConnection();
        auto conn = std::make_shared<Connection>();
        conn->socket = socket;
        size_t index = mConnections.size();
        // After two AddScript calls, connections 0 and 1 get those scripts and any later one gets
        // the default.
        conn->script = index < mQueued.size() ? mQueued[index] : mDefault;
        mConnections.push_back(conn);
        // The raw pointer in the lambdas stays valid because mConnections owns every Connection
        // for the server's lifetime.
        Connection* c = conn.get();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [c] {
            QByteArray data = c->socket->readAll();
            c->received.append(data.constData(), static_cast<size_t>(data.size()));
            c->advance();
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [c] { c->open = false; });
        // Runs at once, so a script that starts with SendBytes sends its greeting without waiting
        // for the client.
        c->advance();
    }
}

std::vector<std::string> ScriptedServer::Requests() const {
    std::vector<std::string> out;
    // Everything each connection sent, in accept order; one entry may hold several requests.
    for (const auto& c : mConnections) out.push_back(c->received);
    return out;
}

int ScriptedServer::ConnectionCount() const { return static_cast<int>(mConnections.size()); }

int ScriptedServer::FinishedCount() const {
    return static_cast<int>(std::count_if(mConnections.begin(), mConnections.end(),
                                          [](const auto& c) { return c->finished; }));
}

bool ScriptedServer::AnyOpen() const {
    return std::any_of(mConnections.begin(), mConnections.end(),
                       [](const auto& c) { return c->open && c->socket; });
}

}  // namespace testenv
