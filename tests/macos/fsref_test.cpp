// File references, catalog information, URLs of files, aliases and forks.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "CFTestSupport.h"
#include "macos/AliasData.h"
#include "macos/CFString.h"
#include "macos/CFURL.h"
#include "macos/CarbonFileSystem.h"
#include "macos/FSRef.h"
#include "macos/ForkRef.h"

using namespace macos;
using cftest::ExpectNilObject;

namespace fs = std::filesystem;

namespace {

// The wrappers, not the platform records of the same names.
using FSRef = macos::FSRef;
using FSCatalogInfo = macos::FSCatalogInfo;

// tmp gives each test its own folder. Item names a path inside it, and Canon resolves links and
// dot segments so that paths compare as the file system sees them.
class FileRefTest : public cftest::CFWrapperTest {
protected:
    cftest::TempFolder tmp;
    rt::FolderItem Item(const std::string& name) const { return rt::FolderItem(tmp / name); }
    static std::string Canon(const std::string& p) { return fs::canonical(p).string(); }
};

// Runs f and returns the code of any FSRefException it raises, or 0 if it completes; other
// exceptions pass through.
int FSRefCode(const std::function<void()>& f) {
    try {
        f();
    } catch (const FSRefException& e) {
        return e.Error();
    }
    return 0;
}

TEST_F(FileRefTest, FileItemsRoundTripThroughReferences) {
    tmp.Write("a/b/c.txt", "x");
    FSRef ref(Item("a/b/c.txt"));
    std::optional<rt::FolderItem> back = ref.GetFolderItem();
    ASSERT_TRUE(back);
    // A successful lookup leaves LastError at 0.
    EXPECT_EQ(ref.LastError(), 0);
    EXPECT_EQ(Canon(back->NativePath()), Canon(tmp / "a/b/c.txt"));
    // The returned path is already canonical, not merely equal once resolved.
    EXPECT_EQ(back->NativePath(), Canon(tmp / "a/b/c.txt"));

    // A volume's item gives the root of the volume, and back.
    std::string mount = carbonfs::MountedVolumes().front();
    FSRef root{rt::FolderItem(mount)};
    std::optional<rt::FolderItem> rootItem = root.GetFolderItem();
    ASSERT_TRUE(rootItem);
    EXPECT_EQ(rootItem->NativePath(), mount);

    // The item is gone: no file item, and the reason kept.
    fs::rename(tmp / "a/b/c.txt", tmp / "a/c.txt");
    // After the move the reference points at nothing. GetFolderItem answers empty instead of
    // raising, and LastError keeps fnfErr.
    EXPECT_FALSE(ref.GetFolderItem());
    EXPECT_EQ(ref.LastError(), fnfErr);
}

TEST_F(FileRefTest, MissingItemsRaiseCodeTwo) {
    // An empty item and a missing path both raise code 2; a bad volume number or directory ID
    // raises the platform's own code.
    EXPECT_EQ(FSRefCode([&] { FSRef r{rt::FolderItem()}; }), 2);
    EXPECT_EQ(FSRefCode([&] { FSRef r(Item("not-there")); }), 2);
    EXPECT_EQ(FSRefCode([&] { FSRef r(int32_t(1)); }), nsvErr);
    EXPECT_EQ(FSRefCode([&] { FSRef r(carbonfs::VolumeRefNumOfPath(tmp / ""), 999999); }), dirNFErr);
}

TEST_F(FileRefTest, CatalogInfoAndPermissions) {
    FSCatalogInfo info;
    // A full 32-bit node ID survives the round trip.
    info.SetNodeID(0xDEADBEEF);
    EXPECT_EQ(info.NodeID(), 0xDEADBEEFu);
    std::string perm = info.Permissions();
    // Permissions hands back a copy, so editing it does not touch the record until SetPermissions
    // is called.
    perm[0] = 'X';
    EXPECT_NE(info.Permissions(), perm);   // a copy
    info.SetPermissions(&perm);
    EXPECT_EQ(info.Permissions(), perm);
    EXPECT_THROW(info.SetPermissions(nullptr), rt::NilObjectException);
    std::string shortBlock(4, 'x');
    // A 4-byte block is too short for the permission record and is refused.
    EXPECT_THROW(info.SetPermissions(&shortBlock), rt::OutOfBoundsException);

    tmp.Write("src.txt", "s");
    tmp.Write("dst.txt", "d");
    ::chmod((tmp / "src.txt").c_str(), 0604);
    ::chmod((tmp / "dst.txt").c_str(), 0600);
    // src at 0604 and dst at 0600 differ, so a successful copy shows up in dst's mode.
    auto src = std::make_shared<FSRef>(Item("src.txt"));
    FSRef dst(Item("dst.txt"));
    EXPECT_EQ(dst.CopyPermissions(src), 0);
    struct stat st;
    ::stat((tmp / "dst.txt").c_str(), &st);
    // Only the permission bits are compared, and they read 0604 after the copy.
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    FSPermissionInfo p;
    std::string block = dst.GetPermissions();
    // GetPermissions returns the raw record bytes, which are read back here as FSPermissionInfo.
    std::memcpy(&p, block.data(), sizeof p);
    EXPECT_EQ(p.userID, getuid());
    EXPECT_EQ(p.mode & 07777, 0604);

    // A null catalog info returns code 3 and records it as the last error, without raising.
    EXPECT_EQ(dst.SetCatalogInfo(nullptr, kFSCatInfoPermissions), 3);
    EXPECT_EQ(dst.LastError(), 3);

    // A source whose last status is an error passes it on and changes nothing.
    auto gone = std::make_shared<FSRef>(Item("src.txt"));
    fs::rename(tmp / "src.txt", tmp / "elsewhere.txt");
    // The failed lookup leaves fnfErr as gone's last status.
    EXPECT_FALSE(gone->GetFolderItem());
    ::chmod((tmp / "dst.txt").c_str(), 0600);
    // CopyPermissions returns that status and leaves dst at 0600.
    EXPECT_EQ(dst.CopyPermissions(gone), fnfErr);
    ::stat((tmp / "dst.txt").c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // GetCatalogInfo raises with the same code.
    EXPECT_EQ(FSRefCode([&] { gone->GetCatalogInfo(kFSCatInfoPermissions); }), fnfErr);
}

// Catalog info built without its record, to reach the checks that report code 4.
struct NoCatalogRecord : FSCatalogInfo {
    NoCatalogRecord() : FSCatalogInfo(NoRecord{}) {}
};

TEST_F(FileRefTest, CatalogInfoWithoutItsRecordRaisesCodeFour) {
    NoCatalogRecord info;
    std::string block(16, 'x');
    EXPECT_EQ(FSRefCode([&] { info.NodeID(); }), 4);
    EXPECT_EQ(FSRefCode([&] { info.SetNodeID(1); }), 4);
    EXPECT_EQ(FSRefCode([&] { info.Permissions(); }), 4);
    EXPECT_EQ(FSRefCode([&] { info.SetPermissions(&block); }), 4);
    EXPECT_EQ(FSRefCode([&] { info.GetFSCatalogInfoStruct(); }), 4);
    tmp.Write("f", "x");
    FSRef ref(Item("f"));
    // SetCatalogInfo treats info without a record like null info and returns code 3.
    EXPECT_EQ(ref.SetCatalogInfo(std::make_shared<NoCatalogRecord>(), kFSCatInfoPermissions), 3);
}

TEST_F(FileRefTest, TheRecordIsSharedWithWhoeverHandedItIn) {
    tmp.Write("one", "1");
    tmp.Write("two", "2");
    FSRef one(Item("one")), two(Item("two"));
    // A copy of one's record, placed in a shared_ptr that the wrapper below adopts as is.
    auto record = std::make_shared<::FSRef>(*one.GetFSRefStruct());
    FSRef shared(record);
    EXPECT_EQ(shared.GetFSRefStruct(), record);
    *record = *two.GetFSRefStruct();
    EXPECT_EQ(shared.GetFolderItem()->Name(), "two");

    // With no record, GetFolderItem and OpenResFork answer empty and record 3, while
    // GetCatalogInfo raises NilObjectException.
    FSRef empty(std::shared_ptr<::FSRef>{});
    EXPECT_FALSE(empty.GetFolderItem());
    EXPECT_EQ(empty.LastError(), 3);
    EXPECT_EQ(empty.OpenResFork(false), nullptr);
    EXPECT_EQ(empty.LastError(), 3);
    EXPECT_THROW(empty.GetCatalogInfo(0), rt::NilObjectException);
}

TEST_F(FileRefTest, URLsOfFiles) {
    std::string folder = tmp.Folder("dir with space");
    auto url = std::make_shared<CFURL>(folder, kCFURLPOSIXPathStyle, true);
    // GetFSRef resolves the existing folder even though its name contains spaces.
    auto ref = url->GetFSRef();
    ASSERT_TRUE(ref);
    EXPECT_EQ(url->GetFolderItem()->NativePath(), Canon(folder));

    // Copies the HFS-style path of the same URL as an owned reference, which the wrapper below
    // adopts with retain false.
    CFStringRef hfsRef = CFURLCopyFileSystemPath(static_cast<CFURLRef>(url->Handle()), kCFURLHFSPathStyle);
    ASSERT_NE(hfsRef, nullptr);
    CFString hfs(hfsRef, false);
    // The HFS-style path resolves to the same folder as the POSIX one.
    CFURL viaHFS(hfs.Value(), kCFURLHFSPathStyle, true);
    EXPECT_EQ(viaHFS.GetFolderItem()->NativePath(), Canon(folder));

    CFURL nowhere(tmp / "missing", kCFURLPOSIXPathStyle, false);
    // A path that does not exist gives no reference, and GetFolderItem then raises.
    EXPECT_EQ(nowhere.GetFSRef(), nullptr);
    EXPECT_THROW(nowhere.GetFolderItem(), rt::NilObjectException);

    auto s1 = url->GetString(), s2 = url->GetString();
    // GetString returns the same string reference on each call.
    EXPECT_EQ(s1->Handle(), s2->Handle());
    s1.reset();
    s2.reset();
    // Once both holders are gone, the URL still yields its string, with the spaces
    // percent-encoded.
    EXPECT_NE(url->GetString()->Value().find("dir%20with%20space"), std::string::npos);

    CFURL fromRef(ref);
    // A URL built from the reference equals the original URL.
    EXPECT_TRUE(fromRef.Equals(url));
    EXPECT_EQ(fromRef.GetFSRef()->GetFolderItem()->NativePath(), Canon(folder));
    ExpectNilObject([] { CFURL u{std::shared_ptr<FSRef>()}; }, "Constructor", "CFURL");
}

TEST_F(FileRefTest, AssigningAFileItemToAURLReleasesExactlyOnce) {
    tmp.Write("first", "1");
    tmp.Write("second", "2");
    // Live objects are counted before the URL exists; the URL should be the only addition.
    CFIndex before = CFLiteGetLiveObjectCount();
    {
        CFURL url(tmp / "first", kCFURLPOSIXPathStyle, false);
        // Assigning an item replaces the URL's reference. The retain count of 1 and the live count
        // of before + 1 show that the old reference was released and the new one has a single
        // owner.
        url = Item("second");
        EXPECT_EQ(url.GetFolderItem()->Name(), "second");
        EXPECT_EQ(url.GetRetainCount(), 1);
        EXPECT_EQ(CFLiteGetLiveObjectCount(), before + 1);
        // A failed assignment gives the old reference back once and leaves none behind.
        EXPECT_EQ(FSRefCode([&] { url = Item("does-not-exist"); }), 2);
        EXPECT_EQ(CFLiteGetLiveObjectCount(), before);
        ExpectNilObject([&] { url.GetString(); }, "GetString", "CFURL");
    }
    // Destroying the emptied URL releases nothing more.
    EXPECT_EQ(CFLiteGetLiveObjectCount(), before);
}

TEST_F(FileRefTest, AliasesSurviveStorageAndMoves) {
    tmp.Write("docs/report.txt", "r");
    auto target = std::make_shared<FSRef>(Item("docs/report.txt"));
    std::shared_ptr<AliasData> alias = target->GetAlias(nullptr);
    std::string stored = alias->GetData();
    // The stored bytes are as long as the alias handle.
    EXPECT_EQ(stored.size(), size_t(GetHandleSize(alias->Handle())));

    AliasData restored(stored);
    bool changed = true;
    // Resolving an alias whose target has not moved sets changed to false.
    auto found = restored.Resolve(changed);
    ASSERT_TRUE(found);
    EXPECT_FALSE(changed);
    EXPECT_EQ(found->GetFolderItem()->Name(), "report.txt");

    tmp.Folder("archive/2026");
    fs::rename(tmp / "docs/report.txt", tmp / "archive/2026/report-old.txt");
    // After the move and rename the alias still resolves, now to the new path, and reports the
    // change.
    found = restored.Resolve(changed);
    ASSERT_TRUE(found) << restored.LastError();
    EXPECT_TRUE(changed);
    EXPECT_EQ(found->GetFolderItem()->NativePath(), Canon(tmp / "archive/2026/report-old.txt"));

    // Relative to a reference file.
    tmp.Write("site/index.html", "i");
    tmp.Write("site/img/logo.png", "l");
    auto from = std::make_shared<FSRef>(Item("site/index.html"));
    // An alias made relative to index.html is resolved against that same file.
    auto rel = std::make_shared<FSRef>(Item("site/img/logo.png"))->GetAlias(from);
    found = rel->Resolve(from, changed);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->GetFolderItem()->Name(), "logo.png");
}

TEST_F(FileRefTest, AliasFailuresReportWithoutRaising) {
    AliasData none(AliasHandle(nullptr));
    bool changed = true;
    // A null alias resolves to nothing with code 2, and changed keeps its earlier value, true.
    EXPECT_EQ(none.Resolve(changed), nullptr);
    EXPECT_EQ(none.LastError(), 2);
    EXPECT_TRUE(changed);
    tmp.Write("t", "t");
    auto target = std::make_shared<FSRef>(Item("t"));
    auto alias = target->GetAlias(nullptr);
    changed = true;
    // A null reference file also fails with code 2 instead of raising.
    EXPECT_EQ(alias->Resolve(nullptr, changed), nullptr);
    EXPECT_EQ(alias->LastError(), 2);
    EXPECT_TRUE(changed);
    // Reading the data of a null alias, or building an alias from two null arguments, raises.
    EXPECT_THROW(none.GetData(), rt::NilObjectException);
    EXPECT_THROW(AliasData(nullptr, nullptr), rt::NilObjectException);

    // Stored bytes are outside input: garbage is refused, never read past.
    for (const std::string& junk : {std::string("x"), std::string(200, '\xFF'), alias->GetData().substr(0, 40)}) {
        // Each sample is refused with paramErr: a single byte, 200 bytes of 0xFF, and the first 40
        // bytes of a real alias.
        AliasData bad(junk);
        EXPECT_EQ(bad.Resolve(changed), nullptr);
        EXPECT_EQ(bad.LastError(), paramErr);
    }
    // A handle adopted from outside that was never made here is left alone.
    char* master = nullptr;
    // A handle whose master pointer is null gives empty data and no resolution.
    AliasData foreign(&master);
    EXPECT_EQ(foreign.GetData(), "");
    EXPECT_EQ(foreign.Resolve(changed), nullptr);   // and refused again when the object goes
}

TEST_F(FileRefTest, ResourceForksThroughTheWrappers) {
    // GetResForkName returns the fork name, and the call leaves the file system's last error at 0.
    EXPECT_EQ(CarbonFileSystem::GetResForkName(), "RESOURCE_FORK");
    EXPECT_EQ(CarbonFileSystem::LastError(), 0);

    tmp.Write("f.txt", "data");
    FSRef ref(Item("f.txt"));
    {
        auto fork = ref.OpenResFork(true);
        ASSERT_TRUE(fork) << ref.LastError();
        // A null buffer is refused with code 2, which is also kept as the fork's last error.
        EXPECT_EQ(fork->WriteData(nullptr), 2);
        EXPECT_EQ(fork->LastError(), 2);
        std::string a(60, 'a'), b(40, 'b');
        // The two writes append 60 bytes of 'a' and then 40 of 'b', 100 bytes in all.
        EXPECT_EQ(fork->WriteData(&a), 0);
        EXPECT_EQ(fork->WriteData(&b), 0);
        std::string buf(10, '\0');
        // A fork opened for writing cannot be read, so the read returns -1.
        EXPECT_EQ(fork->ReadData(0, buf), -1);   // opened to write only
    }
    {
        auto fork = ref.OpenResFork(false);
        ASSERT_TRUE(fork);
        EXPECT_EQ(fork->GetSize().value_or(-1), 100);
        struct Case {
            int64_t offset;
            size_t buffer;
            int64_t expected;
        } cases[] = {{0, 10, 10}, {95, 10, 5}, {100, 10, 0}, {200, 10, 0}, {-1, 10, -1}};
        // Reads return the number of bytes copied: 10 from offset 0, 100 − 95 = 5 from offset 95,
        // 0 at or past the end at 100 and 200, and -1 for a negative offset.
        for (const auto& c : cases) {
            std::string buf(c.buffer, '\0');
            EXPECT_EQ(fork->ReadData(c.offset, buf), c.expected) << c.offset;
        }
        std::string buf(10, '\0');
        fork->ReadData(55, buf);
        // Offset 55 spans the boundary at 60, giving five 'a' followed by five 'b'.
        EXPECT_EQ(buf, "aaaaabbbbb");
        // A fork opened for reading refuses writes with wrPermErr.
        EXPECT_EQ(fork->WriteData(&buf), wrPermErr);
    }
    {
        // Written again, shorter: the old bytes past the new end are gone.
        auto fork = ref.OpenResFork(true);
        std::string c(7, 'c');
        fork->WriteData(&c);
    }
    auto fork = ref.OpenResFork(false);
    EXPECT_EQ(fork->GetSize().value_or(-1), 7);
    // The open fork is closed before the fork is deleted.
    fork.reset();
    EXPECT_EQ(ref.DeleteResourceFork(), 0);
    // A second delete finds no fork and records errFSForkNotFound.
    EXPECT_EQ(ref.DeleteResourceFork(), errFSForkNotFound);
    EXPECT_EQ(ref.LastError(), errFSForkNotFound);

    ForkRef unopened(0);
    // An unopened ForkRef keeps the number it was given.
    EXPECT_EQ(unopened.GetRefNum(), 0);
}

}  // namespace
