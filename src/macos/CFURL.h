#pragma once
// Core Foundation URLs of files, converted between the three ways the program names a file:
// a path with its path style, a file reference (FSRef) and a file item.
#include <optional>

#include "macos/CFObject.h"
#include "platform/runtime/FolderItem.h"

namespace macos {

class CFString;
class FSRef;

class CFURL : public CFObject {
public:
    CFURL(CFTypeRef reference, bool retain) : CFObject(reference, retain) {}
    // pathStyle: 0 POSIX, 1 HFS, 2 Windows.
    CFURL(const std::shared_ptr<CFString>& path, CFURLPathStyle pathStyle, bool isDirectory);
    CFURL(const std::string& path, CFURLPathStyle pathStyle, bool isDirectory);
    explicit CFURL(const std::shared_ptr<FSRef>& file);

    // The reference of the item the URL names; nullptr when it names none.
    std::shared_ptr<FSRef> GetFSRef() const;
    // The URL's own string, with a count of the wrapper's own.
    std::shared_ptr<CFString> GetString() const;
    // The item the URL names. A URL that names no existing item raises
    // rt::NilObjectException; an item that cannot be found by its reference gives nullopt.
    std::optional<rt::FolderItem> GetFolderItem() const;
    std::optional<rt::FolderItem> Operator_Convert() const { return GetFolderItem(); }
    // Makes the URL name the file item instead. The held reference is given back first; when
    // no URL can be made for the item the object holds none and the error is raised.
    CFURL& operator=(const rt::FolderItem& file);
    void Operator_Convert(const rt::FolderItem& file) { *this = file; }

protected:
    explicit CFURL(NoReference n) : CFObject(n) {}
};

using CFURLPtr = std::shared_ptr<CFURL>;

}  // namespace macos
