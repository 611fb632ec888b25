// The notification address: the sitemap's address travels as one query value, whatever
// characters it holds.
#include <gtest/gtest.h>

#include "mainwindow/SearchEngine.h"

// Only the characters that would split or end a query value are escaped: "?", "=", "&", ";", "+",
// " ", "#", "@" and "%" itself, so "%41" becomes "%2541". ":", "/" and "~" stay, and UTF-8 bytes
// become upper-case escapes.
TEST(SearchEngineAddress, TheSitemapAddressStaysOneQueryValue) {
    struct Case {
        std::string address, value;
    } cases[] = {
        {"http://www.a.b/sitemap.xml", "http://www.a.b/sitemap.xml"},
        {"http://127.0.0.1:8080/shop/sitemap.xml", "http://127.0.0.1:8080/shop/sitemap.xml"},
        {"http://www.a.b/s?a=1&b=2;c+d/sitemap.xml", "http://www.a.b/s%3Fa%3D1%26b%3D2%3Bc%2Bd/sitemap.xml"},
        {"http://www.a.b/my site/~me/#x@y%41", "http://www.a.b/my%20site/~me/%23x%40y%2541"},
        {"http://www.a.b/caf\xC3\xA9/", "http://www.a.b/caf%C3%A9/"},
    };
    for (const Case& c : cases) EXPECT_EQ(SearchEngine::EncodeQueryValue(c.address), c.value) << c.address;
}

TEST(SearchEngineAddress, TheHostIsASettingTestsCanMove) {
    EXPECT_EQ(SearchEngine::PingURL("http://www.a.b/sitemap.xml"),
              "http://www.google.com/webmasters/sitemaps/ping?sitemap=http://www.a.b/sitemap.xml");
    SearchEngine::SetHost("127.0.0.1:9");
    EXPECT_EQ(SearchEngine::AccountPageURL(), "http://127.0.0.1:9/webmasters/sitemaps/showaddsitemap");
    SearchEngine::SetHost("");
    EXPECT_EQ(SearchEngine::AccountPageURL(), "http://www.google.com/webmasters/sitemaps/showaddsitemap");
}
