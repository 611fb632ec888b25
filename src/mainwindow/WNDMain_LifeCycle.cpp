// A project's life in the window: a new project folder from the typed address, the reset for
// a new project, and opening a saved project file.
#include "mainwindow/WNDMain.h"

#include "store/LinkFilter.h"
#include "store/SiteURLS.h"

bool WNDMain::CreateNewSiteMap() { return false; }

void WNDMain::Init() {
    if (MyLinksDB && MyLinksDB->DatabaseExists()) MyLinksDB->SaveDB();
    TMR.SetMode(rt::Timer::ModeOff);
    TabPanel1->SetValue(TabWebSite);
    GLOBALS::STOPThreads = false;
    TabPanel1->SetEnabled(TabWebSite, true);
    for (int32_t tab = TabFilters; tab < kTabCount; ++tab) TabPanel1->SetEnabled(tab, false);
    CurrentURL.clear();
    SiteMapFolder = rt::FolderItem();
    SiteMapFile = rt::FolderItem();
    mFilter::RemoveAllFilters();
    LBFilters->DeleteAllRows();
    MapOpened = false;
}

void WNDMain::OpenFIle(const rt::FolderItem& file) {}

std::string WNDMain::ProjectFolderName(const std::string& typed) { return {}; }
