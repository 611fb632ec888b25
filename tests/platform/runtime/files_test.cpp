// Files: whole-or-nothing writes, special folders from XDG, streams.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

#include "platform/runtime/FolderItem.h"
#include "support/TestEnv.h"

using namespace rt;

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
