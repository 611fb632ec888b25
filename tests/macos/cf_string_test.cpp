// Core Foundation string wrappers.
#include "CFTestSupport.h"
#include "macos/CFString.h"

using namespace macos;
using cftest::ExpectNilObject;

namespace {

using CFStringTest = cftest::CFWrapperTest;

// A wrapper whose reference is gone, to reach the holder checks.
struct Hollow : CFMutableString {
    Hollow() : CFMutableString(NoReference{}) {}
};

// The empty string, and the string with an embedded NUL built with an explicit length of 10, check
// that no byte is lost or cut off in either direction.
TEST_F(CFStringTest, TextRoundTripsUnchanged) {
    const std::string texts[] = {
        "",
        "abc",
        "Gr\xC3\xBC\xC3\x9F" "e",
        "\xF0\x9D\x84\x9E clef",            // beyond U+FFFF
        std::string("nul\0inside", 10),
    };
    for (const auto& t : texts) {
        CFString s(t);
        EXPECT_EQ(s.Value(), t);
        // The std::string conversion gives the same text as Value.
        EXPECT_EQ(std::string(s), t);
        CFMutableString m(t);
        EXPECT_EQ(m.Value(), t);
    }
    // Length counts UTF-16 units, so the character beyond U+FFFF counts as 2.
    EXPECT_EQ(CFString("\xF0\x9D\x84\x9E").Length(), 2);
    EXPECT_EQ(CFString().Length(), 0);
}

TEST_F(CFStringTest, EncodingsAndSubstrings) {
    CFString abc("abc");
    EXPECT_EQ(abc.UTF8String(), "abc");
    // With no encoding given, Value returns two bytes per character with the zero byte second, so
    // 3 characters give 6 bytes.
    EXPECT_EQ(abc.Value(std::nullopt), std::string("a\0b\0c\0", 6));
    // ASCIIString turns the trailing two-byte sequence into a single '?', while Latin-1 gives one
    // byte for it.
    EXPECT_EQ(CFString("caf\xC3\xA9").ASCIIString(), "caf?");
    EXPECT_EQ(CFString("caf\xC3\xA9").Value(kCFStringEncodingISOLatin1), "caf\xE9");
    // UTF-16BE gives the character beyond U+FFFF as two 16-bit units with the high byte first,
    // four bytes in all.
    EXPECT_EQ(CFString("\xF0\x9D\x84\x9E").Value(kCFStringEncodingUTF16BE), "\xD8\x34\xDD\x1E");

    auto abcd = std::make_shared<CFString>("abcd");
    // Characters counts from 1: start 1 with count 2 gives the first two letters.
    EXPECT_EQ(abcd->Characters(1, 2), "ab");
    // Start 2 with count 1 yields the whole four-byte character after "x", not half of it.
    EXPECT_EQ(CFString("x\xF0\x9D\x84\x9Ey").Characters(2, 1), "\xF0\x9D\x84\x9E");
    // The substring constructor counts from 0: offset 1 and length 2 of "abcd" give "bc". Offset 3
    // with length 2 would end past 4, so it raises.
    EXPECT_EQ(CFString(abcd, 1, 2).Value(), "bc");
    EXPECT_THROW(CFString(abcd, 3, 2), rt::OutOfBoundsException);
    auto m = abcd->GetMutableCopy();
    m->Truncate(2);
    EXPECT_EQ(m->Value(), "ab");
    EXPECT_EQ(abcd->Value(), "abcd");
    // Truncate rejects a length above the current 2, and also a negative one.
    EXPECT_THROW(m->Truncate(5), rt::OutOfBoundsException);
    EXPECT_THROW(m->Truncate(-1), rt::OutOfBoundsException);
}

TEST_F(CFStringTest, CopiesAreIndependent) {
    auto s = std::make_shared<CFString>("base");
    auto m = s->GetMutableCopy();
    m->Append(std::make_shared<CFString>("+more"));
    EXPECT_EQ(m->Value(), "base+more");
    EXPECT_EQ(s->Value(), "base");
    auto c = s->Copy();
    // Copy makes a new reference whose only count is the one the wrapper holds.
    EXPECT_NE(c->Handle(), s->Handle());
    EXPECT_EQ(c->GetRetainCount(), 1);
    auto fromOther = CFString(s);
    EXPECT_EQ(fromOther.Value(), "base");
    // An empty mutable string made from text can be filled.
    auto empty = CFMutableString::Operator_Convert("");
    empty->Append(s);
    EXPECT_EQ(empty->Value(), "base");
}

TEST_F(CFStringTest, Comparisons) {
    auto a = std::make_shared<CFString>("apple");
    // A null CFString pointer compares as -1 instead of raising, unlike Compare with a null
    // argument below.
    EXPECT_EQ(a->Operator_Compare(std::shared_ptr<CFString>()), -1);
    EXPECT_EQ(a->Operator_Compare(std::make_shared<CFString>("apple")), 0);
    EXPECT_EQ(a->Operator_Compare("banana"), -1);
    // Default comparison is case-sensitive and puts "Apple" before "apple"; the case-insensitive
    // flag makes "APPLE" equal.
    EXPECT_EQ(a->Operator_Compare("Apple"), 1);
    EXPECT_EQ(a->Compare(std::make_shared<CFString>("APPLE"), kCFCompareCaseInsensitive), 0);
    EXPECT_EQ(a->Operator_Add("s"), "apples");
    // Operator_AddRight puts the argument in front of the string.
    EXPECT_EQ(a->Operator_AddRight("an "), "an apple");
    EXPECT_THROW(a->Compare(nullptr, 0), rt::NilObjectException);
}

TEST_F(CFStringTest, Editing) {
    CFMutableString m("hello world");
    m.Capitalize();
    EXPECT_EQ(m.Value(), "Hello World");
    m.ToUppercase();
    EXPECT_EQ(m.Value(), "HELLO WORLD");
    m.ToLowercase();
    m.Delete(0, 6);
    EXPECT_EQ(m.Value(), "world");
    m.Insert(0, std::make_shared<CFString>(">"));
    EXPECT_EQ(m.Value(), ">world");
    // Padding to 9 characters from index 1 of "-=" adds 3 characters, "=-=", which gives
    // ">world=-=".
    m.Pad(9, std::make_shared<CFString>("-="), 1);
    EXPECT_EQ(m.Value(), ">world=-=");
    // Trim removes the given text only at the ends: the final '=' goes and the leading '>' stays.
    m.Trim(std::make_shared<CFString>("="));
    EXPECT_EQ(m.Value(), ">world=-");
    CFMutableString spaced("  x  ");
    // With no argument, Trim strips the spaces around "x".
    spaced.Trim();
    EXPECT_EQ(spaced.Value(), "x");
    struct Bad {
        const char* what;
        std::function<void()> f;
    } bad[] = {
        {"delete past end", [&] { m.Delete(5, 10); }},
        {"delete negative", [&] { m.Delete(-1, 1); }},
        {"insert past end", [&] { m.Insert(99, std::make_shared<CFString>("x")); }},
        {"pad from outside the pad", [&] { m.Pad(20, std::make_shared<CFString>("ab"), 2); }},
    };
    // Each out-of-range edit raises OutOfBoundsException. In the pad case, index 2 lies outside
    // the two-character pad "ab".
    for (auto& b : bad) EXPECT_THROW(b.f(), rt::OutOfBoundsException) << b.what;
    // The failed edits left the text as it was.
    EXPECT_EQ(m.Value(), ">world=-");
    EXPECT_THROW(m.Append(nullptr), rt::NilObjectException);
    EXPECT_THROW(m.Insert(0, nullptr), rt::NilObjectException);
}

TEST_F(CFStringTest, AWrapperWithoutAReferenceNamesTheOperation) {
    Hollow h;
    auto other = std::make_shared<CFString>("x");
    struct Case {
        std::function<void()> f;
        const char *method, *cls;
    } cases[] = {
        {[&] { h.Value(); }, "Value", "CFString"},
        {[&] { h.Characters(1, 1); }, "Value", "CFString"},
        {[&] { h.Operator_Compare("x"); }, "Value", "CFString"},
        {[&] { h.Length(); }, "Length", "CFString"},
        {[&] { h.GetMutableCopy(); }, "GetMutableCopy", "CFString"},
        {[&] { h.Copy(); }, "Copy", "CFString"},
        {[&] { h.Compare(other, 0); }, "Compare", "CFString"},
        {[&] { h.Append(other); }, "Append", "CFMutableString"},
        {[&] { h.Capitalize(); }, "Capitalize", "CFMutableString"},
        {[&] { h.Delete(0, 0); }, "Delete", "CFMutableString"},
        {[&] { h.Insert(0, other); }, "Insert", "CFMutableString"},
        {[&] { h.ToLowercase(); }, "ToLowercase", "CFMutableString"},
        {[&] { h.ToUppercase(); }, "ToUppercase", "CFMutableString"},
        {[&] { h.Pad(1, other, 0); }, "Pad", "CFMutableString"},
        {[&] { h.Trim(other); }, "Trim(CFString)", "CFMutableString"},
        {[&] { h.Trim(); }, "Trim", "CFMutableString"},
        {[&] { h.Truncate(0); }, "Length", "CFString"},
        {[&] { h.GetRetainCount(); }, "GetRetainCount", "CFObject"},
        {[&] { other->Equals(std::make_shared<Hollow>()); }, "Equals", "CFObject"},
        {[&] { other->Compare(std::make_shared<Hollow>(), 0); }, "Compare", "CFString"},
    };
    // Several calls report the operation they go through: Characters and Operator_Compare report
    // Value, and Truncate reports Length. A missing reference on the argument of Equals or Compare
    // is reported too.
    for (auto& c : cases) ExpectNilObject(c.f, c.method, c.cls, c.method);
}

}  // namespace
