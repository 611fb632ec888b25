/*
 * Holds one dictionary per preference domain in memory, keyed by the resolved application
 * identifier; the first use of a domain loads its plist file or starts it empty. Every call goes
 * through domainFor, which turns the current-application name into the real identifier and refuses
 * identifiers that cannot be a single file name. Setting a value only marks the domain dirty.
 * Synchronising writes a dirty domain's whole dictionary to its file, or reads the file again for
 * a clean one.
 */
#include "platform/carbon/ToolboxPreferences.h"

#include <QCoreApplication>
#include <map>

#include "platform/runtime/FolderItem.h"

namespace hitoolbox {

namespace {

// The same text CurrentApplicationDomain returns; domainName compares against it to find the
// current application.
constexpr char kCurrentApplicationName[] = "kCFPreferencesCurrentApplication";
std::string gCurrentApplication;

// values is loaded lazily by domainFor; dirty marks changes not yet written to the file.
struct Domain {
    CFMutableDictionaryRef values = nullptr;
    bool dirty = false;
};
std::map<std::string, Domain>& domains() {
    // Kept to the very end of the program: a toolbar destroyed at exit still synchronises.
    static auto* d = new std::map<std::string, Domain>;
    return *d;
}

std::string toText(CFStringRef s) {
    if (!s || CFGetTypeID(s) != CFStringGetTypeID()) return {};
    // Fast path when the string already holds UTF-8. Otherwise the buffer gets the worst-case size
    // plus a terminator and is then cut at the first NUL.
    if (const char* p = CFStringGetCStringPtr(s, kCFStringEncodingUTF8)) return p;
    CFIndex size = CFStringGetMaximumSizeForEncoding(CFStringGetLength(s), kCFStringEncodingUTF8) + 1;
    std::string buf(size_t(size), '\0');
    if (!CFStringGetCString(s, buf.data(), size, kCFStringEncodingUTF8)) return {};
    buf.resize(std::char_traits<char>::length(buf.c_str()));
    return buf;
}

std::string domainName(CFStringRef applicationID) {
    std::string name = toText(applicationID);
    return name == kCurrentApplicationName ? CurrentApplicationIdentifier() : name;
}

// The identifier becomes a file name: it must stay one name inside the configuration folder.
bool usableName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

std::filesystem::path fileOf(const std::string& name) {
    rt::FolderItem base = rt::SpecialFolder::Preferences();
    // An empty path stands for no preferences folder; readFile then starts the domain empty and
    // synchronising fails.
    return base.IsSet() ? base.Path() / (name + ".plist") : std::filesystem::path();
}

// A missing or unreadable file, or one whose root is not a dictionary, gives an empty mutable
// dictionary, so callers always get something they can set values in.
CFMutableDictionaryRef readFile(const std::string& name) {
    CFMutableDictionaryRef result = nullptr;
    std::filesystem::path p = fileOf(name);
    if (!p.empty()) {
        if (auto bytes = rt::ReadFile(p)) {
            CFDataRef data = CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(bytes->data()), CFIndex(bytes->size()));
            CFPropertyListRef plist = CFPropertyListCreateFromXMLData(nullptr, data, kCFPropertyListMutableContainers, nullptr);
            CFRelease(data);
            if (plist && CFGetTypeID(plist) == CFDictionaryGetTypeID())
                result = CFDictionaryCreateMutableCopy(nullptr, 0, static_cast<CFDictionaryRef>(plist));
            if (plist) CFRelease(plist);
        }
    }
    if (!result)
        result = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    return result;
}

Domain* domainFor(CFStringRef applicationID) {
    std::string name = domainName(applicationID);
    if (!usableName(name)) return nullptr;
    // operator[] creates the entry on first use, so each domain's file is read once until
    // ResetPreferenceDomains forgets it.
    Domain& d = domains()[name];
    if (!d.values) d.values = readFile(name);
    return &d;
}

}  // namespace

CFStringRef CurrentApplicationDomain() { return CFSTR("kCFPreferencesCurrentApplication"); }

std::string CurrentApplicationIdentifier() {
    if (CFBundleRef main = CFBundleGetMainBundle()) {
        std::string id = toText(CFBundleGetIdentifier(main));
        if (!id.empty()) return id;
    }
    if (!gCurrentApplication.empty()) return gCurrentApplication;
    return QCoreApplication::applicationName().toStdString();
}

void SetCurrentApplicationIdentifier(const std::string& identifier) { gCurrentApplication = identifier; }

CFPropertyListRef CFPreferencesCopyAppValue(CFStringRef key, CFStringRef applicationID) {
    Domain* d = domainFor(applicationID);
    if (!d || !key) return nullptr;
    const void* value = CFDictionaryGetValue(d->values, key);
    // Hands out the stored object with an extra retain, which the caller releases.
    return value ? CFRetain(value) : nullptr;
}

void CFPreferencesSetAppValue(CFStringRef key, CFPropertyListRef value, CFStringRef applicationID) {
    Domain* d = domainFor(applicationID);
    if (!d || !key) return;
    if (value)
        CFDictionarySetValue(d->values, key, value);
    else
        CFDictionaryRemoveValue(d->values, key);
    // Marked dirty even when removing a key that was absent, so the next synchronisation rewrites
    // the file.
    d->dirty = true;
}

Boolean CFPreferencesAppSynchronize(CFStringRef applicationID) {
    Domain* d = domainFor(applicationID);
    if (!d) return false;
    std::string name = domainName(applicationID);
    std::filesystem::path p = fileOf(name);
    // Creates the configuration folder if needed; if that fails, nothing is written or read.
    if (p.empty() || !rt::FolderItem(p.parent_path()).CreateAsFolder()) return false;
    if (d->dirty) {
        CFDataRef xml = CFPropertyListCreateXMLData(nullptr, d->values);
        if (!xml) return false;
        std::string bytes(reinterpret_cast<const char*>(CFDataGetBytePtr(xml)), size_t(CFDataGetLength(xml)));
        CFRelease(xml);
        if (!rt::WriteFileAtomically(p, bytes)) return false;
        // Cleared only after the atomic write succeeds, so a failed write is tried again at the
        // next synchronisation.
        d->dirty = false;
        return true;
    }
    // Nothing changed here: take in what another process may have written.
    CFRelease(d->values);
    d->values = readFile(name);
    return true;
}

// Releases every dictionary; the next use of a domain reads its file afresh.
void ResetPreferenceDomains() {
    for (auto& [name, d] : domains())
        if (d.values) CFRelease(d.values);
    domains().clear();
}

}  // namespace hitoolbox
