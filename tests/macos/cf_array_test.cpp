// Core Foundation array wrappers.
#include "CFTestSupport.h"
#include "macos/CFArray.h"
#include "macos/CFString.h"
#include "macos/CFValues.h"

using namespace macos;
using cftest::ExpectNilObject;

namespace {

using CFArrayTest = cftest::CFWrapperTest;

// Built with NoReference, so the wrapper holds no Core Foundation array at all; the last test uses
// it to show that every call then raises CFNilObjectException naming the call and the class that
// defines it.
struct Hollow : CFMutableArray {
    Hollow() : CFMutableArray(NoReference{}) {}
};

// Returns the new CFString as the base CFObjectPtr, so it can go straight into vectors and Append
// calls.
CFObjectPtr S(const char* t) { return std::make_shared<CFString>(t); }

std::string Text(const CFObjectPtr& o) {
    auto s = std::dynamic_pointer_cast<CFString>(o);
    return s ? s->Value() : "<not a string>";
}

// Joins the text of each element in index order, so "abc" means three one-letter strings a, b, c,
// and any element that is not a CFString shows up as a marker.
std::string Texts(const CFArray& a) {
    std::string out;
    for (CFIndex i = 0; i < a.Count(); ++i) out += Text(a.Value(i));
    return out;
}

// A null element anywhere in the vector, or a null pointer array with a nonzero count, is refused
// with NilObjectException.
TEST_F(CFArrayTest, EmptyArraysFromEmptyLists) {
    CFArray a(std::vector<CFObjectPtr>{});
    EXPECT_EQ(a.Count(), 0);
    CFMutableArray m(std::vector<CFObjectPtr>{});
    m.Append(S("x"));
    EXPECT_EQ(m.Count(), 1);
    EXPECT_THROW(CFArray(std::vector<CFObjectPtr>{S("a"), nullptr}), rt::NilObjectException);
    EXPECT_THROW(CFArray(static_cast<const CFTypeRef*>(nullptr), 2), rt::NilObjectException);
}

// After Append the string has two counts, the wrapper's and the array's; once s goes out of scope
// the array's own retain keeps the element alive.
TEST_F(CFArrayTest, ElementsOutliveTheWrappersThatPutThemIn) {
    CFMutableArray m;
    {
        auto s = S("kept");
        m.Append(s);
        EXPECT_EQ(s->GetRetainCount(), 2);
    }
    CFObjectPtr back = m.Value(0);
    EXPECT_EQ(Text(back), "kept");
    EXPECT_EQ(back->GetRetainCount(), 2);   // the array's and the new wrapper's
    EXPECT_TRUE(back->Equals(S("kept")));
}

// Insert clamps its index into 0...Count, so -5 lands at the front and 10 at the end, giving
// "FabcL".
TEST_F(CFArrayTest, IndexesAreClampedWhereTheCallsSaySo) {
    auto three = [] { return CFMutableArray(std::vector<CFObjectPtr>{S("a"), S("b"), S("c")}); };
    {
        auto m = three();
        m.Insert(-5, S("F"));
        m.Insert(10, S("L"));
        EXPECT_EQ(Texts(m), "FabcL");
    }
    {
        auto m = three();
        // Remove with an index that names no element does nothing.
        m.Remove(3);
        m.Remove(-1);
        EXPECT_EQ(Texts(m), "abc");
        // SetValue clamps to the last index: 7 becomes 2 and -2 becomes 0, so "abc" turns into
        // "AbZ".
        m.SetValue(7, S("Z"));
        m.SetValue(-2, S("A"));
        EXPECT_EQ(Texts(m), "AbZ");
        // RawValues cuts the range to the array: (-2, 10) gives all 3, (2, 10) gives 1, a start at
        // Count or a negative count gives none.
        EXPECT_EQ(m.RawValues(-2, 10).size(), 3u);
        EXPECT_EQ(m.RawValues(2, 10).size(), 1u);
        EXPECT_EQ(m.RawValues(3, 1).size(), 0u);
        EXPECT_EQ(m.RawValues(0, -1).size(), 0u);
        EXPECT_EQ(m.Values(1, 2).size(), 2u);
        m.Exchange(0, 2);
        EXPECT_EQ(Texts(m), "ZbA");
    }
    {
        // Indexes that must name an element and name none are refused.
        auto m = three();
        // Unlike Insert and SetValue, these calls clamp nothing, so index 3 or -1 raises
        // OutOfBoundsException.
        for (auto f : std::vector<std::function<void()>>{
                 [&] { m.RawValue(3); }, [&] { m.Value(-1); }, [&] { m.Exchange(0, 3); },
                 [&] { m.Exchange(-1, 0); }})
            EXPECT_THROW(f(), rt::OutOfBoundsException);
        // An empty array has no index SetValue could clamp to, so it raises and the count stays 0.
        CFMutableArray empty;
        EXPECT_THROW(empty.SetValue(0, S("x")), rt::OutOfBoundsException);
        EXPECT_EQ(empty.Count(), 0);
    }
}

// SetValue reports itself as "Value" and the raw calls carry a ":Integer" suffix; the final check
// shows no refused call changed the array.
TEST_F(CFArrayTest, NilValuesAreRefusedAndLeaveTheArrayAlone) {
    CFMutableArray m(std::vector<CFObjectPtr>{S("a")});
    ExpectNilObject([&] { m.Append(nullptr); }, "Append", "CFMutableArray");
    ExpectNilObject([&] { m.RawAppend(nullptr); }, "RawAppend:Integer", "CFMutableArray");
    ExpectNilObject([&] { m.Insert(0, nullptr); }, "Insert", "CFMutableArray");
    ExpectNilObject([&] { m.RawInsert(0, nullptr); }, "RawInsert:Integer", "CFMutableArray");
    ExpectNilObject([&] { m.SetValue(0, nullptr); }, "Value", "CFMutableArray");
    ExpectNilObject([&] { m.SetRawValue(0, nullptr); }, "RawValue:Integer", "CFMutableArray");
    EXPECT_EQ(Texts(m), "a");
}

// Raw handles carry no wrapper, yet the array still retains each through its callbacks: 1 for s
// plus 2 entries gives 3.
TEST_F(CFArrayTest, RawViewTakesNoCounts) {
    auto s = std::make_shared<CFString>("raw");
    CFMutableArray m;
    m.RawAppend(s->Handle());
    m.RawInsert(0, s->Handle());
    EXPECT_EQ(s->GetRetainCount(), 3);   // the array retains through its callbacks
    // RawValue hands back the stored handle without adding a count, and RemoveAll releases both
    // entries, leaving 1.
    EXPECT_EQ(m.RawValue(1), s->Handle());
    EXPECT_EQ(s->GetRetainCount(), 3);
    m.RemoveAll();
    EXPECT_EQ(s->GetRetainCount(), 1);
}

// The copy keeps each element's kind (index 1 comes back as a CFNumber) but appends to it leave
// the original at 2.
TEST_F(CFArrayTest, MutableCopiesAreIndependent) {
    auto a = std::make_shared<CFArray>(std::vector<CFObjectPtr>{S("a"), std::make_shared<CFNumber>(2, 3)});
    auto copy = a->GetMutableCopy();
    copy->Append(S("more"));
    EXPECT_EQ(a->Count(), 2);
    EXPECT_EQ(copy->Count(), 3);
    EXPECT_TRUE(std::dynamic_pointer_cast<CFNumber>(copy->Value(1)));
}

// A CFSet has no wrapper class; CFRelease drops only this test's count, the array's retain keeps
// the set alive, and only wrapping that element raises KeyNotFoundException.
TEST_F(CFArrayTest, ElementsWithoutAWrapperClassRaiseKeyNotFound) {
    auto s = std::make_shared<CFString>("x");
    const void* one[1] = {s->Handle()};
    CFSetRef set = CFSetCreate(nullptr, one, 1, &kCFTypeSetCallBacks);
    CFMutableArray m(std::vector<CFObjectPtr>{S("a")});
    m.RawAppend(set);
    CFRelease(set);
    EXPECT_THROW(m.Value(1), rt::KeyNotFoundException);
    EXPECT_THROW(m.Values(0, 2), rt::KeyNotFoundException);
    EXPECT_NO_THROW(m.Value(0));
}

// Value and Values report "RawValue" and "RawValues" because they go through the raw calls;
// CFArray methods report CFArray even when called on the mutable subclass.
TEST_F(CFArrayTest, AWrapperWithoutAReferenceNamesTheOperation) {
    Hollow h;
    auto s = S("x");
    struct Case {
        std::function<void()> f;
        const char *method, *cls;
    } cases[] = {
        {[&] { h.Count(); }, "Count", "CFArray"},
        {[&] { h.RawValue(0); }, "RawValue", "CFArray"},
        {[&] { h.Value(0); }, "RawValue", "CFArray"},
        {[&] { h.RawValues(0, 1); }, "RawValues", "CFArray"},
        {[&] { h.Values(0, 1); }, "RawValues", "CFArray"},
        {[&] { h.GetMutableCopy(); }, "GetMutableCopy", "CFArray"},
        {[&] { h.Append(s); }, "Append", "CFMutableArray"},
        {[&] { h.Insert(0, s); }, "Insert", "CFMutableArray"},
        {[&] { h.SetValue(0, s); }, "Value", "CFMutableArray"},
        {[&] { h.Remove(0); }, "Remove", "CFMutableArray"},
        {[&] { h.RemoveAll(); }, "RemoveAll", "CFMutableArray"},
        {[&] { h.Exchange(0, 0); }, "Exchange", "CFMutableArray"},
    };
    // The method name doubles as the label, so a failing case names itself.
    for (auto& c : cases) ExpectNilObject(c.f, c.method, c.cls, c.method);
}

}  // namespace
