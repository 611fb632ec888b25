/*
 * Implements file references, volume lookup and catalog calls on top of lstat and the mount list.
 * WriteRef writes a reference and Resolve reads it back, refusing a record whose magic, version or
 * path number is bad, and one whose path now holds another device and inode. Caller paths go
 * through Canonical, which resolves symlinks only in the parent, so a link is named as itself. Two
 * process-wide tables under one mutex hold the path numbers stored in references and the directory
 * IDs handed out to folders. PBMakeFSRefSync can turn an ID back into a folder only after
 * DirIDOfFolder has met it.
 */
#include "platform/carbon/CarbonFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>

#include "platform/cflite/Utf.h"
#include "platform/cflite/Volumes.h"
#include "platform/runtime/MacFileInfo.h"

namespace fs = std::filesystem;

namespace carbonfs {
namespace {

// Layout of the 80-byte record:
//   0  4  "MSFR"
//   4  4  layout version (1)
//   8  8  st_dev of the item
//  16  8  st_ino of the item
//  24  8  number of the item's canonical path in this process's path table
//  32 48  zero
// The path table only grows; one entry per distinct path met.
constexpr char kMagic[4] = {'M', 'S', 'F', 'R'};

// Shared by all calls; lock guards every field. dirIDs keys a folder by device and inode so its ID
// survives a rename, and dirPaths gives the last path seen for each ID.
struct Tables {
    std::mutex lock;
    std::vector<std::string> paths{""};   // number 0 is never used
    std::map<std::string, uint64_t> pathNumbers;
    std::map<std::pair<uint64_t, uint64_t>, UInt32> dirIDs;   // (dev, ino) of a folder
    std::map<UInt32, std::string> dirPaths;
    UInt32 nextDirID = 100;
};
Tables& T() {
    static Tables t;
    return t;
}

// Returns the existing number for a path already met, else appends it. Numbers start at 1 and are
// never reused, so a record's number always names the same path.
uint64_t PathNumber(const std::string& path) {
    Tables& t = T();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.pathNumbers.find(path);
    if (it != t.pathNumbers.end()) return it->second;
    t.paths.push_back(path);
    t.pathNumbers[path] = t.paths.size() - 1;
    return t.paths.size() - 1;
}

std::string PathOfNumber(uint64_t n) {
    Tables& t = T();
    std::lock_guard<std::mutex> g(t.lock);
    // Number 0 and numbers beyond the table give "", which Resolve turns into errFSBadFSRef.
    return n > 0 && n < t.paths.size() ? t.paths[n] : std::string();
}

struct Volume {
    int mountID;
    std::string mountPoint;
    std::string name;
};

std::vector<Volume> Volumes() {
    std::vector<Volume> out;
    for (const auto& v : cflite::ReadMountedVolumes()) out.push_back({v.mountID, v.mountPoint, cflite::VolumeName(v)});
    return out;
}

// Picks the mount point that is the longest prefix ending at a component boundary. With mounts "/"
// and "/home", "/home/a" gets "/home" while "/homework" gets "/".
const Volume* VolumeOf(const std::vector<Volume>& vols, const std::string& path) {
    const Volume* best = nullptr;
    for (const auto& v : vols) {
        const std::string& m = v.mountPoint;
        bool prefix = m == "/" || path == m ||
                      (path.size() > m.size() && path.compare(0, m.size(), m) == 0 && path[m.size()] == '/');
        if (prefix && (!best || m.size() > best->mountPoint.size())) best = &v;
    }
    return best;
}

// Mount ID 25 gives -25; the mask keeps the magnitude within SInt16.
FSVolumeRefNum RefNumOf(const Volume& v) { return FSVolumeRefNum(-(v.mountID & 0x7fff)); }

const Volume* VolumeByRefNum(const std::vector<Volume>& vols, FSVolumeRefNum ref) {
    for (const auto& v : vols)
        if (RefNumOf(v) == ref) return &v;
    return nullptr;
}

bool Lstat(const std::string& p, struct stat& st) { return ::lstat(p.c_str(), &st) == 0; }

void WriteRef(FSRef& ref, const struct stat& st, const std::string& path) {
    // Zeroing first keeps bytes 32 to 79 zero.
    std::memset(&ref, 0, sizeof ref);
    uint32_t version = 1;
    uint64_t dev = st.st_dev, ino = st.st_ino, number = PathNumber(path);
    std::memcpy(ref.hidden, kMagic, 4);
    std::memcpy(ref.hidden + 4, &version, 4);
    std::memcpy(ref.hidden + 8, &dev, 8);
    std::memcpy(ref.hidden + 16, &ino, 8);
    std::memcpy(ref.hidden + 24, &number, 8);
}

// The item a record names, checked against the file system; "" with the reason otherwise.
std::string Resolve(const FSRef* ref, struct stat& st, OSErr& err) {
    err = noErr;
    if (!ref) {
        err = paramErr;
        return {};
    }
    uint32_t version;
    uint64_t dev, ino, number;
    std::memcpy(&version, ref->hidden + 4, 4);
    std::memcpy(&dev, ref->hidden + 8, 8);
    std::memcpy(&ino, ref->hidden + 16, 8);
    std::memcpy(&number, ref->hidden + 24, 8);
    // Anything not written by WriteRef fails here with errFSBadFSRef, such as the zeroed parentRef
    // that FSGetCatalogInfo gives for a volume root.
    if (std::memcmp(ref->hidden, kMagic, 4) != 0 || version != 1) {
        err = errFSBadFSRef;
        return {};
    }
    std::string path = PathOfNumber(number);
    if (path.empty()) {
        err = errFSBadFSRef;
        return {};
    }
    // lstat checks a symbolic link as itself. A path that now holds another item, or none, gives
    // fnfErr.
    if (!Lstat(path, st) || uint64_t(st.st_dev) != dev || uint64_t(st.st_ino) != ino) {
        err = fnfErr;
        return {};
    }
    return path;
}

// Normalises the path, makes it absolute and strips trailing slashes, then resolves symlinks in
// the parent only, which must exist: "/tmp/x/../b/" becomes "/tmp/b". ok stays false for an empty
// path, a parent that cannot be resolved, or a last component of "." or "..".
std::string Canonical(const std::string& path, bool& ok) {
    ok = false;
    if (path.empty()) return {};
    fs::path p = fs::path(path).lexically_normal();
    std::error_code ec;
    if (p.is_relative()) p = fs::absolute(p, ec);
    if (ec) return {};
    std::string s = p.string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    if (s == "/") {
        ok = true;
        return s;
    }
    fs::path parent = fs::canonical(fs::path(s).parent_path(), ec);
    if (ec) return {};
    std::string name = fs::path(s).filename().string();
    if (name.empty() || name == "." || name == "..") return {};
    ok = true;
    std::string ps = parent.string();
    return ps == "/" ? "/" + name : ps + "/" + name;
}

// Mount points answer fsRtDirID. Any other existing folder gets a number from 100 up, kept for its
// device and inode. A non-folder or a missing path gives 0.
UInt32 DirIDOfFolder(const std::string& canonicalFolder) {
    auto vols = Volumes();
    for (const auto& v : vols)
        if (v.mountPoint == canonicalFolder) return fsRtDirID;
    struct stat st;
    if (!Lstat(canonicalFolder, st) || !S_ISDIR(st.st_mode)) return 0;
    Tables& t = T();
    std::lock_guard<std::mutex> g(t.lock);
    auto key = std::make_pair(uint64_t(st.st_dev), uint64_t(st.st_ino));
    auto it = t.dirIDs.find(key);
    if (it != t.dirIDs.end()) {
        t.dirPaths[it->second] = canonicalFolder;   // it may have moved since
        return it->second;
    }
    UInt32 id = t.nextDirID++;
    t.dirIDs[key] = id;
    t.dirPaths[id] = canonicalFolder;
    return id;
}

void SetUTC(UTCDateTime& d, const struct timespec& ts) {
    // Adds the seconds from 1904 to 1970, and bits above 32 go to highSeconds. fraction counts
    // 1/65536 s, so 500000000 ns becomes 32768.
    uint64_t secs = uint64_t(int64_t(ts.tv_sec) + 2082844800LL);   // 1904 to 1970
    d.highSeconds = UInt16(secs >> 32);
    d.lowSeconds = UInt32(secs & 0xffffffffu);
    d.fraction = UInt16((uint64_t(ts.tv_nsec) * 65536) / 1000000000);
}

struct timespec FromUTC(const UTCDateTime& d) {
    struct timespec ts;
    // Reverses SetUTC. The fraction is rounded down, so nanoseconds come back only to the nearest
    // 1/65536 s.
    int64_t secs = int64_t((uint64_t(d.highSeconds) << 32) | d.lowSeconds) - 2082844800LL;
    ts.tv_sec = time_t(secs);
    ts.tv_nsec = long((uint64_t(d.fraction) * 1000000000) / 65536);
    return ts;
}

OSErr ErrnoToOSErr(int e) {
    switch (e) {
    case ENOENT: case ENOTDIR: return fnfErr;
    case EACCES: case EPERM: return permErr;
    case EROFS: return wPrErr;
    case ENOSPC: return dirFulErr;
    case ENAMETOOLONG: return errFSNameTooLong;
    case EMFILE: case ENFILE: return tmfoErr;
    // Any other errno becomes ioErr.
    default: return ioErr;
    }
}

// Packs four bytes big-endian, so "abcd" is 0x61626364. Any other length gives 0.
UInt32 FourCC(const std::string& s) {
    if (s.size() != 4) return 0;
    return UInt32((unsigned char)s[0]) << 24 | UInt32((unsigned char)s[1]) << 16 | UInt32((unsigned char)s[2]) << 8 |
           UInt32((unsigned char)s[3]);
}
// Inverse of FourCC; a code of 0 gives four NUL bytes.
std::string FourCCText(UInt32 c) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[size_t(i)] = char((c >> (24 - 8 * i)) & 0xff);
    return s;
}

// Names longer than 255 UTF-16 units are cut to 255, and ':' becomes '/' on the way.
void FillName(HFSUniStr255& out, const std::string& name) {
    std::u16string u = UnicodeFromName(name);
    size_t n = std::min<size_t>(u.size(), 255);
    out.length = UInt16(n);
    std::memcpy(out.unicode, u.data(), n * 2);
}

}  // namespace

