// The SQLite adapter on real files in a temporary folder, with a second connection to see
// what reached the file.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <stdexcept>
#include <unistd.h>
#include <string>
#include <vector>

#include "platform/runtime/Database.h"
#include "support/SpecialFiles.h"
#include "support/SqlitePeek.h"
#include "support/TestEnv.h"

using rt::Database;

namespace {

// Opens a fresh Database on `path`, created when missing.
std::unique_ptr<Database> openDb(const std::filesystem::path& path) {
    auto db = std::make_unique<Database>();
    db->DatabaseFile = path.string();
    EXPECT_TRUE(db->CreateDatabaseFile()) << db->ErrorMessage();
    return db;
}

using testenv::Peek;

}  // namespace

TEST(Database, ConnectReportsNotADatabaseAndMissingFileWithSQLiteCodes) {
    testenv::TempDir dir;
    const std::string junk = "This is plainly a text file and not a database, long enough to have a header.\n";
    testenv::WriteWholeFile(dir / "junk", junk);

    Database d;
    d.DatabaseFile = (dir / "junk").string();
    EXPECT_FALSE(d.Connect());
    EXPECT_EQ(d.ErrorCode(), 26);
    EXPECT_FALSE(d.IsConnected());
    EXPECT_FALSE(d.CreateDatabaseFile());   // creating over it must not touch it either
    EXPECT_EQ(d.ErrorCode(), 26);
    EXPECT_EQ(testenv::ReadWholeFile(dir / "junk"), junk);

    Database missing;
    missing.DatabaseFile = (dir / "nothing-here").string();
    EXPECT_FALSE(missing.Connect());
    EXPECT_EQ(missing.ErrorCode(), 14);
    EXPECT_FALSE(std::filesystem::exists(dir / "nothing-here"));

    Database noFolder;
    noFolder.DatabaseFile = (dir / "no" / "such" / "folder" / "db").string();
    EXPECT_FALSE(noFolder.CreateDatabaseFile());
    EXPECT_EQ(noFolder.ErrorCode(), 14);
}

// A pipe, a socket's name or a device is no database: it is refused before the engine opens it
// (a pipe would hold the first read for ever), and it stays what it was.
TEST(Database, WhatIsNotARegularFileIsRefusedWithoutWaiting) {
    testenv::TempDir dir;
    ASSERT_TRUE(testenv::MakePipe(dir / "pipe"));
    ASSERT_TRUE(testenv::MakeSocketName(dir / "socket"));
    ::alarm(60);   // a connection that waits ends the test
    for (const std::filesystem::path& path : {dir / "pipe", dir / "socket", std::filesystem::path("/dev/zero")}) {
        SCOPED_TRACE(path.string());
        for (const bool create : {false, true}) {
            Database d;
            d.DatabaseFile = path.string();
            EXPECT_FALSE(create ? d.CreateDatabaseFile() : d.Connect());
            EXPECT_EQ(d.ErrorCode(), SQLITE_CANTOPEN);
            EXPECT_NE(d.ErrorMessage().find("is not a regular file"), std::string::npos) << d.ErrorMessage();
            EXPECT_FALSE(d.IsConnected());
        }
    }
    ::alarm(0);
    EXPECT_TRUE(std::filesystem::is_fifo(dir / "pipe"));
    EXPECT_TRUE(std::filesystem::is_socket(dir / "socket"));
}

TEST(Database, ChangesReachTheFileOnlyAtCommitAndReadersDoNotBlockIt) {
    testenv::TempDir dir;
    auto path = dir / "p.db";
    auto db = openDb(path);
    db->SQLExecute("CREATE TABLE t (_rowid INTEGER PRIMARY KEY, v varchar)");
    db->SQLExecute("INSERT INTO t (v) VALUES (?)", {std::string("one")});
    ASSERT_FALSE(db->Error()) << db->ErrorMessage();
    EXPECT_TRUE(db->InTransaction());
    EXPECT_EQ(Peek(path, "SELECT v FROM t").front().rfind("<error>", 0), 0u);   // no table yet outside

    // A second Database that only reads holds no lock afterwards, so the first can commit.
    Database reader;
    reader.DatabaseFile = path.string();
    ASSERT_TRUE(reader.Connect());
    auto rs = reader.SQLSelect("SELECT count(*) FROM sqlite_master");
    ASSERT_TRUE(rs);
    EXPECT_EQ(rs->IdxField(1).IntegerValue(), 0);
    rs.reset();

    db->Commit();
    EXPECT_FALSE(db->Error()) << db->ErrorMessage();
    EXPECT_FALSE(db->InTransaction());
    EXPECT_EQ(Peek(path, "SELECT v FROM t"), std::vector<std::string>{"one"});

    // Connecting again an open connection keeps its pending work.
    db->SQLExecute("INSERT INTO t (v) VALUES ('two')");
    EXPECT_TRUE(db->Connect());
    db->Commit();
    EXPECT_EQ(Peek(path, "SELECT v FROM t ORDER BY _rowid"), (std::vector<std::string>{"one", "two"}));

    // Rollback drops only what is pending; Close commits.
    db->SQLExecute("INSERT INTO t (v) VALUES ('dropped')");
    db->Rollback();
    db->SQLExecute("INSERT INTO t (v) VALUES ('closed')");
    db->Close();
    EXPECT_FALSE(db->IsConnected());
    EXPECT_EQ(Peek(path, "SELECT v FROM t ORDER BY _rowid"), (std::vector<std::string>{"one", "two", "closed"}));
}

