/*
 * Wraps Core Foundation's immutable and mutable strings for text held as UTF-8 std::string. Text
 * enters the framework as UTF-16 through cflite's converters and comes back out through Value.
 * Characters, the encoded Value and the comparison operators all rebuild their text from Value, so
 * they work on whole characters rather than on the framework's code units. Constructors and
 * mutating methods first check the held reference and any string argument. Range-taking methods
 * check bounds against the current UTF-16 length before calling the framework, and the mutable
 * subclass edits the same held reference in place.
 */
#include "macos/CFString.h"

#include <cstring>
#include <vector>

#include "platform/cflite/Utf.h"

namespace macos {

namespace {

// Shared guard for string arguments: a null pointer raises rt::NilObjectException naming the
// method, and a non-null one is checked through its own AssertValidObject with the caller's method
// and class names.
void RequireString(const CFStringPtr& s, const char* method, const char* className) {
    if (!s) throw rt::NilObjectException(std::string(method) + ": no string given");
    s->AssertValidObject(method, className);
}

// Joins UTF-16 surrogate pairs into code points: a high unit 0xD83D followed by a low 0xDE00 gives
// 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A lone or reversed surrogate is passed through as its
// own value.
std::u32string CodePoints(const std::u16string& s) {
    std::u32string out;
    for (size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        }
        out += c;
    }
    return out;
}

// Inverse of CodePoints: 0x1F600 minus 0x10000 is 0xF600, whose top ten bits 0x3D give 0xD83D and
// whose low ten bits 0x200 give 0xDE00; values below 0x10000 become a single unit.
std::u16string FromCodePoints(const std::u32string& s) {
    std::u16string out;
    for (char32_t c : s) {
        if (c >= 0x10000) {
            c -= 0x10000;
            out += char16_t(0xD800 + (c >> 10));
            out += char16_t(0xDC00 + (c & 0x3FF));
        } else {
            out += char16_t(c);
        }
    }
    return out;
}

// The reference comes from a Create call, so the caller owns it; the constructors hand it straight
// to Adopt.
CFStringRef CreateFromText(const std::string& text) {
    std::u16string utf16 = cflite::Utf8ToUtf16(text);
    return CFStringCreateWithCharacters(nullptr, reinterpret_cast<const UniChar*>(utf16.data()),
                                        CFIndex(utf16.size()));
}

}  // namespace

CFString::CFString() : CFObject(NoReference{}) {
    // Zero characters from a null buffer give the empty string.
    Adopt(CFStringCreateWithCharacters(nullptr, nullptr, 0));
    AssertValidObject("Constructor", "CFString");
}

CFString::CFString(const std::string& text) : CFObject(NoReference{}) {
    Adopt(CreateFromText(text));
    AssertValidObject("Constructor", "CFString");
}

CFString::CFString(const CFStringPtr& other) : CFObject(NoReference{}) {
    RequireString(other, "Constructor", "CFString");
    Adopt(CFStringCreateCopy(nullptr, static_cast<CFStringRef>(other->Handle())));
    AssertValidObject("Constructor", "CFString");
}

CFString::CFString(const CFStringPtr& other, CFIndex start, CFIndex length) : CFObject(NoReference{}) {
    RequireString(other, "Constructor", "CFString");
    CFIndex n = other->Length();
    // Bounds are in UTF-16 units from 0, and comparing length with n - start rather than start +
    // length cannot overflow. With n = 5, start 3 and length 3 fail because 3 > 2, while start 5
    // and length 0 give an empty substring.
    if (start < 0 || length < 0 || start > n || length > n - start)
        throw rt::OutOfBoundsException("Substring " + std::to_string(start) + "+" + std::to_string(length) +
                                       " outside a string of " + std::to_string(n));
    Adopt(CFStringCreateWithSubstring(nullptr, static_cast<CFStringRef>(other->Handle()),
                                      CFRangeMake(start, length)));
    AssertValidObject("Constructor", "CFString");
}

CFStringPtr CFString::Operator_Convert(const std::string& text) { return std::make_shared<CFString>(text); }

std::string CFString::Value() const {
    AssertValidObject("Value", "CFString");
    CFIndex n = CFStringGetLength(static_cast<CFStringRef>(pCFObjectRef));
    if (n == 0) return {};
    // Room for n UTF-16 units plus a terminating unit, two bytes each; n = 3 gives 8 bytes.
    std::vector<char> buffer(size_t(2 * (n + 1)), '\0');
    // A failed conversion gives the empty text rather than raising.
    if (!CFStringGetCString(static_cast<CFStringRef>(pCFObjectRef), buffer.data(), CFIndex(buffer.size()),
                            kCFStringEncodingUnicode))
        return {};
    std::u16string utf16(size_t(n), u'\0');
    // Only the 2n bytes of the characters are copied; the terminator stays behind in the buffer.
    std::memcpy(utf16.data(), buffer.data(), size_t(2 * n));
    return cflite::Utf16ToUtf8(utf16);
}

