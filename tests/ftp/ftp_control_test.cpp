// The control connection against a scripted server: the upload dialogue, the reply-code
// state machine with its odd replies, passive and active data ports, refusals of unsafe
// arguments, and the idle time-out.
#include <gtest/gtest.h>

#include <QTimer>

#include <map>

#include "FtpTestHelpers.h"
#include "app/core/Preferences.h"
#include "ftp/mServer.h"
#include "platform/runtime/Thread.h"

using ftptest::EventLog;
using ftptest::ScriptedFtpServer;

namespace {

const std::string kUser = "webuser";
const std::string kPass = "s3cret!pw";
const std::string kRemote = "/public_html/sitemap.xml";

// Builds exactly n bytes by repeating numbered sitemap entries until the text is at least n long,
// then cutting it back with resize. With n of 0 the loop never runs and the result is empty.
std::string Content(size_t n) {
    std::string s;
    for (size_t i = 0; s.size() < n; ++i) s += "<url><loc>http://example.test/p" + std::to_string(i) + "</loc></url>\n";
    s.resize(n);
    return s;
}

class FtpControl : public ::testing::Test {
protected:
    // Each test gets a fresh 1300-byte local file and a command socket aimed at the scripted
    // server's port and wired to the data socket. Both sockets report into the one log, so the
    // tests can check both which events happened and their order.
    void SetUp() override {
        // With 1300 bytes the upload dialogue sees three data pieces: 512 + 512 + 276 = 1300.
        content = Content(1300);
        file = dir / "sitemap.xml";
        testenv::WriteWholeFile(file, content);
        cmd.Port = server.port();
        cmd.dataPort = &data;
        ftptest::Attach(cmd, log);
        ftptest::Attach(data, log);
    }
    // A test may change the settings; the next one starts from none.
    void TearDown() override { Preferences::Reset(); }
    // Passive by default. Passing false makes the client send PORT and wait for the server to
    // connect to it. "A" is the type the client sends as TYPE A.
    bool Upload(bool passive = true) {
        return cmd.UploadOneFile("127.0.0.1", kUser, kPass, file.string(), kRemote, "A", passive);
    }
    // Logs in without a transfer, as the listing and single commands expect.
    void LogIn() {
        // Sets the connection fields by hand and calls Connect instead of UploadOneFile, so
        // nothing is queued after the login. The assertion fails the test if "loggedin" never
        // reaches the log.
        cmd.Address = "127.0.0.1";
        cmd.userID = kUser;
        cmd.password = kPass;
        cmd.usePASV = true;
        cmd.Connect();
        ASSERT_TRUE(testenv::WaitFor([&] { return log.has("loggedin"); })) << log.joined();
    }
    // Runs the loop a little so that anything still on its way would arrive.
    static void Settle(int ms = 200) { testenv::WaitFor([] { return false; }, ms); }
    // True once the server has received any line starting with the verb. kHangMs bounds the wait.
    bool WaitForCommand(const std::string& verb, int ms = testenv::kHangMs) {
        return testenv::WaitFor([&] { return server.countVerb(verb) > 0; }, ms);
    }

