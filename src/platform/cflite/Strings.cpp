/*
 * Implements the string objects of the C API. It covers creation from characters, C strings and
 * bytes, reading text back in a chosen encoding, comparison, and in-place editing of mutable
 * strings. Text lives as UTF-16 in StringObject, and a UTF-8 copy is built lazily for
 * CFStringGetCStringPtr. Every editing function calls Changed as its last step so that copy is
 * rebuilt. Encode and Decode map that UTF-16 to and from UTF-8, three UTF-16 forms and four
 * single-byte encodings. Comparison and case changes go through QString and back, and
 * CFLiteConstantString interns immortal strings in a locked table.
 */
#include <QChar>
#include <QCollator>
#include <QString>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "platform/cflite/Internal.h"
#include "platform/runtime/Text.h"

namespace cflite {

// isMutable is an Object member set after the base constructor runs, while immortal_ is handed to
// Object itself.
struct StringObject : Object {
    explicit StringObject(std::u16string t, bool mut = false, bool immortal_ = false)
        : Object(kStringTypeID, immortal_), text(std::move(t)) {
        isMutable = mut;
    }
    // Compares UTF-16 code units exactly, so composed and decomposed forms of one character are
    // unequal here.
    bool Equal(const Object& o) const override {
        return text == static_cast<const StringObject&>(o).text;
    }
    CFHashCode Hash() const override { return std::hash<std::u16string>()(text); }
    std::string Describe() const override { return Utf16ToUtf8(text); }
    // Every edit of text must call this, or Utf8 keeps returning the text as it was before the
    // edit.
    void Changed() { utf8Valid = false; }
    // Builds the UTF-8 copy on first use and reuses it afterwards. The returned reference, and any
    // c_str taken from it, last until an edit is followed by another call, or the object is freed.
    const std::string& Utf8() const {
        if (!utf8Valid) {
            utf8 = Utf16ToUtf8(text);
            utf8Valid = true;
        }
        return utf8;
    }

    std::u16string text;
    mutable std::string utf8;
    mutable bool utf8Valid = false;
};

// In strict mode the first bad sequence makes it return an empty string with *ok false. Otherwise
// each bad byte becomes one U+FFFD and decoding resumes at the next byte.
std::u16string Utf8ToUtf16(std::string_view s, bool strict, bool* ok) {
    std::u16string out;
    // Each input byte yields at most one output unit (a 4-byte sequence gives two units), so
    // reserving s.size() is enough.
    out.reserve(s.size());
    if (ok) *ok = true;
    size_t i = 0;
    auto bad = [&]() {
        if (ok) *ok = false;
        out += u'\uFFFD';
        ++i;
    };
    while (i < s.size()) {
        unsigned char c = s[i];
        if (c < 0x80) {
            out += char16_t(c);
            ++i;
            continue;
        }
        // n is the number of continuation bytes: C2–DF give 1, E0–EF give 2, F0–F4 give 3. Bytes
        // 80–C1 and F5–FF cannot start a sequence, which already rules out overlong 2-byte forms.
        int n = c >= 0xF0 && c <= 0xF4 ? 3 : c >= 0xE0 ? (c <= 0xEF ? 2 : -1) : c >= 0xC2 ? 1 : -1;
        // The whole sequence must fit, so a lead byte with too few bytes after it counts as bad.
        if (n < 0 || i + size_t(n) >= s.size()) {
            bad();
            if (strict) return {};
            continue;
        }
        // Keeps the payload bits of the lead byte. For example, E2 82 AC builds 0x2, then 0x82,
        // then 0x20AC.
        char32_t cp = c & (n == 1 ? 0x1F : n == 2 ? 0x0F : 0x07);
        bool good = true;
        for (int k = 1; k <= n; ++k) {
            unsigned char cc = s[i + k];
            if ((cc & 0xC0) != 0x80) {
                good = false;
                break;
            }
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Rejects overlong 3- and 4-byte forms, values above U+10FFFF, and encoded surrogates,
        // which a UTF-16 result could not tell apart from real pairs.
        if (good && ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
                     (cp >= 0xD800 && cp <= 0xDFFF)))
            good = false;
        if (!good) {
            bad();
            if (strict) return {};
            continue;
        }
        i += n + 1;
        // A supplementary code point splits into a pair: U+1F600 minus 0x10000 is 0xF600, giving
        // D83D then DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += char16_t(0xD800 + (cp >> 10));
            out += char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            out += char16_t(cp);
        }
    }
    return out;
}

