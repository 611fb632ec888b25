// The main window as a person meets it: its controls and their places, the wizard's
// navigation, Return and Escape, the toolbar's items and clicks, and a picture of every tab.
#include <QImage>
#include <QKeyEvent>
#include <QToolBar>
#include <filesystem>

#include "app/WNDPreferences.h"
#include "macos/HIToolbar.h"
#include "macos/HIToolbarItem.h"
#include "mainwindow/support/MainWindowTestSupport.h"
#include "platform/carbon/HIToolbarHost.h"

namespace fs = std::filesystem;
using mwtest::Click;

namespace {

class MainWindowNavigation : public mwtest::MainWindowTest {
protected:
    // The enabled tabs, as a string of 0/1 in tab order.
    std::string enabledTabs() const {
        std::string s;
        for (int i = 0; i < WNDMain::kTabCount; ++i) s += W()->TabPanel1->isTabEnabled(i) ? '1' : '0';
        return s;
    }
    void press(int key) {
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(W(), &down);
    }
    // The window as it looks with tab `tab` showing.
    void showTab(int tab) {
        W()->GoToPanel(tab);
        mwtest::Settle();
    }
};

const std::string kBar = "com.brindle.mapsmith.mainbar";

}  // namespace

TEST_F(MainWindowNavigation, OpensOnWebSiteWithOnlyThatTabEnabledAndTheLaidOutControls) {
    StartProgram();
    WNDMain* w = W();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(WNDMain::Instance(), w) << "one window for the whole run";
    EXPECT_EQ(w->windowTitle().toStdString(), "BRINDLE Mapsmith");
    EXPECT_EQ(w->TabPanel1->Value(), WNDMain::TabWebSite);
    EXPECT_EQ(enabledTabs(), "10000");
    QStringList titles;
    for (int i = 0; i < w->TabPanel1->count(); ++i) titles << w->TabPanel1->tabText(i);
    EXPECT_EQ(titles.join(",").toStdString(), "Web Site,Filters,Pages Found,Edit Links,Publish Sitemap");

    // Captions as laid out (the doubled ampersand shows as one).
    EXPECT_EQ(w->Tabs->text().toStdString(), "Enter Filters");
    EXPECT_EQ(w->PushButton5->text().toStdString(), "Edit Filters && Rescan");
    EXPECT_EQ(w->btnRevealInFinder->text().toStdString(), "Show In Finder");
    EXPECT_EQ(w->lblSitemapLocation->text().toStdString(), ":");
    EXPECT_EQ(w->LBData->columnCount(), 5);
    EXPECT_EQ(w->LBData->horizontalHeaderItem(4)->text().toStdString(), "Priority");
    EXPECT_EQ(w->LBFilters->horizontalHeaderItem(2)->text().toStdString(), "Condition");
    EXPECT_FALSE(w->btnEdit->isEnabled()) << "Edit needs a selected page";

    // Places in window coordinates, at the laid-out size and after growing the window: the
    // field grows to the right, "Enter Filters" keeps its distance from the right edge.
    QWidget* content = w->centralWidget();
    auto at = [&](QWidget* c) { return QRect(c->mapTo(content, QPoint(0, 0)), c->size()); };
    EXPECT_EQ(content->size(), QSize(600, 441));
    EXPECT_EQ(at(w->txtURLToCheck), QRect(112, 60, 451, 21));
    EXPECT_EQ(at(w->Tabs), QRect(409, 108, 155, 22));
    w->resize(w->width() + 100, w->height() + 50);
    mwtest::Settle();
    EXPECT_EQ(at(w->txtURLToCheck), QRect(112, 60, 551, 21));
    EXPECT_EQ(at(w->Tabs), QRect(509, 108, 155, 22));
    showTab(WNDMain::TabFilters);
    EXPECT_EQ(at(w->LBFilters), QRect(30, 90, 635, 299)) << "the list grows both ways";
    EXPECT_EQ(at(w->PushButton4), QRect(30, 440, 69, 20)) << "Back stays at the bottom left";
    EXPECT_EQ(at(w->PushButton2), QRect(509, 440, 155, 20));
}

