// The sitemap file and the "Publish Sitemap" tab in the real main window: writing the file
// and what a failed write does, the sitemap's address, the test against a real nginx and
// against servers that never answer, the search-engine question and the ping against a
// scripted server, and showing the file in the file manager.
#include <QFile>

#include "PublishTestSupport.h"
#include "SitemapSchema.h"
#include "controls/FileHelpers.h"
#include "ftp/WNDFTPUpload.h"
#include "mainwindow/HTTPbasicTester.h"
#include "mainwindow/SearchEngine.h"
#include "platform/runtime/MacFileInfo.h"
#include "support/Nginx.h"
#include "support/ScriptedServer.h"

using publishtest::Page;

namespace {

// The whole box as Boxes() records it: the title, a blank line, then the message. Only a
// successful test of the sitemap shows it.
const std::string kTestOK =
    "Your Sitemap is functional\n\nYour Sitemap is working correctly. You can now notify Google about your sitemap "
    "so it can begin to crawl your website using the conditions you specified. Press the 'Notify Google' button "
    "to notify Google of your Sitemap.";

// Builds the failed-test box around the reason the tester gives. A status becomes, for example,
// TestFailed("404") giving "...reported an error of 404. Make sure...", and a text reason such as
// "Timed Out" or BasicHTTP::kBadURL takes the same place.
std::string TestFailed(const std::string& what) {
    return "Your Sitemap is Not Properly Installed on Your Server\n\nYour Sitemap is not properly installed on your "
           "web server. The server reported an error of " +
           what +
           ". Make sure that your Sitemap file is uploaded to the correct folder on your web server. Click the "
           "'Upload To Web Server' button above to upload your Sitemap to the correct directory on your server.";
}

// The failed-ping box, built the same way; NotifyFailed("500") is what a 500 from the scripted
// engine must produce.
std::string NotifyFailed(const std::string& what) {
    return "Unable to Submit Sitemap To Google\n\nGoogle could not accept your Sitemap and reported an error of " +
           what +
           ". Make sure that your Sitemap is correctly installed on your web server. Click the 'Upload To Web "
           "Server' button above to install your website on your web server";
}

class Publish : public publishtest::PublishTest {
protected:
    // The search engine's host is process-wide, so each test that points it at a scripted server's
    // port must not pass that port on. An empty host brings back the default host, as
    // search_engine_test.cpp shows.
    void TearDown() override {
        SearchEngine::SetHost("");
        PublishTest::TearDown();
    }
    // Opens a project of three checked links, one with an apostrophe, then presses the generate
    // button on Edit Links. Both tab checks must hold: the first shows the project opened, the
    // second that the sitemap was written.
    void OpenAndGenerate(const std::string& url) {
        OpenProject(url, {{"http://www.a.b/"}, {"http://www.a.b/about.html"}, {"http://www.a.b/it's.html"}});
        ASSERT_EQ(W()->TabPanel1->Value(), WNDMain::TabEditLinks);
        mwtest::Click(W()->PushButton7);
        ASSERT_EQ(W()->TabPanel1->Value(), WNDMain::TabPublish);
    }
    std::vector<QPushButton*> PublishButtons() const {
        // The four buttons of the Publish tab, which are enabled only after a successful write;
        // the button text names a failing one in the messages.
        return {W()->btnRevealInFinder, W()->BtnUpload, W()->PushButton1, W()->btnNotify};
    }
    // Presses a button of the tab and waits until one more box (or beep) has been shown.
    void PressAndWaitForBox(QPushButton* button, int timeoutMs = testenv::kHangMs) {
        // Counted before the click, so a box shown while the click is still being handled still
        // counts as the new one.
        size_t before = alerts->Shown.size();
        mwtest::Click(button);
        ASSERT_TRUE(mwtest::WaitUntil(
            [&] {
                // Beeps are skipped, so a failure that beeps and then shows its box waits for the
                // box itself.
                for (size_t i = before; i < alerts->Shown.size(); ++i)
                    if (alerts->Shown[i].Kind != rt::AlertKind::Beep) return true;
                return false;
            },
            timeoutMs));
    }
    // An empty string when no box was shown keeps the comparisons below from reading past the end.
    std::string LastBox() const { return Boxes().empty() ? std::string() : Boxes().back(); }
};

}  // namespace

