#pragma once
// What the store tests share: a temporary site folder, recorded message boxes, a clean rule
// list, a receiver that keeps the messages, and a plain second connection for looking at
// what reached the project file.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "crawler/GLOBALS.h"
#include "platform/runtime/Alerts.h"
#include "platform/runtime/FolderItem.h"
#include "support/TestEnv.h"

namespace storetest {

// Rows of a query through a plain connection of its own; the columns of a row joined by "|".
inline std::vector<std::string> Peek(const std::filesystem::path& path, const std::string& sql) {
    sqlite3* raw = nullptr;
    std::vector<std::string> out;
    if (sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(raw);
        return {"<cannot open>"};
    }
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(raw, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
        while (sqlite3_step(st) == SQLITE_ROW) {
            std::string row;
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                const unsigned char* t = sqlite3_column_text(st, i);
                if (i) row += "|";
                row += t ? reinterpret_cast<const char*>(t) : "NULL";
            }
            out.push_back(row);
        }
    } else {
        out.push_back(std::string("<error> ") + sqlite3_errmsg(raw));
    }
    sqlite3_finalize(st);
    sqlite3_close(raw);
    return out;
}

// Runs statements through a plain connection of its own, committed at once.
inline void Exec(const std::filesystem::path& path, const std::string& sql) {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
    char* err = nullptr;
    int rc = sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, &err);
    std::string msg = err ? err : "";
    sqlite3_free(err);
    sqlite3_close(raw);
    ASSERT_EQ(rc, SQLITE_OK) << msg;
}

class Receiver : public MessageReceiver {
public:
    MessageValue ReceiveMessage(const std::string& name, const MessageValue& value) override {
        Got.emplace_back(name, value.value_or("<nothing>"));
        return std::nullopt;
    }
    std::vector<std::pair<std::string, std::string>> Got;
    std::vector<std::string> Names() const {
        std::vector<std::string> out;
        for (auto& m : Got) out.push_back(m.first);
        return out;
    }
};

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        rt::Alerts::SetBackend(Alerts);
        GLOBALS::Filters.clear();
    }
    void TearDown() override {
        rt::Alerts::SetBackend(nullptr);
        GLOBALS::Filters.clear();
    }
    rt::FolderItem Folder() const { return rt::FolderItem(Dir.path()); }
    std::filesystem::path ProfilePath(const std::string& name = "site") const { return Dir / (name + " Profile"); }

    testenv::TempDir Dir;
    std::shared_ptr<rt::AlertRecorder> Alerts = std::make_shared<rt::AlertRecorder>();
};

}  // namespace storetest
