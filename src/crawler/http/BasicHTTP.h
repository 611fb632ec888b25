#pragma once
// A small HTTP/1.1 client on the framework's TCP socket. One object performs one request at a
// time: it parses the URL, connects, writes the whole request at once, reads the reply header
// and body, and reports everything through the virtual events below, which subclasses
// implement (an event that is not implemented does nothing; one with a result then answers
// false or none).
//
// Every request asks the server to close the connection after its reply; a connection is
// never reused. Events are raised synchronously: a handler may close the socket or start a
// new request from inside an event, and then the reply that raised it is not processed any
// further.
//
// A request passes through these status texts (ProgressChange): "Looking Up Host...",
// "Waiting For Reply...", "Receiving Data...", "Download Complete!". It ends with exactly one
// of PageReceived, FileReceived, GotHeaders with headersOnly (HEAD), ProtocolError,
// OperationError, BadRedirection or TCPError (each of the last four followed by Cancelled),
// TimedOut, or Stop ("Download Cancelled"); a followed redirection or authorisation starts the
// next request on the same object instead.
//
// Only "http://" URLs (and "ftp://" URLs spoken to an HTTP proxy) can be fetched; there is no
// secure transport.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "crawler/http/CookieList.h"
#include "crawler/http/HTTPCookie.h"
#include "crawler/http/HTTPHeaders.h"
#include "platform/runtime/FolderItem.h"
#include "platform/runtime/TcpSocket.h"
#include "platform/runtime/Timer.h"

class BasicHTTP;

// The connection time-out of one request. The client holds it in `tout`, and it holds the
// client in `MySocket`; either side lets go when the connection stands or fails.
class Timeout : public rt::Timer {
public:
    Timeout();
    BasicHTTP* MySocket = nullptr;
    void Action() override;
};

class BasicHTTP : public rt::TcpSocket {
public:
    // A body kept in memory may not grow beyond this; a longer reply fails with
    // OperationError(kReplyTooLarge, true) instead of eating the machine's memory. The limit
    // also bounds a reply header that never ends.
    static constexpr size_t kMaxBodyInMemory = 16 * 1024 * 1024;
    // Redirections followed and authorisations repeated for one request before it fails with
    // OperationError(kTooManyRedirections, true), so that a server that redirects in a circle
    // cannot keep the client busy for ever.
    static constexpr int kMaxRedirections = 20;
    // A request with a time-out also ends, with TimedOut, at the latest this many time-out
    // periods after it was started (redirections and authorisations included): a server that
    // drips its reply a byte at a time keeps the idle time-out from ever firing, and must not
    // hold the socket for as long as it likes.
    static constexpr int kDeadlineFactor = 10;

    // Messages of OperationError.
    static constexpr const char* kBadURL = "Bad URL!";
    static constexpr const char* kNoResume = "Server Doesn't Support Resuming";
    static constexpr const char* kNoHTTPS = "Secure (https) Addresses Are Not Supported";
    static constexpr const char* kReplyTooLarge = "Reply Too Large";
    static constexpr const char* kTooManyRedirections = "Too Many Redirections";
    static constexpr const char* kCannotWriteFile = "Cannot Write File";

    BasicHTTP();
    ~BasicHTTP() override;

