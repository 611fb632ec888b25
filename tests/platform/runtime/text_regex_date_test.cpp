// Regular expressions, the leading-number reading, Base64, dates and HTTP dates.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/runtime/Date.h"
#include "platform/runtime/RegEx.h"
#include "platform/runtime/RuntimeException.h"
#include "platform/runtime/Text.h"
#include "support/Guards.h"

using namespace rt;

TEST(RegEx, ByteOffsetsOnANonAsciiPageAndGroups) {
    // "é" and "→" are two and three bytes long: offsets count bytes, not characters.
    std::string page = "<p>caf\xC3\xA9 \xE2\x86\x92</p>\n<A class=x HREF = \"e.html\">E</A>"
                       "<a href=\"b.html\"\n>B</a>";
    RegEx re;
    // There are three groups: the tag up to the opening quote, the link target, and the rest of
    // the tag. SubExpressionCount then reports 4, with index 0 as the whole match.
    re.SearchPattern = "(<a [^>]*href\\s*=\\s*\")([^\"]+)([ \"][^>]*>)";
    // Matching ignores case, so the upper-case "<A ... HREF" tag is found. The negated classes
    // also take the newline inside the second tag.
    re.Options.CaseSensitive = false;
    re.Options.Greedy = true;
    auto m = re.Search(page, 0);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->SubExpressionStartB(0), static_cast<long>(page.find("<A class")));
    // The 17 comes from the bytes before "<A": "<p>caf" is 6, "é" 2, the space 1, "→" 3, "</p>" 4
    // and the newline 1. Counting each of those two characters as one gives 14.
    EXPECT_EQ(m->SubExpressionStartB(0), 17);   // 14 if it counted characters
    EXPECT_EQ(m->SubExpressionString(2), "e.html");
    // The whole match counts as one of the four, next to the three groups.
    EXPECT_EQ(m->SubExpressionCount(), 4);
    // Each search resumes at the previous match's byte start plus its length, just past that tag's
    // closing ">".
    auto m2 = re.Search(page, m->SubExpressionStartB(0) + m->MatchLength());
    ASSERT_TRUE(m2);
    EXPECT_EQ(m2->SubExpressionString(2), "b.html");   // the tag spans a line break
    // With no link left, Search returns an empty result, which tests false.
    EXPECT_FALSE(re.Search(page, m2->SubExpressionStartB(0) + m2->MatchLength()));
}

TEST(RegEx, BadPatternAndReplace) {
    RegEx bad;
    bad.SearchPattern = "(unclosed";
    // The unbalanced parenthesis is only reported when Search runs, since the assignment above is
    // outside the throw check.
    EXPECT_THROW(bad.Search("x", 0), RegExSearchPatternException);

    RegEx re;
    re.SearchPattern = "(\\w+)@(\\w+)";
    // "\2" and "\1" name the captured groups, so "a@b" turns into "b at a".
    re.ReplacementPattern = "\\2 at \\1";
    re.Options.ReplaceAllMatches = true;
    EXPECT_EQ(re.Replace("a@b, c@d."), "b at a, d at c.");
    // Without ReplaceAllMatches, only the first match is rewritten and "c@d" stays as it is.
    re.Options.ReplaceAllMatches = false;
    EXPECT_EQ(re.Replace("a@b, c@d."), "b at a, c@d.");
}

TEST(Text, LeadingNumberReading) {
    struct {
        const char* text;
        double value;
    } cases[] = {
        {"200 OK", 200}, {"  -12.5px", -12.5}, {"+7", 7}, {"abc", 0}, {"", 0},
        {"3.", 3}, {".5", 0.5}, {"1e3", 1}, {"-", 0}, {"\t42", 42}, {"0x10", 0},
    };
    // Val reads only a leading decimal number after blanks and a sign. "1e3" stops before the
    // exponent to give 1, "0x10" stops at the x to give 0, and text with no digits gives 0.
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(Val(c.text), c.value) << c.text;
    // A number too large for 64 bits clamps to INT64_MAX instead of wrapping.
    EXPECT_EQ(ValInt("99999999999999999999999"), INT64_MAX);
    EXPECT_EQ(ValInt("404 Not Found"), 404);
}

