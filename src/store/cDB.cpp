/*
 * Wraps one rt::Database connection to a project file and sends every failure through DisplayError
 * and ReportFailure. These record the code in LastErrorCode and put up a box unless the shared
 * Failures record says to stay quiet. CreateDB drops any old tables, creates the file, the four
 * tables and the link index, then connects. NewDB with a file only connects and loads the options
 * table into SiteOptions. SaveDB rewrites the options inside a savepoint, commits, sets the file's
 * type and creator, and closes. Every method that reaches the database through db() throws while
 * LinksDb is unset, so NewDB or CreateDB must come first.
 */
#include "cDB.h"

#include <sqlite3.h>

#include "platform/runtime/Alerts.h"
#include "platform/runtime/MacFileInfo.h"
#include "platform/runtime/RuntimeException.h"
#include "platform/runtime/Thread.h"

namespace {
const char* const kErrorHeadline = "An Error Occurred During the Operation";
// dropAllTables walks these names; they are the four tables kCreateStatements makes, in the same
// order.
const char* const kTables[4] = {"links", "linksinfo", "filters", "options"};
}  // namespace

const char* const cDB::kCreateStatements[4] = {
    "CREATE table links (_rowid INTEGER PRIMARY KEY, linkid integer, referrer varchar, position integer)",
    "CREATE table linksinfo (_rowid INTEGER PRIMARY KEY, link varchar, filename varchar, parentdir varchar, "
    "checked integer, description varchar, title varchar, resultcode integer, typeid integer, modified varchar, "
    "priority varchar, frequency varchar)",
    "CREATE TABLE filters (_rowid INTEGER PRIMARY KEY, actionID Integer, filterID integer, filterString varchar, "
    "columnName varchar, actionString varchar )",
    "CREATE TABLE options (_rowid INTEGER PRIMARY KEY, key varchar, keyvalue varchar)",
};

const char* const cDB::kLinkIndexStatement = "CREATE INDEX IF NOT EXISTS linksinfo_link ON linksinfo(link)";

cDB::cDB() = default;

cDB::~cDB() { CloseDB(); }

// Every database step below goes through this accessor, so any of them called while LinksDb is
// unset throws rather than setting LastErrorCode.
rt::Database& cDB::db() {
    if (!LinksDb) throw rt::NilObjectException("The project has no database connection");
    return *LinksDb;
}

void cDB::AddOption(const std::string& key, const std::string& value) {
    if (key.empty() || value.empty()) return;
    if (!SiteOptions) SiteOptions.emplace();
    (*SiteOptions)[key] = value;
}

std::string cDB::GetOption(const std::string& key) const {
    if (!SiteOptions) return {};
    auto it = SiteOptions->find(key);
    return it == SiteOptions->end() ? std::string() : it->second;
}

void cDB::CloseDB() {
    // Runs from the destructor as well as from SaveDB: with no connection object, or one not
    // connected, nothing is committed or closed.
    if (!LinksDb || !LinksDb->IsConnected()) return;
    LinksDb->Commit();
    // A commit refused by a busy file must not pass unnoticed: closing now drops that work.
    if (LinksDb->Error()) DisplayError();
    LinksDb->Close();
}

void cDB::DisplayError(const std::string&) {
    // Does nothing when the connection holds no error, so callers can run it after every
    // statement; a success never clears LastErrorCode.
    if (!LinksDb || !LinksDb->Error()) return;
    LastErrorCode = LinksDb->ErrorCode();
    const std::string message = LinksDb->ErrorMessage();
    // The box is only a callback: ReportFailure calls it before this returns, and only when the
    // failure is to be seen, so capturing message by reference holds.
    ReportFailure(LastErrorCode, message, [&] { rt::Alerts::MsgBox(kErrorHeadline, message); });
}

void cDB::ReportFailure(int code, const std::string& message, const std::function<void()>& show) {
    // Without a Failures record every failure shows its box. With one, a scan whose disk fills
    // turns its first SQLITE_FULL into a single Unwritable(code) call, and every later failure, of
    // any kind, into silence.
    if (!Failures) {
        show();
        return;
    }
    switch (Failures->Judge(code, message)) {
        case WriteFailures::Verdict::Show: show(); break;
        case WriteFailures::Verdict::Quiet: break;
        case WriteFailures::Verdict::Unwritable:
            // With no Unwritable handler the uncurable failure still gets its box, once.
            if (Unwritable)
                Unwritable(code);
            else
                show();
            break;
    }
}

