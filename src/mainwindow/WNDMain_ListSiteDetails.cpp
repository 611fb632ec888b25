// After a scan: the project file reopened by the window, the filter rules' set actions and
// the default values applied, and the pages listed on "Edit Links".
#include <charconv>
#include <malloc.h>

#include "app/core/Preferences.h"
#include "app/core/RuntimeExceptionPlus.h"
#include "crawler/CollectURLs.h"
#include "mainwindow/WNDMain.h"
#include "platform/runtime/Alerts.h"
#include "platform/runtime/Thread.h"
#include "store/LinkFilter.h"
#include "store/SiteURLS.h"

namespace {

// The shortest text that reads back as the same number, with "." whatever the locale: 0.5
// gives "0.5", 1 gives "1".
std::string plainNumber(double value) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

}  // namespace

bool WNDMain::ListSiteDetails(bool applyFilters) {
    try {
        // The scan's thread goes; ending it commits and closes its own connection.
        mScan.End();
        // A scan leaves the heap strewn with the free space of hundreds of thousands of small
        // blocks (addresses, pages, messages); it goes back to the system before the list
        // fills, rather than staying with the program for as long as it runs.
        malloc_trim(0);

        MyLinksDB = std::make_shared<SiteURLS>();
        // After a scan, a failure its store has already told of is not told again.
        if (applyFilters) MyLinksDB->Failures = mScan.Failures();
        MyLinksDB->NewDB(SiteMapFolder.Child(DBName));
        if (!MyLinksDB->DatabaseExists() || MyLinksDB->LastErrorCode != 0) {
            rt::Alerts::MsgBox(
                "An Error Occured While Generating your Sitemap\n\nYour sitemap profile may have gotten curropted. "
                "Try creating a new Sitemap.");
            return false;
        }

        if (applyFilters) {
            using namespace Preferences;
            const std::string defaultDate = StringValue(Keys::DefaultDate, Defaults::DefaultDate);
            const std::string defaultFrequency = StringValue(Keys::DefaultFrequency, Defaults::DefaultFrequency);
            const std::string defaultPriority = plainNumber(DoubleValue(Keys::DefaultPriority, Defaults::DefaultPriority));

            for (const auto& rule : GLOBALS::Filters) {
                if (rule->TypeID > FilterAction::DoNotAdd) {
                    // The column is the one the rule's kind sets, and both the value and the
                    // condition's pattern travel as parameters.
                    const std::string column = rule->ActionColumn();
                    std::string sql = "UPDATE linksinfo SET " + column + " = ? WHERE";
                    rt::SqlParams params{rule->ActionValue()};
                    if (!column.empty() && rule->BoundCondition(sql, params) && params.size() == 2) {
                        MyLinksDB->SQLExecute(sql, params);
                        if (MyLinksDB->LastErrorCode != 0) break;
                    }
                }
                rt::Thread::Yield();
            }
            MyLinksDB->WriteDB();

            MyLinksDB->SQLExecute("UPDATE linksinfo SET modified = ? WHERE modified = '0'", {defaultDate});
            MyLinksDB->SQLExecute("UPDATE linksinfo SET frequency = ? WHERE frequency = '0'", {defaultFrequency});
            MyLinksDB->SQLExecute("UPDATE linksinfo SET priority = ? WHERE priority = '0'", {defaultPriority});
            MyLinksDB->WriteDB();
        }

        auto pages = MyLinksDB->SelectLinksForMap();
        LBData->DeleteAllRows();
        int count = 0;
        if (pages) {
            while (!pages->EOF_()) {
                LBData->AddRow(QString::fromStdString(pages->IdxField(1).StringValue()));
                const int row = LBData->LastIndex();
                for (int column = 1; column <= 4; ++column)
                    LBData->SetCell(row, column, QString::fromStdString(pages->IdxField(column + 1).StringValue()));
                ++count;
                pages->MoveNext();
                rt::Thread::Yield();
            }
        }

        if (count < 2) {
            LBUrlsFound->DeleteAllRows();
            rt::Alerts::MsgBox(
                "No Pages Could Be Found To Add To Your Sitemap\n\nNo web pages could be found. Check your URL and "
                "try again. If this problem continues, try increasing the Timeout setting in the Preferences or "
                "trying again later.");
            txtURLToCheck->selectAll();
            Init();
            return false;
        }
        return true;
    } catch (...) {
        RuntimeExceptionPlus::Cascade("WNDMain.ListSiteDetails");
    }
}
