/*
 * Implements CFArray, CFDictionary and CFSet. Callback tables decide how values are retained,
 * released, compared, hashed and described, and a null callback means raw pointer handling. Arrays
 * keep values in a vector. Dictionaries keep entries in a list in insertion order, plus a multimap
 * from hash to list iterator for lookup; list iterators stay valid across other insertions and
 * removals, which lets the index point into the list. Sets reuse the dictionary object under
 * another type ID with null values. The kCFType callback tables route to CFRetain, CFRelease,
 * CFEqual, CFHash and CFCopyDescription.
 */
#include <algorithm>

#include "platform/cflite/Internal.h"

namespace cflite {

static const void* RetainCB(CFAllocatorRef, const void* v) { return CFRetain(v); }
static void ReleaseCB(CFAllocatorRef, const void* v) { CFRelease(v); }
static CFStringRef DescCB(const void* v) { return CFCopyDescription(v); }
static Boolean EqualCB(const void* a, const void* b) { return CFEqual(a, b); }
static CFHashCode HashCB(const void* v) { return CFHash(v); }
// A key-retain callback that stores a CFStringCreateCopy of string keys instead of the caller's
// object. Keys of other types are retained.
static const void* CopyStringCB(CFAllocatorRef a, const void* v) {
    if (v && CFGetTypeID(v) == kStringTypeID) return CFStringCreateCopy(a, static_cast<CFStringRef>(v));
    return CFRetain(v);
}

// ---- arrays ---------------------------------------------------------------------------
struct ArrayObject : Object {
    // A null table leaves every callback null, so values are stored without a retain and compared
    // by pointer.
    ArrayObject(const CFArrayCallBacks* cb, bool mut) : Object(kArrayTypeID) {
        if (cb) callbacks = *cb;
        isMutable = mut;
    }
    ~ArrayObject() override {
        for (const void* v : values) Drop(v);
    }
    // The retain callback's result is what gets stored, which with a copying callback differs from
    // v.
    const void* Take(const void* v) { return callbacks.retain ? callbacks.retain(nullptr, v) : v; }
    void Drop(const void* v) {
        if (callbacks.release) callbacks.release(nullptr, v);
    }
    bool ValuesEqual(const void* a, const void* b) const {
        return callbacks.equal ? bool(callbacks.equal(a, b)) : a == b;
    }
    bool Equal(const Object& o) const override {
        auto& other = static_cast<const ArrayObject&>(o);
        if (values.size() != other.values.size()) return false;
        for (size_t i = 0; i < values.size(); ++i)
            if (!ValuesEqual(values[i], other.values[i])) return false;
        return true;
    }
    // Hashes only the count, so arrays that Equal accepts always hash the same.
    CFHashCode Hash() const override { return values.size(); }
    std::string Describe() const override {
        std::string out = "(";
        for (size_t i = 0; i < values.size(); ++i) {
            if (i) out += ", ";
            // An element without a description callback, or with a null description, prints as its
            // address.
            CFStringRef d = callbacks.copyDescription ? callbacks.copyDescription(values[i]) : nullptr;
            if (d) {
                out += StringUtf8(d);
                CFRelease(d);
            } else {
                char buf[32];
                std::snprintf(buf, sizeof buf, "%p", values[i]);
                out += buf;
            }
        }
        return out + ")";
    }

    // All callbacks are null until the constructor copies the caller's table.
    CFArrayCallBacks callbacks{0, nullptr, nullptr, nullptr, nullptr};
    std::vector<const void*> values;
};

static ArrayObject* A(CFTypeRef a, const char* fn) { return As<ArrayObject>(a, kArrayTypeID, fn); }
static ArrayObject* MA(CFTypeRef a, const char* fn) { return AsMutable<ArrayObject>(a, kArrayTypeID, fn); }
static CFMutableArrayRef ARef(ArrayObject* o) {
    return reinterpret_cast<CFMutableArrayRef>(static_cast<Object*>(o));
}

// ---- dictionaries ---------------------------------------------------------------------
struct DictionaryObject : Object {
    // hash is stored so Remove can find the index bucket without calling the hash callback again.
    struct Entry {
        const void* key;
        const void* value;
        CFHashCode hash;
    };

