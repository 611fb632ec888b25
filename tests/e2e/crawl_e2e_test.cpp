// End-to-end crawls with the real engine: a fixture site served by nginx on 127.0.0.1, and
// scripted servers for replies nginx does not send. The project file is read back with a
// second SQLite connection.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <stdexcept>

#include "CrawlHarness.h"
#include "crawler/CollectURLs.h"
#include "crawler/core/GLOBALS.h"
#include "crawler/core/PageLinks.h"
#include "platform/runtime/Alerts.h"
#include "platform/runtime/EventLoop.h"
#include "store/LinkFilter.h"
#include "support/Nginx.h"
#include "support/ScriptedServer.h"
#include "support/SqlitePeek.h"
#include "support/TestEnv.h"

namespace fs = std::filesystem;

namespace {

struct Row {
    int checked = 0;
    std::string resultcode;   // "" when NULL
    std::string modified;
};

std::map<std::string, Row> readRows(const fs::path& file) {
    std::vector<std::string> lines = testenv::Peek(
        file, "SELECT link, checked, coalesce(resultcode, ''), coalesce(modified, '') FROM linksinfo");
    std::map<std::string, Row> rows;
    for (const std::string& line : lines) {
        if (line.rfind("<", 0) == 0) throw std::runtime_error(line + " " + file.string());
        // Taken from the right: a link may hold "|", the other columns never do.
        size_t m = line.rfind('|'), r = line.rfind('|', m - 1), c = line.rfind('|', r - 1);
        Row row;
        row.checked = std::stoi(line.substr(c + 1, r - c - 1));
        row.resultcode = line.substr(r + 1, m - r - 1);
        row.modified = line.substr(m + 1);
        rows[line.substr(0, c)] = row;
    }
    return rows;
}

const char* kSiteServer = R"(
    types { text/html html; application/pdf pdf; }
    default_type application/octet-stream;
    absolute_redirect off;
    location = /old.html { return 301 /moved/new.html; }
    location /chunked/ { ssi on; }
)";

class CrawlE2E : public ::testing::Test {
protected:
    void SetUp() override {
        alerts = std::make_shared<rt::AlertRecorder>();
        rt::Alerts::SetBackend(alerts);
        GLOBALS::Filters.clear();
        rt::SetUnhandledHandler([this](std::exception_ptr e) {
            try {
                std::rethrow_exception(e);
            } catch (const std::exception& ex) {
                unhandled.push_back(ex.what());
            }
        });
    }
    void TearDown() override {
        rt::SetUnhandledHandler(nullptr);
        rt::Alerts::SetBackend(nullptr);
        GLOBALS::Filters.clear();
        GLOBALS::CollectThread.reset();
    }
    rt::FolderItem siteFolder(const std::string& name) {
        rt::FolderItem f(tmp.path() / name);
        f.CreateAsFolder();
        return f;
    }
    void addDoNotAdd(const std::string& contains) {
        auto rule = std::make_shared<LinkFilter>();
        rule->AddFilter(FilterAction::DoNotAdd, FilterCondition::Contains, contains, "link", "");
        GLOBALS::Filters.push_back(rule);
    }

    testenv::TempDir tmp;
    std::shared_ptr<rt::AlertRecorder> alerts;
    std::vector<std::string> unhandled;
};

}  // namespace