std::vector<std::string> MountedVolumes() {
    std::vector<std::string> out;
    for (const auto& v : Volumes()) out.push_back(v.mountPoint);
    return out;
}

FSVolumeRefNum VolumeRefNumOfPath(const std::string& path) {
    bool ok;
    std::string c = Canonical(path, ok);
    // Answers 0 when the path cannot be made canonical or lies on no listed volume.
    if (!ok) return 0;
    auto vols = Volumes();
    const Volume* v = VolumeOf(vols, c);
    return v ? RefNumOf(*v) : 0;
}

FSVolumeRefNum VolumeRefNumOfMount(const std::string& mountPoint) {
    for (const auto& v : Volumes())
        if (v.mountPoint == mountPoint) return RefNumOf(v);
    return 0;
}

UInt32 ParentDirIDOfPath(const std::string& path) {
    bool ok;
    std::string c = Canonical(path, ok);
    // The system root and every mount point answer fsRtParID. An item directly inside a mount
    // point gets fsRtDirID from DirIDOfFolder.
    if (!ok || c == "/") return fsRtParID;
    if (IsVolumeRoot(c)) return fsRtParID;
    return DirIDOfFolder(fs::path(c).parent_path().string());
}

bool IsVolumeRoot(const std::string& path) {
    bool ok;
    std::string c = Canonical(path, ok);
    if (!ok) return false;
    for (const auto& v : Volumes())
        if (v.mountPoint == c) return true;
    return false;
}