    DictionaryObject(const CFDictionaryKeyCallBacks* kcb, const CFDictionaryValueCallBacks* vcb, bool mut,
                     CFTypeID type = kDictionaryTypeID)
        : Object(type) {
        if (kcb) keyCallbacks = *kcb;
        if (vcb) valueCallbacks = *vcb;
        isMutable = mut;
    }
    ~DictionaryObject() override { Clear(); }

    // Keys that the callbacks would hand to a hash or equality function must not be null:
    // such a key is never stored and never found.
    bool KeyUsable(const void* key) const {
        return key || (!keyCallbacks.hash && !keyCallbacks.equal && !keyCallbacks.retain);
    }
    // Without a hash callback, the key pointer itself is the hash, which fits the pointer
    // comparison in KeysEqual.
    CFHashCode HashOf(const void* key) const {
        return keyCallbacks.hash ? keyCallbacks.hash(key) : reinterpret_cast<CFHashCode>(key);
    }
    // Pointer identity counts as equal first. With no equal callback, identity is the only match.
    bool KeysEqual(const void* a, const void* b) const {
        if (a == b) return true;
        return keyCallbacks.equal ? bool(keyCallbacks.equal(a, b)) : false;
    }
    bool ValuesEqual(const void* a, const void* b) const {
        if (a == b) return true;
        return valueCallbacks.equal ? bool(valueCallbacks.equal(a, b)) : false;
    }
    // Searches only the bucket for the key's hash, comparing with KeysEqual. Returns entries.end()
    // when the key is absent or not usable.
    std::list<Entry>::iterator Find(const void* key) {
        if (!KeyUsable(key)) return entries.end();
        CFHashCode h = HashOf(key);
        auto range = index.equal_range(h);
        for (auto it = range.first; it != range.second; ++it)
            if (KeysEqual(it->second->key, key)) return it->second;
        return entries.end();
    }
    // replace and add choose the behavior: set-style uses both, while add-style uses add only and
    // leaves an existing key alone. On replace, the new value is retained before the old one is
    // released, so setting the same value again never frees it. An existing entry keeps its first
    // key object. The hash is taken from the stored key, which for a copying callback is the copy.
    void Set(const void* key, const void* value, bool replace, bool add) {
        auto it = Find(key);
        if (it != entries.end()) {
            if (!replace) return;
            const void* nv = valueCallbacks.retain ? valueCallbacks.retain(nullptr, value) : value;
            const void* old = it->value;
            it->value = nv;
            if (valueCallbacks.release) valueCallbacks.release(nullptr, old);
            return;
        }
        if (!add) return;
        const void* k = keyCallbacks.retain ? keyCallbacks.retain(nullptr, key) : key;
        const void* v = valueCallbacks.retain ? valueCallbacks.retain(nullptr, value) : value;
        CFHashCode h = HashOf(k);
        entries.push_back({k, v, h});
        index.emplace(h, std::prev(entries.end()));
    }
    // Removes the index entry that points at this node, then erases the node. Key and value are
    // released only after the entry is gone from both structures.
    void Remove(std::list<Entry>::iterator it) {
        auto range = index.equal_range(it->hash);
        for (auto i = range.first; i != range.second; ++i) {
            if (i->second == it) {
                index.erase(i);
                break;
            }
        }
        Entry e = *it;
        entries.erase(it);
        if (keyCallbacks.release) keyCallbacks.release(nullptr, e.key);
        if (valueCallbacks.release) valueCallbacks.release(nullptr, e.value);
    }
    // Swaps the entries out and clears the index before any release, so release callbacks see an
    // empty dictionary.
    void Clear() {
        std::list<Entry> old;
        old.swap(entries);
        index.clear();
        for (const Entry& e : old) {
            if (keyCallbacks.release) keyCallbacks.release(nullptr, e.key);
            if (valueCallbacks.release) valueCallbacks.release(nullptr, e.value);
        }
    }
    // Equal when the counts match and every key here has a matching key in the other whose value
    // this dictionary's value callback accepts as equal.
    bool Equal(const Object& o) const override {
        auto& other = const_cast<DictionaryObject&>(static_cast<const DictionaryObject&>(o));
        if (entries.size() != other.entries.size()) return false;
        for (const Entry& e : entries) {
            auto it = other.Find(e.key);
            if (it == other.entries.end() || !ValuesEqual(e.value, it->value)) return false;
        }
        return true;
    }
    // Hashes the entry count, which fits Equal requiring equal counts.
    CFHashCode Hash() const override { return entries.size(); }
    std::string Describe() const override {
        std::string out = "{";
        bool first = true;
        for (const Entry& e : entries) {
            if (!first) out += "; ";
            first = false;
            CFStringRef k = keyCallbacks.copyDescription ? keyCallbacks.copyDescription(e.key) : nullptr;
            CFStringRef v = valueCallbacks.copyDescription ? valueCallbacks.copyDescription(e.value) : nullptr;
            out += k ? StringUtf8(k) : "?";
            out += " = ";
            out += v ? StringUtf8(v) : "?";
            if (k) CFRelease(k);
            if (v) CFRelease(v);
        }
        return out + "}";
    }

