#pragma once
// The framework's HTTP socket: one asynchronous GET of an "http://" address over HTTP/1.1
// with "Connection: close". Get returns at once; the outcome arrives on the event loop as
// exactly one event: PageReceived (the address, status code, headers and body of a complete
// reply) or Error (a numeric code). Interim 1xx replies are skipped; bodies framed by
// Content-Length, by chunks or by the end of the connection are read.
//
// Error codes:
//   101 the connection could not be opened (refused, unreachable)
//   102 the server closed the connection before the reply was complete
//   103 the host name could not be resolved
//   104 no complete reply within Timeout seconds
//   106 Get while a request is still under way
//   107 invalid port
//   109 the reply is not a well-formed HTTP reply, or is larger than the limits
//   110 the address is not an "http://" address
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace rt {

class HTTPSocketImpl;

class HTTPSocket {
public:
    enum ErrorCode {
        NoError = 0, OpenConnectionError = 101, LostConnection = 102, NameResolutionError = 103,
        TimedOut = 104, InvalidStateError = 106, InvalidPortError = 107, BadReply = 109,
        UnsupportedURL = 110
    };
    // Header lines of the reply in the order received, names as sent.
    using Headers = std::vector<std::pair<std::string, std::string>>;

    HTTPSocket();
    virtual ~HTTPSocket();
    HTTPSocket(const HTTPSocket&) = delete;
    HTTPSocket& operator=(const HTTPSocket&) = delete;

    // Seconds from Get to the end of the reply; 0 waits for ever.
    int Timeout = 60;
    // Limits on what a server may send: the status line with the header lines, and the body.
    size_t MaxHeaderBytes = 64 * 1024;
    size_t MaxBodyBytes = 8 * 1024 * 1024;

    void Get(const std::string& url);
    // Ends the request under way, if any; no event follows.
    void Close();
    bool IsFetching() const;
    int LastErrorCode() const { return mLastError; }

    // Events. The defaults call the matching hook when it is set.
    virtual void PageReceived(const std::string& url, int httpStatus, const Headers& headers,
                              const std::string& content);
    virtual void Error(int code);
    // Return true to cancel the request.
    virtual bool SendProgress(int64_t bytesSent, int64_t bytesLeft);

    std::function<void(const std::string&, int, const Headers&, const std::string&)> OnPageReceived;
    std::function<void(int)> OnError;
    std::function<bool(int64_t, int64_t)> OnSendProgress;

    // The parts of an "http://host[:port]/path" address; false for anything else.
    struct Target {
        std::string host;
        int port = 80;
        std::string hostHeader;   // host, and ":port" when one was written
        std::string path = "/";
    };
    static bool ParseURL(const std::string& url, Target& out, int& errorCode);

private:
    friend class HTTPSocketImpl;
    int mLastError = 0;
    std::unique_ptr<HTTPSocketImpl> d;
};

}  // namespace rt