// A high surrogate followed by a low one joins into a single code point. Any other surrogate unit
// is written as U+FFFD.
std::string Utf16ToUtf8(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        char32_t cp = s[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        rt::AppendUTF8(out, cp);
    }
    return out;
}

// Returns a new object owned by the caller. isMutable sets the Object flag of that name.
CFStringRef MakeString(std::u16string text, bool isMutable) {
    return reinterpret_cast<CFStringRef>(static_cast<Object*>(new StringObject(std::move(text), isMutable)));
}

CFStringRef MakeStringUtf8(std::string_view utf8) { return MakeString(Utf8ToUtf16(utf8)); }

// Str is the checked cast for reading. MStr, used by every editing function below, goes through
// AsMutable instead of As.
static StringObject* Str(CFTypeRef s, const char* fn) { return As<StringObject>(s, kStringTypeID, fn); }
static StringObject* MStr(CFTypeRef s, const char* fn) {
    return AsMutable<StringObject>(s, kStringTypeID, fn);
}

// Unlike Str, this turns a null or non-string ref into an empty string without a fault. The text
// is returned as a copy.
std::u16string StringText(CFStringRef s) {
    if (!s || static_cast<const Object*>(static_cast<const void*>(s))->typeID != kStringTypeID) return {};
    return static_cast<const StringObject*>(static_cast<const Object*>(static_cast<const void*>(s)))->text;
}

std::string StringUtf8(CFStringRef s) { return Utf16ToUtf8(StringText(s)); }

// QString stores UTF-16 as well, so both conversions copy code units one for one.
static QString ToQ(const std::u16string& s) { return QString::fromUtf16(s.data(), qsizetype(s.size())); }
static std::u16string FromQ(const QString& q) {
    return std::u16string(reinterpret_cast<const char16_t*>(q.utf16()), size_t(q.size()));
}

// Single-byte encodings: the code points they can hold, or -1.
static int Latin1Byte(char32_t cp, CFStringEncoding enc) {
    // Each accepted code point maps to the byte of the same value. Mac Roman accepts only the
    // ASCII range, so none of its upper-half bytes is ever produced.
    if (enc == kCFStringEncodingASCII) return cp < 0x80 ? int(cp) : -1;
    if (enc == kCFStringEncodingISOLatin1 || enc == kCFStringEncodingWindowsLatin1 ||
        enc == kCFStringEncodingMacRoman)
        return cp < (enc == kCFStringEncodingMacRoman ? 0x80u : 0x100u) ? int(cp) : -1;
    return -1;
}

static bool IsSingleByte(CFStringEncoding enc) {
    return enc == kCFStringEncodingASCII || enc == kCFStringEncodingISOLatin1 ||
           enc == kCFStringEncodingWindowsLatin1 || enc == kCFStringEncodingMacRoman;
}

