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

    QProcess harness;
    testenv::TieToTest(harness);
    harness.start(MS_CRAWL_HARNESS_EXE, {QString::fromStdString(nginx.URL("/")), "--folder",
                                         QString::fromStdString(documents.path().string()), "--delay", "0",
                                         "--generate"});
    ASSERT_TRUE(harness.waitForFinished(120000)) << harness.errorString().toStdString();
    const std::string out = harness.readAllStandardOutput().toStdString();
    const std::string err = harness.readAllStandardError().toStdString();
    ASSERT_EQ(harness.exitCode(), 0) << out << err;

    // "found N fetched M seconds S", then the sitemap's path.
    size_t lineEnd = out.find('\n');
    ASSERT_NE(lineEnd, std::string::npos) << out;
    EXPECT_EQ(out.rfind("found 4 fetched 4 ", 0), 0u) << out;
    std::string path = out.substr(lineEnd + 1);
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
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

    QProcess harness;
    testenv::TieToTest(harness);
    harness.start(MS_CRAWL_HARNESS_EXE, {QString::fromStdString(nginx.URL("/")), "--folder",
                                         QString::fromStdString(documents.path().string()), "--delay", "0",
                                         "--generate"});
    ASSERT_TRUE(harness.waitForFinished(120000)) << harness.errorString().toStdString();
    const std::string out = harness.readAllStandardOutput().toStdString();
    ASSERT_EQ(harness.exitCode(), 0) << out << harness.readAllStandardError().toStdString();
    // The store keeps a row per spelling, and every one of them was fetched.
    EXPECT_EQ(out.rfind("found 9 fetched 9 ", 0), 0u) << out;
    std::string path = out.substr(out.find('\n') + 1);
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();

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
