/*
 * Wraps Core Foundation arrays in CFArray and its mutable subclass. Constructors start from
 * NoReference, make the array with a Create call, Adopt it, and then check it with
 * AssertValidObject. Reads go through RawValue and RawValues, which check or clamp indexes before
 * touching the array. Value and Values wrap what those return, with a retain. Mutators check the
 * object and the element, then work on the same reference through Mutable, with the clamp helpers
 * choosing the index.
 */
#include "macos/CFArray.h"

namespace macos {

namespace {
// Turns wrappers into bare references and raises on the first nil element before any array is
// made, so a bad list leaves nothing half built.
std::vector<CFTypeRef> ReferencesOf(const std::vector<CFObjectPtr>& values) {
    std::vector<CFTypeRef> refs;
    refs.reserve(values.size());
    for (const auto& v : values) {
        if (!v) throw rt::NilObjectException("Constructor: a list element is nil");
        refs.push_back(v->Handle());
    }
    return refs;
}
}  // namespace

CFArray::CFArray() : CFObject(NoReference{}) {
    // With no elements the callbacks never run, so none are passed.
    Adopt(CFArrayCreate(nullptr, nullptr, 0, nullptr));
    AssertValidObject("Constructor", "CFArray");
}

CFArray::CFArray(const std::vector<CFObjectPtr>& values) : CFObject(NoReference{}) {
    // An empty list takes the callback-free path. Any other list goes through CreateFrom with the
    // retaining callbacks.
    if (values.empty()) {
        Adopt(CFArrayCreate(nullptr, nullptr, 0, nullptr));
    } else {
        std::vector<CFTypeRef> refs = ReferencesOf(values);
        CreateFrom(refs.data(), CFIndex(refs.size()), "CFArray");
    }
    AssertValidObject("Constructor", "CFArray");
}

CFArray::CFArray(const CFTypeRef* values, CFIndex count) : CFObject(NoReference{}) {
    // A negative count raises. A null pointer passes only when count is 0, which makes an empty
    // array.
    if (count < 0) throw rt::OutOfBoundsException("Negative element count");
    if (!values && count > 0) throw rt::NilObjectException("Constructor: no references given");
    CreateFrom(values, count, "CFArray");
}

void CFArray::CreateFrom(const CFTypeRef* values, CFIndex count, const char* className) {
    // CFArrayCreate copies the references out of values, so the caller's buffer need not outlive
    // the call.
    Adopt(CFArrayCreate(nullptr, const_cast<const void**>(values), count, CoreFoundation::ArrayCallbacks()));
    AssertValidObject("Constructor", className);
}

CFIndex CFArray::Count() const {
    AssertValidObject("Count", "CFArray");
    return CFArrayGetCount(static_cast<CFArrayRef>(pCFObjectRef));
}

CFTypeRef CFArray::RawValue(CFIndex index) const {
    AssertValidObject("RawValue", "CFArray");
    CFIndex n = CFArrayGetCount(static_cast<CFArrayRef>(pCFObjectRef));
    // The index is checked so that CFArrayGetValueAtIndex is only reached inside the array. For 3
    // elements, index 3 raises "Index 3 outside an array of 3".
    if (index < 0 || index >= n)
        throw rt::OutOfBoundsException("Index " + std::to_string(index) + " outside an array of " + std::to_string(n));
    return CFArrayGetValueAtIndex(static_cast<CFArrayRef>(pCFObjectRef), index);
}

CFObjectPtr CFArray::Value(CFIndex index) const {
    CFTypeRef v = RawValue(index);
    // The array's reference is borrowed, so the wrapper retains it (true) to hold a count of its
    // own.
    return v ? CoreFoundation::CreateObjectFromReference(v, true) : nullptr;
}

std::vector<CFTypeRef> CFArray::RawValues(CFIndex start, CFIndex count) const {
    AssertValidObject("RawValues", "CFArray");
    CFIndex n = CFArrayGetCount(static_cast<CFArrayRef>(pCFObjectRef));
    // Example: with 5 elements, start -2 and count 10 become start 0 and count 5. Start 7, or
    // count -1, gives an empty vector.
    if (start < 0) start = 0;
    if (count < 0 || start >= n) return {};
    if (count > n - start) count = n - start;
    std::vector<CFTypeRef> out(size_t(count), nullptr);
    // A count of 0 skips the call and leaves the vector empty.
    if (count > 0)
        CFArrayGetValues(static_cast<CFArrayRef>(pCFObjectRef), CFRangeMake(start, count), const_cast<const void**>(out.data()));
    return out;
}

std::vector<CFObjectPtr> CFArray::Values(CFIndex start, CFIndex count) const {
    std::vector<CFObjectPtr> out;
    // Null slots are left out, so the result can be shorter than the range.
    for (CFTypeRef v : RawValues(start, count))
        if (v) out.push_back(CoreFoundation::CreateObjectFromReference(v, true));
    return out;
}

std::shared_ptr<CFMutableArray> CFArray::GetMutableCopy() const {
    AssertValidObject("GetMutableCopy", "CFArray");
    // Capacity 0 leaves the copy's size unbounded. The copy comes from a Copy call and is already
    // owned, hence false for retain.
    CFMutableArrayRef copy = CFArrayCreateMutableCopy(nullptr, 0, static_cast<CFArrayRef>(pCFObjectRef));
    if (!copy) return nullptr;
    return std::make_shared<CFMutableArray>(copy, false);
}

// ---- CFMutableArray -------------------------------------------------------------------

CFMutableArray::CFMutableArray() : CFArray(NoReference{}) {
    Adopt(CFArrayCreateMutable(nullptr, 0, CoreFoundation::ArrayCallbacks()));
    AssertValidObject("Constructor", "CFMutableArray");
}

CFMutableArray::CFMutableArray(const std::vector<CFObjectPtr>& values) : CFArray(NoReference{}) {
    // References are gathered first, so a nil element raises before the mutable array exists.
    std::vector<CFTypeRef> refs = ReferencesOf(values);
    Adopt(CFArrayCreateMutable(nullptr, 0, CoreFoundation::ArrayCallbacks()));
    AssertValidObject("Constructor", "CFMutableArray");
    // The references are appended one at a time in list order.
    for (CFTypeRef r : refs) CFArrayAppendValue(Mutable(), r);
}

void CFMutableArray::Append(const CFObjectPtr& value) {
    AssertValidObject("Append", "CFMutableArray");
    // A wrapper whose handle is null is refused like a nil wrapper.
    if (!value || !value->Handle()) throw CFNilObjectException("Append", "CFMutableArray");
    CFArrayAppendValue(Mutable(), value->Handle());
}

void CFMutableArray::RawAppend(CFTypeRef value) {
    AssertValidObject("RawAppend:Integer", "CFMutableArray");
    if (!value) throw CFNilObjectException("RawAppend:Integer", "CFMutableArray");
    CFArrayAppendValue(Mutable(), value);
}

CFIndex CFMutableArray::ClampForInsert(CFIndex index) const {
    CFIndex n = CFArrayGetCount(static_cast<CFArrayRef>(pCFObjectRef));
    // Example with 4 elements: -1 gives 0, 9 gives 4 (an append), and 2 stays 2.
    return index < 0 ? 0 : index > n ? n : index;
}

CFIndex CFMutableArray::ClampForSet(CFIndex index, const char* method) const {
    CFIndex n = CFArrayGetCount(static_cast<CFArrayRef>(pCFObjectRef));
    // An empty array has no slot to clamp into, so it raises instead.
    if (n == 0) throw rt::OutOfBoundsException(std::string(method) + ": the array has no element to replace");
    // Example with 4 elements: -1 gives 0, and 9 gives 3, the last element.
    return index < 0 ? 0 : index >= n ? n - 1 : index;
}

void CFMutableArray::Insert(CFIndex index, const CFObjectPtr& value) {
    AssertValidObject("Insert", "CFMutableArray");
    if (!value || !value->Handle()) throw CFNilObjectException("Insert", "CFMutableArray");
    CFArrayInsertValueAtIndex(Mutable(), ClampForInsert(index), value->Handle());
}

void CFMutableArray::RawInsert(CFIndex index, CFTypeRef value) {
    AssertValidObject("RawInsert:Integer", "CFMutableArray");
    if (!value) throw CFNilObjectException("RawInsert:Integer", "CFMutableArray");
    CFArrayInsertValueAtIndex(Mutable(), ClampForInsert(index), value);
}

void CFMutableArray::SetValue(CFIndex index, const CFObjectPtr& value) {
    AssertValidObject("Value", "CFMutableArray");
    if (!value || !value->Handle()) throw CFNilObjectException("Value", "CFMutableArray");
    CFArraySetValueAtIndex(Mutable(), ClampForSet(index, "Value"), value->Handle());
}

void CFMutableArray::SetRawValue(CFIndex index, CFTypeRef value) {
    AssertValidObject("RawValue:Integer", "CFMutableArray");
    if (!value) throw CFNilObjectException("RawValue:Integer", "CFMutableArray");
    CFArraySetValueAtIndex(Mutable(), ClampForSet(index, "RawValue"), value);
}

void CFMutableArray::Remove(CFIndex index) {
    AssertValidObject("Remove", "CFMutableArray");
    if (index >= 0 && index < CFArrayGetCount(static_cast<CFArrayRef>(pCFObjectRef)))
        CFArrayRemoveValueAtIndex(Mutable(), index);
}

void CFMutableArray::RemoveAll() {
    AssertValidObject("RemoveAll", "CFMutableArray");
    CFArrayRemoveAllValues(Mutable());
}

void CFMutableArray::Exchange(CFIndex index1, CFIndex index2) {
    AssertValidObject("Exchange", "CFMutableArray");
    CFIndex n = CFArrayGetCount(static_cast<CFArrayRef>(pCFObjectRef));
    // Unlike the clamping setters, Exchange needs both indexes to name elements. Equal indexes are
    // allowed.
    if (index1 < 0 || index1 >= n || index2 < 0 || index2 >= n)
        throw rt::OutOfBoundsException("Exchange " + std::to_string(index1) + ", " + std::to_string(index2) +
                                       " outside an array of " + std::to_string(n));
    CFArrayExchangeValuesAtIndices(Mutable(), index1, index2);
}

}  // namespace macos
