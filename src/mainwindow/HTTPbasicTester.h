#pragma once
// The main window's HTTP tester: one HTTP client that asks the web server for the sitemap
// (HEAD) and tells the search engine about it (GET). CheckMode says which of the two the
// request in flight is for; the window's handlers read it when the reply comes.
//
// Only the outcome of a request matters here, never a body: each outcome is handed to the
// window through one of the hooks below, which the window sets when it makes the tester.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "crawler/http/BasicHTTP.h"

class HTTPbasicTester : public BasicHTTP {
public:
    enum Mode : int32_t { None = 0, TestSitemap = 1, Notify = 2 };

    int32_t CheckMode = None;

    std::function<void(int code, std::shared_ptr<HTTPHeaders> headers, bool informational, bool headersOnly)>
        OnGotHeaders;
    std::function<void(int code, std::shared_ptr<HTTPHeaders> headers)> OnProtocolError;
    std::function<void(const std::string& message, bool fatal)> OnOperationError;
    // A request whose connection failed or whose reply never came.
    std::function<void(int code)> OnTCPError;
    std::function<void()> OnTimedOut;

protected:
    void GotHeaders(int code, std::shared_ptr<HTTPHeaders> headers, bool informational, bool headersOnly) override;
    void ProtocolError(int code, std::shared_ptr<HTTPHeaders> headers) override;
    void OperationError(const std::string& message, bool fatal) override;
    void TCPError(int code) override;
    void TimedOut() override;
};
