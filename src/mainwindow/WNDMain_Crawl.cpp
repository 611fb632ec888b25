// Filled in by the crawl-control work: the scan, the messages of the crawl thread, the
// dispatch timer and the "Pages Found" counters.
#include "mainwindow/WNDMain.h"

bool WNDMain::StartCheck() { return false; }
MessageValue WNDMain::ReceiveMessage(const std::string& name, const MessageValue& value) { return std::nullopt; }
void WNDMain::TMR_Action() {}
void WNDMain::TMR_AbortCheck() {}
void WNDMain::PushButton2_Action() {}
void WNDMain::PushButton3_Action() {}
void WNDMain::LBLLinksChecked_Added(int amount) {}
void WNDMain::LBLTotalLinks_Added(int amount) {}
