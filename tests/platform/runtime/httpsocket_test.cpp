// The HTTP socket against a real nginx and against scripted servers for replies nginx will
// not send: every request ends in exactly one event, a page or a numbered error.
#include <gtest/gtest.h>

#include "platform/runtime/HTTPSocket.h"
#include "support/Nginx.h"
#include "support/Ports.h"
#include "support/ScriptedServer.h"
#include "support/TestEnv.h"

using rt::HTTPSocket;
using testenv::ScriptedServer;

namespace {

// Records what one fetch reported. The counters show how many events came, so Fetch can demand
// exactly one. The other fields keep only the last event's values, because each later event
// overwrites them.
struct Outcome {
    int pages = 0;
    int errors = 0;
    // Holds the code of the last OnError. It stays 0 when no error came, which the tests compare
    // against for success.
    int error = 0;
    int status = 0;
    std::string url;
    std::string body;
    HTTPSocket::Headers headers;
    int Events() const { return pages + errors; }
    std::string Header(const std::string& name) const {
        for (const auto& [n, v] : headers)
            if (n == name) return v;
        return "<none>";
    }
};

// Both handlers capture o by reference, so o must stay alive for as long as the socket can still
// fire. Counts add up when several sockets watch the same o, as in the close and destruction test.
void Watch(HTTPSocket& s, Outcome& o) {
    s.OnPageReceived = [&o](const std::string& url, int status, const HTTPSocket::Headers& h,
                            const std::string& body) {
        ++o.pages;
        o.url = url;
        o.status = status;
        o.headers = h;
        o.body = body;
    };
    s.OnError = [&o](int code) {
        ++o.errors;
        o.error = code;
    };
}

// Runs the loop until the one event came, then a little longer to see that no second follows.
Outcome Fetch(HTTPSocket& s, const std::string& url) {
    // A fresh Outcome per call, so counts start at zero. Watch rebinds the socket's handlers to
    // it, replacing the ones set by an earlier Fetch on the same socket.
    Outcome o;
    Watch(s, o);
    s.Get(url);
    // Get must not call back directly: even a bad address's error has to arrive through the event
    // loop.
    EXPECT_EQ(o.Events(), 0) << "events come from the event loop, not from Get";
    EXPECT_TRUE(testenv::WaitFor([&] { return o.Events() > 0; })) << url;
    // The predicate never holds, so this runs the loop for the whole span of 50. Any second, late
    // event is therefore counted before the check below.
    testenv::WaitFor([] { return false; }, 50);
    EXPECT_EQ(o.Events(), 1) << url;
    // Once its one event has come, the socket is idle and can take the next Get, as the nginx test
    // relies on.
    EXPECT_FALSE(s.IsFetching());
    return o;
}

}  // namespace

TEST(HTTPSocket, PagesFromNginxWithStatusHeadersAndBody) {
    // Two fixed locations give error statuses with bodies. The escaped quotes in the 500 body
    // become the XML text checked further down.
    testenv::Nginx nginx(
        "location = /gone { return 404 \"not here\"; }\n"
        "location = /broken { return 500 \"<?xml version=\\\"1.0\\\"?><oops/>\"; }\n");
    // 300000 bytes with a newline at every 1000th byte, 300 in all. A body this size is bound to
    // come over many reads.
    std::string big(300000, 'x');
    for (size_t i = 0; i < big.size(); i += 1000) big[i] = '\n';
    testenv::WriteWholeFile(nginx.Root() / "doc.plist", "<?xml version=\"1.0\"?>\n<plist/>\n");
    testenv::WriteWholeFile(nginx.Root() / "big.txt", big);
    ASSERT_TRUE(nginx.Start()) << nginx.ErrorText();

    HTTPSocket s;
    Outcome o = Fetch(s, nginx.URL("/doc.plist"));
    EXPECT_EQ(o.pages, 1);
    EXPECT_EQ(o.status, 200);
    EXPECT_EQ(o.url, nginx.URL("/doc.plist"));
    EXPECT_EQ(o.body, "<?xml version=\"1.0\"?>\n<plist/>\n");
    // The Content-Length header must match the body's size. This checks both that headers reach
    // the handler and that the body arrives unaltered.
    EXPECT_EQ(o.Header("Content-Length"), std::to_string(o.body.size()));

    // The same socket serves the next request.
    o = Fetch(s, nginx.URL("/big.txt"));
    EXPECT_EQ(o.status, 200);
    EXPECT_EQ(o.body, big);

    o = Fetch(s, nginx.URL("/gone"));
    // An error status is still a page. It comes through OnPageReceived with status 404, not
    // through OnError.
    EXPECT_EQ(o.status, 404);
    EXPECT_EQ(o.body, "not here");
    o = Fetch(s, nginx.URL("/broken"));
    EXPECT_EQ(o.status, 500);
    EXPECT_EQ(o.body, "<?xml version=\"1.0\"?><oops/>");
}

