/*
 * Wraps a Core Foundation bundle and turns its URLs into file items. Constructors either Get an
 * existing bundle and retain it, or Create one from a URL or a folder, then Adopt it. Most methods
 * check the object with AssertValidObject first. Lookups that must not raise run inside CatchAll,
 * and URLToFolderItem converts their owned URL results. With pDebugMode set, resource and plug-in
 * queries go through the local helpers against folders beside the application instead of the
 * bundle.
 */
#include "macos/CFBundle.h"

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>

#include "macos/CFArray.h"
#include "macos/CFString.h"
#include "macos/CFURL.h"
#include "macos/FSRef.h"
#include "platform/runtime/Text.h"

namespace macos {

namespace {

// lstat does not follow links, so a symbolic link counts as existing even when its target is gone.
// An unset item is never looked up.
bool Exists(const rt::FolderItem& item) {
    struct stat st;
    return item.IsSet() && ::lstat(item.NativePath().c_str(), &st) == 0;
}

bool EndsWithIgnoringCase(const std::string& name, const std::string& suffix) {
    // Example: "Icon.PNG" with ".png" compares the last 4 characters, ".PNG", ignoring case, and
    // matches. A name shorter than the suffix never matches.
    return name.size() >= suffix.size() && rt::EqualsIgnoreCase(name.substr(name.size() - suffix.size()), suffix);
}

// The entries of a folder, in name order.
std::vector<rt::FolderItem> Entries(const rt::FolderItem& folder) {
    // A folder that cannot be read, or an error partway through, ends the loop quietly with
    // whatever was collected.
    std::vector<rt::FolderItem> out;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder.Path(), ec), end; !ec && it != end; it.increment(ec))
        out.emplace_back(it->path());
    // Names are compared byte by byte, so the order is case-sensitive: "Zeta" sorts before
    // "alpha".
    std::sort(out.begin(), out.end(), [](const rt::FolderItem& a, const rt::FolderItem& b) { return a.Name() < b.Name(); });
    return out;
}

// Runs f and turns any exception into a value-initialised result: nullptr for a shared pointer,
// nullopt for an optional. The lambdas name their return type so that decltype yields exactly that
// type.
template <class F>
auto CatchAll(F f) -> decltype(f()) {
    try {
        return f();
    } catch (...) {
        return {};
    }
}

}  // namespace

CFBundle::CFBundle() : CFObject(NoReference{}) {
    CFBundleRef main = CFBundleGetMainBundle();
    // CFBundleGetMainBundle follows the Get rule and gives no ownership, so the reference is
    // retained before the wrapper adopts it.
    if (main) CFRetain(main);
    Adopt(main);
    AssertValidObject("Constructor", "CFBundle");
}

CFBundle::CFBundle(const CFURLPtr& url) : CFObject(NoReference{}) {
    if (!url) throw rt::NilObjectException("Constructor: no URL given");
    // CFBundleCreate returns an owned reference, which is adopted without an extra retain.
    Adopt(CFBundleCreate(nullptr, static_cast<CFURLRef>(url->Handle())));
    AssertValidObject("Constructor", "CFBundle");
}

CFBundle::CFBundle(const CFStringPtr& identifier) : CFObject(NoReference{}) {
    if (!identifier) throw CFNilObjectException("Constructor", "CFBundle");
    identifier->AssertValidObject("Constructor", "CFBundle");
    CFBundleRef b = CFBundleGetBundleWithIdentifier(static_cast<CFStringRef>(identifier->Handle()));
    // The result is retained for the same Get-rule reason as the main bundle. A null result is
    // passed to Adopt as it is.
    if (b) CFRetain(b);
    Adopt(b);
    AssertValidObject("Constructor", "CFBundle");
}

CFBundle::CFBundle(const rt::FolderItem& folder) : CFObject(NoReference{}) {
    // The folder goes through a file reference into a URL, because CFBundleCreate takes only a
    // URL.
    auto ref = std::make_shared<FSRef>(folder);
    auto url = std::make_shared<CFURL>(ref);
    Adopt(CFBundleCreate(nullptr, static_cast<CFURLRef>(url->Handle())));
    AssertValidObject("Constructor", "CFBundle");
}

