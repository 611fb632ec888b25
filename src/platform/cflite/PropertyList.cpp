// Property lists: the XML form (read and written, through pugixml) and the binary
// "bplist00" form (read). Both readers treat their input as untrusted: nesting is limited,
// every offset is checked against the input, and a binary list that refers back to an
// object it is inside is refused.
#include <pugixml.hpp>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <map>
#include <set>

#include "platform/cflite/Internal.h"

namespace cflite {
namespace {

// The deepest nesting that either reader or the writer accepts. Each of them recurses once per
// level, so this limit also bounds stack use.
constexpr int kMaxDepth = 256;

// Releases each collected reference when the scope ends, so an early return after a failed child
// drops the children already made. Containers built from refs retain their own references before
// that happens.
struct Releaser {
    std::vector<CFTypeRef> refs;
    ~Releaser() {
        for (CFTypeRef r : refs) CFRelease(r);
    }
};

// Integers are stored as 64-bit signed values and reals as doubles, whatever width the source
// used.
CFTypeRef NewNumberInt(long long v) { return CFNumberCreate(nullptr, kCFNumberSInt64Type, &v); }
CFTypeRef NewNumberReal(double v) { return CFNumberCreate(nullptr, kCFNumberFloat64Type, &v); }

CFTypeRef NewString(const std::u16string& text, CFOptionFlags opt) {
    // Only the option that makes leaves mutable gives a mutable string; an option that makes only
    // containers mutable keeps strings immutable.
    CFStringRef s = MakeString(text, opt == kCFPropertyListMutableContainersAndLeaves);
    return s;
}

CFTypeRef NewData(const std::string& bytes, CFOptionFlags opt) {
    // Mutable data is created empty and then filled, because CFDataCreate only makes immutable
    // data.
    if (opt == kCFPropertyListMutableContainersAndLeaves) {
        CFMutableDataRef d = CFDataCreateMutable(nullptr, 0);
        CFDataAppendBytes(d, reinterpret_cast<const UInt8*>(bytes.data()), CFIndex(bytes.size()));
        return d;
    }
    return CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(bytes.data()), CFIndex(bytes.size()));
}

CFTypeRef NewArray(const std::vector<CFTypeRef>& items, CFOptionFlags opt) {
    // Any option other than immutable gives a mutable array. The type callbacks retain each item,
    // so the Releaser that owns items can still release its own references.
    if (opt != kCFPropertyListImmutable) {
        CFMutableArrayRef a = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
        for (CFTypeRef v : items) CFArrayAppendValue(a, v);
        return a;
    }
    return CFArrayCreate(nullptr, const_cast<const void**>(items.data()), CFIndex(items.size()),
                         &kCFTypeArrayCallBacks);
}

CFTypeRef NewDictionary(const std::vector<CFTypeRef>& keys, const std::vector<CFTypeRef>& values,
                        CFOptionFlags opt) {
    // The dictionary is always built mutable so that keys can be set one at a time, and a repeated
    // key overwrites the earlier value. For an immutable result, this dictionary is copied and
    // then released.
    CFMutableDictionaryRef d = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                         &kCFTypeDictionaryValueCallBacks);
    for (size_t i = 0; i < keys.size(); ++i) CFDictionarySetValue(d, keys[i], values[i]);
    if (opt != kCFPropertyListImmutable) return d;
    CFDictionaryRef copy = CFDictionaryCreateCopy(nullptr, d);
    CFRelease(d);
    return copy;
}

// ---- dates ----------------------------------------------------------------------------
// Dates a property list can hold: the years 1 to 9999, the ones its text form can write and
// read back. A binary list may carry any double as a date (NaN, 1e300); such a value has no
// calendar date, and turning it into one would overflow, so it is refused on the way in and
// on the way out.
constexpr double kUnixToAbsolute = 978307200.0;                            // kCFAbsoluteTimeIntervalSince1970
constexpr double kFirstWritableDate = -62135596800.0 - kUnixToAbsolute;   // 0001-01-01T00:00:00Z
constexpr double kLastWritableDate = 253402300799.0 - kUnixToAbsolute;    // 9999-12-31T23:59:59Z

