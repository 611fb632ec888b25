#pragma once
// Small text helpers the whole program shares.
#include <cstdint>
#include <string>
#include <string_view>

namespace rt {

// The leading-number reading: leading blanks, an optional sign, digits and an optional
// decimal part are read, the rest is ignored; a text without a leading number reads 0.
double Val(std::string_view text);
// The same, as an integer (the fraction is dropped; out-of-range values saturate).
int64_t ValInt(std::string_view text);

std::string Base64Encode(std::string_view bytes, bool lineBreaks = false);
// Ignores characters outside the alphabet (line ends, blanks).
std::string Base64Decode(std::string_view text);

// ASCII-only case helpers for network texts.
std::string LowerASCII(std::string_view s);
std::string UpperASCII(std::string_view s);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
bool StartsWithIgnoreCase(std::string_view s, std::string_view prefix);
bool EndsWithIgnoreCase(std::string_view s, std::string_view suffix);
// 1-based position of `what` in `in` from 1-based `start`, ignoring ASCII case; 0 when absent.
size_t InStrIgnoreCase(size_t start, std::string_view in, std::string_view what);
std::string TrimASCII(std::string_view s);   // blanks, tabs, CR, LF
// Shortest decimal text for a number, independent of the locale.
std::string FormatNumber(double v);

// "%XX" (upper-case hex) for every byte except ASCII letters and digits and the bytes in
// `keep`; with `keepEscapes`, a "%" already followed by two hex digits stays as it is.
std::string PercentEncode(std::string_view bytes, std::string_view keep = {}, bool keepEscapes = false);
// (Both are asked once per character of long texts, so they are written here to be inlined.)
inline bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// The value of a hex digit (IsHexDigit must hold).
inline int HexDigitValue(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

// The code point of the UTF-8 sequence that begins at text[i], and its length in bytes; 0
// when the bytes there are no valid, shortest-form sequence of a Unicode scalar.
size_t DecodeUTF8(std::string_view text, size_t i, char32_t& cp);
// The characters of a UTF-8 text: the bytes that do not continue a sequence. The count stops
// once it passes `limit`, so a long text costs no more than the characters it is allowed.
size_t UTF8Length(std::string_view text, size_t limit = std::string_view::npos);
// Whether the whole text is valid UTF-8 (as DecodeUTF8 reads it).
bool IsValidUTF8(std::string_view text);
// Appends the code point as UTF-8. A value that is no Unicode scalar (a surrogate, or above
// U+10FFFF) is written as U+FFFD.
void AppendUTF8(std::string& out, char32_t cp);

}  // namespace rt
