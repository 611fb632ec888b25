// The "Filters" tab: the list of the open project's rules (row i shows rule i of
// GLOBALS::Filters), its delete icons and the add/remove pair under it.
#include <QPainter>

#include "app/core/RuntimeExceptionPlus.h"
#include "controls/FileHelpers.h"
#include "crawler/GLOBALS.h"
#include "mainwindow/WNDMain.h"
#include "platform/runtime/Alerts.h"
#include "store/LinkFilter.h"
#include "store/WNDFilter.h"

void WNDMain::LBFilters_Change() {
    ARFilters->SetRemoveEnabled(LBFilters->SelCount() == 1);
}

bool WNDMain::LBFilters_CellClick(int row, int column, int, int) {
    if (column != 0) return false;
    const int before = LBFilters->ListCount();
    DeleteSelectedFilter(row);
    // After a delete the selection is the row that took the deleted one's place (or the new
    // last row); the list's own handling of the click would select what now lies under the
    // pointer, or nothing below the last row, so the click ends here. Otherwise the list goes
    // on with its own handling (the selection).
    return LBFilters->ListCount() != before;
}

bool WNDMain::LBFilters_CellBackgroundPaint(CellGraphics& g, int row, int column) {
    if (column != 0 || row < 0 || row >= LBFilters->ListCount()) return false;
    if (const PicturePtr& icon = Resources::DeleteIcon)
        icon->DrawAt(g.Painter, (g.Width - icon->Width()) / 2, (g.Height - icon->Height()) / 2);
    return true;
}

void WNDMain::ARFilters_Open() {
    // The pair enables both halves as it opens; nothing is selected yet.
    ARFilters->SetRemoveEnabled(false);
}

void WNDMain::ARFilters_Add() {
    WNDFilter::Instance()->ShowModalWithin(this, LBFilters);
}

void WNDMain::ARFilters_Remove() {
    if (LBFilters->SelCount() == 1) {
        DeleteSelectedFilter(LBFilters->ListIndex());
    } else {
        rt::Alerts::Beep();
    }
}

void WNDMain::DeleteSelectedFilter(int32_t index) {
    try {
        // Rule and row go together or not at all: the list must keep showing rule i in row i.
        const bool inRange = index >= 0 && index < LBFilters->ListCount() &&
                             static_cast<size_t>(index) < GLOBALS::Filters.size();
        if (LBFilters->SelCount() != 1 || !inRange) {
            rt::Alerts::Beep();
            return;
        }
        GLOBALS::Filters.erase(GLOBALS::Filters.begin() + index);
        LBFilters->RemoveSingleRow(index);
    } catch (...) {
        RuntimeExceptionPlus::Cascade("WNDMain.DeleteSelectedFilter");
    }
}
