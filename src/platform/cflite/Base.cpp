/*
 * Provides the shared object core of the cflite library. Every object derives from Object, whose
 * constructor and destructor keep a count of live objects that are not immortal. The C entry
 * points retain, release, compare, hash and describe objects through Object's virtual methods. Get
 * checks a reference for null and for an expected type ID; on a mismatch it reports through Fault
 * on stderr and returns null, so callers fail quietly. Helpers here also check ranges, encode and
 * decode Base64, and read the mounts in /proc/self/mountinfo to map paths to volumes.
 */
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/cflite/Internal.h"

namespace cflite {

namespace {
// Counts objects built as not immortal and not yet destroyed. CFLiteGetLiveObjectCount reports it,
// so a test can see whether every created object was destroyed.
CFIndex gLiveObjects = 0;

// The one null object. It is built immortal, so it stays out of the live count and CFRelease
// refuses to delete it.
struct NullObject : Object {
    NullObject() : Object(kNullTypeID, true) {}
    std::string Describe() const override { return "<CFNull>"; }
};
NullObject gNull;
}  // namespace

Object::Object(CFTypeID type, bool immortal_) : typeID(type), immortal(immortal_) {
    if (!immortal) ++gLiveObjects;
}

Object::~Object() {
    if (!immortal) --gLiveObjects;
}

// The default description is the type name and the address, cut to 63 characters by snprintf.
std::string Object::Describe() const {
    char buf[64];
    std::snprintf(buf, sizeof buf, "<%s %p>", TypeName(typeID), static_cast<const void*>(this));
    return buf;
}

// Any ID not listed maps to the generic "CFType".
const char* TypeName(CFTypeID type) {
    switch (type) {
    case kNullTypeID: return "CFNull";
    case kStringTypeID: return "CFString";
    case kDataTypeID: return "CFData";
    case kArrayTypeID: return "CFArray";
    case kDictionaryTypeID: return "CFDictionary";
    case kSetTypeID: return "CFSet";
    case kBooleanTypeID: return "CFBoolean";
    case kNumberTypeID: return "CFNumber";
    case kDateTypeID: return "CFDate";
    case kURLTypeID: return "CFURL";
    case kBundleTypeID: return "CFBundle";
    default: return "CFType";
    }
}

// Reports misuse without stopping the program. The message goes to stderr, prefixed with the
// library and the calling function's name, and the caller decides what to return.
void Fault(const char* function, const char* format, ...) {
    std::fprintf(stderr, "cflite: %s: ", function);
    va_list ap;
    va_start(ap, format);
    std::vfprintf(stderr, format, ap);
    va_end(ap);
    std::fputc('\n', stderr);
}

// Casts an opaque reference back to Object; an expected type of 0 accepts any type. On null or a
// wrong type it reports a fault and returns null, which the public functions here turn into their
// empty result.
Object* Get(CFTypeRef ref, CFTypeID expected, const char* function) {
    if (!ref) {
        Fault(function, "null reference");
        return nullptr;
    }
    auto* o = static_cast<Object*>(const_cast<void*>(ref));
    if (expected != 0 && o->typeID != expected) {
        Fault(function, "a %s was given where a %s is needed", TypeName(o->typeID), TypeName(expected));
        return nullptr;
    }
    return o;
}

// True when [location, location + length) lies within count elements. The length test is written
// as count - location, so a huge length cannot overflow a sum. For example, with a count of 5, {2,
// 3} passes, {2, 4} fails and {5, 0} passes as an empty range at the end.
bool RangeInside(CFRange range, CFIndex count) {
    return range.location >= 0 && range.length >= 0 && range.location <= count &&
           range.length <= count - range.location;
}

// ---- Base64 ---------------------------------------------------------------------------
static const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Standard Base64 with '+', '/' and '=' padding. Each full three-byte group becomes four
// characters. A one-byte tail gives two characters plus "==", and a two-byte tail gives three plus
// "=". For "Ma" (0x4D 0x61), v = 0x4D6100 splits into 19, 22 and 4, giving "TWE=".
std::string Base64Encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    // Stops before the last one or two bytes, which the padded tail below encodes.
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 |
                     (unsigned char)bytes[i + 2];
        out += kB64[v >> 18];
        out += kB64[(v >> 12) & 63];
        out += kB64[(v >> 6) & 63];
        out += kB64[v & 63];
    }
    if (i < bytes.size()) {
        unsigned v = (unsigned char)bytes[i] << 16;
        if (i + 1 < bytes.size()) v |= (unsigned char)bytes[i + 1] << 8;
        out += kB64[v >> 18];
        out += kB64[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? kB64[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Accepts standard Base64 and skips ASCII whitespace. Bits gather six at a time in acc, and a byte
// comes out whenever eight are waiting; fewer than eight left at the end are dropped. Any '='
// marks the end: a later alphabet character fails, while more '=' or whitespace is allowed. Any
// other character fails, leaving out with what was decoded so far. For "TWE=", 12 bits emit 0x4D,
// then 4 more bits emit 0x61, giving "Ma".
bool Base64Decode(std::string_view text, std::string& out) {
    out.clear();
    unsigned acc = 0;
    int bits = 0;
    bool padding = false;
    for (char c : text) {
        int v;
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
        else if (c >= '0' && c <= '9') v = c - '0' + 52;
        else if (c == '+') v = 62;
        else if (c == '/') v = 63;
        else if (c == '=') { padding = true; continue; }
        else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
        else return false;
        if (padding) return false;   // data after the padding
        // Unsigned shifting drops high bits that were already emitted as bytes. Only the lowest
        // bits are read again.
        acc = (acc << 6) | unsigned(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += char((acc >> bits) & 0xff);
        }
    }
    return true;
}

// ---- volumes --------------------------------------------------------------------------
static std::string UnescapeMountField(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        auto oct = [&](size_t k) { return s[k] >= '0' && s[k] <= '7'; };
        if (s[i] == '\\' && i + 3 < s.size() && oct(i + 1) && oct(i + 2) && oct(i + 3)) {
            out += char((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Reads one mount per line: the first field is the mount ID and the fifth is the mount point,
// while the parent ID, device numbers and root are read past. device comes from stat of the mount
// point and keeps its default when stat fails. If the file yields no usable line, a single root
// volume with ID 1 is returned, so the result is never empty.
std::vector<MountedVolume> ReadMountedVolumes() {
    std::vector<MountedVolume> out;
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        MountedVolume v;
        std::string parentID, majmin, root, mountPoint;
        if (!(fields >> v.mountID >> parentID >> majmin >> root >> mountPoint)) continue;
        v.mountPoint = UnescapeMountField(mountPoint);
        struct stat st;
        if (::stat(v.mountPoint.c_str(), &st) == 0) v.device = st.st_dev;
        // A later mount on the same point hides the earlier one.
        for (auto it = out.begin(); it != out.end(); ++it) {
            if (it->mountPoint == v.mountPoint) {
                out.erase(it);
                break;
            }
        }
        // Because the earlier entry was erased, the latest mount on a point ends up last.
        out.push_back(std::move(v));
    }
    if (out.empty()) {
        MountedVolume root;
        root.mountID = 1;
        root.mountPoint = "/";
        struct stat st;
        if (::stat("/", &st) == 0) root.device = st.st_dev;
        out.push_back(root);
    }
    return out;
}

// The root mount takes CFLiteRootVolumeName; any other mount takes its last path component, so
// "/media/usb" gives "usb".
std::string VolumeName(const MountedVolume& v) {
    if (v.mountPoint == "/") return CFLiteRootVolumeName;
    auto slash = v.mountPoint.find_last_of('/');
    return slash == std::string::npos ? v.mountPoint : v.mountPoint.substr(slash + 1);
}

// Picks the volume with the longest mount point that is a whole-component prefix of path: "/mnt"
// matches "/mnt" and "/mnt/a" but not "/mntx". "/" matches every path. Null comes back only when
// nothing matches. The path is compared as given, without resolving links or dots.
const MountedVolume* VolumeOfPath(const std::vector<MountedVolume>& volumes, const std::string& path) {
    const MountedVolume* best = nullptr;
    for (const auto& v : volumes) {
        const std::string& m = v.mountPoint;
        bool prefix = m == "/" || path == m ||
                      (path.size() > m.size() && path.compare(0, m.size(), m) == 0 && path[m.size()] == '/');
        if (prefix && (!best || m.size() > best->mountPoint.size())) best = &v;
    }
    return best;
}

}  // namespace cflite

using namespace cflite;

extern "C" {

// Allocator arguments are ignored throughout, so the allocator constants are null.
const CFAllocatorRef kCFAllocatorDefault = nullptr;
const CFAllocatorRef kCFAllocatorSystemDefault = nullptr;
const CFNullRef kCFNull = reinterpret_cast<CFNullRef>(static_cast<Object*>(&gNull));
const char* const CFLiteRootVolumeName = "Root";

CFTypeRef CFRetain(CFTypeRef cf) {
    // A type of 0 accepts any object. A null reference returns null with no count change.
    Object* o = Get(cf, 0, "CFRetain");
    if (!o) return nullptr;
    ++o->refCount;
    return cf;
}

// Deletes the object when its count drops to zero. A release at a count of zero or below is
// reported and ignored. An immortal object reaching zero is reported and kept, with its count left
// at zero.
void CFRelease(CFTypeRef cf) {
    Object* o = Get(cf, 0, "CFRelease");
    if (!o) return;
    if (o->refCount <= 0) {
        Fault("CFRelease", "%s %p released more often than retained", TypeName(o->typeID), cf);
        return;
    }
    if (--o->refCount == 0) {
        if (o->immortal) {
            Fault("CFRelease", "the constant %s %p released more often than retained",
                  TypeName(o->typeID), cf);
            return;
        }
        delete o;
    }
}

CFIndex CFGetRetainCount(CFTypeRef cf) {
    Object* o = Get(cf, 0, "CFGetRetainCount");
    return o ? o->refCount : 0;
}

CFTypeID CFGetTypeID(CFTypeRef cf) {
    Object* o = Get(cf, 0, "CFGetTypeID");
    return o ? o->typeID : 0;
}

Boolean CFEqual(CFTypeRef cf1, CFTypeRef cf2) {
    // Null compares unequal to everything, so that a container asked about a missing key
    // answers "not found".
    if (!cf1 || !cf2) return false;
    // Identity returns true at once. Otherwise the types must match, because each type's Equal
    // casts the other object to its own type.
    if (cf1 == cf2) return true;
    auto* a = static_cast<const Object*>(cf1);
    auto* b = static_cast<const Object*>(cf2);
    if (a->typeID != b->typeID) return false;
    return a->Equal(*b);
}

// Null hashes to 0; other objects use their type's Hash.
CFHashCode CFHash(CFTypeRef cf) {
    if (!cf) return 0;
    return static_cast<const Object*>(cf)->Hash();
}

// Null gives null; otherwise the string is built from the type's Describe.
CFStringRef CFCopyDescription(CFTypeRef cf) {
    if (!cf) return nullptr;
    return MakeStringUtf8(static_cast<const Object*>(cf)->Describe());
}

CFStringRef CFCopyTypeIDDescription(CFTypeID typeID) {
    return MakeStringUtf8(TypeName(typeID));
}

CFTypeID CFNullGetTypeID(void) { return kNullTypeID; }

CFIndex CFLiteGetLiveObjectCount(void) { return gLiveObjects; }

}  // extern "C"