TEST_F(CrawlE2E, FixtureSiteGivesExactlyTheExpectedRows) {
    testenv::Nginx nginx(kSiteServer);
    ASSERT_TRUE(nginx.Start()) << nginx.ErrorText();
    std::string host = "127.0.0.1:" + std::to_string(nginx.Port());
    testenv::CopyFixtureSite(nginx.Root(), host);
    addDoNotAdd("private");

    CrawlHarness harness({/*delayMs*/ 0, /*connections*/ 4, /*timeout*/ 5});
    rt::FolderItem folder = siteFolder("fixture");
    harness.StartCheck("http://" + host + "/", folder);
    ASSERT_TRUE(harness.RunToEnd(60000));
    EXPECT_TRUE(unhandled.empty());
    EXPECT_TRUE(alerts->Texts().empty());

    const std::string h = "http://" + host;
    const std::string day = "2024-05-17";
    // link -> checked, result code, modified
    std::map<std::string, Row> expected = {
        {h + "/", {2, "200", day}},
        {h + "/about.html", {2, "200", day}},
        {h + "/docs/guide.html", {2, "200", day}},
        {h + "/contact.html", {2, "200", day}},
        {h + "/search.html?q=a&b=2", {2, "200", day}},   // &amp; decoded
        {h + "/products/list.html", {2, "200", day}},    // blanks around the href trimmed
        {h + "/Mixed/Case.html", {2, "200", day}},
        {h + "/mixed/case.html", {2, "404", "0"}},       // another row: case counts
        {h + "/private/secret.html", {-1, "", "0"}},     // "Do Not Add"
        {h + "/old.html", {2, "301", "0"}},
        {h + "/missing.html", {2, "404", "0"}},
        {h + "/files/manual.pdf", {2, "200", day}},
        {h + "/chunked/news.html", {2, "200", "0"}},     // chunked, no Last-Modified
        {h + "/chunked/story.html", {2, "200", "0"}},
        {h + "/index.html", {2, "200", day}},
        {h + "/docs/sub/deep.html", {2, "200", day}},
        {h + "/team/people.html", {2, "200", day}},
        {h + "/products/item.html?id=1", {2, "200", day}},
        {h + "/products/item.html?id=2", {2, "200", day}},
        // Links in single quotes, in none, and after a line break that follows "<a".
        {h + "/single.html", {2, "200", day}},
        {h + "/noquote.html", {2, "200", day}},
        {h + "/linebreak.html", {2, "200", day}},
        // Redirects: the folder linked without its "/", and a moved page; no page links to
        // either target, which is found through the redirect alone.
        {h + "/docs", {2, "301", "0"}},
        {h + "/docs/", {2, "200", day}},
        {h + "/moved/new.html", {2, "200", day}},
    };
    auto rows = readRows(harness.ProjectFile().Path());
    for (const auto& [link, want] : expected) {
        auto it = rows.find(link);
        if (it == rows.end()) {
            ADD_FAILURE() << "missing row " << link;
            continue;
        }
        EXPECT_EQ(it->second.checked, want.checked) << link;
        EXPECT_EQ(it->second.resultcode, want.resultcode) << link;
        EXPECT_EQ(it->second.modified, want.modified) << link;
    }
    for (const auto& [link, row] : rows)
        EXPECT_TRUE(expected.count(link)) << "unexpected row " << link;
    EXPECT_EQ(rows.size(), expected.size());
    // Every fetch result was reported once, and the excluded page was never requested.
    EXPECT_EQ(harness.UniqueURLChecked, 24);
    EXPECT_EQ(harness.Requests, 24);
}

TEST_F(CrawlE2E, DefaultDelayStartsAtMostOneRequestPerTick) {
    testenv::Nginx nginx(kSiteServer);
    ASSERT_TRUE(nginx.Start()) << nginx.ErrorText();
    std::string host = "127.0.0.1:" + std::to_string(nginx.Port());
    testenv::CopyFixtureSite(nginx.Root(), host);

    CrawlHarness harness({125, 8, 5});
    harness.StartCheck("http://" + host + "/", siteFolder("paced"));
    ASSERT_TRUE(harness.RunToEnd(60000));
    EXPECT_GE(harness.Requests, 18);
    EXPECT_GT(harness.Ticks, harness.Requests);   // the last tick found nothing and ended the scan
    // Messages of the start URL come before "DBCreated".
    ASSERT_GE(harness.Messages.size(), 3u);
    EXPECT_EQ(harness.Messages[0], "UniqueURLAdded http://" + host + "/");
    EXPECT_EQ(harness.Messages[1], "URLAdded http://" + host + "/");
    EXPECT_EQ(harness.Messages[2].rfind("DBCreated ", 0), 0u);
}

