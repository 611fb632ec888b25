/*
 * Implements the pool socket's reply handlers. Each outcome of a request (a received page, a reply
 * that is not HTML or lies outside 200–399, a protocol error, a timeout, a TCP error or a fatal
 * error) is packed into a URLQueue and passed to GLOBALS::CollectThread->AddQueue. finish() then
 * marks the socket free, closes it and tells Freed. Get clears the per-request state, and
 * mHandedOver lets only the first outcome of a request reach the thread, however many events one
 * reply raises.
 */
#include "crawler/CollectURLsSocket.h"

#include "app/core/RuntimeExceptionPlus.h"
#include "crawler/CollectURLs.h"
#include "crawler/http/HTTPModule.h"
#include "crawler/core/PageLinks.h"
#include "crawler/core/mURLs.h"
#include "platform/runtime/Text.h"

CollectURLsSocket::CollectURLsSocket() = default;

void CollectURLsSocket::Get(const std::string& url, int timeoutSeconds) {
    // Cleared before the request starts, so no hand-over flag, redirect target, charset or date of
    // the previous URL is attached to this request's outcome.
    mRequested = url;
    mHandedOver = false;
    mLocation.clear();
    mCharset.clear();
    myDate.clear();
    BasicHTTP::Get(url, timeoutSeconds);
}

// Freed is told only after InUse is false, so a tick it prompts can hand this very socket its next
// URL.
void CollectURLsSocket::finish() {
    InUse = false;
    Close();
    if (Freed) Freed();
}

void CollectURLsSocket::SetURLChecked(const std::string& url, int status, const std::string& date) {
    // One hand-over per request: a late event of a reply already recorded changes nothing.
    if (!mHandedOver) {
        mHandedOver = true;
        // With no scan running (the global is empty, as after End), the outcome is dropped; myDate
        // is cleared either way.
        if (auto thread = GLOBALS::CollectThread) {
            // No page was received: Content stays empty and both URL fields carry the requested
            // URL.
            URLQueue q;
            q.Referrer = url;
            q.OriginalURL = url;
            q.HTTPStatus = status;
            q.MyDate = date;
            q.Location = mLocation;
            thread->AddQueue(std::move(q));
        }
    }
    myDate.clear();
}

void CollectURLsSocket::ScanWebsite(URLQueue q) {
    if (!mHandedOver) {
        mHandedOver = true;
        if (auto thread = GLOBALS::CollectThread) thread->AddQueue(std::move(q));
    }
    myDate.clear();
}

void CollectURLsSocket::GotHeaders(int code, std::shared_ptr<HTTPHeaders> headers, bool informational, bool) {
    // An interim reply ("100 Continue") is not the outcome: the real reply follows it.
    if (informational) return;
    if (!headers) {
        SetURLChecked(mRequested, FetchStatus::NoHeaders, "");
        finish();
        return;
    }
    // Kept only when present, so an earlier value is not overwritten with an empty one.
    std::string modified = headers->Get("Last-Modified");
    if (!modified.empty()) myDate = modified;
    mCharset = PageLinks::CharsetParameter(headers->Get("Content-Type"));
    if (IsRedirect(code)) {
        std::string location = headers->Get("Location");
        if (!location.empty()) {
            // A relative Location (allowed by HTTP/1.1) is taken against the requested URL, so
            // the redirect page's links resolve where the browser would take them.
            mLocation = mURLs::ResolveRelativeURL(location, mRequested);
            MyURL = mLocation;
        }
    }
    // Type is compared whole, ignoring case. A 404 HTML reply (404 > 399) or a 200 image ends here
    // with its status only. A 301 HTML reply is in range, so it waits for PageReceived, whose
    // Referrer is then the redirect target.
    if (!rt::EqualsIgnoreCase(Type, "text/html") || code < 200 || code > 399) {
        SetURLChecked(mRequested, code, myDate);
        finish();
    }
}

void CollectURLsSocket::PageReceived(const std::string&, std::string content, bool) {
    try {
        URLQueue q;
        q.Content = std::move(content);
        // Referrer is MyURL, the redirect target after a 3xx, so links resolve against it.
        // OriginalURL stays the requested URL, the row that takes the status.
        q.Referrer = MyURL;
        q.OriginalURL = mRequested;
        q.HTTPStatus = httpStatus;
        q.MyDate = myDate;
        q.Location = mLocation;
        q.Charset = mCharset;
        // Handed over before the socket is freed: the hand-over may wait for the crawl
        // thread's connection, and a socket freed meanwhile would be given its next URL while
        // this event is still under way.
        ScanWebsite(std::move(q));
        finish();
    } catch (...) {
        RuntimeExceptionPlus::Cascade("CollectURLsSocket.PageReceived");
    }
}

void CollectURLsSocket::ProtocolError(int code, std::shared_ptr<HTTPHeaders> headers) {
    try {
        // The error reply's Last-Modified, if any, replaces what GotHeaders stored; otherwise that
        // value is kept.
        if (headers) {
            std::string modified = headers->Get("Last-Modified");
            if (!modified.empty()) myDate = modified;
        }
        SetURLChecked(mRequested, code, myDate);
        finish();
    } catch (...) {
        RuntimeExceptionPlus::Cascade("CollectURLsSocket.ProtocolError");
    }
}

void CollectURLsSocket::TimedOut() {
    try {
        // A timeout is recorded like a TCP error, as NetworkError.
        SetURLChecked(mRequested, FetchStatus::NetworkError, myDate);
        finish();
    } catch (...) {
        RuntimeExceptionPlus::Cascade("CollectURLsSocket.TimeOut");
    }
}

void CollectURLsSocket::TCPError(int) {
    try {
        SetURLChecked(mRequested, FetchStatus::NetworkError, myDate);
        finish();
    } catch (...) {
        RuntimeExceptionPlus::Cascade("CollectURLsSocket.TCPError");
    }
}

void CollectURLsSocket::BadRedirection(const std::string&) {
    SetURLChecked(mRequested, FetchStatus::NetworkError, myDate);
    finish();
}

// A non-fatal error records nothing and leaves the socket in use.
void CollectURLsSocket::OperationError(const std::string&, bool fatal) {
    try {
        if (fatal) {
            SetURLChecked(mRequested, FetchStatus::FatalError, myDate);
            finish();
        }
    } catch (...) {
        RuntimeExceptionPlus::Cascade("CollectURLsSocket.OperationError");
    }
}

bool CollectURLsSocket::HandleRedirection(const std::string&) {
    try {
        return true;   // redirects are recorded, never followed
    } catch (...) {
        RuntimeExceptionPlus::Cascade("CollectURLsSocket.HandleRedirection");
    }
}

void CollectURLsSocket::CookieReceived(std::shared_ptr<HTTPCookie> cookie, bool) {
    // Cookies go into the scan's shared jar, which each Start replaces; the expired flag is not
    // looked at.
    if (HTTPModule::Cookies && cookie) HTTPModule::Cookies->Add(cookie);
}

std::shared_ptr<CookieList> CollectURLsSocket::AddCookies(const std::string& host, const std::string& path) {
    try {
        // No jar: no cookies are sent.
        if (!HTTPModule::Cookies) return nullptr;
        return HTTPModule::Cookies->Filter(host, path);
    } catch (...) {
        RuntimeExceptionPlus::Cascade("CollectURLsSocket.AddCookies");
    }
}
