// The crawl harness with --generate: one scan through the real program ends in a sitemap file
// whose path it prints, valid against the protocol's schema.
#include <QProcess>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <pugixml.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "SitemapSchema.h"
#include "mainwindow/support/BuiltProgram.h"
#include "support/Children.h"
#include "support/Nginx.h"
#include "support/SqlitePeek.h"
#include "support/TestEnv.h"

namespace {

// What one run of the harness printed: its "found N fetched M seconds S" line, then the path
// of the sitemap file.
struct HarnessRun {
    std::string firstLine, path, output;
};

// Scans `url` with the crawl harness into `documents` and writes the sitemap; a failure (with
// what the harness printed) when it did not end well. `env` is added to the harness's
// environment.
::testing::AssertionResult RunHarness(const std::string& url, const std::filesystem::path& documents, HarnessRun& run,
                                      const QProcessEnvironment& env = {}) {
    QProcess harness;
    testenv::TieToTest(harness);
    QProcessEnvironment all = QProcessEnvironment::systemEnvironment();
    all.insert(env);
    harness.setProcessEnvironment(all);
    harness.start(MS_CRAWL_HARNESS_EXE, {QString::fromStdString(url), "--folder",
                                         QString::fromStdString(documents.string()), "--delay", "0", "--generate"});
    if (!harness.waitForFinished(120000)) return ::testing::AssertionFailure() << harness.errorString().toStdString();
    run.output = harness.readAllStandardOutput().toStdString();
    const std::string err = harness.readAllStandardError().toStdString();
    if (harness.exitCode() != 0) return ::testing::AssertionFailure() << run.output << err;
    const size_t lineEnd = run.output.find('\n');
    if (lineEnd == std::string::npos) return ::testing::AssertionFailure() << "no line end in: " << run.output;
    run.firstLine = run.output.substr(0, lineEnd);
    run.path = run.output.substr(lineEnd + 1);
    while (!run.path.empty() && (run.path.back() == '\n' || run.path.back() == '\r')) run.path.pop_back();
    return ::testing::AssertionSuccess();
}

// The sitemap's locations, in the file's order.
std::vector<std::string> Locations(const std::string& path) {
    pugi::xml_document doc;
    std::vector<std::string> locs;
    if (!doc.load_file(path.c_str())) return locs;
    for (pugi::xml_node url : doc.child("urlset").children("url")) locs.push_back(url.child_value("loc"));
    return locs;
}

std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

}  // namespace

