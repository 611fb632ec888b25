// The URL functions are pure text functions: every behaviour is checked as a table of
// input and expected output.
#include <gtest/gtest.h>

#include <iterator>
#include <random>

#include "crawler/core/NormalURL.h"
#include "crawler/core/mURLs.h"

using namespace mURLs;

namespace {

struct ResolveCase {
    const char* name;
    const char* page;
    const char* link;
    const char* expected;
};

// Each row gives a test name, the page the link sits on, the link as written, and the expected
// address. In these rows, links with any scheme or a www host are returned as written, except that
// an http one has its dot segments worked out. Every other link is joined to the page's folder,
// which ends at the last "/" before any query. Its ".." segments then climb no higher than the
// root.
const ResolveCase kResolveCases[] = {
    // Against a page inside a directory.
    {"SiblingFile", "http://www.a.b/dir/page.html", "page2.html", "http://www.a.b/dir/page2.html"},
    {"DotSlash", "http://www.a.b/dir/page.html", "./x.html", "http://www.a.b/dir/x.html"},
    {"ParentDirectory", "http://www.a.b/dir/page.html", "../x.html", "http://www.a.b/x.html"},
    {"ParentsAboveTheRootStopThere", "http://www.a.b/dir/page.html", "../../../x.html", "http://www.a.b/x.html"},
    {"ParentThenInnerDots", "http://www.a.b/dir/page.html", "../a/../b.html", "http://www.a.b/b.html"},
    {"InnerDots", "http://www.a.b/", "sub/../d.html", "http://www.a.b/d.html"},
    {"InnerDotsUnderTheRoot", "http://www.a.b/dir/page.html", "a/../../../b.html", "http://www.a.b/b.html"},
    {"DotSlashThenParent", "http://www.a.b/dir/page.html", "./../x", "http://www.a.b/x"},
    {"DotSlashSlash", "http://www.a.b/dir/page.html", ".//x", "http://www.a.b/dir//x"},
    {"RootRelative", "http://www.a.b/dir/page.html", "/x.html", "http://www.a.b/x.html"},
    {"SchemeRelative", "http://www.a.b/dir/page.html", "//c.d/y.js", "http://c.d/y.js"},
    {"Absolute", "http://www.a.b/dir/page.html", "https://c.d/", "https://c.d/"},
    {"AbsoluteWithDots", "http://www.a.b/dir/page.html", "http://www.a.b/x/./y/../z.html?a=../b", "http://www.a.b/x/z.html?a=../b"},
    {"OtherSchemeWithDots", "http://www.a.b/dir/page.html", "ftp://c.d/x/../y", "ftp://c.d/x/../y"},
    {"WwwHostWithoutScheme", "http://www.a.b/dir/page.html", "www.c.d/z", "www.c.d/z"},
    {"WwwHostInCapitals", "http://www.a.b/dir/page.html", "WWW.c.d/z", "WWW.c.d/z"},
    {"Mailto", "http://www.a.b/dir/page.html", "mailto:x@a.b", "mailto:x@a.b"},
    {"JavascriptInMixedCase", "http://www.a.b/dir/page.html", "JavaScript:go()", "JavaScript:go()"},
    {"News", "http://www.a.b/dir/page.html", "news:comp.x", "news:comp.x"},
    {"Gopher", "http://www.a.b/dir/page.html", "gopher:x", "gopher:x"},
    {"FtpScheme", "http://www.a.b/dir/page.html", "ftp:x", "ftp:x"},
    {"FileScheme", "http://www.a.b/dir/page.html", "file:x", "file:x"},
    {"QueryOnly", "http://www.a.b/dir/page.html", "?q=1", "http://www.a.b/dir/page.html?q=1"},
    {"QueryOnlyReplacesThePagesQuery", "http://www.a.b/dir/list.html?page=1", "?page=2", "http://www.a.b/dir/list.html?page=2"},
    {"SlashInThePagesQueryIsNoFolder", "http://www.a.b/list.html?path=a/b", "item.html", "http://www.a.b/item.html"},
    {"DotsInTheLinksQueryStay", "http://www.a.b/dir/page.html", "b.html?x=../1&y=2", "http://www.a.b/dir/b.html?x=../1&y=2"},
    {"AnySchemeIsItsOwn", "http://www.a.b/dir/page.html", "tel:123", "tel:123"},
    {"ColonInAQueryIsNoScheme", "http://www.a.b/dir/page.html", "p.html?t=1:2", "http://www.a.b/dir/p.html?t=1:2"},
    {"DotFile", "http://www.a.b/dir/page.html", ".hidden", "http://www.a.b/dir/.hidden"},
    {"TwoDotsBeginningAName", "http://www.a.b/dir/page.html", "..x", "http://www.a.b/dir/..x"},
    {"Empty", "http://www.a.b/dir/page.html", "", "http://www.a.b/dir/page.html"},
    // Against a bare site root.
    {"SiteRootSibling", "http://www.a.b", "page2.html", "http://www.a.b/page2.html"},
    {"SiteRootRootRelative", "http://www.a.b", "/x.html", "http://www.a.b/x.html"},
    {"SiteRootParentThenInnerDots", "http://www.a.b", "../a/../b.html", "http://www.a.b/b.html"},
    {"SiteRootQueryOnly", "http://www.a.b", "?q=1", "http://www.a.b/?q=1"},
    {"SiteRootSchemeRelative", "http://www.a.b", "//c.d/y.js", "http://c.d/y.js"},
    // Deeper pages and dotted directories.
    {"DeeperPageParent", "http://www.a.b/a/b/c.html", "../x.html", "http://www.a.b/a/x.html"},
    {"DottedDirectoryParentsAboveTheRoot", "http://www.a.b/x.y/z/", "../../../q.html", "http://www.a.b/q.html"},
    {"PortKeptForRootRelative", "http://www.a.b:8080/d/p.html", "/x", "http://www.a.b:8080/x"},
    // A host without a "." has a root all the same.
    {"UndottedHostParent", "http://localhost/dir/", "../x.html", "http://localhost/x.html"},
    {"UndottedHostRootRelative", "http://localhost/dir/", "/x.html", "http://localhost/x.html"},
    {"UndottedHostSchemeRelative", "http://localhost/dir/", "//c.d/y.js", "http://c.d/y.js"},
    // A page whose own path has dot segments: its folder is worked out first.
    {"PageWithDotSegments", "http://www.a.b/a/./b/../c/p.html", "../x.html", "http://www.a.b/a/x.html"},
    {"PageEndingInParent", "http://www.a.b/a/b/..", "x.html", "http://www.a.b/a/b/x.html"},   // ".." is the page
    {"ClimbingPastAPageWithDots", "http://www.a.b/a/../../b/c/", "../../../../x", "http://www.a.b/x"},
    {"LinkSegmentsClimbedBackFirst", "http://www.a.b/a/b/", "c/d/../../../x/./y", "http://www.a.b/a/x/y"},
};

class ResolveRelativeURLTest : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(ResolveRelativeURLTest, ResolvesAgainstPage) {
    const ResolveCase& c = GetParam();
    // The link comes first and the page second; the message names both when a row fails.
    EXPECT_EQ(ResolveRelativeURL(c.link, c.page), c.expected) << "link '" << c.link << "' on " << c.page;
}

// Each instance is named after the row's name field, so names must be unique and hold only
// letters, digits and underscores for gtest to accept them.
INSTANTIATE_TEST_SUITE_P(Table, ResolveRelativeURLTest, ::testing::ValuesIn(kResolveCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A base taken apart once resolves each link as the whole text would: the page's folder and
// the link's path joined, then their dot segments worked out; and an address longer than asked
// for is not made.
TEST(LinkBaseTest, ResolvesAsTheJoinedPathWould) {
    // The empty segment makes "//", ".." and "." are dot segments, and "...", "x.y" and "%2e" are
    // segments that only look like them.
    static const char* const kSegments[] = {"a", "b", "..", ".", "", "x.y", "%2e", "..."};
    // A fixed seed gives the same 20000 cases on every run, so a failure can be repeated.
    std::mt19937 random(20261216);
    auto path = [&](int segments) {
        std::string p;
        // The separator goes only between segments, so a path never starts with "/" unless its
        // first segment is empty.
        for (int i = 0; i < segments; ++i) p.append(i ? "/" : "").append(kSegments[random() % std::size(kSegments)]);
        return p;
    };
    for (int n = 0; n < 20000; ++n) {
        // With zero segments the folder is "//"; it always starts and ends with "/".
        const std::string folder = "/" + path(random() % 6) + "/";
        // Two of every three bases end in p.html and one in five gets a query; neither may change
        // the result, since the expected address below ignores both.
        const std::string base = "http://www.a.b" + folder + (n % 3 ? "p.html" : "") + (n % 5 ? "" : "?q=1");
        std::string link = path(1 + random() % 6);
        // The "z" prefix keeps the link a plain relative one: an empty link would name the page
        // itself, and a leading "/" would make it root-relative.
        if (link.empty() || link[0] == '/' || link.find(':') != std::string::npos) link = "z" + link;
        SCOPED_TRACE(base + " + " + link);
        // The expected address is built the slow way: the folder and the link are joined as text
        // and then passed through RemoveDotSegments.
        const std::string expected = "http://www.a.b" + RemoveDotSegments(folder + link);
        const LinkBase resolver(base);
        EXPECT_EQ(resolver.Resolve(link), expected);
        EXPECT_EQ(ResolveRelativeURL(link, base), expected);
        // Limits from 0 to 39 fall both below and above the length of many expected addresses, so
        // both outcomes of the limit are tried.
        const size_t limit = random() % 40;
        // With a limit, an address longer than the limit comes back empty instead of cut short.
        EXPECT_EQ(resolver.Resolve(link, limit), expected.size() <= limit ? expected : std::string());
    }
    // Characters, not bytes, count against the limit.
    EXPECT_EQ(LinkBase("http://a.b/").Resolve("\xC3\xA9\xC3\xA9", 13), "http://a.b/\xC3\xA9\xC3\xA9");
    EXPECT_EQ(LinkBase("http://a.b/").Resolve("\xC3\xA9\xC3\xA9", 12), "");
    EXPECT_EQ(LinkBase("http://a.b/\xC3\xA9\xC3\xA9/\xC3\xA9/p").Resolve("../x", 15), "http://a.b/\xC3\xA9\xC3\xA9/x");
    EXPECT_EQ(LinkBase("http://a.b/\xC3\xA9\xC3\xA9/\xC3\xA9/p").Resolve("../x", 14), "");
    // ... as a project counts them: a byte that may only continue a character is none of its
    // own, wherever it stands.
    const std::string stray(100, '\x80');
    // None of the hundred 0x80 bytes counts, so the result is 11 characters long and fits a limit
    // of 11.
    EXPECT_EQ(LinkBase("http://a.b/").Resolve(stray, 11), "http://a.b/" + stray);
    // A link that stays as it is is cut all the same, an http address once its dot segments
    // are worked out.
    struct {
        const char* link;
        // Counted in characters, as in the checks above.
        size_t limit;
        const char* expected;
    } cases[] = {
        {"http://c.d/long", 15, "http://c.d/long"},
        {"http://c.d/long", 14, ""},
        {"http://c.d/x/../y", 12, "http://c.d/y"},
        {"http://c.d/x/../y", 11, ""},
        {"https://c.d/\xC3\xA9", 13, "https://c.d/\xC3\xA9"},
        {"www.c.d/z", 9, "www.c.d/z"},
        {"WWW.c.d/z", 8, ""},
        {"mailto:x@a.b", 12, "mailto:x@a.b"},
        {"mailto:x@a.b", 11, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(LinkBase("http://a.b/").Resolve(c.link, c.limit), c.expected) << c.link;
}

// The normal form of a link, and of the normal form: the same text.
TEST(NormalFormTest, IsItsOwnNormalForm) {
    // std::string fields let a row be built at run time, like the one with 100000 colons.
    struct {
        std::string link, normal;
    } cases[] = {
        {"HTTP://WWW.A.B:/%7Ex", "http://www.a.b/~x"},
        // A malformed authority loses every empty or default port at its end; the port that
        // stays loses its leading zeros.
        {"http://www.a.b::80/x", "http://www.a.b/x"},
        {"http://www.a.b:8080::080:/x", "http://www.a.b:8080/x"},
        {"http://www.a.b:0080::", "http://www.a.b/"},
        {"http://www.a.b:08080:?q", "http://www.a.b:8080/?q"},
        {"http://www.a.b:80a:/", "http://www.a.b:80a/"},
        {"https://[::1]:443:/", "https://[::1]/"},
        {"http://[::1:80]/", "http://[::1:80]/"},
        {"http://a.b" + std::string(100000, ':') + "/x", "http://a.b/x"},
        // Escapes that would make a scheme of a path's first segment stay as they are, so the
        // text after it never becomes a host; the rest is decoded as ever.
        {"www.a%41://%C3%A9", "www.a%41://%C3%A9"},
        {"www.a%41://x.y/%41", "www.a%41://x.y/A"},
        {"a%41/b:c", "aA/b:c"},
    };
    for (const auto& c : cases) {
        // Only the first 80 characters are printed, so the 100000-colon row gives a short message.
        EXPECT_EQ(NormalForm(c.link), c.normal) << c.link.substr(0, 80);
        // Running NormalForm again on its own output must give the same text back.
        EXPECT_EQ(NormalForm(c.normal), c.normal) << c.normal;
    }
}

TEST(URLHelpersTest, WebAddressesABrowserCouldGoTo) {
    struct {
        const char* url;
        bool valid;
    } cases[] = {
        {"http://www.a.b/", true},
        {"HTTPS://www.a.b:443/x", true},
        {"http://me:pw@www.a.b:65535/", true},
        {"http://www.a.b:/", true},
        {"http://www.a.b:00080/", true},
        {"http://[::1]:8080/", true},
        {"http://127.0.0.1/", true},
        {"http://0x7f.1/", true},
        {"http://1.2.3.4./", true},
        {"http://1.2.0x100/", true},
        {"http://www.b%C3%BCcher.test/", true},
        {"http://www.b\xC3\xBC" "cher.test/", true},
        {"http://www.a.b:99999999/", false},
        {"http://www.a.b:65536/", false},
        {"http://www.a.b:8o/", false},
        {"http://[::1/", false},
        {"http://[::g]/", false},
        {"http://www .a.b/", false},
        {"http://www.a%20.b/", false},
        {"http://www.a.b%/", false},
        {"http://www.a|b/", false},
        {"http://:8080/x", false},
        {"http://", false},
        {"http://me@/x", false},
        {"http://1.2.3.999/", false},
        {"http://1.2.3.4.5/", false},
        {"http://a.b.1/", false},
        {"ftp://www.a.b/", false},
        {"http:www.a.b", false},
        {"http://www.b\xFC" "cher.test/", false},
    };
    // The rows accept ports up to 65535, numeric and hex IPv4 hosts, bracketed IPv6 and
    // international hosts in UTF-8 or escaped. They reject an empty host, a blank, stray "%" or
    // "|", a bad IPv4 address, ftp, a missing "//" and a host in Latin-1 bytes.
    for (const auto& c : cases) EXPECT_EQ(IsWebAddress(c.url), c.valid) << c.url;
}

TEST(URLTypeTest, PrefixesIgnoreCase) {
    struct {
        const char* url;
        int type;
    } cases[] = {
        {"http://www.a.b/", URLType::Web},     {"https://a.b", URLType::Web},
        {"page.html", URLType::Web},           {"", URLType::Web},
        {"tel:1", URLType::Web},               {"mailto:a@b.c", URLType::Mailto},
        {"MAILTO:a@b.c", URLType::Mailto},     {"javascript:void(0)", URLType::Javascript},
        {"news:x", URLType::News},             {"Gopher://x", URLType::Gopher},
        {"ftp://a.b/", URLType::FTP},          {"FILE:///x", URLType::File},
        {"mailto", URLType::Web},              {"ftp", URLType::Web},
    };
    // Only the prefix with its colon decides; a bare "mailto" or "ftp", an unknown scheme like
    // "tel:" and the empty string all count as Web.
    for (const auto& c : cases) EXPECT_EQ(GetURLTypeID(c.url), c.type) << c.url;
}

TEST(URLHelpersTest, FullURLAndRemoteAddress) {
    EXPECT_TRUE(isFullURL("http://a.b"));
    EXPECT_TRUE(isFullURL("www.a.b"));
    EXPECT_TRUE(isFullURL("mailto:x"));
    // "abcdefg" takes 7 characters, so "://" fills characters 8 to 10.
    EXPECT_TRUE(isFullURL("abcdefg://x"));    // "://" ends at the tenth character
    EXPECT_FALSE(isFullURL("abcdefgh://x"));  // ... and here it reaches past it
    // Ten characters, counted as characters: the UTF-8 "é" is one, so "://" still fits.
    EXPECT_TRUE(isFullURL("\xC3\xA9\xC3\xA9\xC3\xA9xxxx://x"));
    EXPECT_FALSE(isFullURL("page.html"));

    EXPECT_TRUE(IsRemoteAddress("http://a.b"));
    EXPECT_TRUE(IsRemoteAddress("WWW.a.b"));
    EXPECT_FALSE(IsRemoteAddress("file://x/y"));
    EXPECT_FALSE(IsRemoteAddress("/x/y"));
}

TEST(URLHelpersTest, DirectoryClimbing) {
    struct {
        const char* url;
        const char* dirName;
        const char* up;
        const char* root;
        const char* base;
    } cases[] = {
        {"http://www.a.b/dir/page.html", "page.html", "http://www.a.b/dir/", "http://www.a.b/", "http://"},
        {"http://www.a.b/x/y/", "", "http://www.a.b/x/", "http://www.a.b/", "http://"},
        {"http://www.a.b", "www.a.b", "http://", "http://www.a.b", "http://"},
        {"http://a.b/", "", "http://", "http://a.b/", "http://"},
        {"https://www.a.b:8080/x/y.html", "y.html", "https://www.a.b:8080/x/", "https://www.a.b:8080/", "https://"},
        {"http://", "", "http://", "http://", "http://"},
        {"http://localhost/dir/", "", "http://localhost/", "http://localhost/dir/", "http://localhost/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetCurrentDirectoryName(c.url), c.dirName) << c.url;
        EXPECT_EQ(GoUpDirectory(c.url), c.up) << c.url;
        EXPECT_EQ(GoToRoot(c.url), c.root) << c.url;
        EXPECT_EQ(ReplaceWholeBase(c.url), c.base) << c.url;
    }
    // Without a scheme, and for a file address, there is no root to go to, and the result is
    // empty.
    EXPECT_EQ(GoToRoot("dir/page.html"), "");
    EXPECT_EQ(GoToRoot("file://x/y.z"), "");
}

TEST(URLHelpersTest, ProperURL) {
    EXPECT_TRUE(ProperURL("a.b"));
    EXPECT_TRUE(ProperURL("http://www.a.b/x"));
    EXPECT_FALSE(ProperURL(""));
    // Without any "." a name is not accepted, and neither is one with a blank.
    EXPECT_FALSE(ProperURL("localhost"));
    EXPECT_FALSE(ProperURL("a.b c"));
}

TEST(URLHelpersTest, PathAndBaseName) {
    struct {
        const char* url;
        const char* path;
        const char* base;
    } cases[] = {
        {"http://www.a.b/x/y?q", "/x/y?q", "www.a.b"},
        {"http://www.a.b/", "", "www.a.b"},
        {"http://www.a.b", "", "www.a.b"},
        {"HTTP://www.a.b:8080/x", "/x", "www.a.b:8080"},
        {"http://u:p@www.a.b/x", "/x", "u:p@www.a.b"},
        {"www.a.b/z", "/z", "www.a.b"},
        {"", "", ""},
    };
    // GetURLPath keeps the query and is empty for a bare root. GetBaseName keeps the user info and
    // the port.
    for (const auto& c : cases) {
        EXPECT_EQ(GetURLPath(c.url), c.path) << c.url;
        EXPECT_EQ(GetBaseName(c.url), c.base) << c.url;
    }
}

TEST(URLHelpersTest, AddWWWToURL) {
    struct {
        const char* url;
        const char* expected;
    } cases[] = {
        {"a.b", "http://www.a.b"},
        {"http://a.b", "http://www.a.b"},
        {"http://a.b:8080/x", "http://www.a.b:8080/x"},
        {"http://x.a.b", "http://x.a.b"},
        {"http://www.a.b", "http://www.a.b"},
        {"https://a.b.c/", "https://a.b.c/"},
        {"https://a.b/x", "https://www.a.b/x"},
        {"HTTP://a.b/", "HTTP://www.a.b/"},
        {"a.b/dir/x.y.z", "http://www.a.b/dir/x.y.z"},
        {"http://localhost/x.html", "http://www.localhost/x.html"},
        // Without any "." only the scheme is completed.
        {"localhost", "http://localhost"},
        {"http://localhost/x", "http://localhost/x"},
    };
    for (const auto& c : cases) EXPECT_EQ(AddWWWToURL(c.url), c.expected) << c.url;
}

// Every spelling of an international host gives the one ASCII form; nothing else changes.
TEST(URLHelpersTest, AsciiHostURL) {
    struct {
        const char* url;
        const char* expected;
    } cases[] = {
        {"http://www.b\xC3\xBC" "cher.test/caf\xC3\xA9.html", "http://www.xn--bcher-kva.test/caf\xC3\xA9.html"},
        {"http://www.B%C3%9C" "cher.test:8080/x?y=%C3%BC", "http://www.xn--bcher-kva.test:8080/x?y=%C3%BC"},
        {"http://u:p@www.b\xC3\xBC" "cher.test", "http://u:p@www.xn--bcher-kva.test"},
        {"http://www.xn--bcher-kva.test/", "http://www.xn--bcher-kva.test/"},
        {"HTTP://WWW.A.B/%C3%BC", "HTTP://WWW.A.B/%C3%BC"},
        {"http://[::1]:8080/", "http://[::1]:8080/"},
        // No name: left as written, and never decoded into a line end or a delimiter.
        {"http://www.a%ZZ.b/", "http://www.a%ZZ.b/"},
        {"http://www.a%0D%0AHost:%20evil.b/x", "http://www.a%0D%0AHost:%20evil.b/x"},
        {"http://www.b%C3%BC%2Fcher.test/", "http://www.b%C3%BC%2Fcher.test/"},
        {"page.html?u=http://b\xC3\xBC" "cher.test", "page.html?u=http://b\xC3\xBC" "cher.test"},
    };
    // Only the host changes: it is decoded and lowercased and then turned into its xn-- form. The
    // path and query keep their UTF-8 or escapes, and a bracketed IPv6 host is left alone.
    for (const auto& c : cases) EXPECT_EQ(AsciiHostURL(c.url), c.expected) << c.url;
}

}  // namespace