std::string PathOfRef(const FSRef& ref) {
    struct stat st;
    OSErr err;
    // The reason for a failure is dropped; "" stands for every error.
    return Resolve(&ref, st, err);
}

OSErr MakeRefForPath(const std::string& path, FSRef& ref) {
    bool ok;
    std::string c = Canonical(path, ok);
    struct stat st;
    // The item itself must exist, not only its parent.
    if (!ok || !Lstat(c, st)) return fnfErr;
    WriteRef(ref, st, c);
    return noErr;
}

std::string ResourceSidecarPath(const std::string& path) {
    fs::path p(path);
    // "/a/b.txt" gives "/a/._b.txt".
    return (p.parent_path() / ("._" + p.filename().string())).string();
}

std::string NameFromUnicode(const UniChar* name, size_t length) {
    std::string s = cflite::Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(name), length));
    // A '/' inside an HFS name becomes ':', so the result never holds a path separator.
    for (char& c : s)
        if (c == '/') c = ':';
    return s;
}

std::u16string UnicodeFromName(const std::string& name) {
    std::string s = name;
    for (char& c : s)
        if (c == ':') c = '/';
    return cflite::Utf8ToUtf16(s);
}

}  // namespace carbonfs

using namespace carbonfs;

extern "C" {

OSErr PBMakeFSRefSync(FSRefParam* pb) {
    if (!pb) return paramErr;
    OSErr err = noErr;
    std::string folder;
    auto vols = Volumes();
    // The volume is found by reference number. fsRtDirID means its mount point; any other ID must
    // be one DirIDOfFolder has handed out.
    const Volume* v = VolumeByRefNum(vols, pb->ioVRefNum);
    if (!v) {
        err = nsvErr;
    } else if (UInt32(pb->ioDirID) == fsRtDirID) {
        folder = v->mountPoint;
    } else {
        Tables& t = T();
        // The lock is held only for this lookup, because WriteRef and ParentDirIDOfPath below take
        // it again.
        std::lock_guard<std::mutex> g(t.lock);
        auto it = t.dirPaths.find(UInt32(pb->ioDirID));
        if (it == t.dirPaths.end()) err = dirNFErr;
        else folder = it->second;
    }
    if (!err) {
        struct stat st;
        // The remembered path is checked again: it must still be a folder and still lie on the
        // requested volume.
        if (!Lstat(folder, st) || !S_ISDIR(st.st_mode)) err = dirNFErr;
        else if (VolumeOf(vols, folder) != v) err = dirNFErr;   // the ID is of a folder elsewhere
        else if (pb->newRef) WriteRef(*pb->newRef, st, folder);
        // spec gets the volume and parent ID but no name, and it is filled even when newRef is
        // null.
        if (!err && pb->spec) {
            std::memset(pb->spec, 0, sizeof *pb->spec);
            pb->spec->vRefNum = pb->ioVRefNum;
            pb->spec->parID = SInt32(ParentDirIDOfPath(folder));
        }
    }
    pb->ioResult = err;
    return err;
}

OSErr FSMakeFSRefUnicode(const FSRef* parentRef, UniCharCount nameLength, const UniChar* name, TextEncoding,
                         FSRef* newRef) {
    struct stat st;
    OSErr err;
    std::string parent = Resolve(parentRef, st, err);
    if (err) return err;
    if (!S_ISDIR(st.st_mode)) return errFSNotAFolder;
    // Checks run in this order: the parent resolves, the parent is a folder, a name is given, the
    // name has at most 255 units.
    if (!name || nameLength == 0) return errFSMissingName;
    if (nameLength > 255) return errFSNameTooLong;
    std::string child = NameFromUnicode(name, nameLength);
    // One component only: no way up or sideways out of the parent.
    if (child == "." || child == ".." || child.find('\0') != std::string::npos) return bdNamErr;
    std::string path = parent == "/" ? "/" + child : parent + "/" + child;
    if (!Lstat(path, st)) return fnfErr;
    if (newRef) WriteRef(*newRef, st, path);
    return noErr;
}

OSErr PBMakeFSRefUnicodeSync(FSRefParam* pb) {
    if (!pb) return paramErr;
    OSErr err = FSMakeFSRefUnicode(pb->ref, pb->nameLength, pb->name, pb->textEncodingHint, pb->newRef);
    // spec is filled only when newRef was given, because its path is read back from that record.
    if (!err && pb->spec && pb->newRef) {
        std::string path = PathOfRef(*pb->newRef);
        std::memset(pb->spec, 0, sizeof *pb->spec);
        pb->spec->vRefNum = VolumeRefNumOfPath(path);
        pb->spec->parID = SInt32(ParentDirIDOfPath(path));
    }
    pb->ioResult = err;
    return err;
}

OSErr FSGetCatalogInfo(const FSRef* ref, FSCatalogInfoBitmap, FSCatalogInfo* info, HFSUniStr255* outName,
                       FSSpec* fsSpec, FSRef* parentRef) {
    struct stat st;
    OSErr err;
    std::string path = Resolve(ref, st, err);   // read before any output: parentRef may be ref
    if (err) return err;
    auto vols = Volumes();
    const Volume* vol = VolumeOf(vols, path);
    // A root is an item equal to its volume's mount point; its parent ID is fsRtParID.
    bool isRoot = vol && vol->mountPoint == path;
    std::string parent = path == "/" ? "/" : fs::path(path).parent_path().string();
    UInt32 parentID = isRoot ? UInt32(fsRtParID) : DirIDOfFolder(parent);
    if (info) {
        // whichInfo is not looked at; every field is filled.
        std::memset(info, 0, sizeof *info);
        info->nodeFlags = S_ISDIR(st.st_mode) ? kFSNodeIsDirectoryMask : 0;
        info->volume = vol ? RefNumOf(*vol) : 0;
        info->parentDirID = parentID;
        // Folders report their directory ID, and files report the low 32 bits of the inode.
        info->nodeID = S_ISDIR(st.st_mode) ? (isRoot ? UInt32(fsRtDirID) : DirIDOfFolder(path))
                                           : UInt32(st.st_ino & 0xffffffffu);
        // The status-change time fills both the creation and the attribute dates, because lstat
        // reports no creation time.
        SetUTC(info->createDate, st.st_ctim);
        SetUTC(info->contentModDate, st.st_mtim);
        SetUTC(info->attributeModDate, st.st_ctim);
        SetUTC(info->accessDate, st.st_atim);
        FSPermissionInfo perm{};
        perm.userID = st.st_uid;
        perm.groupID = st.st_gid;
        perm.mode = UInt16(st.st_mode & 0xffff);
        // Bit 1 is read, 2 write and 4 execute, each from access(), which tests the real user and
        // follows a link.
        perm.userAccess = UInt8((access(path.c_str(), R_OK) == 0 ? 1 : 0) | (access(path.c_str(), W_OK) == 0 ? 2 : 0) |
                                (access(path.c_str(), X_OK) == 0 ? 4 : 0));
        std::memcpy(info->permissions, &perm, sizeof perm);
        if (S_ISREG(st.st_mode)) {
            // FourCC gives 0 for a type or creator that is not four bytes. Codes are stored in
            // native byte order.
            UInt32 type = FourCC(rt::MacType(path)), creator = FourCC(rt::MacCreator(path));
            std::memcpy(info->finderInfo, &type, 4);
            std::memcpy(info->finderInfo + 4, &creator, 4);
            info->dataLogicalSize = UInt64(st.st_size);
            info->dataPhysicalSize = UInt64(st.st_blocks) * 512;
            struct stat rs;
            std::string side = ResourceSidecarPath(path);
            // Resource sizes come from the "._" sidecar less a 16-byte header, so a 116-byte
            // sidecar gives 100. A missing or shorter sidecar leaves them 0.
            if (Lstat(side, rs) && S_ISREG(rs.st_mode) && rs.st_size >= 16) {
                info->rsrcLogicalSize = UInt64(rs.st_size - 16);
                info->rsrcPhysicalSize = UInt64(rs.st_blocks) * 512;
            }
        } else if (S_ISDIR(st.st_mode)) {
            UInt32 n = 0;
            // Counts entries other than "." and ".."; an unreadable folder gives 0.
            if (DIR* d = opendir(path.c_str())) {
                while (struct dirent* e = readdir(d))
                    if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) ++n;
                closedir(d);
            }
            info->valence = n;
        }
        info->textEncodingHint = kTextEncodingUnicodeDefault;
    }
    // A root is named by its volume name, anything else by its last path component.
    if (outName) FillName(*outName, isRoot ? (vol ? vol->name : std::string()) : fs::path(path).filename().string());
    if (fsSpec) {
        std::memset(fsSpec, 0, sizeof *fsSpec);
        fsSpec->vRefNum = vol ? RefNumOf(*vol) : 0;
        fsSpec->parID = SInt32(parentID);
        std::string n = fs::path(path).filename().string();
        // The FSSpec name is cut to 63 bytes.
        size_t len = std::min<size_t>(n.size(), 63);
        fsSpec->name[0] = UInt8(len);
        std::memcpy(fsSpec->name + 1, n.data(), len);
    }
    if (parentRef) {
        if (isRoot) {
            // A root has no parent reference, and the zeroed record fails Resolve with
            // errFSBadFSRef.
            std::memset(parentRef, 0, sizeof *parentRef);
        } else {
            struct stat pst;
            // If the parent is gone, fnfErr comes after the other outputs were already written.
            if (!Lstat(parent, pst)) return fnfErr;
            WriteRef(*parentRef, pst, parent);
        }
    }
    return noErr;
}

