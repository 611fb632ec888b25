// Open Recent and its file: the order of the entries in the list and in the submenu, what the
// file holds record by record, reading it back, files cut short or damaged, long names, paths
// that differ only in letter case, and a save that never leaves a half-written file.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "app/MenuBar1.h"
#include "app/RecentItems.h"
#include "app/core/Preferences.h"
#include "controls/MenuItems.h"
#include "support/TestEnv.h"

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

void Flush() {
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

std::string BigEndian(int32_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    return {char(u >> 24), char((u >> 16) & 0xFF), char((u >> 8) & 0xFF), char(u & 0xFF)};
}

// One record of the file as a reader expects it.
std::string Record(const std::string& name, const std::string& saved) {
    return std::string(1, char(static_cast<unsigned char>(name.size()))) + name + BigEndian(int32_t(saved.size())) + saved;
}

class Recent : public ::testing::Test {
protected:
    void SetUp() override {
        mEnv.Set("XDG_CONFIG_HOME", (mHome / "config").string());
        Menus::SetApplicationMenuBar(MenuBar1());
        RecentItems::Discard();
        Flush();
        for (const char* n : {"Alpha.mpsl", "Beta.mpsl", "Gamma.mpsl"}) testenv::WriteWholeFile(mHome / n, "project");
    }
    void TearDown() override {
        RecentItems::Discard();
        RecentItems::SetOpenDocumentCall(nullptr);
        Flush();
    }
    rt::FolderItem Project(const std::string& name) const { return rt::FolderItem(mHome / name); }
    fs::path FilePath() const { return mHome / "config" / "mapsmith" / "Mapsmith Recent Items"; }

    // What the list holds and what the submenu shows, as names.
    static std::vector<std::string> List() {
        std::vector<std::string> out;
        for (RecentItem* e : RecentItems::Items) out.push_back(e->File.Name());
        return out;
    }
    static std::vector<std::string> Submenu() {
        std::vector<std::string> out;
        RecentItem* recent = FileOpenRecent();
        for (int i = 0; i < recent->Count(); ++i) {
            QAction* a = recent->Item(i);
            out.push_back(a->isSeparator() ? "-" : a->text().toStdString());
        }
        return out;
    }
    // A fresh start: the list as the program has it before reading the file, then the reading.
    static void Restart() {
        RecentItems::Discard();
        Flush();
        RecentItems::LoadItems();
    }

    testenv::TempDir mHome;
    testenv::ScopedEnv mEnv;
};

using Names = std::vector<std::string>;

TEST_F(Recent, NewestFirstInTheListTheSubmenuAndTheFileAndAfterAStart) {
    for (const char* n : {"Alpha.mpsl", "Beta.mpsl", "Gamma.mpsl"}) RecentItems::Add(Project(n));
    EXPECT_EQ(List(), (Names{"Gamma.mpsl", "Beta.mpsl", "Alpha.mpsl"}));
    EXPECT_EQ(Submenu(), (Names{"Gamma.mpsl", "Beta.mpsl", "Alpha.mpsl", "-", "Clear Menu"}));
    RecentItems::Add(Project("Beta.mpsl"));
    EXPECT_EQ(List(), (Names{"Beta.mpsl", "Gamma.mpsl", "Alpha.mpsl"}));
    EXPECT_EQ(Submenu(), (Names{"Beta.mpsl", "Gamma.mpsl", "Alpha.mpsl", "-", "Clear Menu"}));
    RecentItems::SaveItems();

    // The records in list order, each with the name and a saved reference that finds the file.
    std::string bytes = testenv::ReadWholeFile(FilePath());
    const rt::FolderItem anchor = RecentItems::Anchor();
    std::string expected;
    for (const char* n : {"Beta.mpsl", "Gamma.mpsl", "Alpha.mpsl"})
        expected += Record(n, RecentItems::SaveInfo(Project(n), anchor));
    EXPECT_EQ(bytes, expected);

    Restart();
    EXPECT_EQ(List(), (Names{"Beta.mpsl", "Gamma.mpsl", "Alpha.mpsl"}));
    EXPECT_EQ(Submenu(), (Names{"Beta.mpsl", "Gamma.mpsl", "Alpha.mpsl", "-", "Clear Menu"}));
    EXPECT_EQ(RecentItems::Items[1]->File.Path(), mHome / "Gamma.mpsl");
}

TEST_F(Recent, AnEntryWhoseFileIsGoneIsDroppedAtTheNextStart) {
    RecentItems::Add(Project("Alpha.mpsl"));
    RecentItems::Add(Project("Beta.mpsl"));
    RecentItems::SaveItems();
    std::string saved = RecentItems::SaveInfo(Project("Alpha.mpsl"), RecentItems::Anchor());
    EXPECT_EQ(RecentItems::ResolveSaveInfo(saved, RecentItems::Anchor()).Path(), mHome / "Alpha.mpsl");
    fs::remove(mHome / "Beta.mpsl");
    Restart();
    EXPECT_EQ(List(), (Names{"Alpha.mpsl"})) << "a record whose file is gone is dropped";
    RecentItems::SaveItems();
    EXPECT_EQ(testenv::ReadWholeFile(FilePath()), Record("Alpha.mpsl", saved));
}

TEST_F(Recent, ASavedReferenceFallsBackToItsWayFromTheProgram) {
    rt::FolderItem anchor(mHome / "bin" / "mapsmith");
    std::string saved = RecentItems::SaveInfo(Project("Alpha.mpsl"), anchor);
    EXPECT_EQ(saved, std::string("../Alpha.mpsl") + '\0' + (mHome / "Alpha.mpsl").string());
    std::string relativeOnly = std::string("../Alpha.mpsl") + '\0' + "/nowhere/Alpha.mpsl";
    EXPECT_EQ(RecentItems::ResolveSaveInfo(relativeOnly, anchor).Path(), mHome / "Alpha.mpsl");
    EXPECT_FALSE(RecentItems::ResolveSaveInfo(std::string("../None") + '\0' + "/nowhere/None", anchor).IsSet());
}

TEST_F(Recent, PathsThatDifferInLetterCaseAreTwoProjects) {
    testenv::WriteWholeFile(mHome / "alpha.mpsl", "another project");
    RecentItems::Add(Project("Alpha.mpsl"));
    RecentItems::Add(Project("alpha.mpsl"));
    EXPECT_EQ(List(), (Names{"alpha.mpsl", "Alpha.mpsl"}));
    RecentItems::Add(Project("Alpha.mpsl"));
    EXPECT_EQ(List(), (Names{"Alpha.mpsl", "alpha.mpsl"}));
    RecentItems::Add(rt::FolderItem(mHome / "sub" / ".." / "Alpha.mpsl"));
    EXPECT_EQ(List(), (Names{"Alpha.mpsl", "alpha.mpsl"})) << "one file however its path is spelled";
}

TEST_F(Recent, ATwiceListedProjectLosesOnlyItsLaterEntry) {
    std::string saved = RecentItems::SaveInfo(Project("Alpha.mpsl"), RecentItems::Anchor());
    std::string beta = RecentItems::SaveInfo(Project("Beta.mpsl"), RecentItems::Anchor());
    fs::create_directories(FilePath().parent_path());
    testenv::WriteWholeFile(FilePath(), Record("Alpha.mpsl", saved) + Record("Beta.mpsl", beta) + Record("old", saved));
    RecentItems::LoadItems();
    EXPECT_EQ(List(), (Names{"Alpha.mpsl", "Beta.mpsl", "Alpha.mpsl"}));
    RecentItem* first = RecentItems::Items[0];
    RecentItems::Add(Project("Alpha.mpsl"));
    EXPECT_EQ(List(), (Names{"Alpha.mpsl", "Alpha.mpsl", "Beta.mpsl"}));
    EXPECT_EQ(RecentItems::Items[1], first) << "the entry nearer the top stays";
    EXPECT_EQ(Submenu(), (Names{"Alpha.mpsl", "Alpha.mpsl", "Beta.mpsl", "-", "Clear Menu"}));
}

TEST_F(Recent, ClearMenuLeavesAnEmptyFileAndADisabledItem) {
    RecentItems::Add(Project("Alpha.mpsl"));
    RecentItems::Add(Project("Beta.mpsl"));
    RecentItems::SaveItems();
    ASSERT_GT(fs::file_size(FilePath()), 0u);
    RecentItems::ClearMenu();
    EXPECT_FALSE(RecentItems::HasItems());
    EXPECT_EQ(Submenu(), (Names{"-", "Clear Menu"}));
    EXPECT_TRUE(fs::exists(FilePath()));
    EXPECT_EQ(fs::file_size(FilePath()), 0u);
    MenuEnabling::Run();
    EXPECT_FALSE(Menus::FindItem(MenuBar1(), "OpenRecentClearMenu")->isEnabled());
    Restart();
    EXPECT_TRUE(List().empty());
}

TEST_F(Recent, ChoosingAnEntryOpensItsProjectWhichThenStandsOnTop) {
    for (const char* n : {"Alpha.mpsl", "Beta.mpsl", "Gamma.mpsl"}) RecentItems::Add(Project(n));
    std::vector<std::string> opened;
    // The application opens the document and adds it, whatever became of the opening.
    RecentItems::SetOpenDocumentCall([&](const rt::FolderItem& f) {
        opened.push_back(f.Name());
        EXPECT_EQ(Submenu(), (Names{"Gamma.mpsl", "Beta.mpsl", "-", "Clear Menu"})) << "the entry left first";
        RecentItems::Add(f);
    });
    MenuEnabling::Run();
    QAction* alpha = FileOpenRecent()->Item(2);
    EXPECT_TRUE(alpha->isEnabled());
    alpha->trigger();
    Flush();
    EXPECT_EQ(opened, (Names{"Alpha.mpsl"}));
    EXPECT_EQ(List(), (Names{"Alpha.mpsl", "Gamma.mpsl", "Beta.mpsl"}));
    EXPECT_EQ(Submenu(), (Names{"Alpha.mpsl", "Gamma.mpsl", "Beta.mpsl", "-", "Clear Menu"}));
}

TEST_F(Recent, AnAmpersandInANameIsShownAsItIs) {
    testenv::WriteWholeFile(mHome / "R&D.mpsl", "project");
    RecentItems::Add(Project("R&D.mpsl"));
    EXPECT_EQ(Submenu(), (Names{"R&&D.mpsl", "-", "Clear Menu"})) << "drawn as R&D, no mnemonic";
    EXPECT_EQ(List(), (Names{"R&D.mpsl"}));
}

TEST_F(Recent, AFailedOpenStillJoinsAndTheListHasNoLimit) {
    for (int i = 0; i < 40; ++i) RecentItems::Add(rt::FolderItem(mHome / ("missing" + std::to_string(i) + ".mpsl")));
    EXPECT_EQ(RecentItems::Items.size(), 40u);
    EXPECT_EQ(List().front(), "missing39.mpsl");
}

// Damaged files: the reading stops at the first record that cannot be right and keeps the
// ones before it.
TEST_F(Recent, ADamagedFileKeepsTheRecordsBeforeTheDamage) {
    const rt::FolderItem anchor = RecentItems::Anchor();
    const std::string good = Record("Alpha.mpsl", RecentItems::SaveInfo(Project("Alpha.mpsl"), anchor));
    const std::string beta = RecentItems::SaveInfo(Project("Beta.mpsl"), anchor);
    const std::string tail = Record("Gamma.mpsl", RecentItems::SaveInfo(Project("Gamma.mpsl"), anchor));
    auto withLength = [&](int32_t length, const std::string& payload) {
        return std::string(1, char(4)) + "Beta" + BigEndian(length) + payload;
    };
    struct Case {
        const char* what;
        std::string bytes;
        Names expected;
    } cases[] = {
        {"empty file", "", {}},
        {"name cut short", good + std::string(1, char(20)) + "Bet", {"Alpha.mpsl"}},
        {"length cut short", good + std::string(1, char(4)) + "Beta" + "\0\0"s, {"Alpha.mpsl"}},
        {"reference cut short", good + withLength(int32_t(beta.size()), beta.substr(0, 5)), {"Alpha.mpsl"}},
        {"negative length", good + withLength(-1, beta) + tail, {"Alpha.mpsl"}},
        {"most negative length", good + withLength(INT32_MIN, beta) + tail, {"Alpha.mpsl"}},
        {"zero length", good + withLength(0, "") + tail, {"Alpha.mpsl"}},
        {"huge length", good + withLength(0x7FFFFFFF, beta) + tail, {"Alpha.mpsl"}},
        {"over 64 KiB though present", good + withLength(70000, std::string(70000, 'x')) + tail, {"Alpha.mpsl"}},
        {"64 KiB that resolve to nothing", good + withLength(65536, std::string(65536, 'x')) + tail,
         {"Alpha.mpsl", "Gamma.mpsl"}},
        {"a reference that is no path", good + withLength(3, "\xFF\x00\x01"s) + tail, {"Alpha.mpsl", "Gamma.mpsl"}},
    };
    fs::create_directories(FilePath().parent_path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testenv::WriteWholeFile(FilePath(), c.bytes);
        Restart();
        EXPECT_EQ(List(), c.expected);
        EXPECT_EQ(FileOpenRecent()->Count(), int(c.expected.size()) + 2);
    }
}

// Bytes the process has read from files so far.
uint64_t BytesRead() {
    std::ifstream io("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return 0;
}

// A file whose records are followed by a long run of zeros, as a crash can leave one: the
// records are read one by one and the reading ends at the first that cannot be right, so the
// length of what follows costs neither memory nor time.
TEST_F(Recent, ALongDamagedFileIsReadOnlyUpToTheDamage) {
    const rt::FolderItem anchor = RecentItems::Anchor();
    fs::create_directories(FilePath().parent_path());
    std::string records;
    for (const char* n : {"Alpha.mpsl", "Beta.mpsl"}) records += Record(n, RecentItems::SaveInfo(Project(n), anchor));
    testenv::WriteWholeFile(FilePath(), records);
    const uintmax_t length = uintmax_t(256) << 20;
    fs::resize_file(FilePath(), length);   // the zeros take no room on the disk
    ASSERT_EQ(fs::file_size(FilePath()), length);
    ASSERT_GT(BytesRead(), 0u) << "the system counts the bytes a process reads";

    const uint64_t before = BytesRead();
    Restart();
    const uint64_t read = BytesRead() - before;
    EXPECT_EQ(List(), (Names{"Alpha.mpsl", "Beta.mpsl"}));
    EXPECT_LT(read, uint64_t(1) << 20) << "read " << read << " bytes of a file of " << length;
}

TEST_F(Recent, ALongNameIsCutAtACharacterAndLaterRecordsStayInStep) {
    // No file system here takes a name of 300 bytes; the project can still join the list
    // (a failed open does) and must not throw the records after it out of step.
    std::string longName;
    while (longName.size() < 300) longName += "\xC3\xA9";   // é, two bytes each
    longName += ".mpsl";
    RecentItems::Add(Project("Alpha.mpsl"));
    RecentItems::Add(rt::FolderItem(mHome / longName));
    RecentItems::Add(Project("Beta.mpsl"));
    RecentItems::SaveItems();

    const rt::FolderItem anchor = RecentItems::Anchor();
    std::string cut = RecentItems::NameField(longName);
    EXPECT_EQ(cut.size(), 254u) << "255 would split a character";
    EXPECT_EQ(cut, longName.substr(0, 254));
    std::string expected = Record("Beta.mpsl", RecentItems::SaveInfo(Project("Beta.mpsl"), anchor)) +
                           Record(cut, RecentItems::SaveInfo(rt::FolderItem(mHome / longName), anchor)) +
                           Record("Alpha.mpsl", RecentItems::SaveInfo(Project("Alpha.mpsl"), anchor));
    EXPECT_EQ(testenv::ReadWholeFile(FilePath()), expected);
    Restart();
    EXPECT_EQ(List(), (Names{"Beta.mpsl", "Alpha.mpsl"}));

    EXPECT_EQ(RecentItems::NameField(std::string(255, 'a')).size(), 255u);
    EXPECT_EQ(RecentItems::NameField(std::string(254, 'a') + "\xE2\x82\xAC").size(), 254u);
}

TEST_F(Recent, TheFileIsReplacedWholeNeverRewrittenInPlace) {
    RecentItems::Add(Project("Alpha.mpsl"));
    RecentItems::SaveItems();
    const std::string before = testenv::ReadWholeFile(FilePath());
    // A second name for the old file: a save that wrote into the file would change it too.
    fs::path link = mHome / "old-list";
    fs::create_hard_link(FilePath(), link);
    RecentItems::Add(Project("Beta.mpsl"));
    RecentItems::SaveItems();
    EXPECT_EQ(testenv::ReadWholeFile(link), before);
    EXPECT_NE(testenv::ReadWholeFile(FilePath()), before);
    for (const auto& e : fs::directory_iterator(FilePath().parent_path()))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << "no temporary file left";

    // A folder that cannot be written: nothing is written, the old list stays, no message.
    if (geteuid() != 0) {
        fs::permissions(FilePath().parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
        RecentItems::Add(Project("Gamma.mpsl"));
        RecentItems::SaveItems();
        fs::permissions(FilePath().parent_path(), fs::perms::owner_all);
        Restart();
        EXPECT_EQ(List(), (Names{"Beta.mpsl", "Alpha.mpsl"}));
    }
}

TEST_F(Recent, NoFileMeansAnEmptyList) {
    RecentItems::LoadItems();
    EXPECT_TRUE(List().empty());
    EXPECT_EQ(Submenu(), (Names{"-", "Clear Menu"}));
}

}  // namespace
