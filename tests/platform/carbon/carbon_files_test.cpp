// The file layer: references, catalog information, forks, handles and aliases, in a
// temporary folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/carbon/Aliases.h"
#include "platform/carbon/CarbonFiles.h"
#include "platform/carbon/Forks.h"
#include "support/TestEnv.h"

namespace fs = std::filesystem;

namespace {

// Fixture giving each test a fresh temporary folder, since gtest builds a new fixture object per
// test; Path, Write and Ref all take names relative to that folder, so "a/b.txt" becomes a path
// inside it.
class CarbonFiles : public ::testing::Test {
protected:
    testenv::TempDir dir;
    std::string Path(const std::string& name) const { return (dir / name).string(); }
    // Missing parent folders are made first, so a nested name like "x/y/z.bin" can be written into
    // an empty folder in one call.
    void Write(const std::string& name, const std::string& bytes) {
        fs::create_directories(fs::path(Path(name)).parent_path());
        testenv::WriteWholeFile(dir / name, bytes);
    }
    // A failed lookup is recorded as a non-fatal expectation tagged with the name, and the
    // zero-filled reference is still returned, so the test goes on and fails later where the
    // reference is used.
    FSRef Ref(const std::string& name) {
        FSRef r{};
        EXPECT_EQ(carbonfs::MakeRefForPath(Path(name), r), noErr) << name;
        return r;
    }
};

// Gives the UTF-16 form the Unicode name calls take; its size() is the count of 16-bit units that
// those calls expect as the name length.
std::u16string U(const char* s) { return carbonfs::UnicodeFromName(s); }

TEST_F(CarbonFiles, ReferencesNameItemsAndCheckThemOnEveryUse) {
    Write("a/b.txt", "hello");
    FSRef parent = Ref("a");
    FSRef child{};
    std::u16string name = U("b.txt");
    // The length passed is the count of UTF-16 units, not bytes.
    ASSERT_EQ(FSMakeFSRefUnicode(&parent, name.size(), reinterpret_cast<const UniChar*>(name.data()), 0, &child), noErr);
    // PathOfRef is expected to give the fully resolved path, so the comparison goes through
    // fs::canonical rather than the raw joined path.
    EXPECT_EQ(carbonfs::PathOfRef(child), fs::canonical(Path("a/b.txt")).string());

    // Names stay one component.
    for (const char* bad : {"..", "."}) {
        std::u16string n = U(bad);
        FSRef out{};
        EXPECT_NE(FSMakeFSRefUnicode(&parent, n.size(), reinterpret_cast<const UniChar*>(n.data()), 0, &out), noErr) << bad;
    }
    std::u16string missing = U("nope");
    FSRef out{};
    // A well-formed name that is absent must give fnfErr exactly, while "." and ".." above only
    // have to fail with some error.
    EXPECT_EQ(FSMakeFSRefUnicode(&parent, missing.size(), reinterpret_cast<const UniChar*>(missing.data()), 0, &out), fnfErr);

    // A record whose item was replaced, or that was made up, names nothing.
    fs::rename(Path("a/b.txt"), Path("a/kept.txt"));   // kept, so that its inode is not reused
    Write("a/b.txt", "other file, same name");
    FSCatalogInfo info{};
    // The old reference still names "a/b.txt", but the check on use sees a different file there
    // and answers fnfErr instead of reading the new file.
    EXPECT_EQ(FSGetCatalogInfo(&child, kFSCatInfoGettableInfo, &info, nullptr, nullptr, nullptr), fnfErr);
    FSRef forged{};
    // A reference filled with arbitrary bytes is refused as malformed with errFSBadFSRef, a
    // different answer from the stale but well-formed reference above.
    std::memset(forged.hidden, 0x5A, sizeof forged.hidden);
    EXPECT_EQ(FSGetCatalogInfo(&forged, kFSCatInfoGettableInfo, &info, nullptr, nullptr, nullptr), errFSBadFSRef);
    // A second made-up record, with different leading bytes, must be refused the same way.
    std::memcpy(forged.hidden, "MSFR\x01\0\0\0", 8);
    EXPECT_EQ(FSGetCatalogInfo(&forged, kFSCatInfoGettableInfo, &info, nullptr, nullptr, nullptr), errFSBadFSRef);
}

TEST_F(CarbonFiles, CatalogInformationAndClimbingToTheVolume) {
    Write("x/y/z.bin", std::string(1234, 'q'));
    FSRef file = Ref("x/y/z.bin");
    FSCatalogInfo info{};
    HFSUniStr255 name{};
    FSSpec spec{};
    FSRef parent{};
    // One call fills all four outputs: the catalog information, the name, the spec and the parent
    // reference.
    ASSERT_EQ(FSGetCatalogInfo(&file, kFSCatInfoGettableInfo, &info, &name, &spec, &parent), noErr);
    EXPECT_EQ(info.dataLogicalSize, 1234u);
    EXPECT_EQ(info.nodeFlags & kFSNodeIsDirectoryMask, 0);
    // HFSUniStr255 carries a length count, so the string is built from exactly name.length units,
    // not up to a terminator.
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(name.unicode), name.length), u"z.bin");
    // Any path on the same file system must give the same volume number; here the file's
    // grandparent folder is used.
    EXPECT_EQ(spec.vRefNum, carbonfs::VolumeRefNumOfPath(Path("x")));
    EXPECT_EQ(carbonfs::PathOfRef(parent), fs::canonical(Path("x/y")).string());

    // The folder's directory ID leads back to the folder.
    FSCatalogInfo folderInfo{};
    ASSERT_EQ(FSGetCatalogInfo(&parent, kFSCatInfoGettableInfo, &folderInfo, nullptr, nullptr, nullptr), noErr);
    EXPECT_EQ(folderInfo.nodeID, info.parentDirID);
    // valence counts a folder's entries: "x/y" holds only z.bin, so 1.
    EXPECT_EQ(folderInfo.valence, 1u);
    FSRefParam pb{};
    FSRef again{};
    // A volume number plus a directory ID is turned back into a reference, which must name the
    // same folder as the parent reference.
    pb.ioVRefNum = spec.vRefNum;
    pb.ioDirID = SInt32(info.parentDirID);
    pb.newRef = &again;
    ASSERT_EQ(PBMakeFSRefSync(&pb), noErr);
    EXPECT_EQ(FSCompareFSRefs(&again, &parent), noErr);

    // Climbing the parents in place ends at a volume's root (parent ID 1).
    FSRef walk = file;
    int steps = 0;
    // walk is both input and output, so each call replaces it with its parent; the loop ends at
    // fsRtParID, and the 100-step cap keeps a broken parent chain from looping for ever.
    do {
        ASSERT_EQ(FSGetCatalogInfo(&walk, kFSCatInfoParentDirID, &info, nullptr, nullptr, &walk), noErr);
    } while (info.parentDirID != fsRtParID && ++steps < 100);
    EXPECT_EQ(info.parentDirID, UInt32(fsRtParID));

    // Unknown volumes and folders.
    pb.ioVRefNum = 1;   // no mount has ID -1
    EXPECT_EQ(PBMakeFSRefSync(&pb), nsvErr);
    pb.ioVRefNum = spec.vRefNum;
    // A real volume with a directory ID the test never made gives dirNFErr, not nsvErr.
    pb.ioDirID = 99999999;
    EXPECT_EQ(PBMakeFSRefSync(&pb), dirNFErr);
    FSRef root{};
    // With a real volume number the root reference is filled in; a volume number that names no
    // mount gives nsvErr.
    EXPECT_EQ(FSGetVolumeInfo(spec.vRefNum, 0, nullptr, 0, nullptr, nullptr, &root), noErr);
    EXPECT_EQ(FSGetVolumeInfo(1, 0, nullptr, 0, nullptr, nullptr, &root), nsvErr);
}

