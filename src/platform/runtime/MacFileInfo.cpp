/*
 * Keeps a file's type and creator as the extended attributes user.mac.type and user.mac.creator,
 * written with setxattr and read back with getxattr.
 */
#include "MacFileInfo.h"

#include <sys/xattr.h>

namespace rt {

namespace {
std::string readAttr(const std::string& path, const char* name) {
    char buf[64];
    // A missing attribute, an error or a value longer than 64 bytes all give an empty text.
    ssize_t n = getxattr(path.c_str(), name, buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}
}  // namespace

bool SetMacTypeAndCreator(const std::string& path, const std::string& type, const std::string& creator) {
    // The creator first, then the type, as the desktop wrote them.
    bool ok = setxattr(path.c_str(), "user.mac.creator", creator.data(), creator.size(), 0) == 0;
    // The call comes before && ok, so the type is still written when the creator failed.
    ok = setxattr(path.c_str(), "user.mac.type", type.data(), type.size(), 0) == 0 && ok;
    return ok;
}

std::string MacType(const std::string& path) { return readAttr(path, "user.mac.type"); }
std::string MacCreator(const std::string& path) { return readAttr(path, "user.mac.creator"); }

}  // namespace rt