    CFDictionaryKeyCallBacks keyCallbacks{0, nullptr, nullptr, nullptr, nullptr, nullptr};
    CFDictionaryValueCallBacks valueCallbacks{0, nullptr, nullptr, nullptr, nullptr};
    std::list<Entry> entries;   // in the order they were added
    // Several keys may share a hash, so the index is a multimap whose values are iterators into
    // entries.
    std::unordered_multimap<CFHashCode, std::list<Entry>::iterator> index;
};

static DictionaryObject* Dict(CFTypeRef d, const char* fn) {
    return As<DictionaryObject>(d, kDictionaryTypeID, fn);
}
static DictionaryObject* MDict(CFTypeRef d, const char* fn) {
    return AsMutable<DictionaryObject>(d, kDictionaryTypeID, fn);
}
static CFMutableDictionaryRef DRef(DictionaryObject* o) {
    return reinterpret_cast<CFMutableDictionaryRef>(static_cast<Object*>(o));
}

}  // namespace cflite

using namespace cflite;

extern "C" {

// Field order is version, retain, release, copyDescription and equal, with hash added for keys and
// sets.
const CFArrayCallBacks kCFTypeArrayCallBacks = {0, RetainCB, ReleaseCB, DescCB, EqualCB};
const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks = {0, RetainCB, ReleaseCB, DescCB, EqualCB, HashCB};
const CFDictionaryKeyCallBacks kCFCopyStringDictionaryKeyCallBacks = {0, CopyStringCB, ReleaseCB, DescCB,
                                                                      EqualCB, HashCB};
const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks = {0, RetainCB, ReleaseCB, DescCB, EqualCB};
const CFSetCallBacks kCFTypeSetCallBacks = {0, RetainCB, ReleaseCB, DescCB, EqualCB, HashCB};

// ---- arrays ---------------------------------------------------------------------------
CFTypeID CFArrayGetTypeID(void) { return kArrayTypeID; }

// A negative count, or a positive count with no values, is reported and returns null. Each value
// passes through the retain callback.
CFArrayRef CFArrayCreate(CFAllocatorRef, const void** values, CFIndex numValues, const CFArrayCallBacks* cb) {
    if (numValues < 0 || (numValues > 0 && !values)) {
        Fault("CFArrayCreate", "no values for a count of %ld", numValues);
        return nullptr;
    }
    auto* a = new ArrayObject(cb, false);
    a->values.reserve(size_t(numValues));
    for (CFIndex i = 0; i < numValues; ++i) a->values.push_back(a->Take(values[i]));
    return ARef(a);
}

// The capacity argument is ignored, and the vector grows as needed.
CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef, CFIndex, const CFArrayCallBacks* cb) {
    return ARef(new ArrayObject(cb, true));
}

// The copy shares the source's callbacks and takes its own reference to each value through them.
static ArrayObject* CopyArray(CFArrayRef array, bool mut, const char* fn) {
    ArrayObject* src = A(array, fn);
    if (!src) return nullptr;
    auto* a = new ArrayObject(&src->callbacks, mut);
    a->values.reserve(src->values.size());
    for (const void* v : src->values) a->values.push_back(a->Take(v));
    return a;
}

CFArrayRef CFArrayCreateCopy(CFAllocatorRef, CFArrayRef array) {
    return ARef(CopyArray(array, false, "CFArrayCreateCopy"));
}

CFMutableArrayRef CFArrayCreateMutableCopy(CFAllocatorRef, CFIndex, CFArrayRef array) {
    return ARef(CopyArray(array, true, "CFArrayCreateMutableCopy"));
}