TEST_F(CrawlE2E, StopWhileDrainingAndStopWhileIdleBothEndTheScan) {
    // A server that never answers keeps every socket busy: the thread rests, idle.
    testenv::ScriptedServer silent;
    silent.SetScript({testenv::ScriptedServer::WaitForRequest()});
    CrawlHarness idle({0, 2, 30});
    idle.StartCheck(silent.URL("/"), siteFolder("idle"));
    ASSERT_TRUE(testenv::WaitFor([&] { return silent.ConnectionCount() >= 1; }));
    idle.Stop();
    EXPECT_TRUE(idle.Ended());
    EXPECT_EQ(std::count(idle.Messages.begin(), idle.Messages.end(), CrawlMessage::kKillThread), 1);
    EXPECT_FALSE(GLOBALS::STOPThreads);   // the thread's end clears the flag

    // A page with many links keeps the thread draining when Stop comes.
    std::string page = "<html><body>";
    for (int i = 0; i < 20000; ++i) page += "<a href=\"p" + std::to_string(i) + ".html\">x</a>\n";
    page += "</body></html>";
    testenv::ScriptedServer busy;
    busy.SetScript({testenv::ScriptedServer::WaitForRequest(),
                    testenv::ScriptedServer::Send("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                                                  std::to_string(page.size()) + "\r\n\r\n" + page),
                    testenv::ScriptedServer::Close()});
    CrawlHarness draining({0, 1, 5});
    draining.StartCheck(busy.URL("/"), siteFolder("draining"));
    ASSERT_TRUE(testenv::WaitFor([&] { return GLOBALS::IsScanning() && draining.URLAdded > 100; }));
    draining.Stop();
    EXPECT_TRUE(draining.Ended());
    EXPECT_EQ(std::count(draining.Messages.begin(), draining.Messages.end(), CrawlMessage::kKillThread), 1);
    auto rows = readRows(draining.ProjectFile().Path());
    EXPECT_GT(rows.size(), 100u);
    EXPECT_LT(rows.size(), 20001u);   // the rest of the page was never scanned
}

TEST_F(CrawlE2E, RedirectsAndSmallRepliesAreRecordedOnceUnderTheRequestedURL) {
    testenv::ScriptedServer server;
    const std::string html = "Content-Type: text/html\r\n";
    auto reply = [](const std::string& head, const std::string& body) {
        return testenv::ScriptedServer::Send(head + "Content-Length: " + std::to_string(body.size()) +
                                             "\r\n\r\n" + body);
    };
    using S = testenv::ScriptedServer;
    // One connection at a time, so the replies go out in the order of the requests:
    // "/" first, then its links last found first (dir/old.html, then what it leads to).
    server.AddScript({S::WaitForRequest(),
                      reply("HTTP/1.1 200 OK\r\n" + html,
                            "<a href=\"img.png\">i</a><a href=\"to-https.html\">s</a><a href=\"dir/old.html\">o</a>"),
                      S::Close()});
    // dir/old.html: a relative Location; the redirect page's link is resolved against it.
    server.AddScript({S::WaitForRequest(),
                      reply("HTTP/1.1 301 Moved\r\nLocation: ../new/place.html\r\n" + html,
                            "<a href=\"sibling.html\">moved</a>"),
                      S::Close()});
    // new/sibling.html (found on the redirect page, after the redirect's own target)
    server.AddScript({S::WaitForRequest(), reply("HTTP/1.1 200 OK\r\n" + html, "<p>sibling</p>"), S::Close()});
    // new/place.html, the target, which no page links to: a redirect without a body.
    server.AddScript({S::WaitForRequest(), reply("HTTP/1.1 302 Found\r\nLocation: final.html\r\n", ""), S::Close()});
    // new/final.html, its target
    server.AddScript({S::WaitForRequest(), reply("HTTP/1.1 200 OK\r\n" + html, "<p>final</p>"), S::Close()});
    // to-https.html: an HTML redirect to a secure address this client cannot follow; the
    // refusal is recorded for the page that was asked for, not for the Location.
    server.AddScript({S::WaitForRequest(),
                      reply("HTTP/1.1 302 Found\r\nLocation: https://secure.example/x.html\r\n" + html, "<p>gone</p>"),
                      S::Close()});
    // img.png: a small non-HTML reply that arrives in one piece with its header, after an
    // interim reply that must not be taken for the outcome.
    server.AddScript({S::WaitForRequest(), S::Send("HTTP/1.1 100 Continue\r\n\r\n"),
                      reply("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n", "\x89PNG"), S::Close()});

    // A pause between ticks lets the thread scan each page before the next request goes out.
    CrawlHarness harness({100, 1, 5});
    harness.StartCheck(server.URL("/"), siteFolder("redirects"));
    ASSERT_TRUE(harness.RunToEnd(testenv::kHangMs));
    const std::string h = server.URL("");
    auto rows = readRows(harness.ProjectFile().Path());
    EXPECT_EQ(rows[h + "/"].resultcode, "200");
    EXPECT_EQ(rows[h + "/dir/old.html"].resultcode, "301");
    EXPECT_EQ(rows[h + "/new/sibling.html"].resultcode, "200");
    EXPECT_EQ(rows[h + "/new/place.html"].resultcode, "302");
    EXPECT_EQ(rows[h + "/new/final.html"].resultcode, "200");
    // A redirect's target is a link of the page that was asked for.
    EXPECT_EQ(testenv::Peek(harness.ProjectFile().Path(),
                            "SELECT referrer FROM links JOIN linksinfo ON links.linkid = linksinfo._rowid "
                            "WHERE link LIKE '%/new/final.html'"),
              std::vector<std::string>{h + "/new/place.html"});
    EXPECT_EQ(rows[h + "/to-https.html"].resultcode, "-2");
    EXPECT_EQ(rows[h + "/to-https.html"].checked, 2);
    EXPECT_EQ(rows[h + "/img.png"].resultcode, "200");
    EXPECT_EQ(rows.count("https://secure.example/x.html"), 0u);
    EXPECT_EQ(rows.size(), 7u);
    int imgReports = 0;
    for (const auto& m : harness.Messages) imgReports += m == "UniqueURLChecked " + h + "/img.png";
    EXPECT_EQ(imgReports, 1);
    EXPECT_EQ(harness.UniqueURLChecked, 7);
}

TEST_F(CrawlE2E, FailedProjectCreationStopsInsteadOfFetching) {
    CrawlHarness harness({0, 2, 5});
    rt::FolderItem missing(tmp.path() / "no-such-folder");
    harness.StartCheck("http://127.0.0.1:9/", missing);
    ASSERT_TRUE(harness.RunToEnd(testenv::kHangMs));
    EXPECT_TRUE(harness.CreationFailed());
    EXPECT_EQ(std::count_if(harness.Messages.begin(), harness.Messages.end(),
                            [](const std::string& m) { return m.rfind(CrawlMessage::kDBCreated, 0) == 0; }),
              0);
    EXPECT_EQ(harness.Requests, 0);
    EXPECT_FALSE(alerts->Texts().empty());   // the store told the user
}

TEST_F(CrawlE2E, AnErrorInTheThreadReleasesTheSemaphoreAndEndsTheScan) {
    testenv::Nginx nginx(kSiteServer);
    ASSERT_TRUE(nginx.Start()) << nginx.ErrorText();
    std::string host = "127.0.0.1:" + std::to_string(nginx.Port());
    testenv::CopyFixtureSite(nginx.Root(), host);

    struct Throwing : CrawlHarness {
        using CrawlHarness::CrawlHarness;
        MessageValue ReceiveMessage(const std::string& name, const MessageValue& value) override {
            if (name == CrawlMessage::kURLAdded && value && value->find("about.html") != std::string::npos)
                throw std::runtime_error("receiver failed");
            return CrawlHarness::ReceiveMessage(name, value);
        }
    } harness({0, 2, 5});
    harness.StartCheck("http://" + host + "/", siteFolder("failing"));
    ASSERT_TRUE(harness.RunToEnd(testenv::kHangMs));
    EXPECT_EQ(unhandled, std::vector<std::string>{"receiver failed"});
    EXPECT_EQ(harness.cs.Available(), 1);
    EXPECT_FALSE(GLOBALS::IsScanning());
}

TEST(CrawlThread, AQueuedPageCountsAsWorkBeforeTheThreadRuns) {
    testenv::TempDir tmp;
    rt::Alerts::SetBackend(std::make_shared<rt::AlertRecorder>());
    struct Quiet : MessageReceiver {
        MessageValue ReceiveMessage(const std::string&, const MessageValue&) override { return std::nullopt; }
    } receiver;
    rt::Semaphore cs(1);
    auto thread = std::make_shared<CollectURLs>(&receiver, &cs);
    thread->BaseURL = "http://127.0.0.1:9/";
    thread->SiteFolder = rt::FolderItem(tmp.path());
    GLOBALS::CollectThread = thread;
    thread->Start();
    ASSERT_TRUE(testenv::WaitFor([&] { return thread->DBCreated && !thread->IsRunning(); }));

    URLQueue q;
    q.Content = "<a href=\"x.html\">x</a>";
    q.Referrer = q.OriginalURL = "http://127.0.0.1:9/";
    q.HTTPStatus = 200;
    thread->AddQueue(q);
    // Handed over, not scanned yet: the scan is still at work.
    EXPECT_TRUE(GLOBALS::IsScanning());
    ASSERT_TRUE(testenv::WaitFor([&] { return !GLOBALS::IsScanning(); }));
    GLOBALS::CollectThread.reset();
    rt::Alerts::SetBackend(nullptr);
}

TEST(CrawlThread, LinksAreTrimmedAndCharacterReferencesDecoded) {
    struct {
        const char* raw;
        const char* clean;
    } cases[] = {
        {"a.php?x=1&amp;y=2", "a.php?x=1&y=2"},
        {"  b.html\t", "b.html"},
        {"c.html?a=&#49;&#x32;", "c.html?a=12"},
        {"caf&eacute;.html", "caf\xC3\xA9.html"},
        {"d&lt;e&gt;&quot;&apos;", "d<e>\"'"},
        {"&#233;", "\xC3\xA9"},
        {"&amp", "&"},
        {"&ampx", "&ampx"},
        {"&#xZZ;", "&#xZZ;"},
    };
    for (const auto& c : cases) EXPECT_EQ(PageLinks::Clean(c.raw), c.clean) << c.raw;
}
