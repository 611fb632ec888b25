// The project file: its tables, creation over an old or foreign file, the options, the
// sticky error code, and what a second connection sees after each commit.
#include <sys/xattr.h>

#include "platform/runtime/MacFileInfo.h"
#include "store/cDB.h"
#include "StoreTestSupport.h"

using storetest::Exec;
using storetest::Peek;

namespace {

// Each test gets StoreTest's fresh temporary folder, a recording alert backend and an empty filter
// list, so the Alerts checks below see only this test's boxes.
class ProjectFile : public storetest::StoreTest {};

// Every SQL error box starts with this text. The tests build the full expected box text by
// appending SQLite's message to it.
const std::string kBoxHeadline = "An Error Occurred During the Operation\n\n";

}  // namespace

// NewDB with a name and a folder makes "site Profile" in that folder. The tables exist only inside
// the open transaction until WriteDB commits them.
TEST_F(ProjectFile, CreatesTheFourTablesByTheExactStatementsWithTheLinkIndex) {
    cDB db;
    db.NewDB("site", Folder());
    ASSERT_EQ(db.LastErrorCode, 0);
    EXPECT_TRUE(Alerts->Shown.empty());
    EXPECT_EQ(db.DataBaseFile.Path(), ProfilePath());
    // Nothing is durable before the first commit.
    EXPECT_TRUE(Peek(ProfilePath(), "SELECT name FROM sqlite_master").empty());
    db.WriteDB();

    const std::vector<std::string> expected = {
        "CREATE table links (_rowid INTEGER PRIMARY KEY, linkid integer, referrer varchar, position integer)",
        "CREATE table linksinfo (_rowid INTEGER PRIMARY KEY, link varchar, filename varchar, parentdir varchar, "
        "checked integer, description varchar, title varchar, resultcode integer, typeid integer, modified varchar, "
        "priority varchar, frequency varchar)",
        "CREATE TABLE filters (_rowid INTEGER PRIMARY KEY, actionID Integer, filterID integer, filterString varchar, "
        "columnName varchar, actionString varchar )",
        "CREATE TABLE options (_rowid INTEGER PRIMARY KEY, key varchar, keyvalue varchar)",
    };
    // SQLite keeps each statement's text as given, except that it writes the first two words
    // as "CREATE TABLE".
    std::vector<std::string> stored;
    // substr(12) drops the first twelve characters, which are "CREATE table" or "CREATE TABLE".
    // For example, "CREATE table links (...)" becomes "CREATE TABLE links (...)", the form
    // sqlite_master keeps.
    for (const std::string& create : expected) stored.push_back("CREATE TABLE" + create.substr(12));
    EXPECT_EQ(Peek(ProfilePath(), "SELECT sql FROM sqlite_master WHERE type = 'table' ORDER BY rowid"), stored);
    // The class's own statement list must match the expected text character for character, in the
    // same order.
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(cDB::kCreateStatements[i], expected[i]);
    EXPECT_EQ(Peek(ProfilePath(), "SELECT name || '|' || tbl_name FROM sqlite_master WHERE type = 'index'"),
              std::vector<std::string>{"linksinfo_link|linksinfo"});
    // The first row of the plan names linksinfo_link, which shows that a lookup by link goes
    // through the index.
    auto plan = Peek(ProfilePath(), "EXPLAIN QUERY PLAN SELECT _rowid FROM linksinfo WHERE link = 'x'");
    ASSERT_FALSE(plan.empty());
    EXPECT_NE(plan.front().find("linksinfo_link"), std::string::npos) << plan.front();

    // The file kind goes with every commit through WriteDB, where the file system keeps it.
    char probe[8];
    // The probe only tests whether the file system supports user attributes. Any failure other
    // than ENOTSUP falls through to the checks below.
    if (getxattr(ProfilePath().c_str(), "user.mac.type", probe, sizeof probe) < 0 && errno == ENOTSUP)
        GTEST_SKIP() << "no user attributes on this file system";
    EXPECT_EQ(rt::MacType(ProfilePath().string()), "MPSL");
    EXPECT_EQ(rt::MacCreator(ProfilePath().string()), "MPSA");
}

