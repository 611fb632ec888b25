// The Core Foundation stand-in: counts, callbacks, text, ranges, numbers, property lists.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/cflite/CoreFoundation.h"

namespace {

// Every test must give back every object it made.
class CFLite : public ::testing::Test {
protected:
    // Takes the live-object count at the start of each test rather than assuming zero, so shared
    // constants and objects held outside the test do not count against it.
    void SetUp() override { live = CFLiteGetLiveObjectCount(); }
    // A lower count fails as well as a higher one: a higher count means something was not
    // released, and a lower one means something was released more often than it was retained.
    void TearDown() override { EXPECT_EQ(CFLiteGetLiveObjectCount(), live) << "objects leaked or freed twice"; }
    CFIndex live = 0;
};

// Returns a new string that the caller owns and must release; as tested further down, malformed
// UTF-8 gives nullptr instead.
CFStringRef Str(const char* utf8) { return CFStringCreateWithCString(nullptr, utf8, kCFStringEncodingUTF8); }

std::string Utf8(CFStringRef s) {
    // The buffer is sized from the largest UTF-8 size the string's length can need, plus one byte
    // for the terminating zero, so the conversion below does not fail for lack of room.
    std::vector<char> buf(size_t(CFStringGetMaximumSizeForEncoding(CFStringGetLength(s), kCFStringEncodingUTF8) + 1));
    // A fixed marker text on failure makes the caller's comparison fail visibly instead of reading
    // an unfilled buffer.
    if (!CFStringGetCString(s, buf.data(), CFIndex(buf.size()), kCFStringEncodingUTF8)) return "<failed>";
    return buf.data();
}

TEST_F(CFLite, RetainCountsAreObservableAndBalanced) {
    CFStringRef s = Str("x");
    EXPECT_EQ(CFGetRetainCount(s), 1);
    CFRetain(s);
    EXPECT_EQ(CFGetRetainCount(s), 2);
    CFRelease(s);
    EXPECT_EQ(CFGetRetainCount(s), 1);
    EXPECT_EQ(CFLiteGetLiveObjectCount(), live + 1);
    CFRelease(s);
    EXPECT_EQ(CFLiteGetLiveObjectCount(), live);

    // The shared constants count too, and are never freed.
    CFIndex before = CFGetRetainCount(kCFBooleanTrue);
    // The constant's count is compared with its own earlier value, since other holders may have
    // retained it; releasing it back to that value does not free it.
    CFRetain(kCFBooleanTrue);
    EXPECT_EQ(CFGetRetainCount(kCFBooleanTrue), before + 1);
    CFRelease(kCFBooleanTrue);
    EXPECT_EQ(CFGetRetainCount(kCFBooleanTrue), before);
}

TEST_F(CFLite, ReferencesArePointerWide) {
    static_assert(sizeof(CFIndex) == 8 && sizeof(CFTypeRef) == sizeof(void*));
    static_assert(sizeof(CFArrayCallBacks) == 5 * sizeof(void*));
    static_assert(sizeof(CFDictionaryKeyCallBacks) == 6 * sizeof(void*));
    // A number of type Long or CFIndex is read as wide as those are here.
    long big = 0x123456789AL;
    // 0x123456789A needs more than 32 bits, so it only comes back whole if a Long is read eight
    // bytes wide.
    CFNumberRef n = CFNumberCreate(nullptr, kCFNumberLongType, &big);
    long long back = 0;
    EXPECT_TRUE(CFNumberGetValue(n, kCFNumberLongLongType, &back));
    EXPECT_EQ(back, big);
    // A number made as Long reports SInt64 as its kind, not the type it was made with.
    EXPECT_EQ(CFNumberGetType(n), kCFNumberSInt64Type);
    CFRelease(n);
}

// Counts the calls made by the array's callbacks; it is global because the callbacks receive no
// context pointer.
struct CallbackLog {
    int retains = 0, releases = 0, equals = 0;
};
CallbackLog gLog;
// Hands back the same pointer, which is what the array stores; the ints are stack variables and
// are never freed, so counting is all these callbacks do.
const void* LogRetain(CFAllocatorRef, const void* v) { ++gLog.retains; return v; }
void LogRelease(CFAllocatorRef, const void*) { ++gLog.releases; }
Boolean LogEqual(const void* a, const void* b) { ++gLog.equals; return a == b; }

TEST_F(CFLite, ArrayCallsItsCallbacksForEveryElementItKeepsAndDrops) {
    // gLog is shared by every test that uses these callbacks, so it is reset first.
    gLog = {};
    // In field order: version 0, retain, release, no copy-description function, equal.
    CFArrayCallBacks cb = {0, LogRetain, LogRelease, nullptr, LogEqual};
    int a = 1, b = 2, c = 3;
    CFMutableArrayRef arr = CFArrayCreateMutable(nullptr, 0, &cb);
    CFArrayAppendValue(arr, &a);
    CFArrayAppendValue(arr, &b);
    CFArrayInsertValueAtIndex(arr, 0, &c);
    // Each of the three insertions retains once; the array is now [c, a, b].
    EXPECT_EQ(gLog.retains, 3);
    CFArraySetValueAtIndex(arr, 1, &c);   // replaces a: one retain, one release
    EXPECT_EQ(gLog.retains, 4);
    EXPECT_EQ(gLog.releases, 1);
    // Finding b at index 2 requires the equal callback, so at least one call is logged.
    EXPECT_TRUE(CFArrayContainsValue(arr, CFRangeMake(0, CFArrayGetCount(arr)), &b));
    EXPECT_GT(gLog.equals, 0);
    // Removing index 0 drops c, giving [c, b] and the second release.
    CFArrayRemoveValueAtIndex(arr, 0);
    EXPECT_EQ(gLog.releases, 2);
    CFRelease(arr);
    // Freeing the array releases its two remaining elements: 2 + 2 = 4, matching the four retains.
    EXPECT_EQ(gLog.releases, 4);
    EXPECT_EQ(gLog.retains, gLog.releases);
}

TEST_F(CFLite, ContainersWithTypeCallbacksRetainTheirElements) {
    CFStringRef s = Str("elem");
    // The type callbacks retain through CFRetain, so the string's own count shows each container's
    // hold.
    CFMutableArrayRef arr = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    CFArrayAppendValue(arr, s);
    EXPECT_EQ(CFGetRetainCount(s), 2);
    // The copy retains every element again, taking the count from 2 to 3.
    CFMutableArrayRef copy = CFArrayCreateMutableCopy(nullptr, 0, arr);
    EXPECT_EQ(CFGetRetainCount(s), 3);
    // Removing everything from arr drops only arr's hold; the copy still holds the string.
    CFArrayRemoveAllValues(arr);
    EXPECT_EQ(CFGetRetainCount(s), 2);
    CFRelease(copy);
    CFRelease(arr);
    EXPECT_EQ(CFGetRetainCount(s), 1);
    CFRelease(s);
}

TEST_F(CFLite, OutOfRangeIndexesAndRangesTouchNothing) {
    CFMutableArrayRef arr = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    CFStringRef s = Str("a");
    CFArrayAppendValue(arr, s);
    // With one element, index 1 is past the end; both bad indexes return nullptr rather than
    // reading out of bounds.
    EXPECT_EQ(CFArrayGetValueAtIndex(arr, 1), nullptr);
    EXPECT_EQ(CFArrayGetValueAtIndex(arr, -1), nullptr);
    // With a count of 1, index 5, index 3 and insert position 3 are all out of range; each call is
    // ignored.
    CFArrayRemoveValueAtIndex(arr, 5);
    CFArrayExchangeValuesAtIndices(arr, 0, 3);
    CFArrayInsertValueAtIndex(arr, 3, s);
    // A count of 1, together with the balanced live count at TearDown, shows that none of the
    // three calls changed or retained anything.
    EXPECT_EQ(CFArrayGetCount(arr), 1);
    const void* out[2] = {nullptr, nullptr};
    // The range 0..2 runs past a count of 1, so the whole call is refused and out[0] stays
    // nullptr, even though index 0 exists.
    CFArrayGetValues(arr, CFRangeMake(0, 2), out);
    EXPECT_EQ(out[0], nullptr);

    const UInt8 bytes[4] = {1, 2, 3, 4};
    CFMutableDataRef d = CFDataCreateMutable(nullptr, 0);
    CFDataAppendBytes(d, bytes, 4);
    UInt8 buf[8];
    std::memset(buf, 0xAA, sizeof buf);
    // Location 2 plus length 5 ends at 7, past a length of 4, so nothing is copied and buf keeps
    // its 0xAA fill.
    CFDataGetBytes(d, CFRangeMake(2, 5), buf);
    EXPECT_EQ(buf[0], 0xAA);
    // 3 + 2 = 5 exceeds 4, the next call has a negative location, and the one after a negative
    // length; all three leave the data at 4 bytes.
    CFDataDeleteBytes(d, CFRangeMake(3, 2));
    CFDataReplaceBytes(d, CFRangeMake(-1, 1), bytes, 1);
    CFDataSetLength(d, -4);
    EXPECT_EQ(CFDataGetLength(d), 4);

    CFMutableStringRef m = CFStringCreateMutableCopy(nullptr, 0, s);
    // m is the one-character "a": the range 0..2 and insert position 2 both lie beyond its length,
    // so neither edit happens.
    CFStringDelete(m, CFRangeMake(0, 2));
    CFStringInsert(m, 2, s);
    EXPECT_EQ(CFStringGetLength(m), 1);
    // The range 1..2 ends past the length of 1, so no substring is made and there is nothing to
    // release.
    EXPECT_EQ(CFStringCreateWithSubstring(nullptr, s, CFRangeMake(1, 1)), nullptr);

    // Immutable objects refuse changes.
    CFStringAppend(reinterpret_cast<CFMutableStringRef>(const_cast<__CFString*>(s)), s);
    // The string keeps its length even though it was handed to a mutating call through a cast.
    EXPECT_EQ(CFStringGetLength(s), 1);

    CFRelease(m);
    CFRelease(d);
    CFRelease(arr);
    CFRelease(s);
}

TEST_F(CFLite, StringsKeepNonBMPTextAndCountUTF16Units) {
    const char* text = "a\xF0\x9D\x84\x9E" "b";   // a, U+1D11E, b
    CFStringRef s = Str(text);
    // U+1D11E lies outside the BMP and is stored as a surrogate pair, so the length is 1 + 2 + 1 =
    // 4 UTF-16 units.
    EXPECT_EQ(CFStringGetLength(s), 4);
    EXPECT_EQ(Utf8(s), text);
    // Index 1 is the high surrogate of the pair.
    EXPECT_EQ(CFStringGetCharacterAtIndex(s, 1), 0xD834);
    char small[4];
    // In UTF-8 the text needs 1 + 4 + 1 = 6 bytes plus the terminator, and only 4 are given, so
    // the call reports failure.
    EXPECT_FALSE(CFStringGetCString(s, small, sizeof small, kCFStringEncodingUTF8));
    char ascii[16];
    // There is room here; ASCII fails because it cannot represent the non-ASCII character.
    EXPECT_FALSE(CFStringGetCString(s, ascii, sizeof ascii, kCFStringEncodingASCII));
    UniChar units[5];
    // sizeof units * 1 is 10 bytes: four UTF-16 units (8 bytes) plus a two-byte zero, an exact
    // fit, which units[4] == 0 then checks.
    ASSERT_TRUE(CFStringGetCString(s, reinterpret_cast<char*>(units), sizeof units * 1, kCFStringEncodingUnicode));
    EXPECT_EQ(units[2], 0xDD1E);
    EXPECT_EQ(units[4], 0);
    CFRelease(s);
    // Malformed UTF-8 is refused.
    EXPECT_EQ(Str("\xC3("), nullptr);
}

TEST_F(CFLite, StringEditingOperations) {
    // Each case copies start into a mutable string, applies one edit, and compares the UTF-8
    // result with expected.
    struct Case {
        const char* start;
        void (*edit)(CFMutableStringRef);
        const char* expected;
    } cases[] = {
        {"hello wORLD", [](CFMutableStringRef m) { CFStringCapitalize(m, nullptr); }, "Hello World"},
        {"Stra\xC3\x9F" "e", [](CFMutableStringRef m) { CFStringUppercase(m, nullptr); }, "STRASSE"},
        {"\xC3\x84" "BC", [](CFMutableStringRef m) { CFStringLowercase(m, nullptr); }, "\xC3\xA4" "bc"},
        {"  \t x y \n", [](CFMutableStringRef m) { CFStringTrimWhitespace(m); }, "x y"},
        {"--x--", [](CFMutableStringRef m) { CFStringRef t = Str("-"); CFStringTrim(m, t); CFRelease(t); }, "x"},
        {"ab", [](CFMutableStringRef m) { CFStringRef p = Str("xyz"); CFStringPad(m, p, 6, 1); CFRelease(p); }, "abyzxy"},
        {"abcdef", [](CFMutableStringRef m) { CFStringPad(m, nullptr, 3, 0); }, "abc"},
        {"ab", [](CFMutableStringRef m) { CFStringAppend(m, m); }, "abab"},
    };
    // Worked cases: ß uppercases to "SS", so the string grows; padding "ab" to 6 with "xyz" from
    // index 1 cycles the pad as "yzxy"; padding to 3 with no pad string cuts "abcdef" to "abc";
    // appending m to itself shows the source may be the target.
    for (const auto& c : cases) {
        CFStringRef s = Str(c.start);
        CFMutableStringRef m = CFStringCreateMutableCopy(nullptr, 0, s);
        // Edits that create a helper string release it themselves, which keeps the live count
        // balanced.
        c.edit(m);
        EXPECT_EQ(Utf8(m), c.expected) << c.start;
        CFRelease(m);
        CFRelease(s);
    }
}

TEST_F(CFLite, StringComparisonHonoursItsFlags) {
    struct Case {
        const char *a, *b;
        CFStringCompareFlags flags;
        CFComparisonResult expected;
    } cases[] = {
        {"abc", "abd", 0, kCFCompareLessThan},
        {"abc", "ABC", 0, kCFCompareGreaterThan},
        {"abc", "ABC", kCFCompareCaseInsensitive, kCFCompareEqualTo},
        {"file9", "file10", 0, kCFCompareGreaterThan},
        {"file9", "file10", kCFCompareNumerically, kCFCompareLessThan},
        {"file010", "file10", kCFCompareNumerically, kCFCompareEqualTo},
        {"e\xCC\x81", "\xC3\xA9", kCFCompareNonliteral, kCFCompareEqualTo},
    };
    // Default comparison goes by code unit, so "abc" > "ABC" and "file9" > "file10" because '9' >
    // '1'; the numeric flag compares digit runs by value, so 9 < 10 and 010 equals 10; nonliteral
    // treats e plus a combining acute as equal to precomposed é.
    for (const auto& c : cases) {
        CFStringRef a = Str(c.a), b = Str(c.b);
        EXPECT_EQ(CFStringCompare(a, b, c.flags), c.expected) << c.a << " vs " << c.b;
        CFRelease(a);
        CFRelease(b);
    }
}

TEST_F(CFLite, DictionaryFindsKeysByValueAndNullKeysAreNotFound) {
    CFMutableDictionaryRef d = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                         &kCFTypeDictionaryValueCallBacks);
    // k1 and k2 are distinct objects with equal text, so the lookups below only succeed if keys
    // are matched by value, not by pointer.
    CFStringRef k1 = Str("key"), k2 = Str("key"), v1 = Str("one"), v2 = Str("two");
    CFDictionarySetValue(d, k1, v1);
    EXPECT_EQ(CFDictionaryGetValue(d, k2), v1);
    CFDictionarySetValue(d, k2, v2);   // replaces the value under the equal key
    EXPECT_EQ(CFDictionaryGetCount(d), 1);
    // Replacing the value released v1 back to its creation count and retained v2 once.
    EXPECT_EQ(CFGetRetainCount(v1), 1);
    EXPECT_EQ(CFGetRetainCount(v2), 2);
    // A null key is never found, and setting or removing one leaves the count at 1.
    EXPECT_EQ(CFDictionaryGetValue(d, nullptr), nullptr);
    EXPECT_FALSE(CFDictionaryContainsKey(d, nullptr));
    CFDictionarySetValue(d, nullptr, v1);
    CFDictionaryRemoveValue(d, nullptr);
    EXPECT_EQ(CFDictionaryGetCount(d), 1);
    CFDictionaryRemoveValue(d, k1);
    EXPECT_EQ(CFDictionaryGetCount(d), 0);
    EXPECT_EQ(CFGetRetainCount(k1), 1);
    // Each of the five was created in this test and is owned once here.
    for (CFTypeRef r : {CFTypeRef(d), CFTypeRef(k1), CFTypeRef(k2), CFTypeRef(v1), CFTypeRef(v2)}) CFRelease(r);
}

