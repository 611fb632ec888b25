#include "crawler/http/BasicHTTP.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <limits>

#include "app/core/Preferences.h"
#include "app/core/Version.h"
#include "crawler/core/mURLs.h"
#include "crawler/http/HTTPModule.h"
#include "platform/runtime/EventLoop.h"
#include "platform/runtime/NameLookup.h"
#include "platform/runtime/Text.h"
#include "platform/runtime/Thread.h"

namespace {

bool ContainsCI(const std::string& s, std::string_view what) { return rt::InStrIgnoreCase(1, s, what) != 0; }

int HexValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

// A host name may not carry blanks or control bytes: they would end up in the "Host" line of
// the request and could start a header of their own.
bool HostIsClean(const std::string& host) {
    for (unsigned char c : host)
        if (c <= 0x20 || c == 0x7F) return false;
    return true;
}

// The "Host" value: the host's ASCII form, and its port unless that is http's own. A server
// that builds addresses from this value (the target of a redirection, say) would otherwise
// send the next request to port 80.
std::string HostValue(const std::string& address, int port) {
    std::string host = rt::NameLookup::AsciiName(address);
    if (port != 80) host += ":" + std::to_string(port);
    return host;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Timeout

// Until the client sets the request's own period, the time-out is the user's setting.
Timeout::Timeout() {
    SetPeriod(Preferences::Timeout() * 1000);
}

void Timeout::Action() {
    // Let go first: the handler may start a new request, which replaces this timer.
    BasicHTTP* client = MySocket;
    MySocket = nullptr;
    if (client) client->mTimeOut();
}

// ---------------------------------------------------------------------------------------------
// Construction

BasicHTTP::BasicHTTP() {
    OnConnected = [this] { onConnected(); };
    OnDataAvailable = [this] { onDataAvailable(); };
    OnError = [this](int code) { onError(code); };
    mReplyTimer = std::make_unique<rt::Timer>();
    mReplyTimer->OnAction = [this] { onReplyStalled(); };
    SetClient("MPSA", rt::Val(AppVersion::Short()));
}

BasicHTTP::~BasicHTTP() {
    if (mReplyTimer) mReplyTimer->SetMode(rt::Timer::ModeOff);
    if (tout) {
        tout->MySocket = nullptr;
        tout->SetMode(rt::Timer::ModeOff);
    }
    if (mSpareTimeout) {
        // The client may be going away from inside that timer's Action: let it go later.
        mSpareTimeout->SetMode(rt::Timer::ModeOff);
        rt::PostToMainFlow([spare = std::move(mSpareTimeout)] {});
    }
    OnConnected = nullptr;
    OnDataAvailable = nullptr;
    OnError = nullptr;
}

void BasicHTTP::SetClient(const std::string& name, double version) {
    std::string clean;
    for (char c : name)
        if (c != ' ' && c != '/') clean += c;
    char digits[64];
    auto res = std::to_chars(digits, digits + sizeof digits, version, std::chars_format::fixed, 1);
    Client = clean + "/" + std::string(digits, res.ec == std::errc() ? res.ptr : digits);
}

// ---------------------------------------------------------------------------------------------
// Starting requests

void BasicHTTP::Init() {
    CR = "\r";
    LF = "\n";
    CRLF = CR + LF;
    if (Command.empty()) Command = "GET";
    if (Command == "POST" && FormData.empty()) Command = "GET";
    EndLine.clear();
    Buffer.clear();
    std::string().swap(mHead);
    mHeadSearched = 0;
    Type.clear();
    Size = 0;
    if (!RememberSettings) {
        Mode = 0;
        ResumeSize = 0;
        File = rt::FolderItem();
        if (!Extras) Extras = std::make_shared<HTTPHeaders>();
        // The range asked for by a resumed download belongs to that download only; a later
        // request for the whole resource must not get a part of it.
        if (mResumeRange) {
            Extras->Remove("Range");
            mResumeRange = false;
        }
    }
    if (BufferSize == 0) BufferSize = 32768;
    if (Client.empty()) Client = "BasicHTTP/1.0";
    RememberSettings = false;
    HeaderReceived = false;
    Connected = false;
    IsChunked = false;
    ViaGrab = false;
    BodyTruncated = false;

    // A new request: whatever the previous one still had running no longer reports.
    ++mSerial;
    mActive = false;
    stopReplyTimer();
    discardTimeout();
    // The deadline runs from the request the caller started; a redirection or an
    // authorisation that is followed does not give the server a fresh one.
    if (mFollowed == 0)
        mDeadlineMs = TimeOutPeriod > 0 ? rt::Milliseconds() + int64_t{kDeadlineFactor} * TimeOutPeriod * 1000 : 0;
    if (TimeOutPeriod > 0) {
        // The time-out of an earlier request is used again when there is one: a crawl starts
        // a request per page, and a new timer for each is pure cost.
        tout = mSpareTimeout ? std::move(mSpareTimeout) : std::make_shared<Timeout>();
        mSpareTimeout.reset();
        tout->MySocket = this;
        tout->SetPeriod(TimeOutPeriod * 1000);
        tout->SetMode(rt::Timer::ModeSingle);
    }
}

bool BasicHTTP::ParseURL(const std::string& url) {
    std::string text = rt::TrimASCII(url);
    User.clear();
    Pass.clear();

    std::string message = kBadURL;
    bool ok = true;
    bool viaFTP = false;
    if (rt::StartsWithIgnoreCase(text, "https://")) {
        // There is no secure transport; say so rather than failing on a strange host name.
        message = kNoHTTPS;
        ok = false;
    } else {
        if (rt::StartsWithIgnoreCase(text, "http://")) text.erase(0, 7);
        if (rt::StartsWithIgnoreCase(text, "ftp://")) {
            text.erase(0, 6);
            viaFTP = true;
        }
        // The fragment names a place inside the page; it is never sent.
        size_t hash = text.find('#');
        if (hash != std::string::npos) text.resize(hash);

        // Credentials stand before an "@" in the host part only; an "@" in the path is the
        // path's.
        size_t slash = text.find('/');
        size_t at = text.find('@');
        if (at != std::string::npos && at < slash) {
            std::string credentials = text.substr(0, at);
            size_t colon = credentials.find(':');
            if (colon != std::string::npos) {
                User = credentials.substr(0, colon);
                Pass = credentials.substr(colon + 1);
                text.erase(0, at + 1);
                slash = text.find('/');
            }
        }

        std::string host = text.substr(0, slash);
        size_t colon = host.find(':');
        int64_t port = 80;
        if (colon != std::string::npos) {
            ServerAddress = host.substr(0, colon);
            port = rt::ValInt(host.substr(colon + 1));
        } else {
            ServerAddress = host;
        }
        ServerPort = port > 0 && port <= 65535 ? static_cast<int>(port) : 0;
        std::string rawPath = slash == std::string::npos ? std::string("/") : text.substr(slash);
        ServerPath = URLEncode(rawPath, true, true);

        if (ServerAddress.find('.') == std::string::npos || ServerPort <= 0 || !HostIsClean(ServerAddress))
            ok = false;
        if (ok) {
            OriginalURL = rt::TrimASCII(url);
            if (rt::StartsWithIgnoreCase(ServerAddress, "www."))
                CookieDomain = ServerAddress.substr(3);
            else if (HTTPModule::IsIP(ServerAddress))
                CookieDomain = ServerAddress;
            else
                CookieDomain = "." + ServerAddress;

            // The directory of the requested page, from its path without the query.
            std::string p = ServerPath.substr(0, ServerPath.find('?'));
            if (!p.empty() && p.back() == '/') p.pop_back();
            size_t last = p.rfind('/');
            std::string piece = last == std::string::npos ? p : p.substr(last + 1);
            if (piece.find('.') != std::string::npos) p.resize(p.size() - piece.size());
            CookiePath = p;

            if (!ProxyAddress.empty()) {
                Address = ProxyAddress;
                Port = ProxyPort;
                // The proxy gets the whole URL, encoded like a direct request's path so that a
                // blank or a line end in it cannot break the request line. A port it names is
                // written as the number read from it, so what followed that number stays out too.
                Path = std::string(viaFTP ? "ftp://" : "http://") + rt::NameLookup::AsciiName(ServerAddress) +
                       (colon != std::string::npos ? ":" + std::to_string(ServerPort) : std::string()) + ServerPath;
            } else {
                Address = ServerAddress;
                Port = ServerPort;
                Path = ServerPath;
            }
            return true;
        }
    }

    uint64_t serial = mSerial;
    OperationError(message, true);
    if (serial == mSerial) Cancelled();
    return false;
}

void BasicHTTP::startConnecting() {
    // A connection left from an earlier request must not deliver into this one.
    if (IsConnected()) rt::TcpSocket::Close();
    mActive = true;
    Connect();
}

void BasicHTTP::Get(const std::string& url, int timeoutSeconds) {
    TimeOutPeriod = timeoutSeconds;
    mFollowed = 0;
    if (!ParseURL(url)) return;
    if (Command == "HEAD") Command.clear();
    Init();
    lookUpHost();
}

void BasicHTTP::GetHeaders(const std::string& url, int timeoutSeconds) {
    TimeOutPeriod = timeoutSeconds;
    mFollowed = 0;
    if (!ParseURL(url)) return;
    Init();
    Command = "HEAD";
    lookUpHost();
}

void BasicHTTP::Download(const std::string& url, const rt::FolderItem& file) { startFreshFile(url, file, 1); }

void BasicHTTP::Grab(const std::string& url, const rt::FolderItem& file) { startFreshFile(url, file, 2); }

// A download into a new file: mode 1 keeps every reply in the file, mode 2 lets the reply's
// content type choose between the file and memory.
void BasicHTTP::startFreshFile(const std::string& url, const rt::FolderItem& file, int mode) {
    mFollowed = 0;
    if (!ParseURL(url)) return;
    if (Command == "HEAD") Command.clear();
    Init();
    File = file;
    if (file.Exists()) file.Delete();
    Mode = mode;
    lookUpHost();
}

void BasicHTTP::Resume(const std::string& url, const rt::FolderItem& file) {
    mFollowed = 0;
    if (!ParseURL(url)) return;
    if (Command == "HEAD") Command.clear();
    Init();
    File = file;
    Mode = 1;
    int64_t have = file.Exists() ? file.Length() : 0;
    if (have >= 1) {
        ResumeSize = static_cast<double>(have);
        Extras->Remove("Range");
        Extras->Add("Range", "bytes=" + std::to_string(have) + "-");
        mResumeRange = true;
    }
    lookUpHost();
}

void BasicHTTP::SetForm(const std::vector<std::string>& names, const std::vector<std::string>& values, bool post) {
    FormContentType = "application/x-www-form-urlencoded";
    SendFormAfter = post;
    if (post) Command = "POST";
    // Like the header lists, the name and value lists are numbered from 1; slot 0 is unused.
    for (size_t i = 1; i < names.size(); ++i) {
        std::string value = i < values.size() ? values[i] : std::string();
        if (names[i].empty() || value.empty()) continue;
        if (i != 1) FormData += "&";
        FormData += FormEncode(names[i]) + "=" + FormEncode(value);
    }
}

std::string BasicHTTP::FormEncode(const std::string& text) {
    std::string s;
    for (char c : text) {
        if (c == '+')
            s += "%2B";
        else if (c == ' ')
            s += '+';
        else
            s += c;
    }
    if (s.find("\r\n") == std::string::npos) {
        std::string lines;
        for (char c : s) {
            if (c == '\r' || c == '\n')
                lines += "\r\n";
            else
                lines += c;
        }
        s = lines;
    }
    return URLEncode(s, true, false);
}

void BasicHTTP::SetFormDirectly(const std::string& contentType, const std::string& data, bool sendAfter) {
    FormContentType = contentType;
    FormData = data;
    SendFormAfter = sendAfter;
}

void BasicHTTP::ClearForm() {
    FormData.clear();
    Command.clear();
}

void BasicHTTP::SetProxy(const std::string& address, int port, const std::string& user, const std::string& pass) {
    ProxyAddress = address;
    ProxyPort = port;
    ProxyUser = user;
    ProxyPass = pass;
}

void BasicHTTP::ClearProxy() { SetProxy(std::string(), 0, std::string(), std::string()); }

std::string BasicHTTP::URLEncode(const std::string& text, bool keepEscapes, bool keepReserved) {
    std::string out = rt::PercentEncode(text, keepReserved ? "$-_.+!*(),;/?:@=&" : "$-_.+!*(),", keepEscapes);
    rt::Thread::Yield();
    return out;
}

std::string BasicHTTP::Base64(const std::string& text) { return rt::Base64Encode(text, false); }

// ---------------------------------------------------------------------------------------------
// The connection

void BasicHTTP::onConnected() {
    if (!mActive) return;
    Connected = true;
    uint64_t serial = mSerial;
    ProgressChange("Waiting For Reply...");
    if (serial != mSerial) return;
    SendRequest();
    if (serial != mSerial) return;
    discardTimeout();
    armReplyTimer();
    SockConnected();
}

void BasicHTTP::SendRequest() {
    if (!FormData.empty() && !SendFormAfter) {
        Path += (Path.find('?') == std::string::npos ? "?" : "&") + FormData;
        FormData.clear();
    }
    std::string request = Command + " " + Path + " HTTP/1.1" + CRLF;
    HTTPHeaders headers;
    headers.Add("User-Agent", Client);
    // A server is told the host's ASCII name, whatever the user typed.
    headers.Add("Host", HostValue(ServerAddress, ServerPort));
    headers.Add("Connection", "close");
    uint64_t serial = mSerial;
    std::shared_ptr<CookieList> jar = AddCookies(ServerAddress, ServerPath);
    if (serial != mSerial) return;
    if (jar && jar->Count() > 0) headers.Add("Cookie", jar->Data());
    if (!FormData.empty()) {
        headers.Add("Content-Type", FormContentType);
        headers.Add("Content-Length", std::to_string(FormData.size()));
    }
    if (!User.empty() && !Pass.empty()) headers.Add("Authorization", "Basic " + Base64(User + ":" + Pass));
    if (!ProxyUser.empty() && !ProxyPass.empty())
        headers.Add("Proxy-Authorization", "Basic " + Base64(ProxyUser + ":" + ProxyPass));
    request += headers.Data();
    if (Extras) request += Extras->Data();
    request += CRLF;
    request += FormData;
    Write(request);
}

void BasicHTTP::Cancel() {
    ReadAll();
    rt::TcpSocket::Close();
    ServerAddress.clear();
    ServerPath.clear();
    ServerPort = 0;
    Connected = false;
    endRequest();
}

void BasicHTTP::Close() {
    rt::TcpSocket::Close();
    Connected = false;
    endRequest();
}

void BasicHTTP::endRequest() {
    std::string().swap(mHead);
    mHeadSearched = 0;
    mActive = false;
    ++mSerial;
    stopReplyTimer();
    discardTimeout();
}

void BasicHTTP::discardTimeout() {
    if (!tout) return;
    tout->MySocket = nullptr;
    tout->SetMode(rt::Timer::ModeOff);
    std::shared_ptr<Timeout> old = std::move(tout);
    tout.reset();
    // Kept for the next request. The timer may be the one whose Action is running right now,
    // so one that cannot be kept is released later, from the event loop.
    if (!mSpareTimeout)
        mSpareTimeout = std::move(old);
    else
        rt::PostToMainFlow([old] {});
}

void BasicHTTP::armReplyTimer() {
    if (TimeOutPeriod <= 0 || !mActive) return;
    int64_t period = int64_t{TimeOutPeriod} * 1000;
    if (mDeadlineMs > 0) period = std::clamp<int64_t>(mDeadlineMs - rt::Milliseconds(), 0, period);
    mReplyTimer->SetPeriod(static_cast<int>(period));
    mReplyTimer->SetMode(rt::Timer::ModeSingle);
}

bool BasicHTTP::pastDeadline() const { return mDeadlineMs > 0 && rt::Milliseconds() >= mDeadlineMs; }

void BasicHTTP::stopReplyTimer() {
    if (mReplyTimer && mReplyTimer->GetMode() != rt::Timer::ModeOff) mReplyTimer->SetMode(rt::Timer::ModeOff);
}

void BasicHTTP::mTimeOut() { TimedOut(); }

void BasicHTTP::onReplyStalled() {
    // The server accepted the request and then went quiet for a whole time-out, or the
    // request's deadline has come: it has failed like one whose connection never stood, and
    // its socket is freed.
    if (!mActive || !Connected) return;
    uint64_t serial = mSerial;
    TimedOut();
    if (serial == mSerial && mActive) Cancel();
}

void BasicHTTP::Redirect(const std::string& url) {
    if (followLimitReached()) return;
    std::string keepURL = url;
    if (!ParseURL(keepURL)) {
        // The target cannot be fetched: the redirecting reply is not read on either.
        if (mActive) Cancel();
        return;
    }
    rt::TcpSocket::Close();
    RememberSettings = true;
    Init();
    lookUpHost();
}

void BasicHTTP::Authorize(const std::string& user, const std::string& pass) {
    if (Connected) Cancel();
    if (followLimitReached()) return;
    if (!ParseURL(OriginalURL)) return;
    RememberSettings = true;
    Init();
    User = user;
    Pass = pass;
    lookUpHost();
}

void BasicHTTP::lookUpHost() {
    uint64_t serial = mSerial;
    ProgressChange("Looking Up Host...");
    // The receiver may have ended this request or started another one meanwhile.
    if (serial != mSerial) return;
    startConnecting();
}

bool BasicHTTP::followLimitReached() {
    if (++mFollowed <= kMaxRedirections) return false;
    failOperation(kTooManyRedirections);
    return true;
}

void BasicHTTP::failOperation(const std::string& message) {
    Cancel();
    uint64_t serial = mSerial;
    OperationError(message, true);
    if (serial == mSerial) Cancelled();
}

void BasicHTTP::Stop() {
    if (Mode == 1 && HeaderReceived && !Buffer.empty()) WriteToFile(true);
    Cancel();
    ProgressChange("Download Cancelled");
}

// ---------------------------------------------------------------------------------------------
// The reply

void BasicHTTP::onDataAvailable() {
    if (!Connected || !mActive) return;
    if (pastDeadline()) {
        onReplyStalled();
        return;
    }
    armReplyTimer();
    uint64_t serial = mSerial;
    for (;;) {
        if (HeaderReceived) {
            std::string data = takeWaiting();
            if (!data.empty()) AddToFile(data);
            return;
        }
        // Each arrival is taken once and searched once: a header of many lines that comes in
        // many pieces costs no more than one that comes whole.
        std::string data = ReadAll();
        if (mHead.empty())
            mHead = std::move(data);
        else
            mHead += data;
        size_t where = 0;
        std::string end = FindHeaderEnd(mHead, mHeadSearched, &where);
        if (end.empty()) {
            if (mHead.size() > kMaxBodyInMemory) failOperation(kReplyTooLarge);
            return;
        }
        EndLine = end;
        // What follows the blank line is the body, or the next reply after an interim one;
        // only that is copied.
        std::string rest = mHead.substr(where + 2 * end.size());
        mHead.resize(where);
        std::string header = std::move(mHead);
        mHead = std::move(rest);
        mHeadSearched = 0;
        HeaderReceived = true;
        ProgressChange("Receiving Data...");
        if (serial != mSerial) return;
        mInterim = false;
        ParseHeader(header);
        if (serial != mSerial || !mInterim) return;
        // An interim reply (100 Continue and the like) is followed by the real one.
        mInterim = false;
        HeaderReceived = false;
        EndLine.clear();
    }
}

void BasicHTTP::ParseHeader(const std::string& header) {
    uint64_t serial = mSerial;
    std::string separator = EndLine.empty() ? CRLF : EndLine;
    std::string_view fields;
    int code = ParseStatusLine(header, separator, fields);
    httpStatus = code;

    auto headers = std::make_shared<HTTPHeaders>();
    headers->Parse(fields, separator);

    if (!((code >= 100 && code <= 399) || code == 401)) {
        Cancel();
        uint64_t after = mSerial;
        ProtocolError(code, headers);
        if (after == mSerial) Cancelled();
        return;
    }
    std::string target;
    if (!readFields(code, *headers, serial, target)) return;
    if (!deliverHeaders(code, headers, serial)) return;
    if (!target.empty() && !followLocation(target, serial)) return;
    startBody(code, *headers);
}

int BasicHTTP::ParseStatusLine(const std::string& header, const std::string& separator, std::string_view& fields) {
    size_t lineEnd = separator.empty() ? std::string::npos : header.find(separator);
    std::string statusLine = header.substr(0, lineEnd);
    fields = lineEnd == std::string::npos ? std::string_view() : std::string_view(header).substr(lineEnd + separator.size());

    std::string second;
    size_t blank = statusLine.find(' ');
    if (blank != std::string::npos) {
        size_t next = statusLine.find(' ', blank + 1);
        second = statusLine.substr(blank + 1, next == std::string::npos ? std::string::npos : next - blank - 1);
    }
    int64_t code64 = rt::ValInt(second);
    return code64 < 0 || code64 > 999 ? 0 : static_cast<int>(code64);
}

bool BasicHTTP::readFields(int code, const HTTPHeaders& headers, uint64_t serial, std::string& target) {
    for (int i = 1; i <= headers.Count(); ++i) {
        const std::string& name = headers.Field[i];
        const std::string& value = headers.Value[i];
        size_t semi = value.find(';');
        std::string working = rt::TrimASCII(HTTPModule::Unquote(rt::TrimASCII(value.substr(0, semi))));
        if (rt::EqualsIgnoreCase(name, "Content-Type")) {
            Type = working;
        } else if (rt::EqualsIgnoreCase(name, "Content-Length")) {
            Size = rt::Val(working);
            if (ResumeSize > 0) Size += ResumeSize;
        } else if (rt::EqualsIgnoreCase(name, "Content-Range")) {
            if (Size == 0) Size = rt::Val(HTTPModule::GetAfter(working, "/"));
        } else if (rt::EqualsIgnoreCase(name, "Location")) {
            // A URL may hold ";" (path parameters), so the whole value is the target.
            if (code == 201 || (code >= 300 && code <= 399)) target = rt::TrimASCII(value);
        } else if (rt::EqualsIgnoreCase(name, "Transfer-Encoding")) {
            size_t comma = working.rfind(',');
            std::string lastCoding = rt::TrimASCII(comma == std::string::npos ? working : working.substr(comma + 1));
            IsChunked = rt::EqualsIgnoreCase(lastCoding, "chunked");
        } else if (rt::EqualsIgnoreCase(name, "Set-Cookie")) {
            auto cookie = std::make_shared<HTTPCookie>();
            if (cookie->Parse(value, CookieDomain, CookiePath, ServerPath)) {
                CookieReceived(cookie, cookie->Expired());
                if (serial != mSerial) return false;
            }
        } else if (rt::EqualsIgnoreCase(name, "WWW-Authenticate")) {
            std::string user, pass;
            bool again = NeedAuthorization(user, pass);
            if (serial != mSerial) return false;
            if (again) {
                // The request is repeated with the credentials; this reply is done with.
                Cancel();
                Authorize(user, pass);
                return false;
            }
        }
        rt::Thread::Yield();
    }
    // A chunked body carries its own lengths; an announced length would cut it short.
    if (IsChunked) Size = 0;
    return true;
}

bool BasicHTTP::deliverHeaders(int code, const std::shared_ptr<HTTPHeaders>& headers, uint64_t serial) {
    bool headersOnly = (Command == "HEAD" || Command == "OPTIONS") && code >= 200;
    GotHeaders(code, headers, code < 200, headersOnly);
    if (serial != mSerial) return false;

    if (code < 200) {
        mInterim = true;
        return false;
    }
    if (Command == "HEAD" || Command == "OPTIONS") {
        Command.clear();
        Cancel();
        return false;
    }
    if (code < 300) {
        FormData.clear();
        Command.clear();
    }
    return true;
}

bool BasicHTTP::followLocation(const std::string& target, uint64_t serial) {
    std::string absolute = target;
    if (!ContainsCI(target, "://")) {
        // A relative target names a place on the server that sent it.
        std::string base = OriginalURL;
        if (!ContainsCI(base, "://")) base = "http://" + base;
        absolute = mURLs::ResolveRelativeURL(target, base);
    }
    if (ContainsCI(absolute, "://") && !rt::StartsWithIgnoreCase(absolute, "http://")) {
        Cancel();
        uint64_t after = mSerial;
        BadRedirection(absolute);
        if (after == mSerial) Cancelled();
        return false;
    }
    bool handled = HandleRedirection(absolute);
    if (serial != mSerial) return false;
    if (!handled) {
        Redirect(absolute);
        return false;
    }
    return true;
}

void BasicHTTP::startBody(int code, const HTTPHeaders& headers) {
    if (ResumeSize > 0 && code != 206 && headers.Get("Content-Range").empty()) {
        failOperation(kNoResume);
        return;
    }
    if (Mode == 2) {
        std::string major = Type.substr(0, Type.find('/'));
        if (Type.empty() || rt::EqualsIgnoreCase(major, "text")) {
            File = rt::FolderItem();
            Mode = 0;
        } else {
            Mode = 1;
        }
        ViaGrab = true;
    }
    std::string data = takeWaiting();
    if (!data.empty()) AddToFile(data);
}

std::string BasicHTTP::takeWaiting() {
    std::string data = std::move(mHead);
    mHead.clear();
    if (BytesAvailable() > 0) data += ReadAll();
    return data;
}

void BasicHTTP::AddToFile(const std::string& data) {
    uint64_t serial = mSerial;
    Buffer += data;
    if (Mode != 1) {
        if (Buffer.size() > kMaxBodyInMemory) {
            failOperation(kReplyTooLarge);
            return;
        }
        DataProgress(static_cast<double>(Buffer.size()), Size, static_cast<double>(data.size()));
        if (serial != mSerial) return;
        if (Size > 0 && static_cast<double>(Buffer.size()) >= Size) FinishFile();
        return;
    }
    double received = FileSize();
    if (received > Size) Size = 0;
    DataProgress(received, Size, static_cast<double>(data.size()));
    if (serial != mSerial) return;
    if (static_cast<double>(Buffer.size()) >= BufferSize || (Size > 0 && received == Size)) WriteToFile(false);
}

double BasicHTTP::FileSize() const {
    double onDisk = File.IsSet() && File.Exists() ? static_cast<double>(File.Length()) : 0;
    return onDisk + static_cast<double>(Buffer.size());
}

void BasicHTTP::WriteToFile(bool lastWrite) {
    if (!File.IsSet()) {
        failOperation(kCannotWriteFile);
        return;
    }
    {
        std::ofstream out(File.Path(), std::ios::binary | std::ios::app);
        if (out) out.write(Buffer.data(), static_cast<std::streamsize>(Buffer.size()));
        if (!out) {
            failOperation(kCannotWriteFile);
            return;
        }
    }
    Buffer.clear();
    if (Size > 0 && static_cast<double>(File.Length()) == Size)
        FinishFile();
    else
        FileUpdated(File, lastWrite);
}

void BasicHTTP::FinishFile() {
    bool complete = true;
    std::string body;
    if (Mode != 1 && IsChunked) body = DecodeChunked(Buffer, &complete);
    BodyTruncated = !complete;
    uint64_t serial = mSerial;
    ProgressChange(complete ? "Download Complete!" : "Download Incomplete");
    if (serial != mSerial) return;
    // The page is handed on, not copied: a crawl passes every body through here.
    if (Mode != 1 && !IsChunked) body = std::move(Buffer);
    Buffer.clear();
    if (Connected)
        Cancel();
    else
        endRequest();
    if (Mode == 1)
        FileReceived(Type, File, ViaGrab);
    else
        PageReceived(Type, std::move(body), ViaGrab);
}

// The three line ends a reply header may use; the blank line that comes first ends the header.
std::string BasicHTTP::FindHeaderEnd(std::string_view data, size_t& searched, size_t* where) {
    static constexpr std::string_view kEnds[] = {"\r\n\r\n", "\r\r", "\n\n"};
    static const char* const kLineEnds[] = {"\r\n", "\r", "\n"};
    size_t best = std::string_view::npos;
    int which = -1;
    for (int i = 0; i < 3; ++i) {
        size_t p = data.find(kEnds[i], searched);
        if (p < best) {
            best = p;
            which = i;
        }
    }
    if (which < 0) {
        // A blank line that more data completes begins in the last three bytes at the earliest.
        searched = std::max(searched, data.size() < 3 ? size_t{0} : data.size() - 3);
        return std::string();
    }
    *where = best;
    return kLineEnds[which];
}

std::string BasicHTTP::ParseChunked(const std::string& body) { return DecodeChunked(body, nullptr); }

std::string BasicHTTP::DecodeChunked(const std::string& body, bool* complete) {
    std::string out;
    bool done = false;
    size_t pos = 0;
    while (pos < body.size()) {
        size_t lineEnd = body.find('\n', pos);
        if (lineEnd == std::string::npos) break;
        std::string line = body.substr(pos, lineEnd - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        line = line.substr(0, line.find(';'));

        size_t i = 0;
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        uint64_t size = 0;
        bool digits = false, overflow = false;
        for (; i < line.size() && rt::IsHexDigit(line[i]); ++i) {
            if (size > (std::numeric_limits<uint64_t>::max() >> 4)) {
                overflow = true;
                break;
            }
            size = (size << 4) | static_cast<uint64_t>(HexValue(static_cast<unsigned char>(line[i])));
            digits = true;
        }
        if (overflow || !digits) break;   // not a chunk size: the body ends here, incomplete
        if (size == 0) {
            done = true;                  // the last chunk; trailer fields are not read
            break;
        }
        pos = lineEnd + 1;
        size_t available = body.size() - pos;
        if (size > available) {
            out.append(body, pos, available);
            pos = body.size();
            break;
        }
        out.append(body, pos, static_cast<size_t>(size));
        pos += static_cast<size_t>(size);
        // The line end that closes the chunk.
        if (body.compare(pos, 2, "\r\n") == 0)
            pos += 2;
        else if (pos < body.size() && body[pos] == '\n')
            pos += 1;
        else
            pos = std::min(body.size(), pos + 2);
        rt::Thread::Yield();
    }
    if (complete) *complete = done;
    return out;
}

void BasicHTTP::onError(int code) {
    if (!mActive) return;
    uint64_t serial = mSerial;
    // Bytes that arrived together with the end of the connection still belong to the reply.
    if (Connected && BytesAvailable() > 0) {
        onDataAvailable();
        if (serial != mSerial) return;
    }
    Connected = false;
    if (HeaderReceived && Size <= 0 && code == rt::TcpSocket::LostConnection) {
        // Without an announced length the end of the connection is the end of the body.
        if (Mode == 1 && !Buffer.empty()) {
            WriteToFile(true);
            if (serial != mSerial) return;
        }
        FinishFile();
        return;
    }
    if (Mode == 1 && HeaderReceived && !Buffer.empty()) {
        WriteToFile(true);
        if (serial != mSerial) return;
    }
    rt::TcpSocket::Close();
    endRequest();
    uint64_t after = mSerial;
    TCPError(code);
    if (after == mSerial) Cancelled();
}