TEST(Database, SecondWriterGetsBusyUntilTheFirstCommits) {
    testenv::TempDir dir;
    auto path = dir / "p.db";
    auto a = openDb(path);
    a->SQLExecute("CREATE TABLE t (v integer)");
    a->Commit();
    auto b = openDb(path);

    a->SQLExecute("INSERT INTO t VALUES (1)");
    b->SQLExecute("INSERT INTO t VALUES (2)");
    EXPECT_EQ(b->ErrorCode(), 5) << b->ErrorMessage();
    a->Commit();   // the refused writer keeps no lock that would stop this
    ASSERT_FALSE(a->Error()) << a->ErrorMessage();
    b->SQLExecute("INSERT INTO t VALUES (2)");
    EXPECT_FALSE(b->Error()) << b->ErrorMessage();
    b->Commit();
    EXPECT_EQ(Peek(path, "SELECT v FROM t ORDER BY v"), (std::vector<std::string>{"1", "2"}));

    // An open record set on one connection keeps the other from committing; the refused
    // commit keeps its work, and the next commit writes it.
    a->SQLExecute("INSERT INTO t VALUES (3)");
    auto rs = b->SQLSelect("SELECT v FROM t");
    ASSERT_TRUE(rs && !rs->EOF_());
    a->Commit();
    EXPECT_EQ(a->ErrorCode(), 5);
    rs.reset();
    a->Commit();
    EXPECT_FALSE(a->Error()) << a->ErrorMessage();
    EXPECT_EQ(Peek(path, "SELECT count(*) FROM t"), std::vector<std::string>{"3"});
}

TEST(Database, BoundValuesAndFieldsReadBack) {
    testenv::TempDir dir;
    auto db = openDb(dir / "p.db");
    db->SQLExecute("CREATE TABLE t (_rowid INTEGER PRIMARY KEY, a varchar, b integer, c varchar)");
    const std::string hostile = "x'); DROP TABLE t; --";
    db->SQLExecute("INSERT INTO t (a, b, c) VALUES (?, ?, ?)", {hostile, int64_t{42}, std::monostate{}});
    ASSERT_FALSE(db->Error()) << db->ErrorMessage();
    EXPECT_EQ(db->LastRowID(), 1);
    EXPECT_EQ(db->Changes(), 1);
    db->SQLExecute("INSERT INTO t (a, b, c) VALUES ('  12.5abc', 7, 'true')");
    EXPECT_EQ(db->LastRowID(), 2);

    auto rs = db->SQLSelect("SELECT a AS Alpha, b, c FROM t ORDER BY _rowid");
    ASSERT_TRUE(rs);
    EXPECT_EQ(rs->FieldCount(), 3);
    EXPECT_EQ(rs->Field("ALPHA").StringValue(), hostile);   // names ignore case
    EXPECT_EQ(rs->IdxField(2).IntegerValue(), 42);
    EXPECT_TRUE(rs->IdxField(3).IsNull());
    EXPECT_EQ(rs->IdxField(3).StringValue(), "");
    EXPECT_TRUE(rs->Field("nosuch").IsNull());
    EXPECT_TRUE(rs->IdxField(4).IsNull());
    rs->MoveNext();
    ASSERT_FALSE(rs->EOF_());
    EXPECT_EQ(rs->IdxField(1).IntegerValue(), 12);   // the leading number of the text
    EXPECT_DOUBLE_EQ(rs->IdxField(1).DoubleValue(), 12.5);
    EXPECT_EQ(rs->IdxField(2).StringValue(), "7");
    EXPECT_TRUE(rs->IdxField(3).BooleanValue());
    rs->MoveNext();
    EXPECT_TRUE(rs->EOF_());
    EXPECT_EQ(rs->RowsRead(), 2);

    // A parameter count that does not fit the statement is an error, not a silent NULL.
    db->SQLExecute("UPDATE t SET a = ? WHERE _rowid = ?", {std::string("only one")});
    EXPECT_TRUE(db->Error());
    EXPECT_EQ(db->ErrorCode(), 25);
    // A bad statement sets the error; the next good one clears it.
    db->SQLExecute("SELEC nonsense");
    EXPECT_EQ(db->ErrorCode(), 1);
    EXPECT_FALSE(db->ErrorMessage().empty());
    EXPECT_EQ(db->SQLSelect("SELECT * FROM missing_table"), nullptr);
    EXPECT_EQ(db->ErrorCode(), 1);
    db->SQLExecute("UPDATE t SET b = 1");
    EXPECT_FALSE(db->Error());
}

