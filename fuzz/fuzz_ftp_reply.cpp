// Feeds arbitrary bytes to the FTP control connection as the server's replies, in pieces, in
// the state a session may be in: the reply-code state machine, multi-line replies, the 530
// retries and the caps on a reply line and a whole reply. No data connection is set, so a
// 227 reply is parsed but nothing connects; commands go to an unconnected socket.
#include <QCoreApplication>
#include <cstdint>
#include <string>

#include "PostedEvents.h"
#include "ftp/ftpCommandSocket_OLD.h"
#include "ftp/mServer.h"

namespace {

class Client : public ftpCommandSocket_OLD {
public:
    using ftpCommandSocket_OLD::setStatus;
    using ftpCommandSocket_OLD::takeReplies;
};

const char* const kStates[] = {"", "user", "pass", "login-pwd", "stor-type", "stor-port", "stor",
                               "retr-type", "retr-port", "retr", "list-port", "nlist-port", "cwd",
                               "pwd", "syst", "pasv", "storing", "quit"};
const char* const kCodes[] = {"220", "331", "230", "257", "200", "227", "150", "226", "250", "215"};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const uint8_t flags = data[0];
    const size_t piece = 1 + size_t(data[1]) * 64;   // up to 16 KiB, past the line cap
    std::string input(reinterpret_cast<const char*>(data + 3), size - 3);

    Client client;
    client.setStatus(kStates[data[2] % (sizeof kStates / sizeof *kStates)]);
    client.expectedCode = kCodes[(data[2] / 18) % (sizeof kCodes / sizeof *kCodes)];
    client.codeFound = flags & 1;
    client.oneFile = flags & 2;   // never a download: it would make a file
    client.usePASV = flags & 4;
    client.userTries = (flags >> 3) & 3;
    client.userID = "user";
    client.password = "secret";
    client.type = "A";
    client.fileName = "/sitemap.xml";
    size_t events = 0;
    client.OngotResponse = [&](const std::string& line) {
        ++events;
        if (line.size() > mServer::kMaxReplyLine) __builtin_trap();
    };
    client.OngotServerError = [&](const std::string& text) {
        ++events;
        // The reply the error is about is whole, and one of those the event carries (here
        // nothing arrives while a piece is being handled).
        const std::string& reply = client.ErrorReply();
        if (reply.size() < 2 || reply.compare(reply.size() - 2, 2, "\r\n") != 0 ||
            text.find(reply) == std::string::npos)
            __builtin_trap();
    };
    client.OnloggedIn = [&](const std::string&) { ++events; };

    for (size_t pos = 0; pos < input.size(); pos += piece) {
        client.takeReplies(input.substr(pos, piece));
        // Whatever arrived, what waits for its line end stays within the cap.
        if (client.result.size() > mServer::kMaxReplyLine) __builtin_trap();
    }
    // Without an event loop the socket's Qt objects would wait for it to be deleted.
    DeletePostedObjects();
    return 0;
}
