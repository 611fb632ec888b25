// After a scan: the window reopens the project, applies the rules' set actions in list order
// and the default values, and lists the pages of the sitemap.
#include <clocale>
#include <QLocale>

#include "mainwindow/support/MainWindowTestSupport.h"

namespace fs = std::filesystem;
using mwtest::PageRow;
using mwtest::Rule;

namespace {

const std::string kNoPages =
    "No Pages Could Be Found To Add To Your Sitemap\n\nNo web pages could be found. Check your URL and try again. If "
    "this problem continues, try increasing the Timeout setting in the Preferences or trying again later.";

class ListSiteDetails : public mwtest::MainWindowTest {
protected:
    // A project as a scan leaves it, named to the window as the scan names it.
    rt::FolderItem project(const std::vector<PageRow>& pages) {
        rt::FolderItem file = mwtest::MakeProject(SitesFolder() / "site", "http://www.site.example", pages);
        W()->SiteMapFolder = file.Parent();
        W()->DBName = file.Name();
        return file;
    }
    std::vector<std::string> stored(const rt::FolderItem& file) {
        return mwtest::Query(file.Path(), "SELECT link, modified, frequency, priority FROM linksinfo ORDER BY _rowid");
    }
};

}  // namespace

TEST_F(ListSiteDetails, RulesRunInListOrderAndDefaultsFillOnlyWhatIsNotSet) {
    WritePreferences([] {
        Preferences::SetStringValue(Preferences::Keys::DefaultDate, "2006-05-14");
        Preferences::SetStringValue(Preferences::Keys::DefaultFrequency, "");
        Preferences::SetDoubleValue(Preferences::Keys::DefaultPriority, 0.5);
    });
    StartProgram();
    const std::string s = "http://www.site.example";
    rt::FolderItem file = project({
        PageRow{s + "/"},
        PageRow{s + "/blog/a.html", 200, 2, "2024-05-17"},     // dated by the server
        PageRow{s + "/blog/b.html", 301},                      // redirects count as pages
        PageRow{s + "/it's.html", 399},
        PageRow{s + "/gone.html", 404},
        PageRow{s + "/early.html", 199},
        PageRow{s + "/bad.html", 400},
        PageRow{s + "/net.html", -2},
        PageRow{s + "/excluded.html", 200, -1},
        PageRow{s + "/waiting.html", 0, 0},
    });
    GLOBALS::Filters = {
        Rule(FilterAction::SetPriority, FilterCondition::Contains, "/blog/", "0.7"),
        Rule(FilterAction::DoNotAdd, FilterCondition::Contains, "/blog/"),
        Rule(FilterAction::SetPriority, FilterCondition::EndsWith, "b.html", "0.9"),   // later wins
        // A value and a pattern with quotes reach the rows as they are.
        Rule(FilterAction::SetFrequency, FilterCondition::Contains, "it's", "daily'); DROP TABLE linksinfo; --"),
        Rule(FilterAction::SetModified, FilterCondition::StartsWith, s + "/blog/b", "2001-01-01"),
    };

    ASSERT_TRUE(W()->ListSiteDetails(true));
    EXPECT_TRUE(Boxes().empty()) << (Boxes().empty() ? "" : Boxes()[0]);
    EXPECT_EQ(GLOBALS::CollectThread, nullptr);
    EXPECT_EQ(mwtest::Rows(W()->LBData), (std::vector<std::string>{
                                             "1|" + s + "/|2006-05-14||0.5",
                                             "2|" + s + "/blog/a.html|2024-05-17||0.7",
                                             "3|" + s + "/blog/b.html|2001-01-01||0.9",
                                             "4|" + s + "/it's.html|2006-05-14|daily'); DROP TABLE linksinfo; --|0.5",
                                         }));
    // Set rules reach every matching row, listed or not; the defaults every "0".
    auto rows = stored(file);
    ASSERT_EQ(rows.size(), 10u);
    EXPECT_EQ(rows[4], s + "/gone.html|2006-05-14||0.5");
    EXPECT_EQ(rows[8], s + "/excluded.html|2006-05-14||0.5");
    // Opening the same project afterwards lists it unchanged.
    W()->Init();
    GLOBALS::Filters.clear();
    W()->SiteMapFolder = file.Parent();
    W()->DBName = file.Name();
    ASSERT_TRUE(W()->ListSiteDetails(false));
    EXPECT_EQ(stored(file), rows);
}