CFIndex CFArrayGetCount(CFArrayRef array) {
    ArrayObject* a = A(array, "CFArrayGetCount");
    return a ? CFIndex(a->values.size()) : 0;
}

const void* CFArrayGetValueAtIndex(CFArrayRef array, CFIndex idx) {
    ArrayObject* a = A(array, "CFArrayGetValueAtIndex");
    if (!a) return nullptr;
    if (idx < 0 || idx >= CFIndex(a->values.size())) {
        Fault("CFArrayGetValueAtIndex", "index %ld outside an array of %zu", idx, a->values.size());
        return nullptr;
    }
    return a->values[size_t(idx)];
}

void CFArrayGetValues(CFArrayRef array, CFRange range, const void** values) {
    ArrayObject* a = A(array, "CFArrayGetValues");
    if (!a || !values) return;
    if (!RangeInside(range, CFIndex(a->values.size()))) {
        Fault("CFArrayGetValues", "range {%ld, %ld} outside an array of %zu", range.location, range.length,
              a->values.size());
        return;
    }
    // values must have room for range.length pointers, which are copied without a retain.
    std::copy_n(a->values.begin() + range.location, range.length, values);
}

Boolean CFArrayContainsValue(CFArrayRef array, CFRange range, const void* value) {
    ArrayObject* a = A(array, "CFArrayContainsValue");
    // An invalid range returns false without a fault.
    if (!a || !RangeInside(range, CFIndex(a->values.size()))) return false;
    for (CFIndex i = range.location; i < range.location + range.length; ++i)
        if (a->ValuesEqual(a->values[size_t(i)], value)) return true;
    return false;
}

// The applier walks a copy of the range's pointers, so changes it makes to the array cannot upset
// the loop.
void CFArrayApplyFunction(CFArrayRef array, CFRange range, CFArrayApplierFunction applier, void* context) {
    ArrayObject* a = A(array, "CFArrayApplyFunction");
    if (!a || !applier || !RangeInside(range, CFIndex(a->values.size()))) return;
    std::vector<const void*> snapshot(a->values.begin() + range.location,
                                      a->values.begin() + range.location + range.length);
    for (const void* v : snapshot) applier(v, context);
}

void CFArrayAppendValue(CFMutableArrayRef array, const void* value) {
    ArrayObject* a = MA(array, "CFArrayAppendValue");
    if (a) a->values.push_back(a->Take(value));
}

void CFArrayInsertValueAtIndex(CFMutableArrayRef array, CFIndex idx, const void* value) {
    ArrayObject* a = MA(array, "CFArrayInsertValueAtIndex");
    if (!a) return;
    if (idx < 0 || idx > CFIndex(a->values.size())) {
        Fault("CFArrayInsertValueAtIndex", "index %ld outside an array of %zu", idx, a->values.size());
        return;
    }
    // idx may equal the count, which appends at the end.
    a->values.insert(a->values.begin() + idx, a->Take(value));
}

// idx equal to the count appends. Otherwise the new value is retained before the old is released,
// so setting an element to itself keeps it alive.
void CFArraySetValueAtIndex(CFMutableArrayRef array, CFIndex idx, const void* value) {
    ArrayObject* a = MA(array, "CFArraySetValueAtIndex");
    if (!a) return;
    if (idx < 0 || idx > CFIndex(a->values.size())) {
        Fault("CFArraySetValueAtIndex", "index %ld outside an array of %zu", idx, a->values.size());
        return;
    }
    const void* v = a->Take(value);
    if (idx == CFIndex(a->values.size())) {
        a->values.push_back(v);
        return;
    }
    const void* old = a->values[size_t(idx)];
    a->values[size_t(idx)] = v;
    a->Drop(old);
}

void CFArrayRemoveValueAtIndex(CFMutableArrayRef array, CFIndex idx) {
    ArrayObject* a = MA(array, "CFArrayRemoveValueAtIndex");
    if (!a) return;
    if (idx < 0 || idx >= CFIndex(a->values.size())) {
        Fault("CFArrayRemoveValueAtIndex", "index %ld outside an array of %zu", idx, a->values.size());
        return;
    }
    const void* old = a->values[size_t(idx)];
    a->values.erase(a->values.begin() + idx);
    a->Drop(old);
}

