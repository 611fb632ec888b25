/*
 * Wraps one SQLite connection that owns a statement cache keyed by exact SQL text and a list of
 * RecordSets still holding a statement. It records the last outcome as an error code and message.
 * A RecordSet steps its statement in its constructor and in MoveNext. When the set reaches the
 * end, fails or is closed, it hands the statement back to the cache and leaves the list. A writing
 * statement run outside a transaction first opens one with BEGIN, so changes stay pending until
 * Commit or Rollback, or until Close commits them.
 */
#include "Database.h"

#include <sqlite3.h>

#include <algorithm>
#include <sys/stat.h>

#include "Text.h"

namespace rt {

namespace {

// Table, column and savepoint names are spliced into SQL text, so only letters, digits and '_' not
// starting with a digit pass. For example, "order_items" passes while "2nd" and "a-b" do not.
bool isIdentifier(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) return false;
    }
    return !(s[0] >= '0' && s[0] <= '9');
}

// A null pointer counts as blank and so does ';', so a trailing "; " after the last statement ends
// SQLExecute's loop.
bool onlyBlanks(const char* p) {
    for (; p && *p; ++p)
        if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n' && *p != ';') return false;
    return true;
}

// Binds params[i] to placeholder i+1, because SQLite numbers placeholders from 1, and stops at the
// first failing code.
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
            // SQLITE_TRANSIENT makes SQLite copy the text, so params need not outlive the call.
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
        // Text and blobs are both read as raw bytes with their length, so embedded NULs survive; a
        // null pointer for a zero-length value becomes "".
        default: {
            const void* p = sqlite3_column_blob(stmt, col);
            int n = sqlite3_column_bytes(stmt, col);
            return std::string(p ? static_cast<const char*>(p) : "", static_cast<size_t>(n));
        }
    }
}

}  // namespace

void StatementFinalizer::operator()(sqlite3_stmt* stmt) const noexcept { sqlite3_finalize(stmt); }

// sqlite3_close_v2 defers the actual close while statements are still unfinalized instead of
// failing.
void ConnectionCloser::operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }

// ---------------------------------------------------------------------------------------------
// DatabaseField

std::string DatabaseField::StringValue() const {
    // A null value gives "" here, 0 from the number getters and false from BooleanValue.
    if (auto* s = std::get_if<std::string>(&mValue)) return *s;
    if (auto* n = std::get_if<int64_t>(&mValue)) return std::to_string(*n);
    if (auto* d = std::get_if<double>(&mValue)) return FormatNumber(*d);
    return {};
}