std::string CFString::Value(std::optional<CFStringEncoding> encoding) const {
    // Works from the UTF-8 value turned back into UTF-16, so every case below starts from the same
    // units.
    std::u16string utf16 = cflite::Utf8ToUtf16(Value());
    // No encoding, or the Unicode code, gives the UTF-16 units copied as they lie in memory, two
    // bytes per unit.
    if (!encoding || *encoding == kCFStringEncodingUnicode) {
        std::string bytes(utf16.size() * 2, '\0');
        std::memcpy(bytes.data(), utf16.data(), bytes.size());
        return bytes;
    }
    switch (*encoding) {
    case kCFStringEncodingUTF8: return cflite::Utf16ToUtf8(utf16);
    case kCFStringEncodingUTF16BE:
    case kCFStringEncodingUTF16LE: {
        std::string out;
        for (char16_t u : utf16) {
            // Each unit splits into its high and low byte; 0x00E9 gives 00 E9 big-endian and E9 00
            // little-endian.
            char hi = char(u >> 8), lo = char(u & 0xff);
            if (*encoding == kCFStringEncodingUTF16BE) { out += hi; out += lo; }
            else { out += lo; out += hi; }
        }
        return out;
    }
    default: {
        // Single-byte encodings: what they cannot hold becomes "?".
        char32_t limit = *encoding == kCFStringEncodingASCII || *encoding == kCFStringEncodingMacRoman ? 0x80 : 0x100;
        std::string out;
        // Works per code point, so a surrogate pair becomes one '?'. With the limit 0x80, 'é'
        // (0xE9) becomes '?'; with 0x100 it becomes the single byte 0xE9.
        for (char32_t c : CodePoints(utf16)) out += c < limit ? char(c) : '?';
        return out;
    }
    }
}

CFIndex CFString::Length() const {
    AssertValidObject("Length", "CFString");
    // Counts UTF-16 code units, so a character outside the Basic Multilingual Plane counts as 2.
    return CFStringGetLength(static_cast<CFStringRef>(pCFObjectRef));
}

std::string CFString::Characters(int64_t start, int64_t length) const {
    // Counts code points from 1, unlike Length. A start below 1 becomes 1, and a zero or negative
    // length or a start past the end gives the empty text. For the five characters of "héllo",
    // start 2 and length 10 take min(10, 4) = 4 from index 1, giving "éllo".
    std::u32string cps = CodePoints(cflite::Utf8ToUtf16(Value()));
    if (start < 1) start = 1;
    if (length <= 0 || start > int64_t(cps.size())) return {};
    size_t from = size_t(start - 1);
    size_t count = std::min<size_t>(size_t(length), cps.size() - from);
    return cflite::Utf16ToUtf8(FromCodePoints(cps.substr(from, count)));
}

