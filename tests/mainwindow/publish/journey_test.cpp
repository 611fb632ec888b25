// The whole road through the real main window, with real peers: nginx serves the fixture
// site, pyftpdlib's root is nginx's document root, and a scripted server stands in for the
// search engine. Address, rules, scan, edits on "Edit Links" (each checked in the project
// file through a second connection), the sitemap (parsed back and validated against the
// protocol's schema), the upload through the FTP dialog, the test and the ping.

#include <set>

#include "FtpTestHelpers.h"
#include "PublishTestSupport.h"
#include "SitemapSchema.h"
#include "ftp/WNDFTPUpload.h"
#include "mainwindow/SearchEngine.h"
#include "crawler/core/NormalURL.h"
#include "mainwindow/SitemapWriter.h"
#include "store/dialogs/WNDFilter.h"
#include "support/Nginx.h"
#include "support/ScriptedServer.h"

namespace fs = std::filesystem;

namespace {

const char* kSiteServer = R"(
    types { text/html html; application/pdf pdf; text/xml xml; }
    default_type application/octet-stream;
    absolute_redirect off;
    location = /old.html { return 301 /moved/new.html; }
    location /chunked/ { ssi on; }
)";

const char* const kUser = "mapper";
const char* const kPass = "s3cret-upload";

class Journey : public publishtest::PublishTest {
protected:
    void TearDown() override {
        SearchEngine::SetHost("");
        PublishTest::TearDown();
    }
    // Adds a rule through the "New Filter" sheet as a user would.
    void AddRule(int action, int option, int condition, const QString& value) {
        mwtest::WhenReady(
            [] {
                WNDFilter* s = WNDFilter::Existing();
                return s && s->isVisible();
            },
            [=] {
                WNDFilter* s = WNDFilter::Existing();
                s->popAction->setCurrentIndex(action);
                if (option >= 0) s->popOptions->setCurrentIndex(option);
                s->popFilterURL->setCurrentIndex(condition);
                QTest::keyClicks(s->txtFilterURL, value);
                mwtest::Click(s->BTNok);
            });
        W()->ARFilters->PushAdd();
    }
    std::string Stored(const std::string& column, const std::string& where) {
        return PeekOne("SELECT " + column + " FROM linksinfo WHERE " + where);
    }
};

}  // namespace