// Encodes text; false when a character has no form in the encoding or the encoding is unknown.
static bool Encode(const std::u16string& text, CFStringEncoding enc, std::string& out) {
    out.clear();
    if (enc == kCFStringEncodingUTF8) {
        out = Utf16ToUtf8(text);
        return true;
    }
    if (enc == kCFStringEncodingUnicode || enc == kCFStringEncodingUTF16BE || enc == kCFStringEncodingUTF16LE) {
        // Each UTF-16 unit becomes two bytes. Surrogates pass through unit by unit, and no byte
        // order mark is written.
        out.resize(text.size() * 2);
        for (size_t i = 0; i < text.size(); ++i) {
            char16_t u = text[i];
            if (enc == kCFStringEncodingUnicode) {
                // kCFStringEncodingUnicode uses the machine's own byte order.
                std::memcpy(&out[i * 2], &u, 2);
            } else if (enc == kCFStringEncodingUTF16BE) {
                out[i * 2] = char(u >> 8);
                out[i * 2 + 1] = char(u & 0xff);
            } else {
                out[i * 2] = char(u & 0xff);
                out[i * 2 + 1] = char(u >> 8);
            }
        }
        return true;
    }
    if (IsSingleByte(enc)) {
        for (char16_t u : text) {
            int b = Latin1Byte(u, enc);
            // One character outside the encoding fails the whole conversion, leaving a partial
            // result in out.
            if (b < 0) return false;
            out += char(b);
        }
        return true;
    }
    return false;
}

// Fails on malformed UTF-8, an odd UTF-16 byte count, an ASCII byte of 0x80 or more, or an unknown
// encoding. UTF-8 always decodes in strict mode.
static bool Decode(const char* bytes, size_t n, CFStringEncoding enc, std::u16string& out) {
    out.clear();
    if (enc == kCFStringEncodingUTF8) {
        bool ok = true;
        out = Utf8ToUtf16(std::string_view(bytes, n), true, &ok);
        return ok;
    }
    if (enc == kCFStringEncodingUnicode || enc == kCFStringEncodingUTF16BE || enc == kCFStringEncodingUTF16LE) {
        if (n % 2) return false;
        for (size_t i = 0; i < n; i += 2) {
            char16_t u;
            if (enc == kCFStringEncodingUnicode) std::memcpy(&u, bytes + i, 2);
            else if (enc == kCFStringEncodingUTF16BE) u = char16_t((unsigned char)bytes[i] << 8 | (unsigned char)bytes[i + 1]);
            else u = char16_t((unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i]);
            out += u;
        }
        return true;
    }
    if (IsSingleByte(enc)) {
        for (size_t i = 0; i < n; ++i) {
            unsigned char b = bytes[i];
            if (enc == kCFStringEncodingASCII && b >= 0x80) return false;
            // Each byte becomes the code point of the same value for all four single-byte
            // encodings.
            out += char16_t(b);
        }
        return true;
    }
    return false;
}

// Gives the width of one code unit and of the terminator: 2 for the UTF-16 forms, 1 for every
// other encoding, unknown ones included.
static size_t UnitSize(CFStringEncoding enc) {
    return enc == kCFStringEncodingUnicode || enc == kCFStringEncodingUTF16BE || enc == kCFStringEncodingUTF16LE
               ? 2 : 1;
}

// Compares digit runs by their numeric value.
static int CompareNumerically(const QString& a, const QString& b) {
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        // Runs of digits compare as numbers: "file9" against "file10" compares 9 with 10 and gives
        // -1, where plain order would give 1.
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype si = i, sj = j;
            while (i < a.size() && a[i].isDigit()) ++i;
            while (j < b.size() && b[j].isDigit()) ++j;
            QString da = a.mid(si, i - si), db = b.mid(sj, j - sj);
            while (da.size() > 1 && da[0] == u'0') da.remove(0, 1);
            while (db.size() > 1 && db[0] == u'0') db.remove(0, 1);
            // Leading zeros are gone but one digit remains, so "007" and "7" are equal and the
            // loop goes on past them. Otherwise a longer run is the larger number, and runs of
            // equal length compare digit by digit.
            if (da.size() != db.size()) return da.size() < db.size() ? -1 : 1;
            int c = da.compare(db);
            if (c) return c < 0 ? -1 : 1;
            continue;
        }
        // Other characters compare by UTF-16 code unit.
        if (a[i] != b[j]) return a[i].unicode() < b[j].unicode() ? -1 : 1;
        ++i;
        ++j;
    }
    // When one side runs out first, the longer string is greater.
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

}  // namespace cflite

using namespace cflite;