// Typed with or without the final "/", the site's home is the page "/": it is fetched once and
// listed once, in the normal form of its address.
TEST(CrawlHarnessGenerate, AScanEndsInAValidSitemapFile) {
    testenv::Nginx nginx;
    ASSERT_TRUE(nginx.Start()) << nginx.ErrorText();
    for (int i = 1; i <= 3; ++i)
        testenv::WriteWholeFile(nginx.Root() / ("page" + std::to_string(i) + ".html"),
                                "<html><body><a href=\"/\">home</a></body></html>");
    testenv::WriteWholeFile(nginx.Root() / "index.html",
                            "<html><body><a href=\"page1.html\">1</a> <a href=\"page2.html\">2</a> "
                            "<a href=\"/page3.html?a=1&amp;b=2\">3</a></body></html>");
    struct Case {
        std::string typed, found;
    } cases[] = {
        {nginx.URL("/"), "found 4 fetched 4 "},
        {nginx.URL(""), "found 4 fetched 4 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        testenv::TempDir documents;
        HarnessRun run;
        ASSERT_TRUE(RunHarness(c.typed, documents.path(), run));
        const std::string& out = run.output;
        const std::string& path = run.path;
        EXPECT_EQ(run.firstLine.rfind(c.found, 0), 0u) << out;
        ASSERT_TRUE(std::filesystem::is_regular_file(path)) << out;
        EXPECT_EQ(std::filesystem::path(path).filename(), "sitemap.xml");
        EXPECT_EQ(std::filesystem::path(path).parent_path().parent_path().parent_path(), documents.path());

        std::vector<std::string> locs = Locations(path);
        EXPECT_EQ(locs.size(), 4u) << testenv::ReadWholeFile(path);
        // The home page first, as "/" however it was typed.
        EXPECT_EQ(locs.empty() ? std::string() : locs.front(), nginx.URL("/"));
        for (const char* page : {"/page1.html", "/page2.html", "/page3.html?a=1&b=2"})
            EXPECT_EQ(std::count(locs.begin(), locs.end(), nginx.URL(page)), 1) << page;
        publishtest::Validation v = publishtest::ValidateSitemap(path, documents.path());
        EXPECT_TRUE(v.valid) << v.output;
    }
}

// Links resolved as a browser resolves them: a query alone, a "/" in the page's own query, and
// "." or ".." inside a path each name one page, so the scan finds each page once and ends.
TEST(CrawlHarnessGenerate, LinksLeadWhereABrowserTakesThem) {
    testenv::Nginx nginx;
    ASSERT_TRUE(nginx.Start()) << nginx.ErrorText();
    const std::string home = "<html><body><a href=\"/\">home</a></body></html>";
    for (const char* page : {"a.html", "b.html", "c.html", "d.html"}) testenv::WriteWholeFile(nginx.Root() / page, home);
    testenv::WriteWholeFile(nginx.Root() / "index.html",
                            "<html><body><a href=\"a.html#top\">1</a> <a href=\"a.html\">2</a> "
                            "<a href=\"b.html?x=1&amp;y=2\">3</a> <a href=\"./c.html\">4</a> "
                            "<a href=\"sub/../d.html\">5</a> <a href=\"dir/list.html?path=a/b\">6</a></body></html>");
    std::filesystem::create_directories(nginx.Root() / "dir");
    testenv::WriteWholeFile(nginx.Root() / "dir" / "list.html",
                            "<html><body><a href=\"?page=2\">next</a> <a href=\"item.html\">item</a></body></html>");
    testenv::WriteWholeFile(nginx.Root() / "dir" / "item.html",
                            "<html><body><a href=\"../sub/../index.html\">home</a></body></html>");
    testenv::TempDir documents;

    HarnessRun run;
    ASSERT_TRUE(RunHarness(nginx.URL("/"), documents.path(), run));
    EXPECT_EQ(run.firstLine.rfind("found 9 fetched 9 ", 0), 0u) << run.output;
    std::vector<std::string> want;
    for (const char* page : {"/", "/a.html", "/b.html?x=1&y=2", "/c.html", "/d.html", "/dir/list.html?path=a/b",
                             "/dir/list.html?page=2", "/dir/item.html", "/index.html"})
        want.push_back(nginx.URL(page));
    EXPECT_EQ(Sorted(Locations(run.path)), Sorted(want));
}

// A site whose host is international is found whole whichever spelling of it is typed, though
// its links spell the host in all three ways (Unicode, IDNA, percent-encoded UTF-8); its
// sitemap names each page once, by the host's ASCII form.
TEST(CrawlHarnessGenerate, AnInternationalSiteIsFoundWholeWhicheverSpellingIsTyped) {
    testenv::Nginx nginx;
    ASSERT_TRUE(nginx.Start()) << nginx.ErrorText();
    const std::string port = std::to_string(nginx.Port());
    const std::string unicode = "http://www.b\xC3\xBC" "cher.test:" + port;
    const std::string ascii = "http://www.xn--bcher-kva.test:" + port;
    const std::string escaped = "http://www.b%C3%BC" "cher.test:" + port;
    testenv::WriteWholeFile(nginx.Root() / "index.html",
                            "<html><body><a href=\"a.html\">a</a> <a href=\"" + ascii + "/b.html\">b</a> "
                            "<a href=\"" + escaped + "/c.html\">c</a> <a href=\"" + unicode + "/d.html\">d</a></body></html>");
    testenv::WriteWholeFile(nginx.Root() / "a.html", "<html><body>a</body></html>");
    testenv::WriteWholeFile(nginx.Root() / "b.html", "<html><body><a href=\"" + ascii + "/\">home</a></body></html>");
    testenv::WriteWholeFile(nginx.Root() / "c.html", "<html><body>c</body></html>");
    testenv::WriteWholeFile(nginx.Root() / "d.html", "<html><body><a href=\"" + unicode + "/\">home</a></body></html>");
    std::vector<std::string> want;
    for (const char* page : {"/", "/a.html", "/b.html", "/c.html", "/d.html"}) want.push_back(ascii + page);

    for (const std::string& typed : {unicode, ascii}) {
        SCOPED_TRACE(typed);
        testenv::TempDir documents;
        HarnessRun run;
        ASSERT_TRUE(RunHarness(typed + "/", documents.path(), run, mwtest::ResolvedBy("www.xn--bcher-kva.test=127.0.0.1")));
        // Every page once, whichever spelling links it.
        EXPECT_EQ(run.firstLine.rfind("found 5 fetched 5 ", 0), 0u) << run.output;
        EXPECT_EQ(Sorted(Locations(run.path)), want);
    }
}

// Pages that link the site by every spelling of its address (scheme and host in capitals, the
// port written with a leading zero, an empty path, needless escapes, dot segments, and a
// redirect whose Location spells the host in capitals): each page is fetched once, and its one
// row spells the site as it was typed.
TEST(CrawlHarnessGenerate, EachPageIsFetchedOnceWhicheverSpellingLinksIt) {
    testenv::Nginx nginx("location = /moved { return 301 http://WWW.EX.TEST:@PORT@/b.html; }");
    ASSERT_TRUE(nginx.Start()) << nginx.ErrorText();
    const std::string port = std::to_string(nginx.Port());
    const std::string site = "http://www.ex.test:" + port;
    const std::string home = "<html><body><a href=\"HTTP://www.EX.test:" + port + "\">home</a></body></html>";
    testenv::WriteWholeFile(nginx.Root() / "index.html",
                            "<html><body>"
                            "<a href=\"HTTP://WWW.EX.TEST:" + port + "/a.html\">1</a> "
                            "<a href=\"http://www.ex.test:0" + port + "/a.html\">2</a> "
                            "<a href=\"/%7Euser/\">3</a> <a href=\"/~user/\">4</a> "
                            "<a href=\"c%2Dapi.html\">5</a> <a href=\"c-api.html\">6</a> "
                            "<a href=\"" + site + "\">7</a> <a href=\"" + site + "/./sub/../b.html\">8</a> "
                            "<a href=\"moved\">9</a>"
                            "</body></html>");
    for (const char* page : {"a.html", "b.html", "c-api.html"}) testenv::WriteWholeFile(nginx.Root() / page, home);
    std::filesystem::create_directories(nginx.Root() / "~user");
    testenv::WriteWholeFile(nginx.Root() / "~user" / "index.html", home);
    testenv::TempDir documents;

    HarnessRun run;
    ASSERT_TRUE(RunHarness(site + "/", documents.path(), run, mwtest::ResolvedBy("www.ex.test=127.0.0.1")));
    // The pages: "/", a.html, ~user/, c-api.html, b.html and the redirect "moved".
    EXPECT_EQ(run.firstLine.rfind("found 6 fetched 6 ", 0), 0u) << run.output;
    // The server was asked for each of them once.
    std::vector<std::string> requests;
    std::istringstream log(testenv::ReadWholeFile(nginx.Dir() / "access.log"));
    for (std::string line; std::getline(log, line);) {
        const size_t get = line.find("\"GET ");
        if (get != std::string::npos) requests.push_back(line.substr(get + 5, line.find(' ', get + 5) - get - 5));
    }
    EXPECT_EQ(Sorted(requests), Sorted({"/", "/a.html", "/%7Euser/", "/c-api.html", "/b.html", "/moved"}));
    const auto project = std::filesystem::path(run.path).parent_path();
    std::filesystem::path file;
    for (const auto& entry : std::filesystem::directory_iterator(project))
        if (entry.path().filename().string().find("Profile") != std::string::npos) file = entry.path();
    std::vector<std::string> rows = testenv::Peek(file, "SELECT link FROM linksinfo");
    EXPECT_EQ(Sorted(rows), Sorted({site + "/", site + "/a.html", site + "/~user/", site + "/c-api.html",
                                    site + "/b.html", site + "/moved"}));
    EXPECT_EQ(Sorted(Locations(run.path)), Sorted(rows));
}

// Links whose bytes differ can name one page once encoded, and some links are no valid URI as
// written. The scan fetches each page once, the sitemap lists it once, and every loc is a
// valid URI.
TEST(CrawlHarnessGenerate, TheSitemapListsEachPageOnceAsAValidURI) {
    testenv::Nginx nginx;
    ASSERT_TRUE(nginx.Start()) << nginx.ErrorText();
    for (const char* name : {"a b.html", "caf\xC3\xA9.html", "100%.html", "q\"x.html", "lt<gt>.html"})
        testenv::WriteWholeFile(nginx.Root() / name, "<html><body>a page</body></html>");
    testenv::WriteWholeFile(nginx.Root() / "index.html",
                            "<html><body>"
                            "<a href=\"a b.html\">1</a> <a href=\"a%20b.html\">2</a> "
                            "<a href=\"caf\xC3\xA9.html\">3</a> <a href=\"caf%C3%A9.html\">4</a> "
                            "<a href=\"caf%c3%a9.html\">5</a> "
                            "<a href=\"100%.html\">6</a> <a href=\"q&quot;x.html\">7</a> "
                            "<a href=\"lt&lt;gt&gt;.html\">8</a>"
                            "</body></html>");
    testenv::TempDir documents;

    HarnessRun run;
    ASSERT_TRUE(RunHarness(nginx.URL("/"), documents.path(), run));
    // One row a page: the home page, "a b", "café", "100%", 'q"x' and "lt<gt>".
    EXPECT_EQ(run.firstLine.rfind("found 6 fetched 6 ", 0), 0u) << run.output;
    const std::string& path = run.path;

    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(path.c_str())) << path;
    std::vector<std::string> locs;
    for (pugi::xml_node url : doc.child("urlset").children("url")) {
        locs.push_back(url.child_value("loc"));
        EXPECT_TRUE(publishtest::IsURI(locs.back())) << locs.back();
    }
    std::sort(locs.begin(), locs.end());
    std::vector<std::string> want;
    for (const char* page : {"", "100%25.html", "a%20b.html", "caf%C3%A9.html", "lt%3Cgt%3E.html", "q%22x.html"})
        want.push_back(nginx.URL("/") + page);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(locs, want);
    publishtest::Validation v = publishtest::ValidateSitemap(path, documents.path());
    EXPECT_TRUE(v.valid) << v.output;
}