TEST_F(Publish, GenerateWritesTheFileShowsWhereAndMovesToThePublishTab) {
    OpenAndGenerate("http://www.a.b/");
    // The sitemap is always sitemap.xml inside the project's sitemap folder, and the label shows
    // that path in the platform's display form.
    rt::FolderItem expected = W()->SiteMapFolder.Child("sitemap.xml");
    EXPECT_EQ(W()->SiteMapFile, expected);
    EXPECT_EQ(W()->lblSitemapLocation->text().toStdString(), FileCommands::GetDisplayPath(expected));
    EXPECT_TRUE(W()->TabPanel1->isTabEnabled(WNDMain::TabPublish));
    EXPECT_FALSE(W()->TabPanel1->isTabEnabled(WNDMain::TabEditLinks));
    for (QPushButton* b : PublishButtons()) EXPECT_TRUE(b->isEnabled()) << b->text().toStdString();
    // The type and creator are checked only where the platform reports a type; elsewhere MacType
    // gives an empty string.
    if (!rt::MacType(expected.NativePath()).empty()) {
        EXPECT_EQ(rt::MacType(expected.NativePath()), "TEXT");
        EXPECT_EQ(rt::MacCreator(expected.NativePath()), "KVRX");
    }
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(expected.Path().c_str()));
    std::vector<std::string> locs;
    for (pugi::xml_node u : doc.child("urlset").children("url")) locs.push_back(u.child_value("loc"));
    // The entries keep the project's row order, and the apostrophe stays as it is, since it is a
    // valid URI character.
    EXPECT_EQ(locs, (std::vector<std::string>{"http://www.a.b/", "http://www.a.b/about.html", "http://www.a.b/it's.html"}));
    publishtest::Validation v = publishtest::ValidateSitemap(expected.Path(), home.path());
    EXPECT_TRUE(v.valid) << v.output;
    // A write that succeeds shows no box at all.
    EXPECT_TRUE(Boxes().empty());
}

// The file counts as written only when the writer says so: a "sitemap.xml" that is there
// anyway (here a folder of that name) does not make a failed write a success.
TEST_F(Publish, AFailedWriteIsReportedAndTakesAwayTheFourButtonsUntilAWriteSucceeds) {
    OpenAndGenerate("http://www.a.b/");
    W()->GoToPanel(WNDMain::TabEditLinks);
    std::filesystem::path file = W()->SiteMapFile.Path();
    // A non-empty folder of the same name keeps the writer from putting its file in place.
    std::filesystem::remove(file);
    std::filesystem::create_directories(file / "in-the-way");

    mwtest::Click(W()->PushButton7);
    // A failed write keeps the window on Edit Links, rather than moving on to Publish.
    EXPECT_EQ(W()->TabPanel1->Value(), WNDMain::TabEditLinks);
    EXPECT_EQ(alerts->Beeps(), 1);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Unable to Create Sitemap\n\nA Google Sitemap could not be created. "
                                                "Make sure you have the correct permissions to write to the disk."});
    for (QPushButton* b : PublishButtons()) EXPECT_FALSE(b->isEnabled()) << b->text().toStdString();
    // The failed write leaves what was in the way untouched.
    EXPECT_TRUE(std::filesystem::is_directory(file / "in-the-way"));

    // With the folder gone, the same button writes the file and brings the buttons back.
    std::filesystem::remove_all(file);
    mwtest::Click(W()->PushButton7);
    EXPECT_EQ(W()->TabPanel1->Value(), WNDMain::TabPublish);
    for (QPushButton* b : PublishButtons()) EXPECT_TRUE(b->isEnabled()) << b->text().toStdString();
    EXPECT_TRUE(std::filesystem::is_regular_file(file));
}

