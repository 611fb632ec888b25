#pragma once
// A plain SQLite connection of the test's own, to see what really reached a file (what another
// program would read) or to put rows there behind the program's back. Each call opens and
// closes its own connection, so it never holds a lock between calls.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace testenv {

namespace sqlitepeek {
struct CloseDb {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct Finalize {
    void operator()(sqlite3_stmt* st) const { sqlite3_finalize(st); }
};
}  // namespace sqlitepeek

// Rows of a query, read-only; the columns of a row joined by "|", NULL as "NULL". A file that
// cannot be opened gives {"<cannot open>"}, a query that fails {"<error> message"}.
inline std::vector<std::string> Peek(const std::filesystem::path& path, const std::string& sql) {
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    std::unique_ptr<sqlite3, sqlitepeek::CloseDb> db(raw);
    if (rc != SQLITE_OK) return {"<cannot open>"};
    sqlite3_stmt* rawSt = nullptr;
    rc = sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &rawSt, nullptr);
    std::unique_ptr<sqlite3_stmt, sqlitepeek::Finalize> st(rawSt);
    if (rc != SQLITE_OK) return {std::string("<error> ") + sqlite3_errmsg(db.get())};
    std::vector<std::string> out;
    while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
        std::string row;
        for (int i = 0; i < sqlite3_column_count(st.get()); ++i) {
            const unsigned char* t = sqlite3_column_text(st.get(), i);
            if (i) row += "|";
            row += t ? reinterpret_cast<const char*>(t) : "NULL";
        }
        out.push_back(row);
    }
    if (rc != SQLITE_DONE) out.push_back(std::string("<error> ") + sqlite3_errmsg(db.get()));
    return out;
}

// The first column of the query's first row as a number; -1 when there is none.
inline int64_t PeekCount(const std::filesystem::path& path, const std::string& sql) {
    auto rows = Peek(path, sql);
    if (rows.empty() || rows.front().empty() || rows.front()[0] == '<') return -1;
    return std::stoll(rows.front());
}

// Runs statements, committed at once; a failure fails the test.
inline void Exec(const std::filesystem::path& path, const std::string& sql) {
    sqlite3* raw = nullptr;
    int rc = sqlite3_open(path.c_str(), &raw);
    std::unique_ptr<sqlite3, sqlitepeek::CloseDb> db(raw);
    ASSERT_EQ(rc, SQLITE_OK) << path;
    char* err = nullptr;
    rc = sqlite3_exec(db.get(), sql.c_str(), nullptr, nullptr, &err);
    std::string msg = err ? err : "";
    sqlite3_free(err);
    ASSERT_EQ(rc, SQLITE_OK) << msg;
}

}  // namespace testenv
