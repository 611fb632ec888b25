/*
 * Fetches one plain-HTTP URL at a time over the platform's TcpSocket and delivers the result
 * through overridable events. HTTPSocket forwards Get and Close to HTTPSocketImpl, which holds the
 * connection, a timeout timer and the parsing state. start parses the URL and builds a GET
 * request; OnConnected writes it, and each batch of received data is appended to `in` and parsed,
 * first the head and then the body by its framing. The request ends in complete or fail, which
 * both call drop to reset the state and bump `generation`, so events posted for an earlier request
 * do nothing. PageReceived and Error run inside Guarded and call the On* callbacks.
 */
#include "HTTPSocket.h"

#include <QPointer>
#include <QTimer>

#include "EventLoop.h"
#include "NameLookup.h"
#include "TcpSocket.h"
#include "Text.h"

namespace rt {

namespace {

// An empty string is not a number, so status codes, ports and lengths of zero digits are refused.
bool AllDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// Answers -1 for a non-hex character, which the chunk-size parser treats as a bad reply.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Position just past the end of the line that starts at `from`, and the line without its
// end (CRLF or a bare LF); npos while the line is not complete.
size_t TakeLine(const std::string& in, size_t from, std::string& line) {
    // Example: with "HTTP/1.1 200 OK\r\nX" and from 0, line is "HTTP/1.1 200 OK" and the answer is
    // 17, the position of "X".
    size_t lf = in.find('\n', from);
    if (lf == std::string::npos) return std::string::npos;
    size_t end = lf;
    if (end > from && in[end - 1] == '\r') --end;
    line.assign(in, from, end - from);
    return lf + 1;
}

}  // namespace

class HTTPSocketImpl : public QObject {
public:
    // Every connection event is routed to a method of this object, which checks `fetching` before
    // acting.
    explicit HTTPSocketImpl(HTTPSocket* owner) : q(owner) {
        timer.setSingleShot(true);
        // The time limit ends the request as TimedOut unless it has already finished.
        QObject::connect(&timer, &QTimer::timeout, this, [this]() { fail(HTTPSocket::TimedOut); });
        conn.OnConnected = [this] {
            connected = true;
            // The request is sent whole as soon as the connection is open; `connected` tells a
            // failure to connect from a lost connection.
            conn.Write(request);
        };
        conn.OnSendProgress = [this](int64_t sent, int64_t left) { return written(sent, left); };
        conn.OnDataAvailable = [this] { readMore(); };
        conn.OnError = [this](int code) { connectionError(code); };
    }
    ~HTTPSocketImpl() override { drop(); }

    enum class Phase { Idle, Head, Body };
    enum class Framing { Length, Chunked, UntilClose };

    HTTPSocket* q;
    // The platform's own connection: the host's name is looked up apart from it (a request
    // given up, or a program that ends, never waits for a name server) and its addresses are
    // raced.
    TcpSocket conn;
    std::string request;
    bool connected = false;
    QTimer timer;
    // Captured before a callback or a posted event and compared afterwards, so work for a request
    // that has since ended is dropped.
    uint64_t generation = 0;   // bumped by every Get and Close: stale posted events are dropped
    bool fetching = false;
    std::string url;
    std::string in;             // received and not yet consumed
    Phase phase = Phase::Idle;
    Framing framing = Framing::UntilClose;
    // Counts down as body bytes arrive; the body is complete when it reaches 0.
    size_t remaining = 0;       // Length: body bytes still to come
    // Set after the zero-size chunk; lines are then skipped until a blank one.
    bool chunkTrailers = false; // Chunked: the last chunk was read, trailers follow
    int status = 0;
    HTTPSocket::Headers headers;
    std::string body;

    // Does not bump `generation`; each caller that ends a request does so itself.
    void drop() {
        timer.stop();
        connected = false;
        // May run inside one of the connection's own events.
        conn.Close();
        fetching = false;
        phase = Phase::Idle;
        in.clear();
        headers.clear();
        body.clear();
    }

    void fail(int code) {
        if (!fetching) return;
        drop();
        ++generation;
        q->mLastError = code;
        // mLastError is set before Error runs, so the handler can read it; the handler may start a
        // new Get, since the state is already reset.
        Guarded([this, code]() { q->Error(code); });
    }

    void complete() {
        // Copied out before drop clears body and headers, so the handler gets the data even if it
        // starts another request.
        std::string u = url, content;
        content.swap(body);
        HTTPSocket::Headers h;
        h.swap(headers);
        int s = status;
        drop();
        ++generation;
        q->mLastError = 0;
        Guarded([&]() { q->PageReceived(u, s, h, content); });
    }

