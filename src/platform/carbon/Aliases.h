#pragma once
// Memory Manager handles, and aliases: records that find a file again after it moved.
#include "platform/carbon/CarbonFiles.h"

#ifdef __cplusplus
extern "C" {
#endif

// Handles: a block reached through a master pointer. Only handles made here are accepted;
// anything else is answered with nilHandleErr and left alone.
Handle NewHandle(Size byteCount);
void DisposeHandle(Handle h);
Size GetHandleSize(Handle h);
void SetHandleSize(Handle h, Size newSize);
void HLock(Handle h);
void HUnlock(Handle h);
OSErr MemError(void);

typedef Handle AliasHandle;

// An alias keeps the target's path, device and inode, and, when made relative to a file,
// the way from that file's folder to the target.
OSErr FSNewAlias(const FSRef* fromFile, const FSRef* target, AliasHandle* inAlias);
OSErr FSNewAliasMinimal(const FSRef* target, AliasHandle* inAlias);
// Finds the target: by its path, then by the way from fromFile, then by searching the
// target's volume for its inode outwards from where it was (a bounded search, following no
// links). When found elsewhere the record is brought up to date and wasChanged set. An
// alias record that is not well formed gives paramErr.
OSErr FSResolveAlias(const FSRef* fromFile, AliasHandle alias, FSRef* target, Boolean* wasChanged);

#ifdef __cplusplus
}

namespace carbonfs {
// How many folder entries one alias search may look at.
constexpr size_t kAliasSearchLimit = 200000;
}
#endif
