// The TCP socket over loopback: echo, the peer closing, failures to connect, and hosts given by
// name (answered by the tests' resolver, which this program links in).
#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <cstdlib>

#include "platform/runtime/TcpSocket.h"
#include "support/Ports.h"
#include "support/TestEnv.h"

using rt::TcpSocket;

TEST(TcpSocket, EchoThenPeerCloseGives102AfterTheLastData) {
    TcpSocket server;
    server.Address = "127.0.0.1";
    server.Port = 0;
    ASSERT_TRUE(server.Listen());
    ASSERT_GT(server.Port, 0);
    std::string serverGot;
    server.OnDataAvailable = [&] {
        serverGot += server.ReadAll();
        if (serverGot.find('\n') != std::string::npos) {
            server.Write("echo:" + serverGot);
        }
    };
    bool closeAfterSend = true;
    server.OnSendComplete = [&](bool) {
        if (closeAfterSend) server.Close();
    };

    TcpSocket client;
    client.Address = "127.0.0.1";
    client.Port = server.Port;
    std::vector<std::string> events;
    std::string clientGot;
    client.OnConnected = [&] {
        events.push_back("connected");
        client.Write("hello\n");
    };
    client.OnDataAvailable = [&] {
        events.push_back("data");
        clientGot += client.ReadAll();
    };
    client.OnError = [&](int code) { events.push_back("error " + std::to_string(code)); };
    client.Connect();

    ASSERT_TRUE(testenv::WaitFor([&] { return !events.empty() && events.back() == "error 102"; }));
    EXPECT_EQ(clientGot, "echo:hello\n");
    EXPECT_EQ(events.front(), "connected");
    EXPECT_EQ(client.LastErrorCode(), 102);
    EXPECT_FALSE(client.IsConnected());
    EXPECT_EQ(std::count(events.begin(), events.end(), "error 102"), 1);
}

TEST(TcpSocket, ConnectFailuresCarryTheirCodes) {
    testenv::ScopedEnv hosts("MS_TEST_HOSTS", "");   // the tests' resolver finds no name, asking nobody
    testenv::RefusingPort dead;
    ASSERT_NE(dead.port(), 0);
    struct Case {
        std::string address;
        int port;
        int code;
    } cases[] = {
        {"127.0.0.1", dead.port(), 102},           // refused
        {"127.0.0.1", 70000, 107},                  // no such port
        {"no-such-host.invalid", 80, 103},          // name not found
    };
    for (const auto& c : cases) {
        TcpSocket s;
        s.Address = c.address;
        s.Port = c.port;
        int got = 0;
        s.OnError = [&](int code) { got = code; };
        s.Connect();
        EXPECT_TRUE(testenv::WaitFor([&] { return got != 0; })) << c.address << ":" << c.port;
        EXPECT_EQ(got, c.code) << c.address << ":" << c.port;
        EXPECT_EQ(s.LastErrorCode(), c.code);
    }
}

TEST(TcpSocket, ListenerRefusesPeersItDoesNotAccept) {
    TcpSocket server;
    server.Address = "127.0.0.1";
    server.Port = 0;
    int offered = 0;
    server.AcceptPeer = [&](const std::string& addr) {
        ++offered;
        return offered > 1;   // the first peer is turned away, the second accepted
    };
    bool serverConnected = false;
    server.OnConnected = [&] { serverConnected = true; };
    ASSERT_TRUE(server.Listen());

    TcpSocket first, second;
    int firstError = 0;
    for (TcpSocket* s : {&first, &second}) {
        s->Address = "127.0.0.1";
        s->Port = server.Port;
    }
    first.OnError = [&](int code) { firstError = code; };
    first.Connect();
    ASSERT_TRUE(testenv::WaitFor([&] { return firstError == 102; }));
    EXPECT_FALSE(serverConnected);
    second.Connect();
    ASSERT_TRUE(testenv::WaitFor([&] { return serverConnected; }));
    EXPECT_EQ(server.RemoteAddress(), "127.0.0.1");
    EXPECT_FALSE(server.IsListening());
}

