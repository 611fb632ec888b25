#pragma once
// Core Foundation bundles: where a bundle and its standard folders lie, its resources by
// name or type, its plug-ins, localized strings, exported data, identifier, development
// region, package type and creator, and version number. Files come back as file items.
//
// Operations documented as "never raise" give nullopt or nullptr for every error inside them.
#include <optional>
#include <vector>

#include "macos/CFObject.h"
#include "platform/runtime/FolderItem.h"

namespace macos {

class CFArray;
class CFString;
class CFURL;

class CFBundle : public CFObject {
public:
    CFBundle(CFTypeRef reference, bool retain) : CFObject(reference, retain) {}
    CFBundle();                                                    // the main bundle
    explicit CFBundle(const std::shared_ptr<CFURL>& url);
    explicit CFBundle(const std::shared_ptr<CFString>& identifier);   // a bundle already known
    explicit CFBundle(const rt::FolderItem& folder);

    // Debug mode answers resources and plug-ins from the loose folders "Resources" and
    // "Plugins" beside the program, and localized strings with their keys.
    void SetDebugMode(bool on) { pDebugMode = on; }
    bool DebugMode() const { return pDebugMode; }

    // The address of a datum the bundle's code exports; nullptr when it has no such symbol.
    // Asking loads the bundle's code.
    void* GetDataPointerForName(const std::shared_ptr<CFString>& name) const;
    uintptr_t GetDataPointerForNameAsInteger(const std::shared_ptr<CFString>& name) const {
        return reinterpret_cast<uintptr_t>(GetDataPointerForName(name));
    }

    // A resource the bundle lacks raises CFNilObjectException ("Constructor", "CFObject").
    std::shared_ptr<CFURL> GetNamedResource(const std::shared_ptr<CFString>& name, const std::shared_ptr<CFString>& type,
                                            const std::shared_ptr<CFString>& subfolder = nullptr) const;
    std::optional<rt::FolderItem> GetNamedResource(const std::string& name, const std::string& type,
                                                   const std::string& subfolder) const;
    std::optional<rt::FolderItem> GetNamedResource(const std::string& name, const std::string& type) const;
    std::optional<rt::FolderItem> GetNamedResourceInDirectory(const std::string& name, const std::string& type,
                                                              const std::string& subfolder) const {
        return GetNamedResource(name, type, subfolder);
    }

    // Never raise.
    std::shared_ptr<CFArray> GetResourcesOfType(const std::shared_ptr<CFString>& type,
                                                const std::shared_ptr<CFString>& subfolder) const;
    std::shared_ptr<CFArray> GetResourcesOfType(const std::shared_ptr<CFString>& type) const {
        return GetResourcesOfType(type, nullptr);
    }
    // Raise CFNilObjectException when the look-up fails.
    std::vector<rt::FolderItem> GetResourcesOfType(const std::string& type, const std::string& subfolder) const;
    std::vector<rt::FolderItem> GetResourcesOfType(const std::string& type) const;
    std::vector<rt::FolderItem> GetResourcesOfTypeInDirectory(const std::string& type,
                                                              const std::string& subfolder) const {
        return GetResourcesOfType(type, subfolder);
    }

    // Never raise.
    std::optional<rt::FolderItem> GetResourceFolder() const;
    std::optional<rt::FolderItem> GetExecutable() const;
    std::optional<rt::FolderItem> GetAuxiliaryExecutable(const std::shared_ptr<CFString>& name) const;
    std::optional<rt::FolderItem> GetPrivateFrameworksFolder() const;
    std::optional<rt::FolderItem> GetSharedFrameworksFolder() const;
    std::optional<rt::FolderItem> GetBuiltInPlugIns() const;
    std::optional<rt::FolderItem> GetSharedSupportFolder() const;
    std::optional<rt::FolderItem> GetSupportFolder() const;
    // Never raise; a nil key or table gives nullptr.
    std::shared_ptr<CFString> GetLocalizedString(const std::shared_ptr<CFString>& key,
                                                 const std::shared_ptr<CFString>& value,
                                                 const std::shared_ptr<CFString>& table) const;
    std::shared_ptr<CFString> GetLocalizedString(const std::shared_ptr<CFString>& key,
                                                 const std::shared_ptr<CFString>& table) const {
        return GetLocalizedString(key, nullptr, table);
    }

    std::optional<rt::FolderItem> GetLocation() const;
    std::string GetDevelopmentRegion() const;   // empty when the bundle names none
    std::string GetIdentifier() const;
    // Four-character codes, most significant byte first.
    void GetPackageInfo(std::string& packageType, std::string& creator) const;
    uint32_t GetVersionNumber() const;
    // The entries of the plug-in folder, with the extension when one is given (any case);
    // hidden entries (names beginning with ".") are left out.
    std::vector<rt::FolderItem> GetPlugins(const std::string& extension) const;
    std::vector<rt::FolderItem> GetPlugins() const { return GetPlugins(std::string()); }

protected:
    explicit CFBundle(NoReference n) : CFObject(n) {}
    CFBundleRef Bundle() const { return static_cast<CFBundleRef>(const_cast<void*>(pCFObjectRef)); }
    std::optional<rt::FolderItem> URLToFolderItem(CFURLRef url) const;
    std::vector<rt::FolderItem> DebugGetResourcesOfType(const std::string& type,
                                                        const std::string& subfolder = std::string()) const;

    bool pDebugMode = false;
};

using CFBundlePtr = std::shared_ptr<CFBundle>;

}  // namespace macos