OSErr FSSetCatalogInfo(const FSRef* ref, FSCatalogInfoBitmap whichInfo, const FSCatalogInfo* info) {
    struct stat st;
    OSErr err;
    std::string path = Resolve(ref, st, err);
    if (err) return err;
    // Steps run in order and stop at the first failure; changes made before it stay applied.
    if (!info) return paramErr;
    bool isLink = S_ISLNK(st.st_mode);
    if (whichInfo & kFSCatInfoPermissions) {
        FSPermissionInfo perm;
        std::memcpy(&perm, info->permissions, sizeof perm);
        // Owner and group change only when they differ, without following a link. Owner goes
        // before mode, so a chown that clears set-ID bits does not undo the new mode.
        if ((perm.userID != st.st_uid || perm.groupID != st.st_gid) &&
            fchownat(AT_FDCWD, path.c_str(), perm.userID, perm.groupID, AT_SYMLINK_NOFOLLOW) != 0)
            return ErrnoToOSErr(errno);
        // chmod would follow a link, so a link's mode is left alone.
        if (!isLink && (perm.mode & 07777) != (st.st_mode & 07777) && ::chmod(path.c_str(), perm.mode & 07777) != 0)
            return ErrnoToOSErr(errno);
    }
    if (whichInfo & (kFSCatInfoContentMod | kFSCatInfoAccessDate)) {
        struct timespec times[2];
        // UTIME_OMIT keeps whichever date was not asked for.
        times[0].tv_nsec = UTIME_OMIT;
        times[1].tv_nsec = UTIME_OMIT;
        if (whichInfo & kFSCatInfoAccessDate) times[0] = FromUTC(info->accessDate);
        if (whichInfo & kFSCatInfoContentMod) times[1] = FromUTC(info->contentModDate);
        if (utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) return ErrnoToOSErr(errno);
    }
    // Only regular files carry type and creator; for other items the bit is ignored.
    if ((whichInfo & kFSCatInfoFinderInfo) && S_ISREG(st.st_mode)) {
        UInt32 type, creator;
        std::memcpy(&type, info->finderInfo, 4);
        std::memcpy(&creator, info->finderInfo + 4, 4);
        // A file system without user attributes keeps no type and creator; that is no error.
        if (type || creator) rt::SetMacTypeAndCreator(path, FourCCText(type), FourCCText(creator));
    }
    return noErr;
}