TEST_F(MainWindowNavigation, TheWizardMovesExactlyAsItsButtonsSay) {
    StartProgram();
    WNDMain* w = W();
    struct Step {
        std::function<void()> act;
        int tab;
        const char* enabled;
    };
    const Step steps[] = {
        {[&] { w->GoToNextPanel(); }, 1, "01000"},
        {[&] { Click(w->PushButton4); }, 0, "10000"},   // Back
        {[&] { w->GoToPanel(3); }, 3, "00010"},
        {[&] { Click(w->PushButton5); }, 1, "01000"},   // Edit Filters && Rescan
        {[&] { w->GoToPanel(4); }, 4, "00001"},
        {[&] { w->GoToNextPanel(); }, 4, "00001"},      // nothing after the last tab
        {[&] { w->Init(); }, 0, "10000"},
    };
    int i = 0;
    for (const Step& s : steps) {
        s.act();
        EXPECT_EQ(w->TabPanel1->Value(), s.tab) << "step " << i;
        EXPECT_EQ(enabledTabs(), s.enabled) << "step " << i;
        ++i;
    }
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(MainWindowNavigation, ReturnAndEscapePressTheCurrentTabsButtons) {
    StartProgram();
    WNDMain* w = W();
    // "Web Site": Return is "Enter Filters", which here refuses an empty address.
    press(Qt::Key_Return);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].rfind("Unable To Create A New Sitemap", 0), 0u);
    EXPECT_EQ(w->TabPanel1->Value(), WNDMain::TabWebSite);

    // With an address, Return makes the folder and moves on to "Filters".
    w->txtURLToCheck->setText("example.org");
    w->txtURLToCheck->setFocus();
    QTest::keyClick(w->txtURLToCheck, Qt::Key_Return);
    EXPECT_EQ(w->TabPanel1->Value(), WNDMain::TabFilters);
    EXPECT_TRUE(fs::is_directory(SitesFolder() / "example.org"));

    EXPECT_EQ(w->DefaultButton(), w->PushButton2);
    EXPECT_EQ(w->CancelButton(), nullptr);
    press(Qt::Key_Escape);   // nothing to cancel on "Filters"
    EXPECT_EQ(w->TabPanel1->Value(), WNDMain::TabFilters);
    w->GoToPanel(WNDMain::TabPagesFound);
    EXPECT_EQ(w->CancelButton(), w->PushButton3);
    EXPECT_EQ(w->DefaultButton(), nullptr);
    w->GoToPanel(WNDMain::TabEditLinks);
    EXPECT_EQ(w->DefaultButton(), w->PushButton7);
}