void* CFBundle::GetDataPointerForName(const CFStringPtr& name) const {
    AssertValidObject("GetDataPointerForName", "CFBundle");
    if (!name) throw rt::NilObjectException("GetDataPointerForName: no name given");
    name->AssertValidObject("GetDataPointerForName", "CFBundle");
    return CFBundleGetDataPointerForName(Bundle(), static_cast<CFStringRef>(name->Handle()));
}

std::optional<rt::FolderItem> CFBundle::URLToFolderItem(CFURLRef url) const {
    if (!url) return std::nullopt;
    // The Copy result is already owned, so the wrapper takes it without retaining it. A null URL
    // gives nullopt before any wrapper is made.
    CFURL wrapper(url, false);
    return wrapper.GetFolderItem();
}

CFURLPtr CFBundle::GetNamedResource(const CFStringPtr& name, const CFStringPtr& type, const CFStringPtr& subfolder) const {
    AssertValidObject("GetNamedResourceInDirectory", "CFBundle");
    if (!name || !type) throw CFNilObjectException("GetNamedResourceInDirectory", "CFBundle");
    name->AssertValidObject("GetNamedResourceInDirectory", "CFBundle");
    type->AssertValidObject("GetNamedResourceInDirectory", "CFBundle");
    if (subfolder) subfolder->AssertValidObject("GetNamedResourceInDirectory", "CFBundle");
    CFURLRef url = CFBundleCopyResourceURL(Bundle(), static_cast<CFStringRef>(name->Handle()),
                                           static_cast<CFStringRef>(type->Handle()),
                                           subfolder ? static_cast<CFStringRef>(subfolder->Handle()) : nullptr);
    // CFBundleCopyResourceURL returns an owned reference, so it is wrapped without a retain.
    return std::make_shared<CFURL>(url, false);
}

std::optional<rt::FolderItem> CFBundle::GetNamedResource(const std::string& name, const std::string& type,
                                                         const std::string& subfolder) const {
    // Debug mode builds the path without checking that the file exists.
    if (pDebugMode) {
        std::optional<rt::FolderItem> folder = GetResourceFolder();
        if (!folder) return std::nullopt;
        return folder->Child(subfolder).Child(name + "." + type);
    }
    CFURLPtr url = GetNamedResource(std::make_shared<CFString>(name), std::make_shared<CFString>(type),
                                    std::make_shared<CFString>(subfolder));
    // A null file reference raises here instead of giving nullopt.
    std::shared_ptr<FSRef> ref = url->GetFSRef();
    if (!ref) throw rt::NilObjectException("GetNamedResource: the resource names no existing file");
    return ref->GetFolderItem();
}

std::optional<rt::FolderItem> CFBundle::GetNamedResource(const std::string& name, const std::string& type) const {
    if (pDebugMode) {
        std::optional<rt::FolderItem> folder = GetResourceFolder();
        if (!folder) return std::nullopt;
        // Example: name "help" and type "html" give the child "help.html" of the debug resource
        // folder.
        return folder->Child(name + "." + type);
    }
    return GetNamedResource(std::make_shared<CFString>(name), std::make_shared<CFString>(type))->GetFolderItem();
}

std::shared_ptr<CFArray> CFBundle::GetResourcesOfType(const CFStringPtr& type, const CFStringPtr& subfolder) const {
    return CatchAll([&]() -> std::shared_ptr<CFArray> {
        AssertValidObject("GetResourcesOfType", "CFBundle");
        if (!type) throw CFNilObjectException("GetResourcesOfType", "CFBundle");
        type->AssertValidObject("GetResourcesOfType", "CFBundle");
        if (subfolder) subfolder->AssertValidObject("GetResourcesOfType", "CFBundle");
        // A null subfolder searches the top of the bundle's resource folder.
        CFArrayRef a = CFBundleCopyResourceURLsOfType(Bundle(), static_cast<CFStringRef>(type->Handle()),
                                                      subfolder ? static_cast<CFStringRef>(subfolder->Handle()) : nullptr);
        if (!a) return nullptr;
        return std::make_shared<CFArray>(a, false);
    });
}

