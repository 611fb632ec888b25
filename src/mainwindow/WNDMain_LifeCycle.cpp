// A project's life in the window: a new project folder from the typed address, the reset for
// a new project, and opening a saved project file.
#include <algorithm>
#include <cstring>

#include "app/App.h"
#include "app/core/RuntimeExceptionPlus.h"
#include "controls/FileHelpers.h"
#include "crawler/CollectURLs.h"
#include "crawler/core/mURLs.h"
#include "mainwindow/WNDMain.h"
#include "platform/runtime/Alerts.h"
#include "platform/runtime/Thread.h"
#include "store/LinkFilter.h"
#include "store/SiteURLS.h"

namespace {

constexpr char kCannotCreate[] =
    "Unable To Create A New Sitemap\n\nA Sitemap could not be created because a proper URL was not entered. "
    "Check the format of your URL and try again.";

// A folder name is one file name of at most this many bytes.
constexpr size_t kNameMax = 255;
// What the project's files add to the folder's name: the counter (" " and up to six digits),
// the project file's " Profile" and the database's "-journal" beside it.
constexpr size_t kCounterRoom = 7;
constexpr size_t kProfileRoom = sizeof(" Profile") - 1 + sizeof("-journal") - 1;
constexpr int kCounterMax = 999999;
// The database library opens no path longer than this (its journal's path included); the
// project file's path holds the folder's name twice.
constexpr size_t kDatabasePathMax = 511;

// The most bytes the name before the counter may have for a project in `sites`.
size_t nameRoom(const rt::FolderItem& sites) {
    size_t room = kNameMax - kCounterRoom - kProfileRoom;
    const size_t fixed = sites.NativePath().size() + 2 + kProfileRoom + 2 * kCounterRoom;   // two "/"
    const size_t pathRoom = fixed >= kDatabasePathMax ? 0 : (kDatabasePathMax - fixed) / 2;
    return std::min(room, pathRoom);
}

// The first `count` characters of UTF-8 text (a broken sequence counts byte by byte).
std::string firstCharacters(const std::string& text, size_t count) {
    size_t i = 0, n = 0;
    while (i < text.size() && n < count) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
        if (i + len > text.size()) len = 1;
        i += len;
        ++n;
    }
    return text.substr(0, i);
}

// UTF-8 text cut to at most `bytes` bytes without splitting a character.
std::string cutToBytes(const std::string& text, size_t bytes) {
    if (text.size() <= bytes) return text;
    size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

// The authority of an address carries a user part ("user:password@host").
bool hasUserPart(const std::string& typed) { return mURLs::GetBaseName(typed).find('@') != std::string::npos; }

}  // namespace

std::string WNDMain::ProjectFolderName(const std::string& typed, size_t maxBytes) {
    std::string base = mURLs::GetBaseName(typed);
    // A name the file system would read as something else, or one a user could not type back.
    if (base.empty() || base == "." || base == "..") return {};
    for (unsigned char c : base)
        if (c < 0x20 || c == 0x7F) return {};
    return cutToBytes(firstCharacters(base, 245), std::min(maxBytes, kNameMax - kCounterRoom - kProfileRoom));
}

bool WNDMain::CreateNewSiteMap() {
    try {
        // The project file's name belongs to the folder: a new folder has no file yet.
        SiteMapFolder = rt::FolderItem();
        DBName.clear();
        const std::string typed = txtURLToCheck->text().toStdString();
        CurrentURL = mURLs::AddWWWToURL(typed);
        // An address with a user part would carry its password into the folder's name, the
        // project and everything published from it.
        if (!mURLs::ProperURL(CurrentURL) || hasUserPart(typed)) {
            rt::Alerts::Beep();
            rt::Alerts::MsgBox(kCannotCreate);
            return false;
        }
        if (ProjectFolderName(typed).empty()) {
            rt::Alerts::MsgBox(kCannotCreate);
            return false;
        }
        App* app = App::Instance();
        if (!app) return false;
        if (!FileCommands::FileIsOK(app->SIteFolder)) {
            if (!app->CreateSitesDirectory()) return false;
        }
        const std::string name = ProjectFolderName(typed, nameRoom(app->SIteFolder));
        rt::FolderItem folder = app->SIteFolder.Child(name);
        int n = 0;
        bool roomLeft = true;
        while (FileCommands::FileIsOK(folder)) {
            if (++n > kCounterMax) {
                roomLeft = false;
                break;
            }
            folder = app->SIteFolder.Child(name + " " + std::to_string(n));
            rt::Thread::Yield();
        }
        if (!roomLeft || name.empty() || !folder.CreateAsFolder() || folder.LastErrorCode() != 0) {
            rt::Alerts::MsgBox(
                "Unable to create a Sitemap Folder\n\nA Sitemaps folder could not be created in your Documents "
                "folder. Make sure you have the correct permissions to create folders and write to your hard "
                "disk.");
            rt::Alerts::Beep();
            return false;
        }
        SiteMapFolder = folder;
        MapOpened = true;
        txtMyWebsite->setText(QString::fromStdString(CurrentURL));
        return true;
    } catch (...) {
        RuntimeExceptionPlus::Cascade("WNDMain.CreateNewSitemap");
    }
}

