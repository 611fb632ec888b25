#pragma once
// The File Manager's reference calls over POSIX.
//
// A file reference (FSRef) is an opaque 80-byte record naming an existing file or folder by
// device, inode and canonical path; it is checked against the file system every time it is
// used, so a record whose item was moved, replaced or made up answers fnfErr, never another
// file. Volumes are the mounts of /proc/self/mountinfo; a volume's reference number is minus
// its mount ID. Folders get directory IDs as they are met (a volume's root is 2, the parent of
// a root 1); catalog information comes from lstat, permissions are owner, group and mode.
// File type and creator live in extended attributes where the file system keeps them.
#include <string>
#include <vector>

#include "platform/cflite/CoreFoundation.h"
#include "platform/cflite/MacTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef SInt16 FSVolumeRefNum;
typedef UInt32 FSCatalogInfoBitmap;
typedef unsigned long UniCharCount;
typedef unsigned long ByteCount;
typedef SInt16 FSIORefNum;

enum {
    fsRtParID = 1,
    fsRtDirID = 2,
};

// Result codes.
enum {
    dirFulErr = -33,
    nsvErr = -35,
    ioErr = -36,
    bdNamErr = -37,
    fnOpnErr = -38,
    eofErr = -39,
    posErr = -40,
    tmfoErr = -42,
    fnfErr = -43,
    wPrErr = -44,
    fLckdErr = -45,
    dupFNErr = -48,
    opWrErr = -49,
    paramErr = -50,
    rfNumErr = -51,
    permErr = -54,
    wrPermErr = -61,
    memFullErr = -108,
    nilHandleErr = -109,
    dirNFErr = -120,
    afpAccessDenied = -5000,
    notAFileErr = -1302,
    errFSBadFSRef = -1401,
    errFSBadForkName = -1402,
    errFSBadBuffer = -1403,
    errFSBadForkRef = -1404,
    errFSNotAFolder = -1407,
    errFSForkNotFound = -1409,
    errFSNameTooLong = -1410,
    errFSMissingName = -1411,
    errFSBadPosMode = -1412,
};

typedef struct FSRef {
    UInt8 hidden[80];
} FSRef;

#pragma pack(push, 2)
typedef struct UTCDateTime {
    UInt16 highSeconds;
    UInt32 lowSeconds;   // with highSeconds: seconds since 1904-01-01 00:00 UTC
    UInt16 fraction;
} UTCDateTime;

typedef struct FSPermissionInfo {
    UInt32 userID;
    UInt32 groupID;
    UInt8 reserved1;
    UInt8 userAccess;
    UInt16 mode;
    UInt32 reserved2;
} FSPermissionInfo;

typedef struct FSCatalogInfo {
    UInt16 nodeFlags;            // 0
    FSVolumeRefNum volume;       // 2
    UInt32 parentDirID;          // 4
    UInt32 nodeID;               // 8
    UInt8 sharingFlags;          // 12
    UInt8 userPrivileges;        // 13
    UInt8 reserved1;
    UInt8 reserved2;
    UTCDateTime createDate;      // 16
    UTCDateTime contentModDate;  // 24
    UTCDateTime attributeModDate;
    UTCDateTime accessDate;
    UTCDateTime backupDate;
    UInt32 permissions[4];       // 56: an FSPermissionInfo
    UInt8 finderInfo[16];        // 72: file type, then creator, each a native four-character code
    UInt8 extFinderInfo[16];     // 88
    UInt64 dataLogicalSize;      // 104
    UInt64 dataPhysicalSize;
    UInt64 rsrcLogicalSize;
    UInt64 rsrcPhysicalSize;
    UInt32 valence;              // 136: entries of a folder
    TextEncoding textEncodingHint;
} FSCatalogInfo;

typedef struct FSSpec {
    FSVolumeRefNum vRefNum;
    SInt32 parID;
    UInt8 name[64];   // length byte, then up to 63 bytes
} FSSpec;

typedef struct HFSUniStr255 {
    UInt16 length;
    UniChar unicode[255];
} HFSUniStr255;
#pragma pack(pop)

enum {
    kFSNodeLockedMask = 0x0001,
    kFSNodeIsDirectoryMask = 0x0010,
};

