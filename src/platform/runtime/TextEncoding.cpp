#include "platform/runtime/TextEncoding.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <mutex>

#include "platform/runtime/Text.h"

namespace rt {

namespace {

// The characters windows-1252 puts at 0x80..0x9F; the five bytes it leaves free stand for the
// control characters of the same number. From 0xA0 on it is Latin-1.
constexpr char16_t kWestern80[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                     0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                     0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                     0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

struct Label {
    std::string_view label, name;
};
constexpr Label kLabels[] = {
#include "platform/runtime/EncodingLabels.inc"
};
static_assert(std::is_sorted(std::begin(kLabels), std::end(kLabels),
                             [](const Label& a, const Label& b) { return a.label < b.label; }));

// The converters' names for the encodings they read for us; where the two directions differ,
// reading takes the first and writing the second (the web reads GBK as gb18030, its superset).
struct Converter {
    std::string_view name, from, to;
};
constexpr Converter kConverters[] = {
    {"GBK", "GB18030", "GBK"},           {"Big5", "BIG5-HKSCS", "BIG5-HKSCS"}, {"Shift_JIS", "CP932", "CP932"},
    {"EUC-KR", "CP949", "CP949"},        {"ISO-8859-8-I", "ISO-8859-8", "ISO-8859-8"},
    {"x-mac-cyrillic", "MAC-UK", "MAC-UK"}, {"windows-874", "CP874", "CP874"},
};

TextEncoding::Kind kindOf(std::string_view name) {
    using Kind = TextEncoding::Kind;
    if (name == "UTF-8") return Kind::UTF8;
    if (name == "UTF-16LE") return Kind::UTF16LE;
    if (name == "UTF-16BE") return Kind::UTF16BE;
    if (name == "replacement") return Kind::Replacement;
    if (name == "windows-1252") return Kind::Windows1252;
    if (name == "x-user-defined") return Kind::UserDefined;
    return Kind::Other;
}

void appendReference(std::string& out, char32_t cp) { out.append("&#").append(std::to_string(cp)).append(";"); }

struct IconvCloser {
    void operator()(void* cd) const {
        if (cd) iconv_close(static_cast<iconv_t>(cd));
    }
};
using IconvHandle = std::unique_ptr<void, IconvCloser>;

IconvHandle openIconv(std::string_view to, std::string_view from) {
    iconv_t cd = iconv_open(std::string(to).c_str(), std::string(from).c_str());
    return IconvHandle(cd == reinterpret_cast<iconv_t>(-1) ? nullptr : cd);
}

// Runs the converter over `input` into `out`. Where it meets bytes it cannot convert,
// `unconvertible` appends what stands for them and answers how many input bytes they were.
template <class Unconvertible>
void convert(void* handle, std::string_view input, std::string& out, Unconvertible&& unconvertible) {
    iconv_t cd = static_cast<iconv_t>(handle);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(input.data());
    size_t inLeft = input.size();
    char buffer[1024];
    auto flush = [&](char** from, size_t* left) {
        char* outAt = buffer;
        size_t outLeft = sizeof buffer;
        const size_t done = iconv(cd, from, left, &outAt, &outLeft);
        out.append(buffer, outAt - buffer);
        return done;
    };
    while (inLeft > 0) {
        if (flush(&in, &inLeft) != static_cast<size_t>(-1) || errno == E2BIG) continue;
        const size_t skipped = std::min(unconvertible(std::string_view(in, inLeft)), inLeft);
        in += skipped;
        inLeft -= skipped;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    // An encoding with shift states may still owe the bytes that end its state.
    flush(nullptr, nullptr);
}

// UTF-16 in either byte order: a surrogate without its partner, and an odd byte at the end,
// read as U+FFFD.
std::string fromUTF16(std::string_view bytes, bool bigEndian) {
    std::string out;
    out.reserve(bytes.size());
    auto unit = [&](size_t i) -> char16_t {
        const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
        return static_cast<char16_t>(bigEndian ? (a << 8 | b) : (b << 8 | a));
    };
    size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2) {
        const char16_t u = unit(i);
        if (u < 0x80) {
            out += static_cast<char>(u);
        } else if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size() && unit(i + 2) >= 0xDC00 && unit(i + 2) <= 0xDFFF) {
            AppendUTF8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (unit(i + 2) - 0xDC00));
            i += 2;
        } else {
            AppendUTF8(out, u >= 0xD800 && u <= 0xDFFF ? 0xFFFD : u);
        }
    }
    if (i < bytes.size()) AppendUTF8(out, 0xFFFD);
    return out;
}

}  // namespace

char32_t Windows1252Char(unsigned char byte) {
    return byte >= 0x80 && byte < 0xA0 ? kWestern80[byte - 0x80] : byte;
}

struct TextEncoding::Converters {
    IconvHandle toUTF8, fromUTF8;
};

TextEncoding::TextEncoding(Kind kind) : mKind(kind) {}
TextEncoding::~TextEncoding() = default;