int CFString::Operator_Compare(const std::string& text) const {
    // Compares the UTF-8 bytes, then folds std::string::compare's result into -1, 0 or 1.
    int c = Value().compare(text);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

int CFString::Operator_Compare(const CFStringPtr& other) const {
    // A null other sorts this string first.
    if (!other) return -1;
    return Operator_Compare(other->Value());
}

std::shared_ptr<CFMutableString> CFString::GetMutableCopy() const {
    AssertValidObject("GetMutableCopy", "CFString");
    CFMutableStringRef copy = CFStringCreateMutableCopy(nullptr, 0, static_cast<CFStringRef>(pCFObjectRef));
    if (!copy) return nullptr;
    // The Create call hands over ownership, so the wrapper is built with retain false to take that
    // count rather than add one; a failed copy gives nullptr.
    return std::make_shared<CFMutableString>(copy, false);
}

CFStringPtr CFString::Copy() const {
    AssertValidObject("Copy", "CFString");
    // Same ownership as GetMutableCopy: the copy's count passes to the new wrapper without another
    // retain.
    return std::make_shared<CFString>(CFStringCreateCopy(nullptr, static_cast<CFStringRef>(pCFObjectRef)), false);
}

int CFString::Compare(const CFStringPtr& other, CFStringCompareFlags options) const {
    AssertValidObject("Compare", "CFString");
    RequireString(other, "Compare", "CFString");
    // The framework's comparison result is passed on as an int; the flags select options such as
    // case-insensitive comparison.
    return int(CFStringCompare(static_cast<CFStringRef>(pCFObjectRef), static_cast<CFStringRef>(other->Handle()),
                               options));
}

// ---- CFMutableString ------------------------------------------------------------------

CFMutableString::CFMutableString() : CFString(NoReference{}) {
    // Capacity 0 means the string has no size limit.
    Adopt(CFStringCreateMutable(nullptr, 0));
    AssertValidObject("Constructor", "CFMutableString");
}

CFMutableString::CFMutableString(const std::string& text) : CFMutableString() {
    // The text goes in as an immutable CFString appended to the empty mutable one; empty text
    // skips that step.
    if (!text.empty()) Append(std::make_shared<CFString>(text));
}

CFMutableStringPtr CFMutableString::Operator_Convert(const std::string& text) {
    return std::make_shared<CFMutableString>(text);
}

// Removes const from the held reference for the framework's mutating calls; this relies on the
// held reference being a mutable string.
#define MUTABLE_REF static_cast<CFMutableStringRef>(const_cast<void*>(pCFObjectRef))

void CFMutableString::Append(const CFStringPtr& other) {
    AssertValidObject("Append", "CFMutableString");
    RequireString(other, "Append", "CFMutableString");
    CFStringAppend(MUTABLE_REF, static_cast<CFStringRef>(other->Handle()));
}

void CFMutableString::Capitalize() {
    AssertValidObject("Capitalize", "CFMutableString");
    // No locale is passed to the case change here or in ToLowercase and ToUppercase.
    CFStringCapitalize(MUTABLE_REF, nullptr);
}

void CFMutableString::Delete(CFIndex start, CFIndex length) {
    AssertValidObject("Delete", "CFMutableString");
    CFIndex n = CFStringGetLength(static_cast<CFStringRef>(pCFObjectRef));
    // Same bounds rule as the substring constructor, in UTF-16 units from 0.
    if (start < 0 || length < 0 || start > n || length > n - start)
        throw rt::OutOfBoundsException("Delete " + std::to_string(start) + "+" + std::to_string(length) +
                                       " outside a string of " + std::to_string(n));
    CFStringDelete(MUTABLE_REF, CFRangeMake(start, length));
}

void CFMutableString::Insert(CFIndex index, const CFStringPtr& other) {
    AssertValidObject("Insert", "CFMutableString");
    RequireString(other, "Insert", "CFMutableString");
    CFIndex n = CFStringGetLength(static_cast<CFStringRef>(pCFObjectRef));
    // index may equal the length, which inserts at the end.
    if (index < 0 || index > n)
        throw rt::OutOfBoundsException("Insert at " + std::to_string(index) + " outside a string of " +
                                       std::to_string(n));
    CFStringInsert(MUTABLE_REF, index, static_cast<CFStringRef>(other->Handle()));
}

void CFMutableString::ToLowercase() {
    AssertValidObject("ToLowercase", "CFMutableString");
    CFStringLowercase(MUTABLE_REF, nullptr);
}

void CFMutableString::ToUppercase() {
    AssertValidObject("ToUppercase", "CFMutableString");
    CFStringUppercase(MUTABLE_REF, nullptr);
}

void CFMutableString::Pad(CFIndex length, const CFStringPtr& padString, CFIndex indexIntoPad) {
    AssertValidObject("Pad", "CFMutableString");
    RequireString(padString, "Pad", "CFMutableString");
    CFIndex padLength = padString->Length();
    // A negative length always raises. Only when the string grows past its current length must
    // indexIntoPad lie in 0 to padLength - 1; shortening or keeping the length accepts any index.
    if (length < 0 || (length > Length() && (indexIntoPad < 0 || indexIntoPad >= padLength)))
        throw rt::OutOfBoundsException("Pad to " + std::to_string(length) + " from pad index " +
                                       std::to_string(indexIntoPad));
    CFStringPad(MUTABLE_REF, static_cast<CFStringRef>(padString->Handle()), length, indexIntoPad);
}

void CFMutableString::Trim(const CFStringPtr& trimString) {
    AssertValidObject("Trim(CFString)", "CFMutableString");
    RequireString(trimString, "Trim(CFString)", "CFMutableString");
    // Removes occurrences of trimString from both ends of the string.
    CFStringTrim(MUTABLE_REF, static_cast<CFStringRef>(trimString->Handle()));
}

void CFMutableString::Trim() {
    AssertValidObject("Trim", "CFMutableString");
    CFStringTrimWhitespace(MUTABLE_REF);
}

void CFMutableString::Truncate(CFIndex length) {
    // Keeps the first length units by deleting the rest: with 10 units and length 4 it deletes 6
    // units from index 4, and a length equal to the current one deletes nothing.
    CFIndex n = Length();
    if (length < 0 || length > n)
        throw rt::OutOfBoundsException("Truncate to " + std::to_string(length) + " of a string of " +
                                       std::to_string(n));
    Delete(length, n - length);
}

#undef MUTABLE_REF

}  // namespace macos
