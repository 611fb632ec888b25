// Core Foundation booleans, numbers and dates.
#include <cmath>

#include "CFTestSupport.h"
#include "macos/CFValues.h"

using namespace macos;
using cftest::ExpectNilObject;

namespace {

using CFValuesTest = cftest::CFWrapperTest;

TEST_F(CFValuesTest, BooleansHoldTheSharedConstantsAndReleaseOnce) {
    // The shared constants may already carry counts, so each change is measured from these
    // starting values.
    CFIndex trueCount = CFGetRetainCount(kCFBooleanTrue);
    CFIndex falseCount = CFGetRetainCount(kCFBooleanFalse);
    {
        auto a = std::make_shared<CFBoolean>(true);
        auto b = std::make_shared<CFBoolean>(true);
        EXPECT_TRUE(a->Value());
        EXPECT_EQ(a->Handle(), static_cast<CFTypeRef>(kCFBooleanTrue));
        // Both wrappers hold the one true constant and each adds a count, giving trueCount + 2.
        EXPECT_EQ(a->Handle(), b->Handle());
        EXPECT_TRUE(a->Equals(b));
        EXPECT_EQ(CFGetRetainCount(kCFBooleanTrue), trueCount + 2);
        *a = false;
        EXPECT_FALSE(bool(*a));
        // Assigning false moves one wrapper's count from the true constant to the false one.
        EXPECT_EQ(CFGetRetainCount(kCFBooleanTrue), trueCount + 1);
        EXPECT_EQ(CFGetRetainCount(kCFBooleanFalse), falseCount + 1);
    }
    // Leaving the scope releases each wrapper once, which restores both counts.
    EXPECT_EQ(CFGetRetainCount(kCFBooleanTrue), trueCount);
    EXPECT_EQ(CFGetRetainCount(kCFBooleanFalse), falseCount);
}

TEST_F(CFValuesTest, NumbersAreCreatedInTheFormTheirTypeNeeds) {
    // Integer types wrap the truncated value into their width. 200 as 8-bit signed is 200 − 256 =
    // −56, 300 gives 300 − 256 = 44, 70000 as 16-bit gives 70000 − 65536 = 4464, and 4294967297 as
    // 32-bit gives 1. −7.9 truncates toward zero to −7. Char is kept as SInt8, Int as SInt32, and
    // Long and CFIndex as SInt64. SInt64, LongLong and the unknown type 42 become Float64, and NaN
    // becomes 0.
    struct Case {
        double in;
        CFNumberType type;
        double out;
        CFNumberType kept;
        bool isFloat;
    } cases[] = {
        {200, kCFNumberSInt8Type, -56, kCFNumberSInt8Type, false},
        {300, kCFNumberSInt8Type, 44, kCFNumberSInt8Type, false},
        {300, kCFNumberCharType, 44, kCFNumberSInt8Type, false},
        {70000, kCFNumberSInt16Type, 4464, kCFNumberSInt16Type, false},
        {-7.9, kCFNumberSInt32Type, -7, kCFNumberSInt32Type, false},
        {4294967297.0, kCFNumberIntType, 1, kCFNumberSInt32Type, false},
        {123456, kCFNumberLongType, 123456, kCFNumberSInt64Type, false},
        {-3, kCFNumberCFIndexType, -3, kCFNumberSInt64Type, false},
        {0.1, kCFNumberFloat32Type, 0.10000000149011612, kCFNumberFloat32Type, true},
        {0.1, kCFNumberDoubleType, 0.1, kCFNumberFloat64Type, true},
        {5, kCFNumberSInt64Type, 5, kCFNumberFloat64Type, true},
        {5, kCFNumberLongLongType, 5, kCFNumberFloat64Type, true},
        {5, 42, 5, kCFNumberFloat64Type, true},
        {NAN, kCFNumberSInt32Type, 0, kCFNumberSInt32Type, false},
    };
    for (const auto& c : cases) {
        // For example, 0.1 stored as Float32 reads back as its single-precision value,
        // 0.10000000149011612.
        CFNumber n(c.in, c.type);
        EXPECT_EQ(n.Value(), c.out) << c.in << " as " << c.type;
        EXPECT_EQ(n.Type(), c.kept) << c.in << " as " << c.type;
        EXPECT_EQ(n.IsFloatType(), c.isFloat) << c.in << " as " << c.type;
    }
    // ByteSize follows the kept type, so SInt16 gives 2 bytes.
    EXPECT_EQ(CFNumber(1, kCFNumberSInt16Type).ByteSize(), 2);
}

TEST_F(CFValuesTest, SettingANumberReplacesItWithAFloat64AndReleasesTheOld) {
    CFNumber n(7, kCFNumberSInt32Type);
    // Counting live objects from here shows whether each replacement releases the reference it
    // displaces.
    CFIndex before = CFLiteGetLiveObjectCount();
    // SetValue without a type stores a Float64.
    n.SetValue(2);
    EXPECT_EQ(n.Type(), kCFNumberFloat64Type);
    EXPECT_EQ(double(n), 2);
    n = 3.5;
    n.SetValue(9, kCFNumberSInt16Type);
    EXPECT_EQ(n.Type(), kCFNumberSInt16Type);
    // After three replacements the live count is unchanged, so each old reference was released
    // when its successor arrived.
    EXPECT_EQ(CFLiteGetLiveObjectCount(), before);
    EXPECT_EQ(n.GetRetainCount(), 1);
}

TEST_F(CFValuesTest, NumberComparisons) {
    auto two = std::make_shared<CFNumber>(2, kCFNumberSInt32Type);
    auto three = std::make_shared<CFNumber>(3, kCFNumberFloat64Type);
    auto alsoTwo = std::make_shared<CFNumber>(2, kCFNumberFloat32Type);
    EXPECT_EQ(two->Compare(three), -1);
    EXPECT_TRUE(two->LessThan(three));
    EXPECT_FALSE(two->GreaterThan(three));
    EXPECT_EQ(three->Compare(two), 1);
    // Comparison goes by value across types. SInt32 2 equals Float32 2, so neither LessThan nor
    // GreaterThan holds.
    EXPECT_EQ(two->Compare(alsoTwo), 0);
    EXPECT_FALSE(two->LessThan(alsoTwo));
    EXPECT_FALSE(two->GreaterThan(alsoTwo));
    EXPECT_THROW(two->Compare(nullptr), rt::NilObjectException);
}

TEST_F(CFValuesTest, DatesCountFromTheUTCReferenceAndRoundTrip) {
    struct Case {
        int64_t unix;
        double absolute;
    } cases[] = {
        {978307200, 0},
        {978307260, 60},
        {0, -978307200},
        {1789000000, 1789000000.0 - 978307200},
    };
    // Unix seconds 978307200 map to absolute time 0, and 60 seconds later map to 60. Absolute time
    // is therefore Unix time minus 978307200, and Unix 0 gives −978307200.
    for (const auto& c : cases) {
        rt::Date d = rt::Date::FromUnix(c.unix);
        CFDate cf(d);
        EXPECT_EQ(cf.AbsoluteTime(), c.absolute);
        rt::Date back = cf;
        EXPECT_EQ(back.UnixSeconds(), c.unix);
        // Converting back keeps the seconds exactly.
        EXPECT_EQ(back.TotalSeconds(), d.TotalSeconds());
    }
    // Local time plays no part: the reference is the same under any time zone.
    testenv::Finally zone([] { tzset(); });   // once TZ is back
    // It is declared after zone, so it is destroyed first: TZ is restored before zone's tzset
    // reloads the settings.
    testenv::ScopedEnv tz("TZ", "Pacific/Kiritimati");
    tzset();
    // Under this zone, far from UTC, the same instant still gives absolute time 0.
    EXPECT_EQ(CFDate(rt::Date::FromUnix(978307200)).AbsoluteTime(), 0);
}

struct HollowNumber : CFNumber {
    HollowNumber() : CFNumber(NoReference{}) {}
};
struct HollowBoolean : CFBoolean {
    HollowBoolean() : CFBoolean(NoReference{}) {}
};

TEST_F(CFValuesTest, AWrapperWithoutAReferenceNamesTheOperation) {
    HollowNumber n;
    HollowBoolean b;
    auto other = std::make_shared<CFNumber>(1, 3);
    struct Case {
        std::function<void()> f;
        const char *method, *cls;
    } cases[] = {
        {[&] { n.Value(); }, "Value", "CFNumber"},
        {[&] { n.Type(); }, "Type", "CFNumber"},
        {[&] { n.GetType(); }, "Type", "CFNumber"},
        {[&] { n.IsFloatType(); }, "IsFloat", "CFNumber"},
        {[&] { n.Compare(other); }, "Compare", "CFNumber"},
        {[&] { n.GreaterThan(other); }, "Compare", "CFNumber"},
        {[&] { n.ByteSize(); }, "ByteSize", "CFNumber"},
        {[&] { b.Value(); }, "Value", "CFBoolean"},
        {[&] { (void)bool(b); }, "Value", "CFBoolean"},
    };
    // GetType reports Type, IsFloatType reports IsFloat, GreaterThan reports Compare, and the bool
    // conversion reports Value, each naming the call it makes.
    for (auto& c : cases) ExpectNilObject(c.f, c.method, c.cls, c.method);
}

}  // namespace
