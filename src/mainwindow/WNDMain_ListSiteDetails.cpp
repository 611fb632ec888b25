// After a scan: the project file reopened by the window, the filter rules' set actions and
// the default values applied, and the pages listed on "Edit Links".
#include "mainwindow/WNDMain.h"

bool WNDMain::ListSiteDetails(bool applyFilters) { return false; }
