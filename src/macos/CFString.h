#pragma once
// Core Foundation strings. The program's text is UTF-8 (std::string); it crosses into Core
// Foundation as UTF-16. Core Foundation counts UTF-16 code units from 0 (Length, Delete,
// Insert, Pad, Truncate, the substring constructor); Characters counts characters from 1.
// Indexes and ranges outside the string raise rt::OutOfBoundsException.
#include <optional>

#include "macos/CFObject.h"

namespace macos {

class CFMutableString;

class CFString : public CFObject, public CFPropertyList {
public:
    CFString(CFTypeRef reference, bool retain) : CFObject(reference, retain) {}
    CFString();                                     // an empty string
    explicit CFString(const std::string& text);     // the text's characters, exactly
    explicit CFString(const char* text) : CFString(std::string(text ? text : "")) {}
    explicit CFString(const std::shared_ptr<CFString>& other);   // an immutable copy
    CFString(const std::shared_ptr<CFString>& other, CFIndex start, CFIndex length);

    static std::shared_ptr<CFString> Operator_Convert(const std::string& text);
    operator std::string() const { return Value(); }

    std::string Value() const;                      // the text, as UTF-8
    std::string StringValue() const { return Value(); }
    // The text in an encoding; without one, the UTF-16 bytes in the machine's order.
    // Characters the encoding lacks become "?".
    std::string Value(std::optional<CFStringEncoding> encoding) const;
    std::string EncodedValue(std::optional<CFStringEncoding> encoding) const { return Value(encoding); }
    std::string ASCIIString() const { return Value(kCFStringEncodingASCII); }
    std::string UTF8String() const { return Value(kCFStringEncodingUTF8); }
    CFIndex Length() const;
    std::string Characters(int64_t start, int64_t length) const;

    std::string Operator_Add(const std::string& text) const { return Value() + text; }
    std::string Operator_AddRight(const std::string& text) const { return text + Value(); }
    int Operator_Compare(const std::string& text) const;
    int Operator_Compare(const std::shared_ptr<CFString>& other) const;   // -1 for nullptr

    std::shared_ptr<CFMutableString> GetMutableCopy() const;
    std::shared_ptr<CFString> Copy() const;
    int Compare(const std::shared_ptr<CFString>& other, CFStringCompareFlags options) const;

protected:
    explicit CFString(NoReference n) : CFObject(n) {}
};

class CFMutableString : public CFString {
public:
    CFMutableString(CFTypeRef reference, bool retain) : CFString(reference, retain) {}
    CFMutableString();                                  // an empty mutable string
    explicit CFMutableString(const std::string& text);  // a mutable string holding the text
    explicit CFMutableString(const char* text) : CFMutableString(std::string(text ? text : "")) {}

    static std::shared_ptr<CFMutableString> Operator_Convert(const std::string& text);

    void Append(const std::shared_ptr<CFString>& other);
    void Capitalize();
    void Delete(CFIndex start, CFIndex length);
    void Insert(CFIndex index, const std::shared_ptr<CFString>& other);
    void ToLowercase();
    void ToUppercase();
    void Pad(CFIndex length, const std::shared_ptr<CFString>& padString, CFIndex indexIntoPad);
    void Trim(const std::shared_ptr<CFString>& trimString);
    void Trim();
    void Truncate(CFIndex length);

protected:
    explicit CFMutableString(NoReference n) : CFString(n) {}
};

using CFStringPtr = std::shared_ptr<CFString>;
using CFMutableStringPtr = std::shared_ptr<CFMutableString>;

}  // namespace macos
