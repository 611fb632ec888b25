#pragma once
// Core Foundation's scalar values: the two shared booleans, numbers of a chosen number type
// (values cross as doubles), and absolute times (seconds since 2001-01-01 00:00:00 UTC).
#include "macos/CFObject.h"
#include "platform/runtime/Date.h"

namespace macos {

class CFBoolean : public CFObject, public CFPropertyList {
public:
    CFBoolean(CFTypeRef reference, bool retain) : CFObject(reference, retain) {}
    // Takes the shared constant for the value, found by name in the Core Foundation bundle.
    explicit CFBoolean(bool value);

    bool Value() const;
    operator bool() const { return Value(); }
    // Assignment of a plain boolean: the held constant is replaced.
    CFBoolean& operator=(bool value);
    void Operator_Convert(bool value) { *this = value; }

protected:
    explicit CFBoolean(NoReference n) : CFObject(n) {}
    static CFTypeRef FindConstant(bool value);
};

class CFNumber : public CFObject, public CFPropertyList {
public:
    CFNumber(CFTypeRef reference, bool retain) : CFObject(reference, retain) {}
    // type is Core Foundation's number type code (1 SInt8 ... 14 CFIndex); codes without an
    // integer or Float32 form become Float64.
    CFNumber(double value, CFNumberType type);

    CFNumberType Type() const;
    CFNumberType GetType() const { return Type(); }
    bool IsFloatType() const;
    int Compare(const std::shared_ptr<CFNumber>& other) const;
    bool GreaterThan(const std::shared_ptr<CFNumber>& other) const { return Compare(other) == 1; }
    bool LessThan(const std::shared_ptr<CFNumber>& other) const { return Compare(other) == -1; }
    CFIndex ByteSize() const;
    double Value() const;   // read as a Float64
    double GetValue() const { return Value(); }
    operator double() const { return Value(); }
    // Each of these puts a new number in place of the held one.
    void SetValue(double value);                       // a Float64 number
    void SetValue(double value, CFNumberType type);
    CFNumber& operator=(double value);                 // a Float64 number
    void Operator_Convert(double value) { *this = value; }

protected:
    explicit CFNumber(NoReference n) : CFObject(n) {}
    void CreateNumberOfType(double value, CFNumberType type);
};

class CFDate : public CFObject {
public:
    CFDate(CFTypeRef reference, bool retain) : CFObject(reference, retain) {}
    // The same moment as the framework date.
    explicit CFDate(const rt::Date& date);

    CFAbsoluteTime AbsoluteTime() const;
    operator rt::Date() const { return ToDate(); }
    rt::Date ToDate() const;

    // The reference point of absolute time, 2001-01-01 00:00:00 UTC, in Unix seconds.
    static constexpr int64_t kReferenceUnixSeconds = 978307200;

protected:
    explicit CFDate(NoReference n) : CFObject(n) {}
};

// The framework's conversion of a double to a 32-bit integer: the fraction is dropped and
// the value wraps modulo 2^32; NaN and infinities give 0.
int32_t DoubleToInt32(double value);

using CFBooleanPtr = std::shared_ptr<CFBoolean>;
using CFNumberPtr = std::shared_ptr<CFNumber>;
using CFDatePtr = std::shared_ptr<CFDate>;

}  // namespace macos
