#pragma once
// Text encodings named the way web pages and replies name them ("iso-8859-1", "Shift_JIS",
// "utf-16le"): bytes in such an encoding read as UTF-8, and UTF-8 written back into it. Only
// the labels the web knows name an encoding, each the one it names there: the labels of the
// Western default (latin1, us-ascii, iso-8859-1, ...) all name windows-1252, read by table;
// ISO-2022-JP is read and written by the web's own rules; the other single- and multi-byte
// encodings go through the C library's converters.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace rt {

class TextEncoding {
public:
    enum class Kind {
        UTF8,
        UTF16LE,
        UTF16BE,
        Replacement,   // encodings the web refuses to read: their text is one U+FFFD
        Windows1252,
        UserDefined,   // x-user-defined: ASCII, and bytes from 0x80 on as U+F780 on
        ISO2022JP,     // escape sequences switch between ASCII and two-byte JIS X 0208 text
        Other,         // through the C library's converters
    };

    // The encoding a label names (ASCII case and surrounding blanks ignored); nothing for a
    // label that names none.
    static std::shared_ptr<const TextEncoding> ForLabel(std::string_view label);
    static std::shared_ptr<const TextEncoding> UTF8();
    static std::shared_ptr<const TextEncoding> Windows1252();

    ~TextEncoding();
    TextEncoding(const TextEncoding&) = delete;
    TextEncoding& operator=(const TextEncoding&) = delete;

    Kind Type() const { return mKind; }
    // Whether ASCII text is written as the same bytes, so that markup can be read in the bytes
    // themselves: not so for UTF-16, nor for ISO-2022-JP, whose two-byte text is made of bytes
    // that read as ASCII ("<", quotes) once it has switched to it.
    bool IsASCIICompatible() const;

    // The bytes read as text, in UTF-8; a byte sequence that is no character reads as U+FFFD.
    std::string ToUTF8(std::string_view bytes) const;
    // UTF-8 text written in this encoding, as a page in it writes text into an address (a form
    // or a query): a character the encoding cannot hold is written as the character reference
    // "&#N;"; invalid UTF-8 is written byte for byte. UTF-16 and the refused encodings write
    // such text in UTF-8, as it is.
    std::string FromUTF8(std::string_view utf8) const;
    // UTF-8 text written into an address's query as a page in this encoding writes it: each
    // character in this encoding's bytes, the bytes that are no plain part of a query
    // percent-encoded (controls, blank, '"', "#", "'", "<", ">" and every byte from 0x7F up), and a
    // character the encoding cannot hold as its escaped reference "%26%23N%3B".
    std::string QueryEscaped(std::string_view utf8) const;
    // For an encoding that is not ASCII-compatible: where each of the `textOffsets` (ascending
    // byte offsets into ToUTF8(bytes)) was read from in `bytes`, the offset of the first byte
    // that made the character there.
    std::vector<size_t> ByteOffsets(std::string_view bytes, const std::vector<size_t>& textOffsets) const;

private:
    struct Converters;
    explicit TextEncoding(Kind kind);
    template <class Sink>
    void encode(std::string_view utf8, Sink& sink) const;
    Kind mKind;
    bool mEuroAt80 = false;   // GBK and gb18030: a lone byte 0x80 is the euro sign
    std::unique_ptr<Converters> mConverters;   // the C library's, for Kind::Other
};

// The character windows-1252 reads a byte from 0x80 to 0x9F as (the five bytes it leaves free
// read as the control character of the same number).
char32_t Windows1252Char(unsigned char byte);

}  // namespace rt
