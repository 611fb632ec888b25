#pragma once
// What the store tests share: a temporary site folder, recorded message boxes, a clean rule
// list, a receiver that keeps the messages, and (from support/SqlitePeek.h) a plain second
// connection for looking at what reached the project file.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "crawler/core/GLOBALS.h"
#include "platform/runtime/Alerts.h"
#include "platform/runtime/FolderItem.h"
#include "support/Guards.h"
#include "support/SqlitePeek.h"
#include "support/TestEnv.h"

namespace storetest {

using testenv::Exec;
using testenv::Peek;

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
