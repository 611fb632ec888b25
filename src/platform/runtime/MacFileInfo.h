#pragma once
// The four-character file type and creator that the desktop used to tell its file kinds
// apart. Linux keeps them as extended attributes of the file ("user.mac.type",
// "user.mac.creator"); a file system without user attributes simply keeps none.
#include <string>

namespace rt {

// True when both attributes were written.
bool SetMacTypeAndCreator(const std::string& path, const std::string& type, const std::string& creator);
// Empty texts when the file has none.
std::string MacType(const std::string& path);
std::string MacCreator(const std::string& path);

}  // namespace rt