// Carries the dictionary and two counters through the void* context, because the apply callbacks
// are captureless lambdas that cannot capture.
struct Walk {
    CFDictionaryRef dict;
    int outer = 0, inner = 0;
};

TEST_F(CFLite, DictionaryWalksMayNestEachWithItsOwnContext) {
    CFStringRef keys[3] = {Str("a"), Str("b"), Str("c")};
    CFStringRef values[3] = {Str("1"), Str("2"), Str("3")};
    CFDictionaryRef d = CFDictionaryCreate(nullptr, reinterpret_cast<const void**>(keys),
                                           reinterpret_cast<const void**>(values), 3,
                                           &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    Walk w{d};
    CFDictionaryApplyFunction(
        d,
        [](const void*, const void*, void* ctx) {
            auto* walk = static_cast<Walk*>(ctx);
            ++walk->outer;
            // Starts a second walk over the same dictionary while the outer one is running,
            // passing its own context pointer.
            CFDictionaryApplyFunction(walk->dict, [](const void*, const void*, void* c) { ++static_cast<Walk*>(c)->inner; },
                                      walk);
        },
        &w);
    EXPECT_EQ(w.outer, 3);
    // Three outer visits, each walking three entries, give 3 × 3 = 9.
    EXPECT_EQ(w.inner, 9);
    CFRelease(d);
    for (int i = 0; i < 3; ++i) {
        CFRelease(keys[i]);
        CFRelease(values[i]);
    }
}

TEST_F(CFLite, NumbersKeepTheirKindAndConvert) {
    // Holds the type the number is made with, the input value, the kind it should report, and
    // whether that kind is a float.
    struct Case {
        CFNumberType type;
        double in;
        CFNumberType kept;
        bool isFloat;
    } cases[] = {
        {kCFNumberSInt8Type, -5, kCFNumberSInt8Type, false},
        {kCFNumberShortType, 300, kCFNumberSInt16Type, false},
        {kCFNumberIntType, 70000, kCFNumberSInt32Type, false},
        {kCFNumberCFIndexType, 1e12, kCFNumberSInt64Type, false},
        {kCFNumberFloatType, 0.5, kCFNumberFloat32Type, true},
        {kCFNumberDoubleType, 0.1, kCFNumberFloat64Type, true},
    };
    for (const auto& c : cases) {
        unsigned char buf[8] = {};
        // The switch is on kept, not type, so the value is written at the width that type is
        // stored at; for example, Short 300 is written as a two-byte int16.
        switch (c.kept) {
        case kCFNumberSInt8Type: { int8_t v = int8_t(c.in); std::memcpy(buf, &v, 1); break; }
        case kCFNumberSInt16Type: { int16_t v = int16_t(c.in); std::memcpy(buf, &v, 2); break; }
        case kCFNumberSInt32Type: { int32_t v = int32_t(c.in); std::memcpy(buf, &v, 4); break; }
        case kCFNumberSInt64Type: { int64_t v = int64_t(c.in); std::memcpy(buf, &v, 8); break; }
        case kCFNumberFloat32Type: { float v = float(c.in); std::memcpy(buf, &v, 4); break; }
        // Doubles are copied as they are; 0.1 is only exact this way, since float(0.1) would not
        // equal 0.1.
        default: std::memcpy(buf, &c.in, 8);
        }
        CFNumberRef n = CFNumberCreate(nullptr, c.type, buf);
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(CFNumberGetType(n), c.kept);
        EXPECT_EQ(bool(CFNumberIsFloatType(n)), c.isFloat);
        double d = 0;
        // Every kind converts to Float64, and each input is exactly representable in its kind, so
        // EXPECT_DOUBLE_EQ can match.
        CFNumberGetValue(n, kCFNumberFloat64Type, &d);
        EXPECT_DOUBLE_EQ(d, c.in);
        CFRelease(n);
    }
    // Lossy conversions say so, and saturate instead of overflowing.
    double big = 1e20;
    CFNumberRef n = CFNumberCreate(nullptr, kCFNumberFloat64Type, &big);
    int32_t i32 = 0;
    // 1e20 cannot fit an int32: the call returns false and stores INT32_MAX instead of a wrapped
    // value.
    EXPECT_FALSE(CFNumberGetValue(n, kCFNumberSInt32Type, &i32));
    EXPECT_EQ(i32, INT32_MAX);
    int one = 1;
    CFNumberRef small = CFNumberCreate(nullptr, kCFNumberIntType, &one);
    // Comparison works across an integer kind and a float kind.
    EXPECT_EQ(CFNumberCompare(small, n, nullptr), kCFCompareLessThan);
    // Type 99 is refused, so no number is made and nothing needs releasing.
    EXPECT_EQ(CFNumberCreate(nullptr, 99, &one), nullptr);
    CFRelease(small);
    CFRelease(n);
}

TEST_F(CFLite, DatesCountFromTheUTCReference) {
    CFDateRef d = CFDateCreate(nullptr, 60.5);
    EXPECT_DOUBLE_EQ(CFDateGetAbsoluteTime(d), 60.5);
    CFRelease(d);
    // Adding kCFAbsoluteTimeIntervalSince1970 turns absolute time into Unix time for comparison
    // with time(), within 5 seconds.
    double now = CFAbsoluteTimeGetCurrent() + kCFAbsoluteTimeIntervalSince1970;
    EXPECT_NEAR(now, double(time(nullptr)), 5.0);
}

// Returns an empty string when writing fails, which the date test uses to detect a refused date;
// the data object is released once copied.
std::string PlistXML(CFPropertyListRef p) {
    CFDataRef d = CFPropertyListCreateXMLData(nullptr, p);
    if (!d) return {};
    std::string s(reinterpret_cast<const char*>(CFDataGetBytePtr(d)), size_t(CFDataGetLength(d)));
    CFRelease(d);
    return s;
}

// Wraps the bytes in data, parses them with the given mutability option, and returns a list the
// caller owns; any error text is copied out and released.
CFPropertyListRef ReadPlist(const std::string& bytes, std::string* error = nullptr,
                            CFOptionFlags option = kCFPropertyListImmutable) {
    CFDataRef d = CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(bytes.data()), CFIndex(bytes.size()));
    CFStringRef err = nullptr;
    CFPropertyListRef p = CFPropertyListCreateFromXMLData(nullptr, d, option, &err);
    CFRelease(d);
    // On success err stays null and *error keeps whatever it held before.
    if (err) {
        if (error) *error = Utf8(err);
        CFRelease(err);
    }
    return p;
}