// The upper bound is one second past the last writable date and is exclusive, so a fractional time
// inside the final second still passes.
bool WritableDate(double absolute) {
    return absolute >= kFirstWritableDate && absolute < kLastWritableDate + 1.0;   // false for NaN
}

// Reads a date with an optional time; time fields that are absent stay 0, and the widths in the
// format cap the digits of each field. For example, 2001-01-01T00:00:00Z gives Unix time 978307200
// and so an absolute time of 0.
bool ParseISODate(const std::string& s, double& absolute) {
    int y, mo, d, h = 0, mi = 0, sec = 0;
    char z = 0;
    int n = std::sscanf(s.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &sec, &z);
    if (n < 3 || (n >= 6 && n == 7 && z != 'Z') || y < 1 || mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 ||
        h > 23 || mi < 0 || mi > 59 || sec < 0 || sec > 60)
        return false;
    struct tm t {};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = sec;
    // timegm reads the fields as UTC. mktime would apply the local time zone instead.
    time_t unix = timegm(&t);
    absolute = double(unix) - kCFAbsoluteTimeIntervalSince1970;
    // The result must pass the same writable test the writer applies, so any date this accepts can
    // be written back out.
    return WritableDate(absolute);
}

// False, writing nothing, for a date outside the writable years.
bool FormatISODate(double absolute, std::string& out) {
    if (!WritableDate(absolute)) return false;
    // floor rounds toward earlier times, so -0.5 seconds formats as the second before, and any
    // fraction of a second is dropped from the text.
    time_t t = time_t(std::floor(absolute + kCFAbsoluteTimeIntervalSince1970));
    struct tm tm {};
    if (!gmtime_r(&t, &tm)) return false;
    char buf[80];   // room for any int the fields could hold
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    // Appends rather than assigns, so the text the caller has already built stays in place.
    out += buf;
    return true;
}

// ---- XML reading ----------------------------------------------------------------------
struct XmlReader {
    // The caller's option decides how mutable each object made here is.
    CFOptionFlags opt;
    // Set by the innermost Read that fails. The outer levels return null without touching it, so
    // the message names the first problem found.
    std::string error;

