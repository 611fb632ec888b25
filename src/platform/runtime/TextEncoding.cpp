#include "platform/runtime/TextEncoding.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <map>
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

constexpr std::string_view kUTF8Labels[] = {"utf-8",         "utf8",         "unicode-1-1-utf-8",
                                            "unicode11utf8", "unicode20utf8", "x-unicode20utf8"};
constexpr std::string_view kWesternLabels[] = {
    "ansi_x3.4-1968", "ascii",      "cp1252",    "cp819",         "csisolatin1",     "ibm819",
    "iso-8859-1",     "iso-ir-100", "iso8859-1", "iso88591",      "iso_8859-1",      "iso_8859-1:1987",
    "l1",             "latin1",     "us-ascii",  "windows-1252",  "x-cp1252",        "x-user-defined"};
// A page that says it is in UTF-16 has been read as bytes that are ASCII where markup is, so
// it cannot be UTF-16: such a label is read as UTF-8, as browsers read it.
constexpr std::string_view kUTF16Labels[] = {"utf-16", "utf-16le", "utf-16be", "unicode", "ucs-2"};
// Labels whose encoding the converters know under another name: the web means the larger
// encoding that a smaller one's name has come to stand for.
struct Alias {
    std::string_view label, name;
};
constexpr Alias kAliases[] = {
    {"gb2312", "GBK"},          {"chinese", "GBK"},        {"x-gbk", "GBK"},           {"csgb2312", "GBK"},
    {"shift_jis", "CP932"},     {"sjis", "CP932"},         {"ms_kanji", "CP932"},      {"x-sjis", "CP932"},
    {"windows-31j", "CP932"},   {"csshiftjis", "CP932"},   {"euc-kr", "CP949"},        {"ks_c_5601-1987", "CP949"},
    {"korean", "CP949"},        {"windows-949", "CP949"},  {"big5", "BIG5-HKSCS"},     {"x-x-big5", "BIG5-HKSCS"},
    {"iso-8859-9", "CP1254"},   {"latin5", "CP1254"},      {"l5", "CP1254"},           {"tis-620", "CP874"},
    {"iso-8859-11", "CP874"},   {"windows-874", "CP874"},
};

template <size_t N>
bool among(std::string_view label, const std::string_view (&labels)[N]) {
    return std::find(std::begin(labels), std::end(labels), label) != std::end(labels);
}

std::string normalLabel(std::string_view label) { return LowerASCII(TrimASCII(label)); }

void appendReference(std::string& out, char32_t cp) { out.append("&#").append(std::to_string(cp)).append(";"); }

struct IconvCloser {
    void operator()(void* cd) const {
        if (cd) iconv_close(static_cast<iconv_t>(cd));
    }
};
using IconvHandle = std::unique_ptr<void, IconvCloser>;

IconvHandle openIconv(const std::string& to, const std::string& from) {
    iconv_t cd = iconv_open(to.c_str(), from.c_str());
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

}  // namespace

struct TextEncoding::Converters {
    IconvHandle toUTF8, fromUTF8;
};

TextEncoding::TextEncoding() = default;
TextEncoding::~TextEncoding() = default;

std::shared_ptr<const TextEncoding> TextEncoding::ForLabel(std::string_view rawLabel) {
    const std::string label = normalLabel(rawLabel);
    if (label.empty() || among(label, kUTF8Labels) || among(label, kUTF16Labels)) return nullptr;
    // Pages of one site nearly always name one encoding: each is opened once.
    static std::mutex lock;
    static std::map<std::string, std::shared_ptr<const TextEncoding>, std::less<>> known;
    std::lock_guard<std::mutex> guard(lock);
    if (auto it = known.find(label); it != known.end()) return it->second;

    std::shared_ptr<TextEncoding> encoding;
    if (among(label, kWesternLabels)) {
        encoding.reset(new TextEncoding());
        encoding->mWestern = true;
    } else {
        std::string name = label;
        for (const Alias& a : kAliases)
            if (a.label == label) name = std::string(a.name);
        auto converters = std::make_unique<Converters>();
        converters->toUTF8 = openIconv("UTF-8", name);
        converters->fromUTF8 = openIconv(name, "UTF-8");
        if (converters->toUTF8 && converters->fromUTF8) {
            encoding.reset(new TextEncoding());
            encoding->mConverters = std::move(converters);
        }
    }
    // Only encodings are kept: there are few of them, while the labels a page may name that
    // name none have no end.
    if (encoding) known.emplace(label, encoding);
    return encoding;
}

std::string TextEncoding::ToUTF8(std::string_view bytes) const {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    if (mWestern) {
        for (char ch : bytes) {
            const unsigned char c = static_cast<unsigned char>(ch);
            if (c < 0x80) out += ch;
            else AppendUTF8(out, c < 0xA0 ? kWestern80[c - 0x80] : c);
        }
        return out;
    }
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
    out.reserve(utf8.size());
    if (mWestern) {
        for (size_t i = 0; i < utf8.size();) {
            char32_t cp = 0;
            const size_t len = DecodeUTF8(utf8, i, cp);
            if (len == 0) {
                out += utf8[i++];
                continue;
            }
            i += len;
            if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
                out += static_cast<char>(cp);
                continue;
            }
            const char16_t* at = std::find(std::begin(kWestern80), std::end(kWestern80), static_cast<char16_t>(cp));
            if (cp <= 0xFFFF && at != std::end(kWestern80)) out += static_cast<char>(0x80 + (at - kWestern80));
            else appendReference(out, cp);
        }
        return out;
    }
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
