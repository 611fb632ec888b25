/*
 * Builds and delivers two Apple events to the file manager that stands in for the Finder, and
 * converts between native and colon paths. AECreateAppleEvent resets and addresses an event,
 * AEPutDirectObject attaches the item, and AESend checks target, class and ID in that order before
 * acting through the runtime Desktop. Both path conversions are one character pass each.
 */
#include "platform/carbon/FinderEvents.h"

#include <algorithm>

#include "platform/runtime/Desktop.h"

namespace hitoolbox {

namespace {
// Splits at sep, swaps `from` for `to` inside each name and joins with newSep.
std::string convert(const std::string& path, char sep, char newSep, char from, char to) {
    std::string out;
    out.reserve(path.size());
    // Separators and the swapped character trade places in one pass, so each direction undoes the
    // other: e.g. native "a:b/c" becomes colon "a/b:c".
    for (char c : path) {
        if (c == sep) out += newSep;
        else if (c == from) out += to;
        else out += c;
    }
    return out;
}
}  // namespace

std::string NativePathToColonPath(const std::string& nativePath) {
    return convert(nativePath, '/', ':', ':', '/');
}

std::string ColonPathToNativePath(const std::string& colonPath) {
    return convert(colonPath, ':', '/', '/', ':');
}

OSErr AECreateAppleEvent(FourCharCode eventClass, FourCharCode eventID, FourCharCode targetSignature,
                         AppleEvent* result) {
    if (!result) return OSErr(paramErr);
    *result = AppleEvent{};
    result->eventClass = eventClass;
    result->eventID = eventID;
    result->targetSignature = targetSignature;
    return OSErr(noErr);
}

OSErr AEPutDirectObject(AppleEvent* event, const AEObjectSpecifier& object) {
    if (!event) return OSErr(paramErr);
    event->hasDirectObject = true;
    event->directObject = object;
    return OSErr(noErr);
}

OSErr AESend(const AppleEvent& event) {
    // A wrong target answers connectionInvalid before class or ID are looked at.
    if (event.targetSignature != kFinderSignature) return connectionInvalid;
    if (event.eventClass != kAEMiscStandards) return errAEEventNotHandled;
    if (event.eventID == kAEMakeObjectsVisible) {
        // The item must be named by path, in formName, with nonempty key data.
        if (!event.hasDirectObject || event.directObject.keyForm != formName ||
            event.directObject.keyData.empty())
            return OSErr(paramErr);
        std::string path = ColonPathToNativePath(event.directObject.keyData);
        return rt::Desktop::RevealFile(path) ? OSErr(noErr) : OSErr(errAEEventFailed);
    }
    // Activate needs no direct object.
    if (event.eventID == kAEActivate)
        return rt::Desktop::ActivateFileManager() ? OSErr(noErr) : OSErr(errAEEventFailed);
    // Any other ID in the misc class is left unhandled.
    return errAEEventNotHandled;
}

}  // namespace hitoolbox
