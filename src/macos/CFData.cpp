/*
 * Wraps Core Foundation byte data in an immutable class and a mutable one. Creating constructors
 * start from an empty wrapper, store the Create result with Adopt, then raise CFNilObjectException
 * if creation gave null. Reads copy bytes out through GetBytes; mutations check their range
 * against the current length with CheckRange before the Core Foundation call. Property-list bytes
 * are parsed, and their root is wrapped by the factory.
 */
#include "macos/CFData.h"

#include "macos/CFString.h"

namespace macos {

namespace {
void CheckRange(CFIndex start, CFIndex length, CFIndex size, const char* what) {
    // Written as length > size - start so that no sum can overflow; start equal to size with
    // length 0 passes as an empty range. Example: size 10, start 8, length 5 gives 5 > 2, which
    // raises.
    if (start < 0 || length < 0 || start > size || length > size - start)
        throw rt::OutOfBoundsException(std::string(what) + " " + std::to_string(start) + "+" + std::to_string(length) +
                                       " outside data of " + std::to_string(size) + " bytes");
}
}  // namespace

CFData::CFData() : CFObject(NoReference{}) {
    Adopt(CFDataCreate(nullptr, nullptr, 0));
    AssertValidObject("Constructor", "CFData");
}

CFData::CFData(const uint8_t* bytes, CFIndex length) : CFObject(NoReference{}) {
    if (length < 0) throw rt::OutOfBoundsException("Negative data length");
    // A null pointer is accepted only with length 0, which yields empty data.
    if (length != 0 && !bytes) throw rt::NilObjectException("Constructor: no bytes given");
    Adopt(CFDataCreate(nullptr, bytes, length));
    AssertValidObject("Constructor", "CFData");
}

CFData::CFData(const std::string& bytes)
    : CFData(reinterpret_cast<const uint8_t*>(bytes.data()), CFIndex(bytes.size())) {}

std::shared_ptr<CFData> CFData::Operator_Convert(const std::string& bytes) { return std::make_shared<CFData>(bytes); }

CFIndex CFData::Length() const {
    AssertValidObject("Length", "CFData");
    return CFDataGetLength(static_cast<CFDataRef>(pCFObjectRef));
}

std::shared_ptr<CFMutableData> CFData::GetMutableCopy() const {
    AssertValidObject("GetMutableCopy", "CFData");
    CFMutableDataRef copy = CFDataCreateMutableCopy(nullptr, 0, static_cast<CFDataRef>(pCFObjectRef));
    // A failed copy gives nullptr rather than reaching the wrapper constructor, which raises on a
    // null reference.
    if (!copy) return nullptr;
    return std::make_shared<CFMutableData>(copy, false);
}

std::string CFData::GetBytes(CFIndex offset, CFIndex count) const {
    AssertValidObject("GetBytes", "CFData");
    CFIndex size = CFDataGetLength(static_cast<CFDataRef>(pCFObjectRef));
    if (count < 0) throw rt::OutOfBoundsException("Negative byte count");
    // Count 0 takes the whole length, and a larger count is cut to it; both bound n by the full
    // size, not by what lies past offset. Example: size 10, offset 0, count 20 gives n = 10.
    CFIndex n = count == 0 ? size : std::min(count, size);
    CheckRange(offset, n, size, "Bytes");
    // The string is sized to n up front so CFDataGetBytes can copy straight into its buffer.
    std::string out(size_t(n), '\0');
    CFDataGetBytes(static_cast<CFDataRef>(pCFObjectRef), CFRangeMake(offset, n), reinterpret_cast<UInt8*>(out.data()));
    return out;
}

CFObjectPtr CFData::CreateObjectFromPropertyList(std::string& errorText) const {
    AssertValidObject("CreateObjectFromPropertyList", "CFData");
    errorText.clear();
    CFStringRef error = nullptr;
    CFPropertyListRef list = CFPropertyListCreateFromXMLData(nullptr, static_cast<CFDataRef>(pCFObjectRef),
                                                             kCFPropertyListImmutable, &error);
    if (list) {
        // The error string, when set, belongs to the caller, so it is released even when parsing
        // succeeded.
        if (error) CFRelease(error);
        return CoreFoundation::CreateObjectFromReference(list, false);
    }
    // CFString with retain false takes over the error string's count and releases it when the
    // temporary dies.
    if (error) errorText = CFString(error, false).Value();
    return nullptr;
}

// ---- CFMutableData --------------------------------------------------------------------

#define MUTABLE_REF static_cast<CFMutableDataRef>(const_cast<void*>(pCFObjectRef))

CFMutableData::CFMutableData() : CFData(NoReference{}) {
    Adopt(CFDataCreateMutable(nullptr, 0));
    AssertValidObject("Constructor", "CFMutableData");
}

CFMutableData::CFMutableData(const std::string& bytes) : CFMutableData() {
    if (!bytes.empty()) Append(bytes);
}

void CFMutableData::Append(const std::string& bytes) {
    Append(reinterpret_cast<const uint8_t*>(bytes.data()), CFIndex(bytes.size()));
}

void CFMutableData::Append(const uint8_t* bytes, CFIndex count) {
    AssertValidObject("Append", "CFMutableData");
    // The null check comes before the sign check; a null pointer with count 0 passes and returns
    // below.
    if (!bytes && count != 0) throw rt::NilObjectException("Append: no bytes given");
    if (count < 0) throw rt::OutOfBoundsException("Append: negative byte count");
    if (count == 0) return;
    CFDataAppendBytes(MUTABLE_REF, bytes, count);
}

void CFMutableData::Delete(CFIndex start, CFIndex length) {
    AssertValidObject("Delete", "CFMutableData");
    // Example: 4 bytes, start 2, length 3 gives 3 > 2 and raises before anything is deleted.
    CheckRange(start, length, CFDataGetLength(static_cast<CFDataRef>(pCFObjectRef)), "Delete");
    CFDataDeleteBytes(MUTABLE_REF, CFRangeMake(start, length));
}

void CFMutableData::SetLength(CFIndex length) {
    AssertValidObject("Length", "CFMutableData");
    if (length < 0) throw rt::OutOfBoundsException("Negative data length");
    CFDataSetLength(MUTABLE_REF, length);
}

void CFMutableData::IncreaseLength(CFIndex extra) {
    AssertValidObject("IncreaseLength", "CFMutableData");
    if (extra < 0) throw rt::OutOfBoundsException("Negative length increase");
    CFDataIncreaseLength(MUTABLE_REF, extra);
}

void CFMutableData::ReplaceBytes(CFIndex start, CFIndex length, const std::string* bytes) {
    AssertValidObject("ReplaceBytes", "CFMutableData");
    if (!bytes) {
        Delete(start, length);
        return;
    }
    CheckRange(start, length, CFDataGetLength(static_cast<CFDataRef>(pCFObjectRef)), "ReplaceBytes");
    // The new bytes may be longer or shorter than the range, so the length changes by their
    // difference: 10 bytes with range 2+3 replaced by two bytes leave 9.
    CFDataReplaceBytes(MUTABLE_REF, CFRangeMake(start, length), reinterpret_cast<const UInt8*>(bytes->data()),
                       CFIndex(bytes->size()));
}

#undef MUTABLE_REF

}  // namespace macos