TEST_F(CarbonFiles, TypeAndCreatorAreKeptWhereTheFileSystemAllows) {
    Write("typed.txt", "x");
    FSRef ref = Ref("typed.txt");
    FSCatalogInfo info{};
    UInt32 type = 0x54455854, creator = 0x4D536D74;   // "TEXT", "MSmt"
    std::memcpy(info.finderInfo, &type, 4);
    std::memcpy(info.finderInfo + 4, &creator, 4);
    // A file system without user attributes keeps none, and that is no error.
    EXPECT_EQ(FSSetCatalogInfo(&ref, kFSCatInfoFinderInfo, &info), noErr);
    FSCatalogInfo back{};
    ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoFinderInfo, &back, nullptr, nullptr, nullptr), noErr);
    UInt32 t, c;
    std::memcpy(&t, back.finderInfo, 4);
    std::memcpy(&c, back.finderInfo + 4, 4);
    // Passes only if both values come back as written or both as zero; a half-kept pair fails, and
    // the two values are printed in hex.
    EXPECT_TRUE((t == type && c == creator) || (t == 0 && c == 0)) << std::hex << t << " " << c;
}

TEST_F(CarbonFiles, PermissionsMapToOwnerGroupAndMode) {
    Write("p.txt", "x");
    FSRef ref = Ref("p.txt");
    FSCatalogInfo info{};
    ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoPermissions, &info, nullptr, nullptr, nullptr), noErr);
    // The raw permissions bytes are read into FSPermissionInfo with memcpy, and written back the
    // same way after the change.
    FSPermissionInfo perm;
    std::memcpy(&perm, info.permissions, sizeof perm);
    EXPECT_EQ(perm.userID, getuid());
    EXPECT_EQ(perm.groupID, getgid());
    // The bits above 07777 are kept and only the permission bits are replaced; 0640 is owner read
    // and write, group read.
    perm.mode = UInt16((perm.mode & ~07777) | 0640);
    std::memcpy(info.permissions, &perm, sizeof perm);
    ASSERT_EQ(FSSetCatalogInfo(&ref, kFSCatInfoPermissions, &info), noErr);
    struct stat st;
    ASSERT_EQ(::stat(Path("p.txt").c_str(), &st), 0);
    // Checked with stat directly, so the result is what the file system holds rather than what the
    // layer reports back.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// The fork's name comes from the layer itself and is passed back to the open and delete calls, so