std::vector<rt::FolderItem> CFBundle::GetResourcesOfType(const std::string& type, const std::string& subfolder) const {
    if (pDebugMode) return DebugGetResourcesOfType(type, subfolder);
    // An empty subfolder is sent as null, not as an empty string.
    auto array = GetResourcesOfType(std::make_shared<CFString>(type),
                                    subfolder.empty() ? nullptr : std::make_shared<CFString>(subfolder));
    // A failed lookup comes back as nullptr from the never-raising overload and becomes an
    // exception here.
    if (!array) throw CFNilObjectException("GetResourcesOfType", "CFBundle");
    std::vector<rt::FolderItem> out;
    for (CFIndex i = 0; i < array->Count(); ++i) {
        // Elements that are not URLs, and URLs that give no file item, are skipped.
        auto url = std::dynamic_pointer_cast<CFURL>(array->Value(i));
        if (!url) continue;
        std::optional<rt::FolderItem> item = url->GetFolderItem();
        if (item) out.push_back(*item);
    }
    return out;
}

std::vector<rt::FolderItem> CFBundle::GetResourcesOfType(const std::string& type) const {
    if (pDebugMode) return DebugGetResourcesOfType(type);
    return GetResourcesOfType(type, std::string());
}

std::vector<rt::FolderItem> CFBundle::DebugGetResourcesOfType(const std::string& type, const std::string& subfolder) const {
    std::optional<rt::FolderItem> folder = GetResourceFolder();
    if (!folder) return {};
    // An empty subfolder searches the resource folder itself. Matching is by extension only,
    // ignoring case: type "png" keeps "a.PNG".
    rt::FolderItem place = subfolder.empty() ? *folder : folder->Child(subfolder);
    std::vector<rt::FolderItem> out;
    for (const auto& e : Entries(place))
        if (EndsWithIgnoringCase(e.Name(), "." + type)) out.push_back(e);
    return out;
}

std::optional<rt::FolderItem> CFBundle::GetResourceFolder() const {
    return CatchAll([&]() -> std::optional<rt::FolderItem> {
        // Debug mode answers before the validity check, so it needs no valid bundle.
        if (pDebugMode) return rt::SpecialFolder::ApplicationFolder().Child("Resources");
        AssertValidObject("GetResourceFolder", "CFBundle");
        return URLToFolderItem(CFBundleCopyResourcesDirectoryURL(Bundle()));
    });
}

std::optional<rt::FolderItem> CFBundle::GetExecutable() const {
    return CatchAll([&]() -> std::optional<rt::FolderItem> {
        AssertValidObject("GetExecutable", "CFBundle");
        return URLToFolderItem(CFBundleCopyExecutableURL(Bundle()));
    });
}

std::optional<rt::FolderItem> CFBundle::GetAuxiliaryExecutable(const CFStringPtr& name) const {
    return CatchAll([&]() -> std::optional<rt::FolderItem> {
        AssertValidObject("GetAuxiliaryExecutable", "CFBundle");
        if (!name) return std::nullopt;
        name->AssertValidObject("GetAuxiliaryExecutable", "CFBundle");
        return URLToFolderItem(CFBundleCopyAuxiliaryExecutableURL(Bundle(), static_cast<CFStringRef>(name->Handle())));
    });
}

