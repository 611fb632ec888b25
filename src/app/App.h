#pragma once
// The application object: one for the whole run, made at start. It receives the program's
// own events (start, quit, a document to open, an error nobody caught) and offers the rest of
// the program the Sites folder, the application identifier, the browser question, the Open
// dialog for project files and the help document.
//
// The application object sits below the main window: it reaches the window only through the
// two hooks the start-up installs (MainWindowOpen, MainWindowReset).
#include <QObject>
#include <exception>
#include <functional>
#include <optional>
#include <string>

#include "platform/runtime/FolderItem.h"

// The two document kinds the program knows.
struct FileType {
    std::string Name;
    std::string Extensions;   // none: empty
    std::string MacType;
    std::string MacCreator;
};

namespace FileTypes {
extern FileType pText;           // "text"
extern FileType pSitemapLinks;   // "Sitemap Links": the project file
// Makes both, "text" first (program start).
void Register();
// True when the file is a project file: an SQLite database whose name ends in " Profile"
// (the name the crawl gives it). Linux keeps no type codes, so the header and the name stand
// in for them.
bool IsSitemapLinks(const rt::FolderItem& file);
// True when the file is a regular file that begins with the SQLite database header. A pipe,
// socket or device is not one, and is never opened. When such a file is there but cannot be
// read (no permission, say), `readError` (if given) gets the reason's errno; otherwise 0.
bool IsSQLiteFile(const rt::FolderItem& file, int* readError = nullptr);
}  // namespace FileTypes

class App : public QObject {
    Q_OBJECT
public:
    App();
    ~App() override;

    // The application object, or nullptr before it is made.
    static App* Instance();

    // The Sites folder ("Mapsmith Maps" in the Documents folder); empty until
    // CreateSitesDirectory has succeeded.
    rt::FolderItem SIteFolder;

    // --- Events --------------------------------------------------------------------------------
    // An error nobody caught: the error report window (one at a time); always true, so the
    // program goes on.
    bool UnhandledException(std::exception_ptr error);
    // A project file to open: the main window opens it, then it joins the recent items.
    void OpenDocument(const rt::FolderItem& file);
    // Quitting: preferences saved, then the recent items.
    void Close();
    // Start: preferences, Sites folder, version check, recent items.
    void Open();
    // The program ends (its main window was closed): Close, then the event loop is left.
    void Quit();
    bool Closed() const { return mClosed; }

    // --- Menu commands (each returns false) -----------------------------------------------------
    bool AppleAbout();
    bool FileNew();
    bool EditPreferences();
    bool Fileopen();
    bool HelpMapsmith();
    bool HelpKnowledgebase();
    bool HelpOnline();

    // --- Services ------------------------------------------------------------------------------
    bool CreateSitesDirectory();
    void NewSiteMap() {}
    void ShowPreferences();
    static std::string ApplicationIdentifier();
    // Asks whether to open url in the web browser; an empty prompt uses the standard one.
    void ShowInWeb(const std::string& url, const std::string& prompt);
    // The Open dialog for a project file; a chosen file goes to OpenDocument.
    void OPenSiteMapFile();
    // Opens "Welcome to BRINDLE Mapsmith.pdf" beside the program when it is there.
    void OpenHelp();

    // The program's version: the short form "1.0.0" (the HTTP user agent) and the long one
    // "1.0.0" plus any build suffix (about box, error report, version check).
    static std::string ShortVersion();
    static std::string LongVersion();

    // Addresses on the maker's web server.
    static std::string KnowledgebaseURL();
    static std::string ForumURL();
    static constexpr char kHelpDocument[] = "Welcome to BRINDLE Mapsmith.pdf";
    static constexpr char kSitesFolderName[] = "Mapsmith Maps";

    // --- Hooks ---------------------------------------------------------------------------------
    // Installed by the start-up: open a project file in the main window, and reset it.
    std::function<void(const rt::FolderItem&)> MainWindowOpen;
    std::function<void()> MainWindowReset;
    // Installed by the program's entry: leaves the event loop.
    std::function<void()> QuitApplication;

    // The Open dialog: given the prompt, the chosen file or nothing when cancelled. The
    // program uses a Qt file dialog; tests install their own chooser (nullptr: the dialog).
    using FileChooser = std::function<std::optional<rt::FolderItem>(const std::string& prompt)>;
    static void SetFileChooser(FileChooser chooser);

    // The error report windows shown so far and the one showing now (for tests).
    static int ReportsShown();
    static bool ReportShowing();

private:
    bool mClosed = false;
    static App* sInstance;
};
