#pragma once
// What the Edit Links and publishing tests share: a saved project opened in the real main
// window, a second connection to look at what reached the project file, and helpers to
// answer the list's choice menu and the "Edit URL" sheet while they wait.
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <sqlite3.h>

#include <optional>
#include <string>
#include <vector>

#include "mainwindow/WNDMain.h"
#include "platform/runtime/Database.h"
#include "store/SiteURLS.h"
#include "store/StoreTestSupport.h"
#include "store/dialogs/WNDEditURL.h"
#include "mainwindow/support/MainWindowTestSupport.h"

namespace publishtest {

struct Page {
    std::string link;
    std::string modified = "2006-05-14";
    std::string frequency = "daily";
    std::string priority = "0.5";
    int checked = 2;
    int resultcode = 200;
};

class PublishTest : public mwtest::MainWindowTest {
protected:
    // A saved project for the site `url` in the Sites folder, holding `pages`; the project
    // file.
    rt::FolderItem MakeProject(const std::string& url, const std::vector<Page>& pages) {
        rt::FolderItem folder(SitesFolder() / "project");
        std::filesystem::create_directories(folder.Path());
        SiteURLS db;
        db.NewDB("project", folder);
        db.AddOption("CurrentURL", url);
        db.WriteOptionsToDB();
        db.SaveFilters();
        for (const Page& p : pages)
            db.SQLExecute("INSERT INTO linksinfo (link, checked, resultcode, typeid, modified, frequency, priority) "
                          "VALUES (?, ?, ?, 1, ?, ?, ?)",
                          {p.link, int64_t{p.checked}, int64_t{p.resultcode}, p.modified, p.frequency, p.priority});
        db.CloseDB();
        projectFile = db.DataBaseFile;
        return projectFile;
    }

    // Starts the program and opens the project: the window shows "Edit Links" with its pages.
    void OpenProject(const std::string& url, const std::vector<Page>& pages) {
        rt::FolderItem file = MakeProject(url, pages);
        StartProgram();
        W()->OpenFIle(file);
        mwtest::Settle();
    }

    // Rows of a query through a connection of the test's own: only what was committed.
    std::vector<std::string> Peek(const std::string& sql) const { return storetest::Peek(projectFile.Path(), sql); }
    std::string PeekOne(const std::string& sql) const {
        auto rows = Peek(sql);
        return rows.size() == 1 ? rows[0] : "<" + std::to_string(rows.size()) + " rows>";
    }

    // The list row that stands for the linksinfo row `id`, or -1.
    int RowOfID(int64_t id) const {
        for (int r = 0; r < W()->LBData->ListCount(); ++r)
            if (W()->LBData->Cell(r, 0) == QString::number(id)) return r;
        return -1;
    }
    std::vector<std::string> RowTexts(int row) const {
        std::vector<std::string> out;
        for (int c = 0; c < 5; ++c) out.push_back(W()->LBData->Cell(row, c).toStdString());
        return out;
    }
    QPoint CellCentre(int row, int column) const {
        return W()->LBData->visualRect(W()->LBData->model()->index(row, column)).center();
    }
    void ClickCell(int row, int column) {
        W()->LBData->scrollTo(W()->LBData->model()->index(row, column));
        QTest::mouseClick(W()->LBData->viewport(), Qt::LeftButton, {}, CellCentre(row, column));
    }

    rt::FolderItem projectFile;
};

// Chooses the item with the text `choice` of the next pop-up menu once it is up.
inline void AnswerPopup(const QString& choice) {
    mwtest::WhenReady([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; },
                      [choice] {
                          auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                          for (QAction* a : menu->actions()) {
                              if (a->text() == choice) {
                                  menu->setActiveAction(a);
                                  QTest::keyClick(menu, Qt::Key_Return);
                                  return;
                              }
                          }
                          QTest::keyClick(menu, Qt::Key_Escape);
                      });
}

// Runs `act` on the "Edit URL" sheet once it waits for the user.
inline void WhenSheetUp(std::function<void(WNDEditURL*)> act) {
    mwtest::WhenReady(
        [] {
            WNDEditURL* s = WNDEditURL::Existing();
            return s && s->isVisible();
        },
        [act] { act(WNDEditURL::Existing()); });
}

// Holds the write lock of a project file from a connection of its own while it lives, as
// another program would.
class WriteLock {
public:
    explicit WriteLock(const std::filesystem::path& file) {
        sqlite3_open(file.c_str(), &mDb);
        locked = sqlite3_exec(mDb, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~WriteLock() {
        sqlite3_exec(mDb, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(mDb);
    }
    bool locked = false;

private:
    sqlite3* mDb = nullptr;
};

}  // namespace publishtest
