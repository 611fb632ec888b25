// The crawler socket against real peers: the result code each kind of failure is recorded
// with, and the one cookie jar that all of a crawl's sockets share. The crawl thread behind it
// is the real one, with its project file; what it recorded is read back from that file.
#include <gtest/gtest.h>

#include <QTcpServer>

#include "crawler/CollectURLs.h"
#include "crawler/CollectURLsSocket.h"
#include "crawler/http/CookieList.h"
#include "crawler/http/HTTPModule.h"
#include "platform/runtime/Alerts.h"
#include "platform/runtime/EventLoop.h"
#include "store/SiteURLS.h"
#include "support/ScriptedServer.h"
#include "support/SqlitePeek.h"
#include "support/TestEnv.h"

using testenv::ScriptedServer;

namespace {

struct Quiet : MessageReceiver {
    MessageValue ReceiveMessage(const std::string&, const MessageValue&) override { return std::nullopt; }
};

// A crawl thread whose project holds the start URL, ready to take fetch outcomes.
class CrawlThreadFixture {
public:
    explicit CrawlThreadFixture(const std::string& startURL) {
        rt::Alerts::SetBackend(std::make_shared<rt::AlertRecorder>());
        thread = std::make_shared<CollectURLs>(&receiver, &cs);
        thread->BaseURL = startURL;
        thread->SiteFolder = rt::FolderItem(dir.path());
        GLOBALS::CollectThread = thread;
        thread->Start();
        started = testenv::WaitFor([&] { return thread->DBCreated && !thread->IsRunning(); });
    }
    ~CrawlThreadFixture() {
        GLOBALS::CollectThread.reset();
        thread.reset();
        rt::Alerts::SetBackend(nullptr);
    }
    std::filesystem::path ProjectFile() const { return dir.path() / (dir.path().filename().string() + " Profile"); }
    // "checked|resultcode" of every row, after a commit, through a connection of the test's own.
    std::vector<std::string> Recorded() {
        thread->MyDB->CommitDB();
        return testenv::Peek(ProjectFile(), "SELECT checked || '|' || resultcode FROM linksinfo");
    }

    testenv::TempDir dir;
    Quiet receiver;
    rt::Semaphore cs{1};
    std::shared_ptr<CollectURLs> thread;
    bool started = false;
};

int closedPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    int port = probe.serverPort();
    probe.close();
    return port;
}

}  // namespace

TEST(CrawlerSocket, EachFailureIsRecordedWithItsResultCode) {
    const std::string oversized = std::string(BasicHTTP::kMaxBodyInMemory + 1024, 'x');
    // Only the time-out case waits for its time-out; every other case ends by itself, and its
    // time-out is long enough that a loaded machine never reaches it first (sending 16 MiB
    // over the loopback can take seconds there).
    constexpr int kNever = 600;
    struct Case {
        const char* name;
        ScriptedServer::Script script;   // empty: nothing listens on the port
        int expected;
        int timeoutSeconds;
    } cases[] = {
        // The peer takes the request and never answers: the time-out ends it.
        {"time-out", {ScriptedServer::WaitForRequest()}, FetchStatus::NetworkError, 1},
        {"refused connection", {}, FetchStatus::NetworkError, kNever},
        // A body larger than a page may be is a failure the client cannot go on from.
        {"fatal error",
         {ScriptedServer::WaitForRequest(), ScriptedServer::Send("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n"),
          ScriptedServer::Send(oversized), ScriptedServer::Close()},
         FetchStatus::FatalError, kNever},
        // Bytes that are no HTTP reply, then the end of the connection: no header ever came.
        {"reply without headers",
         {ScriptedServer::WaitForRequest(), ScriptedServer::Send("<html>no header</html>"), ScriptedServer::Close()},
         FetchStatus::NetworkError, kNever},
        // A status line with no fields at all is a reply, recorded by its code.
        {"status line only",
         {ScriptedServer::WaitForRequest(), ScriptedServer::Send("HTTP/1.1 204 No Content\r\n\r\n"),
          ScriptedServer::Close()},
         204, kNever},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server;
        if (!c.script.empty()) server.SetScript(c.script);
        const std::string url =
            c.script.empty() ? "http://127.0.0.1:" + std::to_string(closedPort()) + "/" : server.URL("/");
        CrawlThreadFixture crawl(url);
        ASSERT_TRUE(crawl.started);

        CollectURLsSocket socket;
        socket.InUse = true;
        socket.MyURL = url;
        socket.Get(url, c.timeoutSeconds);
        ASSERT_TRUE(testenv::WaitFor([&] { return !socket.InUse; }, 120000));
        EXPECT_EQ(crawl.Recorded(), std::vector<std::string>{"2|" + std::to_string(c.expected)});
    }
}

