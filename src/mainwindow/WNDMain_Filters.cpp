// Filled in by the filters work: the "Filters" tab's list and its add and remove buttons.
#include "mainwindow/WNDMain.h"

void WNDMain::LBFilters_Change() {}
bool WNDMain::LBFilters_CellClick(int row, int column, int x, int y) { return false; }
bool WNDMain::LBFilters_CellBackgroundPaint(CellGraphics& g, int row, int column) { return false; }
void WNDMain::ARFilters_Open() {}
void WNDMain::ARFilters_Remove() {}
void WNDMain::ARFilters_Add() {}
void WNDMain::DeleteSelectedFilter(int32_t index) {}
