// The header list and the module's text helpers.
#include <gtest/gtest.h>

#include "crawler/http/HTTPHeaders.h"
#include "crawler/http/HTTPModule.h"

namespace {

// A block of header lines, the separator between lines, and the name/value pairs expected in
// order.
struct ParseCase {
    const char* name;
    const char* block;
    const char* separator;
    std::vector<std::pair<std::string, std::string>> entries;
};
// Test names show the case name rather than the bytes of the case.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class HeaderParseTest : public ::testing::TestWithParam<ParseCase> {};

// Field and Value are 1-based with slot 0 holding "", so the vectors are one longer than Count().
TEST_P(HeaderParseTest, EntriesInOrder) {
    const ParseCase& c = GetParam();
    HTTPHeaders h;
    h.Parse(c.block, c.separator);
    ASSERT_EQ(h.Count(), static_cast<int>(c.entries.size()));
    ASSERT_EQ(h.Field.size(), c.entries.size() + 1);
    EXPECT_EQ(h.Field[0], "");
    for (size_t i = 0; i < c.entries.size(); ++i) {
        EXPECT_EQ(h.Field[i + 1], c.entries[i].first) << "entry " << i + 1;
        EXPECT_EQ(h.Value[i + 1], c.entries[i].second) << "entry " << i + 1;
    }
}

// The value starts after the first colon with its blank trimmed, and later colons stay in it. A
// blank before the colon stays in the name. A line starting with a blank or tab joins the value
// before it with one space, and is dropped if no header comes before it. A line without a colon
// gives an empty value. Duplicates stay as separate entries.
INSTANTIATE_TEST_SUITE_P(
    Table, HeaderParseTest,
    ::testing::Values(
        ParseCase{"ValueKeepsParameters", "Content-Type: text/html; charset=x", "\r\n",
                  {{"Content-Type", "text/html; charset=x"}}},
        ParseCase{"FoldedValue", "X-Note: one\r\n  two", "\r\n", {{"X-Note", "one two"}}},
        ParseCase{"BlankBeforeColonKept", "Server : a", "\r\n", {{"Server ", "a"}}},
        ParseCase{"LeadingContinuationDropped", "\tlost\r\nA: 1", "\r\n", {{"A", "1"}}},
        ParseCase{"ContinuationOfMiddleLine", "A: 1\r\nB: 2\r\n more\r\nC: 3", "\r\n",
                  {{"A", "1"}, {"B", "2 more"}, {"C", "3"}}},
        ParseCase{"LineWithoutColon", "junk\r\nA:", "\r\n", {{"junk", ""}, {"A", ""}}},
        ParseCase{"DuplicatesStay", "Set-Cookie: a=1\nSet-Cookie: b=2", "\n",
                  {{"Set-Cookie", "a=1"}, {"Set-Cookie", "b=2"}}},
        ParseCase{"CarriageReturnLines", "A: 1\rB: x:y", "\r", {{"A", "1"}, {"B", "x:y"}}},
        ParseCase{"EmptyBlock", "", "\r\n", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Both lookups match the name ignoring case and act on the first match only. On an empty list they
// return "" or do nothing.
TEST(HTTPHeadersTest, GetAndRemoveTakeTheFirstMatchIgnoringCase) {
    HTTPHeaders h;
    EXPECT_EQ(h.Get("x"), "");
    h.Remove("x");
    EXPECT_EQ(h.Count(), 0);

    h.Parse("Set-Cookie: a=1\r\nOther: o\r\nSet-Cookie: b=2", "\r\n");
    EXPECT_EQ(h.Get("set-cookie"), "a=1");
    h.Remove("SET-COOKIE");
    ASSERT_EQ(h.Count(), 2);
    EXPECT_EQ(h.Get("Set-Cookie"), "b=2");
    // Removing an entry shifts the later ones down while slot 0 stays empty.
    EXPECT_EQ(h.Field[1], "Other");
    EXPECT_EQ(h.Field[0], "");
}

TEST(HTTPHeadersTest, AddStripsCombineCopiesExactlyDataRenders) {
    HTTPHeaders h;
    EXPECT_EQ(h.Data(), "");
    // Add trims blanks from the name and the value, and Data writes each entry as "Name: value"
    // plus CR LF.
    h.Add("  Host ", " www.a.b  ");
    EXPECT_EQ(h.Data(), "Host: www.a.b\r\n");

    HTTPHeaders parsed;
    parsed.Parse("Server : a", "\r\n");
    // Combine copies entries as they are stored, so the blank in "Server " shows in the output.
    h.Combine(parsed);
    ASSERT_EQ(h.Count(), 2);
    EXPECT_EQ(h.Field[2], "Server ");
    EXPECT_EQ(h.Data(), "Host: www.a.b\r\nServer : a\r\n");

    h.Combine(h);   // with itself: each entry once more, no endless copying
    EXPECT_EQ(h.Count(), 4);
    h.Clear();
    EXPECT_EQ(h.Count(), 0);
    // Clear keeps the unused slot 0.
    EXPECT_EQ(h.Field.size(), 1u);
}

// Each function splits at the first marker and returns "" when the marker is missing or that side
// is empty.
TEST(HTTPModuleTest, GetAfterGetBeforeUnquote) {
    EXPECT_EQ(HTTPModule::GetAfter("a:b:c", ":"), "b:c");
    EXPECT_EQ(HTTPModule::GetBefore("a:b:c", ":"), "a");
    EXPECT_EQ(HTTPModule::GetAfter("abc", ":"), "");
    EXPECT_EQ(HTTPModule::GetBefore("abc", ":"), "");
    EXPECT_EQ(HTTPModule::GetBefore(":abc", ":"), "");
    EXPECT_EQ(HTTPModule::GetAfter("abc:", ":"), "");
    EXPECT_EQ(HTTPModule::GetAfter("xAy", "a"), "y");   // markers are found ignoring case

    // Quotes go only as one surrounding pair; a lone quote character gives "", and a quote at one
    // end only is kept.
    EXPECT_EQ(HTTPModule::Unquote("\""), "");
    EXPECT_EQ(HTTPModule::Unquote("\"abc"), "\"abc");
    EXPECT_EQ(HTTPModule::Unquote("\"\"abc\"\""), "\"abc\"");
    EXPECT_EQ(HTTPModule::Unquote("\"abc\""), "abc");
    EXPECT_EQ(HTTPModule::Unquote("abc"), "abc");
}

// Four non-empty dot-separated parts are required. "1a" and "300" pass, while a part written "00"
// does not.
TEST(HTTPModuleTest, IsIP) {
    struct {
        const char* text;
        bool ip;
    } cases[] = {
        {"10.0.0.1", true},   {"0.0.0.0", true},    {"127.0.0.1", true},  {"1a.2.3.4", true},
        {"300.1.1.1", true},  {"a.b.c.d", false},   {"10.0.0", false},    {"10.0.0.1.5", false},
        {"10..0.1", false},   {"10.00.0.1", false}, {"", false},          {"www.a.b.c", false},
    };
    for (const auto& c : cases) EXPECT_EQ(HTTPModule::IsIP(c.text), c.ip) << c.text;
}

}  // namespace
