// The client against a real nginx on 127.0.0.1: pages, HEAD, refused statuses, redirects,
// chunked bodies, cookies, authorisation, downloads, resuming, grabbing and a proxy.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fstream>
#include <sstream>

#include "RecordingClient.h"
#include "platform/runtime/EventLoop.h"
#include "support/Nginx.h"
#include "support/Ports.h"
#include "support/TestEnv.h"

namespace {

using testenv::WaitFor;
using Names = std::vector<std::string>;

// nginx location blocks for the suite; @PORT@ and @DIR@ mark where the server's port and folder
// belong. /old redirects absolutely, /rel relatively (absolute_redirect off keeps Location as
// /new.html), /tohttps to https, /setcookie.html sets one cookie for this host and one for .c.d,
// /echo reflects the request's cookie, query, user agent and Range, /private/ needs basic
// authorisation, /norange/ ignores ranges (max_ranges 0), and /chunked/ runs sub_filter, which
// leaves the reply without a Content-Length.
const char* kServer = R"(
    location = /old { return 301 http://127.0.0.1:@PORT@/new.html; }
    location = /rel { absolute_redirect off; return 302 /new.html; }
    location = /tohttps { return 301 https://127.0.0.1:@PORT@/new.html; }
    location /chunked/ { sub_filter_types text/html; sub_filter 'zzz' 'yyy'; }
    location = /setcookie.html { add_header Set-Cookie "id=7; path=/"; add_header Set-Cookie "far=1; domain=.c.d; path=/"; }
    location = /echo { default_type text/plain; return 200 "cookie=[$http_cookie] args=[$args] ua=[$http_user_agent] range=[$http_range]"; }
    location /private/ { auth_basic "Members"; auth_basic_user_file @DIR@/htpasswd; }
    location /norange/ { max_ranges 0; }
)";

// One nginx serves the whole suite: SetUpTestSuite writes its files before Start, and SetUp fails
// every test with nginx's own error text when it did not start.
class NginxTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        nginx = new testenv::Nginx(kServer);
        auto root = nginx->Root();
        testenv::WriteWholeFile(nginx->Dir() / "htpasswd", "user:{PLAIN}secret\n");
        testenv::WriteWholeFile(root / "page.html", "<html><body><a href=\"x.html\">x</a></body></html>");
        testenv::WriteWholeFile(root / "new.html", "<html>new</html>");
        testenv::WriteWholeFile(root / "setcookie.html", "<html>cookie</html>");
        std::filesystem::create_directories(root / "chunked");
        std::filesystem::create_directories(root / "private");
        std::filesystem::create_directories(root / "norange");
        testenv::WriteWholeFile(root / "private" / "p.html", "<html>members</html>");
        bigData = std::string();
        // 20000 lines of 7 to 11 bytes, 208890 bytes in all, written three times: as a chunked
        // page, as a plain file that serves ranges and as one under /norange/.
        for (int i = 0; i < 20000; ++i) bigData += "line " + std::to_string(i) + "\n";
        testenv::WriteWholeFile(root / "chunked" / "big.html", bigData);
        testenv::WriteWholeFile(root / "big.bin", bigData);
        testenv::WriteWholeFile(root / "norange" / "big.bin", bigData);
        started = nginx->Start();
        if (!started) startError = nginx->ErrorText();
    }
    static void TearDownTestSuite() {
        delete nginx;
        nginx = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(started) << startError; }

    // Waits, through testenv::WaitFor, until the client reports it has finished.
    static bool Run(RecordingClient& client) { return WaitFor([&] { return client.Finished(); }); }

    static testenv::Nginx* nginx;
    static bool started;
    static std::string startError;
    static std::string bigData;
};

testenv::Nginx* NginxTest::nginx = nullptr;
bool NginxTest::started = false;
std::string NginxTest::startError;
std::string NginxTest::bigData;