int64_t DatabaseField::IntegerValue() const {
    if (auto* n = std::get_if<int64_t>(&mValue)) return *n;
    // Reals are truncated toward zero, so 3.9 gives 3.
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

RecordSet::RecordSet(StatementPtr stmt, Database* owner, std::string cacheKey)
    : mStmt(std::move(stmt)), mOwner(owner), mCacheKey(std::move(cacheKey)) {
    if (!mStmt) return;
    // The set is registered before the first step so Database::Close can reach it; finish takes it
    // off the list again.
    if (mOwner) mOwner->mOpenSets.push_back(this);
    // The names are read after the first step: a kept statement whose table was dropped and
    // made anew (a rescan) is prepared again by that step, and only then names the new columns.
    int rc = sqlite3_step(mStmt.get());
    int n = sqlite3_column_count(mStmt.get());
    for (int i = 0; i < n; ++i) {
        const char* name = sqlite3_column_name(mStmt.get(), i);
        mNames.emplace_back(name ? name : "");
    }
    // The first row, the end or an error is settled here. An empty result is therefore at EOF at
    // once, and SQLSelect can check Error right after construction.
    settle(rc);
}

RecordSet::~RecordSet() { Close(); }

void RecordSet::step() {
    if (!mStmt) {
        mEOF = true;
        return;
    }
    settle(sqlite3_step(mStmt.get()));
}

void RecordSet::settle(int rc) {
    if (rc == SQLITE_ROW) {
        mEOF = false;
        return;
    }
    mEOF = true;
    // SQLITE_DONE is the normal end; any other code is recorded on the owning database.
    if (rc != SQLITE_DONE && mOwner) mOwner->setErrorFromDb(rc);
    // A finished query gives its read lock back at once; the names stay readable.
    finish();
}

void RecordSet::finish() {
    // Only sets made by SQLSelect have both an owner and a cache key; otherwise the reset below
    // finalizes the statement.
    if (mStmt && mOwner && !mCacheKey.empty()) mOwner->returnStatement(mCacheKey, std::move(mStmt));
    mStmt.reset();
    if (mOwner) {
        // Clearing mOwner means a later Close or the destructor does nothing more with the
        // database.
        mOwner->forget(this);
        mOwner = nullptr;
    }
}

void RecordSet::MoveNext() {
    if (mEOF) return;
    // mRows counts each row left by MoveNext, including the last one before EOF.
    ++mRows;
    step();
}

int RecordSet::FieldCount() const { return static_cast<int>(mNames.size()); }

DatabaseField RecordSet::Field(const std::string& name) const {
    // Names match case-insensitively and the first matching column wins; IdxField numbers fields
    // from 1.
    for (size_t i = 0; i < mNames.size(); ++i)
        if (EqualsIgnoreCase(mNames[i], name)) return IdxField(static_cast<int>(i) + 1);
    return DatabaseField();
}

DatabaseField RecordSet::IdxField(int index) const {
    // At EOF, after Close or for an out-of-range index, an empty field is returned instead of
    // reading the statement.
    if (mEOF || !mStmt || index < 1 || index > static_cast<int>(mNames.size())) return DatabaseField();
    return DatabaseField(columnValue(mStmt.get(), index - 1));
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
    // The mask keeps the primary result code: SQLITE_IOERR_READ, 266, becomes 10, SQLITE_IOERR.
    int code = rc & 0xff;
    std::string msg = mDb ? sqlite3_errmsg(mDb.get()) : sqlite3_errstr(rc);
    // A zero code would read as success, so it becomes SQLITE_ERROR.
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
    // Erase-remove drops every entry for rs, and an unknown pointer changes nothing.
    mOpenSets.erase(std::remove(mOpenSets.begin(), mOpenSets.end(), rs), mOpenSets.end());
}

bool Database::open(int flags) {
    // An open connection is kept as it is, and new flags do not reopen it.
    if (mDb) {
        clearError();
        return true;
    }
    if (DatabaseFile.empty()) {
        setError(SQLITE_CANTOPEN, "No database file was given");
        return false;
    }
    // A database is a regular file. A pipe or device under the name would hold the first read
    // for ever (or feed it endless bytes), so it is refused before the engine opens it.
    struct stat st {};
    // A failing stat, as for a missing file, is not an error here, so the create flags can still
    // make the file.
    if (::stat(DatabaseFile.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        setError(SQLITE_CANTOPEN, "The file \"" + DatabaseFile + "\" is not a regular file");
        return false;
    }
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(DatabaseFile.c_str(), &raw, flags, nullptr);
    // The handle is owned at once, so it is closed on every early return.
    ConnectionPtr db(raw);   // sqlite3 hands out a handle even when opening fails
    if (rc != SQLITE_OK) {
        setError(rc & 0xff, db ? sqlite3_errmsg(db.get()) : sqlite3_errstr(rc));
        return false;
    }
    // Opening is lazy: only reading the schema shows whether the file is a database at all
    // (26) or can be read (14), so read it now rather than at the first statement.
    {
        sqlite3_stmt* rawProbe = nullptr;
        rc = sqlite3_prepare_v2(db.get(), "SELECT count(*) FROM sqlite_master", -1, &rawProbe, nullptr);
        // probe is declared after db, so it is finalized before db closes on a failed return.
        StatementPtr probe(rawProbe);
        if (rc == SQLITE_OK) {
            rc = sqlite3_step(probe.get());
            if (rc == SQLITE_ROW || rc == SQLITE_DONE) rc = SQLITE_OK;
        }
        if (rc != SQLITE_OK) {
            setError(rc & 0xff, sqlite3_errmsg(db.get()));
            return false;
        }
    }
    mDb = std::move(db);
    clearError();
    return true;
}

bool Database::CreateDatabaseFile() {
    return open(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
}

// Unlike CreateDatabaseFile, this does not create a missing file.
bool Database::Connect() { return open(SQLITE_OPEN_READWRITE); }

void Database::Close() {
    if (!mDb) return;
    // Pending work is committed, not discarded, when the connection closes.
    Commit();
    // Iterates over a copy because each Close calls forget, which edits mOpenSets. Closing the
    // sets first returns their statements to the cache, which is dropped before the connection
    // goes.
    for (RecordSet* rs : std::vector<RecordSet*>(mOpenSets)) rs->Close();
    mOpenSets.clear();
    dropStatementCache();
    mDb.reset();
}

int Database::execQuiet(const std::string& sql) {
    if (!mDb) return SQLITE_MISUSE;
    return sqlite3_exec(mDb.get(), sql.c_str(), nullptr, nullptr, nullptr);
}

bool Database::ensureTransaction(sqlite3_stmt* stmt) {
    // Read-only statements, and statements inside an open transaction, need nothing. Otherwise
    // BEGIN starts a transaction that stays open until Commit or Rollback.
    if (sqlite3_stmt_readonly(stmt) || !sqlite3_get_autocommit(mDb.get())) return true;
    int rc = execQuiet("BEGIN");
    if (rc != SQLITE_OK) {
        setErrorFromDb(rc);
        return false;
    }
    return true;
}

bool Database::InTransaction() const { return mDb && !sqlite3_get_autocommit(mDb.get()); }

StatementPtr Database::prepare(const char* sql, const char* end, const char** next, int& rc) {
    sqlite3_stmt* raw = nullptr;
    // On success, next points just past the first statement. Text holding only blanks or a comment
    // gives SQLITE_OK with a null statement.
    rc = sqlite3_prepare_v2(mDb.get(), sql, static_cast<int>(end - sql), &raw, next);
    StatementPtr stmt(raw);
    if (rc != SQLITE_OK) {
        setErrorFromDb(rc);
        return nullptr;
    }
    return stmt;
}

// Runs every statement in sql in turn and discards any rows. Params go to the first statement and
// only when it is the sole one: "INSERT ...; UPDATE ..." runs both without parameters but is
// refused with them.
void Database::SQLExecute(const std::string& sql, const SqlParams& params) {
    if (!requireOpen()) return;
    sqlite3* db = mDb.get();
    const char* tail = sql.c_str();
    const char* end = sql.c_str() + sql.size();
    bool first = true;
    mChanges = 0;
    while (tail < end && !onlyBlanks(tail)) {
        // Only the first statement may come from the cache. Cached statements were always whole
        // strings, so next rightly stays at end for them.
        StatementPtr stmt = first ? cachedStatement(sql) : nullptr;
        const char* next = end;
        bool reusable = stmt != nullptr;
        if (!stmt) {
            int rc = SQLITE_OK;
            stmt = prepare(tail, end, &next, rc);
            if (rc != SQLITE_OK) return;
            if (!stmt) break;   // only a comment was left
            // A statement is cached only when it is the entire string, so its key, the full sql,
            // names it alone.
            reusable = first && onlyBlanks(next);
        }
        if (first) {
            if (!onlyBlanks(next) && !params.empty()) {
                setError(SQLITE_MISUSE, "Parameters can be bound to one statement only");
                return;
            }
            if (static_cast<size_t>(sqlite3_bind_parameter_count(stmt.get())) != params.size()) {
                setError(SQLITE_RANGE, "The statement and its parameters do not match");
                return;
            }
            if (int rc = bindAll(stmt.get(), params); rc != SQLITE_OK) {
                setErrorFromDb(rc);
                return;
            }
        } else if (sqlite3_bind_parameter_count(stmt.get()) != 0) {
            setError(SQLITE_RANGE, "The statement and its parameters do not match");
            return;
        }
        // Computed before ensureTransaction, to tell whether this statement is the one opening the
        // transaction.
        bool began = sqlite3_get_autocommit(db) && !sqlite3_stmt_readonly(stmt.get());
        if (!ensureTransaction(stmt.get())) return;
        int rc;
        while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
        }
        if (rc != SQLITE_DONE) {
            setErrorFromDb(rc);
            // The failed statement is finalized and never returns to the cache. Statements already
            // run earlier in this call stay in the transaction.
            stmt.reset();
            // A transaction opened only for this statement holds nothing of value; keeping
            // it would keep a lock that stops the other connection from committing.
            if (began && sqlite3_get_autocommit(db) == 0) execQuiet("ROLLBACK");
            return;
        }
        // mChanges ends as the count of the last statement run; it stays 0 when the call fails
        // before any statement finishes.
        mChanges = sqlite3_changes(db);
        if (reusable) returnStatement(sql, std::move(stmt));
        tail = next;
        first = false;
    }
    clearError();
}

// Only the first statement of sql is prepared; any text after it is not run. The RecordSet gets
// sql as its cache key, so the statement goes back to the cache when the set finishes.
std::unique_ptr<RecordSet> Database::SQLSelect(const std::string& sql, const SqlParams& params) {
    if (!requireOpen()) return nullptr;
    StatementPtr stmt = cachedStatement(sql);
    if (!stmt) {
        const char* next = nullptr;
        int rc = SQLITE_OK;
        stmt = prepare(sql.c_str(), sql.c_str() + sql.size(), &next, rc);
        if (rc != SQLITE_OK) return nullptr;
        if (!stmt) {
            setError(SQLITE_MISUSE, "The query is empty");
            return nullptr;
        }
    }
    if (static_cast<size_t>(sqlite3_bind_parameter_count(stmt.get())) != params.size()) {
        setError(SQLITE_RANGE, "The statement and its parameters do not match");
        return nullptr;
    }
    int rc = bindAll(stmt.get(), params);
    if (rc != SQLITE_OK) {
        setErrorFromDb(rc);
        return nullptr;
    }
    if (!ensureTransaction(stmt.get())) return nullptr;
    // Cleared so that Error below reflects only the RecordSet's first step.
    clearError();
    auto rs = std::make_unique<RecordSet>(std::move(stmt), this, sql);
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
    // Names are checked because they enter the SQL text, while values travel only as bound
    // parameters. A record with name and age gives "INSERT INTO people (name, age) VALUES (?, ?)",
    // following Columns order.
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
    // An empty record inserts a row of column defaults.
    if (params.empty())
        SQLExecute("INSERT INTO " + table + " DEFAULT VALUES");
    else
        SQLExecute("INSERT INTO " + table + " (" + cols + ") VALUES (" + marks + ")", params);
}

void Database::Commit() {
    if (!requireOpen()) return;
    // With no transaction open there is nothing to commit, and that counts as success.
    if (sqlite3_get_autocommit(mDb.get())) {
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
    if (sqlite3_get_autocommit(mDb.get())) {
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
    if (sqlite3_get_autocommit(mDb.get()) && execQuiet("BEGIN") != SQLITE_OK) return false;
    return execQuiet("SAVEPOINT " + name) == SQLITE_OK;
}

void Database::RollbackToSavepoint(const std::string& name) {
    if (!mDb || !isIdentifier(name)) return;
    // ROLLBACK TO undoes the work but keeps the savepoint, so RELEASE removes it while the
    // enclosing transaction stays pending. Results are not checked.
    execQuiet("ROLLBACK TO " + name);
    execQuiet("RELEASE " + name);
}

void Database::ReleaseSavepoint(const std::string& name) {
    if (!mDb || !isIdentifier(name)) return;
    execQuiet("RELEASE " + name);
}

// Several statements can be kept for one text, because each open RecordSet of a query needs its
// own. The last one returned is handed out first, and ownership passes to the caller.
StatementPtr Database::cachedStatement(const std::string& sql) {
    auto it = mStatementCache.find(sql);
    if (it == mStatementCache.end() || it->second.empty()) return nullptr;
    StatementPtr stmt = std::move(it->second.back());
    it->second.pop_back();
    --mCachedCount;
    return stmt;
}

void Database::returnStatement(const std::string& sql, StatementPtr stmt) {
    // A statement goes back reset (holding no lock) and without its values.
    sqlite3_reset(stmt.get());
    sqlite3_clear_bindings(stmt.get());
    // The limit counts statements across all SQL texts, not per text.
    constexpr size_t kMaxCached = 64;
    if (!mDb || mCachedCount >= kMaxCached) return;   // finalized here
    mStatementCache[sql].push_back(std::move(stmt));
    ++mCachedCount;
}

void Database::dropStatementCache() {
    // Clearing the map finalizes every kept statement.
    mStatementCache.clear();
    mCachedCount = 0;
}

void Database::SetPageCacheKiB(int kib) {
    if (!mDb || kib <= 0) return;
    // A negative size counts KiB rather than pages.
    execQuiet("PRAGMA cache_size = -" + std::to_string(kib));
}

// Returns 0 when the connection is closed.
int64_t Database::LastRowID() const { return mDb ? sqlite3_last_insert_rowid(mDb.get()) : 0; }

int Database::Changes() const { return mChanges; }

// ---------------------------------------------------------------------------------------------
// SavepointGuard

SavepointGuard::SavepointGuard(Database& db, std::string name) : mName(std::move(name)) {
    // mDb is set only when the savepoint was made, so Release and Rollback do nothing otherwise
    // and each acts at most once.
    if (db.Savepoint(mName)) mDb = &db;
}

void SavepointGuard::Release() {
    if (!mDb) return;
    mDb->ReleaseSavepoint(mName);
    mDb = nullptr;
}

void SavepointGuard::Rollback() {
    if (!mDb) return;
    mDb->RollbackToSavepoint(mName);
    mDb = nullptr;
}

}  // namespace rt
