// Cookies read from "Set-Cookie" values, and the jar that selects them for a request.
#include <gtest/gtest.h>

#include "crawler/http/CookieList.h"
#include "crawler/http/HTTPCookie.h"
#include "platform/runtime/Date.h"

namespace {

struct ParseCase {
    const char* name;
    const char* header;
    // What the client derives from http://www.a.b/dir/page.html unless said otherwise.
    const char* defaultDomain;
    const char* defaultPath;
    const char* requestPath;
    bool accepted;
    const char* cookieName;
    const char* value;
    const char* domain;
    const char* path;
};
// Test names show the case name rather than the bytes of the case.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

const ParseCase kParseCases[] = {
    {"WorkedExample", "id=7; path=/", ".a.b", "/dir/", "/dir/page.html", true, "id", "7", ".a.b", "/"},
    {"DefaultsFromRequest", "sid=x", ".a.b", "/dir/", "/dir/page.html", true, "sid", "x", ".a.b", "/dir"},
    {"NoEqualsSign", "flag; path=/", ".a.b", "/", "/", true, "flag", "", ".a.b", "/"},
    {"AttributeNamesIgnoreCase", "a=1; Path=/x; DOMAIN=.a.b", ".a.b", "/", "/x/y", true, "a", "1", ".a.b", "/x"},
    {"BlankBeforeEqualsIgnored", "a=1; path =/x", ".a.b", "/dir/", "/dir/p", true, "a", "1", ".a.b", "/dir"},
    {"OnlySurroundingQuotesGo", "a=\"v\"; path=/", ".a.b", "/", "/", true, "a", "v", ".a.b", "/"},
    {"InnerQuotesStay", "a=x\"y\"z; path=/", ".a.b", "/", "/", true, "a", "x\"y\"z", ".a.b", "/"},
    {"QuotedAttributeValue", "a=1; path=\"/q\"", ".a.b", "/", "/q/r", true, "a", "1", ".a.b", "/q"},
    {"DomainWithoutDot", "a=1; domain=a.b", ".a.b", "/", "/", true, "a", "1", ".a.b", "/"},
    {"OtherDomainRefused", "a=1; domain=.c.d", ".a.b", "/", "/", false, "a", "1", ".c.d", "/"},
    {"PathNotPrefixRefused", "a=1; path=/other", ".a.b", "/dir/", "/dir/p", false, "a", "1", ".a.b", "/other"},
    {"MaxAgeZeroRefused", "a=1; max-age=0", ".a.b", "/", "/", false, "a", "1", ".a.b", "/"},
    {"PastDateRefused", "a=1; expires=Thu, 01 Jan 1970 00:00:10 GMT", ".a.b", "/", "/", false, "a", "1", ".a.b", "/"},
    {"IPHostKeepsAddress", "a=1", "127.0.0.1", "/", "/x", true, "a", "1", "127.0.0.1", "/"},
    {"IPDomainOfOtherHostRefused", "a=1; domain=0.0.1", "127.0.0.1", "/", "/x", false, "a", "1", ".0.0.1", "/"},
    {"LineEndInValueRefused", "a=1\rX: y", ".a.b", "/", "/", false, "a", "1\rX: y", ".a.b", "/"},
};

class CookieParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(CookieParseTest, Parses) {
    const ParseCase& c = GetParam();
    HTTPCookie cookie;
    EXPECT_EQ(cookie.Parse(c.header, c.defaultDomain, c.defaultPath, c.requestPath), c.accepted);
    EXPECT_EQ(cookie.Name, c.cookieName);
    EXPECT_EQ(cookie.Value, c.value);
    EXPECT_EQ(cookie.Domain, c.domain);
    EXPECT_EQ(cookie.Path, c.path);
}

INSTANTIATE_TEST_SUITE_P(Table, CookieParseTest, ::testing::ValuesIn(kParseCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CookieDateTest, ExpiresIsReadInUTC) {
    HTTPCookie c;
    ASSERT_TRUE(c.Parse("a=1; expires=Thu, 01 Jan 2030 00:00:00 GMT", ".a.b", "/", "/"));
    ASSERT_TRUE(c.Expires.has_value());
    EXPECT_EQ(c.Expires->UnixSeconds(), 1893456000);
    EXPECT_FALSE(c.Expired());

    // The forms with "-" and with a two-digit year are read too.
    c.SetDate("Sunday, 06-Nov-94 08:49:37 GMT", false);
    ASSERT_TRUE(c.Expires.has_value());
    EXPECT_EQ(c.Expires->UnixSeconds(), 784111777);
    EXPECT_TRUE(c.Expired());

    // A date that cannot be read leaves the expiry as it was.
    HTTPCookie session;
    ASSERT_TRUE(session.Parse("a=1; expires=someday", ".a.b", "/", "/"));
    EXPECT_FALSE(session.Expires.has_value());
}

TEST(CookieDateTest, LaterOfExpiresAndMaxAgeWins) {
    HTTPCookie c;
    EXPECT_FALSE(c.Parse("a=1; expires=Thu, 01 Jan 2030 00:00:00 GMT; max-age=0", ".a.b", "/", "/"));
    EXPECT_TRUE(c.Parse("a=1; max-age=0; expires=Thu, 01 Jan 2030 00:00:00 GMT", ".a.b", "/", "/"));
    EXPECT_TRUE(c.Parse("a=1; max-age=3600", ".a.b", "/", "/"));
    int64_t left = c.Expires->UnixSeconds() - rt::Date().UnixSeconds();
    EXPECT_GE(left, 3590);
    EXPECT_LE(left, 3600);
    EXPECT_FALSE(c.Parse("a=1; max-age=soon", ".a.b", "/", "/"));   // no number: expired at once
    EXPECT_TRUE(c.Parse("a=1; max-age=999999999999999", ".a.b", "/", "/"));
    EXPECT_FALSE(c.Expired());
}

TEST(CookieTest, CleanPath) {
    struct {
        const char* in;
        const char* out;
    } cases[] = {{"", "/"}, {"/", "/"}, {"/dir/", "/dir"}, {"dir", "/dir"}, {"//x//", "//x/"}, {" /a ", "/a"}};
    for (const auto& c : cases) EXPECT_EQ(HTTPCookie::CleanPath(c.in), c.out) << c.in;
}

TEST(CookieTest, Match) {
    HTTPCookie c;
    c.Name = "a";
    c.Domain = ".a.b";
    c.Path = "/dir";
    struct {
        const char* host;
        const char* path;
        bool match;
    } cases[] = {
        {"www.a.b", "/dir", true},       {"x.y.a.b", "/dir/page.html", true}, {"WWW.A.B", "/DIRECTORY", true},
        {"a.b", "/dir", false},          {"www.a.b", "/", false},             {"www.c.d", "/dir", false},
    };
    for (const auto& m : cases) EXPECT_EQ(c.Match(m.host, m.path), m.match) << m.host << m.path;

    c.Domain = ".b";   // too few labels
    EXPECT_FALSE(c.Match("a.b", "/dir"));
    c.Domain = "a.b";  // neither a leading "." nor an address
    EXPECT_FALSE(c.Match("a.b", "/dir"));

    c.Domain = "10.0.0.1";   // an address matches exactly that host
    EXPECT_TRUE(c.Match("10.0.0.1", "/dir"));
    EXPECT_FALSE(c.Match("110.0.0.1", "/dir"));

    c.Domain = ".a.b";
    c.Expires = rt::Date::FromUnix(rt::Date().UnixSeconds() - 10);
    EXPECT_FALSE(c.Match("www.a.b", "/dir"));
}

std::shared_ptr<HTTPCookie> Make(const std::string& header) {
    auto c = std::make_shared<HTTPCookie>();
    c->Parse(header, ".a.b", "/", "/");
    return c;
}

TEST(CookieListTest, AddReplacesEqualAndDropsExpired) {
    CookieList jar;
    EXPECT_EQ(jar.Count(), 0);
    EXPECT_EQ(jar.Data(), "");
    EXPECT_EQ(jar.Filter("www.a.b", "/")->Count(), 0);

    jar.Add(Make("id=7; path=/"));
    jar.Add(Make("sid=x; path=/"));
    EXPECT_EQ(jar.Data(), "id=7;sid=x");

    jar.Add(Make("ID=8; path=/"));   // same name ignoring case: replaced and moved to the end
    EXPECT_EQ(jar.Data(), "sid=x;ID=8");

    jar.Add(Make("sid=y; path=/other"));   // another path: a cookie of its own
    EXPECT_EQ(jar.Count(), 3);

    jar.Add(Make("sid=gone; path=/; max-age=0"));   // an expired equal deletes and adds nothing
    EXPECT_EQ(jar.Data(), "ID=8;sid=y");
    ASSERT_EQ(jar.Cookies.size(), 3u);
    EXPECT_EQ(jar.Cookies[0], nullptr);
}

TEST(CookieListTest, FilterSharesCookiesAndKeepsJarOrder) {
    CookieList jar;
    jar.Add(Make("id=7; path=/"));
    jar.Add(Make("deep=1; path=/dir"));
    jar.Add(Make("sid=x; path=/"));

    auto forOther = jar.Filter("www.a.b", "/other");
    EXPECT_EQ(forOther->Data(), "id=7;sid=x");
    EXPECT_EQ(forOther->Cookies[1].get(), jar.Cookies[1].get());   // the same object, not a copy
    EXPECT_EQ(jar.Filter("www.a.b", "/dir/x.html")->Data(), "id=7;deep=1;sid=x");
    EXPECT_EQ(jar.Filter("a.b", "/")->Count(), 0);   // the bare domain is not below ".a.b"
    EXPECT_EQ(jar.Count(), 3);
}

TEST(CookieListTest, RemoveClearAddListClearExpired) {
    CookieList jar;
    jar.Add(Make("a=1"));
    jar.Add(Make("b=2"));
    jar.Add(Make("c=3"));
    jar.Remove(0);
    jar.Remove(9);
    EXPECT_EQ(jar.Count(), 3);
    jar.Remove(2);
    EXPECT_EQ(jar.Data(), "a=1;c=3");

    CookieList other;
    other.Add(Make("c=30"));
    other.Add(Make("d=4"));
    jar.AddList(other);
    EXPECT_EQ(jar.Data(), "a=1;c=30;d=4");

    // Cookies that expire while in the jar go with ClearExpired; the rest keep their order.
    jar.Cookies[1]->Expires = rt::Date::FromUnix(rt::Date().UnixSeconds() - 1);
    jar.Cookies[3]->Expires = rt::Date::FromUnix(rt::Date().UnixSeconds() - 1);
    jar.ClearExpired();
    EXPECT_EQ(jar.Data(), "c=30");
    jar.Clear();
    EXPECT_EQ(jar.Count(), 0);
}

}  // namespace

namespace {

std::shared_ptr<HTTPCookie> MakeFor(const std::string& name, const std::string& domain) {
    auto c = std::make_shared<HTTPCookie>();
    c->Name = name;
    c->Value = "1";
    c->Domain = domain;
    c->Path = "/";
    return c;
}

// A hostile site hands out 20,000 cookies over 400 host names. Each cookie offered and each
// request served may cost a few comparisons, never a walk through the whole jar; the jar
// keeps the newest 3,000, and no more than 50 of one domain.
TEST(CookieListTest, AFloodOfCookiesCostsWorkInLineWithTheCookiesServed) {
    const int kHosts = 400, kOffered = 20000;
    CookieList jar;
    uint64_t before = HTTPCookie::Comparisons;
    for (int k = 0; k < kOffered; ++k) {
        jar.Add(MakeFor("c" + std::to_string(k), ".h" + std::to_string(k % kHosts) + ".s.test"));
        // Stop at once when the work runs away, rather than after a quadratic wait.
        ASSERT_LE(HTTPCookie::Comparisons - before, 4u * static_cast<uint64_t>(k + 1)) << "after " << k + 1 << " cookies";
    }
    ASSERT_EQ(jar.Count(), CookieList::kMaxCookies);
    EXPECT_EQ(jar.Cookies[1]->Name, "c" + std::to_string(kOffered - CookieList::kMaxCookies));
    EXPECT_EQ(jar.Cookies[CookieList::kMaxCookies]->Name, "c" + std::to_string(kOffered - 1));

    before = HTTPCookie::Comparisons;
    uint64_t served = 0;
    for (int h = 0; h < kHosts; ++h) {
        auto sent = jar.Filter("www.h" + std::to_string(h) + ".s.test", "/page.html");
        served += static_cast<uint64_t>(sent->Count());
        // Jar order: each host's cookies in the order they came.
        for (int i = 2; i <= sent->Count(); ++i)
            ASSERT_LT(std::stoi(sent->Cookies[i - 1]->Name.substr(1)), std::stoi(sent->Cookies[i]->Name.substr(1)));
    }
    EXPECT_EQ(served, static_cast<uint64_t>(CookieList::kMaxCookies));
    EXPECT_LE(HTTPCookie::Comparisons - before, 2 * served + kHosts);

    // One domain: the newest 50 stay, in order; a replaced cookie counts as new.
    CookieList one;
    for (int k = 0; k < 120; ++k) one.Add(MakeFor("d" + std::to_string(k), ".one.test"));
    one.Add(MakeFor("d80", ".one.test"));
    one.Add(MakeFor("late", ".one.test"));
    ASSERT_EQ(one.Count(), CookieList::kMaxPerDomain);
    EXPECT_EQ(one.Cookies[1]->Name, "d71");
    EXPECT_EQ(one.Cookies[49]->Name, "d80");
    EXPECT_EQ(one.Cookies[50]->Name, "late");
    EXPECT_EQ(one.Filter("www.one.test", "/")->Count(), CookieList::kMaxPerDomain);
}

}  // namespace
