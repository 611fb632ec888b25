#pragma once
// UTF-8 and UTF-16 conversion as the library does it, for callers that hand text across.
#include <string>
#include <string_view>

namespace cflite {

// Bytes that are not well-formed UTF-8 become U+FFFD (or, when strict, give an empty result
// with *ok false).
std::u16string Utf8ToUtf16(std::string_view s, bool strict = false, bool* ok = nullptr);
// Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view s);

}  // namespace cflite
