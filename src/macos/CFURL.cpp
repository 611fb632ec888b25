/*
 * Builds and reads file URLs held by the shared CFObject base. A URL can be made from a path
 * string, a CFString path or a file reference, and read back as a file reference, its string or a
 * file item. The file-item conversions pass through FSRef in both directions.
 */
#include "macos/CFURL.h"

#include "macos/CFString.h"
#include "macos/FSRef.h"

namespace macos {

CFURL::CFURL(const CFStringPtr& path, CFURLPathStyle pathStyle, bool isDirectory) : CFObject(NoReference{}) {
    if (!path) throw rt::NilObjectException("Constructor: no path given");
    path->AssertValidObject("Constructor", "CFURL");
    // The path style and directory flag go to the framework unchanged.
    Adopt(CFURLCreateWithFileSystemPath(nullptr, static_cast<CFStringRef>(path->Handle()), pathStyle, isDirectory));
    AssertValidObject("Constructor", "CFURL");
}

CFURL::CFURL(const std::string& path, CFURLPathStyle pathStyle, bool isDirectory)
    : CFURL(std::make_shared<CFString>(path), pathStyle, isDirectory) {}

CFURL::CFURL(const std::shared_ptr<FSRef>& file) : CFObject(NoReference{}) {
    if (!file) throw CFNilObjectException("Constructor", "CFURL");
    if (!file->GetFSRefStruct()) throw rt::NilObjectException("Constructor: the file reference holds no record");
    Adopt(CFURLCreateFromFSRef(nullptr, file->GetFSRefStruct().get()));
    AssertValidObject("Constructor", "CFURL");
}

std::shared_ptr<FSRef> CFURL::GetFSRef() const {
    AssertValidObject("GetFSRef", "CFURL");
    auto record = std::make_shared<::FSRef>();
    // The record is allocated first and filled by the framework; a URL it cannot resolve gives
    // nullptr.
    if (!CFURLGetFSRef(static_cast<CFURLRef>(pCFObjectRef), record.get())) return nullptr;
    return std::make_shared<FSRef>(record);
}

CFStringPtr CFURL::GetString() const {
    AssertValidObject("GetString", "CFURL");
    CFStringRef s = CFURLGetString(static_cast<CFURLRef>(pCFObjectRef));
    if (!s) return nullptr;
    // Obtained by a Get call, so the wrapper retains its own count.
    return std::make_shared<CFString>(s, true);
}

std::optional<rt::FolderItem> CFURL::GetFolderItem() const {
    std::shared_ptr<FSRef> ref = GetFSRef();
    if (!ref) throw rt::NilObjectException("GetFolderItem: the URL names no existing item");
    return ref->GetFolderItem();
}

CFURL& CFURL::operator=(const rt::FolderItem& file) {
    // Given back once, and forgotten at once, so that a failure below cannot give it back again.
    if (pCFObjectRef && !pAlreadyDestroyed) CFRelease(pCFObjectRef);
    pCFObjectRef = nullptr;
    pAlreadyDestroyed = false;
    FSRef ref(file);
    // FSRef(file) raises for an item it cannot reference, leaving the object holding nothing.
    pCFObjectRef = CFURLCreateFromFSRef(nullptr, ref.GetFSRefStruct().get());
    AssertValidObject("Constructor", "CFURL");
    return *this;
}

}  // namespace macos