// A site with more pages than one sitemap may list: the file holds the first 50,000 and the
// user is told how many pages are missing from it.
TEST_F(Publish, PagesPastTheLimitAreLeftOutAndTheUserIsToldHowMany) {
    // The project is made empty and then filled straight in the file. Of the 50,003 rows, row
    // 50002 has no link, so 50,002 pages remain: pages 1 to 50000 are written, while 50001 and
    // 50003 are the two left out.
    rt::FolderItem project = MakeProject("http://www.a.b/", {});
    // 50,003 rows, of which one has no link: two pages do not fit.
    testenv::Exec(project.Path(),
                  "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50003) "
                  "INSERT INTO linksinfo (link, checked, resultcode, typeid, modified, frequency, priority) "
                  "SELECT CASE i WHEN 50002 THEN '' ELSE 'http://www.a.b/page-' || i || '.html' END, "
                  "2, 200, 1, '2006-05-14', 'daily', '0.5' FROM n");
    // The program starts only after the rows are in the file, so the window opens the full
    // project.
    StartProgram();
    W()->OpenFIle(project);
    mwtest::Settle();
    ASSERT_EQ(W()->TabPanel1->Value(), WNDMain::TabEditLinks);

    mwtest::Click(W()->PushButton7);
    EXPECT_EQ(W()->TabPanel1->Value(), WNDMain::TabPublish);
    EXPECT_EQ(Boxes(), std::vector<std::string>{
                           "Some Pages Were Left Out of Your Sitemap\n\nA Sitemap can list no more than 50000 pages, "
                           "so only the first 50000 pages of your web site were written and 2 pages were left out."});
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(W()->SiteMapFile.Path().c_str()));
    pugi::xml_node root = doc.child("urlset");
    EXPECT_EQ(std::distance(root.begin(), root.end()), 50000);
    // The last entry shows that the limit keeps the first rows in order.
    EXPECT_EQ(std::string(root.last_child().child_value("loc")), "http://www.a.b/page-50000.html");
}

TEST_F(Publish, AProjectFolderDeletedOutsideGivesTheFolderMessageWithoutABeep) {
    OpenProject("http://www.a.b/", {{"http://www.a.b/"}, {"http://www.a.b/about.html"}});
    // The whole sitemap folder goes, so the writer cannot even reach the place for its file.
    std::filesystem::remove_all(W()->SiteMapFolder.Path());
    mwtest::Click(W()->PushButton7);
    EXPECT_EQ(W()->TabPanel1->Value(), WNDMain::TabEditLinks);
    // Unlike a failed file write, the missing folder shows its box without a beep.
    EXPECT_EQ(alerts->Beeps(), 0);
    EXPECT_EQ(Boxes(), std::vector<std::string>{
                           "Unable to create a Sitemap Folder\n\nA Sitemaps folder could not be created in your "
                           "Documents folder. Make sure you have the correct permissions to create folders and write "
                           "to your hard disk."});
    // No sitemap file is recorded, which keeps the Publish buttons without a target.
    EXPECT_FALSE(W()->SiteMapFile.IsSet());
}

