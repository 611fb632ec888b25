#pragma once
// Core Foundation data: runs of bytes, moved to and from byte strings (std::string holding
// bytes, no encoding) and buffers; and property lists read out of their bytes. Ranges
// outside the data raise rt::OutOfBoundsException.
#include "macos/CFObject.h"

namespace macos {

class CFMutableData;

class CFData : public CFObject, public CFPropertyList {
public:
    CFData(CFTypeRef reference, bool retain) : CFObject(reference, retain) {}
    CFData();                                        // empty data
    CFData(const uint8_t* bytes, CFIndex length);    // nullptr with a length other than 0 raises
    explicit CFData(const std::string& bytes);

    static std::shared_ptr<CFData> Operator_Convert(const std::string& bytes);
    operator std::string() const { return GetBytesAsString(); }

    CFIndex Length() const;
    std::shared_ptr<CFMutableData> GetMutableCopy() const;
    std::string Value() const { return GetBytes(0, 0); }
    // count 0 means all; a count beyond the end is cut to the end.
    std::string Value(CFIndex offset, CFIndex count) const { return GetBytes(offset, count); }
    // The root object of the property list the bytes hold (XML or binary), or nullptr with
    // the reader's reason in errorText.
    CFObjectPtr CreateObjectFromPropertyList(std::string& errorText) const;

protected:
    explicit CFData(NoReference n) : CFObject(n) {}
    std::string GetBytes(CFIndex offset, CFIndex count) const;
    std::string GetBytesAsString() const { return GetBytes(0, 0); }
};

class CFMutableData : public CFData {
public:
    CFMutableData(CFTypeRef reference, bool retain) : CFData(reference, retain) {}
    CFMutableData();                                   // empty mutable data
    explicit CFMutableData(const std::string& bytes);  // mutable data holding the bytes

    void Append(const std::string& bytes);
    void Append(const uint8_t* bytes, CFIndex count);  // nullptr raises
    void Delete(CFIndex start, CFIndex length);
    void SetLength(CFIndex length);                     // cuts, or adds zero bytes
    void IncreaseLength(CFIndex extra);
    // Without bytes the range is deleted.
    void ReplaceBytes(CFIndex start, CFIndex length, const std::string* bytes);

protected:
    explicit CFMutableData(NoReference n) : CFData(n) {}
};

using CFDataPtr = std::shared_ptr<CFData>;
using CFMutableDataPtr = std::shared_ptr<CFMutableData>;

}  // namespace macos
