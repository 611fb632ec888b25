#pragma once
// File references of the File Manager, turned into file items and back; catalog
// information, permissions, the resource fork and aliases of the item.
//
// Status codes kept in LastError: 0 success; 2 a required item is missing; 3 a buffer or
// block could not be made, the object holds no record, or an error was caught inside
// GetFolderItem, SetCatalogInfo, OpenResFork or DeleteResourceFork; 4 a record that must exist
// is missing, or another error arose while a constructor ran; negative: the platform's result.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/carbon/CarbonFiles.h"
#include "platform/runtime/FolderItem.h"
#include "platform/runtime/RuntimeException.h"

namespace macos {

class AliasData;
class ForkRef;

class FSRefException : public rt::RuntimeException {
public:
    explicit FSRefException(int32_t code) : rt::RuntimeException(std::string(), code), pError(code) {}
    int32_t Error() const { return pError; }
    int32_t pError;
};

// One catalog record of the platform.
class FSCatalogInfo {
public:
    FSCatalogInfo();   // zero-filled
    virtual ~FSCatalogInfo() = default;
    std::shared_ptr<::FSCatalogInfo> GetFSCatalogInfoStruct() const;
    uint32_t NodeID() const;
    void SetNodeID(uint32_t value);
    // The 16 bytes of the permissions field, as a copy.
    std::string Permissions() const;
    // Copies the first 16 bytes; nullptr raises rt::NilObjectException, fewer bytes
    // rt::OutOfBoundsException.
    void SetPermissions(const std::string* value);

protected:
    struct NoRecord {};
    explicit FSCatalogInfo(NoRecord) {}
    std::shared_ptr<::FSCatalogInfo> pFSCatalogInfoStruct;
};

class FSRef {
public:
    // An existing file or folder; an unset or missing item raises FSRefException 2.
    explicit FSRef(const rt::FolderItem& item);
    // A folder by volume reference number and directory ID.
    FSRef(int32_t volumeRefNum, int32_t dirID);
    // The root folder of a volume.
    explicit FSRef(int32_t volumeRefNum);
    // Adopts the record without copying or checking it: the record stays shared.
    explicit FSRef(std::shared_ptr<::FSRef> record);
    virtual ~FSRef() = default;
    FSRef(const FSRef&) = delete;
    FSRef& operator=(const FSRef&) = delete;

    static std::shared_ptr<FSRef> Operator_Convert(const rt::FolderItem& item) { return std::make_shared<FSRef>(item); }
    std::optional<rt::FolderItem> Operator_Convert() { return GetFolderItem(); }

    std::shared_ptr<::FSRef> GetFSRefStruct() const { return pFSRefStruct; }
    std::shared_ptr<FSCatalogInfo> GetCatalogInfo(FSCatalogInfoBitmap which) const;
    // The file item the reference names; nullopt with LastError telling why.
    std::optional<rt::FolderItem> GetFolderItem();
    int32_t LastError() const { return pLastError; }
    std::shared_ptr<AliasData> GetAlias(const std::shared_ptr<FSRef>& relativeTo);
    std::string GetPermissions() const;
    int32_t SetCatalogInfo(const std::shared_ptr<FSCatalogInfo>& info, FSCatalogInfoBitmap which);
    int32_t SetPermissions(const std::string& permissions);
    int32_t CopyPermissions(const std::shared_ptr<FSRef>& source);
    // writable opens the fork to write only, otherwise to read only.
    std::shared_ptr<ForkRef> OpenResFork(bool writable);
    int32_t DeleteResourceFork();

protected:
    FSRef() = default;
    void MakeFromItem(const rt::FolderItem& item);
    void MakeFromDirectory(int32_t volumeRefNum, int32_t dirID);
    void MakeFromVolume(int32_t volumeRefNum);
    template <class F>
    void Construct(F make);

    std::shared_ptr<::FSRef> pFSRefStruct;
    int32_t pLastError = 0;
};

using FSRefPtr = std::shared_ptr<FSRef>;

}  // namespace macos
