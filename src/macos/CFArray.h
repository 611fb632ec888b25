#pragma once
// Core Foundation arrays. Elements come out wrapped (a new wrapper with a count of its own)
// or raw (the bare reference, no count taken). Arrays these classes create retain what they
// hold. Indexes count from 0; an index that must name an element and names none raises
// rt::OutOfBoundsException.
#include <vector>

#include "macos/CFObject.h"

namespace macos {

class CFMutableArray;

class CFArray : public CFObject, public CFPropertyList {
public:
    CFArray(CFTypeRef reference, bool retain) : CFObject(reference, retain) {}
    CFArray();                                              // an empty immutable array
    explicit CFArray(const std::vector<CFObjectPtr>& values);
    CFArray(const CFTypeRef* values, CFIndex count);

    CFIndex Count() const;
    CFObjectPtr Value(CFIndex index) const;
    std::vector<CFObjectPtr> Values(CFIndex start, CFIndex count) const;
    CFTypeRef RawValue(CFIndex index) const;
    // The range is clamped to the array (a negative start counts as 0).
    std::vector<CFTypeRef> RawValues(CFIndex start, CFIndex count) const;
    std::shared_ptr<CFMutableArray> GetMutableCopy() const;

protected:
    explicit CFArray(NoReference n) : CFObject(n) {}
    void CreateFrom(const CFTypeRef* values, CFIndex count, const char* className);
};

class CFMutableArray : public CFArray {
public:
    CFMutableArray(CFTypeRef reference, bool retain) : CFArray(reference, retain) {}
    CFMutableArray();                                            // an empty mutable array
    explicit CFMutableArray(const std::vector<CFObjectPtr>& values);   // mutable, holding them

    void Append(const CFObjectPtr& value);
    void RawAppend(CFTypeRef value);
    // The index is clamped to 0 .. Count.
    void Insert(CFIndex index, const CFObjectPtr& value);
    void RawInsert(CFIndex index, CFTypeRef value);
    // The index is clamped into the elements; on an empty array there is none to replace.
    void SetValue(CFIndex index, const CFObjectPtr& value);
    void SetRawValue(CFIndex index, CFTypeRef value);
    // An index outside the array changes nothing.
    void Remove(CFIndex index);
    void RemoveAll();
    void Exchange(CFIndex index1, CFIndex index2);

protected:
    explicit CFMutableArray(NoReference n) : CFArray(n) {}
    CFMutableArrayRef Mutable() const { return static_cast<CFMutableArrayRef>(const_cast<void*>(pCFObjectRef)); }
    CFIndex ClampForInsert(CFIndex index) const;
    CFIndex ClampForSet(CFIndex index, const char* method) const;
};

using CFArrayPtr = std::shared_ptr<CFArray>;
using CFMutableArrayPtr = std::shared_ptr<CFMutableArray>;

}  // namespace macos