void cDB::MSGError(const std::string& headline, const std::string& message) {
    if (LastErrorCode == 0) return;
    std::string text = message;
    if (text.empty() && LinksDb) text = LinksDb->ErrorMessage();
    rt::Alerts::MsgBox(headline, text);
}

void cDB::DBConnect() {
    rt::Database& d = db();
    if (d.Connect()) {
        LastErrorCode = 0;
        return;
    }
    LastErrorCode = d.ErrorCode();
    // A file that is not an SQLite database gets its own wording, put up directly, so Failures
    // never quiets it; every other connect failure goes through DisplayError.
    if (LastErrorCode == SQLITE_NOTADB)
        rt::Alerts::MsgBox(kErrorHeadline, "The Project File Could not be opened because it is not the correct format");
    else
        DisplayError();
}

// With name "Site" the file is "Site Profile" inside the folder; a file already there is emptied
// by CreateDB.
void cDB::NewDB(const std::string& name, const rt::FolderItem& folder) { CreateDB(folder.Child(name + " Profile")); }

void cDB::CreateDB(const rt::FolderItem& file) {
    LinksDb = std::make_shared<rt::Database>();
    LinksDb->DatabaseFile = file.NativePath();

    if (file.Exists()) {
        DBConnect();
        if (LastErrorCode != 0) return;
        // A drop or commit that failed leaves the old project in the file: the creation has
        // failed, whatever the CREATE statements say afterwards.
        int failure = dropAllTables();
        if (failure != 0) {
            // What could not be committed is given up, so closing later does not drop the
            // old tables after all.
            LinksDb->Rollback();
            LastErrorCode = failure;
            return;
        }
    }

    // DataBaseFile changes only once the old tables are gone, so a failed re-creation leaves
    // GetNewDBRef pointing where it did.
    DataBaseFile = file;
    if (!LinksDb->CreateDatabaseFile()) {
        rt::Alerts::MsgBox("Could not Create Database File");
        LastErrorCode = -1;
        return;
    }
    // The index belongs to the tables: it is made with them, so that opening a project
    // later never has to write into the file.
    for (const char* create : kCreateStatements) {
        // A failing CREATE stops the loop with its code in LastErrorCode and no box; the tables
        // before it stay in the file, and the later ones are never made.
        LinksDb->SQLExecute(create);
        LastErrorCode = LinksDb->ErrorCode();
        if (LastErrorCode != 0) return;
    }
    LinksDb->SQLExecute(kLinkIndexStatement);
    LastErrorCode = LinksDb->ErrorCode();
    if (LastErrorCode != 0) return;
    DBConnect();
}

void cDB::NewDB(const rt::FolderItem& file) {
    if (!file.IsSet() || !file.Exists()) return;
    LinksDb = std::make_shared<rt::Database>();
    LinksDb->DatabaseFile = file.NativePath();
    DataBaseFile = file;
    DBConnect();
    if (LastErrorCode == 0) ReadOptionsFromDB();
}

void cDB::NewDB(std::shared_ptr<rt::Database>) {}

void cDB::ReadOptionsFromDB() {
    rt::Database& d = db();
    auto rs = d.SQLSelect("SELECT key,keyvalue FROM options");
    if (d.Error()) {
        DisplayError();
        return;
    }
    if (!rs) return;
    // Rows are merged into what is already in memory: a key from the table overwrites the one in
    // the map, and a key stored twice ends with the later row's value.
    if (!SiteOptions) SiteOptions.emplace();
    while (!rs->EOF_()) {
        (*SiteOptions)[rs->IdxField(1).StringValue()] = rs->IdxField(2).StringValue();
        rs->MoveNext();
        rt::Thread::Yield();
    }
    if (d.Error()) {
        DisplayError();
        return;
    }
    LastErrorCode = 0;
}