// Values are released only after the array is already empty.
void CFArrayRemoveAllValues(CFMutableArrayRef array) {
    ArrayObject* a = MA(array, "CFArrayRemoveAllValues");
    if (!a) return;
    std::vector<const void*> old;
    old.swap(a->values);
    for (const void* v : old) a->Drop(v);
}

void CFArrayExchangeValuesAtIndices(CFMutableArrayRef array, CFIndex idx1, CFIndex idx2) {
    ArrayObject* a = MA(array, "CFArrayExchangeValuesAtIndices");
    if (!a) return;
    CFIndex n = CFIndex(a->values.size());
    if (idx1 < 0 || idx1 >= n || idx2 < 0 || idx2 >= n) {
        Fault("CFArrayExchangeValuesAtIndices", "indexes %ld, %ld outside an array of %ld", idx1, idx2, n);
        return;
    }
    // Only the pointers swap; no reference counts change.
    std::swap(a->values[size_t(idx1)], a->values[size_t(idx2)]);
}

// ---- dictionaries ---------------------------------------------------------------------
CFTypeID CFDictionaryGetTypeID(void) { return kDictionaryTypeID; }

// Null keys that the key callbacks would see are reported and skipped. For a repeated key, the
// first key object stays and the last value wins.
CFDictionaryRef CFDictionaryCreate(CFAllocatorRef, const void** keys, const void** values, CFIndex numValues,
                                   const CFDictionaryKeyCallBacks* kcb, const CFDictionaryValueCallBacks* vcb) {
    if (numValues < 0 || (numValues > 0 && (!keys || !values))) {
        Fault("CFDictionaryCreate", "no keys or values for a count of %ld", numValues);
        return nullptr;
    }
    auto* d = new DictionaryObject(kcb, vcb, false);
    for (CFIndex i = 0; i < numValues; ++i) {
        if (!d->KeyUsable(keys[i])) {
            Fault("CFDictionaryCreate", "null key at %ld", i);
            continue;
        }
        d->Set(keys[i], values[i], true, true);
    }
    return DRef(d);
}

CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef, CFIndex, const CFDictionaryKeyCallBacks* kcb,
                                                 const CFDictionaryValueCallBacks* vcb) {
    return DRef(new DictionaryObject(kcb, vcb, true));
}

// Reinserts every entry through the callbacks, so the copy holds its own references. With the
// copy-string key callback, string keys are copied again.
static DictionaryObject* CopyDict(CFDictionaryRef dict, bool mut, const char* fn) {
    DictionaryObject* src = Dict(dict, fn);
    if (!src) return nullptr;
    auto* d = new DictionaryObject(&src->keyCallbacks, &src->valueCallbacks, mut);
    for (const auto& e : src->entries) d->Set(e.key, e.value, true, true);
    return d;
}

CFDictionaryRef CFDictionaryCreateCopy(CFAllocatorRef, CFDictionaryRef dict) {
    return DRef(CopyDict(dict, false, "CFDictionaryCreateCopy"));
}

CFMutableDictionaryRef CFDictionaryCreateMutableCopy(CFAllocatorRef, CFIndex, CFDictionaryRef dict) {
    return DRef(CopyDict(dict, true, "CFDictionaryCreateMutableCopy"));
}

CFIndex CFDictionaryGetCount(CFDictionaryRef dict) {
    DictionaryObject* d = Dict(dict, "CFDictionaryGetCount");
    return d ? CFIndex(d->entries.size()) : 0;
}

// value may be null to test presence only. The value returned is not retained.
Boolean CFDictionaryGetValueIfPresent(CFDictionaryRef dict, const void* key, const void** value) {
    DictionaryObject* d = Dict(dict, "CFDictionaryGetValueIfPresent");
    if (!d) return false;
    auto it = d->Find(key);
    if (it == d->entries.end()) return false;
    if (value) *value = it->value;
    return true;
}

// A missing key and a stored null value both return null; CFDictionaryGetValueIfPresent tells them
// apart.
const void* CFDictionaryGetValue(CFDictionaryRef dict, const void* key) {
    const void* v = nullptr;
    return CFDictionaryGetValueIfPresent(dict, key, &v) ? v : nullptr;
}

Boolean CFDictionaryContainsKey(CFDictionaryRef dict, const void* key) {
    return CFDictionaryGetValueIfPresent(dict, key, nullptr);
}

