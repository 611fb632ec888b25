#include "platform/runtime/TextEncoding.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <mutex>
#include <vector>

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

#include "platform/runtime/Jis0208.inc"

TextEncoding::Kind kindOf(std::string_view name) {
    using Kind = TextEncoding::Kind;
    if (name == "UTF-8") return Kind::UTF8;
    if (name == "UTF-16LE") return Kind::UTF16LE;
    if (name == "UTF-16BE") return Kind::UTF16BE;
    if (name == "replacement") return Kind::Replacement;
    if (name == "windows-1252") return Kind::Windows1252;
    if (name == "x-user-defined") return Kind::UserDefined;
    if (name == "ISO-2022-JP") return Kind::ISO2022JP;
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

// What an encoder makes of text: bytes, and characters it has no bytes for.
struct PlainSink {
    std::string& out;
    void Byte(char c) { out += c; }
    void Bytes(std::string_view b) { out.append(b); }
    void Unwritable(char32_t cp) { appendReference(out, cp); }
};
// The same, as an address's query holds them: only the bytes that a query cannot hold as they
// are percent-encoded, and a character without bytes as its escaped reference.
struct QuerySink {
    std::string& out;
    static bool escaped(unsigned char c) {
        return c <= 0x20 || c >= 0x7F || c == '"' || c == '#' || c == '\'' || c == '<' || c == '>';
    }
    void Byte(char ch) {
        static const char kHex[] = "0123456789ABCDEF";
        const auto c = static_cast<unsigned char>(ch);
        if (!escaped(c)) {
            out += ch;
            return;
        }
        const char triplet[3] = {'%', kHex[c >> 4], kHex[c & 15]};
        out.append(triplet, 3);
    }
    void Bytes(std::string_view b) {
        for (char c : b) Byte(c);
    }
    void Unwritable(char32_t cp) { out.append("%26%23").append(std::to_string(cp)).append("%3B"); }
};

// Calls each(code point) for every character of UTF-8 text, and invalid(byte) for each byte
// that begins none.
template <class Each, class Invalid>
void eachChar(std::string_view utf8, Each&& each, Invalid&& invalid) {
    for (size_t i = 0; i < utf8.size();) {
        char32_t cp = 0;
        const size_t len = DecodeUTF8(utf8, i, cp);
        if (len == 0) {
            invalid(utf8[i++]);
            continue;
        }
        i += len;
        each(cp);
    }
}

// Appends a character read from a page to text in UTF-8.
void appendChar(std::string& out, char32_t cp) {
    if (cp < 0x80) out += static_cast<char>(cp);
    else AppendUTF8(out, cp);
}

// UTF-16 in either byte order: a surrogate without its partner, and an odd byte at the end,
// read as U+FFFD. Calls emit(character, offset of its first byte).
template <class Emit>
void decodeUTF16(std::string_view bytes, bool bigEndian, Emit&& emit) {
    auto unit = [&](size_t i) -> char16_t {
        const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
        return static_cast<char16_t>(bigEndian ? (a << 8 | b) : (b << 8 | a));
    };
    size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2) {
        const char16_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size() && unit(i + 2) >= 0xDC00 && unit(i + 2) <= 0xDFFF) {
            emit(0x10000 + ((char32_t(u) - 0xD800) << 10) + (unit(i + 2) - 0xDC00), i);
            i += 2;
        } else {
            emit(u >= 0xD800 && u <= 0xDFFF ? 0xFFFD : u, i);
        }
    }
    if (i < bytes.size()) emit(0xFFFD, i);
}