    void start(const std::string& address) {
        drop();
        // Captured so the failure posted below is dropped if Get or Close runs again before it
        // fires.
        uint64_t gen = ++generation;
        url = address;
        fetching = true;
        q->mLastError = 0;
        HTTPSocket::Target t;
        int code = 0;
        // A bad URL is still reported from the event loop, never from inside Get.
        if (!HTTPSocket::ParseURL(address, t, code)) {
            // Reported from the event loop, as every other outcome.
            QTimer::singleShot(0, this, [this, gen, code]() {
                if (gen == generation) fail(code);
            });
            return;
        }
        // Connection: close makes the server's close mark the end of a body that has no length.
        request = "GET " + t.path + " HTTP/1.1\r\nHost: " + t.hostHeader +
                  "\r\nAccept: */*\r\nConnection: close\r\n\r\n";
        phase = Phase::Head;
        // Timeout is in seconds; 0 or less means no time limit.
        if (q->Timeout > 0) timer.start(q->Timeout * 1000);
        conn.Address = t.host;
        conn.Port = t.port;
        conn.Connect();
    }

    // True cancels the request.
    bool written(int64_t sent, int64_t left) {
        bool cancel = false;
        uint64_t gen = generation;
        // A SendProgress handler may destroy this socket or start another request, so both are
        // checked before touching any state.
        QPointer<HTTPSocketImpl> alive(this);
        Guarded([&]() { cancel = q->SendProgress(sent, left); });
        if (!alive || gen != generation) return false;
        if (cancel) {
            // Cancelling drops the connection here; the answer to TcpSocket is false on every
            // path.
            drop();
            ++generation;
        }
        return false;
    }

    void readMore() {
        if (!fetching) return;
        in += conn.ReadAll();
        parse();
    }

    void connectionError(int code) {
        if (!fetching) return;
        // A failure before the connection opened is a lookup or connect error, not a lost reply.
        if (!connected) {
            fail(code == TcpSocket::NameResolutionError ? HTTPSocket::NameResolutionError
                                                        : HTTPSocket::OpenConnectionError);
            return;
        }
        // The server closed the connection (or it was lost); data that came with the close
        // is still readable.
        uint64_t gen = generation;
        // Data that came with the close is parsed first; that may already complete or fail the
        // request.
        readMore();
        if (gen != generation || !fetching) return;
        // Only a body framed by the close itself is complete when the connection ends; any other
        // phase means a truncated reply.
        if (phase == Phase::Body && framing == Framing::UntilClose) {
            complete();
        } else {
            fail(HTTPSocket::LostConnection);
        }
    }

    // Consumes what `in` holds; ends the request with PageReceived or Error once it can.
    void parse() {
        // Loops because an interim 1xx head is followed by the real head in the same data.
        while (fetching) {
            if (phase == Phase::Head) {
                if (!parseHead()) return;
            } else if (phase == Phase::Body) {
                parseBody();
                return;
            } else {
                return;
            }
        }
    }

