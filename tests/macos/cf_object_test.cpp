// The wrapper base: ownership, the factory, the callback tables and dictionary walks.
#include <typeinfo>
#include <vector>

#include "CFTestSupport.h"
#include "macos/CFArray.h"
#include "macos/CFBundle.h"
#include "macos/CFData.h"
#include "macos/CFDictionary.h"
#include "macos/CFString.h"
#include "macos/CFURL.h"
#include "macos/CFValues.h"

using namespace macos;
using cftest::CFWrapperTest;
using cftest::ExpectNilObject;

namespace {

// Returns a new string under the Core Foundation create rule, so the caller owns one count and
// must release it.
CFStringRef NewString(const char* s) { return CFStringCreateWithCString(nullptr, s, kCFStringEncodingUTF8); }

using CFObjectTest = CFWrapperTest;

// Mutable and immutable kinds of the same type are expected to land in one wrapper class, checked
// with typeid.
TEST_F(CFObjectTest, FactoryWrapsEachKindInItsClassAndMutableKindsInTheImmutableOne) {
    CFStringRef path = NewString("/tmp");
    double v = 2.5;
    // A one-slot buffer gives the array and dictionary constructors non-null pointers while their
    // count stays 0.
    const void* nothing[1] = {nullptr};
    struct Case {
        const char* name;
        CFTypeRef ref;
        const std::type_info& cls;
    } cases[] = {
        {"string", NewString("s"), typeid(CFString)},
        {"mutable string", CFStringCreateMutable(nullptr, 0), typeid(CFString)},
        {"data", CFDataCreate(nullptr, nullptr, 0), typeid(CFData)},
        {"mutable data", CFDataCreateMutable(nullptr, 0), typeid(CFData)},
        {"array", CFArrayCreate(nullptr, nothing, 0, nullptr), typeid(CFArray)},
        {"mutable array", CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks), typeid(CFArray)},
        {"dictionary", CFDictionaryCreate(nullptr, nothing, nothing, 0, nullptr, nullptr), typeid(CFDictionary)},
        {"mutable dictionary", CFDictionaryCreateMutable(nullptr, 0, nullptr, nullptr), typeid(CFDictionary)},
        {"boolean", CFRetain(kCFBooleanFalse), typeid(CFBoolean)},
        {"number", CFNumberCreate(nullptr, kCFNumberFloat64Type, &v), typeid(CFNumber)},
        {"date", CFDateCreate(nullptr, 0), typeid(CFDate)},
        {"url", CFURLCreateWithFileSystemPath(nullptr, path, kCFURLPOSIXPathStyle, true), typeid(CFURL)},
    };
    for (const auto& c : cases) {
        ASSERT_NE(c.ref, nullptr) << c.name;
        // The count the case already holds; the wrapper's effect is measured against it.
        CFIndex before = CFGetRetainCount(c.ref);
        {
            CFObjectPtr w = CoreFoundation::CreateObjectFromReference(c.ref, true);
            ASSERT_TRUE(w) << c.name;
            EXPECT_EQ(typeid(*w), c.cls) << c.name;
            EXPECT_EQ(w->Handle(), c.ref);
            // With retain true, the wrapper adds one count on top of the case's own.
            EXPECT_EQ(w->GetRetainCount(), before + 1) << c.name;
        }
        // Destroying the wrapper gives back exactly the one count it added.
        EXPECT_EQ(CFGetRetainCount(c.ref), before) << c.name << ": retain true must balance";
        // Without retain the wrapper takes over the caller's count and gives it back.
        CFRetain(c.ref);
        // The wrapper adopts the manual retain and reset releases it, which brings the count back
        // to before. The CFRelease that follows drops the case's creation count, or, for the
        // boolean, the CFRetain made in the table.
        CoreFoundation::CreateObjectFromReference(c.ref, false).reset();
        EXPECT_EQ(CFGetRetainCount(c.ref), before) << c.name;
        CFRelease(c.ref);
    }
    // The path string was only needed to build the URL case.
    CFRelease(path);
}

