// Feeds arbitrary bytes to the client as a reply: the end of the header, the status line, the
// header fields (cookies, redirection, lengths, codings) and the body, in pieces.
#include <QCoreApplication>
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "PostedEvents.h"
#include "crawler/http/BasicHTTP.h"

namespace {

class Client : public BasicHTTP {
public:
    std::string page;

protected:
    bool HandleRedirection(const std::string&) override { return true; }   // never connects
    void PageReceived(const std::string&, std::string content, bool) override { page = std::move(content); }
    void CookieReceived(std::shared_ptr<HTTPCookie> cookie, bool) override { jar.Add(cookie); }
    std::shared_ptr<CookieList> AddCookies(const std::string& host, const std::string& path) override {
        return jar.Filter(host, path);
    }

public:
    CookieList jar;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    return 0;
}

namespace {

void FeedReply(const uint8_t* data, size_t size) {
    if (size < 2) return;
    const uint8_t flags = data[0];
    const size_t piece = 1 + data[1];
    std::string input(reinterpret_cast<const char*>(data + 2), size - 2);

    Client client;
    client.Command = (flags & 1) ? "HEAD" : "GET";
    client.ParseURL((flags & 2) ? "http://www.a.b/dir/page.html" : "http://10.0.0.1:8080/x?y");
    client.Init();

    // The header's end searched for as the pieces arrive must be the one found in the whole.
    size_t where = 0, searched = 0;
    std::string end;
    for (size_t have = 0; end.empty() && have < input.size();) {
        have = std::min(have + piece, input.size());
        end = BasicHTTP::FindHeaderEnd(std::string_view(input).substr(0, have), searched, &where);
    }
    size_t wholeWhere = 0, fresh = 0;
    std::string wholeEnd = BasicHTTP::FindHeaderEnd(input, fresh, &wholeWhere);
    if (wholeEnd != end || (!end.empty() && wholeWhere != where)) __builtin_trap();
    if (end.empty()) return;
    if (where > input.size() || where + 2 * end.size() > input.size()) __builtin_trap();
    client.EndLine = end;
    client.HeaderReceived = true;
    client.ParseHeader(input.substr(0, where));
    std::string body = input.substr(where + 2 * end.size());
    for (size_t pos = 0; pos < body.size(); pos += piece) client.AddToFile(body.substr(pos, piece));
    client.FinishFile();
    client.jar.Data();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FeedReply(data, size);
    DeletePostedObjects();   // the client's timer
    return 0;
}