    // Joins only the direct text and CDATA children, skipping comments and nested elements. For
    // example, <string>a<!--x-->b</string> reads as ab.
    static std::string Text(const pugi::xml_node& n) {
        std::string out;
        for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
            if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) out += c.value();
        return out;
    }

    CFTypeRef Read(const pugi::xml_node& n, int depth) {
        if (depth > kMaxDepth) {
            error = "Property list nested too deeply";
            return nullptr;
        }
        std::string name = n.name();
        // pugixml gives the text as UTF-8, which is converted to UTF-16 before the string is made.
        if (name == "string") return NewString(Utf8ToUtf16(Text(n)), opt);
        if (name == "integer") {
            std::string t = Text(n);
            const char* p = t.c_str();
            while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
            // errno is cleared so that any ERANGE seen afterwards comes from this conversion
            // alone.
            errno = 0;
            char* end = nullptr;
            long long v;
            // A negative value goes through the signed parse. Any other value uses base 0, so 0x1F
            // reads as hexadecimal and 017 as octal, and values up to 2^64-1 are accepted.
            if (*p == '-') {
                v = std::strtoll(p, &end, 10);
            } else {
                unsigned long long u = std::strtoull(p, &end, 0);
                v = (long long)u;   // values above the signed range keep their bits
            }
            while (end && (*end == ' ' || *end == '\t' || *end == '\n' || *end == '\r')) ++end;
            // Accepts only when digits were read and nothing but whitespace follows them. For
            // example, "12abc" and "" fail, while " 12\n" gives 12.
            if (!end || end == p || *end || errno == ERANGE) {
                error = "Encountered misformatted integer \"" + t + "\"";
                return nullptr;
            }
            return NewNumberInt(v);
        }
        if (name == "real") {
            std::string t = Text(n);
            char* end = nullptr;
            // strtod skips leading whitespace and stops at the first character it cannot use; the
            // read fails only when no characters were consumed.
            double v = std::strtod(t.c_str(), &end);
            if (!end || end == t.c_str()) {
                error = "Encountered misformatted real \"" + t + "\"";
                return nullptr;
            }
            return NewNumberReal(v);
        }
        // The shared constants are retained so that the caller can release every result in the
        // same way.
        if (name == "true") return CFRetain(kCFBooleanTrue);
        if (name == "false") return CFRetain(kCFBooleanFalse);
        if (name == "date") {
            double at;
            if (!ParseISODate(Text(n), at)) {
                error = "Could not interpret <date> \"" + Text(n) + "\"";
                return nullptr;
            }
            return CFDateCreate(nullptr, at);
        }
        if (name == "data") {
            std::string bytes;
            if (!Base64Decode(Text(n), bytes)) {
                error = "Could not interpret <data>";
                return nullptr;
            }
            return NewData(bytes, opt);
        }
        if (name == "array") {
            Releaser items;
            for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
                // Text between elements, such as indentation, is skipped. If a child fails, items
                // releases the children already read.
                if (c.type() != pugi::node_element) continue;
                CFTypeRef v = Read(c, depth + 1);
                if (!v) return nullptr;
                items.refs.push_back(v);
            }
            return NewArray(items.refs, opt);
        }
        if (name == "dict") {
            Releaser keys, values;
            for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
                if (c.type() != pugi::node_element) continue;
                // Every element at this level must be a key, and the next element after it is
                // taken as its value, skipping any text in between.
                if (std::string(c.name()) != "key") {
                    error = std::string("Found non-key inside <dict>: <") + c.name() + ">";
                    return nullptr;
                }
                pugi::xml_node v = c.next_sibling();
                while (v && v.type() != pugi::node_element) v = v.next_sibling();
                if (!v) {
                    error = "Value missing for key inside <dict>";
                    return nullptr;
                }
                CFTypeRef value = Read(v, depth + 1);
                if (!value) return nullptr;
                // Keys and values are pushed in pairs, so index i in both lists refers to the same
                // entry when NewDictionary runs.
                keys.refs.push_back(MakeString(Utf8ToUtf16(Text(c))));
                values.refs.push_back(value);
                // Moves c to the value so that the loop's next_sibling goes on to the following
                // key.
                c = v;
            }
            return NewDictionary(keys.refs, values.refs, opt);
        }
        error = "Encountered unknown tag <" + name + ">";
        return nullptr;
    }
};

// ---- binary reading -------------------------------------------------------------------
struct BinaryReader {
    // data and size are borrowed: the reader keeps no copy, so the bytes must outlive it.
    BinaryReader(const unsigned char* d, size_t n, CFOptionFlags o) : data(d), size(n), opt(o) {}
    BinaryReader(const BinaryReader&) = delete;
    BinaryReader& operator=(const BinaryReader&) = delete;
    const unsigned char* data;
    size_t size;
    CFOptionFlags opt;
    // Widths in bytes taken from the trailer: offsetSize for each entry of the offset table, and
    // refSize for each object reference inside a container.
    unsigned offsetSize = 0, refSize = 0;
    uint64_t objectCount = 0, topObject = 0, tableOffset = 0;
    std::set<uint64_t> open;   // objects being read, to refuse cycles
    std::string error;
    // Objects may be shared, so a small list can name the same containers over and over.
    // Immutable results share them too; mutable ones cannot, so the objects made in all are
    // limited.
    size_t made = 0;
    // At most 2^20 objects in one read.
    static constexpr size_t kMaxObjectsMade = size_t(1) << 20;
    // Cache of finished objects, keyed by reference, used only for immutable output. Each entry
    // holds one retain, which the destructor releases.
    std::map<uint64_t, CFTypeRef> done;
    ~BinaryReader() {
        for (auto& d : done) CFRelease(d.second);
    }
    // For immutable output, a reference seen again returns the cached object retained once more,
    // so a shared subtree is built only once. Mutable output builds a fresh object each time, so a
    // change to one copy can never reach another.
    CFTypeRef Read(uint64_t ref, int depth) {
        if (opt == kCFPropertyListImmutable) {
            auto it = done.find(ref);
            if (it != done.end()) return CFRetain(it->second);
        }
        CFTypeRef v = Make(ref, depth);
        if (v && opt == kCFPropertyListImmutable) done[ref] = CFRetain(v);
        return v;
    }