    // Members are destroyed in reverse order, so cmd and data go first, before the server, file,
    // directory and log they use.
    EventLog log;
    testenv::TempDir dir;
    std::filesystem::path file;
    std::string content;
    ScriptedFtpServer server;
    ftpDataSocket_OLD data;
    ftpCommandSocket_OLD cmd;
};

// ---- the upload dialogue -------------------------------------------------------------------

struct UploadCase {
    const char* name;
    std::string preliminary;   // the answer to STOR
    std::string final;         // sent once the data connection has closed
    std::string pasvHost;      // the host the 227 reply names
};
// Gives gtest the case name for failure messages and test names, instead of a dump of the struct.
void PrintTo(const UploadCase& c, std::ostream* os) { *os << c.name; }


class UploadDialogue : public FtpControl, public ::testing::WithParamInterface<UploadCase> {};

TEST_P(UploadDialogue, SendsTheBodyAndQuitsAfterTheFinalReply) {
    const UploadCase& c = GetParam();
    // ScriptUpload installs the default dialogue. The copy in plain lets the wrapper below change
    // only the PASV answer.
    ftptest::ScriptUpload(server, c.preliminary, c.final);
    auto plain = server.respond;
    // Forwards every line except PASV to the handler saved before the replacement. PASV instead
    // gets a 227 that names the case's host.
    server.respond = [&, plain](const std::string& line) {
        return line == "PASV" ? server.pasvReply(c.pasvHost) : plain(line);
    };
    ASSERT_TRUE(Upload());
    ASSERT_TRUE(WaitForCommand("QUIT")) << log.joined();
    Settle();

    // QUIT may only follow the final reply, so its place at the end is part of what is checked.
    const std::vector<std::string> expected = {"USER " + kUser, "PASS " + kPass, "PWD", "TYPE A",
                                               "PASV", "STOR " + kRemote, "QUIT"};
    EXPECT_EQ(server.commands, expected);
    EXPECT_EQ(server.data.received, content);
    // The data socket reports each piece it writes: two full 512-byte pieces and the 276-byte
    // rest.
    EXPECT_EQ(log.withPrefix("bytes:"), (std::vector<std::string>{"bytes:512", "bytes:512", "bytes:276"}));
    // The body is reported whole before the server's final reply, exactly once.
    EXPECT_EQ(log.count("complete"), 1);
    // indexOf gives positions in the log, so "complete" must have been logged before the 226 line.
    int complete = log.indexOf("complete");
    int final = log.indexOf("response:226 ");
    ASSERT_GE(final, 0) << log.joined();
    EXPECT_LT(complete, final);
    EXPECT_EQ(log.count("response:226 "), 1);
    EXPECT_FALSE(log.has("servererror")) << log.joined();
    EXPECT_FALSE(log.has("error")) << log.joined();
    EXPECT_FALSE(log.has("dataerror")) << log.joined();
    // The loggedin event carries the PWD reply, whose code is 257.
    EXPECT_TRUE(log.has("loggedin:257 "));
    // The password went to the server once and nowhere else, and is gone after the login.
    EXPECT_EQ(log.joined().find(kPass), std::string::npos);
    EXPECT_TRUE(cmd.password.empty());
    EXPECT_TRUE(data.UploadCompleted());
}

// The split case sends "22" at the end of one piece and "6 ..." in the next, and the client must
// join them into one 226 line. In the multi-line case only the last line, "226 " followed by a
// space, ends the reply. The line "226-226 in the text" does not.
INSTANTIATE_TEST_SUITE_P(
    Replies, UploadDialogue,
    ::testing::Values(
        UploadCase{"Preliminary150", "150 Ok to send data.\r\n", "226 Transfer complete.\r\n", "127,0,0,1"},
        UploadCase{"Preliminary125", "125 Data connection already open. Transfer starting.\r\n",
                   "226 Transfer complete.\r\n", "127,0,0,1"},
        // A piece with the 150 line and the first digits of the next, then the rest.
        UploadCase{"FinalReplySplitAcrossPieces", "150 Ok to send data.\r\n22", "6 Transfer complete.\r\n",
                   "127,0,0,1"},
        UploadCase{"MultiLineFinalReply", "150 Ok to send data.\r\n",
                   "226-1300 bytes received\r\n226-226 in the text is text\r\n226 Transfer complete.\r\n",
                   "127,0,0,1"},
        // The reply names another host: the data still goes to the server we talk to.
        UploadCase{"PasvNamesAnotherHost", "150 Ok to send data.\r\n", "226 Transfer complete.\r\n",
                   "10,9,8,7"}),
    [](const auto& info) { return std::string(info.param.name); });

// An owner that closes everything on the final reply (as the upload window does) must not
// pull the connection from under its own reply handler.
TEST_F(FtpControl, OwnerMayDestroyTheConnectionsOnTheFinalReply) {
    ftptest::ScriptUpload(server);
    // Heap objects, so the reply handler can delete both sockets while it is running inside the
    // command socket.
    auto* d = new ftpDataSocket_OLD;
    auto* c = new ftpCommandSocket_OLD;
    c->Port = server.port();
    c->dataPort = d;
    bool gone = false;
    c->OngotResponse = [&](const std::string& line) {
        // rfind with position 0 is a prefix test. Only the final 226 line triggers the deletion.
        if (line.rfind("226 ", 0) == 0) {
            delete c;
            delete d;
            gone = true;
        }
    };
    ASSERT_TRUE(c->UploadOneFile("127.0.0.1", kUser, kPass, file.string(), kRemote, "A", true));
    ASSERT_TRUE(testenv::WaitFor([&] { return gone; }));
    Settle();
    // The whole body still reached the server even though both sockets were destroyed from inside
    // their own handler.
    EXPECT_EQ(server.data.received, content);
}

// ---- replies during the login --------------------------------------------------------------

struct GreetingCase {
    const char* name;
    std::vector<std::string> pieces;   // sent one after the other; USER may follow only the last
};
void PrintTo(const GreetingCase& c, std::ostream* os) { *os << c.name; }


class Greeting : public FtpControl, public ::testing::WithParamInterface<GreetingCase> {};

TEST_P(Greeting, UserIsSentOnceTheWholeGreetingHasArrived) {
    // With no greeting sent on connect, the test feeds the greeting itself in pieces once
    // "connected" is logged.
    server.greeting.clear();
    ASSERT_TRUE(Upload());
    ASSERT_TRUE(testenv::WaitFor([&] { return log.has("connected"); }));
    const auto& pieces = GetParam().pieces;
    for (size_t i = 0; i < pieces.size(); ++i) {
        server.send(pieces[i]);
        Settle(150);
        // After every piece but the last, the client must not have written anything yet.
        if (i + 1 < pieces.size()) {
            EXPECT_TRUE(server.commands.empty()) << "after piece " << i;
        }
    }
    ASSERT_TRUE(WaitForCommand("USER"));
    Settle();
    EXPECT_EQ(server.commands, (std::vector<std::string>{"USER " + kUser}));
    EXPECT_FALSE(log.has("servererror")) << log.joined();
    EXPECT_FALSE(log.has("error")) << log.joined();
}

// In the codes-inside-the-text case, lines such as "530 ..." or "421-..." sit inside a "220-"
// reply and do not end it. Only a line starting "220 " ends it.
INSTANTIATE_TEST_SUITE_P(
    Replies, Greeting,
    ::testing::Values(
        GreetingCase{"LineWithoutLineEndWaits", {"220 Wel", "come\r\n"}},
        GreetingCase{"MultiLineInTwoPieces", {"220-Welcome\r\n", "220 Ready\r\n"}},
        // Text lines that begin with digits, even error codes, are part of the banner.
        GreetingCase{"MultiLineWithCodesInsideTheText",
                     {"220-Welcome\r\n530 users at most\r\n226 nothing\r\n421-not an end\r\n220-x\r\n", "220 Ready\r\n"}},
        GreetingCase{"MultiLineWithTextLinesOnly", {"220-Welcome\r\n  to the server\r\n\r\n220 Ready\r\n"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct ReplyCase {
    const char* name;
    std::map<std::string, std::string> replies;   // verb -> reply ("{pasv}": a good 227)
    std::vector<std::string> commands;            // every line the server should receive
    std::string serverError;                      // the text gotServerError should carry ("" none)
};
void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }


class ReplySequence : public FtpControl, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(ReplySequence, SendsExactlyTheseCommands) {
    const ReplyCase& c = GetParam();
    // Looks up the reply by verb, which is the text before the first space. A verb with no entry
    // gets an empty string, so the server stays silent. "{pasv}" is replaced by a working 227
    // reply.
    server.respond = [&](const std::string& line) -> std::string {
        auto it = c.replies.find(line.substr(0, line.find(' ')));
        if (it == c.replies.end()) return {};
        return it->second == "{pasv}" ? server.pasvReply() : it->second;
    };
    // Once the client closes the data connection, the server sends the final 226.
    server.data.onClosed = [&] { server.send("226 Transfer complete.\r\n"); };
    ASSERT_TRUE(Upload());
    // Refusal cases wait for the servererror event. The others wait until at least the expected
    // number of lines has arrived. Settle(300) then gives any extra commands time to show up, and
    // the exact comparison catches them.
    if (!c.serverError.empty())
        ASSERT_TRUE(testenv::WaitFor([&] { return log.has("servererror"); })) << log.joined();
    else
        ASSERT_TRUE(testenv::WaitFor([&] { return server.commands.size() >= c.commands.size(); }));
    Settle(300);
    EXPECT_EQ(server.commands, c.commands);
    if (c.serverError.empty()) {
        EXPECT_FALSE(log.has("servererror")) << log.joined();
    } else {
        // Exactly one servererror event, carrying the refusing reply's full text, with every line
        // of a multi-line reply included.
        EXPECT_EQ(log.withPrefix("servererror:"), std::vector<std::string>{"servererror:" + c.serverError});
        // A refusal leaves the connection to its owner: no error of its own, no time-out.
        EXPECT_FALSE(log.has("error:"));
    }
    EXPECT_EQ(log.joined().find(kPass), std::string::npos);
}

// Short forms for the login lines, used in the expected command lists below.
const std::string P = "PASS " + kPass;
const std::string U = "USER " + kUser;

// LoginRefusedThreeTimes expects the USER and PASS pair three times before the 530 text is
// reported. Both PASV cases stop before STOR: a field of 300 does not fit in a byte, and five
// fields are one too few.
INSTANTIATE_TEST_SUITE_P(
    Replies, ReplySequence,
    ::testing::Values(
        // A server that logs the user in on the name alone: no PASS, the session goes on.
        ReplyCase{"LoggedInRightAfterUser",
                  {{"USER", "230 Login successful.\r\n"}, {"PWD", "257 \"/\"\r\n"}, {"TYPE", "200 Ok\r\n"},
                   {"PASV", "{pasv}"}, {"STOR", "150 Ok\r\n"}, {"QUIT", "221 Bye\r\n"}},
                  {U, "PWD", "TYPE A", "PASV", "STOR " + kRemote, "QUIT"},
                  ""},
        ReplyCase{"LoginRefusedThreeTimes",
                  {{"USER", "331 Password?\r\n"}, {"PASS", "530 Login incorrect.\r\n"}},
                  {U, P, U, P, U, P},
                  "530 Login incorrect.\r\n"},
        ReplyCase{"StorRefused",
                  {{"USER", "331 Password?\r\n"}, {"PASS", "230 Ok\r\n"}, {"PWD", "257 \"/\"\r\n"},
                   {"TYPE", "200 Ok\r\n"}, {"PASV", "{pasv}"}, {"STOR", "553 Could not create file.\r\n"}},
                  {U, P, "PWD", "TYPE A", "PASV", "STOR " + kRemote},
                  "553 Could not create file.\r\n"},
        ReplyCase{"MultiLineRefusalIsOneError",
                  {{"USER", "331 Password?\r\n"}, {"PASS", "230 Ok\r\n"}, {"PWD", "257 \"/\"\r\n"},
                   {"TYPE", "200 Ok\r\n"}, {"PASV", "{pasv}"},
                   {"STOR", "550-No such directory\r\n550-150 is not a go\r\n550 Failed.\r\n"}},
                  {U, P, "PWD", "TYPE A", "PASV", "STOR " + kRemote},
                  "550-No such directory\r\n550-150 is not a go\r\n550 Failed.\r\n"},
        ReplyCase{"PasvPortOutOfRange",
                  {{"USER", "331 Password?\r\n"}, {"PASS", "230 Ok\r\n"}, {"PWD", "257 \"/\"\r\n"},
                   {"TYPE", "200 Ok\r\n"}, {"PASV", "227 Entering Passive Mode (127,0,0,1,300,1)\r\n"}},
                  {U, P, "PWD", "TYPE A", "PASV"},
                  "227 Entering Passive Mode (127,0,0,1,300,1)\r\n"},
        ReplyCase{"PasvWithFiveFields",
                  {{"USER", "331 Password?\r\n"}, {"PASS", "230 Ok\r\n"}, {"PWD", "257 \"/\"\r\n"},
                   {"TYPE", "200 Ok\r\n"}, {"PASV", "227 Entering Passive Mode (127,0,0,1,19)\r\n"}},
                  {U, P, "PWD", "TYPE A", "PASV"},
                  "227 Entering Passive Mode (127,0,0,1,19)\r\n"},
        // An unexpected but harmless reply is shown and the state machine keeps waiting.
        ReplyCase{"UnexpectedReplyWaits",
                  {{"USER", "331 Password?\r\n"}, {"PASS", "202 Already logged in\r\n"}},
                  {U, P},
                  ""}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- data ports ----------------------------------------------------------------------------

TEST(FtpPasvReply, PortIsReadOnlyFromSixValidFields) {
    // The port is p1*256 + p2, taken from six comma-separated fields. For example, 19,137 gives
    // 19*256 + 137 = 5001, 4,1 gives 1025, and 255,255 gives 65535. Spaces and missing parentheses
    // are accepted. Wrong field counts, values above 255, negative, decimal, empty, non-numeric or
    // leading-zero fields, and port 0 all give 0.
    struct Case {
        const char* reply;
        int port;
    } cases[] = {
        {"227 Entering Passive Mode (192,168,1,2,19,137).\r\n", 5001},
        {"227 Entering Passive Mode ( 127, 0, 0, 1, 19, 137 )\r\n", 5001},
        {"227 Entering Passive Mode 127,0,0,1,4,1\r\n", 1025},
        {"227 =127,0,0,1,255,255\r\n", 65535},
        {"227 (1,2,3,4,19)\r\n", 0},
        {"227 (1,2,3,4,19,137,1)\r\n", 0},
        {"227 (1,2,3,4,256,1)\r\n", 0},
        {"227 (1,2,3,4,1,256)\r\n", 0},
        {"227 (1,2,3,4,0,0)\r\n", 0},
        {"227 (1,2,3,4,-1,5)\r\n", 0},
        {"227 (1,2,3,4,1.5,5)\r\n", 0},
        {"227 (a,b,c,d,e,f)\r\n", 0},
        {"227 (1,2,3,4,,5)\r\n", 0},
        {"227 ()\r\n", 0},
        {"227 Entering Passive Mode\r\n", 0},
        {"227 (1,2,3,4,0001,5)\r\n", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(ftpCommandSocket_OLD::ParsePasvPort(c.reply), c.port) << c.reply;
}

// The result is the four address octets followed by the port's high and low bytes. For example,
// 1050 = 4*256 + 26 and 40000 = 156*256 + 64. An IPv4-mapped address is unwrapped to its IPv4
// part. Pure IPv6, an empty address, port 0 or 65536, an octet of 256, and a three-octet address
// all give "".
TEST(FtpPortArgument, IsTheIPv4AddressAndThePortInBytes) {
    struct Case {
        const char* address;
        int port;
        const char* argument;
    } cases[] = {
        {"10.0.0.5", 1050, "10,0,0,5,4,26"},
        {"127.0.0.1", 40000, "127,0,0,1,156,64"},
        {"::ffff:127.0.0.1", 1025, "127,0,0,1,4,1"},
        {"::1", 1050, ""},
        {"", 1050, ""},
        {"10.0.0.5", 0, ""},
        {"10.0.0.5", 65536, ""},
        {"10.0.0.256", 1050, ""},
        {"10.0.0", 1050, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ftpCommandSocket_OLD::FormatPortArgument(c.address, c.port), c.argument) << c.address;
}

TEST_F(FtpControl, ActiveModeUploadLetsTheServerConnect) {
    ftptest::ScriptUpload(server);
    auto plain = server.respond;
    int dataPortNumber = 0;
    // Reads the six fields of the client's PORT argument to learn where the client is listening.
    server.respond = [&, plain](const std::string& line) -> std::string {
        if (line.rfind("PORT ", 0) == 0) {
            // h1,h2,h3,h4,p1,p2
            std::vector<int> v;
            std::string rest = line.substr(5);
            size_t start = 0;
            while (true) {
                size_t comma = rest.find(',', start);
                // On the last field find returns npos, and substr with that length takes the rest
                // of the string.
                v.push_back(std::stoi(rest.substr(start, comma - start)));
                if (comma == std::string::npos) break;
                start = comma + 1;
            }
            // For example, fields 156,64 give 156*256 + 64 = 40000.
            if (v.size() == 6) dataPortNumber = v[4] * 256 + v[5];
            return "200 PORT command successful.\r\n";
        }
        if (line.rfind("STOR ", 0) == 0) {
            // The scripted server connects to the client's listening port before it answers 150,
            // as an active-mode server does.
            server.data.connectTo("127.0.0.1", dataPortNumber);
            return "150 Ok to send data.\r\n";
        }
        return plain(line);
    };
    ASSERT_TRUE(Upload(false));
    ASSERT_TRUE(WaitForCommand("QUIT")) << log.joined();
    ASSERT_GE(server.commands.size(), 5u);
    // PORT takes PASV's place as the fifth line, after USER, PASS, PWD and TYPE.
    EXPECT_EQ(server.commands[4].rfind("PORT 127,0,0,1,", 0), 0u) << server.commands[4];
    EXPECT_EQ(server.data.received, content);
    EXPECT_EQ(log.count("complete"), 1);
}

TEST_F(FtpControl, ActiveDataConnectionTurnsAwayOtherHosts) {
    server.respond = [](const std::string& line) -> std::string {
        std::string verb = line.substr(0, line.find(' '));
        if (verb == "USER") return "331 Password?\r\n";
        if (verb == "PASS") return "230 Ok\r\n";
        if (verb == "PWD") return "257 \"/\"\r\n";
        return {};
    };
    LogIn();
    // getPort leaves the data socket listening and returns the argument for PORT.
    std::string arg = cmd.getPort();
    ASSERT_FALSE(arg.empty());
    ASSERT_TRUE(data.IsListening());
    ftptest::DataPeer stranger, host;
    // Connects from source address 127.0.0.2. The data socket must close that connection and keep
    // listening.
    stranger.connectTo("127.0.0.1", data.Port, "127.0.0.2");
    ASSERT_TRUE(testenv::WaitFor([&] { return stranger.closed; }));
    EXPECT_FALSE(data.IsConnected());
    EXPECT_TRUE(data.IsListening());
    host.connectTo("127.0.0.1", data.Port, "127.0.0.1");
    EXPECT_TRUE(testenv::WaitFor([&] { return data.IsConnected(); }));
}

// ---- listings ------------------------------------------------------------------------------

TEST_F(FtpControl, ListingsSendTheirDirectoryAndDeliverTheText) {
    const std::string listing = "-rw-r--r-- 1 web web 1300 Jan 01 12:00 sitemap.xml\r\n";
    server.respond = [&](const std::string& line) -> std::string {
        std::string verb = line.substr(0, line.find(' '));
        if (verb == "USER") return "331 Password?\r\n";
        if (verb == "PASS") return "230 Ok\r\n";
        if (verb == "PWD") return "257 \"/\"\r\n";
        if (verb == "PASV") return server.pasvReply();
        // The listing goes out and the data connection closes before the 150 reply. onClosed then
        // sends the 226.
        if (verb == "LIST" || verb == "NLST") {
            server.data.send(listing);
            server.data.close();
            return "150 Here comes the directory listing.\r\n";
        }
        return {};
    };
    server.data.onClosed = [&] { server.send("226 Directory send OK.\r\n"); };
    LogIn();
    struct Case {
        std::function<void()> call;
        std::string line;
    } cases[] = {
        {[&] { cmd.getDirList(""); }, "LIST"},
        {[&] { cmd.getList(); }, "LIST"},
        {[&] { cmd.getDirList("public_html"); }, "LIST public_html"},
        {[&] { cmd.getNlst(); }, "NLST"},
    };
    for (auto& c : cases) {
        // Counts are taken before each call, so the wait only passes on this call's events.
        int lists = log.count("list:");
        int finals = log.count("response:226 ");
        size_t before = server.commands.size();
        c.call();
        ASSERT_TRUE(testenv::WaitFor([&] { return log.count("list:") > lists && log.count("response:226 ") > finals; }))
            << c.line << ": " << log.joined();
        // Each listing writes exactly two lines: PASV, then the listing command.
        ASSERT_EQ(server.commands.size(), before + 2) << c.line;
        EXPECT_EQ(server.commands[before], "PASV");
        EXPECT_EQ(server.commands[before + 1], c.line);
        EXPECT_EQ(log.withPrefix("list:").back(), "list:" + listing);
        // After delivery, neither the buffered listData nor the directory argument is kept.
        EXPECT_TRUE(data.listData.empty());
        EXPECT_TRUE(cmd.directory.empty());
    }
    Settle();
    // Listings leave the session open, so no QUIT is ever sent.
    EXPECT_EQ(server.countVerb("QUIT"), 0);
}

// ---- unsafe arguments and missing files ----------------------------------------------------

TEST_F(FtpControl, LineBreaksOrNulInArgumentsAreRefusedBeforeConnecting) {
    // Each case puts a CR, LF or NUL into one argument. The explicit length 8 keeps the NUL, which
    // a plain literal would cut off.
    struct Case {
        std::string user, pass, remote, type;
    } cases[] = {
        {"web\r\nDELE index.html", kPass, kRemote, "A"},
        {kUser, "pw\nSITE EXEC x", kRemote, "A"},
        {kUser, kPass, std::string("/a\0b.xml", 8), "A"},
        {kUser, kPass, "/sitemap.xml\rRMD /", "A"},
        {kUser, kPass, kRemote, "A\r\nDELE x"},
    };
    for (const auto& c : cases) {
        // The log is cleared so that each case's single error event stands alone.
        log.items.clear();
        EXPECT_FALSE(cmd.UploadOneFile("127.0.0.1", c.user, c.pass, file.string(), c.remote, c.type, true));
        // The refusal is reported as error 121, which LastErrorCode names UnsafeArgumentError.
        EXPECT_EQ(log.items, std::vector<std::string>{"error:121"});
        EXPECT_EQ(cmd.LastErrorCode(), mServer::UnsafeArgumentError);
        EXPECT_TRUE(cmd.password.empty());
    }
    Settle();
    // None of the refused calls opened a connection to the server.
    EXPECT_EQ(server.connections, 0);
    EXPECT_EQ(mServer::ReturnSocketError(mServer::UnsafeArgumentError),
              "The login, password or path contains a line break. Please remove it and try again");
}

TEST_F(FtpControl, LineBreakInALaterCommandIsNotWritten) {
    server.respond = [](const std::string& line) -> std::string {
        std::string verb = line.substr(0, line.find(' '));
        if (verb == "USER") return "331 Password?\r\n";
        if (verb == "PASS") return "230 Ok\r\n";
        if (verb == "PWD") return "257 \"/\"\r\n";
        return "250 Ok\r\n";
    };
    LogIn();
    size_t before = server.commands.size();
    // On a logged-in session, the unsafe CWD argument is not written at all. The error 121 ends
    // the connection.
    cmd.sendCWD("docs\r\nDELE index.html");
    Settle(300);
    EXPECT_EQ(server.commands.size(), before);
    EXPECT_EQ(server.countVerb("DELE"), 0);
    EXPECT_TRUE(log.has("error:121"));
    EXPECT_FALSE(cmd.IsConnected());
}

TEST_F(FtpControl, MissingLocalFileIsRefusedBeforeConnecting) {
    // A path that does not exist and a path to a directory are both refused with error 122 before
    // any connection.
    EXPECT_FALSE(cmd.UploadOneFile("127.0.0.1", kUser, kPass, (dir / "gone.xml").string(), kRemote, "A", true));
    EXPECT_FALSE(cmd.UploadOneFile("127.0.0.1", kUser, kPass, dir.path().string(), kRemote, "A", true));
    EXPECT_EQ(log.items, (std::vector<std::string>{"error:122", "error:122"}));
    Settle();
    EXPECT_EQ(server.connections, 0);
}

// ---- idle time-out -------------------------------------------------------------------------

struct StallCase {
    const char* name;
    bool noGreeting;
    std::string stallAfter;   // the verb the server no longer answers
    bool bodySent;            // the data connection finished before the stall
};
void PrintTo(const StallCase& c, std::ostream* os) { *os << c.name; }


class IdleTimeOut : public FtpControl, public ::testing::WithParamInterface<StallCase> {};

TEST_P(IdleTimeOut, SilentServerEndsTheSessionAsFailed) {
    const StallCase& c = GetParam();
    // When bodySent is set, the final reply is empty, so the server goes silent once the body has
    // arrived.
    ftptest::ScriptUpload(server, "150 Ok\r\n", c.bodySent ? "" : "226 Transfer complete.\r\n");
    auto plain = server.respond;
    if (c.noGreeting) server.greeting.clear();
    server.respond = [&, plain](const std::string& line) -> std::string {
        // The stalled verb gets an empty reply, so the server never answers it.
        if (!c.stallAfter.empty() && line.rfind(c.stallAfter, 0) == 0) return {};
        return plain(line);
    };
    ASSERT_TRUE(Upload());
    ASSERT_TRUE(testenv::WaitFor([&] { return log.has("connected"); }));
    if (!c.stallAfter.empty()) {
        ASSERT_TRUE(WaitForCommand(c.stallAfter));
    }
    if (c.bodySent) {
        ASSERT_TRUE(testenv::WaitFor([&] { return log.has("complete"); }));
    }
    Settle();

    // Half the time-out later, the session still stands. The clock goes on in real time too:
    // the other half is room for however long this test takes on a busy machine.
    const int64_t limit = int64_t(mServer::IdleTimeoutSeconds()) * 1000;
    rt::AdvanceClock(limit / 2);
    Settle(1300);
    EXPECT_FALSE(log.has("error:")) << "timed out early: " << log.joined();
    // Past the time-out, the connection's next look (once a second) ends the session; real
    // time alone would end it only half a time-out later.
    rt::AdvanceClock(limit / 2 + 1000);
    // The real-time wait is bounded by half the limit, which is less than real time alone would
    // need to reach the time-out.
    ASSERT_TRUE(testenv::WaitFor([&] { return log.has("error:"); }, int(limit / 2))) << log.joined();
    // The time-out is reported only as error 120, IdleTimeOutError. It closes both sockets and
    // clears the password.
    EXPECT_EQ(log.withPrefix("error:"), std::vector<std::string>{"error:120"});
    EXPECT_EQ(cmd.LastErrorCode(), mServer::IdleTimeOutError);
    EXPECT_FALSE(cmd.IsConnected());
    EXPECT_FALSE(data.IsConnected());
    EXPECT_TRUE(cmd.password.empty());
    // No final reply was logged in any stall, including the case where the body had already been
    // sent.
    EXPECT_FALSE(log.has("response:226"));
    EXPECT_EQ(mServer::ReturnSocketError(120), "The FTP server stopped answering. Please try again later");
}

INSTANTIATE_TEST_SUITE_P(Stalls, IdleTimeOut,
                         ::testing::Values(StallCase{"NoGreeting", true, "", false},
                                           StallCase{"NoAnswerToPass", false, "PASS", false},
                                           StallCase{"NoAnswerToStor", false, "STOR", false},
                                           StallCase{"NoFinalReplyAfterTheBody", false, "", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FtpControl, NoTimeOutOnceTheServerHasRefused) {
    server.respond = [](const std::string& line) -> std::string {
        std::string verb = line.substr(0, line.find(' '));
        if (verb == "USER") return "331 Password?\r\n";
        if (verb == "PASS") return "530 Login incorrect.\r\n";
        return {};
    };
    ASSERT_TRUE(Upload());
    ASSERT_TRUE(testenv::WaitFor([&] { return log.has("servererror"); }));
    // Even the full time-out plus five seconds does not end the session after a 530. The refused
    // connection stays open for its owner.
    rt::AdvanceClock(int64_t(mServer::IdleTimeoutSeconds()) * 1000 + 5000);
    Settle(1500);
    EXPECT_FALSE(log.has("error:")) << log.joined();
    EXPECT_TRUE(cmd.IsConnected());
}

TEST_F(FtpControl, TimeOutFollowsTheTimeoutSetting) {
    // A setting of 50 seconds replaces the default, which is 30 seconds.
    Preferences::SetIntegerValue("Timeout", 50);
    ASSERT_EQ(mServer::IdleTimeoutSeconds(), 50);
    server.greeting.clear();
    ASSERT_TRUE(Upload());
    ASSERT_TRUE(testenv::WaitFor([&] { return log.has("connected"); }));
    // Past the default half a minute the session still stands (the 15 s left before the setting
    // are room for a busy machine's real time); past the setting it ends at the next look.
    rt::AdvanceClock(35000);
    Settle(1300);
    EXPECT_FALSE(log.has("error:")) << log.joined();
    // 35000 + 16000 = 51000 ms is past 50000 ms, so the next once-a-second check ends the session.
    rt::AdvanceClock(16000);
    EXPECT_TRUE(testenv::WaitFor([&] { return log.has("error:120"); }, 15000)) << log.joined();
    // A stored value past any sensible wait is read as the longest one.
    Preferences::SetIntegerValue("Timeout", INT32_MAX);
    // INT32_MAX is clamped to 60 seconds.
    EXPECT_EQ(mServer::IdleTimeoutSeconds(), 60);
    Preferences::Reset();
    // After Reset the setting reads as the default, 30 seconds.
    EXPECT_EQ(mServer::IdleTimeoutSeconds(), 30);
}

// ---- single commands and transfers on a logged-in connection ------------------------------

TEST_F(FtpControl, SingleCommandsWriteTheirLineAndWaitForTheirReply) {
    // Verbs the handler does not know get 502. None of the cases below should receive it.
    server.respond = [](const std::string& line) -> std::string {
        std::string verb = line.substr(0, line.find(' '));
        if (verb == "USER") return "331 Password?\r\n";
        if (verb == "PASS") return "230 Ok\r\n";
        if (verb == "PWD") return "257 \"/public_html\" is the current directory\r\n";
        if (verb == "CWD") return "250 Directory successfully changed.\r\n";
        if (verb == "SYST") return "215 UNIX Type: L8\r\n";
        if (verb == "DELE" || verb == "RMD") return "250 Ok\r\n";
        if (verb == "MKD") return "257 \"/new\" created\r\n";
        if (verb == "SITE") return "200 SITE CHMOD command ok.\r\n";
        return "502 No\r\n";
    };
    LogIn();
    struct Case {
        std::function<void()> call;
        std::vector<std::string> lines;   // what the server receives
        std::string expected;             // the reply code the command waits for
    } cases[] = {
        {[&] { cmd.sendCWD("public_html"); }, {"CWD public_html", "PWD"}, "257"},
        {[&] { cmd.sendSYST(); }, {"SYST"}, "215"},
        {[&] { cmd.deleteFile("old.xml"); }, {"DELE old.xml"}, "250"},
        {[&] { cmd.makeDirectory("new"); }, {"MKD new"}, "257"},
        {[&] { cmd.deletefolder("new"); }, {"RMD new"}, "250"},
        {[&] { cmd.sendPERM(644, "sitemap.xml"); }, {"SITE CHMOD 644 sitemap.xml"}, "200"},
    };
    for (auto& c : cases) {
        size_t before = server.commands.size();
        size_t events = log.items.size();
        c.call();
        // Waits until the expected lines have arrived and enough new events have been logged,
        // roughly one per line sent.
        ASSERT_TRUE(testenv::WaitFor([&] { return server.commands.size() >= before + c.lines.size() &&
                                                  log.items.size() > events + c.lines.size() - 1; }));
        Settle(100);
        std::vector<std::string> got(server.commands.begin() + before, server.commands.end());
        EXPECT_EQ(got, c.lines);
        // expectedCode is the reply code the last command waited for. codeFound shows that a reply
        // with that code arrived.
        EXPECT_EQ(cmd.expectedCode, c.expected) << c.lines[0];
        EXPECT_TRUE(cmd.codeFound) << c.lines[0];
    }
    // Only the CWD case produces dirchanged, and it carries the PWD reply's full text.
    EXPECT_EQ(log.withPrefix("dirchanged:"),
              std::vector<std::string>{"dirchanged:257 \"/public_html\" is the current directory\r\n"});
    // sys holds the first word of the 215 reply's text.
    EXPECT_EQ(cmd.sys, "UNIX");
    EXPECT_FALSE(log.has("servererror"));
}

TEST_F(FtpControl, StoredTextGoesOutWithCrLf) {
    ftptest::ScriptUpload(server);
    LogIn();
    // A lone CR in the text is sent as CR LF: "<a>\r</a>" arrives as "<a>\r\n</a>".
    cmd.storString("<a>\r</a>", "/notes.txt", "A");
    ASSERT_TRUE(testenv::WaitFor([&] { return log.has("response:226 "); })) << log.joined();
    Settle();
    EXPECT_EQ(server.data.received, "<a>\r\n</a>");
    // The transfer adds TYPE A, PASV and STOR after the login lines.
    std::vector<std::string> tail(server.commands.end() - 3, server.commands.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"TYPE A", "PASV", "STOR /notes.txt"}));
    EXPECT_EQ(log.count("complete"), 1);
    // Not a one-file session: the final reply ends the transfer but not the connection.
    EXPECT_EQ(server.countVerb("QUIT"), 0);
}

TEST_F(FtpControl, DownloadWithoutAFileNameIsCancelled) {
    // Each of these paths ends in a slash, "." or "..", so there is no file name. Every path gets
    // its own server, log and sockets.
    for (const std::string remote : {"/public_html/", "/public_html/..", "/."}) {
        ScriptedFtpServer s;
        ftptest::ScriptUpload(s);
        EventLog events;
        ftpDataSocket_OLD d;
        ftpCommandSocket_OLD c;
        ftptest::Attach(c, events);
        c.dataPort = &d;
        c.Port = s.port();
        // The call itself returns true. The cancellation arrives later as "usercancelled", before
        // any TYPE is sent and without setting thedownloadedfile.
        ASSERT_TRUE(c.downloadOneFile("127.0.0.1", kUser, kPass, "", remote, "I", true, "TEXT", "MPSA"));
        ASSERT_TRUE(testenv::WaitFor([&] { return events.has("usercancelled"); })) << remote;
        Settle(100);
        EXPECT_EQ(s.countVerb("TYPE"), 0) << remote;
        EXPECT_FALSE(c.thedownloadedfile.IsSet());
    }
}

// ---- a server that never stops talking --------------------------------------------------------

struct FloodCase {
    const char* name;
    std::string start;   // sent once
    std::string piece;   // then sent again and again
};
void PrintTo(const FloodCase& c, std::ostream* os) { *os << c.name; }

class ReplyFlood : public FtpControl, public ::testing::WithParamInterface<FloodCase> {};

// Every arrival counts as activity, so the idle time-out never ends such a session: the client
// must stop holding text at a bound and end the connection with an error of its own.
TEST_P(ReplyFlood, EndsTheConnectionOnceAReplyIsPastItsCap) {
    const FloodCase& c = GetParam();
    // The first part of the flood is sent as the greeting when the client connects.
    server.greeting = c.start;
    QTimer flood;
    size_t sent = 0;
    // 64 << 20 is 64 MiB, an upper bound that ends the test if no cap ever triggers.
    const size_t limit = size_t(64) << 20;   // far past any cap; the test stops here if none holds
    QObject::connect(&flood, &QTimer::timeout, [&] {
        // Sends nothing before the client has connected, after an error has been logged, or once
        // the bound is reached.
        if (!server.connections || log.has("error:") || sent >= limit) return;
        // Every 1 ms tick sends 16 more pieces and adds their size to sent.
        for (int i = 0; i < 16; ++i, sent += c.piece.size()) server.send(c.piece);
    });
    flood.start(1);
    ASSERT_TRUE(Upload());
    ASSERT_TRUE(testenv::WaitFor([&] { return log.has("error:") || sent >= limit; }));
    // Error 125, ReplyTooLongError, is the only error logged. No result is kept and no USER is
    // sent.
    EXPECT_EQ(log.withPrefix("error:"), std::vector<std::string>{"error:125"}) << "after " << sent << " bytes";
    EXPECT_EQ(cmd.LastErrorCode(), mServer::ReplyTooLongError);
    EXPECT_FALSE(cmd.IsConnected());
    EXPECT_TRUE(cmd.result.empty());
    EXPECT_TRUE(cmd.password.empty());
    EXPECT_EQ(server.countVerb("USER"), 0);
    EXPECT_EQ(mServer::ReturnSocketError(125),
              "The FTP server sent a reply too long to be read. The connection was closed");
}

// One case grows a single line with no line end. The other sends complete 220- lines forever, so
// the reply never gets its last line.
INSTANTIATE_TEST_SUITE_P(
    Floods, ReplyFlood,
    ::testing::Values(FloodCase{"LineWithoutEnd", "220 Wel", std::string(4096, 'x')},
                      FloodCase{"MultiLineReplyWithoutLastLine", "220-Welcome\r\n",
                                "220-" + std::string(1000, 'y') + "\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FtpControl, RepliesUpToTheCapsAreRead) {
    // The line is 4 + (kMaxReplyLine - 6) + 2 bytes, which equals kMaxReplyLine exactly.
    const std::string longLine = "220-" + std::string(mServer::kMaxReplyLine - 6, 'a') + "\r\n";
    std::string banner;
    while (banner.size() + longLine.size() + 11 <= mServer::kMaxReply) banner += longLine;
    server.greeting = banner + "220 Ready\r\n";
    ftptest::ScriptUpload(server);
    ASSERT_TRUE(Upload());
    // Ends on the reply to QUIT or on any error. A greeting at the caps must still lead to a full
    // upload with one STOR.
    ASSERT_TRUE(testenv::WaitFor([&] { return log.has("response:221") || log.has("error:"); }));
    EXPECT_FALSE(log.has("error:")) << log.joined().substr(0, 300);
    EXPECT_EQ(server.countVerb("STOR"), 1);
}

// The owner may end the session from any event; the lines that came in the same piece are
// the ended session's and are not handled after it.
TEST_F(FtpControl, LinesAfterTheOwnerClosedAreNotHandled) {
    // All three greeting lines come in one piece.
    server.greeting = "220-Welcome\r\n220-more\r\n220 Ready\r\n";
    // Replaces the logging handler from Attach, so it logs the line itself and then closes.
    cmd.OngotResponse = [&](const std::string& line) {
        log.add("response:" + line);
        cmd.Close();
    };
    ASSERT_TRUE(Upload());
    ASSERT_TRUE(testenv::WaitFor([&] { return log.has("response:"); }));
    Settle();
    // Only the first line was handled. The two lines after it in the same piece were dropped along
    // with the session.
    EXPECT_EQ(log.withPrefix("response:"), std::vector<std::string>{"response:220-Welcome"});
    EXPECT_EQ(server.countVerb("USER"), 0);
    EXPECT_TRUE(cmd.result.empty());
}

TEST(FtpErrorTexts, SocketErrorsReadAsTheUserSeesThem) {
    EXPECT_EQ(mServer::ReturnSocketError(102), "Connection Dropped");
    EXPECT_EQ(mServer::ReturnSocketError(103),
              "Domain for address not found. Make sure your server address is correct");
    // Code 104 has no text of its own, so its number comes back as the text.
    EXPECT_EQ(mServer::ReturnSocketError(104), "104");
    EXPECT_EQ(mServer::ReturnSocketError(107),
              "Invalid port specified. Make sure you have the privilages to bind it");
}

TEST(FtpErrorTexts, UnreachableServerReachesTheOwnerAsSocketError) {
    EventLog log;
    ftpDataSocket_OLD data;
    ftpCommandSocket_OLD cmd;
    ftptest::Attach(cmd, log);
    cmd.dataPort = &data;
    // RefusingPort gives a port where connection attempts are refused.
    testenv::RefusingPort dead;
    cmd.Port = dead.port();
    testenv::TempDir dir;
    testenv::WriteWholeFile(dir / "f", "x");
    // The call returns true because the refusal only arrives later, as error 102. The password is
    // cleared in that case too.
    ASSERT_TRUE(cmd.UploadOneFile("127.0.0.1", kUser, kPass, (dir / "f").string(), "/f", "A", true));
    ASSERT_TRUE(testenv::WaitFor([&] { return log.has("error:"); }));
    EXPECT_EQ(log.items, std::vector<std::string>{"error:102"});
    EXPECT_TRUE(cmd.password.empty());
}

}  // namespace