TEST_F(Publish, TheSitemapAddressFollowsTheSiteAddress) {
    OpenProject("http://www.a.b/", {{"http://www.a.b/"}, {"http://www.a.b/about.html"}});
    // Without a written sitemap there is no address to test or announce.
    EXPECT_EQ(W()->GetSiteMapURL(), "") << "nothing before a sitemap is written";
    // Without a sitemap nothing is uploaded, tested or announced (the tab's buttons are
    // pressed as the window would, although the tab is not shown yet).
    W()->MyLinksDB->AddOption("HasAccount", "1");
    W()->BtnUpload_Action();
    EXPECT_FALSE(WNDFTPUpload::HasInstance());
    W()->PushButton1_Action();
    W()->btnNotify_Action();
    // CheckMode staying None shows that neither the test nor the ping started a request.
    EXPECT_EQ(W()->HTTPTester->CheckMode, HTTPbasicTester::None);

    mwtest::Click(W()->PushButton7);
    struct Case {
        std::string site, sitemap;
    } cases[] = {
        {"http://www.a.b", "http://www.a.b/sitemap.xml"},
        {"http://www.a.b/", "http://www.a.b/sitemap.xml"},
        {"http://www.a.b/shop/", "http://www.a.b/shop/sitemap.xml"},
        {"http://www.a.b/shop", "http://www.a.b/shop/sitemap.xml"},
        // An international host as servers know it; the path keeps its own spelling.
        {"http://www.b\xC3\xBC" "cher.test/caf\xC3\xA9/", "http://www.xn--bcher-kva.test/caf\xC3\xA9/sitemap.xml"},
    };
    for (const Case& c : cases) {
        // Only the site address changes; the address is worked out again from CurrentURL at each
        // call, with no second write. With or without the trailing "/", the folder gets
        // "sitemap.xml" added.
        W()->CurrentURL = c.site;
        EXPECT_EQ(W()->GetSiteMapURL(), c.sitemap) << c.site;
    }
}

TEST_F(Publish, TestSitemapReportsWhatTheWebServerAnswers) {
    // The 301 is returned for the sitemap under /moved/ and is used once CurrentURL points there.
    testenv::Nginx nginx("location = /moved/sitemap.xml { return 301 /sitemap.xml; }");
    ASSERT_TRUE(nginx.Start()) << nginx.ErrorText();
    OpenAndGenerate(nginx.URL("/"));
    // The generated file is put where nginx serves it, at the site's root.
    std::filesystem::copy_file(W()->SiteMapFile.Path(), nginx.Root() / "sitemap.xml");

    PressAndWaitForBox(W()->PushButton1);
    EXPECT_EQ(W()->HTTPTester->CheckMode, HTTPbasicTester::TestSitemap);
    EXPECT_EQ(LastBox(), kTestOK);
    EXPECT_EQ(alerts->Beeps(), 0);

    // With the file gone, nginx answers 404, which is reported with a beep.
    std::filesystem::remove(nginx.Root() / "sitemap.xml");
    PressAndWaitForBox(W()->PushButton1);
    EXPECT_EQ(LastBox(), TestFailed("404"));
    EXPECT_EQ(alerts->Beeps(), 1);

    // The tester does not follow the redirect: the 301 itself is the reported error, again with a
    // beep.
    W()->CurrentURL = nginx.URL("/moved/");
    PressAndWaitForBox(W()->PushButton1);
    EXPECT_EQ(LastBox(), TestFailed("301"));
    EXPECT_EQ(alerts->Beeps(), 2);
    // Beeps are not boxes, so three tests give exactly three boxes.
    EXPECT_EQ(Boxes().size(), 3u);
}