    // Reads a big-endian unsigned value of 1 to 8 bytes. The test width > size - at keeps at +
    // width from overflowing. For example, bytes 01 02 with width 2 give 258.
    bool ReadUInt(size_t at, unsigned width, uint64_t& out) const {
        if (width == 0 || width > 8 || at > size || width > size - at) return false;
        out = 0;
        for (unsigned k = 0; k < width; ++k) out = (out << 8) | data[at + k];
        return true;
    }

    // The 32-byte trailer sits at the end of the data. Its bytes 6 and 7 hold the two widths, and
    // then three 8-byte fields give the object count, the top object and the offset of the offset
    // table.
    bool Header() {
        if (size < 8 + 32 || std::memcmp(data, "bplist00", 8) != 0) return false;
        const unsigned char* t = data + size - 32;
        offsetSize = t[6];
        refSize = t[7];
        uint64_t v;
        if (!ReadUInt(size - 24, 8, objectCount) || !ReadUInt(size - 16, 8, topObject) ||
            !ReadUInt(size - 8, 8, tableOffset))
            return false;
        (void)v;
        if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8) return false;
        if (objectCount == 0 || topObject >= objectCount) return false;
        // The offset table must begin after the 8-byte magic and before the trailer.
        if (tableOffset < 8 || tableOffset >= size - 32) return false;
        // The table must have room for every entry. For example, 100 table bytes with offsetSize 2
        // allow at most 50 objects.
        if (objectCount > (size - 32 - tableOffset) / offsetSize) return false;
        return true;
    }

    bool ObjectOffset(uint64_t ref, size_t& at) const {
        uint64_t off;
        // Because ref < objectCount and Header already bounded the table, tableOffset + ref *
        // offsetSize stays inside the table and cannot wrap.
        if (ref >= objectCount || !ReadUInt(size_t(tableOffset + ref * offsetSize), offsetSize, off)) return false;
        // An object must start after the magic and before the offset table.
        if (off < 8 || off >= tableOffset) return false;
        at = size_t(off);
        return true;
    }

    // The count of a container or string: the low nibble, or an integer object after it.
    bool Count(size_t& at, unsigned nibble, uint64_t& count) const {
        if (nibble != 0xF) {
            count = nibble;
            return true;
        }
        // A nibble of 0xF means the count follows as an integer object: its marker must be 0x1n,
        // and the value takes 2^n bytes. For example, the bytes 11 01 2C give 300.
        if (at >= size || (data[at] & 0xF0) != 0x10) return false;
        unsigned width = 1u << (data[at] & 0x0F);
        if (!ReadUInt(at + 1, width, count)) return false;
        at += 1 + width;
        return true;
    }

    // Keeps the first reason set, so a failure reported at an outer level does not hide the
    // innermost one.
    CFTypeRef Fail(const char* why) {
        if (error.empty()) error = why;
        return nullptr;
    }

    CFTypeRef Make(uint64_t ref, int depth) {
        if (depth > kMaxDepth) return Fail("Property list nested too deeply");
        // Counted on every Make, including the repeated builds done for mutable output, so a small
        // list that names one container many times cannot make objects without limit.
        if (++made > kMaxObjectsMade) return Fail("Binary property list holds too many objects");
        size_t at;
        if (!ObjectOffset(ref, at)) return Fail("Bad object offset in binary property list");
        // A container's ref stays in open while its children are read, so a container reachable
        // from itself fails here instead of recursing down to the depth limit.
        if (open.count(ref)) return Fail("Binary property list refers to itself");
        // The high nibble picks the kind; the low nibble is a width exponent or a short count. For
        // example, marker 0x12 is an integer of 1 << 2 = 4 bytes.
        unsigned marker = data[at], kind = marker >> 4, nibble = marker & 0x0F;
        ++at;
        switch (kind) {
        case 0x0:
            if (marker == 0x08) return CFRetain(kCFBooleanFalse);
            if (marker == 0x09) return CFRetain(kCFBooleanTrue);
            return Fail("Unsupported object in binary property list");
        case 0x1: {
            unsigned width = 1u << nibble;
            uint64_t v;
            if (width > 8 || !ReadUInt(at, width, v)) return Fail("Bad integer in binary property list");
            long long s = width < 8 ? (long long)v : (long long)v;
            return NewNumberInt(s);
        }
        case 0x2: {
            unsigned width = 1u << nibble;
            uint64_t v;
            if ((width != 4 && width != 8) || !ReadUInt(at, width, v)) return Fail("Bad real in binary property list");
            // A 4-byte real is a float whose bits are moved over with memcpy, and it is then
            // widened to double.
            if (width == 4) {
                uint32_t w = uint32_t(v);
                float f;
                std::memcpy(&f, &w, 4);
                return NewNumberReal(f);
            }
            double d;
            std::memcpy(&d, &v, 8);
            return NewNumberReal(d);
        }
        case 0x3: {
            uint64_t v;
            // Only marker 0x33 is accepted, which is kind 3 with an 8-byte double that is passed
            // unchanged to CFDateCreate.
            if (marker != 0x33 || !ReadUInt(at, 8, v)) return Fail("Bad date in binary property list");
            double d;
            std::memcpy(&d, &v, 8);
            if (!WritableDate(d)) return Fail("Date out of range in binary property list");
            return CFDateCreate(nullptr, d);
        }
        case 0x4: case 0x5: case 0x6: {
            uint64_t count;
            if (!Count(at, nibble, count)) return Fail("Bad length in binary property list");
            // Kind 4 holds raw bytes, kind 5 one byte per character, and kind 6 one big-endian
            // UTF-16 unit of two bytes per character, which is why its byte length is twice the
            // count.
            uint64_t bytes = kind == 0x6 ? count * 2 : count;
            // count > size is tested first, so count * 2 cannot have wrapped around to a small
            // value that would pass the later test.
            if (count > size || at > size || bytes > size - at) return Fail("Object runs past the end of the binary property list");
            if (kind == 0x4) return NewData(std::string(reinterpret_cast<const char*>(data + at), size_t(count)), opt);
            std::u16string text;
            text.reserve(size_t(count));
            for (uint64_t k = 0; k < count; ++k)
                text += kind == 0x5 ? char16_t(data[at + k])
                                    : char16_t(data[at + 2 * k] << 8 | data[at + 2 * k + 1]);
            return NewString(text, opt);
        }
        case 0xA: case 0xD: {
            uint64_t count;
            if (!Count(at, nibble, count)) return Fail("Bad length in binary property list");
            // A dictionary stores all of its key refs and then all of its value refs, so it needs
            // 2 * count refs: key k sits at slot k and its value at slot count + k.
            uint64_t refs = kind == 0xD ? count * 2 : count;
            // Dividing the remaining room by refSize avoids multiplying refs by refSize.
            if (count > size || at > size || refs > (size - at) / refSize) return Fail("Container runs past the end of the binary property list");
            open.insert(ref);
            Releaser keys, values;
            for (uint64_t k = 0; k < count; ++k) {
                uint64_t r = 0;
                ReadUInt(at + size_t(k) * refSize, refSize, r);
                if (kind == 0xD) {
                    uint64_t vr = 0;
                    ReadUInt(at + size_t(count + k) * refSize, refSize, vr);
                    CFTypeRef key = Read(r, depth + 1);
                    if (!key) return nullptr;
                    keys.refs.push_back(key);
                    // The key is pushed before this check, so keys still releases it when a
                    // non-string key makes the read fail.
                    if (CFGetTypeID(key) != kStringTypeID) return Fail("Dictionary key is not a string");
                    CFTypeRef value = Read(vr, depth + 1);
                    if (!value) return nullptr;
                    values.refs.push_back(value);
                } else {
                    CFTypeRef value = Read(r, depth + 1);
                    if (!value) return nullptr;
                    values.refs.push_back(value);
                }
            }
            // Only reached once every child has succeeded. On a failure the whole read returns
            // null, so the ref left in open is never looked at again.
            open.erase(ref);
            return kind == 0xA ? NewArray(values.refs, opt) : NewDictionary(keys.refs, values.refs, opt);
        }
        default:
            return Fail("Unsupported object in binary property list");
        }
    }
};

