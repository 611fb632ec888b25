#include "macos/CFURL.h"

#include "macos/CFString.h"

namespace macos {

CFURL::CFURL(const CFStringPtr& path, CFURLPathStyle pathStyle, bool isDirectory) : CFObject(NoReference{}) {
    if (!path) throw rt::NilObjectException("Constructor: no path given");
    path->AssertValidObject("Constructor", "CFURL");
    Adopt(CFURLCreateWithFileSystemPath(nullptr, static_cast<CFStringRef>(path->Handle()), pathStyle, isDirectory));
    AssertValidObject("Constructor", "CFURL");
}

CFURL::CFURL(const std::string& path, CFURLPathStyle pathStyle, bool isDirectory)
    : CFURL(std::make_shared<CFString>(path), pathStyle, isDirectory) {}

CFStringPtr CFURL::GetString() const {
    AssertValidObject("GetString", "CFURL");
    CFStringRef s = CFURLGetString(static_cast<CFURLRef>(pCFObjectRef));
    if (!s) return nullptr;
    return std::make_shared<CFString>(s, true);
}

}  // namespace macos
