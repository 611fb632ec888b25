#pragma once
// One connection to one project file: an SQLite database that holds everything known about
// one web site (the URLs found with their crawl state and sitemap attributes, the filter
// rules, a few per-project options). Failures never raise into the caller: they land in
// LastErrorCode and, where the user must know, in a message box.
//
// LastErrorCode is sticky: only a successful connection and the end of reading the options
// (or the rules) set it back to 0; every reported failure overwrites it. A caller that tests
// it after a step sees the last failure since then.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/runtime/Database.h"
#include "platform/runtime/FolderItem.h"
#include "store/WriteFailures.h"

class cDB {
public:
    cDB();
    virtual ~cDB();   // commits and closes the connection
    cDB(const cDB&) = delete;
    cDB& operator=(const cDB&) = delete;

    std::shared_ptr<rt::Database> LinksDb;   // made by NewDB; absent before
    std::optional<std::map<std::string, std::string>> SiteOptions;
    int32_t LastErrorCode = 0;   // 0, -1 (file not created) or the database's code (26: not a database)
    int32_t LastInsertedRow = 0;
    rt::FolderItem DataBaseFile;

    // Set for a scan's connection: what the scan has already told the user (each distinct
    // failure is shown once), shared with the listing that ends the scan. Unset, every
    // failure shows its box.
    std::shared_ptr<WriteFailures> Failures;
    // Called instead of a box for the first failure that leaves the file unwritable (with
    // Failures set); the scan's owner stops the scan there and says why.
    std::function<void(int code)> Unwritable;

    // Stores the option; an empty key or value changes nothing.
    void AddOption(const std::string& key, const std::string& value);
    void CloseDB();
    // Creates (or re-creates, emptied) the project file "<name> Profile" in the folder.
    void NewDB(const std::string& name, const rt::FolderItem& folder);
    // Creates (or re-creates, emptied) this project file, whatever it is named.
    void CreateDB(const rt::FolderItem& file);
    void DBConnect();
    void DisplayError(const std::string& unused = {});
    std::string GetOption(const std::string& key) const;
    // Opens an existing project file and loads its options; nothing at all happens when the
    // reference is unset or the file is missing.
    void NewDB(const rt::FolderItem& file);
    void ReadOptionsFromDB();
    void SetFileType();
    void WriteOptionsToDB();
    // True when this statement succeeded, whatever failed before it (LastErrorCode may still
    // hold an earlier failure).
    bool SQLExecute(const std::string& sql, const rt::SqlParams& params = {});
    // nullptr when the query fails.
    std::unique_ptr<rt::RecordSet> SQLSelect(const std::string& sql, const rt::SqlParams& params = {});
    void WriteDB();
    // _rowid, link, modified, frequency, priority of the pages for the list and the sitemap.
    std::unique_ptr<rt::RecordSet> SelectLinksForMap();
    // True when the row was inserted; LastInsertedRow is then its _rowid, else 0.
    bool InsertRecord(const std::string& table, const rt::DatabaseRecord& record);
    int64_t LastRowID(const std::string& unused = {});
    void MSGError(const std::string& headline, const std::string& message);
    void SaveDB();
    void DeleteAllLinks();
    bool DatabaseExists() const;
    void CommitDB();
    rt::FolderItem GetNewDBRef() const;
    void NewDB(std::shared_ptr<rt::Database> database);   // does nothing

    // The four tables of a project file, created in this order by exactly these statements.
    static const char* const kCreateStatements[4];
    // Finding a URL's row during a scan must not walk the whole table; made with the tables.
    static const char* const kLinkIndexStatement;

protected:
    rt::Database& db();
    // Tells the user of a failure with the database's code: `show` puts up the box, unless
    // Failures says it was shown already or the file cannot be written at all.
    void ReportFailure(int code, const std::string& message, const std::function<void()>& show);

private:
    // The drops of DeleteAllLinks; answers 0, or the code of a failure that leaves the old
    // tables in place (a drop of a table that is there, or a commit).
    int dropAllTables();
};
