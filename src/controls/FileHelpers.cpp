/*
 * Builds colon- or slash-separated paths for a file by walking up from its normalised absolute
 * path. Sends Apple events that ask the file manager to reveal a file or to come forward, beeping
 * when the file is missing or the send fails. Also loads the filter list's delete icon and lays
 * its mask into it.
 */
#include "controls/FileHelpers.h"

#include <algorithm>
#include <filesystem>

#include "platform/carbon/FinderEvents.h"
#include "platform/runtime/Alerts.h"

namespace FileCommands {

bool FileIsOK(const rt::FolderItem& f) { return f.IsSet() && f.Exists(); }

namespace {
std::filesystem::path normalised(const rt::FolderItem& f) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(f.Path(), ec).lexically_normal();
    // "a/b/" names b, not an empty last part
    if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
    return p;
}

std::string buildPath(const rt::FolderItem& f, char sep) {
    auto name = [sep](const std::filesystem::path& p) {
        std::string n = p.filename().string();
        if (sep == ':') std::replace(n.begin(), n.end(), ':', '/');
        return n;
    };
    std::filesystem::path p = normalised(f);
    std::string text = name(p);
    // A folder gets a trailing separator, so /Users/x as a folder starts the text as "x:".
    if (rt::FolderItem(p).Directory()) text += sep;
    std::filesystem::path parent = p.parent_path();
    // The walk ends above the volume: the root is its own parent.
    while (parent != p && FileIsOK(rt::FolderItem(parent))) {
        text = name(parent) + sep + text;
        p = parent;
        parent = p.parent_path();
    }
    return text;
}
}  // namespace

std::string GetLongAbsolutePath(const rt::FolderItem& f) { return buildPath(f, ':'); }

std::string GetDisplayPath(const rt::FolderItem& f) { return buildPath(f, '/'); }

void RevealInFinder(const rt::FolderItem& f) {
    using namespace hitoolbox;
    if (!FileIsOK(f)) {
        rt::Alerts::Beep();
        return;
    }
    AppleEvent ev;
    AECreateAppleEvent(kAEMiscStandards, kAEMakeObjectsVisible, kFinderSignature, &ev);
    AEObjectSpecifier item;
    item.desiredClass = cObject;
    item.keyForm = formName;
    // The item is named by the normalised path in NativePathToColonPath's form, not by the
    // caller's path as given.
    item.keyData = NativePathToColonPath(normalised(f).string());
    AEPutDirectObject(&ev, item);
    if (AESend(ev) != noErr) rt::Alerts::Beep();
}

}  // namespace FileCommands

namespace AppleEvents {

void ActivateFinder() {
    using namespace hitoolbox;
    AppleEvent ev;
    AECreateAppleEvent(kAEMiscStandards, kAEActivate, kFinderSignature, &ev);
    if (AESend(ev) != noErr) rt::Alerts::Beep();
}

}  // namespace AppleEvents

namespace Resources {

PicturePtr DeleteIcon;

void LoadDeleteIcon() {
    DeleteIcon = ResourceFork::Application().GetPicture(ResourceID::DeleteIcon);
    if (!DeleteIcon) return;
    // The mask is laid into the icon only when both pictures load. A missing mask leaves the icon
    // unmasked.
    if (PicturePtr mask = ResourceFork::Application().GetPicture(ResourceID::DeleteIconMask))
        DeleteIcon->DrawIntoMask(*mask, 0, 0);
}

}  // namespace Resources
