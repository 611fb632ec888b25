/*
 * Implements CFBundle over a folder layout. A bundle is a folder holding Contents/Info.plist,
 * Contents/Resources (with optional language .lproj subfolders) and executables under
 * Contents/Linux. Bundles are shared through a registry keyed by folder path, so opening a folder
 * already open retains the existing object, and the destructor unregisters it. The info dictionary
 * is read once at creation, while string tables and the executable load on first use and are
 * cached in the bundle. The framework path stands for this library itself, and its symbol lookups
 * come from a fixed table of exported data.
 */
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "platform/cflite/Internal.h"

namespace fs = std::filesystem;

namespace cflite {
namespace {

// A bundle at exactly this path is the built-in one. CFBundleCreate skips canonicalizing it, so it
// need not exist on disk.
const char* const kFrameworkPath = "/System/Library/Frameworks/CoreFoundation.framework";
// A 16 MiB cap on any file read whole, whether Info.plist or a strings table.
constexpr std::uintmax_t kMaxInfoFile = 16u << 20;

struct BundleObject;
// A function-local static, so the map exists before any bundle is made. It holds raw pointers
// without a retain, so an entry lives exactly as long as its bundle.
std::map<std::string, BundleObject*>& Registry() {
    static std::map<std::string, BundleObject*> r;
    return r;
}

struct BundleObject : Object {
    BundleObject() : Object(kBundleTypeID) {}
    // Unregisters first, so a later create for the same folder builds a fresh object. It then
    // releases the info dictionary and each cached table, and unloads any loaded code.
    ~BundleObject() override {
        Registry().erase(path);
        if (info) CFRelease(info);
        for (auto& t : tables) CFRelease(t.second);
        if (code) dlclose(code);
    }
    std::string Describe() const override { return "<CFBundle " + path + ">"; }

    std::string path;               // the bundle folder
    bool builtIn = false;           // this library itself
    CFDictionaryRef info = nullptr; // Contents/Info.plist, or an empty dictionary
    void* code = nullptr;           // the executable, once a symbol was asked for
    // Set on the first load attempt, so a missing or failing executable is not retried.
    bool codeTried = false;
    std::map<std::string, CFDictionaryRef> tables;   // localized string tables by name

