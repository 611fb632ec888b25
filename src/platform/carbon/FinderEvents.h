#pragma once
// Apple events to the file manager, which stands in for the Finder: "make visible" (reveal a
// file selected in its folder) and "activate". Delivered through the runtime's Desktop
// (D-Bus), never through a shell. Also the conversion between native paths and the
// colon-separated notation the events carry.
#include <QString>
#include <string>

#include "platform/carbon/ToolboxTypes.h"

namespace hitoolbox {

constexpr FourCharCode kFinderSignature = FourCC("MACS");
constexpr FourCharCode kAEMiscStandards = FourCC("misc");
constexpr FourCharCode kAEMakeObjectsVisible = FourCC("mvis");
constexpr FourCharCode kAEActivate = FourCC("actv");
constexpr FourCharCode keyDirectObject = FourCC("----");
constexpr FourCharCode cObject = FourCC("cobj");
constexpr FourCharCode formName = FourCC("name");
constexpr OSErr errAEEventNotHandled = -1708;
constexpr OSErr connectionInvalid = -609;

struct AEObjectSpecifier {
    FourCharCode desiredClass = 0;
    FourCharCode keyForm = 0;
    std::string keyData;   // for formName: the item's path in colon notation
};

struct AppleEvent {
    FourCharCode eventClass = 0;
    FourCharCode eventID = 0;
    FourCharCode targetSignature = 0;
    bool hasDirectObject = false;
    AEObjectSpecifier directObject;
};

OSErr AECreateAppleEvent(FourCharCode eventClass, FourCharCode eventID, FourCharCode targetSignature,
                         AppleEvent* result);
OSErr AEPutDirectObject(AppleEvent* event, const AEObjectSpecifier& object);
// Delivers the event; noErr when the receiver acted on it.
OSErr AESend(const AppleEvent& event);

// "/home/ann/Maps/" <-> ":home:ann:Maps:". The root volume's name is empty, so an absolute
// native path becomes a colon path that begins with ":"; a ":" inside a name is written "/"
// in colon notation and back. A trailing separator (a folder) is kept.
std::string NativePathToColonPath(const std::string& nativePath);
std::string ColonPathToNativePath(const std::string& colonPath);

}  // namespace hitoolbox