TEST_F(CFLite, XMLPropertyListsRoundTrip) {
    // Covers every plist kind in one dictionary, including an entity, trailing spaces and an empty
    // string inside an array.
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
        "\t<key>Name</key>\n\t<string>A &amp; B  </string>\n"
        "\t<key>Count</key>\n\t<integer>-42</integer>\n"
        "\t<key>Ratio</key>\n\t<real>0.25</real>\n"
        "\t<key>On</key>\n\t<true/>\n"
        "\t<key>When</key>\n\t<date>2001-01-01T00:01:00Z</date>\n"
        "\t<key>Bytes</key>\n\t<data>AP8K</data>\n"
        "\t<key>List</key>\n\t<array>\n\t\t<string></string>\n\t\t<false/>\n\t</array>\n"
        "</dict>\n</plist>\n";
    std::string error;
    CFPropertyListRef p = ReadPlist(xml, &error);
    ASSERT_NE(p, nullptr) << error;
    ASSERT_EQ(CFGetTypeID(p), CFDictionaryGetTypeID());
    auto d = static_cast<CFDictionaryRef>(p);
    CFStringRef k = Str("Name");
    // The entity is decoded and the two trailing spaces are kept.
    EXPECT_EQ(Utf8(static_cast<CFStringRef>(CFDictionaryGetValue(d, k))), "A & B  ");
    CFRelease(k);
    k = Str("When");
    // A date one minute after 2001-01-01T00:00:00Z reads as 60.0, which places absolute time zero
    // at that moment.
    EXPECT_DOUBLE_EQ(CFDateGetAbsoluteTime(static_cast<CFDateRef>(CFDictionaryGetValue(d, k))), 60.0);
    CFRelease(k);
    k = Str("Bytes");
    // Four base64 characters give three bytes.
    auto bytes = static_cast<CFDataRef>(CFDictionaryGetValue(d, k));
    ASSERT_EQ(CFDataGetLength(bytes), 3);
    EXPECT_EQ(CFDataGetBytePtr(bytes)[1], 0xFF);
    CFRelease(k);

    // Written out and read back, the list is equal to the first.
    std::string written = PlistXML(p);
    CFPropertyListRef again = ReadPlist(written, &error);
    ASSERT_NE(again, nullptr) << error << written;
    // CFEqual compares the whole tree, so every value must survive writing and reading back.
    EXPECT_TRUE(CFEqual(p, again));
    CFRelease(again);
    CFRelease(p);
}