enum {
    kFSCatInfoNone = 0,
    kFSCatInfoTextEncoding = 0x00000001,
    kFSCatInfoNodeFlags = 0x00000002,
    kFSCatInfoVolume = 0x00000004,
    kFSCatInfoParentDirID = 0x00000008,
    kFSCatInfoNodeID = 0x00000010,
    kFSCatInfoCreateDate = 0x00000020,
    kFSCatInfoContentMod = 0x00000040,
    kFSCatInfoAttrMod = 0x00000080,
    kFSCatInfoAccessDate = 0x00000100,
    kFSCatInfoBackupDate = 0x00000200,
    kFSCatInfoPermissions = 0x00000400,
    kFSCatInfoFinderInfo = 0x00000800,
    kFSCatInfoFinderXInfo = 0x00001000,
    kFSCatInfoValence = 0x00002000,
    kFSCatInfoDataSizes = 0x00004000,
    kFSCatInfoRsrcSizes = 0x00008000,
    kFSCatInfoGettableInfo = 0x0003FFFF,
};

enum { kTextEncodingUnicodeDefault = 0x0100 };

// The parameter block of the reference calls. Addresses are pointer-wide.
typedef struct FSRefParam {
    OSErr ioResult;
    FSVolumeRefNum ioVRefNum;
    SInt32 ioDirID;
    const FSRef* ref;
    UniCharCount nameLength;
    const UniChar* name;
    FSCatalogInfoBitmap whichInfo;
    FSCatalogInfo* catInfo;
    HFSUniStr255* outName;
    FSRef* parentRef;
    FSSpec* spec;
    FSRef* newRef;
    TextEncoding textEncodingHint;
} FSRefParam;

// The reference of a folder, by volume and directory ID (name and nameLength unused).
OSErr PBMakeFSRefSync(FSRefParam* pb);
// The reference of an existing item named by its parent folder's reference and its name.
OSErr PBMakeFSRefUnicodeSync(FSRefParam* pb);
OSErr FSMakeFSRefUnicode(const FSRef* parentRef, UniCharCount nameLength, const UniChar* name,
                         TextEncoding textEncodingHint, FSRef* newRef);
// Any output may be null. parentRef may be the very record that ref points to.
OSErr FSGetCatalogInfo(const FSRef* ref, FSCatalogInfoBitmap whichInfo, FSCatalogInfo* catalogInfo,
                       HFSUniStr255* outName, FSSpec* fsSpec, FSRef* parentRef);
// Sets permissions (owner, group, mode), content and access dates, and the finder
// information's type and creator; other bits are ignored.
OSErr FSSetCatalogInfo(const FSRef* ref, FSCatalogInfoBitmap whichInfo, const FSCatalogInfo* catalogInfo);
// A volume by reference number (volumeIndex 0) or by 1-based index.
OSErr FSGetVolumeInfo(FSVolumeRefNum volume, UInt32 volumeIndex, FSVolumeRefNum* actualVolume,
                      FSCatalogInfoBitmap whichInfo, void* info, HFSUniStr255* volumeName, FSRef* rootDirectory);
OSErr FSCompareFSRefs(const FSRef* ref1, const FSRef* ref2);

CFURLRef CFURLCreateFromFSRef(CFAllocatorRef allocator, const FSRef* fsRef);
// False when the URL is no file URL or names no existing item.
Boolean CFURLGetFSRef(CFURLRef url, FSRef* fsRef);

#ifdef __cplusplus
}

// What a file item of the framework answers about volumes and folders, for the callers that
// turn file items into references and back.
namespace carbonfs {

// The mounted volumes, in the order the system lists them, by mount point.
std::vector<std::string> MountedVolumes();
FSVolumeRefNum VolumeRefNumOfPath(const std::string& path);   // 0 when unknown
FSVolumeRefNum VolumeRefNumOfMount(const std::string& mountPoint);
// The directory ID of the folder holding the item (2 for an item at a volume's root).
UInt32 ParentDirIDOfPath(const std::string& path);
// True when the path is a volume's mount point.
bool IsVolumeRoot(const std::string& path);
// The item a reference names, or "" when it names none now.
std::string PathOfRef(const FSRef& ref);
// A reference for an existing item; fnfErr when there is none.
OSErr MakeRefForPath(const std::string& path, FSRef& ref);
// The name of the resource fork's companion file for a file ("._name" beside it).
std::string ResourceSidecarPath(const std::string& path);
// HFS names may hold "/", which is ":" in a POSIX name, and the other way round.
std::string NameFromUnicode(const UniChar* name, size_t length);
std::u16string UnicodeFromName(const std::string& name);

}  // namespace carbonfs
#endif
