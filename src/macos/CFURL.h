#pragma once
// Core Foundation URLs of files: made from a path (with its path style) and turned back into
// the program's text.
#include "macos/CFObject.h"

namespace macos {

class CFString;

class CFURL : public CFObject {
public:
    CFURL(CFTypeRef reference, bool retain) : CFObject(reference, retain) {}
    // pathStyle: 0 POSIX, 1 HFS, 2 Windows.
    CFURL(const std::shared_ptr<CFString>& path, CFURLPathStyle pathStyle, bool isDirectory);
    CFURL(const std::string& path, CFURLPathStyle pathStyle, bool isDirectory);

    // The URL's own string, with a count of the wrapper's own.
    std::shared_ptr<CFString> GetString() const;

protected:
    explicit CFURL(NoReference n) : CFObject(n) {}
};

using CFURLPtr = std::shared_ptr<CFURL>;

}  // namespace macos
