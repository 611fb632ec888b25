#include "Preferences.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "platform/runtime/Xml.h"

namespace Preferences {

namespace {

std::unique_ptr<TransportableDictionary> gDict;
int32_t gLastError = 0;
std::string gLastErrorMessage;
// Set when Load met a file it could not use: the next Save keeps that file aside instead of
// overwriting what may be the user's only copy of the settings.
bool gKeepAside = false;

rt::FolderItem Folder() {
    rt::FolderItem base = rt::SpecialFolder::Preferences();
    if (!base.IsSet()) return {};
    return base.Child(kFolderName);
}

void Fail(int32_t code, std::string message) {
    gLastError = code;
    gLastErrorMessage = std::move(message);
}

int ErrnoOr(int fallback) { return errno != 0 ? errno : fallback; }

template <class Kind>
const Kind* Stored(const std::string& key, int type) {
    TestSetup();
    TransportableItem* item = gDict->Value(key);
    if (!item || item->Type() != type) return nullptr;
    return static_cast<const Kind*>(item);
}

template <class Kind, class V>
void Store(const std::string& key, V value) {
    TestSetup();
    gDict->SetValue(key, std::make_unique<Kind>(std::move(value)));
}

}  // namespace

std::string FileName() { return std::string(kApplicationIdentifier) + "." + "xml"; }

rt::FolderItem File() {
    rt::FolderItem folder = Folder();
    return folder.IsSet() ? folder.Child(FileName()) : rt::FolderItem();
}

void Load() {
    rt::FolderItem file = File();
    if (!file.IsSet()) {
        Fail(-1, "The preferences folder cannot be found.");
        return;
    }
    if (!file.Exists()) {
        gKeepAside = false;
        Fail(-1, "There is no preferences file yet.");
        return;
    }
    rt::XmlDocument doc;
    std::string error;
    if (!rt::XmlLoadFile(doc, file.Path(), &error)) {
        // The settings in memory stay; the unusable file is kept for the user at the next save.
        gKeepAside = true;
        Fail(-1, error);
        return;
    }
    bool whole = true;
    std::unique_ptr<TransportableItem> item = TransportManager::DecodeTransportableItem(doc, 0, &whole);
    if (item && item->Type() == kTransportDictionary) {
        // Replaced in one step, once the new map is complete.
        gDict.reset(static_cast<TransportableDictionary*>(item.release()));
        // The settings read are used; but when an entry could not be taken as the file has
        // it, the next save would write it otherwise or not at all, so the file is kept aside
        // first, as an unreadable one is.
        gKeepAside = !whole;
        return;
    }
    gDict.reset();
    gKeepAside = true;
    Fail(-1, "The preferences file \"" + file.NativePath() + "\" holds no settings map.");
}

void Save() {
    if (!gDict) {
        Fail(-1, "There are no settings to save.");
        return;
    }
    rt::FolderItem folder = Folder();
    if (!folder.IsSet()) {
        Fail(-1, "The preferences folder cannot be found.");
        return;
    }
    rt::FolderItem file = folder.Child(FileName());
    // The whole text is made before the file is touched.
    std::string text = TransportManager::Save(*gDict);

    std::error_code ec;
    if (!std::filesystem::is_directory(folder.Path(), ec)) {
        errno = 0;
        // Settings are the user's own: the folder is private to them.
        if (!folder.CreateAsFolder(std::filesystem::perms::owner_all)) {
            int code = folder.LastErrorCode() != 0 ? folder.LastErrorCode() : ErrnoOr(EIO);
            Fail(code, "The folder \"" + folder.NativePath() + "\" cannot be created.");
            return;
        }
        std::filesystem::permissions(folder.Path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace, ec);
    }

    if (gKeepAside && std::filesystem::exists(file.Path(), ec)) {
        std::filesystem::path aside = file.Path();
        aside += ".bad";
        std::filesystem::rename(file.Path(), aside, ec);
        if (ec) {
            // Never overwrite a file that could not be kept aside.
            Fail(ec.value(), "The unreadable preferences file cannot be kept aside as \"" +
                                 aside.string() + "\": " + ec.message());
            return;
        }
    }
    gKeepAside = false;

    std::string error;
    errno = 0;
    if (!rt::WriteFileAtomically(file.Path(), text, &error)) {
        int code = ErrnoOr(EIO);
        Fail(code, error.empty() ? "The preferences file \"" + file.NativePath() +
                                       "\" cannot be written: " + std::strerror(code)
                                 : error);
        return;
    }
    Fail(0, {});
}

void TestSetup() {
    if (!gDict) gDict = std::make_unique<TransportableDictionary>();
}

std::string StringValue(const std::string& key, const std::string& defaultValue) {
    auto* v = Stored<TransportableString>(key, kTransportString);
    return v ? v->Value : defaultValue;
}

int32_t IntegerValue(const std::string& key, int32_t defaultValue) {
    auto* v = Stored<TransportableInteger>(key, kTransportInteger);
    return v ? v->Value : defaultValue;
}

double DoubleValue(const std::string& key, double defaultValue) {
    auto* v = Stored<TransportableDouble>(key, kTransportDouble);
    return v ? v->Value : defaultValue;
}

bool BooleanValue(const std::string& key, bool defaultValue) {
    auto* v = Stored<TransportableBoolean>(key, kTransportBoolean);
    return v ? v->Value : defaultValue;
}

void SetStringValue(const std::string& key, const std::string& value) {
    Store<TransportableString>(key, value);
}
void SetIntegerValue(const std::string& key, int32_t value) {
    Store<TransportableInteger>(key, value);
}
void SetDoubleValue(const std::string& key, double value) { Store<TransportableDouble>(key, value); }
void SetBooleanValue(const std::string& key, bool value) { Store<TransportableBoolean>(key, value); }

int32_t Timeout() { return std::clamp(IntegerValue(Keys::Timeout, Defaults::Timeout), 1, kMaxTimeoutSeconds); }
int32_t MaxConnections() {
    return std::clamp(IntegerValue(Keys::MaxConnections, Defaults::MaxConnections), kMinConnections, kMaxConnections);
}
int32_t Delay() { return std::clamp(IntegerValue(Keys::Delay, Defaults::Delay), 0, kMaxDelayMs); }

bool CheckVersion() { return BooleanValue(Keys::CheckVersion, Defaults::CheckVersion); }
double DefaultPriority() { return DoubleValue(Keys::DefaultPriority, Defaults::DefaultPriority); }
std::string DefaultFrequency() {
    return StringValue(Keys::DefaultFrequency, Defaults::DefaultFrequency);
}
std::string DefaultDate() { return StringValue(Keys::DefaultDate, Defaults::DefaultDate); }

int32_t pLastError() { return gLastError; }
std::string LastErrorMessage() { return gLastErrorMessage; }
TransportableDictionary* MyDict() { return gDict.get(); }

void Reset() {
    gDict.reset();
    gLastError = 0;
    gLastErrorMessage.clear();
    gKeepAside = false;
}

}  // namespace Preferences