// Fills both arrays in insertion order. Each non-null array needs room for CFDictionaryGetCount
// entries.
void CFDictionaryGetKeysAndValues(CFDictionaryRef dict, const void** keys, const void** values) {
    DictionaryObject* d = Dict(dict, "CFDictionaryGetKeysAndValues");
    if (!d) return;
    size_t i = 0;
    for (const auto& e : d->entries) {
        if (keys) keys[i] = e.key;
        if (values) values[i] = e.value;
        ++i;
    }
}

void CFDictionaryApplyFunction(CFDictionaryRef dict, CFDictionaryApplierFunction applier, void* context) {
    DictionaryObject* d = Dict(dict, "CFDictionaryApplyFunction");
    if (!d || !applier) return;
    // A snapshot, so that an applier that changes the dictionary cannot break the walk.
    std::vector<std::pair<const void*, const void*>> snapshot;
    for (const auto& e : d->entries) snapshot.emplace_back(e.key, e.value);
    for (auto& kv : snapshot) applier(kv.first, kv.second, context);
}

void CFDictionaryAddValue(CFMutableDictionaryRef dict, const void* key, const void* value) {
    DictionaryObject* d = MDict(dict, "CFDictionaryAddValue");
    if (!d) return;
    // A null value is refused only when a retain callback would receive it.
    if (!d->KeyUsable(key) || (!value && d->valueCallbacks.retain)) {
        Fault("CFDictionaryAddValue", "null key or value");
        return;
    }
    // Adding never changes an entry whose key is already present.
    d->Set(key, value, false, true);
}

void CFDictionarySetValue(CFMutableDictionaryRef dict, const void* key, const void* value) {
    DictionaryObject* d = MDict(dict, "CFDictionarySetValue");
    if (!d) return;
    if (!d->KeyUsable(key) || (!value && d->valueCallbacks.retain)) {
        Fault("CFDictionarySetValue", "null key or value");
        return;
    }
    d->Set(key, value, true, true);
}

void CFDictionaryRemoveValue(CFMutableDictionaryRef dict, const void* key) {
    DictionaryObject* d = MDict(dict, "CFDictionaryRemoveValue");
    if (!d) return;
    auto it = d->Find(key);
    if (it != d->entries.end()) d->Remove(it);
}

void CFDictionaryRemoveAllValues(CFMutableDictionaryRef dict) {
    DictionaryObject* d = MDict(dict, "CFDictionaryRemoveAllValues");
    if (d) d->Clear();
}

// ---- sets (kept as dictionaries whose values are their keys) --------------------------
CFTypeID CFSetGetTypeID(void) { return kSetTypeID; }

// The set callbacks become the key callbacks, and each value is stored with a null value. A
// duplicate keeps the first object, and unusable null values are skipped without a fault.
CFSetRef CFSetCreate(CFAllocatorRef, const void** values, CFIndex numValues, const CFSetCallBacks* cb) {
    if (numValues < 0 || (numValues > 0 && !values)) {
        Fault("CFSetCreate", "no values for a count of %ld", numValues);
        return nullptr;
    }
    CFDictionaryKeyCallBacks kcb{0, nullptr, nullptr, nullptr, nullptr, nullptr};
    if (cb) kcb = {cb->version, cb->retain, cb->release, cb->copyDescription, cb->equal, cb->hash};
    auto* d = new DictionaryObject(&kcb, nullptr, false, kSetTypeID);
    for (CFIndex i = 0; i < numValues; ++i)
        if (d->KeyUsable(values[i])) d->Set(values[i], nullptr, false, true);
    return reinterpret_cast<CFSetRef>(static_cast<Object*>(d));
}

CFIndex CFSetGetCount(CFSetRef set) {
    // The set type ID is required, so a dictionary passed here is refused.
    auto* d = As<DictionaryObject>(set, kSetTypeID, "CFSetGetCount");
    return d ? CFIndex(d->entries.size()) : 0;
}

Boolean CFSetContainsValue(CFSetRef set, const void* value) {
    auto* d = As<DictionaryObject>(set, kSetTypeID, "CFSetContainsValue");
    // Found through the key callbacks' hash and equality.
    return d && d->Find(value) != d->entries.end();
}

}  // extern "C"
