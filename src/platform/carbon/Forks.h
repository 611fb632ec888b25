#pragma once
// Forks of a file: the data fork is the file itself; the resource fork lives in a companion
// file "._name" beside it (laid out in Forks.cpp), since extended attributes here are too
// small to hold one.
#include "platform/carbon/CarbonFiles.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    fsCurPerm = 0,
    fsRdPerm = 1,
    fsWrPerm = 2,
    fsRdWrPerm = 3,
};

enum {
    fsAtMark = 0,
    fsFromStart = 1,
    fsFromLEOF = 2,
    fsFromMark = 3,
};

// The parameter block of the fork calls. Addresses are pointer-wide, sizes 64-bit.
typedef struct FSForkIOParam {
    OSErr ioResult;
    FSIORefNum forkRefNum;
    SInt8 permissions;
    const FSRef* ref;
    Ptr buffer;
    ByteCount requestCount;
    ByteCount actualCount;
    UInt16 positionMode;
    SInt64 positionOffset;
    UniCharCount forkNameLength;
    const UniChar* forkName;
} FSForkIOParam;

// The resource fork's name ("RESOURCE_FORK"); the data fork's name is empty.
OSErr FSGetResourceForkName(HFSUniStr255* forkName);
// Opens a fork of a file (ref, forkName, forkNameLength, permissions): forkRefNum receives the
// open fork's number. A resource fork that does not exist yet reads as empty, and is made when
// opened for writing. A fork opened to write only that is written from its start onwards is
// being rewritten: when it is closed it ends where the writing ended.
OSErr PBOpenForkSync(FSForkIOParam* pb);
OSErr PBDeleteForkSync(FSForkIOParam* pb);
// positionOffset receives the fork's logical size.
OSErr PBGetForkSizeSync(FSForkIOParam* pb);
// Reads requestCount bytes into buffer from the position positionMode and positionOffset
// name; actualCount tells how many came; eofErr when fewer than asked.
OSErr PBReadForkSync(FSForkIOParam* pb);
OSErr PBWriteForkSync(FSForkIOParam* pb);
OSErr FSCloseFork(FSIORefNum forkRefNum);

#ifdef __cplusplus
}
#endif
