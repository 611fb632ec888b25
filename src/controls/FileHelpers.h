#pragma once
// File checks and paths, showing a file in the file manager, bringing the file manager
// forward, and the delete icon of the filter list.
#include <string>

#include "controls/Pictures.h"
#include "platform/runtime/FolderItem.h"

namespace FileCommands {
// True when a reference is given and the file or folder exists.
bool FileIsOK(const rt::FolderItem& f);
// The path from the volume down with ":" between names (a folder ends in ":"). The root
// volume's name is empty, and a ":" inside a name is written "/".
std::string GetLongAbsolutePath(const rt::FolderItem& f);
// The same path with "/" between names: the native path (a folder ends in "/").
std::string GetDisplayPath(const rt::FolderItem& f);
// Shows the file selected in its folder's window; beeps when it cannot.
void RevealInFinder(const rt::FolderItem& f);
}  // namespace FileCommands

namespace AppleEvents {
// Brings the file manager to the front; beeps when it cannot.
void ActivateFinder();
}  // namespace AppleEvents

namespace Resources {
// The delete icon of the filter list, with its mask; null until loaded (or when missing).
extern PicturePtr DeleteIcon;
void LoadDeleteIcon();
}  // namespace Resources
