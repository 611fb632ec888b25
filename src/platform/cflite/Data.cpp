/*
 * Implements the byte-buffer type of the C interface: each data reference is a DataObject that
 * keeps its bytes in a std::string, and equality and hash are taken over those bytes. Every entry
 * point first resolves the reference through D or MD. Both report a fault and give null for a null
 * reference or one of another kind, and MD does the same for an immutable object; the call then
 * returns 0 or null, or does nothing. Lengths are checked against kMaxDataLength before any resize
 * or append, and ranges are checked through RangeInside, so a call that faults leaves the bytes
 * unchanged.
 */
#include <cstring>

#include "platform/cflite/Internal.h"

namespace cflite {

// Mutability is the isMutable flag on the Object base. The bytes may contain zeros, because
// std::string keeps an explicit length.
struct DataObject : Object {
    explicit DataObject(std::string b, bool mut = false) : Object(kDataTypeID), bytes(std::move(b)) {
        isMutable = mut;
    }
    // Two data objects are equal exactly when their bytes match, whatever their mutability. Hash
    // reads the same bytes, so equal objects hash alike.
    bool Equal(const Object& o) const override { return bytes == static_cast<const DataObject&>(o).bytes; }
    CFHashCode Hash() const override { return std::hash<std::string>()(bytes); }
    std::string Describe() const override {
        return "<CFData " + std::to_string(bytes.size()) + " bytes>";
    }
    std::string bytes;
};

static DataObject* D(CFTypeRef d, const char* fn) { return As<DataObject>(d, kDataTypeID, fn); }
static DataObject* MD(CFTypeRef d, const char* fn) { return AsMutable<DataObject>(d, kDataTypeID, fn); }
// Casts through Object* so that the returned reference is the address of the Object base, the same
// address that D and MD hand to Get.
static CFMutableDataRef Ref(DataObject* o) { return reinterpret_cast<CFMutableDataRef>(static_cast<Object*>(o)); }

// Lengths this library keeps in one block.
constexpr CFIndex kMaxDataLength = CFIndex(1) << 40;

}  // namespace cflite

using namespace cflite;

