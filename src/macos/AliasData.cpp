/*
 * Wraps an Alias Manager handle, which is adopted, made from a target file reference, or rebuilt
 * from stored bytes, and disposed of by the destructor. Both Resolve overloads check their inputs
 * and pass to DoResolve. Each failing step leaves its code in pLastError for LastError.
 */
#include "macos/AliasData.h"

#include <cstring>

#include "macos/FSRef.h"

namespace macos {

AliasData::AliasData(AliasHandle handle) : pAliasHandle(handle) {}

AliasData::AliasData(const std::shared_ptr<FSRef>& target, const std::shared_ptr<FSRef>& relativeTo) {
    // Code 2 is recorded before raising, so LastError tells a missing target apart from a failed
    // alias call.
    if (!target || !target->GetFSRefStruct()) {
        pLastError = 2;
        throw rt::NilObjectException("AliasData: no target given");
    }
    AliasHandle h = nullptr;
    // With a valid base, the alias also records the path relative to it. Otherwise only the
    // minimal record of the target is made.
    if (relativeTo && relativeTo->GetFSRefStruct())
        pLastError = FSNewAlias(relativeTo->GetFSRefStruct().get(), target->GetFSRefStruct().get(), &h);
    else
        pLastError = FSNewAliasMinimal(target->GetFSRefStruct().get(), &h);
    // Success is judged by the handle, not by the result code. The code goes into the message.
    if (!h) throw rt::NilObjectException("AliasData: the alias could not be made (" + std::to_string(pLastError) + ")");
    pAliasHandle = h;
}

AliasData::AliasData(const std::string& data) {
    ::Handle h = NewHandle(Size(data.size()));
    if (!h) return;
    // The handle is locked so the block cannot move while the bytes are copied into it.
    HLock(h);
    std::memcpy(*h, data.data(), data.size());
    HUnlock(h);
    pAliasHandle = h;
}

AliasData::~AliasData() {
    if (pAliasHandle) DisposeHandle(pAliasHandle);
}

// A null from resolves without a base. On failure, nullptr comes back and wasChanged keeps its old
// value.
std::shared_ptr<FSRef> AliasData::DoResolve(const ::FSRef* from, bool& wasChanged) {
    auto record = std::make_shared<::FSRef>();
    Boolean changed = false;
    pLastError = FSResolveAlias(from, pAliasHandle, record.get(), &changed);
    if (pLastError) return nullptr;
    wasChanged = changed;
    return std::make_shared<FSRef>(record);
}

std::shared_ptr<FSRef> AliasData::Resolve(bool& wasChanged) {
    if (!pAliasHandle) {
        pLastError = 2;
        return nullptr;
    }
    return DoResolve(nullptr, wasChanged);
}

std::shared_ptr<FSRef> AliasData::Resolve(const std::shared_ptr<FSRef>& relativeTo, bool& wasChanged) {
    // A base without a file reference struct is treated like a missing handle: code 2 and nullptr.
    if (!pAliasHandle || !relativeTo || !relativeTo->GetFSRefStruct()) {
        pLastError = 2;
        return nullptr;
    }
    return DoResolve(relativeTo->GetFSRefStruct().get(), wasChanged);
}

std::string AliasData::GetData() const {
    if (!pAliasHandle) throw rt::NilObjectException("GetData: no alias");
    HLock(pAliasHandle);
    Size size = GetHandleSize(pAliasHandle);
    std::string out;
    // If the size query failed, an empty string comes back, and the handle is still unlocked.
    if (MemError() == noErr) out.assign(*pAliasHandle, size_t(size));
    HUnlock(pAliasHandle);
    return out;
}

}  // namespace macos