void cDB::WriteOptionsToDB() {
    DBConnect();
    if (LastErrorCode != 0) return;
    rt::Database& d = db();
    // Delete and re-insert as one step: a failure midway must leave the old rows.
    rt::SavepointGuard step(d, "options_rewrite");
    d.SQLExecute("DELETE FROM options");
    if (d.Error()) {
        DisplayError();
        return;
    }
    if (SiteOptions) {
        for (const auto& [key, value] : *SiteOptions) {
            // An empty key can reach the map only from the file, since AddOption refuses it; it is
            // left out of the rewritten table.
            if (key.empty()) continue;
            d.SQLExecute("INSERT INTO options (key, keyvalue) VALUES (?, ?)", {key, value});
            if (d.Error()) break;
            rt::Thread::Yield();
        }
    }
    if (d.Error()) {
        DisplayError();
        return;
    }
    // Reached only after the delete and every insert succeeded; each return above leaves the
    // savepoint unreleased.
    step.Release();
    WriteDB();
}

void cDB::SetFileType() {
    if (!LinksDb || LinksDb->DatabaseFile.empty()) return;
    rt::SetMacTypeAndCreator(LinksDb->DatabaseFile, "MPSL", "MPSA");
}

bool cDB::SQLExecute(const std::string& sql, const rt::SqlParams& params) {
    rt::Database& d = db();
    d.SQLExecute(sql, params);
    bool ok = !d.Error();
    DisplayError();
    return ok;
}

std::unique_ptr<rt::RecordSet> cDB::SQLSelect(const std::string& sql, const rt::SqlParams& params) {
    // No DisplayError here: a failing query leaves LastErrorCode unchanged, so the caller must
    // test the result.
    return db().SQLSelect(sql, params);
}

void cDB::CommitDB() {
    db().Commit();
    DisplayError();
}

void cDB::WriteDB() {
    CommitDB();
    SetFileType();
}

std::unique_ptr<rt::RecordSet> cDB::SelectLinksForMap() {
    // Only rows with checked equal to 2 and a resultcode from 200 to 399 are listed: 200 and 399
    // are in, 199 and 400 are out.
    return SQLSelect(
        "SELECT  _rowid,link, modified, frequency, priority FROM linksinfo WHERE checked = 2 AND resultcode >199 "
        "AND resultcode < 400");
}

bool cDB::InsertRecord(const std::string& table, const rt::DatabaseRecord& record) {
    rt::Database& d = db();
    d.InsertRecord(table, record);
    bool ok = !d.Error();
    DisplayError();
    // A failed insert has no row of its own: the last row id would be some earlier row's.
    LastInsertedRow = ok ? static_cast<int32_t>(d.LastRowID()) : 0;
    return ok;
}

int64_t cDB::LastRowID(const std::string&) { return db().LastRowID(); }

void cDB::SaveDB() {
    WriteOptionsToDB();
    WriteDB();
    CloseDB();
}

int cDB::dropAllTables() {
    rt::Database& d = db();
    int failure = 0;
    for (const char* table : kTables) {
        // The table's presence is checked first, so that the expected failure of dropping an
        // absent table is not taken for a failed creation.
        auto rs = d.SQLSelect("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?", {std::string(table)});
        bool present = rs && !rs->EOF_() && rs->IdxField(1).IntegerValue() > 0;
        rs.reset();
        // Each drop is reported like any statement, a missing table included; a failed drop
        // does not stop the others.
        SQLExecute(std::string("DROP TABLE ") + table);
        // Only the first failure is kept. For a file holding just links, the three other drops
        // fail and are reported, yet failure stays 0 and creation goes on.
        if (d.Error() && present && failure == 0) failure = d.ErrorCode();
        CommitDB();
        if (d.Error() && failure == 0) failure = d.ErrorCode();
    }
    return failure;
}

// All four tables go, not only the links. The returned code is dropped, so the caller learns of
// failures only from the reports and LastErrorCode.
void cDB::DeleteAllLinks() { dropAllTables(); }

bool cDB::DatabaseExists() const { return LinksDb != nullptr; }

rt::FolderItem cDB::GetNewDBRef() const { return DataBaseFile; }