TEST_F(CFObjectTest, NullAndUnknownReferences) {
    // The factory answers a null reference with a null pointer. The constructors raise instead,
    // and report "Constructor" of CFObject even when reached through CFString.
    EXPECT_EQ(CoreFoundation::CreateObjectFromReference(nullptr, true), nullptr);
    ExpectNilObject([] { CFObject o(nullptr, true); }, "Constructor", "CFObject");
    ExpectNilObject([] { CFString o(nullptr, false); }, "Constructor", "CFObject", "through a subclass");

    CFStringRef s = NewString("x");
    const void* values[1] = {s};
    // A set is a kind the factory has no wrapper class for.
    CFSetRef set = CFSetCreate(nullptr, values, 1, &kCFTypeSetCallBacks);
    // The unknown kind raises KeyNotFoundException. The retain count stays at 1, which shows no
    // count was kept even though retain was true.
    EXPECT_THROW(CoreFoundation::CreateObjectFromReference(set, true), rt::KeyNotFoundException);
    EXPECT_EQ(CFGetRetainCount(set), 1);
    CFRelease(set);
    CFRelease(s);
}

TEST_F(CFObjectTest, DestroyingAWrapperReleasesExactlyOnce) {
    CFStringRef s = NewString("x");
    // This is the extra count that the wrapper below adopts with retain false.
    CFRetain(s);
    {
        auto a = std::make_shared<CFString>(s, false);
        auto shared = a;   // sharing the wrapper adds no count
        // The count of 2 is the creation count plus the one the wrapper took over; copying the
        // shared_ptr added none.
        EXPECT_EQ(CFGetRetainCount(s), 2);
    }
    // The wrapper released once when its last shared owner went, leaving only the creation count
    // for the CFRelease below.
    EXPECT_EQ(CFGetRetainCount(s), 1);
    CFRelease(s);
}

TEST_F(CFObjectTest, EqualsComparesTheReferencedValues) {
    auto a = std::make_shared<CFString>("same");
    auto b = std::make_shared<CFString>("same");
    auto n = std::make_shared<CFNumber>(1, kCFNumberFloat64Type);
    // Two wrappers of the same text hold distinct references, so Equals has to compare content,
    // not handles.
    EXPECT_NE(a->Handle(), b->Handle());
    EXPECT_TRUE(a->Equals(b));
    // A string never equals a number, and a null argument raises instead of answering false.
    EXPECT_FALSE(a->Equals(n));
    EXPECT_THROW(a->Equals(nullptr), rt::NilObjectException);
}

TEST_F(CFObjectTest, CallbackTablesAreBuiltOnceAndTolerateNull) {
    // Repeated calls return the same table pointer, so each table is built once and reused.
    EXPECT_EQ(CoreFoundation::ArrayCallbacks(), CoreFoundation::ArrayCallbacks());
    EXPECT_EQ(CoreFoundation::ArrayCallbacks()->version, 0);
    // The key callbacks hash with this module's HashCallback, which is how keys come to match by
    // value.
    EXPECT_EQ(CoreFoundation::DictionaryKeyCallbacks()->hash, &CoreFoundation::HashCallback);
    EXPECT_EQ(CoreFoundation::DictionaryValueCallbacks(), CoreFoundation::DictionaryValueCallbacks());
    auto s = std::make_shared<CFString>("x");
    // With a null on either side EqualCallback answers false. Hash, CopyDescription and Retain
    // return 0 or null for null, and ReleaseCallback returns without effect.
    EXPECT_FALSE(CoreFoundation::EqualCallback(nullptr, s->Handle()));
    EXPECT_FALSE(CoreFoundation::EqualCallback(s->Handle(), nullptr));
    EXPECT_EQ(CoreFoundation::HashCallback(nullptr), 0u);
    EXPECT_EQ(CoreFoundation::CopyDescriptionCallback(nullptr), nullptr);
    EXPECT_EQ(CoreFoundation::RetainCallback(nullptr, nullptr), nullptr);
    CoreFoundation::ReleaseCallback(nullptr, nullptr);
}

