#include "mainwindow/HTTPbasicTester.h"

#include "mainwindow/WNDMain.h"
#include "platform/runtime/EventLoop.h"

// The events arrive from the socket's own callbacks; an error raised in a handler goes to the
// program's report of unhandled errors like any other event's.

void HTTPbasicTester::GotHeaders(int code, std::shared_ptr<HTTPHeaders> headers, bool informational,
                                 bool headersOnly) {
    if (!mOwner) return;
    rt::Guarded([&] { mOwner->HTTPTester_GotHeaders(code, headers, informational, headersOnly); });
}

void HTTPbasicTester::ProtocolError(int code, std::shared_ptr<HTTPHeaders> headers) {
    if (!mOwner) return;
    rt::Guarded([&] { mOwner->HTTPTester_ProtocolError(code, headers); });
}

void HTTPbasicTester::OperationError(const std::string& message, bool fatal) {
    if (!mOwner) return;
    rt::Guarded([&] { mOwner->HTTPTester_OperationError(message, fatal); });
}

void HTTPbasicTester::TCPError(int code) {
    if (!mOwner) return;
    rt::Guarded([&] { mOwner->HTTPTester_TCPError(code); });
}

void HTTPbasicTester::TimedOut() {
    // The client leaves a request that timed out to its owner: end it here, so a late reply
    // cannot be taken for the answer to the next request.
    Close();
    if (!mOwner) return;
    rt::Guarded([&] { mOwner->HTTPTester_TimedOut(); });
}
