#pragma once
// The embedded SQL database over the sqlite3 C API. A connection always has one open
// transaction: Commit makes the work so far durable and opens the next one. Failures set
// Error/ErrorCode/ErrorMessage (SQLite's own codes); nothing here throws.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace rt {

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
    bool BooleanValue() const;
    const SqlValue& Value() const { return mValue; }

private:
    SqlValue mValue;
};

// A forward-only cursor over a SELECT's rows.
class RecordSet {
public:
    RecordSet(sqlite3_stmt* stmt, class Database* owner);
    ~RecordSet();
    RecordSet(const RecordSet&) = delete;
    RecordSet& operator=(const RecordSet&) = delete;

    bool EOF_() const { return mEOF; }
    bool AtEnd() const { return mEOF; }
    void MoveNext();
    int FieldCount() const;
    // By column name (case-insensitive) or by 1-based index.
    DatabaseField Field(const std::string& name) const;
    DatabaseField IdxField(int index) const;
    // Number of rows this set has moved over so far.
    int64_t RowsRead() const { return mRows; }
    void Close();

private:
    sqlite3_stmt* mStmt;
    class Database* mOwner;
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

    // Creates (or opens) the file and opens the first transaction.
    bool CreateDatabaseFile();
    // Opens an existing file, probing that it is a database (code 26 when not).
    bool Connect();
    void Close();               // commits, then closes
    bool IsConnected() const { return mDb != nullptr; }

    void SQLExecute(const std::string& sql, const SqlParams& params = {});
    std::unique_ptr<RecordSet> SQLSelect(const std::string& sql, const SqlParams& params = {});
    void Commit();
    void Rollback();
    int64_t LastRowID() const;
    int Changes() const;        // rows changed by the last statement

    bool Error() const { return mErrorCode != 0; }
    int ErrorCode() const { return mErrorCode; }
    std::string ErrorMessage() const { return mErrorMessage; }

    sqlite3* Handle() const { return mDb; }

private:
    friend class RecordSet;
    void setError(int code, const std::string& message);
    void clearError();
    bool open(int flags);
    void begin();
    sqlite3* mDb = nullptr;
    int mErrorCode = 0;
    std::string mErrorMessage;
};

}  // namespace rt