    std::string Contents() const { return path + "/Contents"; }
    std::string Resources() const { return Contents() + "/Resources"; }
    // Returns the value as UTF-8 only when it exists and is a string. Otherwise it returns an
    // empty string, so callers need not tell a missing key from a wrongly typed one.
    std::string InfoString(const char* key) const {
        CFStringRef k = MakeStringUtf8(key);
        CFTypeRef v = info ? CFDictionaryGetValue(info, k) : nullptr;
        CFRelease(k);
        return v && CFGetTypeID(v) == kStringTypeID ? StringUtf8(static_cast<CFStringRef>(v)) : std::string();
    }
    // Returns the stored string itself, still owned by info, so the caller must not release it.
    CFStringRef InfoStringRef(const char* key) const {
        CFStringRef k = MakeStringUtf8(key);
        CFTypeRef v = info ? CFDictionaryGetValue(info, k) : nullptr;
        CFRelease(k);
        return v && CFGetTypeID(v) == kStringTypeID ? static_cast<CFStringRef>(v) : nullptr;
    }
};

BundleObject* B(CFTypeRef b, const char* fn) { return As<BundleObject>(b, kBundleTypeID, fn); }
CFBundleRef Ref(BundleObject* b) { return reinterpret_cast<CFBundleRef>(static_cast<Object*>(b)); }

// Sizes the buffer from the file size first, and fails for missing files or files over
// kMaxInfoFile. The final test also accepts a read that hit end of file once every byte was in.
bool ReadWholeFile(const std::string& path, std::string& out) {
    std::error_code ec;
    auto size = fs::file_size(path, ec);
    if (ec || size > kMaxInfoFile) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(size_t(size), '\0');
    in.read(out.data(), std::streamsize(size));
    return bool(in) || in.gcount() == std::streamsize(size);
}

// Keeps the parsed property list only when its root is a dictionary. Any other root is released,
// and null is returned, as it is for read or parse failures.
CFDictionaryRef ReadDictionaryFile(const std::string& path) {
    std::string bytes;
    if (!ReadWholeFile(path, bytes)) return nullptr;
    CFDataRef data = CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(bytes.data()), CFIndex(bytes.size()));
    CFPropertyListRef plist = CFPropertyListCreateFromXMLData(nullptr, data, kCFPropertyListImmutable, nullptr);
    CFRelease(data);
    if (plist && CFGetTypeID(plist) != kDictionaryTypeID) {
        CFRelease(plist);
        return nullptr;
    }
    return static_cast<CFDictionaryRef>(plist);
}

CFDictionaryRef EmptyDictionary() {
    return CFDictionaryCreate(nullptr, nullptr, nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                              &kCFTypeDictionaryValueCallBacks);
}

// The plain strings-file form: "key" = "value"; with /* */ and // comments and the usual
// backslash escapes. Unquoted words are taken as they are.
CFDictionaryRef ParseStringsText(const std::string& raw) {
    // Decodes the bytes as UTF-8 first. A leading FF FE instead means UTF-16 little endian, read
    // in byte pairs after the mark; a last unpaired byte is not read. A leading byte-order mark in
    // the UTF-8 text is removed.
    std::u16string text = Utf8ToUtf16(raw);
    if (raw.size() >= 2 && (unsigned char)raw[0] == 0xFF && (unsigned char)raw[1] == 0xFE) {
        text.clear();
        for (size_t i = 2; i + 1 < raw.size(); i += 2)
            text += char16_t((unsigned char)raw[i] | (unsigned char)raw[i + 1] << 8);
    } else if (!text.empty() && text[0] == 0xFEFF) {
        text.erase(0, 1);
    }
    CFMutableDictionaryRef d = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                         &kCFTypeDictionaryValueCallBacks);
    size_t i = 0;
    auto skip = [&]() {
        for (;;) {
            while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
            if (i + 1 < text.size() && text[i] == '/' && text[i + 1] == '*') {
                size_t end = text.find(u"*/", i + 2);
                i = end == std::u16string::npos ? text.size() : end + 2;
            } else if (i + 1 < text.size() && text[i] == '/' && text[i + 1] == '/') {
                while (i < text.size() && text[i] != '\n') ++i;
            } else {
                return;
            }
        }
    };
    auto token = [&](std::u16string& out) -> bool {
        skip();
        out.clear();
        if (i >= text.size()) return false;
        if (text[i] == '"') {
            ++i;
            while (i < text.size() && text[i] != '"') {
                if (text[i] == '\\' && i + 1 < text.size()) {
                    char16_t e = text[++i];
                    out += e == 'n' ? u'\n' : e == 't' ? u'\t' : e == 'r' ? u'\r' : e;
                } else {
                    out += text[i];
                }
                ++i;
            }
            if (i >= text.size()) return false;
            ++i;
            return true;
        }
        // isalnum only sees values below 128; larger units are passed as 0 and accepted by the
        // last test instead.
        while (i < text.size() && (std::isalnum(text[i] < 128 ? int(text[i]) : 0) || text[i] == '_' ||
                                   text[i] == '.' || text[i] == '-' || text[i] > 127))
            out += text[i++];
        return !out.empty();
    };
    std::u16string key, value;
    // Reads pairs until a token or the closing ';' is missing, keeping the pairs already stored. A
    // key without '=' maps to itself, so "Cancel"; stores Cancel → Cancel. A repeated key replaces
    // the earlier value.
    while (token(key)) {
        skip();
        bool hasValue = i < text.size() && text[i] == '=';
        if (hasValue) {
            ++i;
            if (!token(value)) break;
        } else {
            value = key;
        }
        skip();
        if (i < text.size() && text[i] == ';') ++i;
        else break;
        CFStringRef k = MakeString(key), v = MakeString(value);
        CFDictionarySetValue(d, k, v);
        CFRelease(k);
        CFRelease(v);
    }
    return d;
}

