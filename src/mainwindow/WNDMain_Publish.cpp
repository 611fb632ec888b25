// The sitemap file and the "Publish Sitemap" tab: writing "sitemap.xml" from the project's
// pages, then uploading it by FTP, showing it in the file manager, testing that the web server
// delivers it, and telling the search engine about it.
#include "app/RecentItems.h"
#include "app/core/Preferences.h"
#include "app/core/RuntimeExceptionPlus.h"
#include "controls/FileHelpers.h"
#include "crawler/core/mURLs.h"
#include "ftp/WNDFTPUpload.h"
#include "mainwindow/HTTPbasicTester.h"
#include "mainwindow/SearchEngine.h"
#include "mainwindow/SitemapWriter.h"
#include "mainwindow/WNDMain.h"
#include "platform/runtime/Alerts.h"
#include "platform/runtime/Desktop.h"
#include "platform/runtime/MacFileInfo.h"
#include "platform/runtime/Text.h"
#include "platform/runtime/Thread.h"
#include "store/SiteURLS.h"

namespace {

const char* const kNoFolderHeadline = "Unable to create a Sitemap Folder";
const char* const kNoFolderText =
    "A Sitemaps folder could not be created in your Documents folder. Make sure you have the correct "
    "permissions to create folders and write to your hard disk.";
const char* const kNotWrittenHeadline = "Unable to Create Sitemap";
const char* const kNotWrittenText =
    "A Google Sitemap could not be created. Make sure you have the correct permissions to write to the disk.";

const char* const kLeftOutHeadline = "Some Pages Were Left Out of Your Sitemap";

// Says how many pages did not fit into the file.
std::string leftOutText(int64_t pages) {
    const std::string limit = std::to_string(SitemapWriter::kMaxRows);
    return "A Sitemap can list no more than " + limit + " pages, so only the first " + limit +
           " pages of your web site were written and " + std::to_string(pages) +
           (pages == 1 ? " page was left out." : " pages were left out.");
}

const char* const kAccountTitle = "Create Google Sitemap Account?";
const char* const kAccountQuestion =
    "Would you like to create a Google Sitemaps Account?\n\n"
    "In order to submit your Sitemap to Google, you must first create a Google Sitemaps account and add your "
    "Sitemap. After doing this once, you can use the Mapsmith to notify google of any future changes. You will "
    "not have to login again after adding your sitemap initially. Would you like to create a Google Sitemaps "
    "account now?\n\n"
    "Note: If you already use a Google service such as Gmail, Google Groups, My Search History, Alerts, or "
    "Froogle Shopping List, you already have a Google Account. You just have to login and add your sitemap.\n\n"
    "Select the 'I have a Google Sitemaps account' option in the Preferences so Mapsmith knows you already have "
    "an account.\n\n"
    "By clicking yes, your web browser will be opened and you will be able to create your sitemaps account. It "
    "will only take a few minutes and its free.";

const char* const kTestOKHeadline = "Your Sitemap is functional";
const char* const kTestOKText =
    "Your Sitemap is working correctly. You can now notify Google about your sitemap so it can begin to crawl "
    "your website using the conditions you specified. Press the 'Notify Google' button to notify Google of your "
    "Sitemap.";
const char* const kTestFailedHeadline = "Your Sitemap is Not Properly Installed on Your Server";
const char* const kTestFailedText =
    "Your Sitemap is not properly installed on your web server. The server reported an error of ^0. Make sure "
    "that your Sitemap file is uploaded to the correct folder on your web server. Click the 'Upload To Web "
    "Server' button above to upload your Sitemap to the correct directory on your server.";
const char* const kNotifyOKHeadline = "Sitemap Successfully Sent To Google";
const char* const kNotifyOKText =
    "Your website was successfully sent to Google. This means that Google has received your Sitemap and will "
    "crawl your website when possible.";
const char* const kNotifyFailedHeadline = "Unable to Submit Sitemap To Google";
const char* const kNotifyFailedText =
    "Google could not accept your Sitemap and reported an error of ^0. Make sure that your Sitemap is correctly "
    "installed on your web server. Click the 'Upload To Web Server' button above to install your website on your "
    "web server";

// What stands for "^0" when a request ended without a reply.
const char* const kTimedOutReason = "Timed Out";
std::string connectionFailedReason(int code) { return "Connection Failed (" + std::to_string(code) + ")"; }

// The sitemap test asks with a short time-out: the server is the user's own.
constexpr int kTestTimeoutSeconds = 2;

std::string withReason(const char* text, const std::string& reason) {
    std::string out = text;
    size_t at = out.find("^0");
    if (at != std::string::npos) out.replace(at, 2, reason);
    return out;
}

}  // namespace