// the tests depend on no spelling of it.
std::u16string ResourceName() {
    HFSUniStr255 n{};
    EXPECT_EQ(FSGetResourceForkName(&n), noErr);
    return std::u16string(reinterpret_cast<char16_t*>(n.unicode), n.length);
}

// Returns 0 on any error, so 0 serves as the failure value; a caller that needs the reason passes
// err.
FSIORefNum OpenResource(const FSRef& ref, SInt8 perm, OSErr* err = nullptr) {
    std::u16string name = ResourceName();
    FSForkIOParam pb{};
    pb.ref = &ref;
    pb.permissions = perm;
    pb.forkNameLength = name.size();
    pb.forkName = reinterpret_cast<const UniChar*>(name.data());
    OSErr e = PBOpenForkSync(&pb);
    if (err) *err = e;
    return e ? 0 : pb.forkRefNum;
}

// Writes at the current mark, so calls in a row append: "0123456789" then "abc" gives 13 bytes.
OSErr WriteFork(FSIORefNum n, const std::string& bytes) {
    FSForkIOParam pb{};
    pb.forkRefNum = n;
    pb.buffer = const_cast<char*>(bytes.data());
    pb.requestCount = bytes.size();
    pb.positionMode = fsAtMark;
    return PBWriteForkSync(&pb);
}

// The result is cut to actualCount, so asking past the end gives a shorter string: 100 bytes asked
// of a 13-byte fork gives 13; the read's return code is not checked.
std::string ReadFork(FSIORefNum n, SInt64 at, size_t count) {
    std::string buf(count, '\0');
    FSForkIOParam pb{};
    pb.forkRefNum = n;
    pb.buffer = buf.data();
    pb.requestCount = count;
    pb.positionMode = fsFromStart;
    pb.positionOffset = at;
    PBReadForkSync(&pb);
    buf.resize(pb.actualCount);
    return buf;
}

// The size comes back in positionOffset; a failing call gives -1, so a bad fork number cannot pass
// for an empty fork.
SInt64 ForkSize(FSIORefNum n) {
    FSForkIOParam pb{};
    pb.forkRefNum = n;
    return PBGetForkSizeSync(&pb) == noErr ? pb.positionOffset : -1;
}

