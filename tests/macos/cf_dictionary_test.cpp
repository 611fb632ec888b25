// Core Foundation dictionary wrappers.
#include <map>

#include "CFTestSupport.h"
#include "macos/CFDictionary.h"
#include "macos/CFString.h"
#include "macos/CFValues.h"

using namespace macos;
using cftest::ExpectNilObject;

namespace {

using CFDictionaryTest = cftest::CFWrapperTest;

// Wraps text in a fresh CFString, so each call yields a separate key or value object for the
// dictionary tests.
CFObjectPtr S(const std::string& t) { return std::make_shared<CFString>(t); }
std::string Text(const CFObjectPtr& o) {
    auto s = std::dynamic_pointer_cast<CFString>(o);
    return s ? s->Value() : "<none>";
}

// A mutable dictionary built with NoReference holds no Core Foundation reference, so each
// operation called on it reaches its check for a missing reference.
struct Hollow : CFMutableDictionary {
    Hollow() : CFMutableDictionary(NoReference{}) {}
};

TEST_F(CFDictionaryTest, KeysMatchByValue) {
    CFMutableDictionary d;
    d.SetValue(S("name"), S("value"));
    // A separately made string with the same text finds the entry stored under "name", because
    // keys match by value.
    auto sameText = S("name");
    EXPECT_EQ(Text(d.Value(sameText)), "value");
    EXPECT_TRUE(d.HasKey(sameText));
    // A missing key yields a null wrapper from Value and a null reference from RawValue, not an
    // exception.
    EXPECT_EQ(d.Value(S("other")), nullptr);
    EXPECT_EQ(d.RawValue(S("other")->Handle()), nullptr);

    // Setting an existing key replaces its value in place, so the count stays at 1.
    d.SetValue(sameText, S("replaced"));
    EXPECT_EQ(d.Count(), 1);
    EXPECT_EQ(Text(d.Value(S("name"))), "replaced");

    // A null value deletes the key. For an absent key nothing changes and the count stays 1; for
    // "name" the count drops to 0.
    d.SetValue(S("absent"), nullptr);
    EXPECT_EQ(d.Count(), 1);
    d.SetValue(S("name"), nullptr);
    EXPECT_EQ(d.Count(), 0);
}

TEST_F(CFDictionaryTest, NullKeysAreNotFound) {
    CFMutableDictionary d;
    d.SetValue(S("k"), S("v"));
    // Both HasKey overloads answer false for a null key and RawValue answers null, while Value and
    // Remove raise instead.
    EXPECT_FALSE(d.HasKey(CFObjectPtr()));
    EXPECT_FALSE(d.HasKey(static_cast<CFTypeRef>(nullptr)));
    EXPECT_EQ(d.RawValue(nullptr), nullptr);
    EXPECT_THROW(d.Value(nullptr), rt::NilObjectException);
    EXPECT_THROW(d.Remove(nullptr), rt::NilObjectException);
    // Each mutating call names itself in the failure: SetValue reports "Value", SetRawValue
    // reports "RawValue" and RemoveRaw reports "Remove".
    ExpectNilObject([&] { d.SetValue(nullptr, S("v")); }, "Value", "CFMutableDictionary");
    ExpectNilObject([&] { d.SetRawValue(nullptr, S("v")->Handle()); }, "RawValue", "CFMutableDictionary");
    ExpectNilObject([&] { d.RemoveRaw(nullptr); }, "Remove", "CFMutableDictionary");
    // The failed calls left the one entry in place.
    EXPECT_EQ(d.Count(), 1);
}

TEST_F(CFDictionaryTest, ConstructionFromListsAndBuffers) {
    std::vector<CFObjectPtr> keys{S("a"), S("b"), S("c")};
    // There are four values for three keys; the extra value is dropped, which gives a count of 3.
    std::vector<CFObjectPtr> values{S("1"), std::make_shared<CFNumber>(2, 3), S("3"), S("ignored")};
    CFDictionary d(keys, values);
    EXPECT_EQ(d.Count(), 3);
    std::vector<CFObjectPtr> k, v;
    d.GetKeysAndValues(k, v);
    ASSERT_EQ(k.size(), 3u);
    ASSERT_EQ(v.size(), 3u);
    // Each key handed back finds its own value. Equals does the check, so the number and the
    // strings compare by content.
    for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(d.Value(k[i])->Equals(v[i])) << i;
    EXPECT_EQ(d.GetKeys().size(), 3u);
    EXPECT_EQ(d.GetRawValues().size(), 3u);
    // Empty key and value lists give an empty dictionary.
    EXPECT_EQ(CFDictionary(std::vector<CFObjectPtr>{}, std::vector<CFObjectPtr>{}).Count(), 0);

    // Fewer values than keys, here 1 against 3, raises OutOfBoundsException, whereas more values
    // than keys was accepted above.
    EXPECT_THROW(CFDictionary(keys, std::vector<CFObjectPtr>{S("1")}), rt::OutOfBoundsException);
    EXPECT_THROW(CFDictionary(std::vector<CFObjectPtr>{nullptr}, std::vector<CFObjectPtr>{S("1")}),
                 rt::NilObjectException);
    // The buffer constructor takes raw references and a count. A null key buffer is reported as
    // "Constructor(MemoryBlocks)".
    CFTypeRef rk[1] = {keys[0]->Handle()};
    CFTypeRef rv[1] = {values[0]->Handle()};
    EXPECT_EQ(CFDictionary(rk, rv, 1).Count(), 1);
    ExpectNilObject([&] { CFDictionary(nullptr, rv, 1); }, "Constructor(MemoryBlocks)", "CFDictionary");
}

TEST_F(CFDictionaryTest, CopiesAreIndependent) {
    auto d = std::make_shared<CFDictionary>(std::vector<CFObjectPtr>{S("a")}, std::vector<CFObjectPtr>{S("1")});
    // The mutable copy is a separate dictionary: adding to it and then emptying it leaves the
    // source at one entry.
    auto copy = d->GetMutableCopy();
    copy->SetValue(S("b"), S("2"));
    EXPECT_EQ(d->Count(), 1);
    EXPECT_EQ(copy->Count(), 2);
    copy->RemoveAll();
    EXPECT_EQ(copy->Count(), 0);
    EXPECT_EQ(d->Count(), 1);
}

// Records each entry as text, together with the context it arrived with. When nested is set, Apply
// runs a whole walk of that dictionary with context 5 and adds the number of entries seen there.
struct Recorder : iCFDictionaryApplier {
    std::map<std::string, std::string> seen;
    std::vector<intptr_t> contexts;
    const CFDictionary* nested = nullptr;
    int nestedCount = 0;
    void Apply(const CFObjectPtr& key, const CFObjectPtr& value, intptr_t context) override {
        seen[Text(key)] = Text(value);
        contexts.push_back(context);
        if (nested) {
            auto inner = std::make_shared<Recorder>();
            nested->ApplyFunction(inner, 5);
            nestedCount += int(inner->seen.size());
        }
    }
};

// Counts its calls and throws on the first one, to show that a throwing applier ends the walk.
struct Thrower : iCFDictionaryApplier {
    int calls = 0;
    void Apply(const CFObjectPtr&, const CFObjectPtr&, intptr_t) override {
        ++calls;
        throw rt::KeyNotFoundException("stop");
    }
};

TEST_F(CFDictionaryTest, ApplyFunctionWalksEveryEntryAndMayNest) {
    CFDictionary d({S("a"), S("b"), S("c")}, {S("1"), S("2"), S("3")});
    auto r = std::make_shared<Recorder>();
    r->nested = &d;
    // Each nested ApplyFunction call runs with its own recorder, yet the outer walk still reaches
    // r for all three entries.
    d.ApplyFunction(r, 42);
    EXPECT_EQ(r->seen, (std::map<std::string, std::string>{{"a", "1"}, {"b", "2"}, {"c", "3"}}));
    EXPECT_EQ(r->contexts, (std::vector<intptr_t>{42, 42, 42}));
    // Three outer entries each start an inner walk of three entries, so 3 × 3 = 9.
    EXPECT_EQ(r->nestedCount, 9);
    ExpectNilObject([&] { d.ApplyFunction(nullptr, 0); }, "ApplyFunction", "CFDictionary");
    auto t = std::make_shared<Thrower>();
    // The applier's exception comes out of ApplyFunction as the same KeyNotFoundException, and the
    // walk stops after one call.
    EXPECT_THROW(d.ApplyFunction(t, 0), rt::KeyNotFoundException);
    EXPECT_EQ(t->calls, 1);
}

// The module keeps the latest walk's applier, alive, until the next walk or the setter
// replaces it; a walk handed no application of its own goes to that applier.
TEST_F(CFDictionaryTest, TheLatestApplierStaysCurrentUntilReplaced) {
    CFDictionary d({S("a"), S("b")}, {S("1"), S("2")});
    std::weak_ptr<Recorder> first;
    {
        auto r = std::make_shared<Recorder>();
        first = r;
        d.ApplyFunction(r, 7);
    }
    // The only owner of r went out of scope, but r is still alive because the walk left it as the
    // current applier.
    ASSERT_FALSE(first.expired());
    EXPECT_EQ(CoreFoundation::pCurDictionaryApplier, first.lock());

    auto chosen = std::make_shared<Recorder>();
    CoreFoundation::CustomDictionaryApplier(chosen);
    // Installing another applier drops the module's hold on the first one, which is then freed.
    EXPECT_TRUE(first.expired());
    // A null context hands the walk to the installed applier, which then sees context 0 for each
    // entry.
    CFDictionaryApplyFunction(static_cast<CFDictionaryRef>(d.Handle()), CoreFoundation::GetDictionaryApplierFunction(),
                              nullptr);
    EXPECT_EQ(chosen->seen, (std::map<std::string, std::string>{{"a", "1"}, {"b", "2"}}));
    EXPECT_EQ(chosen->contexts, (std::vector<intptr_t>{0, 0}));

    // With the applier cleared, a walk with no application still returns normally, and chosen
    // keeps its two entries.
    CoreFoundation::CustomDictionaryApplier(nullptr);
    CFDictionaryApplyFunction(static_cast<CFDictionaryRef>(d.Handle()), CoreFoundation::GetDictionaryApplierFunction(),
                              nullptr);
    EXPECT_EQ(chosen->seen.size(), 2u);
}

TEST_F(CFDictionaryTest, AWrapperWithoutAReferenceNamesTheOperation) {
    Hollow h;
    std::vector<CFTypeRef> rk, rv;
    std::vector<CFObjectPtr> k, v;
    auto key = S("k");
    struct Case {
        std::function<void()> f;
        const char *method, *cls;
    } cases[] = {
        {[&] { h.Count(); }, "Count", "CFDictionary"},
        {[&] { h.GetMutableCopy(); }, "GetMutableCopy", "CFDictionary"},
        {[&] { h.RawValue(key->Handle()); }, "RawValue", "CFDictionary"},
        {[&] { h.Value(key); }, "RawValue", "CFDictionary"},
        {[&] { h.HasKey(key); }, "HasKey", "CFDictionary"},
        {[&] { h.ApplyFunction(std::make_shared<Recorder>(), 0); }, "ApplyFunction", "CFDictionary"},
        {[&] { h.GetRawKeysAndValues(rk, rv); }, "GetRawKeysAndValues", "CFDictionary"},
        {[&] { h.GetKeysAndValues(k, v); }, "GetRawKeysAndValues", "CFDictionary"},
        {[&] { h.GetKeys(); }, "GetRawKeys", "CFDictionary"},
        {[&] { h.GetValues(); }, "GetRawValues", "CFDictionary"},
        {[&] { h.SetValue(key, key); }, "Value", "CFMutableDictionary"},
        {[&] { h.SetRawValue(key->Handle(), key->Handle()); }, "RawValue", "CFMutableDictionary"},
        {[&] { h.Remove(key); }, "Remove", "CFMutableDictionary"},
        {[&] { h.RemoveAll(); }, "RemoveAll", "CFMutableDictionary"},
    };
    // Each case expects a nil-object failure that names the listed method and class. Value,
    // GetKeysAndValues, GetKeys and GetValues report the raw operation they go through.
    for (auto& c : cases) ExpectNilObject(c.f, c.method, c.cls, c.method);
}

}  // namespace