OSErr FSGetVolumeInfo(FSVolumeRefNum volume, UInt32 volumeIndex, FSVolumeRefNum* actualVolume, FSCatalogInfoBitmap,
                      void*, HFSUniStr255* volumeName, FSRef* rootDirectory) {
    auto vols = Volumes();
    const Volume* v = nullptr;
    // A 1-based index picks from the listed order. An index past the end, or an unknown reference
    // number, gives nsvErr.
    if (volumeIndex > 0) {
        if (volumeIndex <= vols.size()) v = &vols[volumeIndex - 1];
    } else {
        v = VolumeByRefNum(vols, volume);
    }
    if (!v) return nsvErr;
    if (actualVolume) *actualVolume = RefNumOf(*v);
    if (volumeName) FillName(*volumeName, v->name);
    if (rootDirectory) {
        struct stat st;
        // Checked again in case the mount point is gone.
        if (!Lstat(v->mountPoint, st)) return nsvErr;
        WriteRef(*rootDirectory, st, v->mountPoint);
    }
    return noErr;
}

OSErr FSCompareFSRefs(const FSRef* ref1, const FSRef* ref2) {
    struct stat a, b;
    OSErr e1, e2;
    // Both records are resolved before either error is looked at, and ref1's error wins.
    Resolve(ref1, a, e1);
    Resolve(ref2, b, e2);
    if (e1) return e1;
    if (e2) return e2;
    // The records are equal when both name the same device and inode, even through different
    // paths.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino ? OSErr(noErr) : OSErr(-1420);   // errFSRefsDifferent
}