// ISO-2022-JP as the web reads it: ESC ( B is ASCII, ESC ( J the Roman set (yen sign and
// overline in place of backslash and tilde), ESC ( I half-width katakana, ESC $ @ and ESC $ B
// two-byte JIS X 0208 text. An escape that switches nothing, two escapes with nothing between
// them, and every byte that has no place in the current set read as U+FFFD. Calls
// emit(character, offset of the byte that begins it).
template <class Emit>
void decodeISO2022JP(std::string_view bytes, Emit&& emit) {
    enum State { Ascii, Roman, Katakana, LeadByte, TrailByte, EscapeStart, Escape };
    State state = Ascii, output = Ascii;
    bool outputFlag = false;   // an escape was the last thing read
    unsigned char lead = 0;
    size_t leadAt = 0, escapeAt = 0;
    const size_t n = bytes.size();
    for (size_t i = 0;;) {
        if (i >= n) {
            switch (state) {
                case TrailByte:
                    state = LeadByte;
                    emit(0xFFFD, leadAt);
                    continue;
                case EscapeStart:
                    outputFlag = false;
                    state = output;
                    emit(0xFFFD, escapeAt);
                    continue;
                case Escape:
                    // The byte after the escape is read again in the set that was current.
                    outputFlag = false;
                    state = output;
                    emit(0xFFFD, escapeAt);
                    i = escapeAt + 1;
                    continue;
                default: return;
            }
        }
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b == 0x1B && state != EscapeStart && state != Escape) {
            if (state == TrailByte) emit(0xFFFD, leadAt);
            state = EscapeStart;
            escapeAt = i++;
            continue;
        }
        switch (state) {
            case Ascii:
                outputFlag = false;
                emit(b < 0x80 && b != 0x0E && b != 0x0F ? b : 0xFFFD, i++);
                break;
            case Roman:
                outputFlag = false;
                emit(b == 0x5C ? 0xA5 : b == 0x7E ? 0x203E : b < 0x80 && b != 0x0E && b != 0x0F ? b : 0xFFFD, i++);
                break;
            case Katakana:
                outputFlag = false;
                emit(b >= 0x21 && b <= 0x5F ? 0xFF61 - 0x21 + b : 0xFFFD, i++);
                break;
            case LeadByte:
                outputFlag = false;
                if (b >= 0x21 && b <= 0x7E) {
                    lead = b;
                    leadAt = i++;
                    state = TrailByte;
                } else {
                    emit(0xFFFD, i++);
                }
                break;
            case TrailByte: {
                state = LeadByte;
                char32_t cp = 0;
                if (b >= 0x21 && b <= 0x7E) cp = kJis0208[(lead - 0x21) * 94 + (b - 0x21)];
                emit(cp ? cp : 0xFFFD, leadAt);
                ++i;
                break;
            }
            case EscapeStart:
                if (b == 0x24 || b == 0x28) {
                    lead = b;
                    state = Escape;
                    ++i;
                } else {
                    // The byte is read again in the set that was current.
                    outputFlag = false;
                    state = output;
                    emit(0xFFFD, escapeAt);
                }
                break;
            case Escape: {
                int next = -1;
                if (lead == 0x28 && b == 0x42) next = Ascii;
                else if (lead == 0x28 && b == 0x4A) next = Roman;
                else if (lead == 0x28 && b == 0x49) next = Katakana;
                else if (lead == 0x24 && (b == 0x40 || b == 0x42)) next = LeadByte;
                if (next >= 0) {
                    state = output = static_cast<State>(next);
                    if (outputFlag) emit(0xFFFD, escapeAt);
                    outputFlag = true;
                    ++i;
                } else {
                    outputFlag = false;
                    state = output;
                    emit(0xFFFD, escapeAt);
                    i = escapeAt + 1;
                }
                break;
            }
        }
    }
}

// The first pointer of the JIS X 0208 table that holds the character, or -1.
int jis0208Pointer(char32_t cp) {
    static const std::vector<std::pair<char16_t, uint16_t>> byChar = [] {
        std::vector<std::pair<char16_t, uint16_t>> v;
        for (size_t p = 0; p < std::size(kJis0208); ++p)
            if (kJis0208[p]) v.emplace_back(kJis0208[p], static_cast<uint16_t>(p));
        // Sorted by character, and among the pointers of one character the first comes first.
        std::sort(v.begin(), v.end());
        return v;
    }();
    if (cp > 0xFFFF) return -1;
    const auto it = std::lower_bound(byChar.begin(), byChar.end(), std::make_pair(static_cast<char16_t>(cp), uint16_t{0}));
    return it != byChar.end() && it->first == cp ? it->second : -1;
}

