#pragma once
// An alias of a file: made for a file reference, resolved back to one after the file moved,
// and kept as bytes. The object owns its handle and disposes of it once.
//
// LastError: 0 success, 2 a missing handle or argument, 3 a buffer not made, negative the
// alias call's result (fnfErr when the file cannot be found, paramErr for bytes that are no
// alias record).
#include <memory>
#include <string>

#include "platform/carbon/Aliases.h"

namespace macos {

class FSRef;

class AliasData {
public:
    explicit AliasData(AliasHandle handle);   // adopts the handle
    // A new alias of target, relative to relativeTo when given. A nil target raises
    // rt::NilObjectException, and so does an alias that could not be made.
    AliasData(const std::shared_ptr<FSRef>& target, const std::shared_ptr<FSRef>& relativeTo);
    // Restores an alias from its stored bytes; without memory for them the object holds none.
    explicit AliasData(const std::string& data);
    ~AliasData();
    AliasData(const AliasData&) = delete;
    AliasData& operator=(const AliasData&) = delete;

    AliasHandle Handle() const { return pAliasHandle; }
    int32_t LastError() const { return pLastError; }
    // wasChanged is set only when the alias resolves.
    std::shared_ptr<FSRef> Resolve(bool& wasChanged);
    std::shared_ptr<FSRef> Resolve(const std::shared_ptr<FSRef>& relativeTo, bool& wasChanged);
    // The alias's bytes, exactly as many as its handle holds.
    std::string GetData() const;

private:
    std::shared_ptr<FSRef> DoResolve(const ::FSRef* from, bool& wasChanged);
    AliasHandle pAliasHandle = nullptr;
    int32_t pLastError = 0;
};

}  // namespace macos
