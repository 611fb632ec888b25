// Filled in by the publishing work: the sitemap file and the "Publish Sitemap" tab.
#include "mainwindow/WNDMain.h"

#include "mainwindow/HTTPbasicTester.h"

bool WNDMain::GenerateXML() { return false; }
std::string WNDMain::GetSiteMapURL() { return {}; }
void WNDMain::PushButton7_Action() {}
void WNDMain::btnRevealInFinder_Action() {}
void WNDMain::BtnUpload_Action() {}
void WNDMain::PushButton1_Action() {}
void WNDMain::btnNotify_Action() {}
void WNDMain::HTTPTester_ProtocolError(int code, std::shared_ptr<HTTPHeaders> headers) {}
void WNDMain::HTTPTester_OperationError(const std::string& message, bool fatal) {}
void WNDMain::HTTPTester_GotHeaders(int code, std::shared_ptr<HTTPHeaders> headers, bool informational,
                                    bool headersOnly) {}
