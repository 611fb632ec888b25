#include "macos/CFBundle.h"

#include "macos/CFString.h"
#include "macos/CFURL.h"

namespace macos {

CFBundle::CFBundle() : CFObject(NoReference{}) {
    CFBundleRef main = CFBundleGetMainBundle();
    if (main) CFRetain(main);
    Adopt(main);
    AssertValidObject("Constructor", "CFBundle");
}

CFBundle::CFBundle(const CFURLPtr& url) : CFObject(NoReference{}) {
    if (!url) throw rt::NilObjectException("Constructor: no URL given");
    Adopt(CFBundleCreate(nullptr, static_cast<CFURLRef>(url->Handle())));
    AssertValidObject("Constructor", "CFBundle");
}

void* CFBundle::GetDataPointerForNameAsAddress(const CFStringPtr& name) const {
    AssertValidObject("GetDataPointerForName", "CFBundle");
    if (!name) throw rt::NilObjectException("GetDataPointerForName: no name given");
    name->AssertValidObject("GetDataPointerForName", "CFBundle");
    return CFBundleGetDataPointerForName(static_cast<CFBundleRef>(const_cast<void*>(pCFObjectRef)),
                                         static_cast<CFStringRef>(name->Handle()));
}

}  // namespace macos