TEST_F(CarbonFiles, ResourceForksLiveBesideTheFileAndARewriteLeavesNothingBehind) {
    Write("doc.txt", "data fork");
    FSRef ref = Ref("doc.txt");
    // No fork yet: it reads as empty and nothing is made.
    FSIORefNum r = OpenResource(ref, fsRdPerm);
    ASSERT_NE(r, 0);
    EXPECT_EQ(ForkSize(r), 0);
    EXPECT_EQ(ReadFork(r, 0, 10), "");
    EXPECT_EQ(FSCloseFork(r), noErr);
    // A read-only open of a missing fork leaves no "._" companion file behind.
    EXPECT_FALSE(fs::exists(Path("._doc.txt")));

    FSIORefNum w = OpenResource(ref, fsWrPerm);
    EXPECT_EQ(WriteFork(w, "0123456789"), noErr);
    EXPECT_EQ(WriteFork(w, "abc"), noErr);   // right after the first write
    EXPECT_EQ(FSCloseFork(w), noErr);
    r = OpenResource(ref, fsRdPerm);
    EXPECT_EQ(ForkSize(r), 13);
    EXPECT_EQ(ReadFork(r, 0, 100), "0123456789abc");
    // Offset 10 of "0123456789abc" starts at 'a', so two bytes give "ab".
    EXPECT_EQ(ReadFork(r, 10, 2), "ab");
    FSCloseFork(r);
    // The data fork is untouched: the resource writes go to the companion file.
    EXPECT_EQ(testenv::ReadWholeFile(dir / "doc.txt"), "data fork");

    // Rewritten shorter: the old tail is gone.
    w = OpenResource(ref, fsWrPerm);
    EXPECT_EQ(WriteFork(w, "xyz"), noErr);
    FSCloseFork(w);
    r = OpenResource(ref, fsRdPerm);
    EXPECT_EQ(ForkSize(r), 3);
    EXPECT_EQ(ReadFork(r, 0, 100), "xyz");
    FSCloseFork(r);
    // The companion file holds the 3 fork bytes plus 16 more; this pins that overhead.
    EXPECT_EQ(fs::file_size(Path("._doc.txt")), 16u + 3u);

    // Opened to write and closed unwritten, it is left alone.
    w = OpenResource(ref, fsWrPerm);
    FSCloseFork(w);
    r = OpenResource(ref, fsRdPerm);
    EXPECT_EQ(ForkSize(r), 3);
    FSCloseFork(r);

    // r was already closed, so a second close gives rfNumErr, as does the number 9999, never
    // handed out here.
    EXPECT_EQ(FSCloseFork(r), rfNumErr);
    EXPECT_EQ(WriteFork(9999, "x"), rfNumErr);

    FSForkIOParam del{};
    std::u16string name = ResourceName();
    del.ref = &ref;
    del.forkNameLength = name.size();
    del.forkName = reinterpret_cast<const UniChar*>(name.data());
    // Deleting removes the companion file; a second delete gives errFSForkNotFound rather than
    // success.
    EXPECT_EQ(PBDeleteForkSync(&del), noErr);
    EXPECT_FALSE(fs::exists(Path("._doc.txt")));
    EXPECT_EQ(PBDeleteForkSync(&del), errFSForkNotFound);
}

TEST_F(CarbonFiles, ACompanionFileThatIsNotOursIsNeverWrittenOver) {
    Write("f.txt", "x");
    // A "._" file whose content the layer did not write stands for another tool's metadata.
    Write("._f.txt", "someone else's metadata");
    FSRef ref = Ref("f.txt");
    OSErr err = noErr;
    // Opening it to write is refused with ioErr rather than replacing the file, and the delete
    // below is refused the same way.
    EXPECT_EQ(OpenResource(ref, fsWrPerm, &err), 0);
    EXPECT_EQ(err, ioErr);
    FSForkIOParam del{};
    std::u16string name = ResourceName();
    del.ref = &ref;
    del.forkNameLength = name.size();
    del.forkName = reinterpret_cast<const UniChar*>(name.data());
    EXPECT_EQ(PBDeleteForkSync(&del), ioErr);
    EXPECT_EQ(testenv::ReadWholeFile(dir / "._f.txt"), "someone else's metadata");
    // Folders have no forks.
    fs::create_directory(Path("folder"));
    FSRef folder = Ref("folder");
    EXPECT_EQ(OpenResource(folder, fsRdPerm, &err), 0);
    EXPECT_EQ(err, notAFileErr);
}