void WNDMain::Init() {
    // A scan still going would keep writing into the project being left and keep feeding this
    // window: it ends first (its thread's connection committed and closed).
    mScan.End();
    setScanPhase(ScanPhase::Idle);
    if (MyLinksDB && MyLinksDB->DatabaseExists()) MyLinksDB->SaveDB();
    TMR.SetMode(rt::Timer::ModeOff);
    TabPanel1->SetValue(TabWebSite);
    GLOBALS::STOPThreads = false;
    TabPanel1->SetEnabled(TabWebSite, true);
    for (int32_t tab = TabFilters; tab < kTabCount; ++tab) TabPanel1->SetEnabled(tab, false);
    CurrentURL.clear();
    txtMyWebsite->clear();
    SiteMapFolder = rt::FolderItem();
    SiteMapFile = rt::FolderItem();
    mFilter::RemoveAllFilters();
    LBFilters->DeleteAllRows();
    MapOpened = false;
}

void WNDMain::OpenFIle(const rt::FolderItem& file) {
    try {
        if (MyLinksDB && MyLinksDB->DatabaseExists()) {
            if (!rt::Alerts::AskYesNo(
                    "Are you sure you want to open the Sitemap file?\n\nYou currently have a Sitemap file opened "
                    "and are about to load a new Sitemap file. Would you like to continue?"))
                return;
            if (MyLinksDB->DatabaseExists()) MyLinksDB->SaveDB();
        }
        Init();
        // A file that is gone, or that is not a database at all, is reported before anything
        // connects to it: nothing is written into a file that is not a project.
        if (!file.IsSet() || !file.Exists() || file.Directory()) {
            rt::Alerts::Beep();
            rt::Alerts::MsgBox("Unable To Open The Sitemap File\n\nThe Sitemap file \"" + file.Name() +
                               "\" could not be found. It may have been moved or deleted.");
            return;
        }
        // (A pipe, socket or device is not a project either, and is never opened: reading
        // one could wait for ever.) A project the user may not read says why.
        int readError = 0;
        if (!FileTypes::IsSQLiteFile(file, &readError)) {
            rt::Alerts::Beep();
            const std::string why = readError != 0 ? std::string("could not be opened: ") + std::strerror(readError) + "."
                                                   : std::string("is not a Sitemap profile.");
            rt::Alerts::MsgBox("Unable To Open The Sitemap File\n\nThe file \"" + file.Name() + "\" " + why);
            return;
        }
        MyLinksDB = std::make_shared<SiteURLS>();
        MyLinksDB->NewDB(file);
        if (MyLinksDB->LastErrorCode != 0) {
            MyLinksDB.reset();
            return;
        }
        CurrentURL = MyLinksDB->GetOption("CurrentURL");
        if (CurrentURL.empty()) {
            rt::Alerts::Beep();
            rt::Alerts::MsgBox(
                "Unable to Find A Url\n\nUnable to find the url associated with the sitemap profile you are trying "
                "to open. You will have to create a new sitemap for this url.");
            // The file is let go untouched: saving it later would write options into it.
            MyLinksDB->CloseDB();
            MyLinksDB.reset();
            return;
        }
        SiteMapFolder = file.Parent();
        DBName = file.Name();
        txtMyWebsite->setText(QString::fromStdString(CurrentURL));
        MyLinksDB->ReadFilters();
        for (const auto& rule : GLOBALS::Filters) {
            LBFilters->AddRow("");
            int row = LBFilters->LastIndex();
            LBFilters->SetCell(row, 1, QString::fromStdString(rule->GetActionString()));
            LBFilters->SetCell(row, 2, QString::fromStdString(rule->GetConditionString()));
            rt::Thread::Yield();
        }
        GoToPanel(TabEditLinks);
        ListSiteDetails(false);
    } catch (...) {
        RuntimeExceptionPlus::Cascade("WNDMain.OpenFile");
    }
}
