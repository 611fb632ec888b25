#pragma once
// A loopback TCP server that plays a script on each connection, for replies a real web
// server will not send: stalls, broken chunks, headers split over several reads, LF-only
// lines, interim replies, oversized bodies, odd cookies.
//
// A script is a list of steps run in order on one connection:
//   WaitForRequest()  wait until a whole request has arrived (its blank line, and as many
//                     body bytes as its Content-Length announces)
//   Send(bytes)       write bytes
//   Delay(ms)         pause; the connection stays open
//   Close()           close the connection
// A script that ends without Close keeps its connection open (a stalled peer) until the
// client closes it or the server is destroyed. Everything runs on the Qt event loop, so the
// test must run the loop (testenv::WaitFor) while the client talks to the server.
//
//     testenv::ScriptedServer server;
//     server.SetScript({ScriptedServer::WaitForRequest(),
//                       ScriptedServer::Send("HTTP/1.1 200 OK\r\n\r\nhi"),
//                       ScriptedServer::Close()});
//     client.Get(server.URL("/x"), 5);
//     ... server.Requests()[0] holds the bytes the client sent.
//
// Scripts queued with AddScript are used by the next connections in order; once they are
// used up, every further connection plays the script of SetScript.
#include <memory>
#include <string>
#include <vector>

class QTcpServer;

namespace testenv {

class ScriptedServer {
public:
    struct Step {
        enum Kind { WaitRequest, SendBytes, Pause, CloseConnection } kind;
        std::string bytes;
        int ms = 0;
    };
    using Script = std::vector<Step>;

    static Step WaitForRequest() { return {Step::WaitRequest, {}, 0}; }
    static Step Send(std::string bytes) { return {Step::SendBytes, std::move(bytes), 0}; }
    static Step Delay(int ms) { return {Step::Pause, {}, ms}; }
    static Step Close() { return {Step::CloseConnection, {}, 0}; }

    // Listens on 127.0.0.1 on a port the system picks, or on `port`; Port() is 0 when it could
    // not listen.
    explicit ScriptedServer(int port = 0);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    void SetScript(Script script);
    void AddScript(Script script);

    int Port() const { return mPort; }
    // "http://127.0.0.1:<port>" followed by path.
    std::string URL(const std::string& path = "/") const;
    // The bytes received on each connection so far, in the order the connections came.
    std::vector<std::string> Requests() const;
    int ConnectionCount() const;
    // Connections whose script has run to its end (closed or left stalled).
    int FinishedCount() const;
    // True while any connection is still open on the server's side.
    bool AnyOpen() const;

    struct Connection;

private:
    void accept();

    std::unique_ptr<QTcpServer> mServer;
    int mPort = 0;
    Script mDefault;
    std::vector<Script> mQueued;
    std::vector<std::shared_ptr<Connection>> mConnections;
};

}  // namespace testenv
