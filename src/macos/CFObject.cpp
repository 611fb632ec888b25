/*
 * Implements the wrapper's ownership rule and the module around it. A CFObject holds one count,
 * taken at construction or through Adopt, and releases it once in its destructor.
 * CreateObjectFromReference looks up the reference's type ID in a factory map built on first use,
 * takes any requested count, and has the matching Entry build the wrapper. The callback tables let
 * created containers retain and compare entries, and the trampoline turns each dictionary entry
 * into two wrappers for an applier.
 */
#include "macos/CFObject.h"

#include <map>

#include "macos/CFArray.h"
#include "macos/CFBundle.h"
#include "macos/CFData.h"
#include "macos/CFDictionary.h"
#include "macos/CFString.h"
#include "macos/CFURL.h"
#include "macos/CFValues.h"

namespace macos {

CFObject::CFObject(CFTypeRef reference, bool retain) : pCFObjectRef(reference) {
    // The check runs before the retain, so a null reference raises having taken no count; the
    // initializer has already stored the reference for the check to see.
    AssertValidObject("Constructor", "CFObject");
    if (retain) CoreFoundation::Retain(reference);
}

CFObject::~CFObject() {
    // pAlreadyDestroyed keeps the count from being released twice.
    if (!pAlreadyDestroyed && pCFObjectRef) {
        CFRelease(pCFObjectRef);
        pAlreadyDestroyed = true;
    }
}

void CFObject::Adopt(CFTypeRef created) {
    // On a wrapper built with NoReference nothing is held yet, so nothing is released; a null
    // created leaves the wrapper empty.
    if (pCFObjectRef && !pAlreadyDestroyed) CFRelease(pCFObjectRef);
    pCFObjectRef = created;
    pAlreadyDestroyed = false;
}

void CFObject::AssertValidObject(const std::string& methodName, const std::string& className) const {
    if (!pCFObjectRef) throw CFNilObjectException(methodName, className);
}

CFIndex CFObject::GetRetainCount() const {
    AssertValidObject("GetRetainCount", "CFObject");
    return CFGetRetainCount(pCFObjectRef);
}

// An empty wrapper gives type 0 here rather than raising.
CFTypeID CFObject::ID() const { return CoreFoundation::GetTypeOfObject(pCFObjectRef); }

bool CFObject::Equals(const std::shared_ptr<CFObject>& other) const {
    AssertValidObject("Equals", "CFObject");
    if (!other) throw rt::NilObjectException("Equals: no object to compare with");
    other->AssertValidObject("Equals", "CFObject");
    // CFEqual compares by value, not by identity.
    return CFEqual(pCFObjectRef, other->pCFObjectRef);
}

namespace CoreFoundation {
namespace {

template <class Wrapper, CFTypeID (*KindID)()>
class Entry : public iCFConstructor {
public:
    CFObjectPtr CreateObject(CFTypeRef reference) override {
        // retain false: CreateObjectFromReference has already taken any count its caller asked
        // for.
        return std::make_shared<Wrapper>(reference, false);
    }
    CFTypeID TypeID() override { return KindID(); }
};

std::unique_ptr<std::map<CFTypeID, std::shared_ptr<iCFConstructor>>> pFactory;

}  // namespace

CFTypeID GetTypeOfObject(CFTypeRef reference) { return reference ? CFGetTypeID(reference) : 0; }

void InitFactory() {
    pFactory = std::make_unique<std::map<CFTypeID, std::shared_ptr<iCFConstructor>>>();
    std::shared_ptr<iCFConstructor> entries[] = {
        std::make_shared<Entry<CFString, CFStringGetTypeID>>(),
        std::make_shared<Entry<CFData, CFDataGetTypeID>>(),
        std::make_shared<Entry<CFBoolean, CFBooleanGetTypeID>>(),
        std::make_shared<Entry<CFURL, CFURLGetTypeID>>(),
        std::make_shared<Entry<CFBundle, CFBundleGetTypeID>>(),
        std::make_shared<Entry<CFNumber, CFNumberGetTypeID>>(),
        std::make_shared<Entry<CFDate, CFDateGetTypeID>>(),
        std::make_shared<Entry<CFArray, CFArrayGetTypeID>>(),
        std::make_shared<Entry<CFDictionary, CFDictionaryGetTypeID>>(),
    };
    for (auto& e : entries) (*pFactory)[e->TypeID()] = e;
}

CFObjectPtr CreateObjectFromReference(CFTypeRef reference, bool retain) {
    if (!reference) return nullptr;
    // The map is built on the first look-up.
    if (!pFactory) InitFactory();
    CFTypeID type = GetTypeOfObject(reference);
    auto it = pFactory->find(type);
    if (it == pFactory->end())
        throw rt::KeyNotFoundException("No wrapper class for Core Foundation type " + std::to_string(type));
    // The count is taken only after a wrapper class is found, and it is given back if building the
    // wrapper throws, so a failure leaves the count unchanged.
    if (retain) Retain(reference);
    try {
        return it->second->CreateObject(reference);
    } catch (...) {
        if (retain) CFRelease(reference);
        throw;
    }
}

void Retain(CFTypeRef reference) {
    if (reference) CFRetain(reference);
}

// Each callback passes null through or answers for it without calling Core Foundation.
const void* RetainCallback(CFAllocatorRef, const void* value) {
    if (value) CFRetain(value);
    return value;
}

void ReleaseCallback(CFAllocatorRef, const void* value) {
    if (value) CFRelease(value);
}

CFStringRef CopyDescriptionCallback(const void* value) { return value ? CFCopyDescription(value) : nullptr; }

Boolean EqualCallback(const void* value1, const void* value2) {
    if (!value1 || !value2) return false;
    return CFEqual(value1, value2);
}

CFHashCode HashCallback(const void* value) { return value ? CFHash(value) : 0; }

const CFArrayCallBacks* ArrayCallbacks() {
    // A version 0 table; the static is built once, and its address is handed out on every call.
    static const CFArrayCallBacks table = {0, RetainCallback, ReleaseCallback, CopyDescriptionCallback,
                                           EqualCallback};
    return &table;
}

const CFDictionaryKeyCallBacks* DictionaryKeyCallbacks() {
    static const CFDictionaryKeyCallBacks table = {0, RetainCallback, ReleaseCallback, CopyDescriptionCallback,
                                                   EqualCallback, HashCallback};
    return &table;
}

const CFDictionaryValueCallBacks* DictionaryValueCallbacks() {
    static const CFDictionaryValueCallBacks table = {0, RetainCallback, ReleaseCallback, CopyDescriptionCallback,
                                                     EqualCallback};
    return &table;
}

std::shared_ptr<iCFDictionaryApplier> pCurDictionaryApplier;

void CustomDictionaryApplier(std::shared_ptr<iCFDictionaryApplier> applier) {
    pCurDictionaryApplier = std::move(applier);
}

void DictionaryApplierFunction(const void* key, const void* value, void* application) {
    auto* call = static_cast<DictionaryApplication*>(application);
    if (!call) {
        // Held for the call: an applier that starts a walk of its own replaces the slot.
        std::shared_ptr<iCFDictionaryApplier> current = pCurDictionaryApplier;
        if (!current) return;
        CFObjectPtr k = CreateObjectFromReference(key, true);
        CFObjectPtr v = CreateObjectFromReference(value, true);
        current->Apply(k, v, 0);
        return;
    }
    // Once an error is stored, later entries are skipped, since the walk itself cannot be stopped
    // early.
    if (!call->applier || call->error) return;
    try {
        CFObjectPtr k = CreateObjectFromReference(key, true);
        CFObjectPtr v = CreateObjectFromReference(value, true);
        call->applier->Apply(k, v, call->context);
    } catch (...) {
        // The exception is stored instead of propagating through CFDictionaryApplyFunction;
        // ApplyFunction raises it again after the walk.
        call->error = std::current_exception();
    }
}

CFDictionaryApplierFunction GetDictionaryApplierFunction() { return &DictionaryApplierFunction; }

}  // namespace CoreFoundation
}  // namespace macos