    // --- Fields -------------------------------------------------------------------------------
    std::string Buffer;            // body bytes received and not yet delivered or written
    double BufferSize = 0;         // file mode: buffered bytes at which the file is appended to
    std::string Client;            // the "User-Agent" value
    std::string Command;           // "GET", "HEAD" or "POST"
    bool Connected = false;        // from the connected event until the transfer ends
    std::string CR;
    std::string CRLF;
    std::string EndLine;           // the line end of the reply header: CR LF, CR or LF
    std::shared_ptr<HTTPHeaders> Extras;   // extra request headers, kept across requests
    rt::FolderItem File;           // the target of a download
    std::string FormData;          // the encoded form: query text or request body
    bool HeaderReceived = false;
    bool IsChunked = false;
    std::string LF;
    int Mode = 0;                  // 0 memory, 1 file, 2 chosen by the reply's content type
    std::string OriginalURL;       // the URL of the current request, stripped
    std::string Pass;
    std::string Path;              // the request target of the request line
    std::string ProxyAddress;
    std::string ProxyPass;
    int ProxyPort = 0;
    std::string ProxyUser;
    std::string ServerAddress;     // the URL's host, without port
    std::string ServerPath;        // the URL-encoded path with its query, from "/"
    int ServerPort = 0;
    double Size = 0;               // the announced body length; 0 while none is known
    std::string Type;              // the reply's content type without parameters
    std::string User;
    bool ViaGrab = false;          // the transfer was started in mode 2
    bool RememberSettings = false; // the next Init keeps Mode, ResumeSize, File and Extras
    double ResumeSize = 0;         // the length of the partial file a resumed download continues
    std::string CookiePath;        // the default path of cookies received for this URL
    std::string CookieDomain;      // the default domain of cookies received for this URL
    std::string FormContentType;
    bool SendFormAfter = false;    // the form goes into the body (true) or the query (false)
    int httpStatus = 0;            // the status of the last reply header parsed
    int TimeOutPeriod = 0;         // the time-out of the current request in seconds; 0: none
    std::shared_ptr<Timeout> tout; // the running connection time-out
    int Numredirects = 0;          // kept for subclasses; the client never touches it
    // True when the body delivered last is incomplete: a chunked body whose connection ended
    // before its last chunk. Its status text is then "Download Incomplete" instead of
    // "Download Complete!".
    bool BodyTruncated = false;

    // --- Operations ---------------------------------------------------------------------------
    // GET (or POST when a form for posting is pending), with a time-out of timeoutSeconds for
    // the connection and for each wait on the reply, and kDeadlineFactor times as long for the
    // whole request (0: none).
    void Get(const std::string& url, int timeoutSeconds);
    // HEAD; reported by GotHeaders with headersOnly, or by an error event.
    void GetHeaders(const std::string& url, int timeoutSeconds);
    // Percent-encodes every byte except letters, digits and "$-_.+!*()," (and, when asked,
    // existing "%XX" escapes and the reserved ";/?:@=&").
    static std::string URLEncode(const std::string& text, bool keepEscapes, bool keepReserved);
    // "User-Agent": the name without blanks and "/", then "/" and the version with one decimal.
    void SetClient(const std::string& name, double version);
    // Ends the transfer at once (a download keeps what arrived) and reports "Download Cancelled".
    void Stop();

    // Into a file (replacing it); Grab keeps a text reply in memory and writes anything else
    // to the file; Resume continues a partial file with a range request. The time-out is the
    // last one set.
    void Download(const std::string& url, const rt::FolderItem& file);
    void Grab(const std::string& url, const rt::FolderItem& file);
    void Resume(const std::string& url, const rt::FolderItem& file);
    // An url-encoded form from parallel lists numbered from 1 (slot 0 is not read); pairs with
    // an empty name or value are left out. post puts it into the body of a POST, otherwise it
    // goes into the query. Earlier form data stays in front.
    void SetForm(const std::vector<std::string>& names, const std::vector<std::string>& values, bool post);
    std::string FormEncode(const std::string& text);
    void SetFormDirectly(const std::string& contentType, const std::string& data, bool sendAfter);
    void ClearForm();
    void SetProxy(const std::string& address, int port, const std::string& user, const std::string& pass);
    void ClearProxy();

    // Ends the current request: the socket is closed and nothing more is reported for it.
    void Close();
    void Disconnect() { Close(); }

