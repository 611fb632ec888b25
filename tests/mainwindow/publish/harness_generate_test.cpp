// The crawl harness with --generate: one scan through the real program ends in a sitemap file
// whose path it prints, valid against the protocol's schema.
#include <QProcess>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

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