    // True when a head was taken and parsing goes on.
    bool parseHead() {
        size_t pos = 0;
        std::string line;
        std::vector<std::string> lines;
        for (;;) {
            size_t next = TakeLine(in, pos, line);
            if (next == std::string::npos) {
                // An unfinished head that already exceeds MaxHeaderBytes fails at once rather than
                // waiting for more.
                if (in.size() > q->MaxHeaderBytes) fail(HTTPSocket::BadReply);
                return false;
            }
            pos = next;
            if (pos > q->MaxHeaderBytes) {
                fail(HTTPSocket::BadReply);
                return false;
            }
            if (line.empty()) {
                // Blank lines before the status line are skipped, so pos moves past them.
                if (lines.empty()) continue;   // blank lines ahead of the status line
                break;
            }
            lines.push_back(line);
        }
        // The head, including its blank line, is removed from `in`; anything after it is body
        // data.
        in.erase(0, pos);
        // Status line: "HTTP/x.y NNN reason".
        const std::string& sl = lines[0];
        // 12 characters is the shortest valid status line, such as "HTTP/1.1 200".
        if (sl.size() < 12 || sl.compare(0, 5, "HTTP/") != 0) return failed();
        size_t sp = sl.find(' ');
        if (sp == std::string::npos || sp + 4 > sl.size()) return failed();
        std::string code = sl.substr(sp + 1, 3);
        // The code must be three digits followed by a space or the end of the line: "HTTP/1.1 200
        // OK" passes, "HTTP/1.1 2000" does not.
        if (!AllDigits(code) || (sp + 4 < sl.size() && sl[sp + 4] != ' ')) return failed();
        int s = std::stoi(code);
        if (s < 100) return failed();
        HTTPSocket::Headers h;
        for (size_t i = 1; i < lines.size(); ++i) {
            const std::string& l = lines[i];
            // A line starting with a space or tab extends the value of the previous header, joined
            // by one space.
            if ((l[0] == ' ' || l[0] == '\t') && !h.empty()) {   // continuation line
                h.back().second += " " + TrimASCII(l);
                continue;
            }
            size_t colon = l.find(':');
            // A header line without a colon, or with an empty name, makes the whole reply bad.
            if (colon == std::string::npos || colon == 0) return failed();
            h.emplace_back(TrimASCII(l.substr(0, colon)), TrimASCII(l.substr(colon + 1)));
        }
        // Interim replies are discarded with their headers; phase stays Head for the next one.
        if (s < 200) {
            if (s == 101) return failed();   // a protocol switch was never asked for
            return true;                     // interim reply: the real one follows
        }
        status = s;
        headers = std::move(h);
        std::string te, length;
        bool lengthSeen = false;
        for (const auto& [name, value] : headers) {
            if (EqualsIgnoreCase(name, "Transfer-Encoding")) {
                te = LowerASCII(value);
            } else if (EqualsIgnoreCase(name, "Content-Length")) {
                // A repeated Content-Length is accepted only when it has exactly the same text.
                if (lengthSeen && value != length) return failed();
                length = value;
                lengthSeen = true;
            }
        }
        phase = Phase::Body;
        // 204 and 304 carry no body: with remaining 0 the next parseBody completes the request at
        // once.
        if (s == 204 || s == 304) {
            framing = Framing::Length;
            remaining = 0;
        } else if (!te.empty()) {
            // Any Transfer-Encoding must end in "chunked", as in "gzip, chunked"; the body is then
            // stored as it arrives.
            if (te.size() < 7 || te.compare(te.size() - 7, 7, "chunked") != 0) return failed();
            framing = Framing::Chunked;
            chunkTrailers = false;
        } else if (lengthSeen) {
            // At most 15 digits, so stoull cannot overflow before the MaxBodyBytes check.
            if (!AllDigits(length) || length.size() > 15) return failed();
            remaining = static_cast<size_t>(std::stoull(length));
            if (remaining > q->MaxBodyBytes) return failed();
            framing = Framing::Length;
        } else {
            framing = Framing::UntilClose;
        }
        return true;
    }

    bool failed() {
        fail(HTTPSocket::BadReply);
        return false;
    }

    void parseBody() {
        switch (framing) {
            case Framing::Length: {
                // Bytes beyond the declared length are not added to the body.
                size_t take = std::min(remaining, in.size());
                body.append(in, 0, take);
                in.erase(0, take);
                remaining -= take;
                if (remaining == 0) complete();
                return;
            }
            case Framing::UntilClose:
                // Such a body ends only when the connection closes, in connectionError; here it is
                // only checked against the limit.
                body += in;
                in.clear();
                if (body.size() > q->MaxBodyBytes) fail(HTTPSocket::BadReply);
                return;
            case Framing::Chunked:
                parseChunks();
                return;
        }
    }

