#pragma once
// The embedded SQL database over the sqlite3 C API.
//
// Work on a connection is durable only at Commit (or Close): the connection keeps every change
// since the last commit in one open transaction. That transaction is opened by the first
// statement that changes something, so a connection that only reads holds no lock between its
// queries and never keeps a second connection on the same file from committing.
//
// Failures set Error/ErrorCode/ErrorMessage with SQLite's own primary result codes
// (5 busy, 14 cannot open, 26 not a database ...); each statement clears them when it
// succeeds. Nothing here throws.
//
// Every SQLite handle is owned: a connection and each prepared statement sit in a
// std::unique_ptr whose deleter closes or finalizes it, so no path (an early return, an
// exception, a thread killed during a yield) leaves one behind.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <unordered_map>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace rt {

struct StatementFinalizer {
    void operator()(sqlite3_stmt* stmt) const noexcept;
};
struct ConnectionCloser {
    void operator()(sqlite3* db) const noexcept;
};
using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;
using ConnectionPtr = std::unique_ptr<sqlite3, ConnectionCloser>;

// A bound parameter: NULL, integer, real or text.
using SqlValue = std::variant<std::monostate, int64_t, double, std::string>;
using SqlParams = std::vector<SqlValue>;

class DatabaseField {
public:
    DatabaseField() = default;
    explicit DatabaseField(SqlValue v) : mValue(std::move(v)) {}
    bool IsNull() const { return std::holds_alternative<std::monostate>(mValue); }
    std::string StringValue() const;   // NULL reads as ""
    int64_t IntegerValue() const;      // text is read by its leading number
    double DoubleValue() const;
    bool BooleanValue() const;         // a number other than 0, or the text "true"
    const SqlValue& Value() const { return mValue; }

private:
    SqlValue mValue;
};

// Column/value pairs for InsertRecord, kept in the order they were given.
class DatabaseRecord {
public:
    void Column(const std::string& name, const std::string& value) { mCols.emplace_back(name, value); }
    void IntegerColumn(const std::string& name, int64_t value) { mCols.emplace_back(name, value); }
    void DoubleColumn(const std::string& name, double value) { mCols.emplace_back(name, value); }
    void NullColumn(const std::string& name) { mCols.emplace_back(name, std::monostate{}); }
    const std::vector<std::pair<std::string, SqlValue>>& Columns() const { return mCols; }

private:
    std::vector<std::pair<std::string, SqlValue>> mCols;
};

// A forward-only cursor over a SELECT's rows. It stays usable after its connection closes
// (it then reads as ended).
class RecordSet {
public:
    RecordSet(StatementPtr stmt, class Database* owner, std::string cacheKey = {});
    ~RecordSet();
    RecordSet(const RecordSet&) = delete;
    RecordSet& operator=(const RecordSet&) = delete;

    bool EOF_() const { return mEOF; }
    bool AtEnd() const { return mEOF; }
    void MoveNext();
    int FieldCount() const;
    // By column name (case-insensitive) or by 1-based index; an unknown column reads as NULL.
    DatabaseField Field(const std::string& name) const;
    DatabaseField IdxField(int index) const;
    // Number of rows this set has moved over so far.
    int64_t RowsRead() const { return mRows; }
    void Close();

private:
    friend class Database;
    void step();
    // Takes in the answer of a step: a row, or the end (an error included).
    void settle(int rc);
    void finish();
    StatementPtr mStmt;
    std::vector<std::string> mNames;
    class Database* mOwner;
    std::string mCacheKey;   // the statement's text, under which it goes back to the cache
    bool mEOF = true;
    int64_t mRows = 0;
};

class Database {
public:
    Database();
    ~Database();   // commits and closes
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    std::string DatabaseFile;   // native path