TEST_F(CarbonFiles, HandlesAreCheckedBeforeUse) {
    // The block grows from 5 to 8 bytes; the first 5 are kept and the 3 new ones are expected to
    // be zero.
    Handle h = NewHandle(5);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GetHandleSize(h), 5);
    std::memcpy(*h, "abcde", 5);
    SetHandleSize(h, 8);
    EXPECT_EQ(MemError(), noErr);
    EXPECT_EQ(std::string(*h, 8), std::string("abcde\0\0\0", 8));
    DisposeHandle(h);
    // A handle that is gone, or was never made here, is refused, not used.
    EXPECT_EQ(GetHandleSize(h), 0);
    EXPECT_EQ(MemError(), nilHandleErr);
    char* fake = nullptr;
    // A pointer to a null pointer is a handle the layer never made, and is refused with
    // nilHandleErr.
    DisposeHandle(&fake);
    EXPECT_EQ(MemError(), nilHandleErr);
    // A negative size gives a null handle and memFullErr.
    EXPECT_EQ(NewHandle(-1), nullptr);
    EXPECT_EQ(MemError(), memFullErr);
}

TEST_F(CarbonFiles, AliasesFindMovedFilesWithoutRoot) {
    Write("from/here/target.txt", "t");
    FSRef target = Ref("from/here/target.txt");
    AliasHandle alias = nullptr;
    ASSERT_EQ(FSNewAliasMinimal(&target, &alias), noErr);
    FSRef found{};
    // changed starts true so the test shows that the resolve actually clears it.
    Boolean changed = true;
    ASSERT_EQ(FSResolveAlias(nullptr, alias, &found, &changed), noErr);
    EXPECT_FALSE(changed);
    EXPECT_EQ(FSCompareFSRefs(&found, &target), noErr);

    // Moved into a sibling tree: found by its inode, and the record brought up to date.
    fs::create_directories(Path("elsewhere/deeper"));
    fs::rename(Path("from/here/target.txt"), Path("elsewhere/deeper/moved.txt"));
    // After the move into another branch, resolving succeeds and reports changed; the second
    // resolve reports unchanged, so the record itself was updated.
    ASSERT_EQ(FSResolveAlias(nullptr, alias, &found, &changed), noErr);
    EXPECT_TRUE(changed);
    EXPECT_EQ(carbonfs::PathOfRef(found), fs::canonical(Path("elsewhere/deeper/moved.txt")).string());
    ASSERT_EQ(FSResolveAlias(nullptr, alias, &found, &changed), noErr);
    EXPECT_FALSE(changed);

    fs::remove(Path("elsewhere/deeper/moved.txt"));
    // Once the file is deleted, the alias resolves to nothing and gives fnfErr.
    EXPECT_EQ(FSResolveAlias(nullptr, alias, &found, &changed), fnfErr);
    DisposeHandle(alias);
}

TEST_F(CarbonFiles, AFileThatReusesTheInodeNumberIsNotTheAliasTarget) {
    Write("gone/target.txt", "t");
    FSRef target = Ref("gone/target.txt");
    AliasHandle alias = nullptr;
    ASSERT_EQ(FSNewAliasMinimal(&target, &alias), noErr);
    struct stat st {};
    ASSERT_EQ(::stat(Path("gone/target.txt").c_str(), &st), 0);
    const ino_t old = st.st_ino;
    fs::remove(Path("gone/target.txt"));
    // The file system hands the freed number to a new file sooner or later; make new files
    // nearby until one has it.
    std::string reuser;
    // Up to 200 new files in the same folder; the loop stops at the first one that gets the old
    // inode number.
    for (int i = 0; i < 200 && reuser.empty(); ++i) {
        std::string name = "gone/new" + std::to_string(i) + ".txt";
        Write(name, "n");
        if (::stat(Path(name).c_str(), &st) == 0 && st.st_ino == old) reuser = name;
    }
    // Without a reuse the case cannot be built, so the test is skipped rather than passed; the
    // alias is disposed first because GTEST_SKIP returns from the test.
    if (reuser.empty()) {
        DisposeHandle(alias);
        GTEST_SKIP() << "the file system did not reuse the inode number";
    }
    FSRef found{};
    Boolean changed = false;
    // Same inode number, different file: the alias must not resolve to it.
    EXPECT_EQ(FSResolveAlias(nullptr, alias, &found, &changed), fnfErr) << "resolved to " << reuser;
    DisposeHandle(alias);
}

