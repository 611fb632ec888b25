/*
 * Implements the boolean, number and date scalar objects behind the C API, plus the current-time
 * call. Each object is an Object subclass that supplies its own equality, hash and description.
 * The extern "C" functions cast the opaque refs back to Object and narrow them with As (through N
 * for numbers). When that fails they return 0, false or null. A number is stored as either a long
 * long or a double, tagged with one canonical type, so CFNumberCreate widens the caller's value on
 * entry and CFNumberGetValue converts, clamps and reports exactness on the way out.
 */
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>

#include "platform/cflite/Internal.h"

namespace cflite {

// Only the two statics below are ever built from this type. Both pass true as the second Object
// argument, the same flag StringObject forwards as immortal_.
struct BooleanObject : Object {
    explicit BooleanObject(bool v) : Object(kBooleanTypeID, true), value(v) {}
    CFHashCode Hash() const override { return value ? 1 : 0; }
    std::string Describe() const override { return value ? "true" : "false"; }
    bool value;
};
BooleanObject gTrue(true), gFalse(false);

// A number keeps its value as a 64-bit integer or a double, and the type it is kept in.
struct NumberObject : Object {
    NumberObject() : Object(kNumberTypeID) {}
    bool IsFloat() const { return type == kCFNumberFloat32Type || type == kCFNumberFloat64Type; }
    // Gives one long double view of whichever member the type tag makes live, so mixed integer and
    // float numbers can be compared.
    long double Wide() const { return IsFloat() ? (long double)d : (long double)i; }
    bool Equal(const Object& o) const override {
        auto& n = static_cast<const NumberObject&>(o);
        // Two integers compare directly, so no conversion can round large values.
        if (!IsFloat() && !n.IsFloat()) return i == n.i;
        return Wide() == n.Wide();
    }
    CFHashCode Hash() const override {
        long double w = Wide();
        // Integral values that fit a long long hash as that integer, so SInt64 3 and Float64 3.0,
        // which Equal treats as equal, get the same hash. The 9.2e18 bound stays below 2^63, so
        // the cast is defined.
        if (std::isfinite((double)w) && w == std::trunc(w) && std::fabs((double)w) < 9.2e18)
            return std::hash<long long>()((long long)w);
        return std::hash<double>()(d);
    }
    std::string Describe() const override {
        if (!IsFloat()) return std::to_string(i);
        char buf[40];
        // %.17g prints enough significant digits for the text to read back as the same double.
        std::snprintf(buf, sizeof buf, "%.17g", d);
        return buf;
    }
    // Set by CFNumberCreate to one of the six tags Canonical returns. It decides whether i or d
    // holds the value.
    CFNumberType type = kCFNumberSInt64Type;
    long long i = 0;
    double d = 0;
};

struct DateObject : Object {
    // at holds absolute time: seconds counted from a reference that lies
    // kCFAbsoluteTimeIntervalSince1970 seconds after the Unix epoch.
    explicit DateObject(double t) : Object(kDateTypeID), at(t) {}
    bool Equal(const Object& o) const override { return at == static_cast<const DateObject&>(o).at; }
    CFHashCode Hash() const override { return std::hash<double>()(at); }
    std::string Describe() const override {
        char buf[64];
        std::snprintf(buf, sizeof buf, "<CFDate %.3f>", at);
        return buf;
    }
    double at;
};

// Width in bytes of a number type on this machine, 0 for an unknown one.
static size_t TypeWidth(CFNumberType t) {
    switch (t) {
    case kCFNumberSInt8Type: case kCFNumberCharType: return 1;
    case kCFNumberSInt16Type: case kCFNumberShortType: return 2;
    case kCFNumberSInt32Type: case kCFNumberIntType: case kCFNumberFloat32Type: case kCFNumberFloatType: return 4;
    // long and CFIndex follow the build, so kCFNumberLongType is 4 or 8 bytes depending on the
    // platform.
    case kCFNumberLongType: return sizeof(long);
    case kCFNumberCFIndexType: case kCFNumberNSIntegerType: return sizeof(CFIndex);
    case kCFNumberSInt64Type: case kCFNumberLongLongType: case kCFNumberFloat64Type: case kCFNumberDoubleType:
    // CGFloat is taken as 8 bytes on every platform.
    case kCFNumberCGFloatType: return 8;
    default: return 0;
    }
}

static bool TypeIsFloat(CFNumberType t) {
    return t == kCFNumberFloat32Type || t == kCFNumberFloatType || t == kCFNumberFloat64Type ||
           t == kCFNumberDoubleType || t == kCFNumberCGFloatType;
}

// Maps each accepted type to one stored tag by width and kind. For example, kCFNumberIntType
// becomes SInt32 and kCFNumberCGFloatType becomes Float64. A long on a platform with 8-byte long
// becomes SInt64.
static CFNumberType Canonical(CFNumberType t) {
    if (TypeIsFloat(t)) return TypeWidth(t) == 4 ? kCFNumberFloat32Type : kCFNumberFloat64Type;
    switch (TypeWidth(t)) {
    case 1: return kCFNumberSInt8Type;
    case 2: return kCFNumberSInt16Type;
    case 4: return kCFNumberSInt32Type;
    default: return kCFNumberSInt64Type;
    }
}

// Converts a double to an integer range without undefined behaviour: NaN gives 0, values
// beyond the range saturate, the fraction is dropped.
static long long ClampToInt(long double v, long long lo, long long hi, bool& exact) {
    if (std::isnan((double)v)) {
        exact = false;
        return 0;
    }
    // Truncates toward zero: 3.7 gives 3 and -3.7 gives -3, both with exact false.
    long double t = std::trunc(v);
    exact = t == v;
    // The bounds are checked in long double before casting, so a value such as 1e20 never reaches
    // the (long long) conversion.
    if (t < (long double)lo) {
        exact = false;
        return lo;
    }
    if (t > (long double)hi) {
        exact = false;
        return hi;
    }
    return (long long)t;
}

static NumberObject* N(CFTypeRef n, const char* fn) { return As<NumberObject>(n, kNumberTypeID, fn); }

}  // namespace cflite

