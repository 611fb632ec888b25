// Core Foundation data wrappers and property lists read from their bytes.
#include "CFTestSupport.h"
#include "macos/CFArray.h"
#include "macos/CFData.h"
#include "macos/CFDictionary.h"
#include "macos/CFString.h"
#include "macos/CFValues.h"

using namespace macos;
using cftest::ExpectNilObject;

namespace {

using CFDataTest = cftest::CFWrapperTest;

// Built with NoReference, so every call on it raises CFNilObjectException, as the last test
// checks.
struct Hollow : CFMutableData {
    Hollow() : CFMutableData(NoReference{}) {}
};

TEST_F(CFDataTest, BytesPassThroughUntouched) {
    // A NUL and 0xFF in the middle must survive every way in and out unchanged.
    const std::string raw("\x00\xFF\x0A", 3);
    auto d = CFData::Operator_Convert(raw);
    EXPECT_EQ(d->Length(), 3);
    EXPECT_EQ(d->Value(), raw);
    EXPECT_EQ(std::string(*d), raw);
    EXPECT_EQ(CFData(std::string()).Length(), 0);
    CFMutableData empty{std::string()};
    empty.Append(raw);
    EXPECT_EQ(empty.Value(), raw);
    const uint8_t bytes[2] = {7, 8};
    EXPECT_EQ(CFData(bytes, 2).Value(), "\x07\x08");
    // A null pointer is accepted only with length 0; with any bytes to copy it raises
    // NilObjectException.
    EXPECT_EQ(CFData(static_cast<const uint8_t*>(nullptr), 0).Length(), 0);
    EXPECT_THROW(CFData(static_cast<const uint8_t*>(nullptr), 4), rt::NilObjectException);
    EXPECT_THROW(empty.Append(nullptr, 2), rt::NilObjectException);
}

// Count 0 at offset 0 means the whole data and a count past the end is cut only from offset 0; any
// other range past the end, a count of 0 elsewhere, a negative value or an offset of 100 is
// refused.
TEST_F(CFDataTest, RangesAreCutToTheDataOrRefused) {
    CFData d(std::string(100, 'x'));
    struct Case {
        CFIndex offset, count;
        long expected;   // bytes returned; -1 for an out-of-bounds error
    } cases[] = {
        {0, 10, 10}, {0, 0, 100}, {0, 500, 100}, {90, 10, 10},
        {95, 10, -1}, {10, 0, -1}, {-1, 5, -1}, {0, -1, -1}, {100, 1, -1},
    };
    for (const auto& c : cases) {
        if (c.expected < 0) {
            EXPECT_THROW(d.Value(c.offset, c.count), rt::OutOfBoundsException) << c.offset << "+" << c.count;
        } else {
            EXPECT_EQ(long(d.Value(c.offset, c.count).size()), c.expected) << c.offset << "+" << c.count;
        }
    }
}

TEST_F(CFDataTest, MutableDataChanges) {
    CFMutableData m(std::string("0123456789"));
    // A null replacement deletes the 3 bytes at 2, removing "234"; five bytes in their place give
    // 10 - 3 + 5 = 12.
    m.ReplaceBytes(2, 3, nullptr);
    EXPECT_EQ(m.Value(), "0156789");
    CFMutableData m2(std::string("0123456789"));
    std::string five = "abcde";
    m2.ReplaceBytes(2, 3, &five);
    EXPECT_EQ(m2.Length(), 12);
    EXPECT_EQ(m2.Value(), "01abcde56789");

    CFMutableData z(std::string(10, 'z'));
    // Growing fills with zero bytes and shrinking cuts the tail.
    z.SetLength(20);
    EXPECT_EQ(z.Value().substr(10), std::string(10, '\0'));
    z.IncreaseLength(4);
    EXPECT_EQ(z.Length(), 24);
    z.SetLength(3);
    EXPECT_EQ(z.Value(), "zzz");
    z.Delete(0, 1);
    EXPECT_EQ(z.Value(), "zz");
    // Each call reaches past the 2 bytes left or uses a negative value; the check after the loop
    // shows none of them changed the data.
    for (auto f : std::vector<std::function<void()>>{
             [&] { z.Delete(1, 5); }, [&] { z.ReplaceBytes(3, 1, &five); }, [&] { z.SetLength(-1); },
             [&] { z.IncreaseLength(-2); }, [&] { z.ReplaceBytes(-1, 1, nullptr); }})
        EXPECT_THROW(f(), rt::OutOfBoundsException);
    EXPECT_EQ(z.Value(), "zz");

    auto orig = std::make_shared<CFData>(std::string("abc"));
    auto copy = orig->GetMutableCopy();
    copy->Append(std::string("d"));
    EXPECT_EQ(orig->Value(), "abc");
    EXPECT_EQ(copy->Value(), "abcd");
}

TEST_F(CFDataTest, PropertyListsComeBackAsWrappersOfTheirKind) {
    const std::string xml =
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>n</key><integer>3</integer>"
        "<key>list</key><array><string>a</string><true/></array></dict></plist>";
    // The error starts non-empty so the check shows a successful parse clears it.
    std::string error = "stale";
    CFObjectPtr root = CFData(xml).CreateObjectFromPropertyList(error);
    EXPECT_EQ(error, "");
    ASSERT_TRUE(std::dynamic_pointer_cast<CFDictionary>(root));
    // A count of 1 means the returned wrapper holds the only reference to the parsed root.
    EXPECT_EQ(root->GetRetainCount(), 1);

    struct Case {
        std::string bytes;
        const std::type_info& cls;
    } kinds[] = {
        {"<plist><array/></plist>", typeid(CFArray)},
        {"<plist><string>x</string></plist>", typeid(CFString)},
        {"<plist><data>AQI=</data></plist>", typeid(CFData)},
        {"<plist><real>1.5</real></plist>", typeid(CFNumber)},
        {"<plist><false/></plist>", typeid(CFBoolean)},
        {"<plist><date>2020-01-01T00:00:00Z</date></plist>", typeid(CFDate)},
    };
    for (const auto& k : kinds) {
        CFObjectPtr o = CFData(k.bytes).CreateObjectFromPropertyList(error);
        ASSERT_TRUE(o) << k.bytes << error;
        // The exact dynamic type must match, not just a base class.
        EXPECT_EQ(typeid(*o), k.cls) << k.bytes;
    }

    // Unparseable bytes give null and fill the error; empty data also gives null.
    EXPECT_EQ(CFData(std::string("no list here")).CreateObjectFromPropertyList(error), nullptr);
    EXPECT_NE(error, "");
    EXPECT_EQ(CFData(std::string()).CreateObjectFromPropertyList(error), nullptr);
}

TEST_F(CFDataTest, AWrapperWithoutAReferenceNamesTheOperation) {
    Hollow h;
    std::string text;
    struct Case {
        std::function<void()> f;
        const char *method, *cls;
    } cases[] = {
        {[&] { h.Length(); }, "Length", "CFData"},
        {[&] { h.Value(); }, "GetBytes", "CFData"},
        {[&] { h.Value(0, 1); }, "GetBytes", "CFData"},
        {[&] { (void)std::string(h); }, "GetBytes", "CFData"},
        {[&] { h.GetMutableCopy(); }, "GetMutableCopy", "CFData"},
        {[&] { h.CreateObjectFromPropertyList(text); }, "CreateObjectFromPropertyList", "CFData"},
        {[&] { h.Append(std::string("x")); }, "Append", "CFMutableData"},
        {[&] { h.Delete(0, 0); }, "Delete", "CFMutableData"},
        {[&] { h.SetLength(1); }, "Length", "CFMutableData"},
        {[&] { h.IncreaseLength(1); }, "IncreaseLength", "CFMutableData"},
        {[&] { h.ReplaceBytes(0, 0, nullptr); }, "ReplaceBytes", "CFMutableData"},
    };
    // Value and the string conversion report "GetBytes", and SetLength reports "Length".
    for (auto& c : cases) ExpectNilObject(c.f, c.method, c.cls, c.method);
}

}  // namespace