namespace {
CFStringRef Ref(StringObject* o) { return reinterpret_cast<CFStringRef>(static_cast<Object*>(o)); }
CFMutableStringRef MRef(StringObject* o) {
    return reinterpret_cast<CFMutableStringRef>(static_cast<Object*>(o));
}
}  // namespace

extern "C" {

CFTypeID CFStringGetTypeID(void) { return kStringTypeID; }

// A zero count with a null pointer is accepted and gives an empty string. Units are copied as
// UTF-16 without validation.
CFStringRef CFStringCreateWithCharacters(CFAllocatorRef, const UniChar* chars, CFIndex numChars) {
    if (numChars < 0 || (numChars > 0 && !chars)) {
        Fault("CFStringCreateWithCharacters", "no characters for a count of %ld", numChars);
        return nullptr;
    }
    return Ref(new StringObject(std::u16string(reinterpret_cast<const char16_t*>(chars), size_t(numChars))));
}

CFStringRef CFStringCreateWithCString(CFAllocatorRef, const char* cStr, CFStringEncoding encoding) {
    if (!cStr) {
        Fault("CFStringCreateWithCString", "null text");
        return nullptr;
    }
    size_t n;
    // For two-byte encodings the text must end with a pair of zero bytes at an even offset, so a
    // single zero byte inside it does not stop the scan.
    if (UnitSize(encoding) == 2) {
        n = 0;
        while (cStr[n] || cStr[n + 1]) n += 2;
    } else {
        n = std::strlen(cStr);
    }
    std::u16string text;
    // Gives null, without a fault, when the bytes are invalid in the encoding or the encoding is
    // unknown.
    if (!Decode(cStr, n, encoding, text)) return nullptr;
    return Ref(new StringObject(std::move(text)));
}

CFStringRef CFStringCreateWithBytes(CFAllocatorRef, const UInt8* bytes, CFIndex numBytes,
                                    CFStringEncoding encoding, Boolean) {
    if (numBytes < 0 || (numBytes > 0 && !bytes)) {
        Fault("CFStringCreateWithBytes", "no bytes for a count of %ld", numBytes);
        return nullptr;
    }
    std::u16string text;
    if (!Decode(reinterpret_cast<const char*>(bytes), size_t(numBytes), encoding, text)) return nullptr;
    return Ref(new StringObject(std::move(text)));
}

CFStringRef CFStringCreateCopy(CFAllocatorRef, CFStringRef str) {
    StringObject* s = Str(str, "CFStringCreateCopy");
    // Always makes a new immutable object, even when the source is immutable.
    return s ? Ref(new StringObject(s->text)) : nullptr;
}

CFStringRef CFStringCreateWithSubstring(CFAllocatorRef, CFStringRef str, CFRange range) {
    StringObject* s = Str(str, "CFStringCreateWithSubstring");
    if (!s) return nullptr;
    if (!RangeInside(range, CFIndex(s->text.size()))) {
        Fault("CFStringCreateWithSubstring", "range {%ld, %ld} outside a string of %zu", range.location,
              range.length, s->text.size());
        return nullptr;
    }
    // For example, {1, 3} of "abcdef" gives "bcd".
    return Ref(new StringObject(s->text.substr(size_t(range.location), size_t(range.length))));
}

// The capacity hint is ignored.
CFMutableStringRef CFStringCreateMutable(CFAllocatorRef, CFIndex) {
    return MRef(new StringObject(std::u16string(), true));
}

CFMutableStringRef CFStringCreateMutableCopy(CFAllocatorRef, CFIndex, CFStringRef str) {
    StringObject* s = Str(str, "CFStringCreateMutableCopy");
    return s ? MRef(new StringObject(s->text, true)) : nullptr;
}

CFIndex CFStringGetLength(CFStringRef str) {
    StringObject* s = Str(str, "CFStringGetLength");
    return s ? CFIndex(s->text.size()) : 0;
}

UniChar CFStringGetCharacterAtIndex(CFStringRef str, CFIndex idx) {
    StringObject* s = Str(str, "CFStringGetCharacterAtIndex");
    if (!s) return 0;
    // An out-of-range index faults and returns 0, which is also a valid character.
    if (idx < 0 || idx >= CFIndex(s->text.size())) {
        Fault("CFStringGetCharacterAtIndex", "index %ld outside a string of %zu", idx, s->text.size());
        return 0;
    }
    return s->text[size_t(idx)];
}

void CFStringGetCharacters(CFStringRef str, CFRange range, UniChar* buffer) {
    StringObject* s = Str(str, "CFStringGetCharacters");
    if (!s || !buffer) return;
    if (!RangeInside(range, CFIndex(s->text.size()))) {
        Fault("CFStringGetCharacters", "range {%ld, %ld} outside a string of %zu", range.location,
              range.length, s->text.size());
        return;
    }
    // Copies range.length units of 2 bytes each, with no terminator, so the buffer must hold all
    // of them.
    std::memcpy(buffer, s->text.data() + range.location, size_t(range.length) * 2);
}

Boolean CFStringGetCString(CFStringRef str, char* buffer, CFIndex bufferSize, CFStringEncoding encoding) {
    StringObject* s = Str(str, "CFStringGetCString");
    if (!s || !buffer || bufferSize <= 0) return false;
    std::string bytes;
    if (!Encode(s->text, encoding, bytes)) return false;
    size_t term = UnitSize(encoding);
    // The whole text plus a one-unit terminator must fit, or nothing is written. For example,
    // "abc" in UTF-8 needs 4 bytes, so a buffer of 3 returns false.
    if (bytes.size() + term > size_t(bufferSize)) return false;
    std::memcpy(buffer, bytes.data(), bytes.size());
    std::memset(buffer + bytes.size(), 0, term);
    return true;
}

const char* CFStringGetCStringPtr(CFStringRef str, CFStringEncoding encoding) {
    StringObject* s = Str(str, "CFStringGetCStringPtr");
    // Only UTF-8 has a cached form, so every other encoding gets null.
    if (!s || encoding != kCFStringEncodingUTF8) return nullptr;
    return s->Utf8().c_str();
}

CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding) {
    if (length < 0) return kCFNotFound;
    // 3 bytes per UTF-16 unit covers the worst case: a BMP character takes 3 bytes, and a
    // surrogate pair (2 units) takes 4. The terminator is not counted.
    if (encoding == kCFStringEncodingUTF8) return length * 3;
    return length * CFIndex(UnitSize(encoding));
}