TEST_F(MainWindowNavigation, ToolbarHasItsFourItemsAndTheirClicksDoWhatTheySay) {
    StartProgram();
    WNDMain* w = W();
    ASSERT_TRUE(w->HIToolbar1);
    macos::HIToolbar& bar = *w->HIToolbar1;
    EXPECT_EQ(bar.Identifier(), kBar);
    EXPECT_TRUE(bar.IsCustomizable());
    std::vector<std::string> ids, captions;
    for (auto& item : bar.Items()) {
        ids.push_back(item->Identifier());
        captions.push_back(item->Caption());
    }
    EXPECT_EQ(ids, (std::vector<std::string>{kBar + ".new", kBar + ".open", kBar + ".prefs", kBar + ".help"}));
    EXPECT_EQ(captions, (std::vector<std::string>{"New", "Open", "Preferences", "Help"}));
    EXPECT_EQ(bar.Count(), 8) << "nine registrations, the flexible space once";
    EXPECT_EQ(bar.GetDefaultItems(), (std::vector<std::string>{kBar + ".new", kBar + ".open",
                                                               hitoolbox::kHIToolbarFlexibleSpaceIdentifier,
                                                               kBar + ".prefs", kBar + ".help"}));
    // Our drawn pictures reach the tool bar's buttons.
    QToolBar* qbar = hitoolbox::WindowToolBarWidget(w);
    ASSERT_NE(qbar, nullptr);
    int withIcons = 0;
    for (QAction* a : qbar->actions())
        if (!a->icon().isNull()) ++withIcons;
    EXPECT_GE(withIcons, 4);

    // ItemCreated answers for the prefix only at the start.
    macos::HIToolbarItem foreign(std::string("org.other.com.brindle.mapsmith.mainbar"));
    EXPECT_FALSE(w->HIToolbar1_ItemCreated(foreign));
    macos::HIToolbarItem own(std::string(kBar + ".new"));
    EXPECT_TRUE(w->HIToolbar1_ItemCreated(own));
    EXPECT_EQ(own.Caption(), "New");

    // New: back to an empty "Web Site".
    w->GoToPanel(WNDMain::TabEditLinks);
    w->CurrentURL = "http://www.example.org/";
    bar.ClickItem(kBar + ".new");
    EXPECT_EQ(w->TabPanel1->Value(), WNDMain::TabWebSite);
    EXPECT_EQ(w->CurrentURL, "");
    // Open: the file dialog, cancelled here.
    bar.ClickItem(kBar + ".OPEN");
    EXPECT_EQ(chooserPrompts, (std::vector<std::string>{"Select a sitemap project file"}));
    // Preferences: the window, not modal.
    bar.ClickItem(kBar + ".prefs");
    ASSERT_NE(WNDPreferences::Existing(), nullptr);
    EXPECT_TRUE(WNDPreferences::Existing()->isVisible());
    EXPECT_FALSE(WNDPreferences::Existing()->isModal());
    WNDPreferences::Existing()->close();
    // Help: nothing without the help document; with it beside the program, it is opened.
    bar.ClickItem(kBar + ".help");
    EXPECT_TRUE(desktop->Calls.empty());
    fs::path help = fs::path(QCoreApplication::applicationDirPath().toStdString()) / App::kHelpDocument;
    testenv::WriteWholeFile(help, "%PDF-1.4\n");
    bar.ClickItem(kBar + ".help");
    fs::remove(help);
    EXPECT_EQ(desktop->Calls, (std::vector<std::string>{"open " + help.string()}));
    // An unknown item does nothing; an error code shows in a box, 0 shows nothing.
    bar.ClickItem(kBar + ".unknown");
    w->HIToolbar1_Error(0);
    EXPECT_TRUE(Boxes().empty());
    w->HIToolbar1_Error(-5);
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"-5"}));
}

TEST_F(MainWindowNavigation, AToolbarThatCannotBeMadeLeavesTheWindowUsable) {
    // A preferences folder that is a plain file: the toolbar's saved arrangement cannot be
    // synchronised, so its creation fails and nothing is registered or appended.
    testenv::WriteWholeFile(home / "config-file", "x");
    env.Set("XDG_CONFIG_HOME", (home / "config-file").string());
    StartProgram();
    ASSERT_TRUE(W()->HIToolbar1);
    EXPECT_EQ(W()->HIToolbar1->Count(), 0);
    EXPECT_TRUE(W()->HIToolbar1->Items().empty());
    W()->txtURLToCheck->setText("example.org");
    Click(W()->Tabs);
    EXPECT_EQ(W()->TabPanel1->Value(), WNDMain::TabFilters);
}

TEST_F(MainWindowNavigation, ScreenshotOfEveryTab) {
    StartProgram();
    WNDMain* w = W();
    w->txtURLToCheck->setText("www.example.org");
    const char* names[] = {"tab0_web_site", "tab1_filters", "tab2_pages_found", "tab3_edit_links", "tab4_publish"};
    for (int tab = 0; tab < WNDMain::kTabCount; ++tab) {
        showTab(tab);
        fs::path shot = mwtest::Screenshot(w, names[tab]);
        ASSERT_FALSE(shot.empty());
        QImage image(QString::fromStdString(shot.string()));
        EXPECT_GE(image.width(), 600);
        EXPECT_GE(image.height(), 441);
    }
}