extern "C" {

CFTypeID CFDataGetTypeID(void) { return kDataTypeID; }

CFDataRef CFDataCreate(CFAllocatorRef, const UInt8* bytes, CFIndex length) {
    // Refuses a negative length, a length above the cap, and a positive length with no bytes.
    if (length < 0 || length > kMaxDataLength || (length > 0 && !bytes)) {
        Fault("CFDataCreate", "no bytes for a length of %ld", length);
        return nullptr;
    }
    // The bytes are copied into a new immutable object, which starts with the one retain the
    // caller owns.
    return Ref(new DataObject(std::string(reinterpret_cast<const char*>(bytes), size_t(length))));
}

// Starts empty and mutable. The capacity argument does not bound later growth; only kMaxDataLength
// does.
CFMutableDataRef CFDataCreateMutable(CFAllocatorRef, CFIndex) { return Ref(new DataObject({}, true)); }

CFMutableDataRef CFDataCreateMutableCopy(CFAllocatorRef, CFIndex, CFDataRef data) {
    DataObject* d = D(data, "CFDataCreateMutableCopy");
    // The bytes are copied, so later changes to either object never reach the other. A null or
    // non-data source gives null.
    return d ? Ref(new DataObject(d->bytes, true)) : nullptr;
}

CFDataRef CFDataCreateCopy(CFAllocatorRef, CFDataRef data) {
    DataObject* d = D(data, "CFDataCreateCopy");
    return d ? Ref(new DataObject(d->bytes)) : nullptr;
}

CFIndex CFDataGetLength(CFDataRef data) {
    DataObject* d = D(data, "CFDataGetLength");
    // A null reference, or one of another kind, reports a fault and counts as 0 bytes.
    return d ? CFIndex(d->bytes.size()) : 0;
}

const UInt8* CFDataGetBytePtr(CFDataRef data) {
    DataObject* d = D(data, "CFDataGetBytePtr");
    // The pointer points into the object's own string, so it goes stale once a mutating call such
    // as CFDataAppendBytes makes the string reallocate.
    return d ? reinterpret_cast<const UInt8*>(d->bytes.data()) : nullptr;
}

UInt8* CFDataGetMutableBytePtr(CFMutableDataRef data) {
    DataObject* d = MD(data, "CFDataGetMutableBytePtr");
    // Only mutable data gives a writable pointer. Through it the caller can change bytes in place
    // but not the length.
    return d ? reinterpret_cast<UInt8*>(d->bytes.data()) : nullptr;
}

void CFDataGetBytes(CFDataRef data, CFRange range, UInt8* buffer) {
    DataObject* d = D(data, "CFDataGetBytes");
    if (!d) return;
    // RangeInside checks the range against the current length. When the range does not fit, the
    // call faults and the buffer is left untouched.
    if (!RangeInside(range, CFIndex(d->bytes.size()))) {
        Fault("CFDataGetBytes", "range {%ld, %ld} outside data of %zu bytes", range.location, range.length,
              d->bytes.size());
        return;
    }
    // An empty range or a null buffer copies nothing.
    if (range.length > 0 && buffer) std::memcpy(buffer, d->bytes.data() + range.location, size_t(range.length));
}

void CFDataSetLength(CFMutableDataRef data, CFIndex length) {
    DataObject* d = MD(data, "CFDataSetLength");
    if (!d) return;
    if (length < 0 || length > kMaxDataLength) {
        Fault("CFDataSetLength", "length %ld", length);
        return;
    }
    // Growing pads with zero bytes and shrinking drops bytes from the end. For example, 4 bytes
    // set to length 6 become the same 4 bytes followed by two zeros.
    d->bytes.resize(size_t(length), '\0');
}

void CFDataIncreaseLength(CFMutableDataRef data, CFIndex extraLength) {
    DataObject* d = MD(data, "CFDataIncreaseLength");
    if (!d) return;
    // The check subtracts from the cap, so size + extraLength can never overflow. With 100 bytes
    // held, any extra length above 2^40 - 100 is refused.
    if (extraLength < 0 || extraLength > kMaxDataLength - CFIndex(d->bytes.size())) {
        Fault("CFDataIncreaseLength", "extra length %ld", extraLength);
        return;
    }
    d->bytes.resize(d->bytes.size() + size_t(extraLength), '\0');
}

void CFDataAppendBytes(CFMutableDataRef data, const UInt8* bytes, CFIndex length) {
    DataObject* d = MD(data, "CFDataAppendBytes");
    if (!d) return;
    // Uses the same overflow-free cap test as CFDataIncreaseLength, so a refused append leaves the
    // data as it was.
    if (length < 0 || (length > 0 && !bytes) || length > kMaxDataLength - CFIndex(d->bytes.size())) {
        Fault("CFDataAppendBytes", "no bytes for a length of %ld", length);
        return;
    }
    d->bytes.append(reinterpret_cast<const char*>(bytes), size_t(length));
}

void CFDataReplaceBytes(CFMutableDataRef data, CFRange range, const UInt8* newBytes, CFIndex newLength) {
    DataObject* d = MD(data, "CFDataReplaceBytes");
    if (!d) return;
    if (!RangeInside(range, CFIndex(d->bytes.size())) || newLength < 0 || (newLength > 0 && !newBytes)) {
        Fault("CFDataReplaceBytes", "range {%ld, %ld} outside data of %zu bytes, or no bytes", range.location,
              range.length, d->bytes.size());
        return;
    }
    // The new bytes are copied first, so newBytes may point into d's own bytes: replace then reads
    // from the copy and not from memory it is rewriting.
    std::string repl(reinterpret_cast<const char*>(newBytes), size_t(newLength));
    // The range length and the new length may differ, so the data can grow or shrink. Replacing
    // {2, 3} of 10 bytes with 5 bytes leaves 12.
    d->bytes.replace(size_t(range.location), size_t(range.length), repl);
}

void CFDataDeleteBytes(CFMutableDataRef data, CFRange range) {
    DataObject* d = MD(data, "CFDataDeleteBytes");
    if (!d) return;
    if (!RangeInside(range, CFIndex(d->bytes.size()))) {
        Fault("CFDataDeleteBytes", "range {%ld, %ld} outside data of %zu bytes", range.location, range.length,
              d->bytes.size());
        return;
    }
    // Bytes after the range shift down. Deleting {2, 3} from 10 bytes leaves 7.
    d->bytes.erase(size_t(range.location), size_t(range.length));
}

}  // extern "C"