CFComparisonResult CFStringCompare(CFStringRef a, CFStringRef b, CFStringCompareFlags options) {
    StringObject* sa = Str(a, "CFStringCompare");
    StringObject* sb = Str(b, "CFStringCompare");
    // A null or non-string ref sorts below a real string, and two such refs compare equal.
    if (!sa || !sb) return sa ? kCFCompareGreaterThan : sb ? kCFCompareLessThan : kCFCompareEqualTo;
    QString qa = ToQ(sa->text), qb = ToQ(sb->text);
    // Normalizing to NFD happens before case folding, so precomposed and decomposed accents
    // compare equal.
    if (options & kCFCompareNonliteral) {
        qa = qa.normalized(QString::NormalizationForm_D);
        qb = qb.normalized(QString::NormalizationForm_D);
    }
    if (options & kCFCompareCaseInsensitive) {
        qa = qa.toCaseFolded();
        qb = qb.toCaseFolded();
    }
    int c;
    // Numeric order takes precedence when both it and localized order are requested, with folding
    // and normalization still applied first. For example, "Item 2" against "item 10" with
    // case-insensitive and numeric flags gives less-than.
    if (options & kCFCompareNumerically) {
        c = CompareNumerically(qa, qb);
    } else if (options & kCFCompareLocalized) {
        c = QString::localeAwareCompare(qa, qb);
    } else {
        c = qa.compare(qb);   // by UTF-16 code unit
    }
    return c < 0 ? kCFCompareLessThan : c > 0 ? kCFCompareGreaterThan : kCFCompareEqualTo;
}

