// The preferences store: defaults, setters and getters, the file's exact layout, and the
// file going wrong (missing, malformed, foreign, too deep, unwritable) without losing data.
#include <gtest/gtest.h>

#include <clocale>
#include <csignal>
#include <cstdlib>
#include <locale>
#include <sys/resource.h>
#include <sys/stat.h>

#include "support/TestEnv.h"
#include "app/core/Preferences.h"

namespace fs = std::filesystem;

namespace {

// Each test gets its own config home and a module in its start state.
class PreferencesTest : public ::testing::Test {
protected:
    // The config home points into a fresh temporary folder before Reset, so no test reads or
    // writes a real preferences file. Reset clears the module's in-memory state, which is static
    // and so shared by every test in the process.
    void SetUp() override {
        mEnv.Set("XDG_CONFIG_HOME", mHome.path().string());
        Preferences::Reset();
    }
    // Reset again on the way out, so a test that stops early leaves nothing behind for the next.
    void TearDown() override { Preferences::Reset(); }

    // The paths the module is expected to use: its own folder under the config home, the file in
    // it, and that name plus .bad, where an unusable file is moved aside.
    fs::path Folder() const { return mHome / "mapsmith"; }
    fs::path File() const { return Folder() / "com.brindle.mapsmith.xml"; }
    fs::path Bad() const { return Folder() / "com.brindle.mapsmith.xml.bad"; }
    // The folder is made by the test, because tests write files before the module has ever saved.
    void WriteFile(const std::string& text) {
        fs::create_directories(Folder());
        testenv::WriteWholeFile(File(), text);
    }
    std::string ReadFile() const { return testenv::ReadWholeFile(File()); }

    // What the Preferences window stores when saved with what it shows on a first start.
    static void SaveAsTheWindowDoesOnFirstStart() {
        Preferences::SetIntegerValue("Default_Priority_ListIndex", 5);
        Preferences::SetDoubleValue("Default_Priority", 0.5);
        Preferences::SetIntegerValue("Default_Frequency_ListIndex", 0);
        Preferences::SetStringValue("Default_Frequency", "");
        Preferences::SetBooleanValue("Check_Version", true);
        Preferences::SetIntegerValue("Max_Connections", 8);
        Preferences::SetIntegerValue("Timeout", 5);
        Preferences::SetIntegerValue("Delay", 125);
        Preferences::Save();
    }

