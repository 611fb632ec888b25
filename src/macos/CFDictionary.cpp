/*
 * Wraps Core Foundation dictionaries. Every dictionary created here uses the shared key and value
 * callback tables, so entries are retained and keys are compared with CFEqual and CFHash. Look-ups
 * take raw references or wrappers, and the raw forms treat a null key as absent. Listing fills raw
 * reference vectors, and the wrapped forms pass these through Wrap, which retains each entry into
 * a new wrapper. ApplyFunction routes entries through the module's trampoline with a per-walk
 * DictionaryApplication and raises again any error the applier threw.
 */
#include "macos/CFDictionary.h"

namespace macos {

namespace {
// Entries are lent by the dictionary, hence retain true; a null stays nullptr so positions still
// line up with the other list.
std::vector<CFObjectPtr> Wrap(const std::vector<CFTypeRef>& refs) {
    std::vector<CFObjectPtr> out;
    out.reserve(refs.size());
    for (CFTypeRef r : refs) out.push_back(r ? CoreFoundation::CreateObjectFromReference(r, true) : nullptr);
    return out;
}
}  // namespace

CFDictionary::CFDictionary(const CFTypeRef* keys, const CFTypeRef* values, CFIndex count) : CFObject(NoReference{}) {
    if (count < 0) throw rt::OutOfBoundsException("Negative entry count");
    // Count 0 with null buffers is accepted and yields an empty dictionary.
    if (count > 0 && (!keys || !values)) throw CFNilObjectException("Constructor(MemoryBlocks)", "CFDictionary");
    // Core Foundation reads the arrays during the call and takes its own counts through the
    // callbacks, so the buffers need live only that long.
    Adopt(CFDictionaryCreate(nullptr, const_cast<const void**>(keys), const_cast<const void**>(values), count,
                             CoreFoundation::DictionaryKeyCallbacks(), CoreFoundation::DictionaryValueCallbacks()));
    AssertValidObject("Constructor", "CFDictionary");
}

CFDictionary::CFDictionary(const std::vector<CFObjectPtr>& keys, const std::vector<CFObjectPtr>& values)
    : CFObject(NoReference{}) {
    // Extra values are ignored: 2 keys and 3 values give 2 entries.
    if (values.size() < keys.size())
        throw rt::OutOfBoundsException("Constructor: fewer values than keys");
    std::vector<CFTypeRef> k, v;
    for (size_t i = 0; i < keys.size(); ++i) {
        // A nil element raises before any dictionary is created; the handles gathered here carry
        // no count of their own.
        if (!keys[i] || !values[i]) throw rt::NilObjectException("Constructor: a list element is nil");
        k.push_back(keys[i]->Handle());
        v.push_back(values[i]->Handle());
    }
    Adopt(CFDictionaryCreate(nullptr, const_cast<const void**>(k.data()), const_cast<const void**>(v.data()),
                             CFIndex(k.size()), CoreFoundation::DictionaryKeyCallbacks(),
                             CoreFoundation::DictionaryValueCallbacks()));
    AssertValidObject("Constructor", "CFDictionary");
}

std::shared_ptr<CFMutableDictionary> CFDictionary::GetMutableCopy() const {
    AssertValidObject("GetMutableCopy", "CFDictionary");
    CFMutableDictionaryRef copy =
        CFDictionaryCreateMutableCopy(nullptr, 0, static_cast<CFDictionaryRef>(pCFObjectRef));
    if (!copy) return nullptr;
    return std::make_shared<CFMutableDictionary>(copy, false);
}

CFIndex CFDictionary::Count() const {
    AssertValidObject("Count", "CFDictionary");
    return CFDictionaryGetCount(static_cast<CFDictionaryRef>(pCFObjectRef));
}

CFTypeRef CFDictionary::RawValue(CFTypeRef key) const {
    AssertValidObject("RawValue", "CFDictionary");
    if (!key) return nullptr;   // no entry has a null key
    return CFDictionaryGetValue(static_cast<CFDictionaryRef>(pCFObjectRef), key);
}

CFObjectPtr CFDictionary::Value(const CFObjectPtr& key) const {
    if (!key) throw rt::NilObjectException("Value: no key given");
    CFTypeRef v = RawValue(key->Handle());
    // The value is lent by the dictionary, so the wrapper takes its own count.
    return v ? CoreFoundation::CreateObjectFromReference(v, true) : nullptr;
}

bool CFDictionary::HasKey(CFTypeRef key) const {
    AssertValidObject("HasKey", "CFDictionary");
    if (!key) return false;
    return CFDictionaryContainsKey(static_cast<CFDictionaryRef>(pCFObjectRef), key);
}

bool CFDictionary::HasKey(const CFObjectPtr& key) const {
    // Unlike Value, a nil key answers false instead of raising.
    if (!key) return false;
    return HasKey(key->Handle());
}

void CFDictionary::ApplyFunction(std::shared_ptr<iCFDictionaryApplier> applier, intptr_t context) const {
    AssertValidObject("ApplyFunction", "CFDictionary");
    if (!applier) throw CFNilObjectException("ApplyFunction", "CFDictionary");
    // This also keeps the applier alive in the module slot after the walk returns.
    CoreFoundation::CustomDictionaryApplier(applier);
    // The walk's own applier, context and error slot live on this stack frame for the whole walk.
    CoreFoundation::DictionaryApplication application{applier.get(), context, nullptr};
    CFDictionaryApplyFunction(static_cast<CFDictionaryRef>(pCFObjectRef), CoreFoundation::GetDictionaryApplierFunction(),
                              &application);
    // After the first error the trampoline skips the remaining entries, so the walk finishes and
    // the error is raised here.
    if (application.error) std::rethrow_exception(application.error);
}

void CFDictionary::GetRawKeysAndValues(std::vector<CFTypeRef>& keys, std::vector<CFTypeRef>& values) const {
    AssertValidObject("GetRawKeysAndValues", "CFDictionary");
    size_t n = size_t(CFDictionaryGetCount(static_cast<CFDictionaryRef>(pCFObjectRef)));
    std::vector<CFTypeRef> k(n, nullptr), v(n, nullptr);
    // One call fills both buffers, so key i and value i belong to the same entry.
    CFDictionaryGetKeysAndValues(static_cast<CFDictionaryRef>(pCFObjectRef), const_cast<const void**>(k.data()),
                                 const_cast<const void**>(v.data()));
    // The outputs are replaced only after the fetch, so on an exception they keep their old
    // contents.
    keys = std::move(k);
    values = std::move(v);
}

void CFDictionary::GetKeysAndValues(std::vector<CFObjectPtr>& keys, std::vector<CFObjectPtr>& values) const {
    std::vector<CFTypeRef> k, v;
    GetRawKeysAndValues(k, v);
    // Both lists are wrapped before either output is touched, so a kind with no wrapper class,
    // which raises in the factory, leaves them as they were.
    std::vector<CFObjectPtr> wk = Wrap(k), wv = Wrap(v);
    keys = std::move(wk);
    values = std::move(wv);
}

std::vector<CFTypeRef> CFDictionary::GetRawKeys() const {
    AssertValidObject("GetRawKeys", "CFDictionary");
    std::vector<CFTypeRef> k(size_t(CFDictionaryGetCount(static_cast<CFDictionaryRef>(pCFObjectRef))), nullptr);
    CFDictionaryGetKeysAndValues(static_cast<CFDictionaryRef>(pCFObjectRef), const_cast<const void**>(k.data()), nullptr);
    return k;
}

std::vector<CFObjectPtr> CFDictionary::GetKeys() const { return Wrap(GetRawKeys()); }

std::vector<CFTypeRef> CFDictionary::GetRawValues() const {
    AssertValidObject("GetRawValues", "CFDictionary");
    std::vector<CFTypeRef> v(size_t(CFDictionaryGetCount(static_cast<CFDictionaryRef>(pCFObjectRef))), nullptr);
    CFDictionaryGetKeysAndValues(static_cast<CFDictionaryRef>(pCFObjectRef), nullptr, const_cast<const void**>(v.data()));
    return v;
}

std::vector<CFObjectPtr> CFDictionary::GetValues() const { return Wrap(GetRawValues()); }

// ---- CFMutableDictionary --------------------------------------------------------------

CFMutableDictionary::CFMutableDictionary() : CFDictionary(NoReference{}) {
    // Capacity 0 sets no size limit; the callback tables are the same as in the immutable
    // constructors.
    Adopt(CFDictionaryCreateMutable(nullptr, 0, CoreFoundation::DictionaryKeyCallbacks(),
                                    CoreFoundation::DictionaryValueCallbacks()));
    AssertValidObject("Constructor", "CFMutableDictionary");
}

void CFMutableDictionary::SetValue(const CFObjectPtr& key, const CFObjectPtr& value) {
    AssertValidObject("Value", "CFMutableDictionary");
    // A nil key or a key wrapper with no reference raises; a nil value wrapper turns the call into
    // a removal.
    if (!key || !key->Handle()) throw CFNilObjectException("Value", "CFMutableDictionary");
    if (!value) {
        Remove(key);
        return;
    }
    // Replaces any existing value; the callbacks retain the new value and release the old one.
    SetRawValue(key->Handle(), value->Handle());
}

void CFMutableDictionary::SetRawValue(CFTypeRef key, CFTypeRef value) {
    AssertValidObject("RawValue", "CFMutableDictionary");
    if (!key) throw CFNilObjectException("RawValue", "CFMutableDictionary");
    if (!value) {
        RemoveRaw(key);
        return;
    }
    CFDictionarySetValue(Mutable(), key, value);
}

void CFMutableDictionary::Remove(const CFObjectPtr& key) {
    if (!key) throw rt::NilObjectException("Remove: no key given");
    RemoveRaw(key->Handle());
}

void CFMutableDictionary::RemoveRaw(CFTypeRef key) {
    AssertValidObject("Remove", "CFMutableDictionary");
    if (!key) throw CFNilObjectException("Remove", "CFMutableDictionary");
    // Removing a key that is absent leaves the dictionary unchanged.
    CFDictionaryRemoveValue(Mutable(), key);
}

void CFMutableDictionary::RemoveAll() {
    AssertValidObject("RemoveAll", "CFMutableDictionary");
    CFDictionaryRemoveAllValues(Mutable());
}

}  // namespace macos