TEST_F(Journey, FromTheAddressToTheAnnouncedSitemap) {
    testenv::Nginx nginx(kSiteServer);
    ASSERT_TRUE(nginx.Start()) << nginx.ErrorText();
    const std::string host = "127.0.0.1:" + std::to_string(nginx.Port());
    const std::string h = "http://" + host;
    testenv::CopyFixtureSite(nginx.Root(), host);
    ftptest::PyFtpServer ftp(nginx.Root(), kUser, kPass);
    ASSERT_TRUE(ftp.ok) << "pyftpdlib did not start";
    testenv::ScriptedServer engine;
    engine.SetScript({testenv::ScriptedServer::WaitForRequest(),
                      testenv::ScriptedServer::Send("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"),
                      testenv::ScriptedServer::Close()});
    SearchEngine::SetHost("127.0.0.1:" + std::to_string(engine.Port()));
    WritePreferences([] {
        Preferences::SetIntegerValue(Preferences::Keys::Delay, 0);
        Preferences::SetIntegerValue(Preferences::Keys::MaxConnections, 4);
        Preferences::SetBooleanValue(Preferences::Keys::CheckVersion, false);
    });
    StartProgram();

    // Address and rules.
    QTest::keyClicks(W()->txtURLToCheck, QString::fromStdString(h + "/"));
    mwtest::Click(W()->Tabs);
    ASSERT_EQ(W()->TabPanel1->Value(), WNDMain::TabFilters);
    AddRule(0, -1, 2, "private");      // Do Not Add, Full URL contains "private"
    AddRule(1, 8, 5, "about.html");    // Set Priority 0.8, Full URL ends with "about.html"
    ASSERT_EQ(W()->LBFilters->ListCount(), 2);

    // The scan.
    mwtest::Click(W()->PushButton2);
    ASSERT_TRUE(mwtest::WaitUntil([&] { return W()->TabPanel1->Value() == WNDMain::TabEditLinks; }, 60000))
        << "tab " << W()->TabPanel1->Value();
    mwtest::Screenshot(W(), "publish_journey_edit_links");
    projectFile = W()->SiteMapFolder.Child(W()->DBName);
    const std::string mapRows =
        "SELECT _rowid FROM linksinfo WHERE checked = 2 AND resultcode > 199 AND resultcode < 400 ORDER BY _rowid";
    ASSERT_EQ(W()->LBData->ListCount(), int(Peek(mapRows).size()));
    ASSERT_GE(W()->LBData->ListCount(), 10);
    EXPECT_EQ(Stored("count(*)", "link LIKE '%private%' AND checked = 2"), "0");
    EXPECT_EQ(Stored("priority", "link = '" + h + "/about.html'"), "0.8");

    // 1. Edits, each in the file at once.
    int row = RowOfID(std::stoll(Stored("_rowid", "link = '" + h + "/contact.html'")));
    ASSERT_GE(row, 0);
    std::string contactID = W()->LBData->Cell(row, 0).toStdString();
    publishtest::AnswerPopup("weekly");
    ClickCell(row, 3);
    EXPECT_EQ(Stored("frequency", "_rowid = " + contactID), "weekly");

    const std::string added = h + "/added by hand.html";
    publishtest::WhenSheetUp([&](WNDEditURL* s) {
        QTest::keyClicks(s->TXTURL, QString::fromStdString(added));
        s->popPriority->setCurrentIndex(3);
        mwtest::Click(s->BTNOK);
    });
    W()->ARURL->PushAdd();
    EXPECT_EQ(Stored("priority || '|' || checked || '|' || resultcode", "link = '" + added + "'"), "0.3|2|200");

    std::string guideID = Stored("_rowid", "link = '" + h + "/docs/guide.html'");
    W()->LBData->SetListIndex(RowOfID(std::stoll(guideID)));
    publishtest::WhenSheetUp([](WNDEditURL* s) {
        s->popFrequency->setCurrentIndex(4);
        s->popPriority->setCurrentIndex(9);
        mwtest::Click(s->BTNOK);
    });
    W()->btnEdit->Push();
    EXPECT_EQ(Stored("frequency || '|' || priority", "_rowid = " + guideID), "monthly|0.9");

    std::string teamID = Stored("_rowid", "link = '" + h + "/team/people.html'");
    W()->LBData->SetListIndex(RowOfID(std::stoll(teamID)));
    W()->ARURL->PushRemove();
    EXPECT_EQ(Stored("count(*)", "_rowid = " + teamID), "0");
    EXPECT_EQ(W()->LBData->ListCount(), int(Peek(mapRows).size()));

    // 2. The sitemap: read back, valid against the schema, and exactly the pages of the map.
    mwtest::Click(W()->PushButton7);
    ASSERT_EQ(W()->TabPanel1->Value(), WNDMain::TabPublish);
    mwtest::Screenshot(W(), "publish_journey_publish_tab");
    const fs::path sitemap = W()->SiteMapFile.Path();
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(sitemap.c_str()));
    std::set<std::string> locs;
    for (pugi::xml_node u : doc.child("urlset").children("url")) locs.insert(u.child_value("loc"));
    std::set<std::string> pages;
    for (const std::string& link : Peek("SELECT link FROM linksinfo WHERE checked = 2 AND resultcode > 199 AND "
                                        "resultcode < 400"))
        pages.insert(mURLs::EncodeLocation(link));
    EXPECT_EQ(locs, pages);
    EXPECT_TRUE(locs.count(h + "/added%20by%20hand.html"));
    EXPECT_TRUE(locs.count(h + "/search.html?q=a&b=2"));
    EXPECT_FALSE(locs.count(h + "/team/people.html"));
    publishtest::Validation v = publishtest::ValidateSitemap(sitemap, home.path());
    EXPECT_TRUE(v.valid) << v.output;

    // 3. The upload through the FTP dialog lands in the web site's root.
    bool uploadStarted = false;
    mwtest::WhenReady([] { return WNDFTPUpload::HasInstance() && WNDFTPUpload::Instance().isVisible(); },
                      [&] {
                          WNDFTPUpload& d = WNDFTPUpload::Instance();
                          d.TXTServer->setText("127.0.0.1");
                          d.TXTName->setText(kUser);
                          d.TXTPass->setText(kPass);
                          d.FTPCommand.Port = ftp.port;
                          mwtest::Click(d.BTNUpload);
                          uploadStarted = true;
                      });
    QTimer::singleShot(30000, [] {
        if (WNDFTPUpload::HasInstance()) WNDFTPUpload::Instance().close();   // never hang the test
    });
    mwtest::Click(W()->BtnUpload);
    ASSERT_TRUE(uploadStarted);
    ASSERT_TRUE(fs::exists(nginx.Root() / "sitemap.xml"));
    EXPECT_EQ(testenv::ReadWholeFile(nginx.Root() / "sitemap.xml"), testenv::ReadWholeFile(sitemap));

    // 4. The test: the web server delivers it; once it is gone, the box names the 404.
    auto pressAndWait = [&](QPushButton* b) {
        size_t before = Boxes().size();
        mwtest::Click(b);
        return mwtest::WaitUntil([&] { return Boxes().size() > before; });
    };
    ASSERT_TRUE(pressAndWait(W()->PushButton1));
    EXPECT_EQ(Boxes().back().substr(0, Boxes().back().find('\n')), "Your Sitemap is functional");
    fs::rename(nginx.Root() / "sitemap.xml", nginx.Root() / "sitemap.xml.away");
    ASSERT_TRUE(pressAndWait(W()->PushButton1));
    EXPECT_NE(Boxes().back().find("The server reported an error of 404."), std::string::npos) << Boxes().back();
    fs::rename(nginx.Root() / "sitemap.xml.away", nginx.Root() / "sitemap.xml");

    // 5. The ping: No sends nothing; Yes opens the account page and remembers the answer; the
    // next press sends exactly the notification.
    alerts->ScriptedAnswers = {"No"};
    mwtest::Click(W()->btnNotify);
    mwtest::Settle(200);
    EXPECT_EQ(engine.ConnectionCount(), 0);
    alerts->ScriptedAnswers = {"Yes"};
    mwtest::Click(W()->btnNotify);
    mwtest::Settle(200);
    EXPECT_EQ(engine.ConnectionCount(), 0);
    EXPECT_EQ(desktop->Calls.back(), "url " + SearchEngine::AccountPageURL());
    EXPECT_EQ(PeekOne("SELECT keyvalue FROM options WHERE key = 'HasAccount'"), "1");
    ASSERT_TRUE(pressAndWait(W()->btnNotify));
    ASSERT_EQ(engine.Requests().size(), 1u);
    const std::string request = engine.Requests()[0];
    EXPECT_EQ(request.substr(0, request.find("\r\n")),
              "GET /webmasters/sitemaps/ping?sitemap=" + SearchEngine::EncodeQueryValue(h + "/sitemap.xml") +
                  " HTTP/1.1");
    EXPECT_EQ(SearchEngine::EncodeQueryValue(h + "/sitemap.xml"), h + "/sitemap.xml");
    EXPECT_EQ(Boxes().back().substr(0, Boxes().back().find('\n')), "Sitemap Successfully Sent To Google");
    EXPECT_EQ(alerts->Beeps(), 1) << "only the 404";
    // Two answers to the account question and the three replies: nothing else was shown.
    EXPECT_EQ(Boxes().size(), 5u);
}
