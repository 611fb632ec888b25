// The crawl harness with --generate: one scan through the real program ends in a sitemap file
// whose path it prints, valid against the protocol's schema.
#include <QProcess>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "SitemapSchema.h"
#include "support/Children.h"
#include "support/Nginx.h"
#include "support/TestEnv.h"

namespace {

// What one run of the harness printed: its "found N fetched M seconds S" line, then the path
// of the sitemap file.
struct HarnessRun {
    std::string firstLine, path, output;
};

// Scans `url` with the crawl harness into `documents` and writes the sitemap; a failure (with
// what the harness printed) when it did not end well.
::testing::AssertionResult RunHarness(const std::string& url, const std::filesystem::path& documents, HarnessRun& run) {
    QProcess harness;
    testenv::TieToTest(harness);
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

}  // namespace

TEST(CrawlHarnessGenerate, AScanEndsInAValidSitemapFile) {
    testenv::Nginx nginx;
    ASSERT_TRUE(nginx.Start()) << nginx.ErrorText();
    for (int i = 1; i <= 3; ++i)
        testenv::WriteWholeFile(nginx.Root() / ("page" + std::to_string(i) + ".html"),
                                "<html><body><a href=\"/\">home</a></body></html>");
    testenv::WriteWholeFile(nginx.Root() / "index.html",
                            "<html><body><a href=\"page1.html\">1</a> <a href=\"page2.html\">2</a> "
                            "<a href=\"/page3.html?a=1&amp;b=2\">3</a></body></html>");
    testenv::TempDir documents;

    HarnessRun run;
    ASSERT_TRUE(RunHarness(nginx.URL("/"), documents.path(), run));
    const std::string& out = run.output;
    const std::string& path = run.path;
    EXPECT_EQ(run.firstLine.rfind("found 4 fetched 4 ", 0), 0u) << out;
    ASSERT_TRUE(std::filesystem::is_regular_file(path)) << out;
    EXPECT_EQ(std::filesystem::path(path).filename(), "sitemap.xml");
    EXPECT_EQ(std::filesystem::path(path).parent_path().parent_path().parent_path(), documents.path());

    const std::string xml = testenv::ReadWholeFile(path);
    for (const char* page : {"/</loc>", "/page1.html</loc>", "/page2.html</loc>", "/page3.html?a=1&amp;b=2</loc>"})
        EXPECT_NE(xml.find(nginx.URL("") + std::string(page)), std::string::npos) << page << "\n" << xml;
    publishtest::Validation v = publishtest::ValidateSitemap(path, documents.path());
    EXPECT_TRUE(v.valid) << v.output;
}

// Links that the store rightly keeps apart, because their bytes differ, can name one page once
// encoded, and some links are no valid URI as written. The sitemap lists each page once, and
// every loc is a valid URI.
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
    // The store keeps a row per spelling, and every one of them was fetched.
    EXPECT_EQ(run.firstLine.rfind("found 9 fetched 9 ", 0), 0u) << run.output;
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
