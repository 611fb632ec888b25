#pragma once
// What the scan tests share: the fixture site served by a real nginx, the program started
// with a fast scan, a rule made through the New Filter sheet, and the project file read back
// through a second SQLite connection.
#include <QComboBox>
#include <QHeaderView>
#include <sqlite3.h>
#include <stdexcept>
#include <string>
#include <vector>

#include "crawler/CollectURLs.h"
#include "crawler/CollectURLsSocket.h"
#include "mainwindow/WNDModal.h"
#include "store/SiteURLS.h"
#include "store/LinkFilter.h"
#include "store/dialogs/WNDFilter.h"
#include "support/Nginx.h"
#include "support/ScriptedServer.h"
#include "mainwindow/support/MainWindowTestSupport.h"

namespace scantest {

namespace fs = std::filesystem;

// nginx's settings for the fixture site: a redirect, a PDF, chunked replies.
inline const char* kSiteServer = R"(
    types { text/html html; application/pdf pdf; }
    default_type application/octet-stream;
    absolute_redirect off;
    location = /old.html { return 301 /moved/new.html; }
    location /chunked/ { ssi on; }
)";

// A read-only connection to a project file; every query answers rows of texts.
class ProjectFile {
public:
    explicit ProjectFile(const fs::path& file) {
        if (sqlite3_open_v2(file.c_str(), &mDb, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            sqlite3_close(mDb);
            throw std::runtime_error("cannot open " + file.string());
        }
    }
    ~ProjectFile() { sqlite3_close(mDb); }
    ProjectFile(const ProjectFile&) = delete;
    ProjectFile& operator=(const ProjectFile&) = delete;

    std::vector<std::vector<std::string>> Rows(const std::string& sql) const {
        std::vector<std::vector<std::string>> rows;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(mDb, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("bad query: ") + sqlite3_errmsg(mDb));
        while (sqlite3_step(st) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                const unsigned char* t = sqlite3_column_text(st, c);
                row.emplace_back(t ? reinterpret_cast<const char*>(t) : "");
            }
            rows.push_back(std::move(row));
        }
        sqlite3_finalize(st);
        return rows;
    }
    long long Count(const std::string& sql) const { return std::stoll(Rows(sql).at(0).at(0)); }
    std::vector<std::string> Column(const std::string& sql) const {
        std::vector<std::string> values;
        for (auto& row : Rows(sql)) values.push_back(row.at(0));
        return values;
    }

private:
    sqlite3* mDb = nullptr;
};

class ScanTest : public mwtest::MainWindowTest {
protected:
    // Starts the program with a quick scan: no pause between requests, `connections`
    // sockets, and types the address and presses "Enter Filters".
    void OpenFilters(const std::string& url, int connections = 4) {
        StartProgram();
        Preferences::SetIntegerValue(Preferences::Keys::Delay, 0);
        Preferences::SetIntegerValue(Preferences::Keys::MaxConnections, connections);
        Preferences::SetIntegerValue(Preferences::Keys::Timeout, 5);
        W()->txtURLToCheck->setText(QString::fromStdString(url));
        mwtest::Click(W()->Tabs);
        ASSERT_EQ(W()->TabPanel1->Value(), WNDMain::TabFilters);
        ASSERT_TRUE(W()->SiteMapFolder.IsSet());
        projectFolder = W()->SiteMapFolder.Path();
    }

    // Presses "Scan Web Site" and waits until the scan has been listed (the "Edit Links" tab,
    // or "Web Site" when too few pages were found).
    bool ScanToEnd(int timeoutMs = 60000) {
        mwtest::Click(W()->PushButton2);
        return WaitForEnd(timeoutMs);
    }
    bool WaitForEnd(int timeoutMs = 60000) {
        return mwtest::WaitUntil([&] {
            int32_t tab = W()->TabPanel1->Value();
            // A scan that could not make its project file stays on "Filters" without a thread.
            if (tab == WNDMain::TabFilters && !GLOBALS::CollectThread) return true;
            return tab == WNDMain::TabEditLinks || tab == WNDMain::TabWebSite;
        }, timeoutMs);
    }

    // Makes a rule through the New Filter sheet, as a user would: the add half of the button
    // pair opens the sheet; the action, column, comparison and value are chosen; OK.
    void AddRuleThroughSheet(int action, int column, int comparison, const std::string& value) {
        mwtest::WhenReady([] { return WNDFilter::Existing() && WNDFilter::Existing()->isVisible(); },
                          [=] {
                              WNDFilter* sheet = WNDFilter::Existing();
                              sheet->popAction->setCurrentIndex(action);
                              sheet->PopColumn->setCurrentIndex(column);
                              sheet->popFilterURL->setCurrentIndex(comparison);
                              sheet->txtFilterURL->setText(QString::fromStdString(value));
                              mwtest::Click(sheet->BTNok);
                          });
        mwtest::ClickAt(W()->ARFilters, QPoint(11, 10));   // the add half
    }

    fs::path ProjectFilePath() const { return projectFolder / W()->DBName; }

    // The texts of one column of a list, top to bottom.
    static std::vector<std::string> ListColumn(MegaListbox* list, int column) {
        std::vector<std::string> texts;
        for (int row = 0; row < list->ListCount(); ++row) texts.push_back(list->Cell(row, column).toStdString());
        return texts;
    }

    fs::path projectFolder;
};

}  // namespace scantest