// A request that gets no reply shows the failure box with its own reason, never the status of
// an earlier reply.
TEST_F(Publish, ARequestWithoutAReplyShowsItsOwnFailure) {
    testenv::Nginx nginx;
    ASSERT_TRUE(nginx.Start()) << nginx.ErrorText();
    OpenAndGenerate(nginx.URL("/"));
    std::filesystem::copy_file(W()->SiteMapFile.Path(), nginx.Root() / "sitemap.xml");
    PressAndWaitForBox(W()->PushButton1);
    ASSERT_EQ(LastBox(), kTestOK);
    // The 200 kept from this reply is what the cases below must not show again.
    ASSERT_EQ(W()->HTTPTester->httpStatus, 200);

    // A host without a dot gives the tester's bad-address reason, not a status.
    W()->CurrentURL = "http://nodots/";
    PressAndWaitForBox(W()->PushButton1);
    EXPECT_EQ(LastBox(), TestFailed(BasicHTTP::kBadURL));

    testenv::RefusingPort dead;
    ASSERT_NE(dead.port(), 0);
    // A port that refuses connections gives the connection failure with its code.
    W()->CurrentURL = dead.URL("/");
    PressAndWaitForBox(W()->PushButton1);
    EXPECT_EQ(LastBox(), TestFailed("Connection Failed (102)"));

    testenv::ScriptedServer silent;   // takes the request and never answers
    silent.SetScript({testenv::ScriptedServer::WaitForRequest()});
    W()->CurrentURL = silent.URL("/");
    PressAndWaitForBox(W()->PushButton1);
    // The silent server must time out within the wait of PressAndWaitForBox.
    EXPECT_EQ(LastBox(), TestFailed("Timed Out"));
    // The one connection shows that the request reached the server and was not tried again.
    EXPECT_EQ(silent.ConnectionCount(), 1);

    // The same for the notification, whose box is its own.
    W()->MyLinksDB->AddOption("HasAccount", "1");
    // The engine host is pointed at the refusing port, so the ping fails as the test did.
    SearchEngine::SetHost("127.0.0.1:" + std::to_string(dead.port()));
    PressAndWaitForBox(W()->btnNotify);
    EXPECT_EQ(LastBox(), NotifyFailed("Connection Failed (102)"));
    for (const std::string& box : Boxes()) EXPECT_EQ(box.find("error of 200"), std::string::npos) << box;
    // None of these failures without a reply beeps, unlike the 404 and 301 above.
    EXPECT_EQ(alerts->Beeps(), 0);
}

