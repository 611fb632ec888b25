#pragma once
// The object model behind the C interface: every reference is an Object with a type ID, a
// retain count and virtual equality, hash and description.
#include <cstdarg>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/cflite/CoreFoundation.h"
#include "platform/cflite/Utf.h"
#include "platform/cflite/Volumes.h"

namespace cflite {

enum : CFTypeID {
    kNullTypeID = 1,
    kStringTypeID = 7,
    kDataTypeID,
    kArrayTypeID,
    kDictionaryTypeID,
    kSetTypeID,
    kBooleanTypeID,
    kNumberTypeID,
    kDateTypeID,
    kURLTypeID,
    kBundleTypeID,
};

struct Object {
    explicit Object(CFTypeID type, bool immortal = false);
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    virtual bool Equal(const Object& other) const { return this == &other; }
    virtual CFHashCode Hash() const { return reinterpret_cast<CFHashCode>(this); }
    virtual std::string Describe() const;

    CFTypeID typeID;
    CFIndex refCount = 1;
    bool immortal;          // a constant of the library: never freed
    bool isMutable = false;
};

const char* TypeName(CFTypeID type);

// A caller's mistake (bad range, wrong kind, changing an immutable object): reported on
// stderr; the call then changes nothing.
void Fault(const char* function, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The object behind a reference, or nullptr (with a fault) when it is null or of another kind.
Object* Get(CFTypeRef ref, CFTypeID expected, const char* function);
template <class T>
T* As(CFTypeRef ref, CFTypeID expected, const char* function) {
    return static_cast<T*>(Get(ref, expected, function));
}
template <class T>
T* AsMutable(CFTypeRef ref, CFTypeID expected, const char* function) {
    T* o = As<T>(ref, expected, function);
    if (o && !o->isMutable) {
        Fault(function, "the object is immutable");
        return nullptr;
    }
    return o;
}

// Text helpers. UTF-8 that is not well formed is refused when strict, otherwise each bad
// byte becomes U+FFFD; lone surrogates become U+FFFD in UTF-8.
CFStringRef MakeString(std::u16string text, bool isMutable = false);
CFStringRef MakeStringUtf8(std::string_view utf8);
std::u16string StringText(CFStringRef s);   // empty for null or non-strings
std::string StringUtf8(CFStringRef s);

bool RangeInside(CFRange range, CFIndex count);

// Base64 for property-list data.
std::string Base64Encode(std::string_view bytes);
bool Base64Decode(std::string_view text, std::string& out);

}  // namespace cflite
