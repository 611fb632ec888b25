/*
 * Text helpers for the runtime: lenient number parsing, Base64, ASCII case folding and searching,
 * trimming, number formatting, percent-encoding and UTF-8 decoding, counting, checking and
 * encoding. Each function stands alone and shares no state; IsValidUTF8 leans on DecodeUTF8 for
 * every non-ASCII sequence. Positions returned by InStrIgnoreCase count from 1, with 0 meaning not
 * found.
 */
#include "Text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace rt {

// Reads the longest leading number it can and ignores the rest, with no exponent: "  -12.7abc"
// gives -12.7, and text with no digit at all gives 0.
double Val(std::string_view t) {
    size_t i = 0, n = t.size();
    while (i < n && (t[i] == ' ' || t[i] == '\t')) ++i;
    bool neg = false;
    if (i < n && (t[i] == '+' || t[i] == '-')) {
        neg = t[i] == '-';
        ++i;
    }
    double v = 0;
    bool any = false;
    while (i < n && t[i] >= '0' && t[i] <= '9') {
        v = v * 10 + (t[i] - '0');
        ++i;
        any = true;
    }
    if (i < n && t[i] == '.') {
        ++i;
        double scale = 0.1;
        while (i < n && t[i] >= '0' && t[i] <= '9') {
            v += (t[i] - '0') * scale;
            scale /= 10;
            ++i;
            any = true;
        }
    }
    if (!any) return 0;
    return neg ? -v : v;
}

int64_t ValInt(std::string_view text) {
    double v = Val(text);
    // The bounds sit just below the int64 limits so the cast never overflows; anything beyond is
    // clamped, and the cast truncates toward zero ("-12.7" gives -12).
    if (v >= 9.2e18) return std::numeric_limits<int64_t>::max();
    if (v <= -9.2e18) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(v);
}

static const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string Base64Encode(std::string_view in, bool lineBreaks) {
    std::string out;
    // Room for four characters per three bytes plus a CRLF per 57 input bytes, which is one
    // 76-character line.
    out.reserve((in.size() + 2) / 3 * 4 + in.size() / 57 * 2);
    size_t col = 0;
    for (size_t i = 0; i < in.size(); i += 3) {
        // Three bytes become four six-bit indices; missing bytes pad with '=', so "Ma" (0x4D6100)
        // gives "TWE=".
        uint32_t v = static_cast<unsigned char>(in[i]) << 16;
        if (i + 1 < in.size()) v |= static_cast<unsigned char>(in[i + 1]) << 8;
        if (i + 2 < in.size()) v |= static_cast<unsigned char>(in[i + 2]);
        out += kB64[(v >> 18) & 63];
        out += kB64[(v >> 12) & 63];
        out += i + 1 < in.size() ? kB64[(v >> 6) & 63] : '=';
        out += i + 2 < in.size() ? kB64[v & 63] : '=';
        col += 4;
        // A break is added only when more input follows, so the output never ends in CRLF.
        if (lineBreaks && col >= 76 && i + 3 < in.size()) {
            out += "\r\n";
            col = 0;
        }
    }
    return out;
}

// Characters outside the alphabet (line breaks included) are skipped and the first '=' ends the
// input; leftover bits that do not make a whole byte are dropped.
std::string Base64Decode(std::string_view in) {
    int map[256];
    for (int& m : map) m = -1;
    for (int i = 0; i < 64; ++i) map[static_cast<unsigned char>(kB64[i])] = i;
    std::string out;
    uint32_t acc = 0;
    int bits = 0;
    for (char c : in) {
        if (c == '=') break;
        int d = map[static_cast<unsigned char>(c)];
        if (d < 0) continue;
        acc = (acc << 6) | static_cast<uint32_t>(d);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    return out;
}

std::string LowerASCII(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return r;
}

std::string UpperASCII(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return r;
}

static inline char lowerc(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lowerc(a[i]) != lowerc(b[i])) return false;
    return true;
}

bool StartsWithIgnoreCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && EqualsIgnoreCase(s.substr(0, prefix.size()), prefix);
}

bool EndsWithIgnoreCase(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && EqualsIgnoreCase(s.substr(s.size() - suffix.size()), suffix);
}

