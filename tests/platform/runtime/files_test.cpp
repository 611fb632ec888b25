// Files: whole-or-nothing writes, special folders from XDG, streams, and which files are read
// at all.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/runtime/FolderItem.h"
#include "platform/runtime/Xml.h"
#include "support/SpecialFiles.h"
#include "support/TestEnv.h"

using namespace rt;
namespace fs = std::filesystem;

TEST(Files, AtomicWriteReplacesWholeOrLeavesTheOldFile) {
    testenv::TempDir dir;
    auto target = dir / "prefs.xml";
    ASSERT_TRUE(WriteFileAtomically(target, "old contents"));
    chmod(target.c_str(), 0600);
    ASSERT_TRUE(WriteFileAtomically(target, "new contents"));
    EXPECT_EQ(*ReadFile(target), "new contents");
    struct stat st {};
    stat(target.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);   // the old file's mode is kept

    // A folder we cannot write into: the write fails, says why, and the old file stays.
    if (geteuid() != 0) {
        chmod(dir.path().c_str(), 0500);
        std::string error;
        EXPECT_FALSE(WriteFileAtomically(target, "lost", &error));
        EXPECT_FALSE(error.empty());
        chmod(dir.path().c_str(), 0700);
        EXPECT_EQ(*ReadFile(target), "new contents");
    }
    // A target that is a folder cannot be replaced; no temporary file is left behind.
    std::filesystem::create_directory(dir / "sub");
    std::string error;
    EXPECT_FALSE(WriteFileAtomically(dir / "sub", "x", &error));
    int entries = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path())) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 2);   // prefs.xml and sub
}

TEST(Files, SpecialFoldersFollowTheEnvironment) {
    std::string home = std::getenv("HOME");
    EXPECT_EQ(SpecialFolder::Documents().NativePath(), home + "/Documents");
    EXPECT_EQ(SpecialFolder::Preferences().NativePath(), std::getenv("XDG_CONFIG_HOME"));
    EXPECT_TRUE(SpecialFolder::ApplicationFolder().Directory());
    FolderItem maps = SpecialFolder::Documents().Child("Mapsmith Maps").Child("a.b");
    EXPECT_TRUE(maps.CreateAsFolder());
    EXPECT_TRUE(maps.Directory());
    EXPECT_EQ(maps.Parent().Count(), 1);
}

TEST(Files, StreamsReadWhatWasWritten) {
    testenv::TempDir dir;
    FolderItem f(dir / "data.bin");
    {
        auto out = BinaryStream::Create(f);
        ASSERT_TRUE(out);
        out->Write(std::string("\0\x01\x02 abc", 7));
        EXPECT_EQ(out->Length(), 7);
    }
    auto in = BinaryStream::Open(f);
    ASSERT_TRUE(in);
    EXPECT_EQ(in->Read(3), std::string("\0\x01\x02", 3));
    EXPECT_FALSE(in->EOF_());
    EXPECT_EQ(in->Read(100), " abc");
    EXPECT_TRUE(in->EOF_());
    EXPECT_FALSE(BinaryStream::Open(FolderItem(dir / "missing")));

    testenv::WriteWholeFile(dir / "lines.txt", "one\r\ntwo\rthree\nfour");
    auto text = TextInputStream::Open(FolderItem(dir / "lines.txt"));
    ASSERT_TRUE(text);
    std::vector<std::string> lines;
    while (!text->EOF_()) lines.push_back(text->ReadLine());
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three", "four"}));
}

// Only a regular file is read, or a link to one. A pipe without a writer, a socket's name, a
// device and a folder are refused at once by every reader, with the same errno; nothing waits
// for a writer or reads on for ever. (Should a reader wait after all, the alarm ends the test.)
TEST(Files, OnlyRegularFilesAreReadAndNothingWaitsForAPipe) {
    testenv::TempDir dir;
    testenv::WriteWholeFile(dir / "plain", "<a/>");
    fs::create_symlink(dir / "plain", dir / "link");
    ASSERT_TRUE(testenv::MakePipe(dir / "pipe"));
    fs::create_symlink(dir / "pipe", dir / "link to pipe");
    ASSERT_TRUE(testenv::MakeSocketName(dir / "socket"));
    fs::create_directory(dir / "folder");
    fs::create_symlink(dir / "nowhere", dir / "dangling");
    const struct Case {
        fs::path path;
        int error;   // 0: read
    } cases[] = {
        {dir / "plain", 0},
        {dir / "link", 0},
        {dir / "pipe", kNotARegularFile},
        {dir / "link to pipe", kNotARegularFile},
        {dir / "socket", kNotARegularFile},
        {"/dev/zero", kNotARegularFile},
        {dir / "folder", kNotARegularFile},
        {dir / "dangling", ENOENT},
        {dir / "missing", ENOENT},
    };
    ::alarm(60);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        errno = 0;
        const std::optional<std::string> whole = ReadFile(c.path);
        EXPECT_EQ(whole.value_or("(refused)"), c.error ? "(refused)" : "<a/>");
        EXPECT_EQ(errno, c.error);
        for (const bool write : {false, true}) {
            errno = 0;
            const bool opened = BinaryStream::Open(FolderItem(c.path), write) != nullptr;
            EXPECT_EQ(opened, c.error == 0) << (write ? "read and write" : "read");
            EXPECT_EQ(errno, c.error) << (write ? "read and write" : "read");
        }
        EXPECT_EQ(TextInputStream::Open(FolderItem(c.path)) != nullptr, c.error == 0);
        XmlDocument doc;
        std::string error;
        EXPECT_EQ(XmlLoadFile(doc, c.path, &error), c.error == 0) << error;
        if (c.error == kNotARegularFile) {
            EXPECT_NE(error.find("is not a regular file"), std::string::npos) << error;
        }
    }
    ::alarm(0);
    EXPECT_FALSE(testenv::PipeHasReader(dir / "pipe"));
    EXPECT_TRUE(fs::is_fifo(dir / "pipe"));

    // A regular file the user may not read is refused with the reason.
    ASSERT_EQ(::chmod((dir / "plain").c_str(), 0), 0);
    testenv::NoPermissionOverride asAnyUser;
    errno = 0;
    EXPECT_FALSE(ReadFile(dir / "link"));
    EXPECT_EQ(errno, EACCES);
    errno = 0;
    EXPECT_FALSE(BinaryStream::Open(FolderItem(dir / "plain")));
    EXPECT_EQ(errno, EACCES);
}