    void parseChunks() {
        std::string line;
        for (;;) {
            if (chunkTrailers) {
                // Trailer lines are read and thrown away; the blank line after them ends the
                // reply.
                size_t next = TakeLine(in, 0, line);
                if (next == std::string::npos) {
                    if (in.size() > q->MaxHeaderBytes) fail(HTTPSocket::BadReply);
                    return;
                }
                in.erase(0, next);
                if (line.empty()) {
                    complete();
                    return;
                }
                continue;
            }
            size_t next = TakeLine(in, 0, line);
            if (next == std::string::npos) {
                // A chunk-size line still unfinished after 1024 bytes is refused.
                if (in.size() > 1024) fail(HTTPSocket::BadReply);
                return;
            }
            // Chunk extensions after ';' are dropped before the size is read.
            std::string sizeText = TrimASCII(line.substr(0, line.find(';')));
            if (sizeText.empty() || sizeText.size() > 15) {
                fail(HTTPSocket::BadReply);
                return;
            }
            uint64_t size = 0;
            for (char c : sizeText) {
                int v = HexDigit(c);
                if (v < 0) {
                    fail(HTTPSocket::BadReply);
                    return;
                }
                // Example: "1a" gives 1 * 16 + 10 = 26 bytes of chunk data.
                size = size * 16 + static_cast<uint64_t>(v);
            }
            // The size is checked alone first, so adding it to the body size cannot overflow.
            if (size > q->MaxBodyBytes || body.size() + size > q->MaxBodyBytes) {
                fail(HTTPSocket::BadReply);
                return;
            }
            if (size == 0) {
                in.erase(0, next);
                chunkTrailers = true;
                continue;
            }
            // The chunk's data and its line end must have arrived.
            size_t dataEnd = next + static_cast<size_t>(size);
            // Waits for more data until the chunk and at least the first byte of its line end are
            // in.
            if (in.size() < dataEnd + 1) return;
            size_t after;
            // A bare LF after the data is accepted as well as CRLF.
            if (in[dataEnd] == '\n') {
                after = dataEnd + 1;
            } else if (in[dataEnd] == '\r') {
                if (in.size() < dataEnd + 2) return;
                if (in[dataEnd + 1] != '\n') {
                    fail(HTTPSocket::BadReply);
                    return;
                }
                after = dataEnd + 2;
            } else {
                fail(HTTPSocket::BadReply);
                return;
            }
            body.append(in, next, static_cast<size_t>(size));
            // The size line, data and line end are consumed together; the loop goes on to the next
            // chunk.
            in.erase(0, after);
        }
    }
};

HTTPSocket::HTTPSocket() : d(std::make_unique<HTTPSocketImpl>(this)) {}

// Ends any request while the HTTPSocket is still whole.
HTTPSocket::~HTTPSocket() { d->drop(); }

void HTTPSocket::Get(const std::string& url) {
    // A second Get while one runs is refused at once with InvalidStateError; the running request
    // goes on.
    if (d->fetching) {
        mLastError = InvalidStateError;
        Guarded([this]() { Error(InvalidStateError); });
        return;
    }
    d->start(url);
}

void HTTPSocket::Close() {
    d->drop();
    // Bumping `generation` voids any failure already posted for the request, so Close is silent.
    ++d->generation;
}

bool HTTPSocket::IsFetching() const { return d->fetching; }

void HTTPSocket::PageReceived(const std::string& url, int httpStatus, const Headers& headers,
                              const std::string& content) {
    if (OnPageReceived) OnPageReceived(url, httpStatus, headers, content);
}

void HTTPSocket::Error(int code) {
    if (OnError) OnError(code);
}

bool HTTPSocket::SendProgress(int64_t bytesSent, int64_t bytesLeft) {
    return OnSendProgress ? OnSendProgress(bytesSent, bytesLeft) : false;
}

bool HTTPSocket::ParseURL(const std::string& url, Target& out, int& errorCode) {
    errorCode = UnsupportedURL;
    std::string_view u(url);
    if (u.size() < 8 || !StartsWithIgnoreCase(u, "http://")) return false;
    for (char c : u)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return false;   // no blanks or controls
    std::string_view rest = u.substr(7);
    // The authority ends at the first '/', '?' or '#'.
    size_t slash = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, slash);
    std::string path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
    if (path[0] != '/') path.insert(path.begin(), '/');
    size_t hash = path.find('#');
    if (hash != std::string::npos) path.erase(hash);
    // A user part ('@') in the authority is refused.
    if (authority.empty() || authority.find('@') != std::string_view::npos) return false;
    std::string_view host = authority;
    int port = 80;
    size_t colon = authority.rfind(':');
    if (colon != std::string_view::npos && authority.find(']') == std::string_view::npos) {
        std::string_view p = authority.substr(colon + 1);
        host = authority.substr(0, colon);
        // More than five digits is refused before stoi, then the range 1 to 65535 is checked.
        if (!AllDigits(p) || p.size() > 5) {
            errorCode = InvalidPortError;
            return false;
        }
        port = std::stoi(std::string(p));
        if (port < 1 || port > 65535) {
            errorCode = InvalidPortError;
            return false;
        }
    }
    if (host.empty()) return false;
    out.host = std::string(host);
    out.port = port;
    // The header names the host in its ASCII form, with the port when one was written.
    out.hostHeader = NameLookup::AsciiName(out.host) + std::string(authority.substr(host.size()));
    out.path = path;
    errorCode = NoError;
    return true;
}

}  // namespace rt