// Positions count from 1 and 0 means not found: start 1, "Hello", "LL" finds index 2 and returns
// 3. An empty `what` matches at `start` while start is at most one past the end.
size_t InStrIgnoreCase(size_t start, std::string_view in, std::string_view what) {
    if (start < 1) start = 1;
    if (what.empty()) return in.size() >= start - 1 ? start : 0;
    if (in.size() < what.size()) return 0;
    for (size_t i = start - 1; i + what.size() <= in.size(); ++i) {
        size_t k = 0;
        while (k < what.size() && lowerc(in[i + k]) == lowerc(what[k])) ++k;
        if (k == what.size()) return i + 1;
    }
    return 0;
}

std::string TrimASCII(std::string_view s) {
    auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
    size_t b = 0, e = s.size();
    while (b < e && ws(s[b])) ++b;
    while (e > b && ws(s[e - 1])) --e;
    return std::string(s.substr(b, e - b));
}

std::string FormatNumber(double v) {
    if (std::isnan(v)) return "NAN";
    if (std::isinf(v)) return v > 0 ? "INF" : "-INF";
    char buf[64];
    // to_chars without a format gives the shortest text that reads back to the same double, so 0.1
    // gives "0.1".
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string PercentEncode(std::string_view in, std::string_view keep, bool keepEscapes) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        char c = in[i];
        // NUL is always escaped, even though find would look for it in `keep`. With keepEscapes an
        // existing "%41" passes through unchanged rather than becoming "%2541".
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     (c != '\0' && keep.find(c) != std::string_view::npos) ||
                     (keepEscapes && c == '%' && i + 2 < in.size() && IsHexDigit(in[i + 1]) && IsHexDigit(in[i + 2]));
        if (plain) {
            out += c;
        } else {
            unsigned char b = static_cast<unsigned char>(c);
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        }
    }
    return out;
}

// Expects i < text.size(). Returns the sequence's length, or 0 when the bytes do not form one
// character: a stray continuation byte, C0 or C1 (always overlong), a cut-off or badly continued
// sequence. C3 A9 gives (0x03 << 6) | 0x29 = 0xE9 with length 2.
size_t DecodeUTF8(std::string_view text, size_t i, char32_t& cp) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char b0 = byte(i);
    size_t len;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        cp = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        cp = b0 & 0x07;
    } else {
        return 0;
    }
    if (i + len > text.size()) return 0;
    for (size_t k = 1; k < len; ++k) {
        unsigned char b = byte(i + k);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    // Overlong forms, surrogates and values beyond Unicode are not characters.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return 0;
    if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
    return len;
}

// Counts characters as bytes that are not continuation bytes; it does not check validity. Once the
// count passes `limit` it returns early, giving a number above the limit that is not the full
// count.
size_t UTF8Length(std::string_view text, size_t limit) {
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    // Eight bytes at a time: a byte continues a sequence when its top bit is set and the one
    // below it is not. The bytes that do are added up lane by lane for 31 words (no lane can
    // pass 255), then summed by one multiplication (a machine without a bit-count instruction
    // would count the bits one call at a time), and the limit is looked at once per block.
    constexpr size_t kWords = 31;
    size_t n = 0, i = 0;
    while (i + 8 <= text.size()) {
        const size_t words = std::min(kWords, (text.size() - i) / 8);
        uint64_t lanes = 0;
        for (size_t w = 0; w < words; ++w, i += 8) {
            uint64_t word;
            std::memcpy(&word, text.data() + i, 8);
            lanes += (word & ~(word << 1) & kHigh) >> 7;
        }
        // Multiplying by 0x0101010101010101 sums all eight lanes into the top byte, at most 8 × 31
        // = 248. Subtracting from the block's byte count leaves the lead bytes.
        n += 8 * words - static_cast<size_t>((lanes * 0x0101010101010101ull) >> 56);
        if (n > limit) return n;
    }
    // Tail bytes that do not fill a whole word are counted one at a time.
    for (; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++n;
    return n;
}

bool IsValidUTF8(std::string_view text) {
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        // Markup and most text are ASCII: eight bytes at a time while no high bit is set.
        while (i + 8 <= n) {
            uint64_t word;
            std::memcpy(&word, text.data() + i, 8);
            if (word & 0x8080808080808080ull) break;
            i += 8;
        }
        if (i >= n) break;
        // Reached after a word with a high byte, so ASCII bytes before that byte are stepped over
        // singly.
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        char32_t cp = 0;
        const size_t len = DecodeUTF8(text, i, cp);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

void AppendUTF8(std::string& out, char32_t cp) {
    // Values beyond Unicode and surrogates become U+FFFD, so the output is always well-formed;
    // 0xE9 gives C3 A9.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace rt