// The old file, made by a plain connection, has only two of the four tables and no index. Opening
// it by its path keeps its row, reads its option, adds the index, and reports no error.
TEST_F(ProjectFile, ConnectingAnOldFileAddsTheMissingIndexAndKeepsItsRows) {
    Exec(ProfilePath(),
         "CREATE table linksinfo (_rowid INTEGER PRIMARY KEY, link varchar, filename varchar, parentdir varchar, "
         "checked integer, description varchar, title varchar, resultcode integer, typeid integer, modified varchar, "
         "priority varchar, frequency varchar);"
         "CREATE TABLE options (_rowid INTEGER PRIMARY KEY, key varchar, keyvalue varchar);"
         "INSERT INTO options (key, keyvalue) VALUES ('CurrentURL', 'http://a.b/');"
         "INSERT INTO linksinfo (link, checked) VALUES ('http://www.a.b/', 2);");
    cDB db;
    db.NewDB(rt::FolderItem(ProfilePath()));
    ASSERT_EQ(db.LastErrorCode, 0);
    EXPECT_EQ(db.GetOption("CurrentURL"), "http://a.b/");
    EXPECT_EQ(Peek(ProfilePath(), "SELECT name FROM sqlite_master WHERE type = 'index'"),
              std::vector<std::string>{"linksinfo_link"});
    EXPECT_EQ(Peek(ProfilePath(), "SELECT link FROM linksinfo"), std::vector<std::string>{"http://www.a.b/"});
}

// Creating by name over an existing project drops and recreates the tables in the same file. All
// four tables end up empty, and no box is shown.
TEST_F(ProjectFile, RescanEmptiesTheOldProjectInTheSameFile) {
    {
        cDB first;
        first.NewDB("site", Folder());
        first.SQLExecute("INSERT INTO linksinfo (link, checked) VALUES ('http://www.a.b/', 2)");
        first.SQLExecute("INSERT INTO links (linkid) VALUES (1)");
        first.SQLExecute("INSERT INTO filters (actionID) VALUES (1)");
        first.AddOption("CurrentURL", "http://a.b/");
        // SaveDB makes the rows durable before the second connection counts them.
        first.SaveDB();
    }
    ASSERT_EQ(Peek(ProfilePath(), "SELECT count(*) FROM linksinfo"), std::vector<std::string>{"1"});

    cDB again;
    again.NewDB("site", Folder());
    EXPECT_EQ(again.LastErrorCode, 0);
    // Texts().front() is only evaluated when the check fails, that is, when there is at least one
    // box.
    EXPECT_TRUE(Alerts->Shown.empty()) << Alerts->Texts().front();
    again.CommitDB();
    for (const char* table : {"links", "linksinfo", "filters", "options"})
        EXPECT_EQ(Peek(ProfilePath(), std::string("SELECT count(*) FROM ") + table), std::vector<std::string>{"0"})
            << table;
    EXPECT_EQ(Peek(ProfilePath(), "SELECT count(*) FROM sqlite_master WHERE type = 'table'"),
              std::vector<std::string>{"4"});
}