TEST(Database, InsertRecordBindsValuesAndRefusesNamesThatAreNotIdentifiers) {
    testenv::TempDir dir;
    auto path = dir / "p.db";
    auto db = openDb(path);
    db->SQLExecute("CREATE TABLE t (_rowid INTEGER PRIMARY KEY, name varchar, n integer)");
    rt::DatabaseRecord rec;
    rec.Column("name", "O'Brien");
    rec.IntegerColumn("n", 3);
    db->InsertRecord("t", rec);
    ASSERT_FALSE(db->Error()) << db->ErrorMessage();
    EXPECT_EQ(db->LastRowID(), 1);

    rt::DatabaseRecord bad;
    bad.Column("name) VALUES ('x'); DROP TABLE t; --", "v");
    db->InsertRecord("t", bad);
    EXPECT_TRUE(db->Error());
    db->InsertRecord("t; DROP TABLE t", rec);
    EXPECT_TRUE(db->Error());
    db->Commit();
    EXPECT_EQ(Peek(path, "SELECT name || '/' || n FROM t"), std::vector<std::string>{"O'Brien/3"});
}

TEST(Database, SavepointUndoesOnlyItsOwnStepAndCommitsNothing) {
    testenv::TempDir dir;
    auto path = dir / "p.db";
    auto db = openDb(path);
    db->SQLExecute("CREATE TABLE t (v integer)");
    db->SQLExecute("INSERT INTO t VALUES (1)");
    db->Commit();
    db->SQLExecute("INSERT INTO t VALUES (2)");   // pending before the step
    ASSERT_TRUE(db->Savepoint("step"));
    db->SQLExecute("DELETE FROM t");
    db->RollbackToSavepoint("step");
    ASSERT_TRUE(db->Savepoint("step"));
    db->SQLExecute("INSERT INTO t VALUES (3)");
    db->ReleaseSavepoint("step");
    EXPECT_TRUE(db->InTransaction());
    EXPECT_EQ(Peek(path, "SELECT count(*) FROM t"), std::vector<std::string>{"1"});   // nothing committed yet
    db->Commit();
    EXPECT_EQ(Peek(path, "SELECT v FROM t ORDER BY v"), (std::vector<std::string>{"1", "2", "3"}));

    // Outside any pending work a savepoint still leaves its work uncommitted.
    ASSERT_TRUE(db->Savepoint("step"));
    db->SQLExecute("INSERT INTO t VALUES (4)");
    db->ReleaseSavepoint("step");
    EXPECT_EQ(Peek(path, "SELECT count(*) FROM t"), std::vector<std::string>{"3"});
    db->Rollback();
    EXPECT_FALSE(db->Savepoint("bad name"));
}