bool WNDMain::GenerateXML() {
    try {
        if (!FileCommands::FileIsOK(SiteMapFolder)) {
            rt::Alerts::MsgBox(kNoFolderHeadline, kNoFolderText);
            return false;
        }
        if (!MyLinksDB || !MyLinksDB->DatabaseExists()) return false;
        rt::XmlDocument doc;
        std::unique_ptr<rt::RecordSet> rows = MyLinksDB->SelectLinksForMap();
        if (!rows) return false;
        SitemapWriter::Counts counts = SitemapWriter::Build(doc, *rows, [] { rt::Thread::Yield(); });
        rows.reset();
        MyLinksDB->WriteOptionsToDB();

        // Judged by the writer's own result: an old file of the same name proves nothing.
        rt::FolderItem file = SiteMapFolder.Child(SitemapWriter::kFileName);
        std::string error;
        if (SitemapWriter::Save(doc, file, &error)) {
            // The project, not the sitemap, goes to the top of Open Recent.
            RecentItems::Add(MyLinksDB->DataBaseFile);
            SiteMapFile = file;
            lblSitemapLocation->setText(QString::fromStdString(FileCommands::GetDisplayPath(file)));
            rt::SetMacTypeAndCreator(file.NativePath(), "TEXT", "KVRX");
            setPublishButtonsEnabled(true);
            // The file is complete as far as the protocol allows; what it cannot hold is said.
            if (counts.leftOut > 0) rt::Alerts::MsgBox(kLeftOutHeadline, leftOutText(counts.leftOut));
            return true;
        }
        rt::Alerts::Beep();
        rt::Alerts::MsgBox(kNotWrittenHeadline, kNotWrittenText);
        setPublishButtonsEnabled(false);
        return false;
    } catch (...) {
        RuntimeExceptionPlus::Cascade("WNDMain.GenerateXML");
    }
}

void WNDMain::setPublishButtonsEnabled(bool enabled) {
    for (QPushButton* b : {btnRevealInFinder, BtnUpload, PushButton1, btnNotify}) b->setEnabled(enabled);
}

std::string WNDMain::GetSiteMapURL() {
    if (!FileCommands::FileIsOK(SiteMapFile)) return {};
    std::string base = CurrentURL;
    if (!base.empty() && base.back() == '/') base.pop_back();
    // The address goes to servers that know an international host by its ASCII form only.
    return mURLs::AsciiHostURL(base + "/" + SiteMapFile.Name());
}

void WNDMain::PushButton7_Action() {
    if (GenerateXML()) GoToNextPanel();
}

void WNDMain::btnRevealInFinder_Action() {
    FileCommands::RevealInFinder(SiteMapFile);
    AppleEvents::ActivateFinder();
}

void WNDMain::BtnUpload_Action() {
    if (!FileCommands::FileIsOK(SiteMapFile)) return;
    WNDFTPUpload::Instance().ShowMe(CurrentURL, SiteMapFile, this);
}

void WNDMain::PushButton1_Action() {
    std::string url = GetSiteMapURL();
    if (url.empty()) return;
    HTTPTester->CheckMode = HTTPbasicTester::TestSitemap;
    HTTPTester->GetHeaders(url, kTestTimeoutSeconds);
}

void WNDMain::btnNotify_Action() {
    if (!MyLinksDB) return;
    if (rt::Val(MyLinksDB->GetOption("HasAccount")) < 1) {
        if (!rt::Alerts::AskYesNo(kAccountQuestion, kAccountTitle)) return;
        rt::Desktop::OpenURL(SearchEngine::AccountPageURL());
        MyLinksDB->AddOption("HasAccount", "1");
        // The connection stays open: the Edit Links list and the writer go on using it.
        if (MyLinksDB->DatabaseExists()) MyLinksDB->WriteOptionsToDB();
        return;
    }
    std::string url = GetSiteMapURL();
    if (url.empty()) return;   // nothing is announced before a sitemap is written
    HTTPTester->CheckMode = HTTPbasicTester::Notify;
    HTTPTester->Get(SearchEngine::PingURL(url), Preferences::Timeout());
}

void WNDMain::showPublishFailure(const std::string& reason) {
    if (HTTPTester->CheckMode == HTTPbasicTester::TestSitemap)
        rt::Alerts::MsgBox(kTestFailedHeadline, withReason(kTestFailedText, reason));
    else
        rt::Alerts::MsgBox(kNotifyFailedHeadline, withReason(kNotifyFailedText, reason));
}

void WNDMain::HTTPTester_GotHeaders(int code, std::shared_ptr<HTTPHeaders>, bool informational, bool) {
    // An interim reply is followed by the real one.
    if (informational) return;
    // Only the status matters: the request ends here, so no body is read.
    HTTPTester->Close();
    if (code == 200) {
        if (HTTPTester->CheckMode == HTTPbasicTester::TestSitemap)
            rt::Alerts::MsgBox(kTestOKHeadline, kTestOKText);
        else
            rt::Alerts::MsgBox(kNotifyOKHeadline, kNotifyOKText);
        return;
    }
    rt::Alerts::Beep();
    showPublishFailure(std::to_string(code));
}

void WNDMain::HTTPTester_ProtocolError(int code, std::shared_ptr<HTTPHeaders>) {
    rt::Alerts::Beep();
    showPublishFailure(std::to_string(code));
}

void WNDMain::HTTPTester_OperationError(const std::string& message, bool) {
    // This failure's own message: the status of an earlier reply says nothing about it.
    showPublishFailure(message);
}

void WNDMain::HTTPTester_TCPError(int code) { showPublishFailure(connectionFailedReason(code)); }

void WNDMain::HTTPTester_TimedOut() { showPublishFailure(kTimedOutReason); }
