#pragma once
// Core Foundation dictionaries. Keys and values come out wrapped (new wrappers with counts of
// their own) or raw (bare references, no count taken). Dictionaries these classes create
// retain their keys and values and match keys by value.
#include <vector>

#include "macos/CFObject.h"

namespace macos {

class CFMutableDictionary;

class CFDictionary : public CFObject, public CFPropertyList {
public:
    CFDictionary(CFTypeRef reference, bool retain) : CFObject(reference, retain) {}
    // Key i belongs to value i. Missing buffers raise CFNilObjectException.
    CFDictionary(const CFTypeRef* keys, const CFTypeRef* values, CFIndex count);
    // As many entries as keys; a values list shorter than the keys raises
    // rt::OutOfBoundsException, a nil element rt::NilObjectException. Empty lists give an
    // empty dictionary.
    CFDictionary(const std::vector<CFObjectPtr>& keys, const std::vector<CFObjectPtr>& values);

    std::shared_ptr<CFMutableDictionary> GetMutableCopy() const;
    CFIndex Count() const;
    CFObjectPtr Value(const CFObjectPtr& key) const;     // nullptr when absent
    CFTypeRef RawValue(CFTypeRef key) const;             // nullptr when absent
    bool HasKey(CFTypeRef key) const;
    bool HasKey(const CFObjectPtr& key) const;
    // Makes the applier the module's current one (CoreFoundation::CustomDictionaryApplier) and
    // hands it each entry. Walks may nest: each carries its own applier and context. An error
    // the applier raises ends the walk and is raised again here.
    void ApplyFunction(std::shared_ptr<iCFDictionaryApplier> applier, intptr_t context) const;
    void GetRawKeysAndValues(std::vector<CFTypeRef>& keys, std::vector<CFTypeRef>& values) const;
    void GetKeysAndValues(std::vector<CFObjectPtr>& keys, std::vector<CFObjectPtr>& values) const;
    std::vector<CFTypeRef> GetRawKeys() const;
    std::vector<CFObjectPtr> GetKeys() const;
    std::vector<CFTypeRef> GetRawValues() const;
    std::vector<CFObjectPtr> GetValues() const;

protected:
    explicit CFDictionary(NoReference n) : CFObject(n) {}
};

class CFMutableDictionary : public CFDictionary {
public:
    CFMutableDictionary(CFTypeRef reference, bool retain) : CFDictionary(reference, retain) {}
    CFMutableDictionary();   // an empty mutable dictionary

    // A nil value removes the key.
    void SetValue(const CFObjectPtr& key, const CFObjectPtr& value);
    void SetRawValue(CFTypeRef key, CFTypeRef value);
    void Remove(const CFObjectPtr& key);
    void RemoveRaw(CFTypeRef key);
    void RemoveAll();

protected:
    explicit CFMutableDictionary(NoReference n) : CFDictionary(n) {}
    CFMutableDictionaryRef Mutable() const {
        return static_cast<CFMutableDictionaryRef>(const_cast<void*>(pCFObjectRef));
    }
};

using CFDictionaryPtr = std::shared_ptr<CFDictionary>;
using CFMutableDictionaryPtr = std::shared_ptr<CFMutableDictionary>;

}  // namespace macos