void CFStringAppend(CFMutableStringRef str, CFStringRef appended) {
    StringObject* s = MStr(str, "CFStringAppend");
    StringObject* a = Str(appended, "CFStringAppend");
    if (!s || !a) return;
    s->text += std::u16string(a->text);   // a copy: appending a string to itself
    s->Changed();
}

void CFStringAppendCString(CFMutableStringRef str, const char* cStr, CFStringEncoding encoding) {
    StringObject* s = MStr(str, "CFStringAppendCString");
    if (!s || !cStr) return;
    std::u16string t;
    // strlen is used for every encoding, so the text ends at its first zero byte. Undecodable text
    // faults and leaves the string unchanged.
    if (!Decode(cStr, std::strlen(cStr), encoding, t)) {
        Fault("CFStringAppendCString", "text not in the given encoding");
        return;
    }
    s->text += t;
    s->Changed();
}

void CFStringInsert(CFMutableStringRef str, CFIndex idx, CFStringRef inserted) {
    StringObject* s = MStr(str, "CFStringInsert");
    StringObject* a = Str(inserted, "CFStringInsert");
    if (!s || !a) return;
    // idx may equal the length, which appends.
    if (idx < 0 || idx > CFIndex(s->text.size())) {
        Fault("CFStringInsert", "index %ld outside a string of %zu", idx, s->text.size());
        return;
    }
    s->text.insert(size_t(idx), std::u16string(a->text));
    s->Changed();
}

void CFStringDelete(CFMutableStringRef str, CFRange range) {
    StringObject* s = MStr(str, "CFStringDelete");
    if (!s) return;
    if (!RangeInside(range, CFIndex(s->text.size()))) {
        Fault("CFStringDelete", "range {%ld, %ld} outside a string of %zu", range.location, range.length,
              s->text.size());
        return;
    }
    s->text.erase(size_t(range.location), size_t(range.length));
    s->Changed();
}

void CFStringReplaceAll(CFMutableStringRef str, CFStringRef replacement) {
    StringObject* s = MStr(str, "CFStringReplaceAll");
    StringObject* r = Str(replacement, "CFStringReplaceAll");
    if (!s || !r) return;
    s->text = std::u16string(r->text);
    s->Changed();
}

void CFStringCapitalize(CFMutableStringRef str, const void*) {
    StringObject* s = MStr(str, "CFStringCapitalize");
    if (!s) return;
    // Works on whole code points, so a supplementary letter is cased as one character.
    QList<uint> cps = ToQ(s->text).toUcs4();
    QString out;
    bool inWord = false;
    for (uint cp : cps) {
        QString one = QString::fromUcs4(reinterpret_cast<const char32_t*>(&cp), 1);
        bool letter = QChar::isLetter(char32_t(cp));
        if (letter) out += inWord ? one.toLower() : one.toUpper();
        else out += one;
        // A word continues across apostrophes and combining marks but ends at any other
        // non-letter. So "o'neil" gives "O'neil", while "2nd" gives "2Nd".
        inWord = letter || (inWord && (cp == '\'' || QChar::isMark(char32_t(cp))));
    }
    s->text = FromQ(out);
    s->Changed();
}

void CFStringLowercase(CFMutableStringRef str, const void*) {
    StringObject* s = MStr(str, "CFStringLowercase");
    if (!s) return;
    // The locale argument is ignored, and the mapping comes from QString for the whole text at
    // once.
    s->text = FromQ(ToQ(s->text).toLower());
    s->Changed();
}

void CFStringUppercase(CFMutableStringRef str, const void*) {
    StringObject* s = MStr(str, "CFStringUppercase");
    if (!s) return;
    s->text = FromQ(ToQ(s->text).toUpper());
    s->Changed();
}