// A host given by name: the name is asked once (the answer serves the connections that follow),
// its addresses are tried in turn until one takes the connection (127.0.0.2 refuses it here),
// and each connection is direct, whatever proxy the system's settings name.
TEST(TcpSocket, AHostGivenByNameIsAskedOnceTriedInTurnAndReachedDirectly) {
    QTcpServer site, proxy;
    // 127.0.0.2 holds the site's port without listening: it refuses, whoever else is about.
    const auto refusing = testenv::ListenBeside({"127.0.0.2"}, [&](int port) {
        return site.listen(QHostAddress::LocalHost, quint16(port));
    });
    ASSERT_TRUE(refusing);
    ASSERT_TRUE(proxy.listen(QHostAddress::LocalHost, 0));
    int direct = 0, viaProxy = 0;
    auto count = [](QTcpServer& server, int& n) {
        QObject::connect(&server, &QTcpServer::newConnection, [&server, &n] {
            while (QTcpSocket* peer = server.nextPendingConnection()) {
                ++n;
                peer->deleteLater();
            }
        });
    };
    count(site, direct);
    count(proxy, viaProxy);
    const std::string proxyURL = "http://127.0.0.1:" + std::to_string(proxy.serverPort());
    testenv::TempDir dir;
    const std::string name = testenv::HostNameOfItsOwn("www.site");
    testenv::ScopedEnv env({{"http_proxy", proxyURL},
                            {"HTTP_PROXY", proxyURL},
                            {"all_proxy", proxyURL},
                            {"ALL_PROXY", proxyURL},
                            {"MS_TEST_HOSTS", name + "=127.0.0.2|127.0.0.1"},
                            {"MS_TEST_HOSTS_LOG", (dir / "lookups").string()}});

    for (int i = 1; i <= 3; ++i) {
        SCOPED_TRACE("connection " + std::to_string(i));
        TcpSocket client;
        client.Address = name;
        client.Port = site.serverPort();
        bool connected = false;
        int error = 0;
        std::string peer;
        client.OnConnected = [&] {
            connected = true;
            peer = client.RemoteAddress();
        };
        client.OnError = [&](int code) { error = code; };
        client.Connect();
        ASSERT_TRUE(testenv::WaitFor([&] { return connected || error != 0; }));
        EXPECT_TRUE(connected) << "error " << error;
        EXPECT_EQ(peer, "127.0.0.1");
        ASSERT_TRUE(testenv::WaitFor([&] { return direct == i; }));
    }
    EXPECT_EQ(viaProxy, 0);
    EXPECT_EQ(testenv::ReadWholeFile(dir / "lookups"), name + "\n");
}

// A lookup that never answers holds nothing up: the socket is given another host meanwhile and
// connects there, no event of the forgotten lookup ever comes, and a socket destroyed while
// its lookup is pending takes it along. (The program's end does not wait for the resolver's
// thread either: this test program ends with that thread still in the resolver.)
TEST(TcpSocket, ALookupThatNeverAnswersIsLeftBehind) {
    QTcpServer site;
    ASSERT_TRUE(site.listen(QHostAddress::LocalHost, 0));
    const std::string stall = testenv::HostNameOfItsOwn("www.stall");
    const std::string name = testenv::HostNameOfItsOwn("www.site");
    testenv::ScopedEnv hosts("MS_TEST_HOSTS", stall + "=stall," + name + "=127.0.0.1");
    std::vector<std::string> events;
    TcpSocket client;
    client.OnConnected = [&] { events.push_back("connected " + client.RemoteAddress()); };
    client.OnError = [&](int code) { events.push_back("error " + std::to_string(code)); };
    client.Address = stall;
    client.Port = site.serverPort();
    client.Connect();
    testenv::WaitFor([] { return false; }, 300);
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(client.IsConnected());
    EXPECT_EQ(client.LastErrorCode(), 0);

    client.Address = name;
    client.Connect();
    ASSERT_TRUE(testenv::WaitFor([&] { return !events.empty(); }));
    EXPECT_EQ(events, std::vector<std::string>{"connected 127.0.0.1"});

    auto* gone = new TcpSocket;
    gone->Address = stall;
    gone->Port = site.serverPort();
    gone->Connect();
    delete gone;
    testenv::WaitFor([] { return false; }, 100);
    EXPECT_EQ(events.size(), 1u);
}