TEST(HTTPSocket, SendsAPlainGetThatClosesTheConnection) {
    ScriptedServer server;
    server.SetScript({ScriptedServer::WaitForRequest(),
                      ScriptedServer::Send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"),
                      ScriptedServer::Close()});
    HTTPSocket s;
    int64_t progressCalls = 0;
    // Counts the calls made while the request is sent; the test needs at least one.
    s.OnSendProgress = [&](int64_t, int64_t) {
        ++progressCalls;
        return false;
    };
    // The fragment is dropped from the request, while the %20 escape goes out unchanged.
    Outcome o = Fetch(s, server.URL("/pads/a%20b.plist?x=1#frag"));
    EXPECT_EQ(o.body, "ok");
    ASSERT_EQ(server.Requests().size(), 1u);
    const std::string port = std::to_string(server.Port());
    // The exact bytes sent: the target without its fragment, Host as the numeric address with
    // port, Accept, Connection: close, and no body. Any extra header breaks this equality.
    EXPECT_EQ(server.Requests()[0], "GET /pads/a%20b.plist?x=1 HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                                        "\r\nAccept: */*\r\nConnection: close\r\n\r\n");
    EXPECT_GE(progressCalls, 1);
}

TEST(HTTPSocket, RepliesFramedEveryWay) {
    struct Case {
        const char* name;
        ScriptedServer::Script script;
        int status;
        std::string body;
    };
    using S = ScriptedServer;
    // Each framing the socket must handle. In the chunked case, "5;x=1" announces 5 bytes, "hel"
    // plus "lo". "B" is hex 11, a space and ten digits. Together they give "hello 0123456789", and
    // the 0 chunk with its trailer ends the body.
    const std::vector<Case> cases = {
        {"content length, extra bytes ignored",
         {S::WaitForRequest(), S::Send("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhelloEXTRA"), S::Close()},
         200, "hello"},
        {"chunked in pieces with extensions and trailers",
         {S::WaitForRequest(), S::Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;x=1\r\nhel"),
          S::Delay(30), S::Send("lo\r\nB\r\n 0123456789\r\n"), S::Delay(30),
          S::Send("0\r\nX-Trailer: 1\r\n\r\n")},   // no close: the last chunk ends the body
         200, "hello 0123456789"},
        {"until the server closes",
         {S::WaitForRequest(), S::Send("HTTP/1.0 200 OK\r\nServer: x\r\n\r\nfirst "), S::Delay(30),
          S::Send("second"), S::Close()},
         200, "first second"},
        {"interim reply skipped, LF-only lines",
         {S::WaitForRequest(), S::Send("HTTP/1.1 100 Continue\n\nHTTP/1.1 404 Not Found\nContent-Length: 3\n\nnop"),
          S::Close()},
         404, "nop"},
        {"no body for 204 even without a length",
         {S::WaitForRequest(), S::Send("HTTP/1.1 204 No Content\r\n\r\n")}, 204, ""},
        {"head split over reads",
         {S::WaitForRequest(), S::Send("HTTP/1.1 2"), S::Delay(30), S::Send("00 OK\r\nContent-Len"),
          S::Delay(30), S::Send("gth: 1\r\n\r"), S::Delay(30), S::Send("\n!")},
         200, "!"},
    };
    // A new server and socket per case, so nothing from one case carries over into the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server;
        server.SetScript(c.script);
        HTTPSocket s;
        Outcome o = Fetch(s, server.URL("/x"));
        EXPECT_EQ(o.pages, 1);
        EXPECT_EQ(o.status, c.status);
        EXPECT_EQ(o.body, c.body);
    }
}

TEST(HTTPSocket, BrokenRepliesGiveTheirErrorCode) {
    struct Case {
        const char* name;
        ScriptedServer::Script script;
        int error;
        // Every other case must end by detecting its broken reply, long before 30 seconds. Only
        // the stall, with 1 second, is meant to end by its time-out.
        int timeoutSeconds = 30;   // only the stall is meant to reach its time-out
    };
    using S = ScriptedServer;
    // A length of 10 with 3 bytes then a close is a lost connection, not a bad reply. The
    // 70000-byte header line, the 9 MiB close-delimited body and the huge Content-Length are all
    // expected to give BadReply as too large.
    const std::vector<Case> cases = {
        {"not HTTP at all", {S::WaitForRequest(), S::Send("hello there\r\n\r\n"), S::Close()}, HTTPSocket::BadReply},
        {"status that is not a number",
         {S::WaitForRequest(), S::Send("HTTP/1.1 2x0 OK\r\n\r\n"), S::Close()}, HTTPSocket::BadReply},
        {"header line without a colon",
         {S::WaitForRequest(), S::Send("HTTP/1.1 200 OK\r\nnonsense\r\n\r\n"), S::Close()}, HTTPSocket::BadReply},
        {"closed before the head ended",
         {S::WaitForRequest(), S::Send("HTTP/1.1 200 OK\r\nContent-Le"), S::Close()}, HTTPSocket::LostConnection},
        {"closed without a word", {S::WaitForRequest(), S::Close()}, HTTPSocket::LostConnection},
        {"body shorter than its length",
         {S::WaitForRequest(), S::Send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc"), S::Close()},
         HTTPSocket::LostConnection},
        {"chunked body cut short",
         {S::WaitForRequest(), S::Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab"), S::Close()},
         HTTPSocket::LostConnection},
        {"chunk size that is not hex",
         {S::WaitForRequest(), S::Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nab\r\n"), S::Close()},
         HTTPSocket::BadReply},
        {"chunk data longer than announced",
         {S::WaitForRequest(), S::Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n0\r\n\r\n"),
          S::Close()},
         HTTPSocket::BadReply},
        {"two different lengths",
         {S::WaitForRequest(), S::Send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nabc"),
          S::Close()},
         HTTPSocket::BadReply},
        {"length beyond the limit",
         {S::WaitForRequest(), S::Send("HTTP/1.1 200 OK\r\nContent-Length: 99999999999\r\n\r\n"), S::Close()},
         HTTPSocket::BadReply},
        {"endless head", {S::WaitForRequest(), S::Send("HTTP/1.1 200 OK\r\nX: " + std::string(70000, 'a'))},
         HTTPSocket::BadReply},
        {"endless body until close",
         {S::WaitForRequest(), S::Send("HTTP/1.1 200 OK\r\n\r\n" + std::string(9 * 1024 * 1024, 'b'))},
         HTTPSocket::BadReply},
        {"stalled after the head",
         {S::WaitForRequest(), S::Send("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nab")}, HTTPSocket::TimedOut, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server;
        server.SetScript(c.script);
        HTTPSocket s;
        s.Timeout = c.timeoutSeconds;
        Outcome o = Fetch(s, server.URL("/x"));
        EXPECT_EQ(o.pages, 0);
        EXPECT_EQ(o.error, c.error);
        // The code kept by the socket matches the one passed to OnError.
        EXPECT_EQ(s.LastErrorCode(), c.error);
    }
}

TEST(HTTPSocket, AddressesThatCannotBeFetched) {
    testenv::ScopedEnv hosts("MS_TEST_HOSTS", "");   // the tests' resolver finds no name, asking nobody
    testenv::RefusingPort dead;
    // A port of 0 means no refusing port could be set up.
    ASSERT_NE(dead.port(), 0);
    struct Case {
        std::string url;
        int error;
    };
    // Only plain http is accepted, with no user part and no space in the path. The port must be a
    // number from 1 to 65535, so 0, 70000 and "8x" all give InvalidPortError. An empty URL counts
    // as unsupported.
    const std::vector<Case> cases = {
        {dead.URL("/"), HTTPSocket::OpenConnectionError},
        {"http://no-such-host.invalid/pads/x.plist", HTTPSocket::NameResolutionError},
        {"https://127.0.0.1/x", HTTPSocket::UnsupportedURL},
        {"ftp://127.0.0.1/x", HTTPSocket::UnsupportedURL},
        {"http://", HTTPSocket::UnsupportedURL},
        {"http://user@127.0.0.1/", HTTPSocket::UnsupportedURL},
        {"http://127.0.0.1/a b", HTTPSocket::UnsupportedURL},
        {"http://127.0.0.1:0/", HTTPSocket::InvalidPortError},
        {"http://127.0.0.1:70000/", HTTPSocket::InvalidPortError},
        {"http://127.0.0.1:8x/", HTTPSocket::InvalidPortError},
        {"", HTTPSocket::UnsupportedURL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        HTTPSocket s;
        Outcome o = Fetch(s, c.url);
        EXPECT_EQ(o.pages, 0);
        EXPECT_EQ(o.error, c.error);
    }
}

// A host given by name is looked up before the connection is made, and the request names it.
TEST(HTTPSocket, AHostGivenByNameIsLookedUp) {
    // "localhost" stands for ::1 as well: that address holds the server's port and refuses.
    std::unique_ptr<ScriptedServer> listening;
    // The callback starts the server on the offered port and reports whether it got exactly that
    // port; ::1 holds the same port without listening.
    const auto refusing = testenv::ListenBeside({"::1"}, [&](int port) {
        listening = std::make_unique<ScriptedServer>(port);
        return listening->Port() == port;
    });
    ASSERT_TRUE(refusing);
    // The reference stays valid for as long as listening owns the server.
    ScriptedServer& server = *listening;
    server.SetScript({ScriptedServer::WaitForRequest(),
                      ScriptedServer::Send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"), ScriptedServer::Close()});
    HTTPSocket s;
    Outcome o = Fetch(s, "http://localhost:" + std::to_string(server.Port()) + "/x");
    EXPECT_EQ(o.pages, 1);
    EXPECT_EQ(o.error, 0);
    ASSERT_EQ(server.Requests().size(), 1u);
    // rfind with position 0 is a prefix test. The Host header must carry the name as given, not
    // the address it was resolved to.
    EXPECT_EQ(server.Requests()[0].rfind("GET /x HTTP/1.1\r\nHost: localhost:" + std::to_string(server.Port()) + "\r\n", 0),
              0u)
        << server.Requests()[0];

    // The name's address takes no connection.
    HTTPSocket refused;
    testenv::RefusingPort dead;   // on 127.0.0.1 and ::1
    ASSERT_NE(dead.port(), 0);
    // Both of localhost's addresses refuse here, so the error is a failed connection, not a failed
    // lookup.
    o = Fetch(refused, "http://localhost:" + std::to_string(dead.port()) + "/");
    EXPECT_EQ(o.pages, 0);
    EXPECT_EQ(o.error, HTTPSocket::OpenConnectionError);
}

TEST(HTTPSocket, CloseAndDestructionEndARequestWithoutAnEvent) {
    ScriptedServer server;
    // The 200 delay keeps the reply back, so the request is still under way when Close is called.
    server.SetScript({ScriptedServer::WaitForRequest(), ScriptedServer::Delay(200),
                      ScriptedServer::Send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"),
                      ScriptedServer::Close()});
    Outcome o;
    {
        HTTPSocket s;
        Watch(s, o);
        s.Get(server.URL("/x"));
        // Waits until the server has the request, so Close ends a request already sent, not one
        // still connecting.
        ASSERT_TRUE(testenv::WaitFor([&] { return server.Requests().size() == 1 && !server.Requests()[0].empty(); }));
        s.Close();
        EXPECT_FALSE(s.IsFetching());
        // A bad address's error is posted; Close takes it back too.
        s.Get("nonsense");
        s.Close();
        // Destroyed while fetching /y. Its handlers point to the same o, so any event from it
        // would be counted.
        auto* gone = new HTTPSocket;
        Watch(*gone, o);
        gone->Get(server.URL("/y"));
        delete gone;
        // Waits 400, longer than the server's 200 delay, so any reply would have arrived by now.
        testenv::WaitFor([] { return false; }, 400);
    }
    EXPECT_EQ(o.Events(), 0);

    // A second Get while one is under way is refused at once, and the first goes on.
    server.SetScript({ScriptedServer::WaitForRequest(),
                      ScriptedServer::Send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"),
                      ScriptedServer::Close()});
    HTTPSocket s;
    Watch(s, o);
    s.Get(server.URL("/x"));
    s.Get(server.URL("/y"));
    // Checked without running the loop, so this error is reported at once from within Get, unlike
    // the posted error of a bad address.
    EXPECT_EQ(o.error, HTTPSocket::InvalidStateError);
    // The first request still completes with its page, even though o.errors already counts the
    // refused Get.
    ASSERT_TRUE(testenv::WaitFor([&] { return o.pages == 1; }));
    EXPECT_EQ(o.body, "ok");
}
