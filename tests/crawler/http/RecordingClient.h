/*
 * Stands in for the callback side of the HTTP client in tests. Each BasicHTTP override copies its
 * arguments into the public result fields below, then passes a text form of the event to record.
 * record appends that text to events and then calls onEvent. The public settings decide how the
 * client answers redirection, authorization and cookie requests. finished turns true only in the
 * callbacks that end a request, and Reset clears the recorded events and most results while
 * leaving the settings and hooks as they are.
 */
#pragma once
// An HTTP client for tests that records every event it receives, in order, and answers the
// events with results from settings the test chooses.
#include <functional>
#include <string>
#include <vector>

#include "crawler/http/BasicHTTP.h"
#include "crawler/http/CookieList.h"

class RecordingClient : public BasicHTTP {
public:
    // "Name" or "Name:detail" per event, in the order they came.
    std::vector<std::string> events;

    // Answers and hooks.
    bool followRedirects = true;                       // HandleRedirection answers !followRedirects
    // NeedAuthorization answers false when this is empty; a hook may fill in the user and password
    // it is handed and return true.
    std::function<bool(std::string&, std::string&)> onNeedAuthorization;
    // When null, AddCookies returns nullptr and received cookies are kept only in the cookies
    // vector.
    std::shared_ptr<CookieList> jar;                   // used for AddCookies and CookieReceived
    // Runs after the event has been appended, so a hook that reads events sees the current event
    // as its last entry.
    std::function<void(const std::string& event)> onEvent;   // called after recording

    // Results.
    std::string page, pageType;
    int pages = 0;
    // -1 means this callback has not come since the last Reset; the same holds for the other two
    // codes below.
    int gotHeadersCode = -1;
    std::shared_ptr<HTTPHeaders> headers;
    int protocolErrorCode = -1;
    int tcpErrorCode = -1;
    std::string operationError;
    std::string badRedirection;
    std::vector<std::shared_ptr<HTTPCookie>> cookies;
    std::vector<std::string> statuses;
    std::string cookieHost, cookiePath;

    // True once the request has come to one of its ends.
    bool Finished() const { return finished; }
    // The hooks, jar, followRedirects, cookieHost and cookiePath are left untouched, so one client
    // can serve several requests in a row.
    void Reset() {
        events.clear();
        statuses.clear();
        cookies.clear();
        page.clear();
        pageType.clear();
        pages = 0;
        gotHeadersCode = protocolErrorCode = tcpErrorCode = -1;
        operationError.clear();
        badRedirection.clear();
        headers.reset();
        finished = false;
    }

    // The event names only, with consecutive DataProgress (one per piece of body, however
    // the bytes happened to arrive) shown once.
    std::vector<std::string> Names() const {
        std::vector<std::string> out;
        for (const auto& e : events) {
            // With no ':', find returns npos and substr keeps the whole text, for example
            // "SockConnected".
            std::string name = e.substr(0, e.find(':'));
            // ProgressChange keeps its status text, so different statuses stay apart in the
            // result; "DataProgress:10/20" is cut down to "DataProgress".
            if (name == "ProgressChange") name = e;
            // Collapses a run: DataProgress:1/3, DataProgress:3/3, PageReceived gives
            // DataProgress, PageReceived.
            if (name == "DataProgress" && !out.empty() && out.back() == "DataProgress") continue;
            out.push_back(name);
        }
        return out;
    }

    bool finished = false;

protected:
    void record(const std::string& e) {
        events.push_back(e);
        if (onEvent) onEvent(e);
    }
    void Cancelled() override {
        finished = true;
        record("Cancelled");
    }
    // added is not used; the casts cut the doubles to whole numbers, so 1.9 bytes prints as 1.
    void DataProgress(double received, double total, double added) override {
        record("DataProgress:" + std::to_string(static_cast<long long>(received)) + "/" +
               std::to_string(static_cast<long long>(total)));
    }
    void FileReceived(const std::string& type, const rt::FolderItem& file, bool viaGrab) override {
        finished = true;
        pageType = type;
        record(std::string("FileReceived:") + (viaGrab ? "grab" : "file"));
    }
    void GotHeaders(int code, std::shared_ptr<HTTPHeaders> h, bool informational, bool headersOnly) override {
        gotHeadersCode = code;
        headers = h;
        // Only a headers-only reply ends the request here; after ordinary headers a body callback
        // is still to come.
        if (headersOnly) finished = true;
        record("GotHeaders:" + std::to_string(code) + (informational ? " informational" : "") +
               (headersOnly ? " headersOnly" : ""));
    }
    bool HandleRedirection(const std::string& url) override {
        record("HandleRedirection:" + url);
        return !followRedirects;
    }
    void OperationError(const std::string& message, bool fatal) override {
        operationError = message;
        record("OperationError:" + message);
    }
    void PageReceived(const std::string& type, std::string content, bool viaGrab) override {
        finished = true;
        page = content;
        pageType = type;
        ++pages;
        record("PageReceived");
    }
    void ProgressChange(const std::string& status) override {
        statuses.push_back(status);
        // Only this exact status text counts as an end; every other status is only stored.
        if (status == "Download Cancelled") finished = true;
        record("ProgressChange:" + status);
    }
    void ProtocolError(int code, std::shared_ptr<HTTPHeaders> h) override {
        protocolErrorCode = code;
        headers = h;
        record("ProtocolError:" + std::to_string(code));
    }
    void TCPError(int code) override {
        tcpErrorCode = code;
        record("TCPError:" + std::to_string(code));
    }
    void FileUpdated(const rt::FolderItem& file, bool lastWrite) override {
        record(std::string("FileUpdated:") + (lastWrite ? "last" : "more"));
    }
    bool NeedAuthorization(std::string& user, std::string& pass) override {
        record("NeedAuthorization");
        return onNeedAuthorization ? onNeedAuthorization(user, pass) : false;
    }
    void SockConnected() override { record("SockConnected"); }
    void CookieReceived(std::shared_ptr<HTTPCookie> cookie, bool expired) override {
        cookies.push_back(cookie);
        // Also stored in the jar, so a later AddCookies call can hand it back through Filter.
        if (jar) jar->Add(cookie);
        record("CookieReceived:" + cookie->Data());
    }
    std::shared_ptr<CookieList> AddCookies(const std::string& host, const std::string& path) override {
        cookieHost = host;
        cookiePath = path;
        record("AddCookies");
        // Passes the host and path on to the jar's Filter; they are kept above so a test can check
        // what was asked for.
        return jar ? jar->Filter(host, path) : nullptr;
    }
    void BadRedirection(const std::string& url) override {
        badRedirection = url;
        record("BadRedirection:" + url);
    }
    void TimedOut() override {
        finished = true;
        record("TimedOut");
    }
};