// A binary list holding one date, given as the bits of its double.
std::string BinaryDatePlist(double when) {
    uint64_t bits;
    // memcpy copies the double's bits into an integer without a pointer cast.
    std::memcpy(&bits, &when, 8);
    std::string out = "bplist00\x33";
    // Appends the eight bytes highest first, i.e. big-endian.
    for (int i = 7; i >= 0; --i) out += char((bits >> (8 * i)) & 0xFF);
    out += '\x08';   // offset table: the object at byte 8
    // Byte 6 and byte 7 set the offset and reference sizes to 1, byte 15 the object count to 1,
    // and byte 31 to 17 = 8 header + 1 marker + 8 value bytes, which is where the one-byte offset
    // table starts.
    std::string trailer(32, '\0');
    trailer[6] = 1;
    trailer[7] = 1;
    trailer[15] = 1;
    trailer[31] = 17;
    return out + trailer;
}

std::string FromHex(const std::string& hex) {
    std::string out;
    // Reads two hex digits at a time; a final odd digit is ignored, and std::stoi throws on
    // anything that is not hex.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// A date has to be a calendar date of the years 1 to 9999 to be written as text; a crafted list
// may hold any double. Such dates are refused when read and when written, never converted.
TEST_F(CFLite, DatesOutsideTheCalendarAreRefusedNotConverted) {
    // The reproducer found by fuzzing: the date 1e300.
    const std::string found = FromHex(
        "62706c6973743030337e37e43c8800759c080000000000000101000000000000000100000000000000000000000000000011");
    // Ties the stored reproducer to BinaryDatePlist, so the cases below, built with that helper,
    // use the same layout.
    ASSERT_EQ(found, BinaryDatePlist(1e300));
    // The expected texts below show kYear1 writing as the first second of year 1, and kEndOf9999
    // as the last second of year 9999.
    const double kYear1 = -62135596800.0 - 978307200.0, kEndOf9999 = 253402300799.0 - 978307200.0;
    struct Case {
        double when;
        const char* text;   // how it is written; nullptr: refused
    } cases[] = {
        {1e300, nullptr}, {-1e300, nullptr}, {std::nan(""), nullptr}, {INFINITY, nullptr}, {-INFINITY, nullptr},
        {kYear1 - 1, nullptr}, {kEndOf9999 + 1, nullptr}, {9.3e18, nullptr},
        {kYear1, "0001-01-01T00:00:00Z"}, {kEndOf9999 + 0.5, "9999-12-31T23:59:59Z"}, {-0.5, "2000-12-31T23:59:59Z"},
    };
    // Non-finite values and values past either bound are refused both ways; -0.5 floors to -1, one
    // second before the reference, hence 2000-12-31T23:59:59Z, and kEndOf9999 + 0.5 still falls in
    // the last second.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.when);
        std::string error;
        // Each value is tried twice: parsed from a binary list, and made directly and then written
        // as XML.
        CFPropertyListRef read = ReadPlist(BinaryDatePlist(c.when), &error);
        CFDateRef made = CFDateCreate(nullptr, c.when);
        std::string written = PlistXML(made);
        if (!c.text) {
            EXPECT_EQ(read, nullptr);
            EXPECT_EQ(error, "Date out of range in binary property list");
            EXPECT_EQ(written, "");
        } else {
            ASSERT_NE(read, nullptr) << error;
            // A date read from binary writes exactly as one made directly from the same value.
            EXPECT_EQ(PlistXML(read), written);
            EXPECT_NE(written.find(std::string("<date>") + c.text + "</date>"), std::string::npos) << written;
            CFPropertyListRef back = ReadPlist(written, &error);
            ASSERT_NE(back, nullptr) << error;
            // Text holds whole seconds, so reading back gives the floor; for example, -0.5 comes
            // back as -1.
            EXPECT_DOUBLE_EQ(CFDateGetAbsoluteTime(static_cast<CFDateRef>(back)), std::floor(c.when));
            CFRelease(back);
        }
        // read is null in the refused cases, so it is only released when present.
        if (read) CFRelease(read);
        CFRelease(made);
    }
    // Text dates outside those years are not read either.
    EXPECT_EQ(ReadPlist("<plist><date>0000-12-31T00:00:00Z</date></plist>"), nullptr);
    EXPECT_EQ(ReadPlist("<plist><date>-999-01-01T00:00:00Z</date></plist>"), nullptr);
}