// An applier that keeps each key wrapper, value wrapper and context. With fail set it throws
// before recording anything; with nested set it walks that dictionary again from inside Apply.
struct Collector : iCFDictionaryApplier {
    std::vector<CFObjectPtr> keys, values;
    std::vector<intptr_t> contexts;
    CFDictionaryRef nested = nullptr;
    int nestedCalls = 0;
    bool fail = false;
    void Apply(const CFObjectPtr& key, const CFObjectPtr& value, intptr_t context) override {
        if (fail) throw rt::OutOfBoundsException("applier failed");
        keys.push_back(key);
        values.push_back(value);
        contexts.push_back(context);
        if (nested) {
            // The inner applier adds its context to nestedCalls, so with context 1 each inner
            // entry counts once.
            struct Inner : iCFDictionaryApplier {
                int* calls;
                void Apply(const CFObjectPtr&, const CFObjectPtr&, intptr_t c) override { *calls += int(c); }
            } inner;
            inner.calls = &nestedCalls;
            // The nested walk gets its own DictionaryApplication on the stack, so the outer walk's
            // applier and context are untouched.
            CoreFoundation::DictionaryApplication app{&inner, 1, nullptr};
            CFDictionaryApplyFunction(nested, CoreFoundation::GetDictionaryApplierFunction(), &app);
        }
    }
};

TEST_F(CFObjectTest, DictionaryWalkHandsFreshWrappersAndItsContextToTheApplier) {
    CFStringRef k[3] = {NewString("a"), NewString("b"), NewString("c")};
    CFStringRef v[3] = {NewString("1"), NewString("2"), NewString("3")};
    // The dictionary is built with the module's callbacks, so it retains its keys and values and
    // matches them by value.
    CFDictionaryRef d = CFDictionaryCreate(nullptr, reinterpret_cast<const void**>(k), reinterpret_cast<const void**>(v),
                                           3, CoreFoundation::DictionaryKeyCallbacks(),
                                           CoreFoundation::DictionaryValueCallbacks());
    Collector c;
    c.nested = d;   // a walk inside the walk keeps its own applier
    // The application carries the applier, the context 77 and an error slot that starts null.
    CoreFoundation::DictionaryApplication app{&c, 77, nullptr};
    CFDictionaryApplyFunction(d, CoreFoundation::GetDictionaryApplierFunction(), &app);
    // A walk in which no applier threw leaves the error slot empty.
    EXPECT_FALSE(app.error);
    ASSERT_EQ(c.keys.size(), 3u);
    EXPECT_EQ(c.contexts, (std::vector<intptr_t>{77, 77, 77}));
    // Three outer entries times three inner entries times context 1 gives 9.
    EXPECT_EQ(c.nestedCalls, 9);
    CFRelease(d);
    for (int i = 0; i < 3; ++i) {
        CFRelease(k[i]);
        CFRelease(v[i]);
    }
    // The wrappers own their references: still valid once the dictionary is gone.
    EXPECT_EQ(std::dynamic_pointer_cast<CFString>(c.values[1])->Value(), "2");

    // An error the applier raises ends the walk and is kept for the caller.
    CFStringRef only = NewString("k");
    // The same string serves as both key and value of the single entry.
    CFDictionaryRef d2 = CFDictionaryCreate(nullptr, reinterpret_cast<const void**>(&only),
                                            reinterpret_cast<const void**>(&only), 1,
                                            CoreFoundation::DictionaryKeyCallbacks(),
                                            CoreFoundation::DictionaryValueCallbacks());
    Collector failing;
    failing.fail = true;
    CoreFoundation::DictionaryApplication app2{&failing, 0, nullptr};
    // The applier's exception does not escape CFDictionaryApplyFunction; it is stored in
    // app2.error instead.
    CFDictionaryApplyFunction(d2, CoreFoundation::GetDictionaryApplierFunction(), &app2);
    EXPECT_TRUE(app2.error);
    CFRelease(d2);
    CFRelease(only);
}

}  // namespace