// Returns a new URL that the caller releases.
CFURLRef FileURL(const std::string& path, bool dir) {
    CFStringRef s = MakeStringUtf8(path);
    CFURLRef u = CFURLCreateWithFileSystemPath(nullptr, s, kCFURLPOSIXPathStyle, dir);
    CFRelease(s);
    return u;
}

bool IsDir(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
bool Exists(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0;
}

// A name given by a caller must stay one component: no separators, no "." or "..".
bool SafeComponent(const std::string& s) {
    // Also rejects an embedded NUL, which would cut the path short when it is handed to stat or
    // dlopen.
    return !s.empty() && s != "." && s != ".." && s.find('/') == std::string::npos &&
           s.find('\0') == std::string::npos;
}
// Accepts an empty or relative path none of whose '/'-separated parts is "..". So "a/b", "a//b"
// and "./a" pass, while "/a" and "a/../b" fail.
bool SafeRelative(const std::string& s) {
    if (s.empty()) return true;
    if (s[0] == '/') return false;
    size_t start = 0;
    while (start <= s.size()) {
        size_t slash = s.find('/', start);
        std::string c = s.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (c == "..") return false;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return true;
}

// Sets the order for localized folders: the info dictionary's development region, then en, English
// and Base. Empty, unsafe and repeated names are skipped, so a region of "en" yields en.lproj,
// English.lproj and Base.lproj.
std::vector<std::string> LanguageFolders(const BundleObject* b) {
    std::vector<std::string> out;
    std::string region = b->InfoString("CFBundleDevelopmentRegion");
    for (const std::string& lang : {region, std::string("en"), std::string("English"), std::string("Base")})
        if (!lang.empty() && SafeComponent(lang) && std::find(out.begin(), out.end(), lang + ".lproj") == out.end())
            out.push_back(lang + ".lproj");
    return out;
}

std::string JoinSub(const std::string& base, const std::string& sub) { return sub.empty() ? base : base + "/" + sub; }

// Returns the registered bundle with an extra retain, or builds and registers a new one. A missing
// or non-dictionary Info.plist becomes an empty dictionary, so info is never null.
BundleObject* NewBundleAt(const std::string& folder) {
    auto it = Registry().find(folder);
    if (it != Registry().end()) {
        CFRetain(Ref(it->second));
        return it->second;
    }
    auto* b = new BundleObject;
    b->path = folder;
    if (folder == kFrameworkPath) {
        b->builtIn = true;
        b->info = EmptyDictionary();
    } else {
        b->info = ReadDictionaryFile(b->Contents() + "/Info.plist");
        if (!b->info) b->info = EmptyDictionary();
    }
    Registry()[folder] = b;
    return b;
}

// The data this library exports, as the built-in framework bundle answers for it.
void* BuiltInSymbol(const std::string& name) {
    // Maps each name to the address of the exported variable, so the caller receives a pointer to
    // the constant, not its value.
    static const std::map<std::string, const void*> table = {
        {"kCFBooleanTrue", &kCFBooleanTrue},
        {"kCFBooleanFalse", &kCFBooleanFalse},
        {"kCFNull", &kCFNull},
        {"kCFAllocatorDefault", &kCFAllocatorDefault},
        {"kCFAllocatorSystemDefault", &kCFAllocatorSystemDefault},
        {"kCFTypeArrayCallBacks", &kCFTypeArrayCallBacks},
        {"kCFTypeDictionaryKeyCallBacks", &kCFTypeDictionaryKeyCallBacks},
        {"kCFCopyStringDictionaryKeyCallBacks", &kCFCopyStringDictionaryKeyCallBacks},
        {"kCFTypeDictionaryValueCallBacks", &kCFTypeDictionaryValueCallBacks},
        {"kCFTypeSetCallBacks", &kCFTypeSetCallBacks},
        {"kCFAbsoluteTimeIntervalSince1970", &kCFAbsoluteTimeIntervalSince1970},
    };
    auto it = table.find(name);
    return it == table.end() ? nullptr : const_cast<void*>(it->second);
}

// On first use, loads Contents/Linux/<CFBundleExecutable> with symbols bound at once and kept
// local to that handle. A failed load is reported once, and every later lookup returns null. The
// built-in bundle never loads code.
void* LoadedSymbol(BundleObject* b, const std::string& name) {
    if (b->builtIn) return BuiltInSymbol(name);
    if (!b->codeTried) {
        b->codeTried = true;
        std::string exe = b->InfoString("CFBundleExecutable");
        if (SafeComponent(exe)) {
            std::string file = b->Contents() + "/Linux/" + exe;
            if (Exists(file)) b->code = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (!b->code) Fault("CFBundleGetDataPointerForName", "cannot load %s: %s", file.c_str(), dlerror());
        }
    }
    return b->code ? dlsym(b->code, name.c_str()) : nullptr;
}

// Null when nothing exists at path; otherwise the URL is marked as a directory when the path is
// one.
CFURLRef ExistingURL(const std::string& path) {
    if (!Exists(path)) return nullptr;
    return FileURL(path, IsDir(path));
}

}  // namespace
}  // namespace cflite