TEST(Text, Base64AndCaseHelpers) {
    struct {
        std::string plain, encoded;
    } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"user:pa ss", "dXNlcjpwYSBzcw=="},
                 {std::string("\0\xff\x10", 3), "AP8Q"}};
    // Each pair is checked both ways. One trailing byte pads with two "=", two bytes with one. The
    // last case uses the length constructor so its leading NUL survives.
    for (const auto& c : cases) {
        EXPECT_EQ(Base64Encode(c.plain), c.encoded);
        EXPECT_EQ(Base64Decode(c.encoded), c.plain);
    }
    // Decoding skips the CR and LF between groups of four.
    EXPECT_EQ(Base64Decode("Zm9v\r\nYmFy"), "foobar");
    // Positions are 1-based, and 0 means absent. "TYPE" starts at character 9, so a search from 10
    // finds nothing.
    EXPECT_EQ(InStrIgnoreCase(1, "Content-TYPE: x", "type"), 9u);
    EXPECT_EQ(InStrIgnoreCase(10, "Content-TYPE: x", "type"), 0u);
    EXPECT_TRUE(EqualsIgnoreCase("Set-Cookie", "set-cookie"));
    EXPECT_EQ(TrimASCII(" \t a b \r\n"), "a b");
}

TEST(Text, PrefixSuffixPercentEncodingAndUTF8) {
    EXPECT_TRUE(StartsWithIgnoreCase("HTTP://www.a.b/", "http://"));
    EXPECT_TRUE(StartsWithIgnoreCase("abc", ""));
    EXPECT_FALSE(StartsWithIgnoreCase("htt", "http"));
    // A leading blank is not skipped before comparing.
    EXPECT_FALSE(StartsWithIgnoreCase(" http://", "http://"));
    EXPECT_TRUE(EndsWithIgnoreCase("www.Example.ORG", ".org"));
    // A suffix longer than the text never matches.
    EXPECT_FALSE(EndsWithIgnoreCase("org", ".org"));

    struct {
        std::string in, keep;
        bool keepEscapes;
        std::string out;
    } encodings[] = {
        {"a b/c?d=1&e", "", false, "a%20b%2Fc%3Fd%3D1%26e"},
        {"a b/c?d=1&e", "/?=&", false, "a%20b/c?d=1&e"},
        {"100%25 %zz%4", "", true, "100%25%20%25zz%254"},   // only a "%" with two hex digits stays
        {"100%25", "", false, "100%2525"},
        {std::string("\0\xff\x7f", 3), "", false, "%00%FF%7F"},   // NUL is never kept, whatever `keep` says
        {std::string("\0", 1), std::string("\0", 1), false, "%00"},
        {"caf\xc3\xa9", "", false, "caf%C3%A9"},
    };
    // With keepEscapes, an existing "%" plus two hex digits is left alone. A stray "%" becomes
    // "%25", and hex is written upper-case.
    for (const auto& e : encodings) EXPECT_EQ(PercentEncode(e.in, e.keep, e.keepEscapes), e.out) << e.in;

    struct {
        char32_t cp;
        std::string utf8;
    } points[] = {{U'A', "A"},           {0x7F, "\x7f"},         {0x80, "\xc2\x80"},   {0x7FF, "\xdf\xbf"},
                  {0x800, "\xe0\xa0\x80"}, {0xFFFF, "\xef\xbf\xbf"}, {0x10000, "\xf0\x90\x80\x80"},
                  {0x10FFFF, "\xf4\x8f\xbf\xbf"},
                  // No scalar value: a surrogate or a number beyond Unicode becomes U+FFFD.
                  {0xD800, "\xef\xbf\xbd"}, {0x110000, "\xef\xbf\xbd"}};
    for (const auto& p : points) {
        // Starting from "x" shows that AppendUTF8 appends to the string rather than replacing it.
        std::string out = "x";
        AppendUTF8(out, p.cp);
        EXPECT_EQ(out, "x" + p.utf8) << std::hex << static_cast<uint32_t>(p.cp);
    }
}