TEST_F(NginxTest, PageEventsInOrder) {
    RecordingClient client;
    client.Get(nginx->URL("/page.html"), 5);
    ASSERT_TRUE(Run(client));
    // Every event of a plain GET in the order it must come, from the host lookup to the delivered
    // page.
    EXPECT_EQ(client.Names(), (Names{"ProgressChange:Looking Up Host...", "ProgressChange:Waiting For Reply...",
                                     "AddCookies", "SockConnected", "ProgressChange:Receiving Data...",
                                     "GotHeaders", "DataProgress", "ProgressChange:Download Complete!",
                                     "PageReceived"}));
    EXPECT_EQ(client.page, "<html><body><a href=\"x.html\">x</a></body></html>");
    EXPECT_EQ(client.pageType, "text/html");
    EXPECT_EQ(client.gotHeadersCode, 200);
    EXPECT_EQ(client.httpStatus, 200);
    EXPECT_FALSE(client.headers->Get("Last-Modified").empty());
    // Cookies are offered for the request's host and its full path.
    EXPECT_EQ(client.cookieHost, "127.0.0.1");
    EXPECT_EQ(client.cookiePath, "/page.html");
    // The connection is closed once the page is delivered.
    EXPECT_FALSE(client.IsConnected());
    EXPECT_FALSE(client.BodyTruncated);
}

TEST_F(NginxTest, HeadReportsHeadersOnlyAndNothingAfter) {
    RecordingClient client;
    client.GetHeaders(nginx->URL("/page.html"), 2);
    ASSERT_TRUE(Run(client));
    // Gives any late event 200 ms to arrive, so the check below sees the true last event.
    rt::DoEvents(200);   // nothing may follow
    EXPECT_EQ(client.events.back(), "GotHeaders:200 headersOnly");
    EXPECT_EQ(client.pages, 0);
    // The HEAD request leaves no command set behind it.
    EXPECT_EQ(client.Command, "");

    // The next Get on the same object asks with GET again.
    client.Reset();
    client.Get(nginx->URL("/page.html"), 5);
    ASSERT_TRUE(Run(client));
    EXPECT_EQ(client.pages, 1);
}

TEST_F(NginxTest, NotFoundIsAProtocolError) {
    RecordingClient client;
    client.Get(nginx->URL("/missing.html"), 5);
    ASSERT_TRUE(Run(client));
    EXPECT_EQ(client.protocolErrorCode, 404);
    // -1 means no GotHeaders event came; the 404 ends as ProtocolError then Cancelled, yet its
    // headers stay readable.
    EXPECT_EQ(client.gotHeadersCode, -1);
    ASSERT_TRUE(client.headers);
    EXPECT_EQ(client.headers->Get("content-type"), "text/html");
    Names names = client.Names();
    EXPECT_EQ(Names(names.end() - 2, names.end()), (Names{"ProtocolError", "Cancelled"}));
    EXPECT_EQ(client.pages, 0);
}

TEST_F(NginxTest, RedirectHandledByTheOwnerDeliversTheRedirectPage) {
    RecordingClient client;
    // The owner takes the redirect: a HandleRedirection event carries the Location, nginx's 301
    // page is delivered as the page, and a single host lookup shows no second request was made.
    client.followRedirects = false;
    client.Get(nginx->URL("/old"), 5);
    ASSERT_TRUE(Run(client));
    EXPECT_EQ(client.gotHeadersCode, 301);
    EXPECT_EQ(client.headers->Get("Location"), nginx->URL("/new.html"));
    EXPECT_NE(std::find(client.events.begin(), client.events.end(), "HandleRedirection:" + nginx->URL("/new.html")),
              client.events.end());
    EXPECT_EQ(client.pages, 1);
    EXPECT_NE(client.page.find("301"), std::string::npos);   // nginx's own redirect page
    int lookups = std::count(client.statuses.begin(), client.statuses.end(), "Looking Up Host...");
    EXPECT_EQ(lookups, 1);
}

TEST_F(NginxTest, RedirectsAreFollowedAbsoluteAndRelative) {
    // Both redirect forms are followed: two host lookups, one per request, and OriginalURL ends as
    // the target.
    for (const char* path : {"/old", "/rel"}) {
        RecordingClient client;
        client.Get(nginx->URL(path), 5);
        ASSERT_TRUE(Run(client)) << path;
        EXPECT_EQ(client.page, "<html>new</html>") << path;
        EXPECT_EQ(client.OriginalURL, nginx->URL("/new.html")) << path;
        int lookups = std::count(client.statuses.begin(), client.statuses.end(), "Looking Up Host...");
        EXPECT_EQ(lookups, 2) << path;
        EXPECT_EQ(client.operationError, "") << path;
    }
}

