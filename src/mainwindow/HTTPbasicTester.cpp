#include "mainwindow/HTTPbasicTester.h"

void HTTPbasicTester::GotHeaders(int code, std::shared_ptr<HTTPHeaders> headers, bool informational,
                                 bool headersOnly) {
    if (OnGotHeaders) OnGotHeaders(code, std::move(headers), informational, headersOnly);
}

void HTTPbasicTester::ProtocolError(int code, std::shared_ptr<HTTPHeaders> headers) {
    if (OnProtocolError) OnProtocolError(code, std::move(headers));
}

void HTTPbasicTester::OperationError(const std::string& message, bool fatal) {
    if (OnOperationError) OnOperationError(message, fatal);
}

void HTTPbasicTester::TCPError(int code) {
    if (OnTCPError) OnTCPError(code);
}

void HTTPbasicTester::TimedOut() {
    // The client leaves a request that timed out to its owner: end it here, so a late reply
    // cannot be taken for the answer to the next request.
    Close();
    if (OnTimedOut) OnTimedOut();
}