// Each expansion defines a never-raising getter. #Method gives AssertValidObject the method's own
// name.
#define BUNDLE_FOLDER(Method, Call)                                          \
    std::optional<rt::FolderItem> CFBundle::Method() const {                 \
        return CatchAll([&]() -> std::optional<rt::FolderItem> {             \
            AssertValidObject(#Method, "CFBundle");                          \
            return URLToFolderItem(Call(Bundle()));                          \
        });                                                                  \
    }
BUNDLE_FOLDER(GetPrivateFrameworksFolder, CFBundleCopyPrivateFrameworksURL)
BUNDLE_FOLDER(GetSharedFrameworksFolder, CFBundleCopySharedFrameworksURL)
BUNDLE_FOLDER(GetSharedSupportFolder, CFBundleCopySharedSupportURL)
BUNDLE_FOLDER(GetSupportFolder, CFBundleCopySupportFilesDirectoryURL)
#undef BUNDLE_FOLDER

std::optional<rt::FolderItem> CFBundle::GetBuiltInPlugIns() const {
    return CatchAll([&]() -> std::optional<rt::FolderItem> {
        if (pDebugMode) return rt::SpecialFolder::ApplicationFolder().Child("Plugins");
        AssertValidObject("GetBuiltInPlugIns", "CFBundle");
        return URLToFolderItem(CFBundleCopyBuiltInPlugInsURL(Bundle()));
    });
}

CFStringPtr CFBundle::GetLocalizedString(const CFStringPtr& key, const CFStringPtr& value, const CFStringPtr& table) const {
    return CatchAll([&]() -> CFStringPtr {
        // Debug mode answers with the key itself, even a nil one.
        if (pDebugMode) return key;
        AssertValidObject("GetLocalizedString", "CFBundle");
        // A nil key or table ends the lookup. A nil value passes null as the fallback.
        if (!key || !table) return nullptr;
        key->AssertValidObject("GetLocalizedString", "CFBundle");
        table->AssertValidObject("GetLocalizedString", "CFBundle");
        if (value) value->AssertValidObject("GetLocalizedString", "CFBundle");
        CFStringRef s = CFBundleCopyLocalizedString(Bundle(), static_cast<CFStringRef>(key->Handle()),
                                                    value ? static_cast<CFStringRef>(value->Handle()) : nullptr,
                                                    static_cast<CFStringRef>(table->Handle()));
        if (!s) return nullptr;
        // CFBundleCopyLocalizedString returns an owned string, so it is wrapped without a retain.
        return std::make_shared<CFString>(s, false);
    });
}

std::optional<rt::FolderItem> CFBundle::GetLocation() const {
    AssertValidObject("GetLocation", "CFBundle");
    CFURLRef url = CFBundleCopyBundleURL(Bundle());
    if (!url) return std::nullopt;
    // The owned URL is wrapped without a retain and converted to a file item.
    return CFURL(url, false).Operator_Convert();
}

std::string CFBundle::GetDevelopmentRegion() const {
    AssertValidObject("GetDevelopmentRegion", "CFBundle");
    CFStringRef s = CFBundleGetDevelopmentRegion(Bundle());
    // The Get result is borrowed, so the temporary wrapper retains it (true) while the text is
    // read.
    return s ? CFString(s, true).Value() : std::string();
}

std::string CFBundle::GetIdentifier() const {
    AssertValidObject("GetIdentifier", "CFBundle");
    CFStringRef s = CFBundleGetIdentifier(Bundle());
    return s ? CFString(s, true).Value() : std::string();
}

void CFBundle::GetPackageInfo(std::string& packageType, std::string& creator) const {
    AssertValidObject("GetPackageInfo", "CFBundle");
    UInt32 type = 0, sig = 0;
    CFBundleGetPackageInfo(Bundle(), &type, &sig);
    auto text = [](UInt32 c) {
        std::string s(4, '\0');
        // Most significant byte first: 0x11223344 gives the bytes 0x11, 0x22, 0x33, 0x44 in that
        // order.
        for (int i = 0; i < 4; ++i) s[size_t(i)] = char((c >> (24 - 8 * i)) & 0xff);
        return s;
    };
    packageType = text(type);
    creator = text(sig);
}

uint32_t CFBundle::GetVersionNumber() const {
    AssertValidObject("GetVersionNumber", "CFBundle");
    return CFBundleGetVersionNumber(Bundle());
}

std::vector<rt::FolderItem> CFBundle::GetPlugins(const std::string& extension) const {
    std::optional<rt::FolderItem> folder = GetBuiltInPlugIns();
    // No plug-in folder, or one that is not on disk, gives an empty list.
    if (!folder || !Exists(*folder)) return {};
    // Example: extension "bundle" keeps names ending ".bundle" in any case. An empty extension
    // keeps every visible entry.
    std::string suffix = extension.empty() ? std::string() : "." + extension;
    std::vector<rt::FolderItem> out;
    for (const auto& e : Entries(*folder)) {
        if (!e.Name().empty() && e.Name()[0] == '.') continue;   // hidden
        if (!suffix.empty() && !EndsWithIgnoringCase(e.Name(), suffix)) continue;
        out.push_back(e);
    }
    return out;
}

}  // namespace macos
