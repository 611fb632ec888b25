/*
 * Wraps Core Foundation booleans, numbers and dates around the CFObject base's held reference.
 * Booleans are the framework's two shared constants, looked up by symbol name in the Core
 * Foundation bundle. Numbers are rebuilt from a double in the requested type each time they are
 * set, with integer types going through DoubleToInt32. Dates are shifted between Unix seconds and
 * the framework's absolute time. Each setter releases the held reference before storing the new
 * one.
 */
#include "macos/CFValues.h"

#include <cmath>
#include <cstring>

#include "macos/CFBundle.h"
#include "macos/CFString.h"
#include "macos/CFURL.h"

namespace macos {

// Drops the fraction, then wraps into 0 to 2^32 - 1 before reading as signed: 4294967297.7 gives
// 1, and -1.5 truncates to -1, wraps to 4294967295 and reads back as -1.
int32_t DoubleToInt32(double value) {
    if (!std::isfinite(value)) return 0;
    double m = std::fmod(std::trunc(value), 4294967296.0);
    if (m < 0) m += 4294967296.0;
    return static_cast<int32_t>(static_cast<uint32_t>(m));
}

// ---- CFBoolean ------------------------------------------------------------------------

CFTypeRef CFBoolean::FindConstant(bool value) {
    auto path = std::make_shared<CFString>("/System/Library/Frameworks/CoreFoundation.framework");
    auto url = std::make_shared<CFURL>(path, kCFURLPOSIXPathStyle, true);
    CFBundle bundle(url);
    // Looks up the exported symbol in the bundle opened from the framework's system path; a failed
    // lookup gives nullptr.
    void* address = bundle.GetDataPointerForName(
        std::make_shared<CFString>(value ? "kCFBooleanTrue" : "kCFBooleanFalse"));
    if (!address) return nullptr;
    // The exported datum is the constant's reference, as wide as a pointer.
    CFTypeRef constant;
    std::memcpy(&constant, address, sizeof constant);
    return constant;
}

CFBoolean::CFBoolean(bool value) : CFObject(NoReference{}) { *this = value; }

CFBoolean& CFBoolean::operator=(bool value) {
    // Releases the previous reference unless the base marks it destroyed, then clears it so
    // nothing stale is held if the lookup fails.
    if (pCFObjectRef && !pAlreadyDestroyed) CFRelease(pCFObjectRef);
    pCFObjectRef = nullptr;
    CFTypeRef constant = FindConstant(value);
    // The constant is found rather than created, so the wrapper takes its own count here.
    if (constant) CFRetain(constant);
    pCFObjectRef = constant;
    pAlreadyDestroyed = false;
    // The check runs on whatever the lookup produced, null included.
    AssertValidObject("Constructor", "CFBoolean");
    return *this;
}

bool CFBoolean::Value() const {
    AssertValidObject("Value", "CFBoolean");
    return CFBooleanGetValue(static_cast<CFBooleanRef>(pCFObjectRef));
}

// ---- CFNumber -------------------------------------------------------------------------

void CFNumber::CreateNumberOfType(double value, CFNumberType type) {
    if (pCFObjectRef && !pAlreadyDestroyed) CFRelease(pCFObjectRef);
    pCFObjectRef = nullptr;
    pAlreadyDestroyed = false;
    CFNumberRef created = nullptr;
    switch (type) {
    case kCFNumberSInt8Type:
    case kCFNumberCharType: {
        // Integer types take DoubleToInt32's result and keep only their low bits: 200.0 becomes
        // the byte 0xC8, read as -56, and 300.0 keeps 300 & 0xff = 44.
        int8_t v = static_cast<int8_t>(DoubleToInt32(value) & 0xff);
        created = CFNumberCreate(nullptr, type, &v);
        break;
    }
    case kCFNumberSInt16Type:
    case kCFNumberShortType: {
        int16_t v = static_cast<int16_t>(DoubleToInt32(value) & 0xffff);
        created = CFNumberCreate(nullptr, type, &v);
        break;
    }
    case kCFNumberSInt32Type:
    case kCFNumberIntType: {
        int32_t v = DoubleToInt32(value);
        created = CFNumberCreate(nullptr, type, &v);
        break;
    }
    case kCFNumberLongType:
    case kCFNumberCFIndexType: {
        // Core Foundation reads these as wide as long and CFIndex are on this machine.
        CFIndex v = DoubleToInt32(value);
        created = CFNumberCreate(nullptr, type, &v);
        break;
    }
    case kCFNumberFloat32Type: {
        // Narrowed to float, which keeps about seven significant digits.
        float v = static_cast<float>(value);
        created = CFNumberCreate(nullptr, type, &v);
        break;
    }
    case kCFNumberFloat64Type:
    case kCFNumberDoubleType:
        created = CFNumberCreate(nullptr, type, &value);
        break;
    default:
        // Any other type code stores the double as Float64.
        created = CFNumberCreate(nullptr, kCFNumberFloat64Type, &value);
        break;
    }
    // A failed creation leaves the reference null.
    pCFObjectRef = created;
}

CFNumber::CFNumber(double value, CFNumberType type) : CFObject(NoReference{}) {
    CreateNumberOfType(value, type);
    AssertValidObject("Constructor", "CFNumber");
}

CFNumber& CFNumber::operator=(double value) {
    CreateNumberOfType(value, kCFNumberFloat64Type);
    AssertValidObject("Operator_Convert", "CFNumber");
    return *this;
}

void CFNumber::SetValue(double value) {
    CreateNumberOfType(value, kCFNumberFloat64Type);
    AssertValidObject("Value", "CFNumber");
}

void CFNumber::SetValue(double value, CFNumberType type) {
    CreateNumberOfType(value, type);
    AssertValidObject("SetValue", "CFNumber");
}

CFNumberType CFNumber::Type() const {
    AssertValidObject("Type", "CFNumber");
    return CFNumberGetType(static_cast<CFNumberRef>(pCFObjectRef));
}

bool CFNumber::IsFloatType() const {
    AssertValidObject("IsFloat", "CFNumber");
    return CFNumberIsFloatType(static_cast<CFNumberRef>(pCFObjectRef));
}

int CFNumber::Compare(const std::shared_ptr<CFNumber>& other) const {
    AssertValidObject("Compare", "CFNumber");
    if (!other) throw rt::NilObjectException("Compare: no number given");
    other->AssertValidObject("Compare", "CFNumber");
    return int(CFNumberCompare(static_cast<CFNumberRef>(pCFObjectRef), static_cast<CFNumberRef>(other->Handle()),
                               nullptr));
}

CFIndex CFNumber::ByteSize() const {
    AssertValidObject("ByteSize", "CFNumber");
    return CFNumberGetByteSize(static_cast<CFNumberRef>(pCFObjectRef));
}

double CFNumber::Value() const {
    AssertValidObject("Value", "CFNumber");
    double v = 0;
    // Read back as Float64 whatever the stored type.
    CFNumberGetValue(static_cast<CFNumberRef>(pCFObjectRef), kCFNumberFloat64Type, &v);
    return v;
}

// ---- CFDate ---------------------------------------------------------------------------

CFDate::CFDate(const rt::Date& date) : CFObject(NoReference{}) {
    // Shifts Unix seconds to seconds since the reference point: Unix 978307260 becomes 60.0.
    Adopt(CFDateCreate(nullptr, double(date.UnixSeconds() - kReferenceUnixSeconds)));
    AssertValidObject("Constructor", "CFDate");
}

CFAbsoluteTime CFDate::AbsoluteTime() const {
    AssertValidObject("AbsoluteTime", "CFDate");
    return CFDateGetAbsoluteTime(static_cast<CFDateRef>(pCFObjectRef));
}

rt::Date CFDate::ToDate() const {
    // Whole seconds only: floor drops the fraction, so -0.5 becomes -1 before the reference is
    // added.
    double unix = std::floor(CFDateGetAbsoluteTime(static_cast<CFDateRef>(pCFObjectRef))) + double(kReferenceUnixSeconds);
    // Far beyond any calendar: kept at the ends of the range rather than overflowing.
    if (!(unix > -9.0e18)) unix = -9.0e18;
    // The first test is written as !(unix > -9.0e18) so that NaN also lands on the lower end.
    if (unix > 9.0e18) unix = 9.0e18;
    return rt::Date::FromUnix(static_cast<int64_t>(unix));
}

}  // namespace macos