TEST(Database, ASavepointGuardRollsBackUnlessReleasedOnEveryWayOut) {
    testenv::TempDir dir;
    auto path = dir / "p.db";
    auto db = openDb(path);
    db->SQLExecute("CREATE TABLE t (v integer)");
    db->SQLExecute("INSERT INTO t VALUES (1)");
    auto values = [&] {
        std::vector<std::string> out;
        for (auto rs = db->SQLSelect("SELECT v FROM t ORDER BY v"); rs && !rs->EOF_(); rs->MoveNext())
            out.push_back(rs->IdxField(1).StringValue());
        return out;
    };
    {
        rt::SavepointGuard step(*db, "step");   // left by the end of its scope
        ASSERT_TRUE(step.Opened());
        db->SQLExecute("DELETE FROM t");
    }
    EXPECT_EQ(values(), std::vector<std::string>{"1"});
    try {
        rt::SavepointGuard step(*db, "step");
        db->SQLExecute("INSERT INTO t VALUES (2)");
        throw std::runtime_error("failed midway");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(values(), std::vector<std::string>{"1"});
    {
        rt::SavepointGuard step(*db, "step");
        db->SQLExecute("INSERT INTO t VALUES (3)");
        step.Release();
    }
    EXPECT_EQ(values(), (std::vector<std::string>{"1", "3"}));
    // Released or not, nothing is committed by the guard.
    EXPECT_EQ(Peek(path, "SELECT count(*) FROM t"), std::vector<std::string>{"<error> no such table: t"});
    db->Commit();
    EXPECT_EQ(Peek(path, "SELECT v FROM t ORDER BY v"), (std::vector<std::string>{"1", "3"}));
    // A name that is no identifier opens nothing, and the guard then does nothing.
    rt::SavepointGuard bad(*db, "bad name");
    EXPECT_FALSE(bad.Opened());
}

// Statements are kept by their text and used again: each open record set still needs its own.
TEST(Database, TwoOpenRecordSetsOfOneQueryEachKeepTheirOwnPlace) {
    testenv::TempDir dir;
    auto db = openDb(dir / "p.db");
    db->SQLExecute("CREATE TABLE t (v integer)");
    db->SQLExecute("INSERT INTO t VALUES (1), (2), (3)");
    const std::string query = "SELECT v FROM t WHERE v >= ? ORDER BY v";
    for (int round = 0; round < 2; ++round) {   // the second round runs on cached statements
        SCOPED_TRACE(round);
        auto a = db->SQLSelect(query, {int64_t{1}});
        auto b = db->SQLSelect(query, {int64_t{2}});
        ASSERT_TRUE(a && b);
        EXPECT_EQ(a->IdxField(1).IntegerValue(), 1);
        EXPECT_EQ(b->IdxField(1).IntegerValue(), 2);
        a->MoveNext();
        EXPECT_EQ(a->IdxField(1).IntegerValue(), 2);
        EXPECT_EQ(b->IdxField(1).IntegerValue(), 2);
        b->MoveNext();
        b->MoveNext();
        EXPECT_TRUE(b->EOF_());
        a->MoveNext();
        EXPECT_EQ(a->IdxField(1).IntegerValue(), 3);
    }
}

// A rescan drops the tables and makes them anew; statements cached before must still work,
// with the new table's columns.
TEST(Database, CachedStatementsWorkAfterTheirTableIsDroppedAndMadeAgain) {
    testenv::TempDir dir;
    auto db = openDb(dir / "p.db");
    db->SQLExecute("CREATE TABLE t (v integer)");
    db->SQLExecute("INSERT INTO t (v) VALUES (?)", {int64_t{1}});
    auto rs = db->SQLSelect("SELECT * FROM t");
    ASSERT_TRUE(rs);
    EXPECT_EQ(rs->FieldCount(), 1);
    rs.reset();
    db->Commit();

    db->SQLExecute("DROP TABLE t");
    db->Commit();
    db->SQLExecute("CREATE TABLE t (v integer, w varchar)");
    ASSERT_FALSE(db->Error()) << db->ErrorMessage();
    db->SQLExecute("INSERT INTO t (v) VALUES (?)", {int64_t{7}});
    ASSERT_FALSE(db->Error()) << db->ErrorMessage();
    db->SQLExecute("UPDATE t SET w = 'new'");
    rs = db->SQLSelect("SELECT * FROM t");
    ASSERT_TRUE(rs) << db->ErrorMessage();
    EXPECT_EQ(rs->FieldCount(), 2);
    EXPECT_EQ(rs->Field("v").IntegerValue(), 7);
    EXPECT_EQ(rs->Field("w").StringValue(), "new");
    EXPECT_EQ(rs->IdxField(2).StringValue(), "new");
    rs->MoveNext();
    EXPECT_TRUE(rs->EOF_());
}

TEST(Database, RecordSetOutlivesItsConnectionAndStatementsOnAClosedOneFail) {
    testenv::TempDir dir;
    auto db = openDb(dir / "p.db");
    db->SQLExecute("CREATE TABLE t (v integer)");
    db->SQLExecute("INSERT INTO t VALUES (1), (2)");
    auto rs = db->SQLSelect("SELECT v FROM t");
    ASSERT_TRUE(rs && !rs->EOF_());
    db->Close();
    EXPECT_TRUE(rs->EOF_());
    rs->MoveNext();
    EXPECT_TRUE(rs->IdxField(1).IsNull());
    db->SQLExecute("SELECT 1");
    EXPECT_EQ(db->ErrorCode(), 21);
    EXPECT_EQ(db->SQLSelect("SELECT 1"), nullptr);
    // Connecting again reopens the file with what was committed at close.
    EXPECT_TRUE(db->Connect());
    auto again = db->SQLSelect("SELECT count(*) FROM t");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->IdxField(1).IntegerValue(), 2);
}