void CFStringPad(CFMutableStringRef str, CFStringRef padString, CFIndex length, CFIndex indexIntoPad) {
    StringObject* s = MStr(str, "CFStringPad");
    if (!s) return;
    if (length < 0) {
        Fault("CFStringPad", "negative length %ld", length);
        return;
    }
    // A length at or below the current size truncates, without needing a pad string.
    if (length <= CFIndex(s->text.size())) {
        s->text.resize(size_t(length));
        s->Changed();
        return;
    }
    StringObject* p = Str(padString, "CFStringPad");
    // A null or empty pad string leaves a too-short string as it is, with no fault for the empty
    // case.
    if (!p || p->text.empty()) return;
    if (indexIntoPad < 0 || indexIntoPad >= CFIndex(p->text.size())) {
        Fault("CFStringPad", "pad index %ld outside a pad string of %zu", indexIntoPad, p->text.size());
        return;
    }
    std::u16string pad = p->text;
    size_t k = size_t(indexIntoPad);
    // Pad characters cycle from indexIntoPad: "ab" padded with "xyz" to 6 from index 1 gives
    // "abyzxy".
    while (CFIndex(s->text.size()) < length) {
        s->text += pad[k];
        k = (k + 1) % pad.size();
    }
    s->Changed();
}

void CFStringTrim(CFMutableStringRef str, CFStringRef trimString) {
    StringObject* s = MStr(str, "CFStringTrim");
    StringObject* t = Str(trimString, "CFStringTrim");
    if (!s || !t || t->text.empty()) return;
    const std::u16string trim = t->text;
    // Removes whole repeated copies of trim from each end: "ababXab" with "ab" gives "X".
    size_t start = 0;
    while (start + trim.size() <= s->text.size() && s->text.compare(start, trim.size(), trim) == 0)
        start += trim.size();
    size_t end = s->text.size();
    // end never drops below start + trim.size(), so copies already taken from the front are not
    // counted again from the back. For example, "ababab" is emptied by the front pass alone.
    while (end >= start + trim.size() && s->text.compare(end - trim.size(), trim.size(), trim) == 0)
        end -= trim.size();
    s->text = s->text.substr(start, end - start);
    s->Changed();
}

void CFStringTrimWhitespace(CFMutableStringRef str) {
    StringObject* s = MStr(str, "CFStringTrimWhitespace");
    if (!s) return;
    // Whitespace is judged per UTF-16 unit by QChar::isSpace. The back scan stops at start, so an
    // all-space string becomes empty.
    size_t start = 0, end = s->text.size();
    while (start < end && QChar::isSpace(char32_t(s->text[start]))) ++start;
    while (end > start && QChar::isSpace(char32_t(s->text[end - 1]))) --end;
    s->text = s->text.substr(start, end - start);
    s->Changed();
}

Boolean CFStringHasSuffix(CFStringRef str, CFStringRef suffix) {
    StringObject* s = Str(str, "CFStringHasSuffix");
    StringObject* x = Str(suffix, "CFStringHasSuffix");
    // An empty suffix always matches.
    return s && x && s->text.size() >= x->text.size() &&
           s->text.compare(s->text.size() - x->text.size(), x->text.size(), x->text) == 0;
}

Boolean CFStringHasPrefix(CFStringRef str, CFStringRef prefix) {
    StringObject* s = Str(str, "CFStringHasPrefix");
    StringObject* x = Str(prefix, "CFStringHasPrefix");
    // compare counts at most the units s has, so a prefix longer than s never matches, and an
    // empty prefix always does.
    return s && x && s->text.compare(0, x->text.size(), x->text) == 0;
}

// Interns strings by their UTF-8 bytes: every call with the same text returns the same immutable,
// immortal object, which is created once and never removed. A null argument is keyed as the empty
// string.
CFStringRef CFLiteConstantString(const char* utf8) {
    static std::mutex lock;
    static std::map<std::string, StringObject*> table;
    // The lock spans both the lookup and the insert, so two threads asking for new text still
    // share one object.
    std::lock_guard<std::mutex> g(lock);
    std::string key = utf8 ? utf8 : "";
    auto it = table.find(key);
    if (it != table.end()) return Ref(it->second);
    auto* o = new StringObject(Utf8ToUtf16(key), false, true);
    table.emplace(key, o);
    return Ref(o);
}

}  // extern "C"
