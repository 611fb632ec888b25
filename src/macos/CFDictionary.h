#pragma once
// Core Foundation dictionaries.
#include "macos/CFObject.h"

namespace macos {

class CFDictionary : public CFObject, public CFPropertyList {
public:
    CFDictionary(CFTypeRef reference, bool retain) : CFObject(reference, retain) {}

protected:
    explicit CFDictionary(NoReference n) : CFObject(n) {}
};

using CFDictionaryPtr = std::shared_ptr<CFDictionary>;

}  // namespace macos