    // --- Internal operations (open to subclasses and tests) ------------------------------------
    void Init();
    bool ParseURL(const std::string& url);
    void SendRequest();
    void Cancel();
    void Redirect(const std::string& url);
    void Authorize(const std::string& user, const std::string& pass);
    static std::string Base64(const std::string& text);
    void mTimeOut();
    // Reads a complete reply header: status line, fields, then what the code asks for (an
    // error, an interim reply, a redirection, or the body that follows).
    void ParseHeader(const std::string& header);
    // The status code of the header's first line (0 when it has none between 0 and 999);
    // `fields` is set to the lines after it, within header.
    static int ParseStatusLine(const std::string& header, const std::string& separator, std::string_view& fields);
    void AddToFile(const std::string& data);
    double FileSize() const;
    void WriteToFile(bool lastWrite);
    void FinishFile();
    static std::string ParseChunked(const std::string& body);
    // The line end of a reply header (CR LF, CR or LF) by the blank line that comes first in
    // data, with where set to that blank line's position; empty while none has arrived. The
    // search begins at searched, which is 0 for new data; when nothing is found, searched
    // moves on so that the next search of the same data with more appended to it looks only
    // at what it has not seen.
    static std::string FindHeaderEnd(std::string_view data, size_t& searched, size_t* where);
    // The chunked decoding; complete tells whether the last (empty) chunk was reached. A size
    // line that is not a sane number, or a chunk cut off by the end of the data, ends the
    // decoding with complete false.
    static std::string DecodeChunked(const std::string& body, bool* complete);

protected:
    // --- Events -------------------------------------------------------------------------------
    virtual void Cancelled() {}
    virtual void DataProgress(double received, double total, double added) {}
    virtual void FileReceived(const std::string& type, const rt::FolderItem& file, bool viaGrab) {}
    virtual void GotHeaders(int code, std::shared_ptr<HTTPHeaders> headers, bool informational, bool headersOnly) {}
    virtual bool HandleRedirection(const std::string& url) { return false; }
    virtual void OperationError(const std::string& message, bool fatal) {}
    // The body is the receiver's to keep (move it on rather than copy it).
    virtual void PageReceived(const std::string& type, std::string content, bool viaGrab) {}
    virtual void ProgressChange(const std::string& status) {}
    virtual void ProtocolError(int code, std::shared_ptr<HTTPHeaders> headers) {}
    virtual void TCPError(int code) {}
    virtual void FileUpdated(const rt::FolderItem& file, bool lastWrite) {}
    virtual bool NeedAuthorization(std::string& user, std::string& pass) { return false; }
    virtual void SockConnected() {}
    virtual void CookieReceived(std::shared_ptr<HTTPCookie> cookie, bool expired) {}
    virtual std::shared_ptr<CookieList> AddCookies(const std::string& host, const std::string& path) { return nullptr; }
    virtual void BadRedirection(const std::string& url) {}
    virtual void TimedOut() {}

private:
    void onConnected();
    void onDataAvailable();
    void onError(int code);
    void onReplyStalled();
    bool pastDeadline() const;
    void startConnecting();
    void startFreshFile(const std::string& url, const rt::FolderItem& file, int mode);
    void discardTimeout();
    void armReplyTimer();
    void stopReplyTimer();
    // Ends the request with a failure: the connection is closed, then the event, then Cancelled.
    void failOperation(const std::string& message);
    bool followLimitReached();
    // Every way of starting a request ends here: the status text, then the connection.
    void lookUpHost();
    // The steps of ParseHeader after the status line. Each answers whether the reply is still
    // this request's to read on: false once a handler ended it, or the step itself ended,
    // repeated or redirected it.
    bool readFields(int code, const HTTPHeaders& headers, uint64_t serial, std::string& target);
    bool deliverHeaders(int code, const std::shared_ptr<HTTPHeaders>& headers, uint64_t serial);
    bool followLocation(const std::string& target, uint64_t serial);
    void startBody(int code, const HTTPHeaders& headers);
    void endRequest();
    // The bytes that arrived and are not yet read: those taken with the header, then what
    // still waits in the socket.
    std::string takeWaiting();

    // Counts requests and their ends; a step that raised an event goes on only while the
    // count is the one it started with, so a handler that ended the request or started a new
    // one stops the processing of the old reply.
    uint64_t mSerial = 0;
    bool mActive = false;          // a request is connecting or its reply is being read
    bool mInterim = false;         // the header just parsed was an interim (1xx) reply
    bool mResumeRange = false;     // the "Range" entry of Extras was put there by Resume
    int mFollowed = 0;             // redirections and authorisations of this request
    int64_t mDeadlineMs = 0;       // when the request ends whatever arrives (runtime clock); 0: never
    std::unique_ptr<rt::Timer> mReplyTimer;
    std::string mHead;             // the reply taken while its header is not complete
    size_t mHeadSearched = 0;      // how far mHead has been searched for the header's end
    std::shared_ptr<Timeout> mSpareTimeout;   // the last request's time-out, off, for the next one
};
