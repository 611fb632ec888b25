#include "Database.h"

#include <sqlite3.h>

#include <algorithm>

#include "Text.h"

namespace rt {

namespace {

bool isIdentifier(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) return false;
    }
    return !(s[0] >= '0' && s[0] <= '9');
}

bool onlyBlanks(const char* p) {
    for (; p && *p; ++p)
        if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n' && *p != ';') return false;
    return true;
}

int bindAll(sqlite3_stmt* stmt, const SqlParams& params) {
    for (size_t i = 0; i < params.size(); ++i) {
        int idx = static_cast<int>(i + 1);
        int rc = SQLITE_OK;
        const SqlValue& v = params[i];
        if (std::holds_alternative<std::monostate>(v))
            rc = sqlite3_bind_null(stmt, idx);
        else if (auto* n = std::get_if<int64_t>(&v))
            rc = sqlite3_bind_int64(stmt, idx, *n);
        else if (auto* d = std::get_if<double>(&v))
            rc = sqlite3_bind_double(stmt, idx, *d);
        else {
            const std::string& s = std::get<std::string>(v);
            rc = sqlite3_bind_text(stmt, idx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
        }
        if (rc != SQLITE_OK) return rc;
    }
    return SQLITE_OK;
}

SqlValue columnValue(sqlite3_stmt* stmt, int col) {
    switch (sqlite3_column_type(stmt, col)) {
        case SQLITE_INTEGER: return static_cast<int64_t>(sqlite3_column_int64(stmt, col));
        case SQLITE_FLOAT: return sqlite3_column_double(stmt, col);
        case SQLITE_NULL: return std::monostate{};
        default: {
            const void* p = sqlite3_column_blob(stmt, col);
            int n = sqlite3_column_bytes(stmt, col);
            return std::string(p ? static_cast<const char*>(p) : "", static_cast<size_t>(n));
        }
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// DatabaseField

std::string DatabaseField::StringValue() const {
    if (auto* s = std::get_if<std::string>(&mValue)) return *s;
    if (auto* n = std::get_if<int64_t>(&mValue)) return std::to_string(*n);
    if (auto* d = std::get_if<double>(&mValue)) return FormatNumber(*d);
    return {};
}

int64_t DatabaseField::IntegerValue() const {
    if (auto* n = std::get_if<int64_t>(&mValue)) return *n;
    if (auto* d = std::get_if<double>(&mValue)) return static_cast<int64_t>(*d);
    if (auto* s = std::get_if<std::string>(&mValue)) return ValInt(*s);
    return 0;
}

double DatabaseField::DoubleValue() const {
    if (auto* n = std::get_if<int64_t>(&mValue)) return static_cast<double>(*n);
    if (auto* d = std::get_if<double>(&mValue)) return *d;
    if (auto* s = std::get_if<std::string>(&mValue)) return Val(*s);
    return 0;
}

bool DatabaseField::BooleanValue() const {
    if (auto* s = std::get_if<std::string>(&mValue))
        return EqualsIgnoreCase(TrimASCII(*s), "true") || Val(*s) != 0;
    return DoubleValue() != 0;
}

// ---------------------------------------------------------------------------------------------
// RecordSet

RecordSet::RecordSet(sqlite3_stmt* stmt, Database* owner, std::string cacheKey)
    : mStmt(stmt), mOwner(owner), mCacheKey(std::move(cacheKey)) {
    if (!mStmt) return;
    int n = sqlite3_column_count(mStmt);
    for (int i = 0; i < n; ++i) {
        const char* name = sqlite3_column_name(mStmt, i);
        mNames.emplace_back(name ? name : "");
    }
    if (mOwner) mOwner->mOpenSets.push_back(this);
    step();
}

RecordSet::~RecordSet() { Close(); }

void RecordSet::step() {
    if (!mStmt) {
        mEOF = true;
        return;
    }
    int rc = sqlite3_step(mStmt);
    if (rc == SQLITE_ROW) {
        mEOF = false;
        return;
    }
    mEOF = true;
    if (rc != SQLITE_DONE && mOwner) mOwner->setErrorFromDb(rc);
    // A finished query gives its read lock back at once; the names stay readable.
    finish();
}

void RecordSet::finish() {
    if (mStmt) {
        if (mOwner && !mCacheKey.empty())
            mOwner->returnStatement(mCacheKey, mStmt);
        else
            sqlite3_finalize(mStmt);
        mStmt = nullptr;
    }
    if (mOwner) {
        mOwner->forget(this);
        mOwner = nullptr;
    }
}

void RecordSet::MoveNext() {
    if (mEOF) return;
    ++mRows;
    step();
}

int RecordSet::FieldCount() const { return static_cast<int>(mNames.size()); }

DatabaseField RecordSet::Field(const std::string& name) const {
    for (size_t i = 0; i < mNames.size(); ++i)
        if (EqualsIgnoreCase(mNames[i], name)) return IdxField(static_cast<int>(i) + 1);
    return DatabaseField();
}

DatabaseField RecordSet::IdxField(int index) const {
    if (mEOF || !mStmt || index < 1 || index > static_cast<int>(mNames.size())) return DatabaseField();
    return DatabaseField(columnValue(mStmt, index - 1));
}

void RecordSet::Close() {
    mEOF = true;
    finish();
}

// ---------------------------------------------------------------------------------------------
// Database

Database::Database() = default;

Database::~Database() { Close(); }

void Database::setError(int code, const std::string& message) {
    mErrorCode = code;
    mErrorMessage = message;
}

void Database::setErrorFromDb(int rc) {
    int code = rc & 0xff;
    std::string msg = mDb ? sqlite3_errmsg(mDb) : sqlite3_errstr(rc);
    if (code == 0) code = SQLITE_ERROR;
    setError(code, msg);
}

void Database::clearError() {
    mErrorCode = 0;
    mErrorMessage.clear();
}

bool Database::requireOpen() {
    if (mDb) return true;
    setError(SQLITE_MISUSE, "The database is not connected");
    return false;
}

void Database::forget(RecordSet* rs) {
    mOpenSets.erase(std::remove(mOpenSets.begin(), mOpenSets.end(), rs), mOpenSets.end());
}

bool Database::open(int flags) {
    if (mDb) {
        clearError();
        return true;
    }
    if (DatabaseFile.empty()) {
        setError(SQLITE_CANTOPEN, "No database file was given");
        return false;
    }
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(DatabaseFile.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close_v2(db);
        setError(rc & 0xff, msg);
        return false;
    }
    // Opening is lazy: only reading the schema shows whether the file is a database at all
    // (26) or can be read (14), so read it now rather than at the first statement.
    sqlite3_stmt* probe = nullptr;
    rc = sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master", -1, &probe, nullptr);
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(probe);
        if (rc == SQLITE_ROW || rc == SQLITE_DONE) rc = SQLITE_OK;
    }
    if (rc != SQLITE_OK) {
        std::string msg = sqlite3_errmsg(db);
        sqlite3_finalize(probe);
        sqlite3_close_v2(db);
        setError(rc & 0xff, msg);
        return false;
    }
    sqlite3_finalize(probe);
    mDb = db;
    clearError();
    return true;
}

bool Database::CreateDatabaseFile() {
    return open(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
}

bool Database::Connect() { return open(SQLITE_OPEN_READWRITE); }

void Database::Close() {
    if (!mDb) return;
    Commit();
    for (RecordSet* rs : std::vector<RecordSet*>(mOpenSets)) rs->Close();
    mOpenSets.clear();
    dropStatementCache();
    sqlite3_close_v2(mDb);
    mDb = nullptr;
}

int Database::execQuiet(const std::string& sql) {
    if (!mDb) return SQLITE_MISUSE;
    return sqlite3_exec(mDb, sql.c_str(), nullptr, nullptr, nullptr);
}

bool Database::ensureTransaction(sqlite3_stmt* stmt) {
    if (sqlite3_stmt_readonly(stmt) || !sqlite3_get_autocommit(mDb)) return true;
    int rc = execQuiet("BEGIN");
    if (rc != SQLITE_OK) {
        setErrorFromDb(rc);
        return false;
    }
    return true;
}

bool Database::InTransaction() const { return mDb && !sqlite3_get_autocommit(mDb); }

void Database::SQLExecute(const std::string& sql, const SqlParams& params) {
    if (!requireOpen()) return;
    const char* tail = sql.c_str();
    const char* end = sql.c_str() + sql.size();
    bool first = true;
    mChanges = 0;
    while (tail < end && !onlyBlanks(tail)) {
        sqlite3_stmt* stmt = first ? cachedStatement(sql) : nullptr;
        const char* next = end;
        int rc = SQLITE_OK;
        bool reusable = stmt != nullptr;
        if (!stmt) {
            rc = sqlite3_prepare_v2(mDb, tail, static_cast<int>(end - tail), &stmt, &next);
            if (rc != SQLITE_OK) {
                setErrorFromDb(rc);
                sqlite3_finalize(stmt);
                return;
            }
            if (!stmt) break;   // only a comment was left
            reusable = first && onlyBlanks(next);
        }
        if (first) {
            if (!onlyBlanks(next) && !params.empty()) {
                sqlite3_finalize(stmt);
                setError(SQLITE_MISUSE, "Parameters can be bound to one statement only");
                return;
            }
            if (static_cast<size_t>(sqlite3_bind_parameter_count(stmt)) != params.size()) {
                sqlite3_finalize(stmt);
                setError(SQLITE_RANGE, "The statement and its parameters do not match");
                return;
            }
            rc = bindAll(stmt, params);
            if (rc != SQLITE_OK) {
                setErrorFromDb(rc);
                sqlite3_finalize(stmt);
                return;
            }
        } else if (sqlite3_bind_parameter_count(stmt) != 0) {
            sqlite3_finalize(stmt);
            setError(SQLITE_RANGE, "The statement and its parameters do not match");
            return;
        }
        bool began = sqlite3_get_autocommit(mDb) && !sqlite3_stmt_readonly(stmt);
        if (!ensureTransaction(stmt)) {
            sqlite3_finalize(stmt);
            return;
        }
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        }
        if (rc != SQLITE_DONE) {
            setErrorFromDb(rc);
            sqlite3_finalize(stmt);
            // A transaction opened only for this statement holds nothing of value; keeping
            // it would keep a lock that stops the other connection from committing.
            if (began && sqlite3_get_autocommit(mDb) == 0) execQuiet("ROLLBACK");
            return;
        }
        mChanges = sqlite3_changes(mDb);
        if (reusable)
            returnStatement(sql, stmt);
        else
            sqlite3_finalize(stmt);
        tail = next;
        first = false;
    }
    clearError();
}

std::unique_ptr<RecordSet> Database::SQLSelect(const std::string& sql, const SqlParams& params) {
    if (!requireOpen()) return nullptr;
    sqlite3_stmt* stmt = cachedStatement(sql);
    const char* next = nullptr;
    int rc = SQLITE_OK;
    if (!stmt) rc = sqlite3_prepare_v2(mDb, sql.c_str(), static_cast<int>(sql.size()), &stmt, &next);
    if (rc != SQLITE_OK || !stmt) {
        if (rc == SQLITE_OK)
            setError(SQLITE_MISUSE, "The query is empty");
        else
            setErrorFromDb(rc);
        sqlite3_finalize(stmt);
        return nullptr;
    }
    if (static_cast<size_t>(sqlite3_bind_parameter_count(stmt)) != params.size()) {
        sqlite3_finalize(stmt);
        setError(SQLITE_RANGE, "The statement and its parameters do not match");
        return nullptr;
    }
    rc = bindAll(stmt, params);
    if (rc != SQLITE_OK || !ensureTransaction(stmt)) {
        if (rc != SQLITE_OK) setErrorFromDb(rc);
        sqlite3_finalize(stmt);
        return nullptr;
    }
    clearError();
    auto rs = std::make_unique<RecordSet>(stmt, this, sql);
    if (Error()) return nullptr;   // the first step failed
    return rs;
}

void Database::InsertRecord(const std::string& table, const DatabaseRecord& record) {
    if (!isIdentifier(table)) {
        setError(SQLITE_ERROR, "Not a table name: " + table);
        return;
    }
    std::string cols, marks;
    SqlParams params;
    for (const auto& [name, value] : record.Columns()) {
        if (!isIdentifier(name)) {
            setError(SQLITE_ERROR, "Not a column name: " + name);
            return;
        }
        if (!cols.empty()) {
            cols += ", ";
            marks += ", ";
        }
        cols += name;
        marks += "?";
        params.push_back(value);
    }
    if (params.empty())
        SQLExecute("INSERT INTO " + table + " DEFAULT VALUES");
    else
        SQLExecute("INSERT INTO " + table + " (" + cols + ") VALUES (" + marks + ")", params);
}

void Database::Commit() {
    if (!requireOpen()) return;
    if (sqlite3_get_autocommit(mDb)) {
        clearError();
        return;
    }
    int rc = execQuiet("COMMIT");
    if (rc != SQLITE_OK)
        setErrorFromDb(rc);
    else
        clearError();
}

void Database::Rollback() {
    if (!requireOpen()) return;
    if (sqlite3_get_autocommit(mDb)) {
        clearError();
        return;
    }
    int rc = execQuiet("ROLLBACK");
    if (rc != SQLITE_OK)
        setErrorFromDb(rc);
    else
        clearError();
}

bool Database::Savepoint(const std::string& name) {
    if (!mDb || !isIdentifier(name)) return false;
    // Opened outside a transaction, the savepoint would itself become the transaction and
    // its release a commit; the work must stay pending until the program commits.
    if (sqlite3_get_autocommit(mDb) && execQuiet("BEGIN") != SQLITE_OK) return false;
    return execQuiet("SAVEPOINT " + name) == SQLITE_OK;
}

void Database::RollbackToSavepoint(const std::string& name) {
    if (!mDb || !isIdentifier(name)) return;
    execQuiet("ROLLBACK TO " + name);
    execQuiet("RELEASE " + name);
}

void Database::ReleaseSavepoint(const std::string& name) {
    if (!mDb || !isIdentifier(name)) return;
    execQuiet("RELEASE " + name);
}

sqlite3_stmt* Database::cachedStatement(const std::string& sql) {
    auto it = mStatementCache.find(sql);
    if (it == mStatementCache.end() || it->second.empty()) return nullptr;
    sqlite3_stmt* stmt = it->second.back();
    it->second.pop_back();
    --mCachedCount;
    return stmt;
}

void Database::returnStatement(const std::string& sql, sqlite3_stmt* stmt) {
    // A statement goes back reset (holding no lock) and without its values.
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    constexpr size_t kMaxCached = 64;
    if (!mDb || mCachedCount >= kMaxCached) {
        sqlite3_finalize(stmt);
        return;
    }
    mStatementCache[sql].push_back(stmt);
    ++mCachedCount;
}

void Database::dropStatementCache() {
    for (auto& [sql, list] : mStatementCache)
        for (sqlite3_stmt* stmt : list) sqlite3_finalize(stmt);
    mStatementCache.clear();
    mCachedCount = 0;
}

int64_t Database::LastRowID() const { return mDb ? sqlite3_last_insert_rowid(mDb) : 0; }

int Database::Changes() const { return mChanges; }

}  // namespace rt