// The junk file carries the project's name. Both ways in, by name and folder or by the file
// itself, refuse it with code 26 and one box each. Neither sets the project file or the options,
// and the bytes on disk are unchanged.
TEST_F(ProjectFile, AFileThatIsNotADatabaseIsRefusedAndLeftUntouched) {
    const std::string junk = "<html>Certainly not a project file, but it has the right name.</html>\n";
    testenv::WriteWholeFile(ProfilePath(), junk);
    const std::string expectedBox =
        kBoxHeadline + "The Project File Could not be opened because it is not the correct format";

    cDB create;
    create.NewDB("site", Folder());
    EXPECT_EQ(create.LastErrorCode, 26);
    EXPECT_FALSE(create.DataBaseFile.IsSet());
    EXPECT_EQ(Alerts->Texts(), std::vector<std::string>{expectedBox});

    cDB open;
    open.NewDB(rt::FolderItem(ProfilePath()));
    EXPECT_EQ(open.LastErrorCode, 26);
    EXPECT_EQ(Alerts->Texts().size(), 2u);
    EXPECT_EQ(Alerts->Texts().back(), expectedBox);
    EXPECT_FALSE(open.SiteOptions.has_value());
    EXPECT_EQ(testenv::ReadWholeFile(ProfilePath()), junk);
}

// The wrong links table is kept as it is. Each of the two missing tables produces its own "no such
// table" box, in this order, yet the code ends at 0 and all four tables exist after the commit.
TEST_F(ProjectFile, MissingTablesShowOneBoxEachAndTheCreationGoesOn) {
    Exec(ProfilePath(),
         "CREATE TABLE links (x integer); CREATE TABLE options (_rowid INTEGER PRIMARY KEY, key varchar, keyvalue varchar)");
    cDB db;
    db.NewDB("site", Folder());
    EXPECT_EQ(db.LastErrorCode, 0);
    EXPECT_EQ(Alerts->Texts(), (std::vector<std::string>{kBoxHeadline + "no such table: linksinfo",
                                                         kBoxHeadline + "no such table: filters"}));
    db.CommitDB();
    EXPECT_EQ(Peek(ProfilePath(), "SELECT count(*) FROM sqlite_master WHERE type = 'table'"),
              std::vector<std::string>{"4"});
}