// A small binary list: {"a": 1, "b": [true, "é"]}
std::string BinaryPlist(bool selfReference = false) {
    // Objects are referred to by their position in this vector, which is also their position in
    // the offset table; selfReference changes only the array object's references.
    std::vector<std::string> objects = {
        std::string("\xD2\x01\x02\x03\x04", 5),
        "\x51" "a",
        "\x51" "b",
        std::string("\x10\x01", 2),
        selfReference ? std::string("\xA2\x04\x05", 3) : std::string("\xA2\x05\x06", 3),
        "\x09",
        std::string("\x61\x00\xE9", 3),
    };
    std::string out = "bplist00";
    std::vector<size_t> offsets;
    for (auto& o : objects) {
        // Offsets start at 8, after the header, and each is taken before its object is appended.
        offsets.push_back(out.size());
        out += o;
    }
    size_t table = out.size();
    // One-byte offsets fit because the whole list is far shorter than 256 bytes.
    for (size_t off : offsets) out += char(off);
    std::string trailer(32, '\0');
    trailer[6] = 1;   // offset size
    trailer[7] = 1;   // reference size
    trailer[15] = char(objects.size());
    // Byte 23 ends the top-object field: 0, so the first object, the dictionary, is the root.
    trailer[23] = 0;
    trailer[31] = char(table);
    return out + trailer;
}