// UTF-8 text in ISO-2022-JP as the web writes it, ending in ASCII.
template <class Sink>
void encodeISO2022JP(std::string_view utf8, Sink& sink) {
    enum State { Ascii, Roman, Jis } state = Ascii;
    auto escape = [&](State to) {
        sink.Bytes(to == Ascii ? "\x1B(B" : to == Roman ? "\x1B(J" : "\x1B$B");
        state = to;
    };
    auto write = [&](char32_t cp) {
        if (state != Jis && (cp == 0x0E || cp == 0x0F || cp == 0x1B)) {
            sink.Unwritable(0xFFFD);
            return;
        }
        if (cp < 0x80 && !(state == Roman && (cp == 0x5C || cp == 0x7E))) {
            if (state == Jis) escape(Ascii);
            sink.Byte(static_cast<char>(cp));
            return;
        }
        if (cp == 0xA5 || cp == 0x203E) {
            if (state != Roman) escape(Roman);
            sink.Byte(cp == 0xA5 ? '\x5C' : '\x7E');
            return;
        }
        if (cp < 0x80) {   // a backslash or tilde while in the Roman set
            escape(Ascii);
            sink.Byte(static_cast<char>(cp));
            return;
        }
        if (cp == 0x2212) cp = 0xFF0D;
        if (cp >= 0xFF61 && cp <= 0xFF9F) cp = kIso2022JPKatakana[cp - 0xFF61];
        const int pointer = jis0208Pointer(cp);
        if (pointer < 0) {
            if (state == Jis) escape(Ascii);
            sink.Unwritable(cp);
            return;
        }
        if (state != Jis) escape(Jis);
        sink.Byte(static_cast<char>(pointer / 94 + 0x21));
        sink.Byte(static_cast<char>(pointer % 94 + 0x21));
    };
    eachChar(utf8, write, [&sink](char byte) { sink.Byte(byte); });
    if (state != Ascii) escape(Ascii);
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
        encoding->mEuroAt80 = name == "GBK" || name == "gb18030";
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

bool TextEncoding::IsASCIICompatible() const {
    return mKind != Kind::UTF16LE && mKind != Kind::UTF16BE && mKind != Kind::ISO2022JP;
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
        case Kind::UTF16BE:
            out.reserve(bytes.size());
            decodeUTF16(bytes, mKind == Kind::UTF16BE, [&out](char32_t cp, size_t) { appendChar(out, cp); });
            return out;
        case Kind::ISO2022JP:
            out.reserve(bytes.size() + bytes.size() / 2);
            decodeISO2022JP(bytes, [&out](char32_t cp, size_t) { appendChar(out, cp); });
            return out;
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
    convert(mConverters->toUTF8.get(), bytes, out, [&out, this](std::string_view rest) {
        // A byte that begins no character of the encoding (or a sequence cut short): one
        // replacement character for it, and the reading goes on after it. The converter of
        // the Chinese encodings refuses the lone byte 0x80 that the web reads as the euro sign.
        AppendUTF8(out, mEuroAt80 && rest[0] == '\x80' ? 0x20AC : 0xFFFD);
        return size_t{1};
    });
    return out;
}

template <class Sink>
void TextEncoding::encode(std::string_view utf8, Sink& sink) const {
    switch (mKind) {
        case Kind::UTF8:
        case Kind::UTF16LE:
        case Kind::UTF16BE:
        case Kind::Replacement: sink.Bytes(utf8); return;
        case Kind::ISO2022JP: encodeISO2022JP(utf8, sink); return;
        case Kind::Windows1252:
        case Kind::UserDefined:
            eachChar(
                utf8,
                [&](char32_t cp) {
                    if (cp < 0x80) {
                        sink.Byte(static_cast<char>(cp));
                    } else if (mKind == Kind::UserDefined) {
                        if (cp >= 0xF780 && cp <= 0xF7FF) sink.Byte(static_cast<char>(cp - 0xF700));
                        else sink.Unwritable(cp);
                    } else if (cp >= 0xA0 && cp <= 0xFF) {
                        sink.Byte(static_cast<char>(cp));
                    } else {
                        const char16_t* at =
                            std::find(std::begin(kWestern80), std::end(kWestern80), static_cast<char16_t>(cp));
                        if (cp <= 0xFFFF && at != std::end(kWestern80)) sink.Byte(static_cast<char>(0x80 + (at - kWestern80)));
                        else sink.Unwritable(cp);
                    }
                },
                [&sink](char byte) { sink.Byte(byte); });
            return;
        case Kind::Other: break;
    }
    // The converter's bytes are handed on each time it stops at a character it cannot write.
    std::string bytes;
    bytes.reserve(utf8.size());
    convert(mConverters->fromUTF8.get(), utf8, bytes, [&bytes, &sink](std::string_view rest) {
        sink.Bytes(bytes);
        bytes.clear();
        // A character the encoding has no bytes for, or bytes that are not UTF-8.
        char32_t cp = 0;
        const size_t len = DecodeUTF8(rest, 0, cp);
        if (len == 0) {
            sink.Byte(rest[0]);
            return size_t{1};
        }
        sink.Unwritable(cp);
        return len;
    });
    sink.Bytes(bytes);
}

std::string TextEncoding::FromUTF8(std::string_view utf8) const {
    std::string out;
    out.reserve(utf8.size());
    PlainSink sink{out};
    encode(utf8, sink);
    return out;
}

std::string TextEncoding::QueryEscaped(std::string_view utf8) const {
    std::string out;
    out.reserve(utf8.size() * 3);
    QuerySink sink{out};
    encode(utf8, sink);
    return out;
}

std::vector<size_t> TextEncoding::ByteOffsets(std::string_view bytes, const std::vector<size_t>& textOffsets) const {
    std::vector<size_t> found;
    found.reserve(textOffsets.size());
    size_t text = 0;
    auto place = [&](char32_t cp, size_t at) {
        while (found.size() < textOffsets.size() && textOffsets[found.size()] <= text) found.push_back(at);
        text += cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    };
    if (mKind == Kind::ISO2022JP) decodeISO2022JP(bytes, place);
    else if (mKind == Kind::UTF16LE || mKind == Kind::UTF16BE) decodeUTF16(bytes, mKind == Kind::UTF16BE, place);
    // An offset past the text's end, or in an encoding read byte for byte as ASCII, stands where
    // it is or at the end.
    for (size_t k = found.size(); k < textOffsets.size(); ++k) found.push_back(std::min(textOffsets[k], bytes.size()));
    return found;
}

}  // namespace rt
