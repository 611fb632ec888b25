// Filled in by the edit-links work: the "Edit Links" list and its buttons.
#include "mainwindow/WNDMain.h"

void WNDMain::LBData_DoubleClick() {}
void WNDMain::LBData_CellMouseExit(int row, int column) {}
void WNDMain::LBData_CellMouseEnter(int row, int column) {}
void WNDMain::LBData_CellMouseOut() {}
void WNDMain::LBData_Change() {}
void WNDMain::LBData_CellOptionChange(int row, int column) {}
void WNDMain::LBData_Open() {}
void WNDMain::btnEdit_Open() {}
void WNDMain::btnEdit_Action() {}
void WNDMain::ARURL_Open() {}
void WNDMain::ARURL_Remove() {}
void WNDMain::ARURL_Add() {}