TEST_F(NginxTest, RedirectToHttpsIsABadRedirection) {
    RecordingClient client;
    client.Get(nginx->URL("/tohttps"), 5);
    ASSERT_TRUE(Run(client));
    // The https target is reported whole, and the fetch is cancelled with no page delivered, even
    // after 200 ms more.
    EXPECT_EQ(client.badRedirection, "https://127.0.0.1:" + std::to_string(nginx->Port()) + "/new.html");
    Names names = client.Names();
    EXPECT_EQ(Names(names.end() - 3, names.end()), (Names{"GotHeaders", "BadRedirection", "Cancelled"}));
    rt::DoEvents(200);
    EXPECT_EQ(client.pages, 0);
}

TEST_F(NginxTest, ChunkedBodyIsDecoded) {
    RecordingClient client;
    client.Get(nginx->URL("/chunked/big.html"), 5);
    ASSERT_TRUE(Run(client));
    // sub_filter makes nginx send the body chunked, so the 208890 bytes arrive without a
    // Content-Length and are compared whole; EXPECT_TRUE keeps a failure from printing both
    // strings.
    EXPECT_TRUE(client.IsChunked);
    EXPECT_EQ(client.headers->Get("Content-Length"), "");
    EXPECT_EQ(client.page.size(), bigData.size());
    EXPECT_TRUE(client.page == bigData);
    EXPECT_FALSE(client.BodyTruncated);
}

TEST_F(NginxTest, CookiesAreKeptAndSentBack) {
    RecordingClient client;
    client.jar = std::make_shared<CookieList>();
    client.Get(nginx->URL("/setcookie.html"), 5);
    ASSERT_TRUE(Run(client));
    // The cookie for another domain is refused without an event.
    ASSERT_EQ(client.cookies.size(), 1u);
    EXPECT_EQ(client.cookies[0]->Domain, "127.0.0.1");
    // The jar's Data holds only the accepted cookie, as name=value.
    EXPECT_EQ(client.jar->Data(), "id=7");

    client.Reset();
    client.Get(nginx->URL("/echo?a=1"), 5);
    ASSERT_TRUE(Run(client));
    // /echo shows the cookie was sent back with the next request, alongside its query.
    EXPECT_NE(client.page.find("cookie=[id=7]"), std::string::npos) << client.page;
    EXPECT_NE(client.page.find("args=[a=1]"), std::string::npos) << client.page;
}

TEST_F(NginxTest, AuthorisationIsAskedForAndRepeated) {
    {
        // Without an answer the 401 page is an ordinary page.
        RecordingClient client;
        client.Get(nginx->URL("/private/p.html"), 5);
        ASSERT_TRUE(Run(client));
        EXPECT_EQ(client.gotHeadersCode, 401);
        EXPECT_EQ(client.pages, 1);
    }
    RecordingClient client;
    // The callback fills in the credentials from the htpasswd file and returns true; the 401 then
    // never reaches the client as a GotHeaders event.
    client.onNeedAuthorization = [](std::string& user, std::string& pass) {
        user = "user";
        pass = "secret";
        return true;
    };
    client.Get(nginx->URL("/private/p.html"), 5);
    ASSERT_TRUE(Run(client));
    EXPECT_EQ(client.gotHeadersCode, 200);
    EXPECT_EQ(client.page, "<html>members</html>");
    EXPECT_EQ(std::count(client.events.begin(), client.events.end(), "GotHeaders:401"), 0);
    EXPECT_EQ(client.pages, 1);
}