TEST_F(CFLite, BinaryPropertyListsAreRead) {
    std::string error;
    CFPropertyListRef p = ReadPlist(BinaryPlist(), &error);
    ASSERT_NE(p, nullptr) << error;
    ASSERT_EQ(CFGetTypeID(p), CFDictionaryGetTypeID());
    CFStringRef k = Str("b");
    auto arr = static_cast<CFArrayRef>(CFDictionaryGetValue(static_cast<CFDictionaryRef>(p), k));
    ASSERT_EQ(CFArrayGetCount(arr), 2);
    // True is read as the shared constant itself, so pointer comparison works.
    EXPECT_EQ(CFArrayGetValueAtIndex(arr, 0), kCFBooleanTrue);
    // The one UTF-16 unit for é comes out as the two UTF-8 bytes C3 A9.
    EXPECT_EQ(Utf8(static_cast<CFStringRef>(CFArrayGetValueAtIndex(arr, 1))), "\xC3\xA9");
    CFRelease(k);
    CFRelease(p);
}

// Arrays that each name the next one twice: small to store, enormous to expand.
std::string SharedArraysPlist(int levels) {
    std::vector<std::string> objects;
    // Level i is a two-element array whose entries both refer to object i + 1, and the last object
    // is true; 40 levels would expand to 2^40 leaves if copied.
    for (int i = 0; i < levels; ++i) objects.push_back(std::string("\xA2") + char(i + 1) + char(i + 1));
    objects.push_back("\x09");
    std::string out = "bplist00";
    std::vector<size_t> offsets;
    for (auto& o : objects) {
        offsets.push_back(out.size());
        out += o;
    }
    size_t table = out.size();
    for (size_t off : offsets) out += char(off);
    std::string trailer(32, '\0');
    trailer[6] = 1;
    trailer[7] = 1;
    trailer[15] = char(objects.size());
    trailer[31] = char(table);
    return out + trailer;
}