TEST_F(ProjectFile, AFailedCreationIsNeverReportedAsCreated) {
    // No such folder: the file cannot be made.
    {
        cDB db;
        db.NewDB("site", rt::FolderItem(Dir / "gone"));
        // A missing folder gives -1 and a box of its own, without the SQL headline.
        EXPECT_EQ(db.LastErrorCode, -1);
        EXPECT_EQ(Alerts->Texts().back(), "Could not Create Database File");
    }
    // A view where a table belongs: it can be neither dropped nor created over.
    {
        testenv::TempDir other;
        auto path = other / "site Profile";
        // A view occupies the name linksinfo, so the recreation cannot go through.
        Exec(path, "CREATE TABLE t (x integer); CREATE VIEW linksinfo AS SELECT x FROM t");
        cDB db;
        db.NewDB("site", rt::FolderItem(other.path()));
        EXPECT_NE(db.LastErrorCode, 0);
    }
    // Another connection is reading the old project: the drops cannot be committed, so the
    // creation fails and, once that reader is gone, the old project is still there.
    {
        {
            cDB first;
            first.NewDB("site", Folder());
            first.SQLExecute("INSERT INTO linksinfo (link) VALUES ('http://www.a.b/')");
            first.CloseDB();
        }
        // The reader's statement is stepped onto a row and left open, which holds a read on the
        // file while NewDB tries to drop the old tables.
        sqlite3* reader = nullptr;
        ASSERT_EQ(sqlite3_open(ProfilePath().c_str(), &reader), SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(reader, "SELECT link FROM linksinfo", -1, &st, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
        {
            cDB db;
            db.NewDB("site", Folder());
            EXPECT_EQ(db.LastErrorCode, 5);
            // The reader is gone before db is destroyed. The check after this block therefore
            // shows that closing db does not commit the failed drops either.
            sqlite3_finalize(st);
            sqlite3_close(reader);
        }
        EXPECT_EQ(Peek(ProfilePath(), "SELECT link FROM linksinfo"), std::vector<std::string>{"http://www.a.b/"});
    }
}

TEST_F(ProjectFile, OptionsRoundTripThroughTheFile) {
    {
        cDB db;
        db.NewDB("site", Folder());
        // The apostrophe goes through the write and the reread unchanged.
        db.AddOption("CurrentURL", "http://a.b/it's");
        db.AddOption("HasAccount", "1");
        db.AddOption("HasAccount", "");   // an empty value leaves the old one
        // An empty key and an empty value both leave no row, as the Peek below shows. Empty still
        // reads as "" from memory.
        db.AddOption("", "orphan");
        db.AddOption("Empty", "");
        EXPECT_EQ(db.GetOption("HasAccount"), "1");
        EXPECT_EQ(db.GetOption("Empty"), "");
        db.WriteOptionsToDB();
        EXPECT_EQ(db.LastErrorCode, 0);
        // Written and committed: a second connection sees the rows at once.
        EXPECT_EQ(Peek(ProfilePath(), "SELECT key || '=' || keyvalue FROM options ORDER BY key"),
                  (std::vector<std::string>{"CurrentURL=http://a.b/it's", "HasAccount=1"}));
    }
    cDB open;
    open.NewDB(rt::FolderItem(ProfilePath()));
    EXPECT_EQ(open.LastErrorCode, 0);
    EXPECT_EQ(open.GetOption("CurrentURL"), "http://a.b/it's");
    EXPECT_EQ(open.GetOption("HasAccount"), "1");
    // A key with no row reads as an empty text.
    EXPECT_EQ(open.GetOption("Unknown"), "");

    // Reading adds to what is in memory; a later row of the same key wins.
    open.AddOption("Local", "kept");
    open.SQLExecute("INSERT INTO options (key, keyvalue) VALUES ('HasAccount', '2')");
    // Reading merges into memory instead of replacing it: Local survives, and the row inserted
    // later for HasAccount, with value 2, overrides 1.
    open.ReadOptionsFromDB();
    EXPECT_EQ(open.GetOption("Local"), "kept");
    EXPECT_EQ(open.GetOption("HasAccount"), "2");
}

TEST_F(ProjectFile, AProjectWithoutOptionsGivesEmptyTexts) {
    {
        cDB db;
        db.NewDB("site", Folder());
        // With no option ever added, the write still succeeds, and a reopened file gives empty
        // texts.
        db.WriteOptionsToDB();   // no dictionary: the table is emptied, nothing inserted
        EXPECT_EQ(db.LastErrorCode, 0);
    }
    cDB open;
    open.NewDB(rt::FolderItem(ProfilePath()));
    EXPECT_EQ(open.LastErrorCode, 0);
    EXPECT_EQ(open.GetOption("CurrentURL"), "");
}

// The trigger refuses only A_refused, which sorts before the other keys. The write fails after the
// old rows are deleted.
TEST_F(ProjectFile, AFailedOptionsRewriteLeavesTheOldRows) {
    {
        cDB db;
        db.NewDB("site", Folder());
        db.AddOption("CurrentURL", "http://a.b/");
        db.AddOption("HasAccount", "1");
        db.SaveDB();
    }
    // The file refuses one key; it sorts first, so the old rows are deleted before it fails.
    Exec(ProfilePath(),
         "CREATE TRIGGER refuse BEFORE INSERT ON options WHEN NEW.key = 'A_refused' "
         "BEGIN SELECT RAISE(ABORT, 'refused by the file'); END");
    {
        cDB db;
        db.NewDB(rt::FolderItem(ProfilePath()));
        db.AddOption("A_refused", "x");
        db.AddOption("CurrentURL", "http://c.d/");
        db.WriteOptionsToDB();
        // The trigger's ABORT message appears in the box, and the code stays on this failure.
        EXPECT_EQ(db.LastErrorCode, 19);
        EXPECT_EQ(Alerts->Texts().back(), kBoxHeadline + "refused by the file");
    }   // closing commits whatever is pending
    // Even though closing commits pending work, the old rows are back. The deletes of the failed
    // rewrite never reached the file.
    EXPECT_EQ(Peek(ProfilePath(), "SELECT key || '=' || keyvalue FROM options ORDER BY key"),
              (std::vector<std::string>{"CurrentURL=http://a.b/", "HasAccount=1"}));
}

// A failed statement sets the code and shows a box. Later successes, including a commit, leave the
// code in place; only ReadOptionsFromDB or DBConnect put it back to 0.
TEST_F(ProjectFile, LastErrorCodeKeepsTheLastFailureUntilAConnectionOrARead) {
    cDB db;
    db.NewDB("site", Folder());
    db.SQLExecute("INSERT INTO nowhere VALUES (1)");
    EXPECT_EQ(db.LastErrorCode, 1);
    EXPECT_EQ(Alerts->Texts().back(), kBoxHeadline + "no such table: nowhere");
    db.SQLExecute("INSERT INTO links (linkid) VALUES (1)");
    db.CommitDB();
    EXPECT_EQ(db.LastErrorCode, 1);
    db.ReadOptionsFromDB();
    EXPECT_EQ(db.LastErrorCode, 0);

    rt::DatabaseRecord bad;
    bad.Column("nosuchcolumn", "x");
    db.InsertRecord("links", bad);
    EXPECT_EQ(db.LastErrorCode, 1);
    db.DBConnect();
    EXPECT_EQ(db.LastErrorCode, 0);

    rt::DatabaseRecord good;
    good.IntegerColumn("linkid", 7);
    db.InsertRecord("links", good);
    EXPECT_EQ(db.LastInsertedRow, 2);
    EXPECT_EQ(db.LastRowID(), 2);

    // A failed query shows nothing and keeps the code.
    size_t boxes = Alerts->Shown.size();
    // A failed SQLSelect returns nullptr without a box and leaves the code at 0, where DBConnect
    // put it.
    EXPECT_EQ(db.SQLSelect("SELECT * FROM nowhere"), nullptr);
    EXPECT_EQ(db.LastErrorCode, 0);
    EXPECT_EQ(Alerts->Shown.size(), boxes);
}

// LastErrorCode stays on an earlier failure; a caller that must know whether this statement
// reached the file asks the statement itself.
TEST_F(ProjectFile, EachStatementAnswersForItselfAfterAnEarlierFailure) {
    cDB db;
    db.NewDB("site", Folder());
    // SQLExecute reports its own success as a bool, whatever LastErrorCode holds.
    EXPECT_FALSE(db.SQLExecute("DELETE FROM nowhere"));
    ASSERT_EQ(db.LastErrorCode, 1);

    rt::DatabaseRecord good;
    good.Column("link", "http://www.a.b/added");
    EXPECT_TRUE(db.InsertRecord("linksinfo", good));
    EXPECT_EQ(db.LastErrorCode, 1) << "the earlier failure is still the last one";
    EXPECT_EQ(db.LastInsertedRow, 1);
    // Values are bound in order: "0.3" to priority and 1 to _rowid, which updates the row just
    // inserted.
    EXPECT_TRUE(db.SQLExecute("UPDATE linksinfo SET priority = ? WHERE _rowid = ?", {std::string("0.3"), int64_t{1}}));

    rt::DatabaseRecord bad;
    bad.Column("nosuchcolumn", "x");
    EXPECT_FALSE(db.InsertRecord("linksinfo", bad));
    // A failed insert sets LastInsertedRow back to 0 instead of keeping the previous row.
    EXPECT_EQ(db.LastInsertedRow, 0) << "a failed insert has no row";
    db.CommitDB();
    EXPECT_EQ(Peek(ProfilePath(), "SELECT _rowid || '|' || link || '|' || priority FROM linksinfo"),
              (std::vector<std::string>{"1|http://www.a.b/added|0.3"}));
}

// The rows probe each edge: resultcode 199 and 400 fall outside, 200 and 399 fall inside, and a
// null or negative code is left out. Only checked = 2 is kept. The listed rows come back in
// insertion order.
TEST_F(ProjectFile, SelectLinksForMapKeepsFetchedPagesFrom200To399) {
    cDB db;
    db.NewDB("site", Folder());
    struct Row {
        const char* link;
        int checked;
        const char* resultcode;   // nullptr: never recorded
        bool listed;
    } rows[] = {
        {"http://www.a.b/ok", 2, "200", true},        {"http://www.a.b/redirect", 2, "399", true},
        {"http://www.a.b/client", 2, "400", false},   {"http://www.a.b/info", 2, "199", false},
        {"http://www.a.b/empty", 2, nullptr, false},  {"http://www.a.b/found", 0, "200", false},
        {"http://www.a.b/excluded", -1, "200", false}, {"http://www.a.b/byhand", 2, "200", true},
        {"http://www.a.b/failed", 2, "-2", false},
    };
    std::vector<std::string> expected;
    for (const Row& r : rows) {
        rt::SqlParams p{std::string(r.link), int64_t{r.checked}};
        // A missing resultcode is bound as SQL NULL rather than as 0.
        p.push_back(r.resultcode ? rt::SqlValue(int64_t{std::stoi(r.resultcode)}) : rt::SqlValue());
        db.SQLExecute("INSERT INTO linksinfo (link, checked, resultcode, modified, frequency, priority) "
                      "VALUES (?, ?, ?, '2026-01-02', 'daily', '0.5')",
                      p);
        if (r.listed) expected.push_back(r.link);
    }
    auto rs = db.SelectLinksForMap();
    ASSERT_TRUE(rs);
    // Fields are read here starting at 1: field 2 is the link, and fields 3 to 5 are modified,
    // frequency and priority. Field 1 is not read.
    EXPECT_EQ(rs->FieldCount(), 5);
    std::vector<std::string> got;
    for (; !rs->EOF_(); rs->MoveNext()) {
        got.push_back(rs->IdxField(2).StringValue());
        EXPECT_EQ(rs->IdxField(3).StringValue(), "2026-01-02");
        EXPECT_EQ(rs->IdxField(4).StringValue(), "daily");
        EXPECT_EQ(rs->IdxField(5).StringValue(), "0.5");
    }
    EXPECT_EQ(got, expected);
}

// An unset FolderItem and a file that does not exist both leave the object without a database. No
// file is made, no box is shown, and the preset code 7 stays.
TEST_F(ProjectFile, OpeningNothingDoesNothing) {
    cDB db;
    db.LastErrorCode = 7;
    db.NewDB(rt::FolderItem());
    db.NewDB(rt::FolderItem(Dir / "missing Profile"));
    EXPECT_FALSE(db.DatabaseExists());
    EXPECT_EQ(db.LastErrorCode, 7);
    EXPECT_FALSE(std::filesystem::exists(Dir / "missing Profile"));
    EXPECT_TRUE(Alerts->Shown.empty());
}

// CloseDB commits the pending insert and still leaves the file known. The later options write
// connects again by itself.
TEST_F(ProjectFile, ClosingCommitsAndAClosedProjectReconnects) {
    cDB db;
    db.NewDB("site", Folder());
    db.SQLExecute("INSERT INTO linksinfo (link) VALUES ('http://www.a.b/')");
    db.CloseDB();
    EXPECT_TRUE(db.DatabaseExists());
    EXPECT_EQ(Peek(ProfilePath(), "SELECT link FROM linksinfo"), std::vector<std::string>{"http://www.a.b/"});
    db.AddOption("CurrentURL", "http://a.b/");
    db.WriteOptionsToDB();   // connects again
    EXPECT_EQ(db.LastErrorCode, 0);
    EXPECT_EQ(Peek(ProfilePath(), "SELECT keyvalue FROM options"), std::vector<std::string>{"http://a.b/"});
}