using namespace cflite;

extern "C" {

CFTypeID CFBundleGetTypeID(void) { return kBundleTypeID; }

// A path other than the framework's is resolved to a canonical directory, so different spellings
// of one folder share one registry entry. A missing path or a plain file gives null.
CFBundleRef CFBundleCreate(CFAllocatorRef, CFURLRef bundleURL) {
    if (!Get(bundleURL, kURLTypeID, "CFBundleCreate")) return nullptr;
    CFStringRef p = CFURLCopyFileSystemPath(bundleURL, kCFURLPOSIXPathStyle);
    if (!p) return nullptr;
    std::string folder = StringUtf8(p);
    CFRelease(p);
    if (folder != kFrameworkPath) {
        std::error_code ec;
        fs::path canon = fs::canonical(folder, ec);
        if (ec || !IsDir(canon.string())) return nullptr;
        folder = canon.string();
    }
    return Ref(NewBundleAt(folder));
}

CFBundleRef CFBundleGetMainBundle(void) {
    // Built on the first call from the running executable's path. If the executable sits in
    // .../Contents/Linux, the bundle is the folder two levels above that; otherwise it is the
    // executable's own folder. So /apps/X/Contents/Linux/x gives /apps/X.
    static BundleObject* main = [] {
        std::error_code ec;
        fs::path exe = fs::read_symlink("/proc/self/exe", ec);
        fs::path folder = exe.parent_path();
        if (folder.filename() == "Linux" && folder.parent_path().filename() == "Contents")
            folder = folder.parent_path().parent_path();
        BundleObject* b = NewBundleAt(folder.string());
        return b;   // kept for the program's life: callers get it by the Get rule
    }();
    return Ref(main);
}

CFBundleRef CFBundleGetBundleWithIdentifier(CFStringRef bundleID) {
    if (!Get(bundleID, kStringTypeID, "CFBundleGetBundleWithIdentifier")) return nullptr;
    // Registers the main bundle before the search, so its identifier is found even if nothing
    // asked for it earlier.
    CFBundleGetMainBundle();
    std::string id = StringUtf8(bundleID);
    // Scans only the bundles currently open, skipping the built-in one. The match is returned
    // without a retain.
    for (auto& entry : Registry())
        if (!entry.second->builtIn && entry.second->InfoString("CFBundleIdentifier") == id) return Ref(entry.second);
    return nullptr;
}

void* CFBundleGetDataPointerForName(CFBundleRef bundle, CFStringRef symbolName) {
    BundleObject* b = B(bundle, "CFBundleGetDataPointerForName");
    if (!b || !Get(symbolName, kStringTypeID, "CFBundleGetDataPointerForName")) return nullptr;
    return LoadedSymbol(b, StringUtf8(symbolName));
}

void* CFBundleGetFunctionPointerForName(CFBundleRef bundle, CFStringRef functionName) {
    BundleObject* b = B(bundle, "CFBundleGetFunctionPointerForName");
    // The built-in bundle answers data lookups only, so function lookups on it return null.
    if (!b || b->builtIn || !Get(functionName, kStringTypeID, "CFBundleGetFunctionPointerForName")) return nullptr;
    return LoadedSymbol(b, StringUtf8(functionName));
}

CFURLRef CFBundleCopyBundleURL(CFBundleRef bundle) {
    BundleObject* b = B(bundle, "CFBundleCopyBundleURL");
    return b ? FileURL(b->path, true) : nullptr;
}

CFURLRef CFBundleCopyResourcesDirectoryURL(CFBundleRef bundle) {
    BundleObject* b = B(bundle, "CFBundleCopyResourcesDirectoryURL");
    return b ? FileURL(b->Resources(), true) : nullptr;
}

// Looks for name.type in Resources/<subDir> first, then in the same subfolder of each language
// folder in LanguageFolders order, and returns the first that exists. An empty type adds no
// extension. A name containing '/' or a subDir containing ".." gives null.
CFURLRef CFBundleCopyResourceURL(CFBundleRef bundle, CFStringRef name, CFStringRef type, CFStringRef subDir) {
    BundleObject* b = B(bundle, "CFBundleCopyResourceURL");
    if (!b || !Get(name, kStringTypeID, "CFBundleCopyResourceURL")) return nullptr;
    std::string file = StringUtf8(name);
    if (type) {
        std::string t = StringUtf8(type);
        if (!t.empty()) file += "." + t;
    }
    std::string sub = subDir ? StringUtf8(subDir) : std::string();
    if (!SafeComponent(file) || !SafeRelative(sub)) return nullptr;
    std::vector<std::string> places{JoinSub(b->Resources(), sub)};
    for (const auto& l : LanguageFolders(b)) places.push_back(JoinSub(b->Resources() + "/" + l, sub));
    for (const auto& p : places)
        if (CFURLRef u = ExistingURL(p + "/" + file)) return u;
    return nullptr;
}

// In each search place, lists the names that end in the type, sorted within that place: the main
// folder first, then the language folders. Hidden names are skipped, and so are .lproj folders
// unless the type is lproj. A bad subDir yields an empty array rather than null.
CFArrayRef CFBundleCopyResourceURLsOfType(CFBundleRef bundle, CFStringRef type, CFStringRef subDir) {
    BundleObject* b = B(bundle, "CFBundleCopyResourceURLsOfType");
    if (!b) return nullptr;
    std::string suffix = type ? StringUtf8(type) : std::string();
    if (!suffix.empty()) suffix = "." + suffix;
    std::string sub = subDir ? StringUtf8(subDir) : std::string();
    CFMutableArrayRef out = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    if (!SafeRelative(sub)) return out;
    std::vector<std::string> places{JoinSub(b->Resources(), sub)};
    for (const auto& l : LanguageFolders(b)) places.push_back(JoinSub(b->Resources() + "/" + l, sub));
    for (const auto& place : places) {
        std::vector<std::string> names;
        std::error_code ec;
        // An error opening or reading a folder ends that folder's listing without a fault.
        for (fs::directory_iterator it(place, ec), end; !ec && it != end; it.increment(ec)) {
            std::string n = it->path().filename().string();
            if (n.empty() || n[0] == '.') continue;
            if (n.size() > 6 && n.compare(n.size() - 6, 6, ".lproj") == 0 && suffix != ".lproj") continue;
            if (!suffix.empty() && (n.size() <= suffix.size() || n.compare(n.size() - suffix.size(), suffix.size(), suffix) != 0))
                continue;
            names.push_back(n);
        }
        std::sort(names.begin(), names.end());
        for (const auto& n : names) {
            CFURLRef u = ExistingURL(place + "/" + n);
            if (u) {
                CFArrayAppendValue(out, u);
                CFRelease(u);
            }
        }
    }
    return out;
}

// Null when the info names no usable executable or no file exists at Contents/Linux/<name>.
CFURLRef CFBundleCopyExecutableURL(CFBundleRef bundle) {
    BundleObject* b = B(bundle, "CFBundleCopyExecutableURL");
    if (!b) return nullptr;
    std::string exe = b->InfoString("CFBundleExecutable");
    return SafeComponent(exe) ? ExistingURL(b->Contents() + "/Linux/" + exe) : nullptr;
}

CFURLRef CFBundleCopyAuxiliaryExecutableURL(CFBundleRef bundle, CFStringRef executableName) {
    BundleObject* b = B(bundle, "CFBundleCopyAuxiliaryExecutableURL");
    if (!b || !Get(executableName, kStringTypeID, "CFBundleCopyAuxiliaryExecutableURL")) return nullptr;
    std::string exe = StringUtf8(executableName);
    return SafeComponent(exe) ? ExistingURL(b->Contents() + "/Linux/" + exe) : nullptr;
}

// Each generated getter returns a folder URL under Contents without checking that it exists. The
// support-files variant returns Contents itself.
#define BUNDLE_FOLDER_URL(fn, sub)                                       \
    CFURLRef fn(CFBundleRef bundle) {                                    \
        BundleObject* b = B(bundle, #fn);                                \
        return b ? FileURL(b->Contents() + sub, true) : nullptr;         \
    }
BUNDLE_FOLDER_URL(CFBundleCopyPrivateFrameworksURL, "/Frameworks")
BUNDLE_FOLDER_URL(CFBundleCopySharedFrameworksURL, "/SharedFrameworks")
BUNDLE_FOLDER_URL(CFBundleCopyBuiltInPlugInsURL, "/PlugIns")
BUNDLE_FOLDER_URL(CFBundleCopySharedSupportURL, "/SharedSupport")
BUNDLE_FOLDER_URL(CFBundleCopySupportFilesDirectoryURL, "")
#undef BUNDLE_FOLDER_URL

CFStringRef CFBundleCopyLocalizedString(CFBundleRef bundle, CFStringRef key, CFStringRef value, CFStringRef tableName) {
    // Looks key up in tableName.strings (default Localizable). On first use the table is loaded
    // from the language folders in order, then from Resources itself. Files that start as XML or
    // binary plists are read as property lists, and anything else is read in the text form. A
    // table found nowhere is cached empty, so files are not read again. Falls back to value when
    // it is non-empty, else to key; the caller owns the returned copy.
    BundleObject* b = B(bundle, "CFBundleCopyLocalizedString");
    if (!b || !Get(key, kStringTypeID, "CFBundleCopyLocalizedString")) return nullptr;
    std::string table = tableName ? StringUtf8(tableName) : "Localizable";
    // A table name containing '/' skips the lookup and goes straight to the fallback.
    if (SafeComponent(table + ".strings")) {
        auto it = b->tables.find(table);
        if (it == b->tables.end()) {
            CFDictionaryRef found = nullptr;
            std::vector<std::string> places;
            for (const auto& l : LanguageFolders(b)) places.push_back(b->Resources() + "/" + l);
            places.push_back(b->Resources());
            for (const auto& p : places) {
                std::string file = p + "/" + table + ".strings";
                std::string raw;
                if (!ReadWholeFile(file, raw)) continue;
                if (raw.compare(0, 5, "<?xml") == 0 || raw.compare(0, 6, "<plist") == 0 || raw.compare(0, 6, "bplist") == 0)
                    found = ReadDictionaryFile(file);
                else
                    found = ParseStringsText(raw);
                if (found) break;
            }
            if (!found) found = EmptyDictionary();
            it = b->tables.emplace(table, found).first;
        }
        CFTypeRef v = CFDictionaryGetValue(it->second, key);
        if (v && CFGetTypeID(v) == kStringTypeID) return CFStringCreateCopy(nullptr, static_cast<CFStringRef>(v));
    }
    if (value && CFStringGetLength(value) > 0) return CFStringCreateCopy(nullptr, value);
    return CFStringCreateCopy(nullptr, key);
}

// Returns the stored string without a retain; null when it is missing or not a string.
CFStringRef CFBundleGetDevelopmentRegion(CFBundleRef bundle) {
    BundleObject* b = B(bundle, "CFBundleGetDevelopmentRegion");
    return b ? b->InfoStringRef("CFBundleDevelopmentRegion") : nullptr;
}

CFStringRef CFBundleGetIdentifier(CFBundleRef bundle) {
    BundleObject* b = B(bundle, "CFBundleGetIdentifier");
    return b ? b->InfoStringRef("CFBundleIdentifier") : nullptr;
}

CFDictionaryRef CFBundleGetInfoDictionary(CFBundleRef bundle) {
    BundleObject* b = B(bundle, "CFBundleGetInfoDictionary");
    return b ? b->info : nullptr;
}

CFTypeRef CFBundleGetValueForInfoDictionaryKey(CFBundleRef bundle, CFStringRef key) {
    BundleObject* b = B(bundle, "CFBundleGetValueForInfoDictionaryKey");
    // A null key returns null before reaching the dictionary.
    return b && key ? CFDictionaryGetValue(b->info, key) : nullptr;
}

void CFBundleGetPackageInfo(CFBundleRef bundle, UInt32* packageType, UInt32* packageCreator) {
    BundleObject* b = B(bundle, "CFBundleGetPackageInfo");
    auto code = [&](const char* key) -> UInt32 {
        std::string s = b ? b->InfoString(key) : std::string();
        if (s.size() != 4) s = "????";
        return UInt32((unsigned char)s[0]) << 24 | UInt32((unsigned char)s[1]) << 16 |
               UInt32((unsigned char)s[2]) << 8 | UInt32((unsigned char)s[3]);
    };
    if (packageType) *packageType = code("CFBundlePackageType");
    if (packageCreator) *packageCreator = code("CFBundleSignature");
}

// "major.minor.bugfix" with an optional stage letter and build ("1.2.3b4"): major as two
// decimal digits, minor and bug-fix as one digit each, then the stage (d 0x20, a 0x40,
// b 0x60, release 0x80) and the build number; 0 when the text is not of that form.
UInt32 CFBundleGetVersionNumber(CFBundleRef bundle) {
    BundleObject* b = B(bundle, "CFBundleGetVersionNumber");
    if (!b) return 0;
    std::string v = b->InfoString("CFBundleVersion");
    size_t i = 0;
    auto number = [&](int maxDigits, int& out) -> bool {
        size_t start = i;
        out = 0;
        while (i < v.size() && std::isdigit((unsigned char)v[i]) && int(i - start) < maxDigits) out = out * 10 + (v[i++] - '0');
        return i > start;
    };
    int major = 0, minor = 0, fix = 0, build = 0;
    UInt32 stage = 0x80;
    if (!number(2, major)) return 0;
    if (i < v.size() && v[i] == '.') {
        ++i;
        if (!number(1, minor)) return 0;
        if (i < v.size() && v[i] == '.') {
            ++i;
            if (!number(1, fix)) return 0;
        }
    }
    if (i < v.size()) {
        char s = v[i++];
        stage = s == 'd' ? 0x20 : s == 'a' ? 0x40 : s == 'b' ? 0x60 : s == 'f' ? 0x80 : 0;
        // A stage letter must be followed by a build number of at most three digits and no more
        // than 255.
        if (!stage || !number(3, build) || build > 255) return 0;
    }
    if (i != v.size()) return 0;
    return UInt32((major / 10) << 28 | (major % 10) << 24 | minor << 20 | fix << 16) | stage << 8 | UInt32(build);
}

}  // extern "C"