TEST_F(CFLite, SharedObjectsInABinaryListAreExpandedWithinALimit) {
    CFPropertyListRef small = ReadPlist(SharedArraysPlist(3));
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(CFArrayGetCount(static_cast<CFArrayRef>(small)), 2);
    CFRelease(small);
    // Immutable results share what the list shares.
    std::string error;
    CFPropertyListRef deep = ReadPlist(SharedArraysPlist(40), &error);
    ASSERT_NE(deep, nullptr) << error;
    auto level1 = static_cast<CFArrayRef>(CFArrayGetValueAtIndex(static_cast<CFArrayRef>(deep), 0));
    // Both entries are the same pointer: the shared object is returned once, not copied.
    EXPECT_EQ(level1, CFArrayGetValueAtIndex(static_cast<CFArrayRef>(deep), 1));
    CFRelease(deep);
    // Mutable containers cannot be shared: expanding them stops at a limit.
    EXPECT_EQ(ReadPlist(SharedArraysPlist(40), &error, kCFPropertyListMutableContainers), nullptr);
    EXPECT_NE(error.find("too many"), std::string::npos) << error;
}

TEST_F(CFLite, MalformedPropertyListsGiveAnErrorNotACrash) {
    std::string deep, deepEnd;
    // 5000 nested arrays: the first input leaves them unclosed; the second closes them but still
    // exceeds the nesting limit.
    for (int i = 0; i < 5000; ++i) {
        deep += "<array>";
        deepEnd += "</array>";
    }
    std::string truncated = BinaryPlist();
    // Dropping 40 bytes removes the 32-byte trailer and part of the offset table, so the trailer
    // is read from the wrong bytes.
    truncated.resize(truncated.size() - 40);
    std::string badOffset = BinaryPlist();
    // The last trailer byte is the offset table's position, and 0xF0 lies past the end of the
    // data.
    badOffset[badOffset.size() - 1] = char(0xF0);
    std::string badRef = BinaryPlist();
    badRef[9] = 0x40;   // a key reference beyond the object count
    const std::string inputs[] = {
        "",
        "not a plist",
        "<plist><dict><key>a</key></dict></plist>",
        "<plist><dict><string>x</string></dict></plist>",
        "<plist><integer>12abc</integer></plist>",
        "<plist><data>!!!</data></plist>",
        "<plist><bogus/></plist>",
        "<plist><string>unterminated",
        "<plist>" + deep,
        "<plist>" + deep + deepEnd + "</plist>",   // well formed, but nested too deeply
        truncated,
        badOffset,
        badRef,
        BinaryPlist(true),
    };
    // Every input must give nullptr and a non-empty message; the release only runs if a parse
    // wrongly succeeds.
    for (const auto& in : inputs) {
        std::string error;
        CFPropertyListRef p = ReadPlist(in, &error);
        EXPECT_EQ(p, nullptr) << in.substr(0, 60);
        EXPECT_FALSE(error.empty()) << in.substr(0, 60);
        if (p) CFRelease(p);
    }
}

