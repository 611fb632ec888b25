#pragma once
// One connection of the crawl's socket pool: an HTTP client that turns every outcome of a
// request into a URLQueue record for the crawl thread (a received HTML page with its body, or
// a result code without a page) and then frees itself for the next URL.
#include <functional>
#include <string>

#include "crawler/core/GLOBALS.h"
#include "crawler/http/BasicHTTP.h"

class CollectURLsSocket : public BasicHTTP {
public:
    CollectURLsSocket();

    std::string MyURL;     // the URL being fetched; after a 3xx, the redirect's target
    bool InUse = false;    // busy with a request
    std::string myDate;    // the current reply's Last-Modified value, or empty
    // Told each time the socket becomes free for the next URL (the pool's owner asks for a
    // prompt tick there).
    std::function<void()> Freed;

    // Starts a request for `url` (the dispatcher has set InUse and MyURL). Every outcome of
    // it is recorded under this URL, the one whose row the store holds.
    void Get(const std::string& url, int timeoutSeconds);
    const std::string& RequestedURL() const { return mRequested; }
    // The statuses whose Location names where the page went: 301, 302, 303, 307 and 308, and
    // 300 when it names one. A 304 has not moved, and a 305 names a proxy, not a page.
    static bool IsRedirect(int code) {
        return code == 300 || code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
    }

protected:
    void TimedOut() override;
    bool HandleRedirection(const std::string& url) override;
    void Cancelled() override {}
    void ProtocolError(int code, std::shared_ptr<HTTPHeaders> headers) override;
    void ProgressChange(const std::string& status) override {}
    void OperationError(const std::string& message, bool fatal) override;
    std::shared_ptr<CookieList> AddCookies(const std::string& host, const std::string& path) override;
    void BadRedirection(const std::string& url) override;
    void GotHeaders(int code, std::shared_ptr<HTTPHeaders> headers, bool informational, bool headersOnly) override;
    void SockConnected() override {}
    void CookieReceived(std::shared_ptr<HTTPCookie> cookie, bool expired) override;
    void TCPError(int code) override;
    void PageReceived(const std::string& type, std::string content, bool viaGrab) override;

private:
    // Hands over an outcome without a page; status is a FetchStatus.
    void SetURLChecked(const std::string& url, int status, const std::string& date);
    void ScanWebsite(URLQueue q);
    // Frees the socket: not in use, connection closed.
    void finish();

    std::string mRequested;
    // The target a 3xx reply to this request names, absolute; handed over with every outcome
    // of the request, so it is scanned like a link of the requested page.
    std::string mLocation;
    std::string mCharset;       // the charset the reply's Content-Type names, or empty
    bool mHandedOver = false;   // this request's outcome has gone to the crawl thread
};