// A 3xx reply is recorded with its status; only the statuses that say the page moved offer their
// Location as a link of the page asked for. A 304 has not moved, and a 305 names a proxy.
TEST(CrawlerSocket, OnlyRedirectStatusesOfferTheirLocation) {
    struct {
        int status;
        bool offered;
    } cases[] = {{300, true},  {301, true},  {302, true},  {303, true},  {307, true},
                 {308, true},  {304, false}, {305, false}, {306, false}, {399, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        ScriptedServer server;
        server.SetScript({ScriptedServer::WaitForRequest(),
                          ScriptedServer::Send("HTTP/1.1 " + std::to_string(c.status) +
                                               " Elsewhere\r\nLocation: /target.html\r\nContent-Length: 0\r\n\r\n"),
                          ScriptedServer::Close()});
        CrawlThreadFixture crawl(server.URL("/"));
        ASSERT_TRUE(crawl.started);
        CollectURLsSocket socket;
        socket.InUse = true;
        socket.MyURL = server.URL("/");
        socket.Get(server.URL("/"), 30);
        ASSERT_TRUE(testenv::WaitFor([&] { return !socket.InUse && !crawl.thread->IsScanning(); }));
        EXPECT_EQ(crawl.Recorded().front(), "2|" + std::to_string(c.status));
        EXPECT_EQ(testenv::PeekCount(crawl.ProjectFile(), "SELECT count(*) FROM linksinfo WHERE link = '" +
                                                              server.URL("/target.html") + "' AND checked = 0"),
                  c.offered ? 1 : 0);
    }
}

TEST(CrawlerSocket, ACookieSetOnOneSocketGoesWithTheRequestsOfTheOthers) {
    HTTPModule::Cookies = std::make_shared<CookieList>();
    ScriptedServer server;
    server.AddScript({ScriptedServer::WaitForRequest(),
                      ScriptedServer::Send("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n"
                                           "Set-Cookie: visit=42; Path=/\r\nContent-Length: 2\r\n\r\nok"),
                      ScriptedServer::Close()});
    server.SetScript({ScriptedServer::WaitForRequest(),
                      ScriptedServer::Send("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\nok"),
                      ScriptedServer::Close()});

    CollectURLsSocket first, second;
    for (auto* s : {&first, &second}) {
        s->InUse = true;
        s->MyURL = s == &first ? server.URL("/a.txt") : server.URL("/b/c.txt");
        s->Get(s->MyURL, 5);
        ASSERT_TRUE(testenv::WaitFor([&] { return !s->InUse; }));
    }
    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].find("Cookie:"), std::string::npos) << requests[0];
    EXPECT_NE(requests[1].find("Cookie: visit=42"), std::string::npos) << requests[1];
    HTTPModule::Cookies.reset();
}

// A page's links are committed once a thousand links and pages have been offered since the
// last commit: a second connection then sees them, and not before.
TEST(CrawlThread, EveryThousandLinksAreCommittedForOtherConnections) {
    CrawlThreadFixture crawl("http://www.site.test/");
    ASSERT_TRUE(crawl.started);
    // The time-based commit must not come in between: the runtime's clock is set back far
    // beyond the thread's last commit.
    struct ClockSetBack {
        ClockSetBack() { rt::AdvanceClock(-3600 * 1000); }
        ~ClockSetBack() { rt::AdvanceClock(3600 * 1000); }
    } setBack;
    const auto file = crawl.ProjectFile();
    const int64_t before = testenv::PeekCount(file, "SELECT count(*) FROM links");
    ASSERT_GE(before, 0);

    auto page = [](int from, int count) {
        std::string body;
        for (int i = from; i < from + count; ++i) body += "<a href=\"p" + std::to_string(i) + ".html\">p</a>\n";
        return body;
    };
    auto hand = [&](const std::string& content) {
        URLQueue q;
        q.Content = content;
        q.Referrer = q.OriginalURL = "http://www.site.test/";
        q.HTTPStatus = 200;
        crawl.thread->AddQueue(std::move(q));
        return testenv::WaitFor([&] { return !crawl.thread->IsScanning(); });
    };
    // 998 links and their page: one short of a commit.
    ASSERT_TRUE(hand(page(0, CollectURLs::kCommitEvery - 2)));
    EXPECT_EQ(testenv::PeekCount(file, "SELECT count(*) FROM links"), before);
    // One more page brings the count to a thousand.
    ASSERT_TRUE(hand(page(CollectURLs::kCommitEvery, 0) + "<p>no links</p>"));
    EXPECT_EQ(testenv::PeekCount(file, "SELECT count(*) FROM links"), before + CollectURLs::kCommitEvery - 2);
    EXPECT_EQ(crawl.thread->Iterations, 0);
}