TEST(Date, SqlTextsAndArithmeticInLocalTime) {
    // The TZ guard is declared later, so it is destroyed first. This tzset therefore rereads the
    // restored zone.
    testenv::Finally zone([] { tzset(); });   // once TZ is back
    testenv::ScopedEnv tz("TZ", "America/New_York");
    // The C library only picks up the new TZ once tzset runs.
    tzset();
    Date d = Date::FromParts(2024, 2, 28, 23, 30, 0);
    EXPECT_EQ(d.SQLDate(), "2024-02-28");
    d.AddDays(1);
    EXPECT_EQ(d.SQLDate(), "2024-02-29");   // leap day
    d.AddDays(1);
    EXPECT_EQ(d.SQLDateTime(), "2024-03-01 23:30:00");
    // The next day is when New York clocks move forward. A fixed 24 hours would read 13:00, so
    // AddDays must step by calendar day.
    Date dst = Date::FromParts(2024, 3, 9, 12, 0, 0);
    dst.AddDays(1);   // across the clock change the wall time stays the same
    EXPECT_EQ(dst.SQLDateTime(), "2024-03-10 12:00:00");
    auto parsed = Date::FromSQLDate("2007-12-31");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->Year(), 2007);
    EXPECT_EQ(parsed->Month(), 12);
    EXPECT_EQ(parsed->Day(), 31);
    // Both malformed text and a month of 13 give an empty result.
    EXPECT_FALSE(Date::FromSQLDate("0"));
    EXPECT_FALSE(Date::FromSQLDate("2007-13-01"));
    Date t;
    double total = d.TotalSeconds();
    // Going through TotalSeconds and SetTotalSeconds must reproduce the same wall time.
    t.SetTotalSeconds(total);
    EXPECT_EQ(t.SQLDateTime(), d.SQLDateTime());
}

TEST(Date, HttpDateForms) {
    const int64_t t = 784111777;   // Sun, 06 Nov 1994 08:49:37 GMT
    struct {
        const char* text;
        std::optional<int64_t> expect;
    } cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", t},
        {"Sunday, 06-Nov-94 08:49:37 GMT", t},
        {"Sun Nov  6 08:49:37 1994", t},
        {"Thu, 01 Jan 2030 00:00:00 GMT", 1893456000},
        {"Sun, 31 Feb 1994 08:49:37 GMT", std::nullopt},
        {"06 Nov 1994", std::nullopt},
        {"", std::nullopt},
        {"Sun, 06 Nov 1994 25:49:37 GMT", std::nullopt},
    };
    // The three forms HTTP allows all give the same instant. An impossible day or hour, a missing
    // time or empty text give nullopt.
    for (const auto& c : cases) EXPECT_EQ(ParseHTTPDate(c.text), c.expect) << c.text;
    // Formatting always writes only the first, comma form.
    EXPECT_EQ(FormatHTTPDate(t), "Sun, 06 Nov 1994 08:49:37 GMT");
}

TEST(Date, CookieDatesAreReadLeniently) {
    struct {
        const char* text;
        std::optional<int64_t> expect;
    } cases[] = {
        {"Thu, 01 Jan 2030 00:00:00 GMT", 1893456000},
        {"Thu, 01-Jan-30 00:00:00 GMT", 1893456000},
        {"Wed, 09 Jun 2021 10:18:14 GMT", 1623233894},
        {"09 Jun 2021 10:18:14", 1623233894},
        {"Jun 9 10:18:14 2021", 1623233894},
        {"Thu, 01 Jan 1600 00:00:00 GMT", std::nullopt},
        {"no date here", std::nullopt},
    };
    // Cookie dates may drop the weekday or the zone, or put the year last, and still parse. A year
    // as early as 1600 and text with no date are refused.
    for (const auto& c : cases) EXPECT_EQ(ParseCookieDate(c.text), c.expect) << c.text;
}