TEST_F(NginxTest, DownloadWritesTheFileInPieces) {
    testenv::TempDir dir;
    rt::FolderItem file(dir / "big.bin");
    // Old contents first, so the byte-for-byte match below shows the download replaced them.
    testenv::WriteWholeFile(file.Path(), "old contents");
    RecordingClient client;
    client.Download(nginx->URL("/big.bin"), file);
    ASSERT_TRUE(Run(client));
    EXPECT_EQ(client.events.back(), "FileReceived:file");
    EXPECT_TRUE(testenv::ReadWholeFile(file.Path()) == bigData);
    Names names = client.Names();
    // The completion status is the event just before FileReceived.
    EXPECT_EQ(names[names.size() - 2], "ProgressChange:Download Complete!");
    EXPECT_GE(std::count(client.events.begin(), client.events.end(), "FileUpdated:more"), 1);
    // FileUpdated events come one at a time, never two in a row.
    for (size_t i = 1; i < names.size(); ++i)
        EXPECT_FALSE(names[i] == "FileUpdated" && names[i - 1] == "FileUpdated");
}

TEST_F(NginxTest, ResumeContinuesAPartialFile) {
    testenv::TempDir dir;
    rt::FolderItem file(dir / "big.bin");
    // The first 1000 bytes are in place; nginx answers the range with 206 and the rest makes the
    // file equal bigData.
    testenv::WriteWholeFile(file.Path(), bigData.substr(0, 1000));
    RecordingClient client;
    client.Resume(nginx->URL("/big.bin"), file);
    ASSERT_TRUE(Run(client));
    EXPECT_EQ(client.gotHeadersCode, 206);
    EXPECT_EQ(client.events.back(), "FileReceived:file");
    EXPECT_TRUE(testenv::ReadWholeFile(file.Path()) == bigData);

    // A later plain request does not ask for a range any more.
    client.Reset();
    client.Get(nginx->URL("/echo"), 5);
    ASSERT_TRUE(Run(client));
    // range=[] shows no Range header went with the later GET.
    EXPECT_NE(client.page.find("range=[]"), std::string::npos) << client.page;
}

TEST_F(NginxTest, ResumeRefusedByTheServer) {
    testenv::TempDir dir;
    rt::FolderItem file(dir / "big.bin");
    testenv::WriteWholeFile(file.Path(), bigData.substr(0, 1000));
    RecordingClient client;
    // max_ranges 0 makes nginx ignore the Range, which the client reports as kNoResume and
    // cancels, leaving the 1000 bytes untouched.
    client.Resume(nginx->URL("/norange/big.bin"), file);
    ASSERT_TRUE(Run(client));
    EXPECT_EQ(client.operationError, BasicHTTP::kNoResume);
    EXPECT_EQ(client.events.back(), "Cancelled");
    EXPECT_EQ(testenv::ReadWholeFile(file.Path()), bigData.substr(0, 1000));   // nothing lost
}

TEST_F(NginxTest, GrabChoosesMemoryForTextAndFileOtherwise) {
    testenv::TempDir dir;
    RecordingClient client;
    client.Grab(nginx->URL("/page.html"), rt::FolderItem(dir / "page.html"));
    ASSERT_TRUE(Run(client));
    EXPECT_EQ(client.events.back(), "PageReceived");
    EXPECT_TRUE(client.ViaGrab);
    // The HTML page is delivered in memory and the given file is never created; the binary file
    // below goes to disk, its event tagged grab.
    EXPECT_FALSE(std::filesystem::exists(dir / "page.html"));

    client.Reset();
    client.Grab(nginx->URL("/big.bin"), rt::FolderItem(dir / "big.bin"));
    ASSERT_TRUE(Run(client));
    EXPECT_EQ(client.events.back(), "FileReceived:grab");
    EXPECT_TRUE(testenv::ReadWholeFile(dir / "big.bin") == bigData);
}

TEST_F(NginxTest, RequestThroughAProxy) {
    // nginx takes the absolute URL of the request line and serves it from its own root.
    RecordingClient client;
    // nginx itself is the proxy; the cookie host is still the URL's host, not the proxy's.
    client.SetProxy("127.0.0.1", nginx->Port(), "", "");
    client.Get("http://www.site.test/new.html", 5);
    ASSERT_TRUE(Run(client));
    EXPECT_EQ(client.page, "<html>new</html>");
    EXPECT_EQ(client.cookieHost, "www.site.test");
}

