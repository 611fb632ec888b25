#pragma once
// Core Foundation bundles: a folder with its description, resources and code.
#include "macos/CFObject.h"

namespace macos {

class CFString;
class CFURL;

class CFBundle : public CFObject {
public:
    CFBundle(CFTypeRef reference, bool retain) : CFObject(reference, retain) {}
    CFBundle();                                          // the main bundle
    explicit CFBundle(const std::shared_ptr<CFURL>& url);

    // The address of a datum the bundle's code exports; 0 when it has no such symbol.
    void* GetDataPointerForNameAsAddress(const std::shared_ptr<CFString>& name) const;
    uintptr_t GetDataPointerForNameAsInteger(const std::shared_ptr<CFString>& name) const {
        return reinterpret_cast<uintptr_t>(GetDataPointerForNameAsAddress(name));
    }

protected:
    explicit CFBundle(NoReference n) : CFObject(n) {}
    bool pDebugMode = false;
};

using CFBundlePtr = std::shared_ptr<CFBundle>;

}  // namespace macos
