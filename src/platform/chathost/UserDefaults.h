#pragma once
// The user's preferences, one persistent domain per application identifier, each kept in its
// own file in the host's preferences folder. Every change is written at once, whole or not
// at all (a temporary file renamed over the old one).
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/chathost/Value.h"

namespace ch {

class UserDefaults {
public:
    // Reads every domain file in `folder` (created when missing).
    explicit UserDefaults(std::filesystem::path folder);

    static UserDefaults& Standard();

    const std::filesystem::path& Folder() const { return mFolder; }

    // Domains that hold or once held a stored value and have not been removed.
    std::vector<std::string> PersistentDomainNames() const;
    bool HasPersistentDomain(const std::string& domain) const;

    std::optional<PropertyValue> Value(const std::string& domain, const std::string& key) const;
    // Stores a value; answers false (and logs why) when the domain name is unusable or the
    // file cannot be written, in which case nothing changes.
    bool SetValue(const std::string& domain, const std::string& key, const PropertyValue& value);
    bool RemoveValue(const std::string& domain, const std::string& key);
    bool RemovePersistentDomain(const std::string& domain);

    // A domain becomes a file name, so only plain identifiers are accepted.
    static bool IsValidDomainName(const std::string& domain);
    std::filesystem::path DomainFile(const std::string& domain) const;

private:
    bool Write(const std::string& domain, const PropertyDict& values);
    void LoadAll();
    std::filesystem::path mFolder;
    std::map<std::string, PropertyDict> mDomains;
};

// Preference calls by application identifier, on the standard defaults.
namespace AppPreferences {
std::optional<PropertyValue> CopyValue(const std::string& key, const std::string& appId);
// False when missing or not a Boolean/number; `valid` tells which.
bool GetBoolean(const std::string& key, const std::string& appId, bool* valid = nullptr);
// 0 when missing or not a number; `valid` tells which.
std::int64_t GetInteger(const std::string& key, const std::string& appId, bool* valid = nullptr);
bool SetValue(const std::string& key, const PropertyValue& value, const std::string& appId);
}  // namespace AppPreferences

}  // namespace ch