TEST_F(CFLite, FileURLsFromEachPathStyle) {
    CFStringRef posix = Str("/tmp/a b/c");
    // Passing true for directory adds the trailing slash, and the space is percent-encoded as %20.
    CFURLRef u = CFURLCreateWithFileSystemPath(nullptr, posix, kCFURLPOSIXPathStyle, true);
    EXPECT_EQ(Utf8(CFURLGetString(u)), "file:///tmp/a%20b/c/");
    CFStringRef hfs = CFURLCopyFileSystemPath(u, kCFURLHFSPathStyle);
    ASSERT_NE(hfs, nullptr);
    CFURLRef back = CFURLCreateWithFileSystemPath(nullptr, hfs, kCFURLHFSPathStyle, true);
    // Converting to an HFS path and back gives an equal URL.
    EXPECT_TRUE(CFEqual(u, back));
    CFStringRef win = Str("C:\\tmp\\a b\\c");
    CFURLRef w = CFURLCreateWithFileSystemPath(nullptr, win, kCFURLWindowsPathStyle, true);
    // The Windows path with drive C: compares equal to the POSIX URL, so here the drive maps to
    // the same root.
    EXPECT_TRUE(CFEqual(u, w));
    CFStringRef unknownVolume = Str("NoSuchVolume-xyz:folder");
    // An HFS path naming an unknown volume gives no URL.
    EXPECT_EQ(CFURLCreateWithFileSystemPath(nullptr, unknownVolume, kCFURLHFSPathStyle, false), nullptr);
    for (CFTypeRef r : {CFTypeRef(posix), CFTypeRef(u), CFTypeRef(hfs), CFTypeRef(back), CFTypeRef(win),
                        CFTypeRef(w), CFTypeRef(unknownVolume)})
        CFRelease(r);
}

TEST_F(CFLite, TheFrameworkBundleAnswersForTheLibrarysData) {
    CFStringRef path = Str("/System/Library/Frameworks/CoreFoundation.framework");
    CFURLRef url = CFURLCreateWithFileSystemPath(nullptr, path, kCFURLPOSIXPathStyle, true);
    CFBundleRef b = CFBundleCreate(nullptr, url);
    ASSERT_NE(b, nullptr);
    CFStringRef name = Str("kCFBooleanTrue"), missing = Str("kNoSuchThing");
    void* p = CFBundleGetDataPointerForName(b, name);
    // The pointer returned is the address of the kCFBooleanTrue variable itself, so dereferencing
    // it yields the constant.
    ASSERT_EQ(p, static_cast<const void*>(&kCFBooleanTrue));
    EXPECT_EQ(*static_cast<CFBooleanRef*>(p), kCFBooleanTrue);
    EXPECT_EQ(CFBundleGetDataPointerForName(b, missing), nullptr);
    // The bundle is released with the rest, so TearDown checks it too.
    for (CFTypeRef r : {CFTypeRef(path), CFTypeRef(url), CFTypeRef(b), CFTypeRef(name), CFTypeRef(missing)}) CFRelease(r);
}

}  // namespace
