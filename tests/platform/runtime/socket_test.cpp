// The TCP socket over loopback: echo, the peer closing, and failures to connect.
#include <gtest/gtest.h>

#include "platform/runtime/TcpSocket.h"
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

    ASSERT_TRUE(testenv::WaitFor([&] { return !events.empty() && events.back() == "error 102"; }, 10000));
    EXPECT_EQ(clientGot, "echo:hello\n");
    EXPECT_EQ(events.front(), "connected");
    EXPECT_EQ(client.LastErrorCode(), 102);
    EXPECT_FALSE(client.IsConnected());
    EXPECT_EQ(std::count(events.begin(), events.end(), "error 102"), 1);
}

TEST(TcpSocket, ConnectFailuresCarryTheirCodes) {
    struct Case {
        std::string address;
        int port;
        int code;
    } cases[] = {
        {"127.0.0.1", testenv::FreePort(), 102},   // refused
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
        EXPECT_TRUE(testenv::WaitFor([&] { return got != 0; }, 10000)) << c.address << ":" << c.port;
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
    ASSERT_TRUE(testenv::WaitFor([&] { return firstError == 102; }, 10000));
    EXPECT_FALSE(serverConnected);
    second.Connect();
    ASSERT_TRUE(testenv::WaitFor([&] { return serverConnected; }, 10000));
    EXPECT_EQ(server.RemoteAddress(), "127.0.0.1");
    EXPECT_FALSE(server.IsListening());
}