// ---- XML writing ----------------------------------------------------------------------
void Escape(std::string& out, const std::string& s) {
    // Only &, < and > are escaped, since the text is element content, where quotes need no
    // escaping.
    for (char c : s) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else out += c;
    }
}

bool Write(std::string& out, CFTypeRef v, int depth) {
    // A null value or one nested too deeply fails the whole write, and so does any unsupported
    // type further down.
    if (!v || depth > kMaxDepth) return false;
    std::string indent(size_t(depth), '\t');
    CFTypeID t = CFGetTypeID(v);
    if (t == kStringTypeID) {
        out += indent + "<string>";
        Escape(out, StringUtf8(static_cast<CFStringRef>(v)));
        out += "</string>\n";
    } else if (t == kNumberTypeID) {
        auto n = static_cast<CFNumberRef>(v);
        char buf[48];
        if (CFNumberIsFloatType(n)) {
            double d;
            CFNumberGetValue(n, kCFNumberFloat64Type, &d);
            // %.17g prints enough digits for any double to read back as the same value.
            std::snprintf(buf, sizeof buf, "<real>%.17g</real>\n", d);
        } else {
            long long i;
            CFNumberGetValue(n, kCFNumberSInt64Type, &i);
            std::snprintf(buf, sizeof buf, "<integer>%lld</integer>\n", i);
        }
        out += indent + buf;
    } else if (t == kBooleanTypeID) {
        out += indent + (CFBooleanGetValue(static_cast<CFBooleanRef>(v)) ? "<true/>\n" : "<false/>\n");
    } else if (t == kDateTypeID) {
        out += indent + "<date>";
        // A date outside the writable years makes the whole write fail.
        if (!FormatISODate(CFDateGetAbsoluteTime(static_cast<CFDateRef>(v)), out)) return false;
        out += "</date>\n";
    } else if (t == kDataTypeID) {
        auto d = static_cast<CFDataRef>(v);
        std::string bytes(reinterpret_cast<const char*>(CFDataGetBytePtr(d)), size_t(CFDataGetLength(d)));
        out += indent + "<data>" + Base64Encode(bytes) + "</data>\n";
    } else if (t == kArrayTypeID) {
        auto a = static_cast<CFArrayRef>(v);
        out += indent + "<array>\n";
        for (CFIndex i = 0; i < CFArrayGetCount(a); ++i)
            if (!Write(out, CFArrayGetValueAtIndex(a, i), depth + 1)) return false;
        out += indent + "</array>\n";
    } else if (t == kDictionaryTypeID) {
        auto d = static_cast<CFDictionaryRef>(v);
        CFIndex n = CFDictionaryGetCount(d);
        // Keys and values come back in matching order, in whatever order the dictionary holds
        // them.
        std::vector<const void*> keys(static_cast<size_t>(n)), values(static_cast<size_t>(n));
        CFDictionaryGetKeysAndValues(d, keys.data(), values.data());
        out += indent + "<dict>\n";
        for (CFIndex i = 0; i < n; ++i) {
            // A key that is null or not a string cannot be written as a <key>, so the write fails.
            if (!keys[size_t(i)] || CFGetTypeID(keys[size_t(i)]) != kStringTypeID) return false;
            out += indent + "\t<key>";
            Escape(out, StringUtf8(static_cast<CFStringRef>(keys[size_t(i)])));
            out += "</key>\n";
            if (!Write(out, values[size_t(i)], depth + 1)) return false;
        }
        out += indent + "</dict>\n";
    } else {
        return false;
    }
    return true;
}

}  // namespace
}  // namespace cflite

