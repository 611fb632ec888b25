/*
 * Turns file-system paths in POSIX, HFS and Windows style, and URL strings, into URL objects, and
 * turns them back into paths and components. Every file URL is built by MakeFileURL from a path
 * that Normalise has made absolute and tidy, so its `path` and `text` agree. URLs with other
 * schemes keep only their text. HFS volume names are matched to mount points through the
 * mounted-volume list, which is read again on each conversion. Equality and hashing compare only
 * the URL text, so file URLs built from the same normalised path and directory flag compare equal.
 */
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <filesystem>

#include "platform/cflite/Internal.h"
#include "platform/runtime/Text.h"

namespace cflite {
namespace {

struct URLObject : Object {
    URLObject() : Object(kURLTypeID) {}
    ~URLObject() override {
        // The cached string belongs to the URL, so the result of CFURLGetString lives exactly as
        // long as the URL does.
        if (stringRef) CFRelease(stringRef);
    }
    bool Equal(const Object& o) const override { return text == static_cast<const URLObject&>(o).text; }
    CFHashCode Hash() const override { return std::hash<std::string>()(text); }
    std::string Describe() const override { return text; }

    std::string text;            // the URL as text
    // Set only by MakeFileURL; URLs with any other scheme keep it false and leave `path` empty.
    bool isFile = false;
    std::string path;            // for file URLs: the absolute POSIX path, no trailing "/" but for "/"
    // Comes from the caller's flag or, for URL strings, from a trailing "/"; for file URLs other
    // than the root it adds a "/" to the text.
    bool isDirectory = false;
    CFStringRef stringRef = nullptr;   // the URL's own string, made on the first request
};

URLObject* U(CFTypeRef u, const char* fn) { return As<URLObject>(u, kURLTypeID, fn); }

// Characters in the listed set, "/" among them, pass through unchanged, so path separators survive
// into the URL text.
std::string PercentEncode(const std::string& path) { return rt::PercentEncode(path, "-._~!$&'()*+,;=:@/"); }

std::string PercentDecode(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // A "%" is decoded only when two hex digits follow it: "a%20b" becomes "a b", while "100%"
        // and "%zz" stay as written.
        if (s[i] == '%' && i + 2 < s.size() && std::isxdigit((unsigned char)s[i + 1]) &&
            std::isxdigit((unsigned char)s[i + 2])) {
            out += char(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::string Normalise(const std::string& posix) {
    std::filesystem::path p(posix);
    // A relative path is resolved against the current working folder before it is normalised.
    if (p.is_relative()) {
        std::error_code ec;
        p = std::filesystem::current_path(ec) / p;
    }
    // Resolves "." and ".." without touching the disk, then drops trailing slashes: "/a/./b/../c/"
    // becomes "/a/c", and "/" stays "/".
    std::string s = p.lexically_normal().string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s.empty() ? "/" : s;
}

URLObject* MakeFileURL(const std::string& absolutePath, bool isDirectory) {
    auto* u = new URLObject;
    u->isFile = true;
    u->path = absolutePath;
    u->isDirectory = isDirectory;
    u->text = "file://" + PercentEncode(absolutePath);
    if (isDirectory && absolutePath != "/") u->text += '/';
    return u;
}

CFURLRef Ref(URLObject* u) { return reinterpret_cast<CFURLRef>(static_cast<Object*>(u)); }

// "Volume:folder:name" to a POSIX path; "" when the volume is not mounted.
std::string HFSToPOSIX(const std::string& hfs) {
    // Splits on ":"; the first part names the volume, the rest are folders, and empty parts are
    // skipped. "Data:docs:a/b" with Data mounted at /mnt/Data gives "/mnt/Data/docs/a:b".
    std::vector<std::string> parts;
    std::string cur;
    for (char c : hfs) {
        if (c == ':') {
            parts.push_back(cur);
            cur.clear();
        } else {
            cur += c == '/' ? ':' : c;   // a "/" inside an HFS name is a ":" in a POSIX name
        }
    }
    parts.push_back(cur);
    std::string base;
    size_t first = 1;
    if (parts[0].empty()) {   // ":folder:name" is relative to the working folder
        std::error_code ec;
        base = std::filesystem::current_path(ec).string();
    } else {
        for (const auto& v : ReadMountedVolumes()) {
            if (VolumeName(v) == parts[0]) {
                base = v.mountPoint;
                break;
            }
        }
        // An unknown volume name yields "", which CFURLCreateWithFileSystemPath turns into a null
        // URL.
        if (base.empty()) return {};
    }
    std::string out = base;
    for (size_t i = first; i < parts.size(); ++i) {
        if (parts[i].empty()) continue;
        if (out.empty() || out.back() != '/') out += '/';
        out += parts[i];
    }
    return out;
}

std::string POSIXToHFS(const std::string& path) {
    auto volumes = ReadMountedVolumes();
    const MountedVolume* v = VolumeOfPath(volumes, path);
    if (!v) return {};
    // Strips the mount point and the "/" after it, leaving the path inside the volume; a path
    // equal to a mount point other than "/" leaves "" and yields "Name:".
    std::string rest = v->mountPoint == "/" ? path.substr(1) : path.substr(std::min(path.size(), v->mountPoint.size() + 1));
    std::string out = VolumeName(*v);
    std::string comp;
    auto flush = [&]() {
        out += ':';
        out += comp;
        comp.clear();
    };
    if (!rest.empty()) {
        // Each "/" ends a component and a ":" inside a name becomes "/", so "/mnt/Data/a:b/c"
        // gives "Data:a/b:c".
        for (char c : rest) {
            if (c == '/') flush();
            else comp += c == ':' ? '/' : c;
        }
        flush();
    } else {
        out += ':';
    }
    return out;
}

}  // namespace
}  // namespace cflite

using namespace cflite;

extern "C" {

CFTypeID CFURLGetTypeID(void) { return kURLTypeID; }

CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef, CFStringRef filePath, CFURLPathStyle style,
                                       Boolean isDirectory) {
    if (!Get(filePath, kStringTypeID, "CFURLCreateWithFileSystemPath")) return nullptr;
    std::string text = StringUtf8(filePath);
    // An empty path gives no URL rather than the working folder.
    if (text.empty()) return nullptr;
    std::string posix;
    switch (style) {
    case kCFURLPOSIXPathStyle: posix = text; break;
    case kCFURLHFSPathStyle: posix = HFSToPOSIX(text); break;
    case kCFURLWindowsPathStyle: {
        std::string t = text;
        // A drive letter is dropped and backslashes become slashes, so "C:\a\b" becomes "/a/b" and
        // a bare "C:" becomes the root.
        if (t.size() >= 2 && std::isalpha((unsigned char)t[0]) && t[1] == ':') t = t.substr(2);
        for (char& c : t)
            if (c == '\\') c = '/';
        posix = t.empty() ? "/" : t;
        break;
    }
    default:
        Fault("CFURLCreateWithFileSystemPath", "unknown path style %ld", style);
        return nullptr;
    }
    // Reached when HFSToPOSIX found no mounted volume for the name.
    if (posix.empty()) return nullptr;
    return Ref(MakeFileURL(Normalise(posix), isDirectory));
}

CFURLRef CFURLCreateWithString(CFAllocatorRef, CFStringRef urlString, CFURLRef baseURL) {
    if (!Get(urlString, kStringTypeID, "CFURLCreateWithString")) return nullptr;
    std::string text = StringUtf8(urlString);
    if (text.empty()) return nullptr;
    // Spaces, control characters, non-ASCII bytes and some punctuation make the whole string fail;
    // they are not escaped.
    for (unsigned char c : text)
        if (c <= ' ' || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`' || c == '{' ||
            c == '|' || c == '}' || c >= 0x7f)
            return nullptr;   // not a well-formed URL
    size_t colon = text.find(':');
    bool hasScheme = colon != std::string::npos && colon > 0 && text.find('/') > colon;
    if (!hasScheme) {
        URLObject* base = baseURL ? U(baseURL, "CFURLCreateWithString") : nullptr;
        if (!base || !base->isFile) return nullptr;
        // A relative reference resolves against the base's folder, which is the base itself when
        // it is a directory and its parent otherwise, so "c" against "/a/b" gives "/a/c".
        std::string dir = base->isDirectory ? base->path : std::filesystem::path(base->path).parent_path().string();
        std::string rel = PercentDecode(text);
        std::string joined = rel.front() == '/' ? rel : dir + "/" + rel;
        return Ref(MakeFileURL(Normalise(joined), text.back() == '/'));
    }
    std::string scheme = text.substr(0, colon);
    for (char& c : scheme) c = char(std::tolower((unsigned char)c));
    if (scheme == "file") {
        std::string rest = text.substr(colon + 1);
        if (rest.compare(0, 2, "//") == 0) {
            size_t slash = rest.find('/', 2);
            std::string host = rest.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
            if (!host.empty() && host != "localhost") return nullptr;
            rest = slash == std::string::npos ? "/" : rest.substr(slash);
        }
        std::string decoded = PercentDecode(rest);
        // A decoded NUL, or a path that is not absolute as from "file:x", gives no URL.
        if (decoded.find('\0') != std::string::npos || decoded.empty() || decoded[0] != '/') return nullptr;
        return Ref(MakeFileURL(Normalise(decoded), rest.back() == '/'));
    }
    // URLs with other schemes keep only their text and are not file URLs, so the path functions
    // refuse them.
    auto* u = new URLObject;
    u->text = text;
    u->isDirectory = text.back() == '/';
    return Ref(u);
}

CFStringRef CFURLGetString(CFURLRef url) {
    URLObject* u = U(url, "CFURLGetString");
    if (!u) return nullptr;
    // Made on first use and kept; the caller does not own the result.
    if (!u->stringRef) u->stringRef = MakeStringUtf8(u->text);
    return u->stringRef;
}

CFStringRef CFURLCopyFileSystemPath(CFURLRef url, CFURLPathStyle style) {
    URLObject* u = U(url, "CFURLCopyFileSystemPath");
    if (!u || !u->isFile) return nullptr;
    switch (style) {
    case kCFURLPOSIXPathStyle: return MakeStringUtf8(u->path);
    case kCFURLHFSPathStyle: {
        std::string h = POSIXToHFS(u->path);
        return h.empty() ? nullptr : MakeStringUtf8(h);
    }
    case kCFURLWindowsPathStyle: {
        std::string w = u->path;
        for (char& c : w)
            if (c == '/') c = '\\';
        return MakeStringUtf8(w);
    }
    default: return nullptr;
    }
}

Boolean CFURLHasDirectoryPath(CFURLRef url) {
    URLObject* u = U(url, "CFURLHasDirectoryPath");
    return u && u->isDirectory;
}

CFStringRef CFURLCopyLastPathComponent(CFURLRef url) {
    URLObject* u = U(url, "CFURLCopyLastPathComponent");
    if (!u) return nullptr;
    if (!u->isFile) {
        std::string t = u->text;
        while (!t.empty() && t.back() == '/') t.pop_back();
        return MakeStringUtf8(PercentDecode(t.substr(t.find_last_of('/') + 1)));
    }
    if (u->path == "/") return MakeStringUtf8("/");
    return MakeStringUtf8(u->path.substr(u->path.find_last_of('/') + 1));
}

CFURLRef CFURLCreateCopyAppendingPathComponent(CFAllocatorRef, CFURLRef url, CFStringRef component,
                                               Boolean isDirectory) {
    URLObject* u = U(url, "CFURLCreateCopyAppendingPathComponent");
    if (!u || !u->isFile || !Get(component, kStringTypeID, "CFURLCreateCopyAppendingPathComponent")) return nullptr;
    std::string c = StringUtf8(component);
    // The joined path is normalised, so adding the component "../b" to "/a/c" gives "/a/b".
    std::string joined = u->path == "/" ? "/" + c : u->path + "/" + c;
    return Ref(MakeFileURL(Normalise(joined), isDirectory));
}

Boolean CFURLGetFileSystemRepresentation(CFURLRef url, Boolean, UInt8* buffer, CFIndex maxBufLen) {
    URLObject* u = U(url, "CFURLGetFileSystemRepresentation");
    // The buffer must hold the path and its terminating NUL, so "/tmp" needs at least 5 bytes.
    if (!u || !u->isFile || !buffer || maxBufLen <= 0 || CFIndex(u->path.size()) + 1 > maxBufLen) return false;
    std::memcpy(buffer, u->path.c_str(), u->path.size() + 1);
    return true;
}

}  // extern "C"