CFURLRef CFURLCreateFromFSRef(CFAllocatorRef allocator, const FSRef* fsRef) {
    struct stat st;
    OSErr err;
    std::string path = Resolve(fsRef, st, err);
    if (err) return nullptr;
    CFStringRef s = CFStringCreateWithCString(allocator, path.c_str(), kCFStringEncodingUTF8);
    if (!s) return nullptr;
    // The folder flag makes the URL of a directory end in a slash.
    CFURLRef url = CFURLCreateWithFileSystemPath(allocator, s, kCFURLPOSIXPathStyle, S_ISDIR(st.st_mode));
    CFRelease(s);
    return url;
}

Boolean CFURLGetFSRef(CFURLRef url, FSRef* fsRef) {
    if (!url || !fsRef) return false;
    CFStringRef s = CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle);
    if (!s) return false;
    // Leaves room for the longest UTF-8 form plus the terminator.
    std::vector<char> buf(size_t(CFStringGetMaximumSizeForEncoding(CFStringGetLength(s), kCFStringEncodingUTF8) + 1));
    bool ok = CFStringGetCString(s, buf.data(), CFIndex(buf.size()), kCFStringEncodingUTF8);
    CFRelease(s);
    // MakeRefForPath makes the path canonical and needs the item to exist.
    return ok && MakeRefForPath(buf.data(), *fsRef) == noErr;
}

}  // extern "C"