using namespace cflite;

extern "C" {

// Reads both forms: input that begins with bplist00 goes to BinaryReader, and anything else is
// parsed as XML.
CFPropertyListRef CFPropertyListCreateFromXMLData(CFAllocatorRef, CFDataRef xmlData, CFOptionFlags option,
                                                  CFStringRef* errorString) {
    // errorString is cleared first. It stays null on success, and on failure it receives a new
    // string that the caller owns.
    if (errorString) *errorString = nullptr;
    auto fail = [&](const std::string& why) -> CFPropertyListRef {
        if (errorString) *errorString = MakeStringUtf8(why);
        return nullptr;
    };
    if (!xmlData || CFGetTypeID(xmlData) != kDataTypeID) return fail("No data given");
    const UInt8* bytes = CFDataGetBytePtr(xmlData);
    size_t size = size_t(CFDataGetLength(xmlData));
    if (size >= 8 && std::memcmp(bytes, "bplist00", 8) == 0) {
        BinaryReader r{bytes, size, option};
        if (!r.Header()) return fail("Malformed binary property list");
        CFTypeRef v = r.Read(r.topObject, 0);
        return v ? v : fail(r.error.empty() ? "Malformed binary property list" : r.error);
    }
    pugi::xml_document doc;
    pugi::xml_parse_result res =
        doc.load_buffer(bytes, size, pugi::parse_default | pugi::parse_ws_pcdata, pugi::encoding_auto);
    if (!res) {
        return fail(std::string("XML parser error: ") + res.description() + " at byte " +
                    std::to_string(res.offset));
    }
    pugi::xml_node root = doc.document_element();
    if (!root) return fail("Property list has no content");
    // A <plist> wrapper must hold exactly one element, which becomes the value. Any other root
    // element is read directly as the value.
    if (std::string(root.name()) == "plist") {
        pugi::xml_node first;
        for (pugi::xml_node c = root.first_child(); c; c = c.next_sibling()) {
            if (c.type() != pugi::node_element) continue;
            if (first) return fail("More than one value in <plist>");
            first = c;
        }
        if (!first) return fail("Empty <plist>");
        root = first;
    }
    XmlReader r{option, {}};
    CFTypeRef v = r.Read(root, 0);
    return v ? v : fail(r.error);
}

CFDataRef CFPropertyListCreateXMLData(CFAllocatorRef, CFPropertyListRef propertyList) {
    // Write appends after this header. If it fails, the partly written text is thrown away.
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n";
    if (!Write(out, propertyList, 0)) {
        Fault("CFPropertyListCreateXMLData", "the value holds something a property list cannot");
        return nullptr;
    }
    out += "</plist>\n";
    // The result is immutable data that the caller releases.
    return CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(out.data()), CFIndex(out.size()));
}

}  // extern "C"