TEST_F(ListSiteDetails, AFailingRuleStopsTheWalkButTheDefaultsStillApply) {
    WritePreferences([] { Preferences::SetStringValue(Preferences::Keys::DefaultDate, "2006-05-14"); });
    StartProgram();
    const std::string s = "http://www.site.example";
    rt::FolderItem file = project({PageRow{s + "/"}, PageRow{s + "/a.html"}});
    // The project refuses any change of the change frequency.
    {
        sqlite3* db = nullptr;
        sqlite3_open(file.Path().c_str(), &db);
        sqlite3_exec(db, "CREATE TRIGGER nofreq BEFORE UPDATE OF frequency ON linksinfo BEGIN SELECT RAISE(ABORT, 'frequency is fixed'); END",
                     nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    GLOBALS::Filters = {
        Rule(FilterAction::SetPriority, FilterCondition::Contains, "a.html", "0.3"),
        Rule(FilterAction::SetFrequency, FilterCondition::Contains, "a.html", "weekly"),
        Rule(FilterAction::SetModified, FilterCondition::Contains, "a.html", "1999-09-09"),
    };
    ASSERT_TRUE(W()->ListSiteDetails(true));
    // The database's message for the rule, and again for the default frequency.
    EXPECT_EQ(Boxes().size(), 2u);
    for (const auto& box : Boxes()) EXPECT_NE(box.find("frequency is fixed"), std::string::npos) << box;
    EXPECT_EQ(stored(file), (std::vector<std::string>{s + "/|2006-05-14|0|0", s + "/a.html|2006-05-14|0|0.3"}))
        << "first rule kept, third not applied, the date default applied";
}

TEST_F(ListSiteDetails, DefaultPriorityIsWrittenInItsShortestFormUnderAnyLocale) {
    // A comma-decimal locale, where one is installed, must not change the stored text.
    const char* previous = std::setlocale(LC_ALL, nullptr);
    std::string saved = previous ? previous : "C";
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "C.UTF-8"})
        if (std::setlocale(LC_ALL, name)) break;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));

    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {{0.5, "0.5"}, {1.0, "1"}, {0.0, "0"}, {0.1, "0.1"}};
    const std::string s = "http://www.site.example";
    for (const Case& c : cases) {
        WritePreferences([&] { Preferences::SetDoubleValue(Preferences::Keys::DefaultPriority, c.value); });
        Preferences::Load();
        StartProgram();
        fs::remove_all(SitesFolder() / "site");
        rt::FolderItem file = project({PageRow{s + "/"}, PageRow{s + "/a.html", 200, 2, "0", "0", "0.8"}});
        ASSERT_TRUE(W()->ListSiteDetails(true));
        EXPECT_EQ(W()->LBData->Cell(0, 4).toStdString(), c.text);
        EXPECT_EQ(W()->LBData->Cell(1, 4).toStdString(), "0.8") << "a set priority stays";
        W()->Init();
        Startup::Finish();
    }
    QLocale::setDefault(QLocale::c());
    std::setlocale(LC_ALL, saved.c_str());
    StartProgram();   // the fixture ends a started program
}

TEST_F(ListSiteDetails, FewerThanTwoPagesReturnsToWebSite) {
    StartProgram();
    const std::string s = "http://www.site.example";
    for (int pages : {0, 1, 2}) {
        std::vector<PageRow> rows = {PageRow{s + "/none.html", 404}};
        for (int i = 0; i < pages; ++i) rows.push_back(PageRow{s + "/" + std::to_string(i) + ".html"});
        fs::remove_all(SitesFolder() / "site");
        W()->txtURLToCheck->setText("www.site.example");
        W()->GoToPanel(WNDMain::TabPagesFound);
        W()->LBUrlsFound->AddRow("http://www.site.example/");
        project(rows);
        alerts->Shown.clear();
        bool listed = W()->ListSiteDetails(true);
        EXPECT_EQ(listed, pages >= 2) << pages;
        EXPECT_EQ(W()->LBData->ListCount(), pages);
        if (pages < 2) {
            EXPECT_EQ(Boxes(), (std::vector<std::string>{kNoPages}));
            EXPECT_EQ(W()->TabPanel1->Value(), WNDMain::TabWebSite);
            EXPECT_EQ(W()->LBUrlsFound->ListCount(), 0);
            EXPECT_EQ(W()->CurrentURL, "");
            EXPECT_EQ(W()->txtURLToCheck->selectedText().toStdString(), "www.site.example");
        } else {
            EXPECT_TRUE(Boxes().empty());
            EXPECT_EQ(W()->TabPanel1->Value(), WNDMain::TabPagesFound) << "the caller moves on";
        }
    }
}

TEST_F(ListSiteDetails, AProjectThatCannotBeReopenedChangesNothing) {
    StartProgram();
    W()->GoToPanel(WNDMain::TabPagesFound);
    W()->LBData->AddRow("kept");
    W()->SiteMapFolder = rt::FolderItem(SitesFolder() / "missing");
    W()->DBName = "missing Profile";
    EXPECT_FALSE(W()->ListSiteDetails(true));
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"An Error Occured While Generating your Sitemap\n\nYour sitemap "
                                                 "profile may have gotten curropted. Try creating a new Sitemap."}));
    EXPECT_EQ(W()->LBData->ListCount(), 1);
    EXPECT_EQ(W()->TabPanel1->Value(), WNDMain::TabPagesFound);
    EXPECT_FALSE(fs::exists(SitesFolder() / "missing"));
}