TEST_F(Publish, NotifyAsksAboutTheAccountOnceThenSendsThePing) {
    testenv::ScriptedServer engine;
    // By the boxes expected below, the first ping gets the 200 with "ok" and the second gets the
    // 500.
    engine.AddScript({testenv::ScriptedServer::WaitForRequest(),
                      testenv::ScriptedServer::Send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"),
                      testenv::ScriptedServer::Close()});
    engine.SetScript({testenv::ScriptedServer::WaitForRequest(),
                      testenv::ScriptedServer::Send("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n"),
                      testenv::ScriptedServer::Close()});
    SearchEngine::SetHost("127.0.0.1:" + std::to_string(engine.Port()));
    OpenAndGenerate("http://www.a.b/");
    // Characters that would split or change a query, in the site's address.
    W()->CurrentURL = "http://www.a.b/shop&co=1;x+y?z/";
    const std::string kQuestion =
        "Would you like to create a Google Sitemaps Account?\n\nIn order to submit your Sitemap to Google, you must "
        "first create a Google Sitemaps account and add your Sitemap. After doing this once, you can use the Mapsmith "
        "to notify google of any future changes. You will not have to login again after adding your sitemap "
        "initially. Would you like to create a Google Sitemaps account now?\n\nNote: If you already use a Google "
        "service such as Gmail, Google Groups, My Search History, Alerts, or Froogle Shopping List, you already have "
        "a Google Account. You just have to login and add your sitemap.\n\nSelect the 'I have a Google Sitemaps "
        "account' option in the Preferences so Mapsmith knows you already have an account.\n\nBy clicking yes, your "
        "web browser will be opened and you will be able to create your sitemaps account. It will only take a few "
        "minutes and its free.";

    // "No" shows the question and nothing else: no browser, no request, and no HasAccount stored,
    // so the next press asks again.
    alerts->ScriptedAnswers = {"No"};
    mwtest::Click(W()->btnNotify);
    mwtest::Settle(200);
    ASSERT_EQ(alerts->Shown.size(), 1u);
    EXPECT_EQ(alerts->Shown[0].Kind, rt::AlertKind::Question);
    EXPECT_EQ(alerts->Shown[0].Title, "Create Google Sitemap Account?");
    EXPECT_EQ(alerts->Shown[0].Text, kQuestion);
    EXPECT_TRUE(desktop->Calls.empty());
    EXPECT_EQ(engine.ConnectionCount(), 0);
    EXPECT_TRUE(Peek("SELECT keyvalue FROM options WHERE key = 'HasAccount'").empty());

    // "Yes" opens the account page on the engine's host and stores HasAccount, but still sends no
    // ping.
    alerts->ScriptedAnswers = {"Yes"};
    mwtest::Click(W()->btnNotify);
    mwtest::Settle(200);
    EXPECT_EQ(alerts->Shown.size(), 2u);
    EXPECT_EQ(desktop->Calls, std::vector<std::string>{"url http://127.0.0.1:" + std::to_string(engine.Port()) +
                                                       "/webmasters/sitemaps/showaddsitemap"});
    EXPECT_EQ(engine.ConnectionCount(), 0) << "the answer sends nothing";
    EXPECT_EQ(PeekOne("SELECT keyvalue FROM options WHERE key = 'HasAccount'"), "1");

    // Only the press after the answer sends the ping, with the Host header naming the engine.
    PressAndWaitForBox(W()->btnNotify);
    ASSERT_EQ(engine.Requests().size(), 1u);
    const std::string request = engine.Requests()[0];
    EXPECT_EQ(request.substr(0, request.find("\r\n")),
              "GET /webmasters/sitemaps/ping?sitemap=http://www.a.b/shop%26co%3D1%3Bx%2By%3Fz/sitemap.xml HTTP/1.1");
    EXPECT_NE(request.find("\r\nHost: 127.0.0.1:" + std::to_string(engine.Port()) + "\r\n"), std::string::npos) << request;
    EXPECT_EQ(LastBox(), "Sitemap Successfully Sent To Google\n\nYour website was successfully sent to Google. This "
                         "means that Google has received your Sitemap and will crawl your website when possible.");
    EXPECT_EQ(alerts->Beeps(), 0);

    // The second ping gets the 500 and reports it with a beep; two connections in all, one per
    // ping.
    PressAndWaitForBox(W()->btnNotify);
    EXPECT_EQ(LastBox(), NotifyFailed("500"));
    EXPECT_EQ(alerts->Beeps(), 1);
    EXPECT_EQ(engine.ConnectionCount(), 2);

    // The project stays open for editing after the question was answered.
    W()->GoToPanel(WNDMain::TabEditLinks);
    // The popup answer is queued before the click on column 3, the frequency, which shows it.
    publishtest::AnswerPopup("monthly");
    ClickCell(0, 3);
    EXPECT_EQ(PeekOne("SELECT frequency FROM linksinfo WHERE _rowid = " + W()->LBData->Cell(0, 0).toStdString()),
              "monthly");
}

TEST_F(Publish, ShowInFinderRevealsTheFileAndBringsTheFileManagerForward) {
    OpenProject("http://www.a.b/", {{"http://www.a.b/"}, {"http://www.a.b/about.html"}});
    // Called without a sitemap, it beeps yet still brings the file manager forward.
    W()->btnRevealInFinder_Action();
    EXPECT_EQ(alerts->Beeps(), 1) << "no file yet: a beep";
    EXPECT_EQ(desktop->Calls, std::vector<std::string>{"activate"}) << "the file manager still comes forward";
    mwtest::Click(W()->PushButton7);
    // The calls are cleared so only the reveal of the written file is checked.
    desktop->Calls.clear();
    mwtest::Click(W()->btnRevealInFinder);
    ASSERT_EQ(desktop->Calls.size(), 2u);
    // The reveal, naming sitemap.xml, must come before the activation.
    EXPECT_EQ(desktop->Calls[0].rfind("reveal ", 0), 0u) << desktop->Calls[0];
    EXPECT_NE(desktop->Calls[0].find("sitemap.xml"), std::string::npos) << desktop->Calls[0];
    EXPECT_EQ(desktop->Calls[1], "activate");
    EXPECT_EQ(alerts->Beeps(), 1);
}