    // Declared before mEnv, mHome is destroyed after it, so the folder the variable points at
    // still exists while mEnv goes.
    testenv::TempDir mHome;
    testenv::ScopedEnv mEnv;
};

// The files the module writes end without a line break, as the exact comparisons below show;
// trailing line breaks an editor leaves in a golden file are stripped before comparing.
std::string Golden(const std::string& name) {
    std::string text = testenv::ReadWholeFile(testenv::SourceDir() / "tests/app/core/golden" / name);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// The XML declaration followed directly by the root's opening tag, with no line break between: the
// start of every file the module writes.
const std::string kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><TransportableItem>";

}  // namespace

TEST_F(PreferencesTest, FileLivesInTheProgramsConfigFolder) {
    EXPECT_EQ(Preferences::FileName(), "com.brindle.mapsmith.xml");
    EXPECT_EQ(Preferences::File().Path(), File());
}

TEST_F(PreferencesTest, FirstStartGivesEveryDefault) {
    Preferences::Load();
    // -1 means nothing was read; no map exists until a getter or setter needs one.
    EXPECT_EQ(Preferences::pLastError(), -1);
    EXPECT_EQ(Preferences::MyDict(), nullptr);

    EXPECT_EQ(Preferences::IntegerValue("Max_Connections", 8), 8);
    EXPECT_NE(Preferences::MyDict(), nullptr);   // the first getter makes an empty map
    EXPECT_EQ(Preferences::MyDict()->Count(), 0);   // and stores no default

    // The typed getters carry their own defaults: 8 connections, 125 for the delay, 5 for the
    // timeout, version checks on.
    EXPECT_EQ(Preferences::MaxConnections(), 8);
    EXPECT_EQ(Preferences::Delay(), 125);
    EXPECT_EQ(Preferences::Timeout(), 5);
    EXPECT_TRUE(Preferences::CheckVersion());
    // Priority, frequency and date default to zero and empty. The window's list indexes and its
    // date caption below come only from the defaults the caller passes.
    EXPECT_EQ(Preferences::DefaultPriority(), 0.0);
    EXPECT_EQ(Preferences::DefaultFrequency(), "");
    EXPECT_EQ(Preferences::DefaultDate(), "");
    // What the Preferences window reads with its own defaults.
    EXPECT_EQ(Preferences::IntegerValue(Preferences::Keys::DefaultPriorityListIndex,
                                        Preferences::Defaults::DefaultPriorityListIndex), 5);
    EXPECT_EQ(Preferences::IntegerValue(Preferences::Keys::DefaultFrequencyListIndex,
                                        Preferences::Defaults::DefaultFrequencyListIndex), 0);
    EXPECT_EQ(Preferences::StringValue(Preferences::Keys::DefaultDate,
                                       Preferences::Defaults::DefaultDateCaption), "Enter Date");
    // Reading every default stored none of them, so a later save writes only what was set.
    EXPECT_EQ(Preferences::MyDict()->Count(), 0);
}

TEST_F(PreferencesTest, SaveWithoutSettingsWritesNothing) {
    Preferences::Save();
    // With no map at all, Save reports -1 and makes neither the folder nor the file.
    EXPECT_EQ(Preferences::pLastError(), -1);
    EXPECT_FALSE(fs::exists(Folder()));
}

TEST_F(PreferencesTest, FirstSaveCreatesAPrivateFolderAndAnEmptyMap) {
    ASSERT_FALSE(fs::exists(Folder()));
    Preferences::Load();
    // A getter alone makes the empty map, and an empty map is written as an empty dictionary
    // element.
    Preferences::BooleanValue("Check_Version", true);
    Preferences::Save();
    EXPECT_EQ(Preferences::pLastError(), 0) << Preferences::LastErrorMessage();
    // Only the owner may read, write or enter the folder; any other permission bit would fail the
    // comparison after masking with perms::all.
    EXPECT_EQ(fs::status(Folder()).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(ReadFile(), kHead + "<dictionary/></TransportableItem>");
}

TEST_F(PreferencesTest, MissingConfigHomeIsCreated) {
    // The config home itself does not exist yet: both levels are made at the first save.
    mEnv.Set("XDG_CONFIG_HOME", (mHome / "not" / "yet").string());
    Preferences::SetIntegerValue("Delay", 10);
    Preferences::Save();
    EXPECT_EQ(Preferences::pLastError(), 0) << Preferences::LastErrorMessage();
    fs::path folder = mHome / "not" / "yet" / "mapsmith";
    EXPECT_TRUE(fs::exists(folder / "com.brindle.mapsmith.xml"));
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(PreferencesTest, WindowSaveWritesTheExactLayout) {
    SaveAsTheWindowDoesOnFirstStart();
    EXPECT_EQ(Preferences::pLastError(), 0) << Preferences::LastErrorMessage();
    // The golden file fixes every byte, the order of the entries included.
    EXPECT_EQ(ReadFile(), Golden("first_start_saved.xml"));
    // Saving again without a change writes the same document.
    Preferences::Save();
    EXPECT_EQ(ReadFile(), Golden("first_start_saved.xml"));
}

TEST_F(PreferencesTest, EveryKindRoundTripsThroughTheFile) {
    Preferences::SetStringValue("Default_Date", "2024-02-29");
    // Markup characters, quotes and a non-ASCII UTF-8 character must come back unchanged, so text
    // has to be escaped on writing and unescaped on reading.
    Preferences::SetStringValue("Text", "<tag> & \"quotes\" \xE2\x82\xAC");
    Preferences::SetIntegerValue("Max_Connections", 20);
    Preferences::SetIntegerValue("Negative", -7);
    Preferences::SetDoubleValue("Default_Priority", 0.1);
    // 0.1 and one third must compare exactly after reloading, so doubles have to be written with
    // enough digits to read back bit for bit; 0.333333 would fail.
    Preferences::SetDoubleValue("Third", 1.0 / 3.0);
    Preferences::SetBooleanValue("Check_Version", false);
    Preferences::Save();
    ASSERT_EQ(Preferences::pLastError(), 0);

    // Reset and then Load, so every value comes from the file alone.
    Preferences::Reset();
    Preferences::Load();
    EXPECT_EQ(Preferences::StringValue("Default_Date", ""), "2024-02-29");
    EXPECT_EQ(Preferences::StringValue("Text", ""), "<tag> & \"quotes\" \xE2\x82\xAC");
    EXPECT_EQ(Preferences::IntegerValue("Max_Connections", 8), 20);
    EXPECT_EQ(Preferences::IntegerValue("Negative", 0), -7);
    EXPECT_EQ(Preferences::DoubleValue("Default_Priority", 0), 0.1);
    EXPECT_EQ(Preferences::DoubleValue("Third", 0), 1.0 / 3.0);
    EXPECT_FALSE(Preferences::BooleanValue("Check_Version", true));
}

TEST_F(PreferencesTest, SettersChangeMemoryOnlyAndReplaceAnyKind) {
    SaveAsTheWindowDoesOnFirstStart();
    const std::string saved = ReadFile();
    Preferences::SetIntegerValue("Timeout", 30);
    EXPECT_EQ(Preferences::IntegerValue("Timeout", 5), 30);
    // A setter writes nothing: the file stays exactly as last saved.
    EXPECT_EQ(ReadFile(), saved);
    // A setter of another kind replaces the value; the integer getter then gives its default.
    Preferences::SetStringValue("Timeout", "30");
    // No conversion between kinds: the string "30" does not count as the integer 30.
    EXPECT_EQ(Preferences::IntegerValue("Timeout", 5), 5);
    EXPECT_EQ(Preferences::StringValue("Timeout", ""), "30");
    // The Preferences window reloads the file: unsaved changes give way to what is stored.
    Preferences::Load();
    // The saved file holds Timeout as the integer 5, so the integer getter reads 5, and the string
    // getter, finding an integer, gives its own default.
    EXPECT_EQ(Preferences::IntegerValue("Timeout", 5), 5);
    EXPECT_EQ(Preferences::StringValue("Timeout", "none"), "none");
}

TEST_F(PreferencesTest, ValuesOfAnotherKindGiveTheDefault) {
    // Each value sits under a kind its getter does not take: a string of digits, a double for an
    // integer, an integer 0 for a boolean, an unknown element, and an integer for a double.
    WriteFile(kHead + "<dictionary>"
              "<item><key>Timeout</key><string>7</string></item>"
              "<item><key>Max_Connections</key><double>12</double></item>"
              "<item><key>Check_Version</key><integer>0</integer></item>"
              "<item><key>Delay</key><gizmo>1</gizmo></item>"
              "<item><key>Default_Priority</key><integer>1</integer></item>"
              "</dictionary></TransportableItem>");
    Preferences::Load();
    ASSERT_NE(Preferences::MyDict(), nullptr);
    EXPECT_EQ(Preferences::IntegerValue("Timeout", 5), 5);
    EXPECT_EQ(Preferences::IntegerValue("Max_Connections", 8), 8);
    EXPECT_TRUE(Preferences::BooleanValue("Check_Version", true));
    EXPECT_EQ(Preferences::IntegerValue("Delay", 125), 125);
    EXPECT_EQ(Preferences::DoubleValue("Default_Priority", 0.0), 0.0);
    // The entry of unknown kind still stands in the map under its key; only the typed getters pass
    // it by.
    EXPECT_TRUE(Preferences::MyDict()->HasKey("Delay"));
}

TEST_F(PreferencesTest, UnknownEntriesSurviveLoadAndSave) {
    // A list holding a string, a colour and a nested map: kinds no getter here asks for, yet read
    // without complaint.
    const std::string list =
        "<item><key>Extra</key><array><string>a</string><color>1,2,3</color>"
        "<dictionary><item><key>x</key><double>2.5</double></item></dictionary></array></item>";
    WriteFile(kHead + "<dictionary>" + list +
              "<item><key>Delay</key><integer>50</integer></item></dictionary></TransportableItem>");
    Preferences::Load();
    EXPECT_EQ(Preferences::IntegerValue("Delay", 125), 50);
    Preferences::SetIntegerValue("Timeout", 9);
    Preferences::Save();
    // Everything was understood, so nothing is moved aside.
    EXPECT_FALSE(fs::exists(Bad()));
    // The entries read keep their place and content; the key set in memory is added after them.
    EXPECT_EQ(ReadFile(), kHead + "<dictionary>" + list +
                              "<item><key>Delay</key><integer>50</integer></item>"
                              "<item><key>Timeout</key><integer>9</integer></item>"
                              "</dictionary></TransportableItem>");
}

TEST_F(PreferencesTest, ReindentedFileIsReadAndNotReplaced) {
    // CRLF and LF line endings, a comment, tabs, and whitespace around the numbers and the
    // boolean.
    const std::string indented =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        "<!-- edited by hand -->\r\n"
        "<TransportableItem>\r\n"
        "  <dictionary>\r\n"
        "    <item>\r\n"
        "      <key>Max_Connections</key>\r\n"
        "      <integer>\r\n        12\r\n      </integer>\r\n"
        "    </item>\r\n"
        "    <item>\n\t<key>Default_Frequency</key>\n\t<string>weekly</string>\n    </item>\n"
        "    <item><key>Check_Version</key> <boolean> 1 </boolean></item>\n"
        "    <item><key>Default_Priority</key><double>\n 0.8\n</double></item>\n"
        "  </dictionary>\n"
        "</TransportableItem>\n";
    WriteFile(indented);
    Preferences::Load();
    EXPECT_EQ(Preferences::IntegerValue("Max_Connections", 8), 12);
    EXPECT_EQ(Preferences::StringValue("Default_Frequency", ""), "weekly");
    // A boolean of 1 with spaces around it reads as true.
    EXPECT_TRUE(Preferences::BooleanValue("Check_Version", false));
    EXPECT_EQ(Preferences::DoubleValue("Default_Priority", 0), 0.8);
    Preferences::Save();
    EXPECT_EQ(Preferences::pLastError(), 0);
    // Layout differences alone do not make a file unusable: there is no .bad copy, and the save
    // writes the compact layout.
    EXPECT_FALSE(fs::exists(Bad()));
    EXPECT_EQ(ReadFile(), kHead + "<dictionary>"
                                  "<item><key>Max_Connections</key><integer>12</integer></item>"
                                  "<item><key>Default_Frequency</key><string>weekly</string></item>"
                                  "<item><key>Check_Version</key><boolean>1</boolean></item>"
                                  "<item><key>Default_Priority</key><double>0.8</double></item>"
                                  "</dictionary></TransportableItem>");
}

TEST_F(PreferencesTest, UnusableFileIsKeptAsideBeforeTheNextSave) {
    std::string tooDeep;
    // A nesting depth the reader refuses, whether or not the elements are closed.
    for (int i = 0; i < 100000; ++i) tooDeep += "<array>";
    const std::string good = kHead +
        "<dictionary><item><key>Delay</key><integer>40</integer></item></dictionary></TransportableItem>";
    struct Case {
        const char* what;
        std::string text;
        bool keepsMemory;   // false: the file is well-formed but holds no map
    };
    // The first five cases cannot be read as XML, or are refused for their depth even when closed,
    // and they leave memory as it was. The last two are well-formed but hold no map at the root,
    // and they clear it.
    const Case cases[] = {
        {"cut off", good.substr(0, good.size() / 2), true},
        {"empty", "", true},
        {"not XML", "Max_Connections = 4\n", true},
        {"too deep", "<TransportableItem>" + tooDeep, true},
        {"too deep but closed", [&] {
             std::string t = "<TransportableItem>" + tooDeep;
             for (int i = 0; i < 100000; ++i) t += "</array>";
             return t + "</TransportableItem>";
         }(), true},
        {"foreign root", "<plist><dict><key>Delay</key><integer>3</integer></dict></plist>", false},
        {"a list, not a map", kHead + "<array><integer>3</integer></array></TransportableItem>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Preferences::Reset();
        fs::remove_all(Folder());
        // Set before Load, to show what a failed load does to settings already in memory.
        Preferences::SetIntegerValue("Timeout", 11);   // settings already in memory
        WriteFile(c.text);

        Preferences::Load();
        // An unusable file reports -1 together with a message.
        EXPECT_EQ(Preferences::pLastError(), -1);
        EXPECT_FALSE(Preferences::LastErrorMessage().empty());
        EXPECT_EQ(ReadFile(), c.text);   // loading never touches the file
        if (c.keepsMemory) {
            EXPECT_EQ(Preferences::IntegerValue("Timeout", 5), 11);
        } else {
            // A well-formed file without a map empties the module: the earlier setting is gone,
            // and its getter gives the default.
            EXPECT_EQ(Preferences::MyDict(), nullptr);
            EXPECT_EQ(Preferences::IntegerValue("Timeout", 5), 5);
        }

        Preferences::SetIntegerValue("Delay", 60);
        Preferences::Save();
        // The next save succeeds: the unusable file is renamed to .bad byte for byte, and the
        // settings in memory are written in its place.
        EXPECT_EQ(Preferences::pLastError(), 0) << Preferences::LastErrorMessage();
        EXPECT_EQ(testenv::ReadWholeFile(Bad()), c.text);
        Preferences::Reset();
        Preferences::Load();
        EXPECT_EQ(Preferences::IntegerValue("Delay", 125), 60);
        // With keepsMemory false, Timeout was lost at load and so never reached the new file.
        EXPECT_EQ(Preferences::IntegerValue("Timeout", 5), c.keepsMemory ? 11 : 5);

        // Once a good file was read, saving no longer moves anything aside.
        fs::remove(Bad());
        // The file loaded just now was good, so this save replaces it without moving anything
        // aside.
        Preferences::Save();
        EXPECT_FALSE(fs::exists(Bad()));
    }
}

TEST_F(PreferencesTest, UnusableFileThatCannotBeKeptAsideIsNotOverwritten) {
    WriteFile("<TransportableItem><dictionary>");
    // Something the file cannot be renamed over stands at the ".bad" name.
    fs::create_directories(Bad() / "in the way");
    Preferences::Load();
    Preferences::SetIntegerValue("Delay", 60);
    Preferences::Save();
    // The save refuses to write over a file it could not keep: it gives a positive code and a
    // message naming the .bad path, and leaves the old text untouched.
    EXPECT_GT(Preferences::pLastError(), 0);
    EXPECT_NE(Preferences::LastErrorMessage().find(".bad"), std::string::npos)
        << Preferences::LastErrorMessage();
    EXPECT_EQ(ReadFile(), "<TransportableItem><dictionary>");
    // Once the way is clear, the next save keeps the file aside and writes the settings.
    fs::remove_all(Bad());
    // The need to keep the file aside outlives the failed save, so this save moves it first.
    Preferences::Save();
    EXPECT_EQ(Preferences::pLastError(), 0) << Preferences::LastErrorMessage();
    EXPECT_EQ(testenv::ReadWholeFile(Bad()), "<TransportableItem><dictionary>");
    EXPECT_NE(ReadFile().find("<key>Delay</key><integer>60</integer>"), std::string::npos);
}

// A well-formed map with one entry that cannot be taken as it stands: the rest is read and
// used as usual, and the file is kept aside before the next save writes what was read.
TEST_F(PreferencesTest, AnEntryThatCannotBeReadAsItStandsKeepsTheFileAside) {
    // Each entry breaks one rule: a number out of range or with more text after it, a boolean
    // written as a word, a colour part beyond 255 or only two parts, a file entry whose target
    // cannot be found, an unknown element, a missing key or value, or a fault nested inside a
    // list.
    const struct {
        const char* what;
        std::string entry;
    } cases[] = {
        {"integer beyond 32 bits", "<item><key>Timeout</key><integer>99999999999999999999</integer></item>"},
        {"integer with words after it", "<item><key>Timeout</key><integer>12 seconds</integer></item>"},
        {"integer with a fraction", "<item><key>Timeout</key><integer>1.5</integer></item>"},
        {"boolean as a word", "<item><key>Check_Version</key><boolean>true</boolean></item>"},
        {"double beyond range", "<item><key>Default_Priority</key><double>1e999</double></item>"},
        {"double as a word", "<item><key>Default_Priority</key><double>high</double></item>"},
        {"colour part beyond 255", "<item><key>Tint</key><color>300,0,0</color></item>"},
        {"colour of two parts", "<item><key>Tint</key><color>1,2</color></item>"},
        {"file that is gone",
         "<item><key>Last</key><file>L25vL3N1Y2gvZm9sZGVyL1NpdGUgTGlua3M=</file></item>"},
        {"element of no known kind", "<item><key>Timeout</key><seconds>7</seconds></item>"},
        {"entry without a key", "<item><integer>7</integer></item>"},
        {"entry without a value", "<item><key>Timeout</key></item>"},
        {"deep in a list", "<item><key>Extra</key><array><integer>1</integer><gizmo/></array></item>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Preferences::Reset();
        fs::remove_all(Folder());
        const std::string text = kHead + "<dictionary>"
            "<item><key>Delay</key><integer>40</integer></item>" + c.entry +
            "<item><key>Default_Frequency</key><string>weekly</string></item>"
            "</dictionary></TransportableItem>";
        WriteFile(text);

        Preferences::Load();
        EXPECT_EQ(Preferences::pLastError(), 0);   // read as usual, nothing to report
        EXPECT_EQ(Preferences::IntegerValue("Delay", 125), 40);
        EXPECT_EQ(Preferences::StringValue("Default_Frequency", ""), "weekly");

        Preferences::Save();
        EXPECT_EQ(Preferences::pLastError(), 0) << Preferences::LastErrorMessage();
        // The .bad copy is the file as it was, so the entry the reader could not take survives
        // whatever the rewrite makes of it.
        EXPECT_EQ(testenv::ReadWholeFile(Bad()), text);
        // The readable entries around it are written again.
        EXPECT_NE(ReadFile().find("<key>Delay</key><integer>40</integer>"), std::string::npos);
        EXPECT_NE(ReadFile().find("<key>Default_Frequency</key><string>weekly</string>"), std::string::npos);
    }
}

TEST_F(PreferencesTest, SaveReplacesTheFileWholeByRename) {
    SaveAsTheWindowDoesOnFirstStart();
    const std::string before = ReadFile();
    // A second name for the old file: writing in place would change it too.
    fs::path link = mHome / "old-copy.xml";
    // After the save the link still shows the old text, so the new file was written under another
    // name and renamed over the old one.
    fs::create_hard_link(File(), link);
    Preferences::SetIntegerValue("Delay", 300);
    Preferences::Save();
    ASSERT_EQ(Preferences::pLastError(), 0);
    EXPECT_EQ(testenv::ReadWholeFile(link), before);
    EXPECT_NE(ReadFile(), before);
    // No temporary file is left beside it.
    int entries = 0;
    // The link lives outside the folder, so a temporary file left behind would be the only way to
    // count more than one entry here.
    for (auto& e : fs::directory_iterator(Folder())) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1);
}

TEST_F(PreferencesTest, FailedWriteLeavesTheOldFile) {
    SaveAsTheWindowDoesOnFirstStart();
    const std::string before = ReadFile();
    // Make the next write fail part-way, as a full disk or a crash would: the file size
    // limit stops it after a few bytes (this works even for a privileged user).
    Preferences::SetStringValue("Big", std::string(100000, 'x'));
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // SIGXFSZ is ignored so that passing the limit fails the write with an error instead of ending
    // the process.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    Preferences::Save();
    int error = Preferences::pLastError();
    // The limit and the handler are restored before any check, so nothing written afterwards, by
    // later tests included, is held to 4096 bytes.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_NE(error, 0);
    // Neither success nor the -1 that means there was nothing to read or save.
    EXPECT_NE(error, -1);
    EXPECT_FALSE(Preferences::LastErrorMessage().empty());
    // The old file stays whole, and memory keeps the setting that did not fit.
    EXPECT_EQ(ReadFile(), before);
    EXPECT_EQ(Preferences::StringValue("Big", "").size(), 100000u);   // memory unchanged
    int entries = 0;
    for (auto& e : fs::directory_iterator(Folder())) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1);   // no partial temporary file left behind
}

TEST_F(PreferencesTest, FolderThatCannotBeMadeIsReported) {
    // A plain file stands where the program's folder should be.
    testenv::WriteWholeFile(Folder(), "not a folder");
    Preferences::SetIntegerValue("Delay", 1);
    Preferences::Save();
    // A positive code, and the file in the way is left as it was.
    EXPECT_GT(Preferences::pLastError(), 0);
    EXPECT_EQ(testenv::ReadWholeFile(Folder()), "not a folder");
}

TEST_F(PreferencesTest, CrawlerSettingsAreReadThroughBounds) {
    struct Case {
        const char* key;
        int32_t stored;
        int32_t expected;
    };
    // Each getter clamps what it reads: Timeout to 1..60, Max_Connections to 2..20, Delay to
    // 0..60000. Max_Connections 1 gives 2, Timeout 61 gives 60, and Delay INT32_MIN gives 0.
    const Case cases[] = {
        {"Timeout", 0, 1}, {"Timeout", -30, 1}, {"Timeout", 1, 1}, {"Timeout", 60, 60},
        {"Max_Connections", 0, 2}, {"Max_Connections", -4, 2}, {"Max_Connections", 1, 2}, {"Max_Connections", 2, 2},
        {"Max_Connections", 20, 20}, {"Delay", -1, 0}, {"Delay", INT32_MIN, 0},
        {"Delay", 0, 0}, {"Delay", 5000, 5000},
        // A day between requests or a reply awaited for weeks is no setting anyone wants.
        {"Timeout", 61, 60}, {"Timeout", INT32_MAX, 60}, {"Delay", 60000, 60000},
        {"Delay", 60001, 60000}, {"Delay", INT32_MAX, 60000},
        // Every connection is a socket with its buffers: a million of them is no setting
        // either; the most the Preferences window offers is the most a scan opens.
        {"Max_Connections", 21, 20}, {"Max_Connections", 1000000, 20},
        {"Max_Connections", INT32_MAX, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + std::to_string(c.stored));
        Preferences::SetIntegerValue(c.key, c.stored);
        // Picks the typed getter for the key; any key other than Timeout and Delay goes to
        // MaxConnections.
        int32_t got = std::string(c.key) == "Timeout" ? Preferences::Timeout()
                      : std::string(c.key) == "Delay" ? Preferences::Delay()
                                                       : Preferences::MaxConnections();
        EXPECT_EQ(got, c.expected);
        // The stored value is not rewritten by reading it.
        EXPECT_EQ(Preferences::IntegerValue(c.key, 12345), c.stored);
    }
    // Values from the file are clamped the same way and stay as they are in the file.
    Preferences::Reset();
    const std::string file = kHead + "<dictionary>"
        "<item><key>Timeout</key><integer>0</integer></item>"
        "<item><key>Max_Connections</key><integer>-3</integer></item>"
        "<item><key>Delay</key><integer>-10</integer></item>"
        "</dictionary></TransportableItem>";
    WriteFile(file);
    Preferences::Load();
    // Out-of-range values from the file are clamped by the getters as well.
    EXPECT_EQ(Preferences::Timeout(), 1);
    EXPECT_EQ(Preferences::MaxConnections(), 2);
    EXPECT_EQ(Preferences::Delay(), 0);
    Preferences::Save();
    // Saving writes 0, -3 and -10 back unchanged: clamping happens only on reading.
    EXPECT_EQ(ReadFile(), file);
    Preferences::Reset();
    const std::string huge = kHead + "<dictionary>"
        "<item><key>Timeout</key><integer>99999999999</integer></item>"
        "<item><key>Delay</key><integer>99999999999</integer></item>"
        "<item><key>Max_Connections</key><integer>1000000</integer></item>"
        "</dictionary></TransportableItem>";
    WriteFile(huge);
    Preferences::Load();
    // Values beyond 32 bits do not fall back to the defaults of 5 and 125; they are clamped to the
    // top of each range.
    EXPECT_EQ(Preferences::Timeout(), 60);
    EXPECT_EQ(Preferences::Delay(), 60000);
    EXPECT_EQ(Preferences::MaxConnections(), 20);
}

namespace {

// A numeric locale whose decimal separator is a comma, made with the system's locale tools
// when it is not installed (then `env` points LOCPATH at it). Empty when it cannot be had.
std::string CommaLocale(const fs::path& scratch, testenv::ScopedEnv& env) {
    // An installed comma-decimal locale is used first; setting LC_NUMERIC to it also proves that
    // it exists.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"})
        if (std::setlocale(LC_NUMERIC, name)) {
            // Set back at once: the test turns the locale on only after recording the one in
            // force.
            std::setlocale(LC_NUMERIC, "C");
            return name;
        }
    fs::path dir = scratch / "locales";
    fs::create_directories(dir);
    // Otherwise one is built into the scratch folder with localedef, and LOCPATH makes the C
    // library look for locales there.
    std::string cmd = "localedef -i de_DE -f UTF-8 '" + (dir / "de_DE.UTF-8").string() +
                      "' >/dev/null 2>&1";
    // A missing or failing localedef means no such locale, and the test is skipped.
    if (std::system(cmd.c_str()) != 0) return {};
    env.Set("LOCPATH", dir.string());
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) return {};
    std::setlocale(LC_NUMERIC, "C");
    return "de_DE.UTF-8";
}

// A C++ numeric facet with comma decimals and dots between groups of three, so a stream would
// write 1234567.25 as 1.234.567,25. It covers the stream path, as setlocale covers the C
// functions.
struct CommaPunct : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

}  // namespace

TEST_F(PreferencesTest, NumbersDoNotDependOnTheLocale) {
    testenv::TempDir scratch;
    testenv::ScopedEnv localeFiles;
    const std::string cLocale = std::setlocale(LC_ALL, nullptr);
    // Finally restores the locale however the test ends, a skip or a failed assertion included.
    testenv::Finally restoreLocale([cLocale] { std::setlocale(LC_ALL, cLocale.c_str()); });
    std::string name = CommaLocale(scratch.path(), localeFiles);
    if (name.empty()) GTEST_SKIP() << "no comma-decimal locale can be made on this machine";
    ASSERT_TRUE(std::setlocale(LC_ALL, name.c_str()));
    // The new global locale has no name, so making it global leaves the C locale set just above in
    // force; both are comma-decimal.
    std::locale oldGlobal = std::locale::global(std::locale(std::locale::classic(), new CommaPunct));
    testenv::Finally restoreGlobal([oldGlobal] { std::locale::global(oldGlobal); });
    // Formatted while the locales are in force, and checked later.
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 0.5);

    Preferences::SetDoubleValue("Default_Priority", 0.5);
    Preferences::SetDoubleValue("Big", 1234567.25);
    Preferences::SetIntegerValue("Delay", 1250);
    Preferences::Save();
    const std::string text = ReadFile();
    Preferences::Reset();
    // A locale-aware reader could take 1.250, with a dot as the thousands separator, for 1250; the
    // expected 1 rules that out.
    WriteFile(kHead + "<dictionary><item><key>Default_Priority</key><double>0.7</double></item>"
              "<item><key>Timeout</key><integer>1.250</integer></item></dictionary></TransportableItem>");
    Preferences::Load();
    double readPriority = Preferences::DoubleValue("Default_Priority", 0);
    int32_t readTimeout = Preferences::IntegerValue("Timeout", 0);

    // Both locales are restored before the checks, so the expectations run and print as usual.
    std::locale::global(oldGlobal);
    std::setlocale(LC_ALL, cLocale.c_str());

    EXPECT_STREQ(probe, "0,5");   // the locale was really in force
    // Written with a dot and no grouping, whatever the locale: 0.5, 1234567.25 and 1250.
    EXPECT_NE(text.find("<double>0.5</double>"), std::string::npos) << text;
    EXPECT_NE(text.find("<double>1234567.25</double>"), std::string::npos) << text;
    EXPECT_NE(text.find("<integer>1250</integer>"), std::string::npos) << text;
    EXPECT_EQ(readPriority, 0.7);
    EXPECT_EQ(readTimeout, 1);
}
