#pragma once
// The base of every Core Foundation wrapper, and the module that completes it: the factory
// that wraps a bare reference in the class of its kind, the shared callback tables of the
// containers the wrappers create, and the trampoline that hands dictionary entries to an
// object of ours.
//
// Ownership rule of the whole library: a wrapper owns exactly one count on its reference and
// gives it back exactly once, when it is destroyed. Construct with retain false for the
// result of a Create or Copy function, with retain true for a reference that is lent (read
// out of a container, handed in by the system). Wrappers are shared, never copied.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/cflite/CoreFoundation.h"
#include "platform/runtime/RuntimeException.h"

namespace macos {

// A wrapper that holds or obtained no reference. The message stays empty; the two fields
// say where it arose.
class CFException : public rt::RuntimeException {
public:
    CFException(const std::string& methodName, const std::string& className)
        : rt::RuntimeException(std::string()), ClassName(className), MethodName(methodName) {}
    std::string ClassName;
    std::string MethodName;
};

class CFNilObjectException : public CFException {
public:
    using CFException::CFException;
};

// Marks the wrappers of property-list kinds.
class CFPropertyList {
public:
    virtual ~CFPropertyList() = default;
};

class CFObject {
public:
    // Takes the reference over; raises CFNilObjectException ("Constructor", "CFObject") for a
    // null reference before any count is taken.
    CFObject(CFTypeRef reference, bool retain);
    virtual ~CFObject();
    CFObject(const CFObject&) = delete;
    CFObject& operator=(const CFObject&) = delete;

    CFTypeRef Handle() const { return pCFObjectRef; }
    CFTypeRef GetReference() const { return pCFObjectRef; }
    void AssertValidObject(const std::string& methodName, const std::string& className) const;
    CFIndex GetRetainCount() const;
    CFTypeID ID() const;
    bool Equals(const std::shared_ptr<CFObject>& other) const;

protected:
    struct NoReference {};
    // A wrapper that holds nothing yet; the subclass constructor stores what it creates.
    explicit CFObject(NoReference) {}
    // Stores a reference the wrapper now owns (a Create or Copy result), releasing any held one.
    void Adopt(CFTypeRef created);

    CFTypeRef pCFObjectRef = nullptr;
    bool pAlreadyDestroyed = false;
};

using CFObjectPtr = std::shared_ptr<CFObject>;

// One entry of the factory: wraps references of one Core Foundation kind.
class iCFConstructor {
public:
    virtual ~iCFConstructor() = default;
    virtual CFObjectPtr CreateObject(CFTypeRef reference) = 0;
    virtual CFTypeID TypeID() = 0;
};

// Receives a dictionary's entries (CFDictionary::ApplyFunction).
class iCFDictionaryApplier {
public:
    virtual ~iCFDictionaryApplier() = default;
    virtual void Apply(const CFObjectPtr& key, const CFObjectPtr& value, intptr_t context) = 0;
};

namespace CoreFoundation {

// Wraps a reference in the wrapper class of its kind (a mutable kind comes back as its
// immutable class); null gives nullptr. A kind without a wrapper class raises
// rt::KeyNotFoundException and takes no count.
CFObjectPtr CreateObjectFromReference(CFTypeRef reference, bool retain);
CFTypeID GetTypeOfObject(CFTypeRef reference);
void InitFactory();
void Retain(CFTypeRef reference);

const void* RetainCallback(CFAllocatorRef allocator, const void* value);
void ReleaseCallback(CFAllocatorRef allocator, const void* value);
CFStringRef CopyDescriptionCallback(const void* value);
// A null value on either side compares unequal and hashes to 0, so that a look-up with a
// null key answers "not found".
Boolean EqualCallback(const void* value1, const void* value2);
CFHashCode HashCallback(const void* value);

// Built on the first call; the same table afterwards.
const CFArrayCallBacks* ArrayCallbacks();
const CFDictionaryKeyCallBacks* DictionaryKeyCallbacks();
const CFDictionaryValueCallBacks* DictionaryValueCallbacks();

// The applier of the latest dictionary walk; nullptr at start. It is kept (and kept alive)
// until the next walk, or CustomDictionaryApplier, replaces it. The trampoline falls back on
// it only when a walk hands it no application of its own.
extern std::shared_ptr<iCFDictionaryApplier> pCurDictionaryApplier;
void CustomDictionaryApplier(std::shared_ptr<iCFDictionaryApplier> applier);

// What one dictionary walk hands to the trampoline as its context: each walk carries its
// own applier, so walks may nest although the module keeps one current applier. An error
// the applier raises ends the walk and is raised again to the walk's caller.
struct DictionaryApplication {
    iCFDictionaryApplier* applier = nullptr;
    intptr_t context = 0;
    std::exception_ptr error;
};
// With a null application the entries go to pCurDictionaryApplier, with the context 0, and
// an error it raises passes straight to the caller of the walk.
void DictionaryApplierFunction(const void* key, const void* value, void* application);
CFDictionaryApplierFunction GetDictionaryApplierFunction();

}  // namespace CoreFoundation

}  // namespace macos
