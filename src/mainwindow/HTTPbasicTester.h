#pragma once
// The main window's HTTP tester: one HTTP client that asks the web server for the sitemap
// (HEAD) and tells the search engine about it (GET). CheckMode says which of the two the
// request in flight is for; the window's handlers read it when the reply comes. The window
// makes one with itself as owner when it is made and keeps it for its life.
//
// Only the outcome of a request matters here, never a body: each outcome goes to one of the
// owner's HTTPTester_ handlers.
#include <cstdint>
#include <memory>
#include <string>

#include "crawler/http/BasicHTTP.h"

class WNDMain;

class HTTPbasicTester : public BasicHTTP {
public:
    enum Mode : int32_t { None = 0, TestSitemap = 1, Notify = 2 };

    explicit HTTPbasicTester(WNDMain* owner) : mOwner(owner) {}

    int32_t CheckMode = None;

protected:
    void GotHeaders(int code, std::shared_ptr<HTTPHeaders> headers, bool informational, bool headersOnly) override;
    void ProtocolError(int code, std::shared_ptr<HTTPHeaders> headers) override;
    void OperationError(const std::string& message, bool fatal) override;
    // A request whose connection failed or whose reply never came.
    void TCPError(int code) override;
    void TimedOut() override;

private:
    WNDMain* mOwner;
};
