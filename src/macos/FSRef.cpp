/*
 * Wraps the platform's file reference record and its catalog information. An FSRef is built from a
 * file item, a volume and directory ID, or a volume alone, and each route fills a shared record
 * through the platform's calls; Construct discards the record if building fails. A built record
 * resolves back to a file item by climbing parent directories and then walking down from the
 * matching mount. It also reads and writes catalog information such as permissions, and opens or
 * deletes the resource fork. Non-throwing methods report failure through pLastError, with 3 for
 * exceptions and missing records.
 */
#include "macos/FSRef.h"

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "macos/AliasData.h"
#include "macos/CarbonFileSystem.h"
#include "macos/ForkRef.h"
#include "platform/carbon/Forks.h"

namespace macos {

namespace {
// Bounds the parent climb in GetFolderItem so that a cycle cannot loop forever.
constexpr int kMaxDepth = 4096;   // folders climbed before a walk is given up

bool ItemExists(const rt::FolderItem& item) {
    struct stat st;
    // lstat does not follow a final symbolic link, so a link counts as existing even when its
    // target does not.
    return item.IsSet() && ::lstat(item.NativePath().c_str(), &st) == 0;
}
}  // namespace

// ---- FSCatalogInfo --------------------------------------------------------------------

FSCatalogInfo::FSCatalogInfo() : pFSCatalogInfoStruct(std::make_shared<::FSCatalogInfo>()) {
    // Every field starts at zero.
    std::memset(pFSCatalogInfoStruct.get(), 0, sizeof(::FSCatalogInfo));
}

std::shared_ptr<::FSCatalogInfo> FSCatalogInfo::GetFSCatalogInfoStruct() const {
    // A missing record raises FSRefException(4), here and in each accessor below.
    if (!pFSCatalogInfoStruct) throw FSRefException(4);
    return pFSCatalogInfoStruct;
}

uint32_t FSCatalogInfo::NodeID() const {
    if (!pFSCatalogInfoStruct) throw FSRefException(4);
    return pFSCatalogInfoStruct->nodeID;
}

void FSCatalogInfo::SetNodeID(uint32_t value) {
    if (!pFSCatalogInfoStruct) throw FSRefException(4);
    pFSCatalogInfoStruct->nodeID = value;
}

std::string FSCatalogInfo::Permissions() const {
    if (!pFSCatalogInfoStruct) throw FSRefException(4);
    std::string out(16, '\0');
    // The permissions field is copied as 16 raw bytes.
    std::memcpy(out.data(), pFSCatalogInfoStruct->permissions, 16);
    return out;
}

void FSCatalogInfo::SetPermissions(const std::string* value) {
    if (!pFSCatalogInfoStruct) throw FSRefException(4);
    if (!value) throw rt::NilObjectException("Permissions: no bytes given");
    // Bytes past the first 16 are ignored.
    if (value->size() < 16) throw rt::OutOfBoundsException("Permissions need 16 bytes");
    std::memcpy(pFSCatalogInfoStruct->permissions, value->data(), 16);
}

// ---- FSRef ----------------------------------------------------------------------------

template <class F>
void FSRef::Construct(F make) {
    // A failed constructor leaves no half-made record behind.
    try {
        make();
    } catch (const FSRefException&) {
        pFSRefStruct.reset();
        throw;
    } catch (...) {
        pFSRefStruct.reset();
        throw FSRefException(4);
    }
}

FSRef::FSRef(const rt::FolderItem& item) {
    Construct([&] { MakeFromItem(item); });
}

FSRef::FSRef(int32_t volumeRefNum, int32_t dirID) {
    Construct([&] { MakeFromDirectory(volumeRefNum, dirID); });
}

FSRef::FSRef(int32_t volumeRefNum) {
    Construct([&] { MakeFromVolume(volumeRefNum); });
}

// Shares the given record without copying; a null record gives an FSRef that the methods below
// treat as holding none.
FSRef::FSRef(std::shared_ptr<::FSRef> record) : pFSRefStruct(std::move(record)) {}

void FSRef::MakeFromItem(const rt::FolderItem& item) {
    if (!ItemExists(item)) throw FSRefException(2);
    std::string path = item.NativePath();
    // A volume root has no parent to name it from, so it goes through the volume route.
    if (carbonfs::IsVolumeRoot(path)) {
        MakeFromVolume(carbonfs::VolumeRefNumOfPath(path));
        return;
    }
    // The parent directory's reference is made first; this nested construction raises on its own
    // failure.
    std::shared_ptr<FSRef> parent =
        std::make_shared<FSRef>(carbonfs::VolumeRefNumOfPath(path), int32_t(carbonfs::ParentDirIDOfPath(path)));
    if (!parent->pFSRefStruct) throw FSRefException(4);
    // A trailing separator leaves an empty filename, so the parent path's last part is used
    // instead: "/a/b/" gives "b".
    std::string name = std::filesystem::path(path).lexically_normal().filename().string();
    if (name.empty()) name = std::filesystem::path(path).lexically_normal().parent_path().filename().string();
    std::u16string unicode = carbonfs::UnicodeFromName(name);
    FSRefParam pb{};
    FSSpec spec{};
    auto record = std::make_shared<::FSRef>();
    pb.ref = parent->pFSRefStruct.get();
    pb.nameLength = unicode.size();
    pb.name = reinterpret_cast<const UniChar*>(unicode.data());
    pb.spec = &spec;
    pb.newRef = record.get();
    pb.textEncodingHint = kTextEncodingUnicodeDefault;
    // Stored before the call so that a failure raised below passes through Construct, which resets
    // it.
    pFSRefStruct = record;
    OSErr err = PBMakeFSRefUnicodeSync(&pb);
    if (err) throw FSRefException(err);
}

void FSRef::MakeFromDirectory(int32_t volumeRefNum, int32_t dirID) {
    FSRefParam pb{};
    FSSpec spec{};
    auto record = std::make_shared<::FSRef>();
    // Only the low 16 bits are kept, so -1 becomes 0xffff, the 16-bit pattern of -1.
    pb.ioVRefNum = FSVolumeRefNum(volumeRefNum & 0xffff);
    pb.ioDirID = dirID;
    pb.spec = &spec;
    pb.newRef = record.get();
    pFSRefStruct = record;
    OSErr err = PBMakeFSRefSync(&pb);
    if (err) throw FSRefException(err);
}

void FSRef::MakeFromVolume(int32_t volumeRefNum) {
    auto record = std::make_shared<::FSRef>();
    OSErr err = FSGetVolumeInfo(FSVolumeRefNum(volumeRefNum & 0xffff), 0, nullptr, kFSCatInfoNone, nullptr, nullptr,
                                record.get());
    // Only this route records the status in pLastError before raising, and the record is stored
    // only on success.
    if (err) {
        pLastError = err;
        throw FSRefException(err);
    }
    pFSRefStruct = record;
}

std::shared_ptr<FSCatalogInfo> FSRef::GetCatalogInfo(FSCatalogInfoBitmap which) const {
    if (!pFSRefStruct) throw rt::NilObjectException("GetCatalogInfo: no file reference");
    auto info = std::make_shared<FSCatalogInfo>();
    // which selects the fields to fill; the rest keep the zeros set by FSCatalogInfo's
    // constructor.
    OSErr err = FSGetCatalogInfo(pFSRefStruct.get(), which, info->GetFSCatalogInfoStruct().get(), nullptr, nullptr,
                                 nullptr);
    if (err) throw FSRefException(err);
    return info;
}

std::optional<rt::FolderItem> FSRef::GetFolderItem() {
    try {
        if (!pFSRefStruct) {
            pLastError = 3;
            return std::nullopt;
        }
        ::FSCatalogInfo info{};
        HFSUniStr255 name{};
        FSSpec spec{};
        ::FSRef parent{};
        // The first call names the item itself and gives its parent's reference and directory ID.
        pLastError = FSGetCatalogInfo(pFSRefStruct.get(), kFSCatInfoParentDirID, &info, &name, &spec, &parent);
        if (pLastError) return std::nullopt;
        FSVolumeRefNum volume = spec.vRefNum;
        std::vector<std::string> names;
        // Climb to the volume's root, collecting the names on the way.
        for (int depth = 0; info.parentDirID != fsRtParID; ++depth) {
            if (depth > kMaxDepth) {
                pLastError = 3;
                return std::nullopt;
            }
            // Each pass pushes the current name, then moves up. The loop stops at the volume root,
            // whose parent is the root marker, so the root's name is never pushed; for an item b
            // inside folder a, names becomes b then a.
            if (name.length > 0) names.push_back(carbonfs::NameFromUnicode(name.unicode, name.length));
            pLastError = FSGetCatalogInfo(&parent, kFSCatInfoParentDirID, &info, &name, &spec, &parent);
            if (pLastError) return std::nullopt;
        }
        // Then walk down from the volume's file item.
        std::optional<rt::FolderItem> item;
        for (const std::string& mount : carbonfs::MountedVolumes()) {
            // The volume from the first call picks the mount to start from; no match sets nsvErr.
            if (carbonfs::VolumeRefNumOfMount(mount) == volume) {
                item = rt::FolderItem(mount);
                break;
            }
        }
        if (!item) {
            pLastError = nsvErr;
            return std::nullopt;
        }
        // Names are applied in reverse, from the volume down; a child that no longer exists sets
        // fnfErr.
        for (auto it = names.rbegin(); it != names.rend(); ++it) {
            rt::FolderItem child = item->Child(*it);
            if (!ItemExists(child)) {
                pLastError = fnfErr;
                return std::nullopt;
            }
            item = child;
        }
        return item;
    } catch (...) {
        pLastError = 3;
        return std::nullopt;
    }
}

std::shared_ptr<AliasData> FSRef::GetAlias(const std::shared_ptr<FSRef>& relativeTo) {
    // The alias needs a count on this reference; the caller holds it through a shared pointer.
    auto self = std::make_shared<FSRef>(pFSRefStruct);
    return std::make_shared<AliasData>(self, relativeTo);
}

std::string FSRef::GetPermissions() const { return GetCatalogInfo(kFSCatInfoPermissions)->Permissions(); }

int32_t FSRef::SetCatalogInfo(const std::shared_ptr<FSCatalogInfo>& info, FSCatalogInfoBitmap which) {
    try {
        if (!info || !pFSRefStruct) {
            pLastError = 3;
            return 3;
        }
        // The status is both stored and returned; 3 covers a missing argument or record and any
        // exception.
        pLastError = FSSetCatalogInfo(pFSRefStruct.get(), which, info->GetFSCatalogInfoStruct().get());
        return pLastError;
    } catch (...) {
        pLastError = 3;
        return 3;
    }
}

int32_t FSRef::SetPermissions(const std::string& permissions) {
    auto info = std::make_shared<FSCatalogInfo>();
    // A block shorter than 16 bytes raises from SetPermissions before any change is made.
    info->SetPermissions(&permissions);
    return SetCatalogInfo(info, kFSCatInfoPermissions);
}

int32_t FSRef::CopyPermissions(const std::shared_ptr<FSRef>& source) {
    if (!source) throw rt::NilObjectException("CopyPermissions: no source given");
    // An earlier failure recorded on the source stops the copy before anything is read.
    if (source->LastError() != 0) return source->LastError();
    std::string block = source->GetPermissions();
    if (source->LastError() != 0) return source->LastError();
    return SetPermissions(block);
}

std::shared_ptr<ForkRef> FSRef::OpenResFork(bool writable) {
    try {
        if (!pFSRefStruct) {
            pLastError = 3;
            return nullptr;
        }
        // The fork's name is fetched from the platform on every call, and a failed look-up's
        // status becomes this object's status.
        std::u16string forkName = CarbonFileSystem::GetResForkNameUnicode();
        if (CarbonFileSystem::LastError() != 0) {
            pLastError = CarbonFileSystem::LastError();
            return nullptr;
        }
        FSForkIOParam pb{};
        // Writable opens ask for write permission; otherwise read permission.
        pb.permissions = writable ? fsWrPerm : fsRdPerm;
        pb.ref = pFSRefStruct.get();
        pb.forkNameLength = forkName.size();
        pb.forkName = reinterpret_cast<const UniChar*>(forkName.data());
        pLastError = PBOpenForkSync(&pb);
        if (pLastError) return nullptr;
        // The opened fork's reference number goes to the new ForkRef.
        return std::make_shared<ForkRef>(pb.forkRefNum);
    } catch (...) {
        pLastError = 3;
        return nullptr;
    }
}

int32_t FSRef::DeleteResourceFork() {
    try {
        if (!pFSRefStruct) return pLastError = 3;
        std::u16string forkName = CarbonFileSystem::GetResForkNameUnicode();
        if (CarbonFileSystem::LastError() != 0) return pLastError = CarbonFileSystem::LastError();
        FSForkIOParam pb{};
        pb.ref = pFSRefStruct.get();
        pb.forkNameLength = forkName.size();
        pb.forkName = reinterpret_cast<const UniChar*>(forkName.data());
        // Returns the platform's status and also keeps it in pLastError.
        return pLastError = PBDeleteForkSync(&pb);
    } catch (...) {
        return pLastError = 3;
    }
}

}  // namespace macos
