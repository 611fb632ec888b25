// The client against scripted loopback peers, for replies a real web server does not send:
// stalls, split and odd headers, interim replies, broken chunks, oversized bodies, cookie
// variants, early ends; and the exact bytes of the requests.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>

#include "RecordingClient.h"
#include "platform/runtime/EventLoop.h"
#include "platform/runtime/Text.h"
#include "support/ScriptedServer.h"
#include "support/TestEnv.h"

namespace {

using testenv::ScriptedServer;
using testenv::WaitFor;
using Names = std::vector<std::string>;
using S = ScriptedServer;

// Runs the event loop until the client reports it has finished, for up to ms milliseconds. A false
// result means it never finished, so every caller asserts on it before reading any recorded state.
bool Finish(RecordingClient& client, int ms = testenv::kHangMs) { return WaitFor([&] { return client.Finished(); }, ms); }

// Returns true when the exact event text was recorded at any point. Order and repeats are ignored,
// so tests that care about either compare the whole list or use std::count.
bool Has(const RecordingClient& client, const std::string& event) {
    return std::find(client.events.begin(), client.events.end(), event) != client.events.end();
}

// One reply to one request, then the server closes.
ScriptedServer::Script Reply(const std::string& bytes) { return {S::WaitForRequest(), S::Send(bytes), S::Close()}; }

TEST(ScriptedReplyTest, FullEventOrderWithCookiesAuthorisationAndRedirection) {
    ScriptedServer server;
    // Two Set-Cookie fields sit on either side of the challenge, so the expected list shows each
    // header event raised in header order. GotHeaders comes only after every field has been read.
    server.SetScript(Reply("HTTP/1.1 302 Found\r\nSet-Cookie: a=1\r\nWWW-Authenticate: Basic realm=\"r\"\r\n"
                           "Set-Cookie: b=2\r\nLocation: " + server.URL("/x") + "\r\n"
                           "Content-Type: text/html\r\nContent-Length: 4\r\n\r\nbody"));
    RecordingClient client;
    // With redirects off, the 302 is reported through HandleRedirection and its 4-byte body is
    // still delivered as the page.
    client.followRedirects = false;
    client.Get(server.URL("/"), 5);
    ASSERT_TRUE(Finish(client));
    EXPECT_EQ(client.events,
              (Names{"ProgressChange:Looking Up Host...", "ProgressChange:Waiting For Reply...", "AddCookies",
                     "SockConnected", "ProgressChange:Receiving Data...", "CookieReceived:a=1", "NeedAuthorization",
                     "CookieReceived:b=2", "GotHeaders:302", "HandleRedirection:" + server.URL("/x"),
                     "DataProgress:4/4", "ProgressChange:Download Complete!", "PageReceived"}));
    EXPECT_EQ(client.page, "body");
}

TEST(ScriptedReplyTest, HeaderSplitOverSeveralReads) {
    ScriptedServer server;
    // The first cut falls inside a field name and another between the CR and LF of the blank line
    // that ends the header. Each piece waits 50 ms so it arrives as its own read.
    server.SetScript({S::WaitForRequest(), S::Send("HTTP/1.1 200 OK\r\nContent-Ty"), S::Delay(50),
                      S::Send("pe: text/html; charset=x\r\nContent-Length: 5\r\n\r"), S::Delay(50),
                      S::Send("\nhel"), S::Delay(50), S::Send("lo"), S::Close()});
    RecordingClient client;
    client.Get(server.URL("/"), 5);
    ASSERT_TRUE(Finish(client));
    EXPECT_EQ(client.page, "hello");
    // The charset parameter is dropped, so pageType holds only the media type.
    EXPECT_EQ(client.pageType, "text/html");
    // However many reads the reply takes, the status is reported once.
    EXPECT_EQ(std::count(client.statuses.begin(), client.statuses.end(), "Receiving Data..."), 1);
    EXPECT_EQ(client.EndLine, "\r\n");
}

// Wherever a reply is cut between two arrivals, inside the blank line that ends its header
// too, and when it comes a byte at a time, it reads as it does in one piece.
TEST(ScriptedReplyTest, ReplyCutAtEveryByteReadsTheSame) {
    // Each case gives a whole reply and what every cut of it must still yield: the line end the
    // client settled on, the number of header fields, the joined folded field and the body.
    struct {
        const char* name;
        std::string reply;
        std::string endLine;
        int fields;
        std::string folded;
        std::string body;
    } cases[] = {
        {"CRLF", "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=x\r\nX-Fold: one\r\n  two\r\n"
                 "Set-Cookie: a=1\r\nContent-Length: 9\r\n\r\n<p>hi</p>", "\r\n", 4, "one two", "<p>hi</p>"},
        // The blank CR LF line in the body comes after the header's own blank line.
        {"LFWithCRLFInBody", "HTTP/1.1 200 OK\nContent-Type: text/html\nX-Fold: a\n\tb\n\n<p>a</p>\r\n\r\n<p>b</p>",
         "\n", 2, "a b", "<p>a</p>\r\n\r\n<p>b</p>"},
        {"CR", "HTTP/1.1 200 OK\rContent-Type: text/html\rX-Fold: one\r two\r\rbody", "\r", 2, "one two", "body"},
        {"AfterAnInterimReply", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Type: text/html\r\n"
                                "X-Fold: z\r\nContent-Length: 2\r\n\r\nok", "\r\n", 3, "z", "ok"},
    };
    // A new server per case keeps its queued scripts separate. Within a case, the names vector
    // follows the order in which scripts are added, so each failure message names the cut being
    // read.
    for (const auto& c : cases) {
        ScriptedServer server;
        std::vector<std::string> names;
        // A reply of n bytes gives n − 1 two-piece scripts, cut after bytes 1 through n − 1.
        // Neither piece is ever empty.
        for (size_t cut = 1; cut < c.reply.size(); ++cut) {
            server.AddScript({S::WaitForRequest(), S::Send(c.reply.substr(0, cut)), S::Delay(3),
                              S::Send(c.reply.substr(cut)), S::Close()});
            names.push_back(std::string(c.name) + " cut after byte " + std::to_string(cut));
        }
        // The last script sends one byte per Send, with a 1 ms pause after each.
        S::Script bytes{S::WaitForRequest()};
        for (char ch : c.reply) {
            bytes.push_back(S::Send(std::string(1, ch)));
            bytes.push_back(S::Delay(1));
        }
        bytes.push_back(S::Close());
        server.AddScript(bytes);
        names.push_back(std::string(c.name) + " a byte at a time");

        // One client is reused; Reset clears what the previous cut recorded, so each expectation
        // sees only the current reply.
        RecordingClient client;
        for (const std::string& name : names) {
            client.Reset();
            client.Get(server.URL("/"), 5);
            ASSERT_TRUE(Finish(client)) << name;
            EXPECT_EQ(client.EndLine, c.endLine) << name;
            EXPECT_EQ(client.gotHeadersCode, 200) << name;
            ASSERT_TRUE(client.headers) << name;
            // Counts only the final reply's fields. For the CRLF case that is Content-Type,
            // X-Fold, Set-Cookie and Content-Length, which is 4, because a continuation line joins
            // its field instead of adding one.
            EXPECT_EQ(client.headers->Count(), c.fields) << name;
            EXPECT_EQ(client.headers->Get("X-Fold"), c.folded) << name;
            EXPECT_EQ(client.pageType, "text/html") << name;
            EXPECT_EQ(client.page, c.body) << name;
            EXPECT_EQ(client.pages, 1) << name;
            // The 100 Continue case starts receiving twice, once for the interim reply and once
            // for the real one.
            EXPECT_EQ(std::count(client.statuses.begin(), client.statuses.end(), "Receiving Data..."),
                      c.name == std::string("AfterAnInterimReply") ? 2 : 1) << name;
        }
    }
}

TEST(ScriptedReplyTest, LineEndsOfTheHeader) {
    struct {
        const char* name;
        std::string reply;
        std::string endLine;
        std::string body;
        std::string folded;
    } cases[] = {
        {"LF", "HTTP/1.1 200 OK\nContent-Type: text/html\nX-Fold: one\n  two\n\nbody\n\nmore", "\n", "body\n\nmore", "one two"},
        {"CR", "HTTP/1.1 200 OK\rContent-Type: text/html\rX-Fold: one\r two\r\rbody", "\r", "body", "one two"},
        // A blank CR LF line inside the body must not be taken for the end of an LF header.
        {"LFWithCRLFInBody", "HTTP/1.1 200 OK\nContent-Type: text/html\nX-Fold: a\n\n<p>a</p>\r\n\r\n<p>b</p>", "\n",
         "<p>a</p>\r\n\r\n<p>b</p>", "a"},
        // ... nor an LF pair in the body for the end of a CR LF header.
        {"CRLFWithLFInBody", "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nX-Fold: a\r\n\r\nx\n\ny", "\r\n", "x\n\ny", "a"},
    };
    for (const auto& c : cases) {
        ScriptedServer server;
        server.SetScript(Reply(c.reply));
        RecordingClient client;
        client.Get(server.URL("/"), 5);
        ASSERT_TRUE(Finish(client)) << c.name;
        EXPECT_EQ(client.EndLine, c.endLine) << c.name;
        EXPECT_EQ(client.page, c.body) << c.name;
        EXPECT_EQ(client.pageType, "text/html") << c.name;
        ASSERT_TRUE(client.headers) << c.name;
        EXPECT_EQ(client.headers->Get("X-Fold"), c.folded) << c.name;
    }
}

// Bodies without a usable length are read until the server closes. Each case must still end in
// exactly one PageReceived.
TEST(ScriptedReplyTest, BodyLengths) {
    struct {
        const char* name;
        std::string reply;
        std::string body;
    } cases[] = {
        {"ZeroLength", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", ""},
        {"NoLength", "HTTP/1.1 200 OK\r\n\r\nall of it", "all of it"},
        {"LongerThanAnnounced", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabcdef", "abcdef"},
        {"LengthNotANumber", "HTTP/1.1 200 OK\r\nContent-Length: many\r\n\r\nabc", "abc"},
        {"UnknownTransferCoding", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\n3\r\nabc", "3\r\nabc"},
    };
    for (const auto& c : cases) {
        ScriptedServer server;
        server.SetScript(Reply(c.reply));
        RecordingClient client;
        client.Get(server.URL("/"), 5);
        ASSERT_TRUE(Finish(client)) << c.name;
        EXPECT_EQ(client.pages, 1) << c.name;
        EXPECT_EQ(client.page, c.body) << c.name;
        EXPECT_EQ(client.events.back(), "PageReceived") << c.name;
    }
}

// Each reply stops before it is complete, either inside the header or short of the announced
// length. The client then reports a lost connection and cancels, with no page.
TEST(ScriptedReplyTest, EarlyEndsAreTCPErrors) {
    struct {
        const char* name;
        std::string reply;
    } cases[] = {
        {"BeforeHeaderEnds", "HTTP/1.1 200 OK\r\nContent-Le"},
        {"BeforeAnnouncedLength", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort"},
        {"NothingAtAll", ""},
    };
    for (const auto& c : cases) {
        ScriptedServer server;
        server.SetScript(Reply(c.reply));
        RecordingClient client;
        client.Get(server.URL("/"), 5);
        ASSERT_TRUE(Finish(client)) << c.name;
        EXPECT_EQ(client.tcpErrorCode, rt::TcpSocket::LostConnection) << c.name;
        EXPECT_EQ(client.events.back(), "Cancelled") << c.name;
        EXPECT_EQ(client.pages, 0) << c.name;
    }
}

TEST(ScriptedReplyTest, RefusedStatuses) {
    for (const char* status : {"HTTP/1.1 500 Oops", "HTTP/1.1 404", "garbage", "HTTP/1.1  200 two blanks"}) {
        ScriptedServer server;
        server.SetScript(Reply(std::string(status) + "\r\nX-Reason: r\r\n\r\nbody"));
        RecordingClient client;
        client.Get(server.URL("/"), 5);
        ASSERT_TRUE(Finish(client)) << status;
        // The expected code is the number read from byte 9 on. For example, "HTTP/1.1 500 Oops"
        // gives 500 and "HTTP/1.1 404" gives 404. std::min keeps substr within a status shorter
        // than nine bytes.
        int expected = static_cast<int>(rt::Val(std::string(status).substr(std::min<size_t>(9, strlen(status)))));
        // A doubled blank before the code makes the status line unreadable, so no code is
        // expected.
        if (std::string(status).find("  ") != std::string::npos) expected = 0;
        EXPECT_EQ(client.protocolErrorCode, expected) << status;
        // The header is still parsed and kept for a refused status, although GotHeaders is never
        // raised.
        EXPECT_EQ(client.headers->Get("X-Reason"), "r") << status;
        EXPECT_EQ(client.gotHeadersCode, -1) << status;
        // Extra time lets any late delivery show up before pages is checked.
        rt::DoEvents(50);
        EXPECT_EQ(client.pages, 0) << status;
    }
}

TEST(ScriptedReplyTest, InterimReplyIsFollowedByTheRealOne) {
    ScriptedServer server;
    server.SetScript(Reply("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Type: text/html\r\n"
                           "Content-Length: 2\r\n\r\nok"));
    RecordingClient client;
    client.Get(server.URL("/"), 5);
    ASSERT_TRUE(Finish(client));
    // The interim reply gets its own GotHeaders event, marked informational, before the real one.
    EXPECT_TRUE(Has(client, "GotHeaders:100 informational"));
    EXPECT_TRUE(Has(client, "GotHeaders:200"));
    EXPECT_EQ(client.page, "ok");
    EXPECT_EQ(client.pageType, "text/html");
}

TEST(ScriptedReplyTest, ChunkedBodies) {
    struct {
        const char* name;
        std::vector<std::string> pieces;
        std::string body;
        bool truncated;
    } cases[] = {
        {"WithExtensionAndTrailer", {"1a;name=v\r\nabcdefghijklmnopqrstuvwxyz\r\n0\r\nX-T: 1\r\n\r\n"},
         "abcdefghijklmnopqrstuvwxyz", false},
        {"SplitAcrossReads", {"5\r\nhel", "lo\r\n3\r", "\nabc\r\n0\r\n\r\n"}, "helloabc", false},
        {"CutInsideAChunk", {"5\r\nhello\r\n9\r\nabc"}, "helloabc", true},
        {"SizeOverflow", {"3\r\nabc\r\nfffffffffffffffffffff\r\nxyz"}, "abc", true},
    };
    for (const auto& c : cases) {
        ScriptedServer server;
        // The chunked coding wins over the Content-Length of 2, since every expected body is
        // longer than two bytes. The mixed-case "Chunked" must still be recognised.
        S::Script script{S::WaitForRequest(), S::Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n"
                                                      "Content-Length: 2\r\n\r\n")};
        for (const auto& piece : c.pieces) {
            script.push_back(S::Delay(30));
            script.push_back(S::Send(piece));
        }
        script.push_back(S::Close());
        server.SetScript(script);
        RecordingClient client;
        client.Get(server.URL("/"), 5);
        ASSERT_TRUE(Finish(client)) << c.name;
        EXPECT_EQ(client.page, c.body) << c.name;
        EXPECT_EQ(client.BodyTruncated, c.truncated) << c.name;
        // Even a truncated body is delivered as a page; only the final status and the
        // BodyTruncated flag tell the two outcomes apart.
        EXPECT_EQ(client.statuses.back(), c.truncated ? "Download Incomplete" : "Download Complete!") << c.name;
        EXPECT_EQ(client.events.back(), "PageReceived") << c.name;
    }
}

TEST(ScriptedReplyTest, OversizedBodyFailsClearly) {
    ScriptedServer server;
    // The body exceeds the in-memory limit by 1 MiB. With no Content-Length, only that limit can
    // stop the read before the close.
    std::string big(BasicHTTP::kMaxBodyInMemory + 1024 * 1024, 'x');
    server.SetScript({S::WaitForRequest(), S::Send("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n"),
                      S::Send(big), S::Close()});
    RecordingClient client;
    client.Get(server.URL("/"), 5);
    ASSERT_TRUE(Finish(client));
    EXPECT_EQ(client.operationError, BasicHTTP::kReplyTooLarge);
    EXPECT_EQ(client.events.back(), "Cancelled");
    EXPECT_EQ(client.pages, 0);
    // The client must also drop the connection, not just stop recording.
    EXPECT_FALSE(client.IsConnected());
}

TEST(ScriptedReplyTest, HeaderThatNeverEndsFailsClearly) {
    ScriptedServer server;
    std::string endless = "HTTP/1.1 200 OK\r\n";
    while (endless.size() <= BasicHTTP::kMaxBodyInMemory) endless += "X-Filler: " + std::string(1000, 'y') + "\r\n";
    // No Close follows, so only the size limit can end the request before the time-out.
    server.SetScript({S::WaitForRequest(), S::Send(endless)});
    RecordingClient client;
    client.Get(server.URL("/"), 5);
    ASSERT_TRUE(Finish(client));
    EXPECT_EQ(client.operationError, BasicHTTP::kReplyTooLarge);
    // GotHeaders is never raised for a header that never ended.
    EXPECT_EQ(client.gotHeadersCode, -1);
}

TEST(ScriptedReplyTest, SetCookieVariants) {
    ScriptedServer server;
    server.SetScript(Reply("HTTP/1.1 200 OK\r\n"
                           "Set-Cookie: plain=1\r\n"
                           "Set-Cookie: quoted=\"a b\"; Path=/\r\n"
                           "Set-Cookie: far=1; domain=.c.d\r\n"
                           "Set-Cookie: gone=1; max-age=0\r\n"
                           "Set-Cookie: old=1; expires=Thu, 01 Jan 1970 00:00:10 GMT\r\n"
                           "Set-Cookie: future=1; expires=Thu, 01 Jan 2030 00:00:00 GMT\r\n"
                           "Set-Cookie: mine=1; domain=127.0.0.1\r\n"
                           "Set-Cookie: deep=1; path=/elsewhere\r\n"
                           "Content-Length: 0\r\n\r\n"));
    RecordingClient client;
    // A jar is attached so the cookies the client accepts are stored where the test can inspect
    // them.
    client.jar = std::make_shared<CookieList>();
    // The request path under /dir gives the cookies a default path to check against.
    client.Get(server.URL("/dir/page.html"), 5);
    ASSERT_TRUE(Finish(client));
    std::vector<std::string> got;
    for (const auto& e : client.events)
        if (e.rfind("CookieReceived:", 0) == 0) got.push_back(e.substr(15));
    // Only four of the eight variants reach the owner. Quotes around a value are removed.
    EXPECT_EQ(got, (Names{"plain=1", "quoted=a b", "future=1", "mine=1"}));
    EXPECT_EQ(client.jar->Cookies[1]->Path, "/dir");
    ASSERT_TRUE(client.jar->Cookies[3]->Expires.has_value());
    EXPECT_EQ(client.jar->Cookies[3]->Expires->UnixSeconds(), 1893456000);
}

// With a one-second time-out, each stall must end in exactly one TimedOut, no page, and both ends
// of the connection closed.
TEST(ScriptedReplyTest, StalledReplyTimesOutAndFreesTheSocket) {
    struct {
        const char* name;
        S::Script script;
    } cases[] = {
        {"NoReplyAtAll", {S::WaitForRequest()}},
        {"HalfAHeader", {S::WaitForRequest(), S::Send("HTTP/1.1 200 OK\r\n")}},
        {"HalfABody", {S::WaitForRequest(), S::Send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc")}},
        {"TrickleThenStall", {S::WaitForRequest(), S::Send("HTTP/1.1 200 OK\r\n\r\na"), S::Delay(600), S::Send("b")}},
    };
    for (auto& c : cases) {
        ScriptedServer server;
        server.SetScript(c.script);
        RecordingClient client;
        client.Get(server.URL("/"), 1);
        ASSERT_TRUE(Finish(client)) << c.name;
        EXPECT_EQ(client.events.back(), "TimedOut") << c.name;
        EXPECT_EQ(client.pages, 0) << c.name;
        EXPECT_FALSE(client.IsConnected()) << c.name;
        // The server side must also see its connection closed, not just the client.
        EXPECT_TRUE(WaitFor([&] { return !server.AnyOpen(); })) << c.name;
        // Only one outcome.
        rt::DoEvents(100);
        EXPECT_EQ(std::count(client.events.begin(), client.events.end(), "TimedOut"), 1) << c.name;
        // Neither a second TimedOut nor a Cancelled may follow the time-out.
        EXPECT_FALSE(Has(client, "Cancelled")) << c.name;
    }
}

TEST(ScriptedReplyTest, SlowButSteadyReplyIsNotTimedOut) {
    ScriptedServer server;
    S::Script script{S::WaitForRequest(), S::Send("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n")};
    for (const char* piece : {"a", "b", "c", "d"}) {
        // Four pauses of 1600 ms add up to 6.4 s, longer than the 6 s passed to Get below.
        script.push_back(S::Delay(1600));
        script.push_back(S::Send(piece));
    }
    server.SetScript(script);
    // Each pause is well below the time-out (what is left is room for a busy machine), the
    // whole reply takes longer than it.
    RecordingClient client;
    client.Get(server.URL("/"), 6);
    ASSERT_TRUE(Finish(client));
    EXPECT_EQ(client.page, "abcd");
    // Each arriving byte counts as activity, so the time-out never fires.
    EXPECT_FALSE(Has(client, "TimedOut"));
}

TEST(ScriptedReplyTest, DrippingReplyEndsAtTheRequestDeadline) {
    // A byte every 100 ms keeps the idle time-out (five seconds, room for a busy machine) from
    // firing for half a minute.
    ScriptedServer server;
    // 300 bytes at one per 100 ms take 30 s and stay short of the 1000 announced, so the reply
    // cannot complete on its own.
    S::Script script{S::WaitForRequest(), S::Send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n")};
    for (int i = 0; i < 300; ++i) {
        script.push_back(S::Send("x"));
        script.push_back(S::Delay(100));
    }
    server.SetScript(script);
    RecordingClient client;
    constexpr int kTimeOut = 5;
    client.Get(server.URL("/"), kTimeOut);
    auto progress = [&] {
        return std::count_if(client.events.begin(), client.events.end(),
                             [](const std::string& e) { return e.rfind("DataProgress:", 0) == 0; });
    };
    // Three progress events show the drip has started and the idle time-out is being kept at bay.
    ASSERT_TRUE(WaitFor([&] { return progress() >= 3; }));
    // Nothing may have ended the request before the clock is moved forward.
    EXPECT_FALSE(client.Finished());
    // The whole request may take ten time-outs; move the runtime's clock past that instead of
    // waiting for it.
    rt::AdvanceClock(int64_t{BasicHTTP::kDeadlineFactor} * kTimeOut * 1000);
    ASSERT_TRUE(Finish(client));
    // Passing the request deadline is reported as the same TimedOut event as an idle stall.
    EXPECT_EQ(client.events.back(), "TimedOut");
    EXPECT_EQ(client.pages, 0);
    EXPECT_FALSE(client.IsConnected());
    EXPECT_TRUE(WaitFor([&] { return !server.AnyOpen(); }));
}

// A listening socket whose queue is full: a further connection attempt gets no answer.
class Unanswered {
public:
    // The listener binds loopback with port 0, so the system picks a free port, which getsockname
    // then reads back. A backlog of 0 keeps the accept queue as short as possible.
    Unanswered() {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listener, 0);
        socklen_t len = sizeof addr;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
        // Four non-blocking connects that are never accepted fill the queue without blocking the
        // constructor.
        for (int i = 0; i < 4; ++i) {
            int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
            fillers.push_back(fd);
        }
        // Until the queue is full, a further connection would still be taken into it. (For a
        // listening socket the system counts the queue in tcpi_unacked, its bound in tcpi_sacked.)
        QElapsedTimer waited;
        waited.start();
        while (!QueueFull() && waited.elapsed() < testenv::kHangMs) ::usleep(1000);
    }
    // Reads the listener's TCP_INFO. A failed getsockopt counts as not full.
    bool QueueFull() const {
        tcp_info info{};
        socklen_t length = sizeof info;
        return ::getsockopt(listener, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 && info.tcpi_unacked > info.tcpi_sacked;
    }
    // Closes the queued client sockets before the listener.
    ~Unanswered() {
        for (int fd : fillers) ::close(fd);
        ::close(listener);
    }
    // -1 until the constructor creates the socket.
    int listener = -1;
    // The port the system assigned, in host byte order.
    int port = 0;
    // Client sockets left waiting in the listener's queue. They are closed on destruction.
    std::vector<int> fillers;
};

TEST(ScriptedConnectTest, ConnectionTimeOutRaisesTimedOutOnly) {
    Unanswered peer;
    ASSERT_TRUE(peer.QueueFull());
    RecordingClient client;
    // Closing the client on TimedOut is what ends the request. Finish then sees it as finished,
    // and no further event may follow.
    client.onEvent = [&](const std::string& e) {
        if (e == "TimedOut") client.Close();   // the owner decides, as the crawler does
    };
    // The connection attempt never gets an answer, so only the one-second time-out can end it.
    client.Get("http://127.0.0.1:" + std::to_string(peer.port) + "/", 1);
    ASSERT_TRUE(Finish(client));
    EXPECT_EQ(client.Names(), (Names{"ProgressChange:Looking Up Host...", "TimedOut"}));
    // A further 300 ms shows that no late event, such as a Cancelled from the close, is added.
    rt::DoEvents(300);
    EXPECT_EQ(client.events.size(), 2u);
}

TEST(ScriptedConnectTest, ClosedRequestDoesNotTimeOutLater) {
    Unanswered peer;
    ASSERT_TRUE(peer.QueueFull());
    // The request is closed while it is still under way. A machine too busy to get there
    // within the time-out tries again with a longer one.
    for (int seconds = 1; seconds <= 16; seconds *= 2) {
        RecordingClient client;
        client.Get("http://127.0.0.1:" + std::to_string(peer.port) + "/", seconds);
        rt::DoEvents(100);
        // Any event beyond the lookup means this round's request has already moved on, so a longer
        // time-out is tried instead.
        if (client.Names() != Names{"ProgressChange:Looking Up Host..."}) continue;
        client.Close();
        // Past the time-out: its timer, started before this wait's, would have fired first.
        rt::DoEvents(seconds * 1000 + 500);
        EXPECT_EQ(client.Names(), (Names{"ProgressChange:Looking Up Host..."}));
        return;
    }
    // Reached only when every round saw the request move past the lookup within 100 ms.
    FAIL() << "the request was never still under way a moment after it began";
}

TEST(ScriptedRequestTest, RequestBytes) {
    ScriptedServer server;
    server.SetScript(Reply("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"));
    auto host = "127.0.0.1:" + std::to_string(server.Port());

    RecordingClient client;
    client.SetClient("MPSA", 1.0);
    client.jar = std::make_shared<CookieList>();
    auto cookie = std::make_shared<HTTPCookie>();
    ASSERT_TRUE(cookie->Parse("id=7; path=/", "127.0.0.1", "/", "/"));
    client.jar->Add(cookie);
    client.Get("http://" + host + "/a b?x", 5);
    ASSERT_TRUE(Finish(client));
    EXPECT_EQ(server.Requests().at(0),
              "GET /a%20b?x HTTP/1.1\r\nUser-Agent: MPSA/1.0\r\nHost: " + host + "\r\nConnection: close\r\n"
              "Cookie: id=7\r\n\r\n");

    // Credentials in the URL; an emptied User-Agent; an "@" in the path is the path's.
    client.Reset();
    // Dropping the jar and clearing the client name leaves no Cookie line, and the User-Agent
    // falls back to the class's own name.
    client.jar.reset();
    client.Client.clear();
    client.Get("http://user:pass@" + host + "/p@q", 5);
    ASSERT_TRUE(Finish(client));
    // The user and password leave the host part and are sent as a Basic Authorization field.
    EXPECT_EQ(server.Requests().at(1),
              "GET /p@q HTTP/1.1\r\nUser-Agent: BasicHTTP/1.0\r\nHost: " + host + "\r\nConnection: close\r\n"
              "Authorization: Basic dXNlcjpwYXNz\r\n\r\n");

    // A posted form goes into the body.
    client.Reset();
    // The entries with an empty name are left out of the body. Blanks become "+" and "&" becomes
    // %26.
    client.SetForm({"", "q", "n"}, {"", "a b", "1&2"}, true);
    client.Extras->Add("X-Extra", "e");
    client.Get("http://" + host + "/f?k=v", 5);
    ASSERT_TRUE(Finish(client));
    // "q=a+b&n=1%262" is 13 bytes, which matches the Content-Length. The URL's query stays on the
    // request line, and the extra header follows the form fields.
    EXPECT_EQ(server.Requests().at(2),
              "POST /f?k=v HTTP/1.1\r\nUser-Agent: BasicHTTP/1.0\r\nHost: " + host + "\r\nConnection: close\r\n"
              "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 13\r\nX-Extra: e\r\n\r\n"
              "q=a+b&n=1%262");
    EXPECT_EQ(client.Command, "");   // a successful reply drops the form
    EXPECT_EQ(client.FormData, "");
}

// Through a proxy the request goes to the scripted server whatever host and port the URL names,
// so the request for a site on port 80 can be read too: "Host" names the port unless it is 80.
TEST(ScriptedRequestTest, HostNamesThePortUnlessItIs80) {
    // Each request goes to this one proxy, which answers every connection with an empty 200.
    ScriptedServer proxy;
    proxy.SetScript(Reply("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"));
    struct {
        std::string url, target, host;
    } cases[] = {
        {"http://www.r.test/hosted/a", "http://www.r.test/hosted/a", "www.r.test"},
        {"http://www.r.test:80/hosted/a", "http://www.r.test:80/hosted/a", "www.r.test"},
        {"http://www.r.test:18700/hosted/a", "http://www.r.test:18700/hosted/a", "www.r.test:18700"},
        {"www.r.test:8080", "http://www.r.test:8080/", "www.r.test:8080"},
        // An international name in its ASCII form, port and all.
        {"http://www.b\xC3\xBC" "cher.test:8080/x", "http://www.xn--bcher-kva.test:8080/x", "www.xn--bcher-kva.test:8080"},
        // The port is the number read; what follows it never reaches the request line.
        {"http://www.r.test:0081\r\nX-Evil: 1/x", "http://www.r.test:81/x", "www.r.test:81"},
    };
    // One client is reused for every case. Each case must add exactly one request to the proxy's
    // record.
    RecordingClient client;
    client.SetClient("MPSA", 1.0);
    client.SetProxy("127.0.0.1", proxy.Port(), "", "");
    size_t sent = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        client.Reset();
        client.Get(c.url, 5);
        ASSERT_TRUE(Finish(client));
        ASSERT_EQ(proxy.Requests().size(), ++sent);
        // Through a proxy the request line carries the absolute URL, which is rebuilt from its
        // parsed parts.
        EXPECT_EQ(proxy.Requests().back(), "GET " + c.target + " HTTP/1.1\r\nUser-Agent: MPSA/1.0\r\nHost: " + c.host +
                                               "\r\nConnection: close\r\n\r\n");
    }
}

TEST(ScriptedRequestTest, GetAfterRefusedHeadSendsGet) {
    ScriptedServer server;
    // The first connection gets the queued 404 and the next gets the script set after it, so the
    // HEAD and the GET see different replies.
    server.AddScript(Reply("HTTP/1.1 404 Not Found\r\n\r\n"));
    server.SetScript(Reply("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"));
    RecordingClient client;
    client.GetHeaders(server.URL("/s.xml"), 2);
    ASSERT_TRUE(Finish(client));
    // The refusal of the HEAD is recorded as a protocol error with its code.
    EXPECT_EQ(client.protocolErrorCode, 404);
    client.Reset();
    client.Get(server.URL("/s.xml"), 5);
    ASSERT_TRUE(Finish(client));
    // The GET must not reuse the method of the refused HEAD.
    EXPECT_EQ(server.Requests().at(0).substr(0, 5), "HEAD ");
    EXPECT_EQ(server.Requests().at(1).substr(0, 4), "GET ");
    EXPECT_EQ(client.page, "ok");
}

TEST(ScriptedRequestTest, AuthorisationRestartDropsTheOldReply) {
    ScriptedServer server;
    // The first reply announces a cookie after its challenge and has a body: none of it may
    // reach the owner once the request is repeated.
    server.AddScript(Reply("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"r\"\r\n"
                           "Set-Cookie: late=1\r\nContent-Length: 3\r\n\r\nno!"));
    server.SetScript(Reply("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nyes"));
    RecordingClient client;
    int asked = 0;
    // Supplies credentials once and counts how often they are asked for.
    client.onNeedAuthorization = [&](std::string& user, std::string& pass) {
        ++asked;
        user = "u";
        pass = "p";
        return true;
    };
    client.Get(server.URL("/secret"), 5);
    ASSERT_TRUE(Finish(client));
    // Extra event-loop time lets any stale event from the first reply show up.
    rt::DoEvents(100);
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(Has(client, "CookieReceived:late=1"));
    EXPECT_FALSE(Has(client, "GotHeaders:401"));
    EXPECT_EQ(client.pages, 1);
    EXPECT_EQ(client.page, "yes");
    ASSERT_EQ(server.Requests().size(), 2u);
    // The repeated request carries the supplied credentials.
    EXPECT_NE(server.Requests()[1].find("Authorization: Basic dTpw\r\n"), std::string::npos);
}

TEST(ScriptedRequestTest, EndlessAuthorisationAndRedirectionStop) {
    {
        ScriptedServer server;
        // Every connection gets the same challenge, and every answer is wrong, so only the repeat
        // limit ends the loop.
        server.SetScript(Reply("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic\r\n\r\n"));
        RecordingClient client;
        client.onNeedAuthorization = [](std::string& user, std::string& pass) {
            user = "u";
            pass = "wrong";
            return true;
        };
        client.Get(server.URL("/"), 5);
        ASSERT_TRUE(Finish(client));
        EXPECT_EQ(client.operationError, BasicHTTP::kTooManyRedirections);
        // The first request plus kMaxRedirections repeats.
        EXPECT_EQ(server.ConnectionCount(), BasicHTTP::kMaxRedirections + 1);
    }
    {
        ScriptedServer server;
        // The redirect points back to the same URL, so it loops until the limit.
        server.SetScript(Reply("HTTP/1.1 302 Found\r\nLocation: " + server.URL("/loop") + "\r\n\r\n"));
        RecordingClient client;
        client.Get(server.URL("/loop"), 5);
        ASSERT_TRUE(Finish(client));
        EXPECT_EQ(client.operationError, BasicHTTP::kTooManyRedirections);
        EXPECT_EQ(client.events.back(), "Cancelled");
        EXPECT_EQ(server.ConnectionCount(), BasicHTTP::kMaxRedirections + 1);
    }
}

TEST(ScriptedRequestTest, UnfollowableRedirectionEndsTheRequestOnce) {
    ScriptedServer server;
    // The Location names a host the client cannot follow. The request ends with a bad-URL error,
    // and its body is not delivered.
    server.SetScript(Reply("HTTP/1.1 301 Moved\r\nLocation: http://localhost/x\r\nContent-Length: 4\r\n\r\nbody"));
    RecordingClient client;
    client.Get(server.URL("/"), 5);
    ASSERT_TRUE(Finish(client));
    // The wait makes sure Cancelled is not followed by a late page.
    rt::DoEvents(100);
    EXPECT_EQ(client.operationError, BasicHTTP::kBadURL);
    EXPECT_EQ(client.events.back(), "Cancelled");
    EXPECT_EQ(client.pages, 0);
}

TEST(ScriptedRequestTest, OwnerThatEndsTheRequestGetsNoLateDelivery) {
    ScriptedServer server;
    server.SetScript(Reply("HTTP/1.1 200 OK\r\nContent-Type: application/pdf\r\nContent-Length: 4\r\n\r\n%PDF"));
    RecordingClient client;
    // Closing inside the GotHeaders handler leaves no later event to mark the request finished, so
    // the handler sets the flag itself.
    client.onEvent = [&](const std::string& e) {
        if (e.rfind("GotHeaders", 0) == 0) {
            client.Close();   // the crawler records a page it will not scan and frees the socket
            client.finished = true;
        }
    };
    client.Get(server.URL("/doc.pdf"), 5);
    ASSERT_TRUE(Finish(client));
    rt::DoEvents(200);
    EXPECT_EQ(client.pages, 0);
    // GotHeaders stays the last event even after extra time, with no page delivered.
    EXPECT_EQ(client.events.back(), "GotHeaders:200");
}

TEST(ScriptedRequestTest, NewRequestFromAHandlerReplacesTheOldReply) {
    ScriptedServer server;
    server.AddScript(Reply("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nfirst"));
    server.SetScript(Reply("HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nsecond"));
    RecordingClient client;
    bool restarted = false;
    // The restart happens only once, from inside the first reply's GotHeaders handler. The first
    // body must then never be delivered.
    client.onEvent = [&](const std::string& e) {
        if (e == "GotHeaders:200" && !restarted) {
            restarted = true;
            client.Get(server.URL("/second"), 5);
        }
    };
    client.Get(server.URL("/first"), 5);
    ASSERT_TRUE(Finish(client));
    rt::DoEvents(100);
    EXPECT_EQ(client.pages, 1);
    EXPECT_EQ(client.page, "second");
}

TEST(ScriptedRequestTest, StopKeepsWhatWasDownloaded) {
    ScriptedServer server;
    // No Close follows the 7 bytes, so the download is still open when Stop is called.
    server.SetScript({S::WaitForRequest(), S::Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial")});
    testenv::TempDir dir;
    rt::FolderItem file(dir / "f.bin");
    RecordingClient client;
    client.onEvent = [&](const std::string& e) {
        // Stop is called on the first progress event, which comes after "partial" has arrived.
        if (e.rfind("DataProgress", 0) == 0) client.Stop();
    };
    client.Download(server.URL("/f.bin"), file);
    ASSERT_TRUE(Finish(client));
    EXPECT_EQ(client.statuses.back(), "Download Cancelled");
    // The 7 bytes received before Stop remain in the file.
    EXPECT_EQ(testenv::ReadWholeFile(file.Path()), "partial");
    EXPECT_FALSE(client.IsConnected());
}

}  // namespace