    // Creates the file when it is missing (an existing one is opened) and checks that it is
    // a database. On a connection that is already open: true, nothing changes.
    bool CreateDatabaseFile();
    // Opens an existing file, probing that it is a database (code 26 when not, 14 when it
    // cannot be opened). On a connection that is already open: true, and its uncommitted
    // changes stay.
    bool Connect();
    void Close();               // commits, then closes
    bool IsConnected() const { return mDb != nullptr; }

    // Runs one statement (or several separated by ";" when no parameters are given).
    void SQLExecute(const std::string& sql, const SqlParams& params = {});
    // nullptr when the query fails.
    std::unique_ptr<RecordSet> SQLSelect(const std::string& sql, const SqlParams& params = {});
    // INSERT of the record's columns into the table, every value bound. Table and column
    // names must be plain identifiers (letters, digits, "_"); others are refused.
    void InsertRecord(const std::string& table, const DatabaseRecord& record);
    // Makes everything since the last commit durable. A failed commit (busy) keeps the
    // changes pending, so a later commit can still write them.
    void Commit();
    // Drops everything since the last commit.
    void Rollback();
    // A nested step inside the open transaction: RollbackToSavepoint undoes only what was
    // done since the savepoint, ReleaseSavepoint keeps it (still uncommitted). `name` is an
    // identifier chosen by the program. These leave the error state of the last statement.
    bool Savepoint(const std::string& name);
    void RollbackToSavepoint(const std::string& name);
    void ReleaseSavepoint(const std::string& name);
    bool InTransaction() const;

    // The connection's page cache, in KiB (SQLite's default is 2 MiB). Not stored in the file.
    void SetPageCacheKiB(int kib);

    int64_t LastRowID() const;
    int Changes() const;        // rows changed by the last statement

    bool Error() const { return mErrorCode != 0; }
    int ErrorCode() const { return mErrorCode; }
    std::string ErrorMessage() const { return mErrorMessage; }

    sqlite3* Handle() const { return mDb.get(); }

private:
    friend class RecordSet;
    void setError(int code, const std::string& message);
    void setErrorFromDb(int rc);
    void clearError();
    bool open(int flags);
    bool ensureTransaction(sqlite3_stmt* stmt);
    // Prepares the statement at `sql` (up to `end`); `next` gets where the following one
    // starts and `rc` SQLite's answer. Null with the error set when it fails, null with
    // rc 0 for a bare comment.
    StatementPtr prepare(const char* sql, const char* end, const char** next, int& rc);
    bool requireOpen();
    int execQuiet(const std::string& sql);
    void forget(RecordSet* rs);
    // Prepared statements are kept by their text and used again: parsing a statement costs
    // more than running the small ones a crawl makes for every link.
    StatementPtr cachedStatement(const std::string& sql);
    void returnStatement(const std::string& sql, StatementPtr stmt);
    void dropStatementCache();
    // The connection is declared first so that it is closed after the statements it made.
    ConnectionPtr mDb;
    std::unordered_map<std::string, std::vector<StatementPtr>> mStatementCache;
    size_t mCachedCount = 0;
    int mErrorCode = 0;
    std::string mErrorMessage;
    int mChanges = 0;
    std::vector<RecordSet*> mOpenSets;
};

// A savepoint that undoes its work unless it is released: leaving the scope by a return, an
// exception or a killed thread rolls back to it, so no path leaves a half-done step in the
// open transaction.
class SavepointGuard {
public:
    // Opens the savepoint `name` (an identifier chosen by the program). When that fails the
    // guard does nothing; Opened() tells.
    SavepointGuard(Database& db, std::string name);
    ~SavepointGuard() { Rollback(); }
    SavepointGuard(const SavepointGuard&) = delete;
    SavepointGuard& operator=(const SavepointGuard&) = delete;

    bool Opened() const { return mDb != nullptr; }
    // Keeps the work (still uncommitted); the guard is then done.
    void Release();
    // Undoes the work now; the guard is then done.
    void Rollback();

private:
    Database* mDb = nullptr;
    std::string mName;
};

}  // namespace rt
