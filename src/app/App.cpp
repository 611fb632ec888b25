/*
 * Holds the single application object, recorded in a static pointer by its constructor and cleared
 * only by its own destructor. Open loads the preferences first, because the version check and the
 * Sites folder come after and the check reads a preference. Close saves once, guarded by mClosed,
 * and Quit runs it before the quit hook. The menu commands hand off to the services and return
 * false. FileTypes recognises project files by a name ending and the SQLite header, and error
 * reports are shown one at a time through gReport.
 */
#include "app/App.h"

#include <QApplication>
#include <QAbstractEventDispatcher>
#include <QFileDialog>
#include <QPointer>
#include <cerrno>
#include <cstring>

#include "app/AboutWindow.h"
#include "app/RecentItems.h"
#include "app/VersionCheck.h"
#include "app/WNDPreferences.h"
#include "app/WNDReportIssue.h"
#include "app/core/Preferences.h"
#include "app/core/Version.h"
#include "controls/FileHelpers.h"
#include "platform/runtime/Alerts.h"
#include "platform/runtime/Desktop.h"
#include "platform/runtime/EventLoop.h"
#include "platform/runtime/Text.h"

FileType FileTypes::pText;
FileType FileTypes::pSitemapLinks;

// Assigns both types on every call, text first; until this runs both hold empty strings.
void FileTypes::Register() {
    pText = FileType{"text", "", "TEXT", "R*ch"};
    pSitemapLinks = FileType{"Sitemap Links", "", "MPSL", "MPSA"};
}

bool FileTypes::IsSQLiteFile(const rt::FolderItem& file, int* readError) {
    // sizeof counts the terminating zero, so 16 bytes are read and compared; a file shorter than
    // that yields a shorter string and fails.
    static constexpr char kSQLiteHeader[] = "SQLite format 3";   // with its terminating zero
    if (readError) *readError = 0;
    if (!file.IsSet() || !file.Exists() || file.Directory()) return false;
    // Cleared so a value left over from an earlier call is not reported as this open's reason.
    errno = 0;
    auto stream = rt::BinaryStream::Open(file);
    if (!stream) {
        // A link that leads nowhere is no project either; any other failure has a reason worth
        // telling (no permission, a failing disk).
        const int code = errno;
        const bool nothingThere = code == rt::kNotARegularFile || code == ENOENT || code == ENOTDIR || code == ELOOP;
        // A failure that set no errno is still reported, as EIO, so a caller can tell it from "not
        // there".
        if (readError && !nothingThere) *readError = code ? code : EIO;
        return false;
    }
    const std::string header = stream->Read(sizeof kSQLiteHeader);
    // A read error is reported but does not decide the answer, which still comes from comparing
    // whatever bytes were read.
    if (stream->Error() && readError) *readError = errno ? errno : EIO;
    return header == std::string(kSQLiteHeader, sizeof kSQLiteHeader);
}

bool FileTypes::IsSitemapLinks(const rt::FolderItem& file) {
    static constexpr char kProfileEnding[] = " Profile";
    const std::string name = file.Name();
    const size_t ending = std::strlen(kProfileEnding);
    // The name must be strictly longer than the 8-character ending, so a file named just "
    // Profile" is rejected before any file access.
    if (name.size() <= ending || name.compare(name.size() - ending, ending, kProfileEnding) != 0) return false;
    return IsSQLiteFile(file);
}

namespace {

// A function-local static, so it starts empty (the dialog is used) until SetFileChooser installs
// one.
App::FileChooser& chooser() {
    static App::FileChooser c;
    return c;
}

int gReportsShown = 0;
QPointer<WNDReportIssue> gReport;

}  // namespace

App* App::sInstance = nullptr;

App::App() { sInstance = this; }

App::~App() {
    if (sInstance == this) sInstance = nullptr;
}

App* App::Instance() { return sInstance; }

bool App::UnhandledException(std::exception_ptr error) {
    // One report at a time: an error raised while the report window is up (its own modal loop
    // still runs timers and sockets) would otherwise stack a window on a window. Such an error
    // is already covered by the report the user is looking at.
    if (gReport) return true;
    // askToSend runs while gReport is set, so a nested call during it returns at once; the count
    // rises even then only for this outer report.
    auto* report = new WNDReportIssue(nullptr);
    gReport = report;
    ++gReportsShown;
    report->askToSend(error, "Unknown Source");
    // Cleared before disposal, so ReportShowing is already false once the window is being
    // disposed.
    gReport = nullptr;
    rt::DisposeQObject(report);
    return true;
}

int App::ReportsShown() { return gReportsShown; }
bool App::ReportShowing() { return !gReport.isNull(); }

void App::OpenDocument(const rt::FolderItem& file) {
    // With no hook installed nothing opens, but the file is still added to the recent items.
    if (MainWindowOpen) MainWindowOpen(file);
    // Whatever became of the opening, the file joins the recent items.
    RecentItems::Add(file);
}

void App::Close() {
    // Quitting happens once, whichever way the program ends.
    if (mClosed) return;
    mClosed = true;
    // Preferences are saved before the recent items, in that fixed order.
    Preferences::Save();
    RecentItems::SaveItems();
}

