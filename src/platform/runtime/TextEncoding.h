#pragma once
// Text encodings named the way web pages and replies name them ("iso-8859-1", "Shift_JIS",
// "windows-1251"): bytes in such an encoding read as UTF-8, and UTF-8 written back into it.
// The labels that mean the web's Western default (latin1, us-ascii, iso-8859-1, ...) all read
// as windows-1252, as browsers read them; the others go through the C library's converters.
#include <memory>
#include <string>
#include <string_view>

namespace rt {

class TextEncoding {
public:
    // The encoding a label names (ASCII case and surrounding blanks ignored); nothing for UTF-8
    // itself (no conversion is needed) and for a label that names no encoding known here.
    static std::shared_ptr<const TextEncoding> ForLabel(std::string_view label);

    ~TextEncoding();
    TextEncoding(const TextEncoding&) = delete;
    TextEncoding& operator=(const TextEncoding&) = delete;

    // The bytes read as text, in UTF-8; a byte sequence that is no character reads as U+FFFD.
    std::string ToUTF8(std::string_view bytes) const;
    // UTF-8 text written in this encoding. A character the encoding cannot hold is written as
    // the character reference "&#N;", as a browser writes it into a form or a query. Invalid
    // UTF-8 is written byte for byte.
    std::string FromUTF8(std::string_view utf8) const;

private:
    struct Converters;
    TextEncoding();
    bool mWestern = false;                 // windows-1252, done by table
    std::unique_ptr<Converters> mConverters;   // the C library's, for every other encoding
};

}  // namespace rt