std::shared_ptr<const TextEncoding> TextEncoding::ForLabel(std::string_view rawLabel) {
    const std::string label = LowerASCII(TrimASCII(rawLabel));
    const Label* found = std::lower_bound(std::begin(kLabels), std::end(kLabels), label,
                                          [](const Label& l, const std::string& key) { return l.label < key; });
    if (found == std::end(kLabels) || found->label != label) return nullptr;
    const std::string_view name = found->name;

    // There are few encodings, and pages of one site nearly always name one: each is made once.
    static std::mutex lock;
    static std::shared_ptr<const TextEncoding> made[std::size(kLabels)];
    std::lock_guard<std::mutex> guard(lock);
    // Kept under the first label that names the encoding, so every label finds it there.
    const Label* first = std::find_if(std::begin(kLabels), std::end(kLabels), [name](const Label& l) { return l.name == name; });
    std::shared_ptr<const TextEncoding>& slot = made[first - std::begin(kLabels)];
    if (slot) return slot;

    const Kind kind = kindOf(name);
    std::shared_ptr<TextEncoding> encoding(new TextEncoding(kind));
    if (kind == Kind::Other) {
        std::string_view from = name, to = name;
        for (const Converter& c : kConverters)
            if (c.name == name) from = c.from, to = c.to;
        auto converters = std::make_unique<Converters>();
        converters->toUTF8 = openIconv("UTF-8", from);
        converters->fromUTF8 = openIconv(to, "UTF-8");
        // An encoding the C library cannot convert is one this machine cannot read.
        if (!converters->toUTF8 || !converters->fromUTF8) return nullptr;
        encoding->mConverters = std::move(converters);
    }
    slot = encoding;
    return slot;
}

std::shared_ptr<const TextEncoding> TextEncoding::UTF8() {
    static const auto utf8 = ForLabel("utf-8");
    return utf8;
}

std::shared_ptr<const TextEncoding> TextEncoding::Windows1252() {
    static const auto western = ForLabel("windows-1252");
    return western;
}

std::string TextEncoding::ToUTF8(std::string_view bytes) const {
    std::string out;
    switch (mKind) {
        case Kind::UTF8:
            out.reserve(bytes.size());
            for (size_t i = 0; i < bytes.size();) {
                char32_t cp = 0;
                const size_t len = DecodeUTF8(bytes, i, cp);
                if (len == 0) {
                    AppendUTF8(out, 0xFFFD);
                    ++i;
                } else {
                    out.append(bytes.substr(i, len));
                    i += len;
                }
            }
            return out;
        case Kind::UTF16LE:
        case Kind::UTF16BE: return fromUTF16(bytes, mKind == Kind::UTF16BE);
        case Kind::Replacement:
            if (!bytes.empty()) AppendUTF8(out, 0xFFFD);
            return out;
        case Kind::Windows1252:
        case Kind::UserDefined:
            out.reserve(bytes.size() + bytes.size() / 2);
            for (char ch : bytes) {
                const auto c = static_cast<unsigned char>(ch);
                if (c < 0x80) out += ch;
                else AppendUTF8(out, mKind == Kind::UserDefined ? 0xF700 + c : Windows1252Char(c));
            }
            return out;
        case Kind::Other: break;
    }
    out.reserve(bytes.size() + bytes.size() / 2);
    convert(mConverters->toUTF8.get(), bytes, out, [&out](std::string_view) {
        // A byte that begins no character of the encoding (or a sequence cut short): one
        // replacement character for it, and the reading goes on after it.
        AppendUTF8(out, 0xFFFD);
        return size_t{1};
    });
    return out;
}

std::string TextEncoding::FromUTF8(std::string_view utf8) const {
    std::string out;
    switch (mKind) {
        case Kind::UTF8:
        case Kind::UTF16LE:
        case Kind::UTF16BE:
        case Kind::Replacement: return std::string(utf8);
        case Kind::Windows1252:
        case Kind::UserDefined:
            out.reserve(utf8.size());
            for (size_t i = 0; i < utf8.size();) {
                char32_t cp = 0;
                const size_t len = DecodeUTF8(utf8, i, cp);
                if (len == 0) {
                    out += utf8[i++];
                    continue;
                }
                i += len;
                if (cp < 0x80) {
                    out += static_cast<char>(cp);
                } else if (mKind == Kind::UserDefined) {
                    if (cp >= 0xF780 && cp <= 0xF7FF) out += static_cast<char>(cp - 0xF700);
                    else appendReference(out, cp);
                } else if (cp >= 0xA0 && cp <= 0xFF) {
                    out += static_cast<char>(cp);
                } else {
                    const char16_t* at = std::find(std::begin(kWestern80), std::end(kWestern80), static_cast<char16_t>(cp));
                    if (cp <= 0xFFFF && at != std::end(kWestern80)) out += static_cast<char>(0x80 + (at - kWestern80));
                    else appendReference(out, cp);
                }
            }
            return out;
        case Kind::Other: break;
    }
    out.reserve(utf8.size());
    convert(mConverters->fromUTF8.get(), utf8, out, [&out](std::string_view rest) {
        // A character the encoding has no bytes for, or bytes that are not UTF-8.
        char32_t cp = 0;
        const size_t len = DecodeUTF8(rest, 0, cp);
        if (len == 0) {
            out += rest[0];
            return size_t{1};
        }
        appendReference(out, cp);
        return len;
    });
    return out;
}

}  // namespace rt