void App::Quit() {
    Close();
    if (QuitApplication) QuitApplication();
}

void App::Open() {
    Preferences::Load();
    CreateSitesDirectory();
    // The default is used when the preference was never stored.
    if (Preferences::BooleanValue(Preferences::Keys::CheckVersion, Preferences::Defaults::CheckVersion))
        OnOpenVersionCheck::Start(VersionCheck::DocumentURL(), LongVersion());
    RecentItems::LoadItems();
}

// The about box opens without the credits field.
bool App::AppleAbout() {
    AboutWindow::Instance()->Show(false);
    return false;
}

bool App::FileNew() {
    if (MainWindowReset) MainWindowReset();
    return false;
}

bool App::EditPreferences() {
    ShowPreferences();
    return false;
}

bool App::Fileopen() {
    OPenSiteMapFile();
    return false;
}

bool App::HelpMapsmith() {
    OpenHelp();
    return false;
}

bool App::HelpKnowledgebase() {
    ShowInWeb(KnowledgebaseURL(), "");
    return false;
}

bool App::HelpOnline() {
    ShowInWeb(ForumURL(), "");
    return false;
}

// Both addresses are built from the maker host on each call, over plain http.
std::string App::KnowledgebaseURL() { return "http://" + VersionCheck::MakerHost() + "/knowledgebase/mapsmith/"; }
std::string App::ForumURL() { return "http://" + VersionCheck::MakerHost() + "/forums/"; }

bool App::CreateSitesDirectory() {
    rt::FolderItem documents = rt::SpecialFolder::Documents();
    // A missing or non-folder Documents gives an alert and leaves SIteFolder unchanged.
    if (!documents.IsSet() || !documents.Exists() || !documents.Directory()) {
        rt::Alerts::MsgBox("Unable To Find Documents Folder\n\nYour Documents folder could not be found in your Home directory.");
        return false;
    }
    rt::FolderItem sites = documents.Child(kSitesFolderName);
    // An existing item with the folder's name is taken as it is, without creating anything.
    if (sites.Exists()) {
        SIteFolder = sites;
        return true;
    }
    if (!sites.CreateAsFolder()) {
        rt::Alerts::MsgBox(
            "Unable to create a Sitemap Folder\n\nA Sitemaps Folder could not be created in your Documents "
            "folder. Ensure that you have the correct file permissions and try again.");
        return false;
    }
    SIteFolder = sites;
    return true;
}

void App::ShowPreferences() { WNDPreferences::Instance()->ShowMe(); }

std::string App::ApplicationIdentifier() { return Preferences::kApplicationIdentifier; }

void App::ShowInWeb(const std::string& url, const std::string& prompt) {
    // Only the first "^0" is replaced: with url U, "Open ^0 now?" becomes "Open U now?". A prompt
    // without "^0" is used unchanged.
    std::string text = prompt.empty() ? std::string("Would you like to open, ^0 in your web browser?") : prompt;
    size_t at = text.find("^0");
    if (at != std::string::npos) text.replace(at, 2, url);
    if (rt::Alerts::AskYesNo("Would You Like to Open the following URL in your Web browser?\n\n" + text))
        rt::Desktop::OpenURL(url);
}

void App::SetFileChooser(FileChooser c) { chooser() = std::move(c); }

void App::OPenSiteMapFile() {
    static constexpr char kPrompt[] = "Select a sitemap project file";
    std::optional<rt::FolderItem> chosen;
    if (chooser()) {
        chosen = chooser()(kPrompt);
    } else {
        // The dialog starts in the Sites folder once it is set; otherwise Qt chooses the start.
        QString start = SIteFolder.IsSet() ? QString::fromStdString(SIteFolder.NativePath()) : QString();
        // A desktop's own file dialog may need the GLib event loop to run; under the plain
        // dispatcher the program uses Qt's own dialog.
        const bool glibLoop = QCoreApplication::eventDispatcher() &&
                              QCoreApplication::eventDispatcher()->inherits("QEventDispatcherGlib");
        // The filter shows only names ending in "Profile"; the file's contents are not checked
        // here.
        QString path = QFileDialog::getOpenFileName(
            nullptr, kPrompt, start, QString::fromStdString(FileTypes::pSitemapLinks.Name) + " (*Profile)", nullptr,
            glibLoop ? QFileDialog::Options() : QFileDialog::DontUseNativeDialog);
        if (!path.isEmpty()) chosen = rt::FolderItem(path.toStdString());
    }
    // A cancelled choice, or a chosen item that is not set, opens nothing and adds no recent item.
    if (chosen && chosen->IsSet()) OpenDocument(*chosen);
}

void App::OpenHelp() {
    rt::FolderItem help = rt::SpecialFolder::ApplicationFolder().Child(kHelpDocument);
    // When FileIsOK rejects the help file, the request ends silently.
    if (!FileCommands::FileIsOK(help)) return;
    rt::Desktop::OpenDocument(help.NativePath());
}

std::string App::ShortVersion() { return AppVersion::Short(); }
std::string App::LongVersion() { return AppVersion::Long(); }