TEST_F(NginxTest, QueryForm) {
    RecordingClient client;
    // The pairs with empty names add nothing and the space in a b is sent as +; with this call the
    // form goes into the query string, leaving FormData empty.
    client.SetForm({"", "q", "n"}, {"", "a b", "1"}, false);
    client.Get(nginx->URL("/echo"), 5);
    ASSERT_TRUE(Run(client));
    EXPECT_NE(client.page.find("args=[q=a+b&n=1]"), std::string::npos) << client.page;
    EXPECT_EQ(client.FormData, "");
}

TEST_F(NginxTest, RefusedConnectionIsATCPError) {
    testenv::RefusingPort dead;
    ASSERT_NE(dead.port(), 0);
    RecordingClient client;
    client.Get(dead.URL("/"), 5);
    ASSERT_TRUE(Run(client));
    // A refused connection ends after the lookup with TCPError, reported as LostConnection, then
    // Cancelled.
    EXPECT_EQ(client.Names(), (Names{"ProgressChange:Looking Up Host...", "TCPError", "Cancelled"}));
    EXPECT_EQ(client.tcpErrorCode, rt::TcpSocket::LostConnection);
}

}  // namespace

namespace {

// The processes of a process group, alive or not yet reaped.
std::vector<pid_t> GroupMembers(pid_t group) {
    // Walks /proc; names that are not numbers give 0 from atoi and are skipped.
    std::vector<pid_t> members;
    DIR* proc = ::opendir("/proc");
    if (!proc) return members;
    while (dirent* e = ::readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
        if (pid <= 0) continue;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // The command name in parentheses may itself hold spaces or ')', so fields are read after
        // the last ')': state, parent, then process group; e.g. "812 (nginx: worker) S 800 800
        // ..." gives pgrp 800.
        const size_t end = text.rfind(')');
        // A process gone before its stat file was read leaves no text and is skipped.
        if (end == std::string::npos) continue;
        std::istringstream fields(text.substr(end + 1));
        char state = 0;
        pid_t parent = 0, pgrp = 0;
        if (fields >> state >> parent >> pgrp && pgrp == group) members.push_back(pid);
    }
    ::closedir(proc);
    return members;
}

// A process that has ended: gone, or a zombie (which holds no sockets).
bool Ended(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // An empty read (the process is gone) or state Z or X counts as ended.
    const size_t end = text.rfind(')');
    return end == std::string::npos || text.compare(end + 1, 3, " Z ") == 0 || text.compare(end + 1, 3, " X ") == 0;
}

// Starts nginx with a master process, fetches from it, records its processes, then lets the
// fixture go out of scope; each recorded process must then end.
TEST(NginxFixtureTest, MasterProcessModeServesAndStopsWithTheFixture) {
    int port = 0;
    std::vector<pid_t> processes;
    {
        testenv::Nginx::Options options;
        options.masterProcess = true;
        testenv::Nginx server("location = /hello { default_type text/plain; return 200 \"hi @PORT@\"; }", options);
        ASSERT_TRUE(server.Start()) << server.ErrorText();
        port = server.Port();
        RecordingClient client;
        client.Get(server.URL("/hello"), 5);
        ASSERT_TRUE(WaitFor([&] { return client.Finished(); }));
        EXPECT_EQ(client.page, "hi " + std::to_string(port));
        // The fixture's process id is used as the group id; the master and its one worker must
        // both be found and both listen on the port.
        processes = GroupMembers(server.ProcessId());
        EXPECT_EQ(processes.size(), 2u) << "a master and its worker";
        for (pid_t p : processes) EXPECT_TRUE(testenv::ListensOn(p, port)) << "process " << p;
    }
    // Gone with the fixture: neither process is left to serve the port. (Whether the port
    // refuses now depends on who else has taken it since.)
    // A process killed by a signal may take a moment to go.
    for (pid_t p : processes) EXPECT_TRUE(WaitFor([p] { return Ended(p); })) << "process " << p << " outlived the fixture";
}

}  // namespace