TEST_F(CarbonFiles, RelativeAliasesFollowTheirReferenceFile) {
    Write("proj/doc.txt", "d");
    Write("proj/assets/pic.png", "p");
    FSRef from = Ref("proj/doc.txt");
    FSRef target = Ref("proj/assets/pic.png");
    AliasHandle alias = nullptr;
    // Made with a reference file, so the record holds a way from doc.txt to the target as well as
    // the absolute path.
    ASSERT_EQ(FSNewAlias(&from, &target, &alias), noErr);
    // The whole project is copied elsewhere and the original removed: the way from the
    // reference file still leads to the copy.
    fs::copy(Path("proj"), Path("copy"), fs::copy_options::recursive);
    fs::remove_all(Path("proj"));
    FSRef newFrom = Ref("copy/doc.txt");
    FSRef found{};
    Boolean changed = false;
    // Given the copy's doc.txt as the reference, the relative way finds copy/assets/pic.png, since
    // the absolute path now names nothing.
    ASSERT_EQ(FSResolveAlias(&newFrom, alias, &found, &changed), noErr);
    EXPECT_TRUE(changed);
    EXPECT_EQ(carbonfs::PathOfRef(found), fs::canonical(Path("copy/assets/pic.png")).string());
    DisposeHandle(alias);
}

TEST_F(CarbonFiles, MalformedAliasRecordsAreRefused) {
    Write("t.txt", "t");
    FSRef target = Ref("t.txt");
    AliasHandle good = nullptr;
    ASSERT_EQ(FSNewAliasMinimal(&target, &good), noErr);
    // The bytes of a valid record, copied out so that each case alters its own copy.
    std::string bytes(*good, size_t(GetHandleSize(good)));
    DisposeHandle(good);

    // Overwrites patch.size() bytes at offset at and keeps the length, so only the "cut short" and
    // "longer" cases change size.
    auto with = [&](size_t at, const std::string& patch) {
        std::string b = bytes;
        b.replace(at, patch.size(), patch);
        return b;
    };
    const std::string cases[] = {
        "",
        "MSAL",
        bytes.substr(0, bytes.size() - 1),                 // cut short
        bytes + "x",                                       // longer than it says
        with(0, "XXXX"),                                   // not an alias
        with(28, std::string("\xFF\xFF\xFF\xFF", 4)),      // path longer than the record
        with(28, std::string("\0\0\0\0", 4)),              // no path
        with(32, "r"),                                     // a relative path where the absolute one goes
        // the relative way's length (just before the 12 bytes of birth time) past the end
        with(bytes.size() - 16, std::string("\x7F\0\0\0", 4)),
        with(4, std::string("\0\x09", 2)),                // a layout version we do not know
    };
    // Every case, from the empty record to each patched one, must give paramErr.
    for (const auto& c : cases) {
        Handle h = NewHandle(Size(c.size()));
        std::memcpy(*h, c.data(), c.size());
        FSRef found{};
        Boolean changed = false;
        // The case's size is printed on failure to tell the cases apart.
        EXPECT_EQ(FSResolveAlias(nullptr, h, &found, &changed), paramErr) << c.size();
        DisposeHandle(h);
    }
}

TEST_F(CarbonFiles, URLsAndReferencesConvert) {
    Write("u/file name.txt", "x");
    FSRef ref = Ref("u/file name.txt");
    // Round trip: reference to URL and back must name the same file, including a name with a
    // space.
    CFURLRef url = CFURLCreateFromFSRef(nullptr, &ref);
    ASSERT_NE(url, nullptr);
    FSRef back{};
    ASSERT_TRUE(CFURLGetFSRef(url, &back));
    EXPECT_EQ(FSCompareFSRefs(&ref, &back), noErr);
    CFRelease(url);
    // A URL for a path that does not exist cannot become a reference, so CFURLGetFSRef gives
    // false.
    CFStringRef missing = CFStringCreateWithCString(nullptr, Path("u/none").c_str(), kCFStringEncodingUTF8);
    CFURLRef nowhere = CFURLCreateWithFileSystemPath(nullptr, missing, kCFURLPOSIXPathStyle, false);
    EXPECT_FALSE(CFURLGetFSRef(nowhere, &back));
    CFRelease(nowhere);
    CFRelease(missing);
}

}  // namespace