using namespace cflite;

extern "C" {

// Each ref is the fixed address of one of the two statics, so every caller sees the same two
// objects.
const CFBooleanRef kCFBooleanTrue = reinterpret_cast<CFBooleanRef>(static_cast<Object*>(&gTrue));
const CFBooleanRef kCFBooleanFalse = reinterpret_cast<CFBooleanRef>(static_cast<Object*>(&gFalse));
// Seconds between the Unix epoch and the absolute-time reference. It is used to shift clock
// readings.
const CFTimeInterval kCFAbsoluteTimeIntervalSince1970 = 978307200.0;

CFTypeID CFBooleanGetTypeID(void) { return kBooleanTypeID; }

Boolean CFBooleanGetValue(CFBooleanRef boolean) {
    auto* b = As<BooleanObject>(boolean, kBooleanTypeID, "CFBooleanGetValue");
    // A ref that fails the type check reads as false.
    return b && b->value;
}

CFTypeID CFNumberGetTypeID(void) { return kNumberTypeID; }

CFNumberRef CFNumberCreate(CFAllocatorRef, CFNumberType theType, const void* valuePtr) {
    size_t w = TypeWidth(theType);
    // Unknown types (width 0) and a null value pointer are faults and yield null.
    if (!w || !valuePtr) {
        Fault("CFNumberCreate", "unknown type %ld or no value", theType);
        return nullptr;
    }
    auto* n = new NumberObject;
    n->type = Canonical(theType);
    // memcpy reads the caller's bytes at their declared width without needing them aligned. Floats
    // widen to double and integers sign-extend into i.
    if (TypeIsFloat(theType)) {
        if (w == 4) {
            float f;
            std::memcpy(&f, valuePtr, 4);
            n->d = f;
        } else {
            std::memcpy(&n->d, valuePtr, 8);
        }
    } else {
        switch (w) {
        case 1: { int8_t v; std::memcpy(&v, valuePtr, 1); n->i = v; break; }
        case 2: { int16_t v; std::memcpy(&v, valuePtr, 2); n->i = v; break; }
        case 4: { int32_t v; std::memcpy(&v, valuePtr, 4); n->i = v; break; }
        default: { int64_t v; std::memcpy(&v, valuePtr, 8); n->i = v; break; }
        }
    }
    return reinterpret_cast<CFNumberRef>(static_cast<Object*>(n));
}

CFNumberType CFNumberGetType(CFNumberRef number) {
    NumberObject* n = N(number, "CFNumberGetType");
    // A bad ref gives 0.
    return n ? n->type : 0;
}

CFIndex CFNumberGetByteSize(CFNumberRef number) {
    NumberObject* n = N(number, "CFNumberGetByteSize");
    // Reports the canonical width, e.g. 4 for a number created as kCFNumberIntType.
    return n ? CFIndex(TypeWidth(n->type)) : 0;
}

Boolean CFNumberIsFloatType(CFNumberRef number) {
    NumberObject* n = N(number, "CFNumberIsFloatType");
    return n && n->IsFloat();
}

Boolean CFNumberGetValue(CFNumberRef number, CFNumberType theType, void* valuePtr) {
    NumberObject* n = N(number, "CFNumberGetValue");
    size_t w = TypeWidth(theType);
    if (!n || !w || !valuePtr) return false;
    if (TypeIsFloat(theType)) {
        if (w == 4) {
            // Conversion to float can round. For example, integer 16777217 becomes 16777216.0f, so
            // the check below returns false while the rounded value is still written.
            float f = n->IsFloat() ? float(n->d) : float(n->i);
            std::memcpy(valuePtr, &f, 4);
            // NaN never equals itself, so a stored NaN read back as NaN is counted as exact
            // separately.
            return (long double)f == n->Wide() || (std::isnan(f) && std::isnan(n->d));
        }
        double d = n->IsFloat() ? n->d : double(n->i);
        std::memcpy(valuePtr, &d, 8);
        // Float storage is always reported exact here. Integers beyond 2^53, such as
        // 9007199254740993, round and give false.
        return n->IsFloat() || (long double)d == (long double)n->i;
    }
    long long lo, hi;
    switch (w) {
    case 1: lo = INT8_MIN; hi = INT8_MAX; break;
    case 2: lo = INT16_MIN; hi = INT16_MAX; break;
    case 4: lo = INT32_MIN; hi = INT32_MAX; break;
    default: lo = INT64_MIN; hi = INT64_MAX; break;
    }
    bool exact = true;
    long long v;
    if (n->IsFloat()) {
        // Float storage goes through ClampToInt, so NaN and out-of-range values are never cast
        // directly.
        v = ClampToInt(n->d, lo, hi, exact);
    } else {
        // Integer storage is clamped to the target range: 300 read as SInt8 writes 127 and returns
        // false.
        v = n->i < lo ? lo : n->i > hi ? hi : n->i;
        exact = v == n->i;
    }
    switch (w) {
    case 1: { int8_t x = int8_t(v); std::memcpy(valuePtr, &x, 1); break; }
    case 2: { int16_t x = int16_t(v); std::memcpy(valuePtr, &x, 2); break; }
    case 4: { int32_t x = int32_t(v); std::memcpy(valuePtr, &x, 4); break; }
    default: { int64_t x = v; std::memcpy(valuePtr, &x, 8); break; }
    }
    // The value is written even when exact is false. The return only says whether it was lossless.
    return exact;
}

CFComparisonResult CFNumberCompare(CFNumberRef number, CFNumberRef otherNumber, void*) {
    NumberObject* a = N(number, "CFNumberCompare");
    NumberObject* b = N(otherNumber, "CFNumberCompare");
    // A bad ref on either side makes the pair compare equal.
    if (!a || !b) return kCFCompareEqualTo;
    if (!a->IsFloat() && !b->IsFloat())
        return a->i < b->i ? kCFCompareLessThan : a->i > b->i ? kCFCompareGreaterThan : kCFCompareEqualTo;
    // Mixed or float pairs compare in long double: Float64 2.5 against SInt64 2 gives
    // greater-than.
    long double x = a->Wide(), y = b->Wide();
    // NaN sorts below every number, and equal to another NaN.
    bool xn = std::isnan((double)x), yn = std::isnan((double)y);
    if (xn || yn) return xn && yn ? kCFCompareEqualTo : xn ? kCFCompareLessThan : kCFCompareGreaterThan;
    return x < y ? kCFCompareLessThan : x > y ? kCFCompareGreaterThan : kCFCompareEqualTo;
}

CFTypeID CFDateGetTypeID(void) { return kDateTypeID; }

CFDateRef CFDateCreate(CFAllocatorRef, CFAbsoluteTime at) {
    // Any double is stored as given, NaN included.
    return reinterpret_cast<CFDateRef>(static_cast<Object*>(new DateObject(at)));
}

CFAbsoluteTime CFDateGetAbsoluteTime(CFDateRef date) {
    auto* d = As<DateObject>(date, kDateTypeID, "CFDateGetAbsoluteTime");
    return d ? d->at : 0;
}

CFAbsoluteTime CFAbsoluteTimeGetCurrent(void) {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    // Realtime seconds plus nanoseconds since the Unix epoch, shifted to the absolute-time
    // reference. The result follows any change to the system clock.
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9 - kCFAbsoluteTimeIntervalSince1970;
}

}  // extern "C"
