// The client's text work that needs no peer: URL parsing, encoding, the User-Agent, forms and
// the chunked decoding.
#include <gtest/gtest.h>

#include "RecordingClient.h"
#include "platform/runtime/Text.h"

namespace {

// Each row gives the input, whether valid %XX escapes already in it are kept, whether reserved
// characters such as / ? = & are kept, and the expected output. A "%" without two hex digits after
// it is encoded even when escapes are kept, so "/a%4" becomes "/a%254". A byte outside ASCII
// becomes upper-case %XX. "~", quotes, "#" and CR LF are encoded even with both flags set.
TEST(URLEncodeTest, Table) {
    struct {
        const char* in;
        bool keepEscapes, keepReserved;
        const char* out;
    } cases[] = {
        {"/a%41", true, true, "/a%41"},
        {"/a%zz", true, true, "/a%25zz"},
        {"/a%4", true, true, "/a%254"},
        {"/a%41", false, true, "/a%2541"},
        {"/\xE9", true, true, "/%E9"},
        {"/a b?x=1&y=2", true, true, "/a%20b?x=1&y=2"},
        {"/a b?x=1&y=2", true, false, "%2Fa%20b%3Fx%3D1%26y%3D2"},
        {"Az09$-_.+!*(),", false, false, "Az09$-_.+!*(),"},
        {"~'\"#\r\n", true, true, "%7E%27%22%23%0D%0A"},
    };
    // The input is streamed into the failure message, so a failing row names itself.
    for (const auto& c : cases) EXPECT_EQ(BasicHTTP::URLEncode(c.in, c.keepEscapes, c.keepReserved), c.out) << c.in;
}

TEST(BasicHTTPTextTest, SetClientAndBase64) {
    RecordingClient client;
    // The blank and the slash are dropped from the name, and the version is written with one
    // decimal: 1.23 gives "1.2" and 2 gives "2.0".
    client.SetClient("My Agent/X", 1.23);
    EXPECT_EQ(client.Client, "MyAgentX/1.2");
    client.SetClient("MPSA", 2);
    EXPECT_EQ(client.Client, "MPSA/2.0");
    EXPECT_EQ(BasicHTTP::Base64("user:pass"), "dXNlcjpwYXNz");
    // Two input bytes leave the last group short, so one "=" pads it.
    EXPECT_EQ(BasicHTTP::Base64("ab"), "YWI=");
}

TEST(BasicHTTPTextTest, FormEncodingAndSetForm) {
    RecordingClient client;
    // "+" is escaped as %2B so that "+" can stand for a blank.
    EXPECT_EQ(client.FormEncode("a+b c"), "a%2Bb+c");
    // In a text with no CR LF pair, each lone LF or CR becomes %0D%0A.
    EXPECT_EQ(client.FormEncode("l1\nl2\rl3"), "l1%0D%0Al2%0D%0Al3");
    EXPECT_EQ(client.FormEncode("l1\r\nl2\n"), "l1%0D%0Al2%0A");   // a text with CR LF keeps its line ends
    EXPECT_EQ(client.FormEncode("x=1&y"), "x%3D1%26y");

    // Slot 0 of both lists is not used; pairs with an empty side are left out.
    client.SetForm({"", "q", "empty", "n m"}, {"", "a b", "", "1+1"}, true);
    // Each remaining pair is form-encoded and joined as name=value with "&": "n m" becomes "n+m"
    // and "1+1" becomes "1%2B1".
    EXPECT_EQ(client.FormData, "q=a+b&n+m=1%2B1");
    EXPECT_EQ(client.Command, "POST");
    EXPECT_EQ(client.FormContentType, "application/x-www-form-urlencoded");
    // Passing true to SetForm sets this flag; it also switches the command to POST with the
    // URL-encoded content type.
    EXPECT_TRUE(client.SendFormAfter);
    // ClearForm empties both the form data and the command.
    client.ClearForm();
    EXPECT_EQ(client.FormData, "");
    EXPECT_EQ(client.Command, "");
}

// One row holds the fields ParseURL is expected to set, and the cookie defaults it derives.
struct URLCase {
    const char* url;
    const char* address;
    int port;
    const char* path;
    const char* cookieDomain;
    const char* cookiePath;
    const char* user;
    const char* pass;
};

// The rows show: no scheme means http on port 80, an empty path becomes "/", and a fragment is
// dropped while a query stays. User data splits at its first ":", so "u:p:q" gives pass "p:q". An
// "@" after the first "/" stays in the path. A leading "www" is cut from the cookie domain, while
// "x.a.b" keeps all its labels, and an address is kept as it is.
TEST(ParseURLTest, FieldsFromGoodURLs) {
    const URLCase cases[] = {
        {"http://www.a.b/dir/page.html", "www.a.b", 80, "/dir/page.html", ".a.b", "/dir/", "", ""},
        {"  HTTP://www.a.b  ", "www.a.b", 80, "/", ".a.b", "", "", ""},
        {"a.b:8080/dir/sub/", "a.b", 8080, "/dir/sub/", ".a.b", "/dir/sub", "", ""},
        {"http://x.a.b/a.html", "x.a.b", 80, "/a.html", ".x.a.b", "/", "", ""},
        {"http://10.0.0.1/a b?x", "10.0.0.1", 80, "/a%20b?x", "10.0.0.1", "/a%20b", "", ""},
        {"http://u:p:q@www.a.b/", "www.a.b", 80, "/", ".a.b", "", "u", "p:q"},
        {"http://www.a.b/mail@x:y/", "www.a.b", 80, "/mail@x:y/", ".a.b", "/mail@x:y", "", ""},
        {"http://www.a.b/p.html#top", "www.a.b", 80, "/p.html", ".a.b", "/", "", ""},
        {"http://www.a.b/d/p.html?u=a/b.c", "www.a.b", 80, "/d/p.html?u=a/b.c", ".a.b", "/d/", "", ""},
        {"ftp://www.a.b/f", "www.a.b", 80, "/f", ".a.b", "/f", "", ""},
    };
    for (const auto& c : cases) {
        RecordingClient client;
        // ASSERT ends the whole test at the first URL that does not parse, since the field checks
        // would mean nothing.
        ASSERT_TRUE(client.ParseURL(c.url)) << c.url;
        EXPECT_EQ(client.ServerAddress, c.address) << c.url;
        EXPECT_EQ(client.ServerPort, c.port) << c.url;
        EXPECT_EQ(client.ServerPath, c.path) << c.url;
        EXPECT_EQ(client.Path, c.path) << c.url;
        EXPECT_EQ(client.Address, c.address) << c.url;
        EXPECT_EQ(client.Port, c.port) << c.url;
        EXPECT_EQ(client.CookieDomain, c.cookieDomain) << c.url;
        EXPECT_EQ(client.CookiePath, c.cookiePath) << c.url;
        EXPECT_EQ(client.User, c.user) << c.url;
        EXPECT_EQ(client.Pass, c.pass) << c.url;
        // The stored URL is the trimmed input, with the scheme's case as given and no encoding.
        EXPECT_EQ(client.OriginalURL, rt::TrimASCII(c.url));
        // A URL that parses raises no event.
        EXPECT_TRUE(client.events.empty()) << c.url;
    }
}

// A refused URL raises exactly two events in order, OperationError with its message and then
// Cancelled. An https scheme in any case gives kNoHTTPS rather than kBadURL.
TEST(ParseURLTest, BadURLsRaiseOperationErrorThenCancelled) {
    struct {
        const char* url;
        const char* message;
    } cases[] = {
        {"http://localhost/x", BasicHTTP::kBadURL},
        {"http://www.a.b:0/", BasicHTTP::kBadURL},
        {"http://www.a.b:70000/", BasicHTTP::kBadURL},
        {"http://user@localhost/", BasicHTTP::kBadURL},
        {"http://www.a.b\r\nX-Evil: 1/", BasicHTTP::kBadURL},
        {"gopher://www.a.b/", BasicHTTP::kBadURL},
        {"", BasicHTTP::kBadURL},
        {"https://www.a.b/", BasicHTTP::kNoHTTPS},
        {"HTTPS://www.a.b/", BasicHTTP::kNoHTTPS},
    };
    for (const auto& c : cases) {
        RecordingClient client;
        client.Get(c.url, 5);
        EXPECT_EQ(client.events, (std::vector<std::string>{std::string("OperationError:") + c.message, "Cancelled"}))
            << c.url;
        // The URL is refused before any connection is opened.
        EXPECT_FALSE(client.IsConnected());
    }
}

TEST(ParseURLTest, ProxyGetsTheWholeEncodedURL) {
    RecordingClient client;
    client.SetProxy("proxy.a.b", 3128, "pu", "pp");
    ASSERT_TRUE(client.ParseURL("www.c.d:81/a b\r\n"));
    EXPECT_EQ(client.Address, "proxy.a.b");
    EXPECT_EQ(client.Port, 3128);
    EXPECT_EQ(client.Path, "http://www.c.d:81/a%20b");
    ASSERT_TRUE(client.ParseURL("ftp://www.c.d/f"));
    // A scheme that is given is kept in the proxy path.
    EXPECT_EQ(client.Path, "ftp://www.c.d/f");
    client.ClearProxy();
    ASSERT_TRUE(client.ParseURL("http://www.c.d/f"));
    EXPECT_EQ(client.Address, "www.c.d");
    // Once the proxy is cleared, the server's own address is used and the proxy port reads 0.
    EXPECT_EQ(client.ProxyPort, 0);
}

// complete tells whether the terminating zero-size chunk was reached.
struct ChunkCase {
    const char* name;
    std::string body;
    std::string decoded;
    bool complete;
};
// Test names show the case name rather than the bytes of the case.
void PrintTo(const ChunkCase& c, std::ostream* os) { *os << c.name; }

class ChunkedTest : public ::testing::TestWithParam<ChunkCase> {};

TEST_P(ChunkedTest, Decodes) {
    const ChunkCase& c = GetParam();
    // The flag starts as the opposite of the expected value, so the check fails unless
    // DecodeChunked writes it.
    bool complete = !c.complete;
    EXPECT_EQ(BasicHTTP::DecodeChunked(c.body, &complete), c.decoded);
    EXPECT_EQ(complete, c.complete);
    // ParseChunked must return the same text without reporting completeness.
    EXPECT_EQ(BasicHTTP::ParseChunked(c.body), c.decoded);
}

// Trailers after the last chunk and ";" extensions are dropped, and hex sizes may be in either
// case: "1a" is 26 bytes and "A" is 10. A cut body returns the bytes read so far with complete
// false. A size that overflows stops decoding after "abc" even though a final "0" follows. A size
// that is not hex yields nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, ChunkedTest,
    ::testing::Values(
        ChunkCase{"OneChunk", "5\r\nhello\r\n0\r\n\r\n", "hello", true},
        ChunkCase{"TwoChunksAndTrailer", "3\r\nabc\r\n2\r\nde\r\n0\r\nX-T: 1\r\n\r\n", "abcde", true},
        ChunkCase{"Extension", "1a;name=v\r\nabcdefghijklmnopqrstuvwxyz\r\n0\r\n\r\n", "abcdefghijklmnopqrstuvwxyz", true},
        ChunkCase{"UpperCaseHex", "A\r\n0123456789\r\n0\r\n\r\n", "0123456789", true},
        ChunkCase{"LFOnlyLines", "3\nabc\n0\n\n", "abc", true},
        ChunkCase{"CutInsideChunk", "5\r\nhel", "hel", false},
        ChunkCase{"CutBeforeLastChunk", "5\r\nhello\r\n", "hello", false},
        ChunkCase{"CutInSizeLine", "5\r\nhello\r\n1", "hello", false},
        ChunkCase{"SizeBeyondData", "ffffffff\r\nabc", "abc", false},
        ChunkCase{"SizeOverflow", "3\r\nabc\r\n11111111111111111111\r\nxyz\r\n0\r\n\r\n", "abc", false},
        ChunkCase{"NotASize", "zz\r\nabc\r\n0\r\n\r\n", "", false},
        ChunkCase{"Empty", "", "", false},
        ChunkCase{"ZeroOnly", "0\r\n\r\n", "", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
