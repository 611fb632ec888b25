// A site given by name, as users give it: a name with several addresses of which the first
// takes no connection (a route that drops it, as a broken IPv6 one does, or a port that
// refuses it), and an international name. The names are answered by the tests' resolver,
// which this program links in; it also logs every connection attempt the program makes.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>

#include "CrawlHarness.h"
#include "crawler/core/GLOBALS.h"
#include "platform/runtime/Alerts.h"
#include "platform/runtime/EventLoop.h"
#include "platform/runtime/HTTPSocket.h"
#include "support/Guards.h"
#include "support/Nginx.h"
#include "support/Ports.h"
#include "support/ScriptedServer.h"
#include "support/SqlitePeek.h"
#include "support/TestEnv.h"

namespace fs = std::filesystem;

namespace {

sockaddr_in Loopback(const std::string& address, int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    return a;
}

// An address:port whose listener's accept queue is full (its backlog is 0 and one connection
// already waits in it), so a further connection attempt gets no answer at all, as behind a route
// that drops it. Held for the object's life, so nobody else can listen there meanwhile.
class DroppingPort {
public:
    DroppingPort(const std::string& address, int port) {
        mListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in a = Loopback(address, port);
        if (::bind(mListener, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
            mError = address + ":" + std::to_string(port) + " cannot be bound";
            return;
        }
        ::listen(mListener, 0);
        // Connections until one stands in the queue, which is then full (its length is past
        // the backlog); they are never accepted.
        for (int i = 0; i < 4; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            mFillers.push_back(fd);
            ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a);
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, testenv::kHangMs) == 1 && (p.revents & POLLOUT) && !(p.revents & (POLLERR | POLLHUP))) return;
        }
        mError = "the queue of " + address + ":" + std::to_string(port) + " could not be filled";
    }
    ~DroppingPort() {
        for (int fd : mFillers) ::close(fd);
        if (mListener >= 0) ::close(mListener);
    }
    DroppingPort(const DroppingPort&) = delete;
    DroppingPort& operator=(const DroppingPort&) = delete;
    const std::string& Error() const { return mError; }

private:
    int mListener = -1;
    std::vector<int> mFillers;
    std::string mError;
};

// How many connection attempts the log holds for each "address port".
std::map<std::string, int> Attempts(const fs::path& log) {
    std::map<std::string, int> counts;
    if (!fs::exists(log)) return counts;
    std::istringstream lines(testenv::ReadWholeFile(log));
    for (std::string line; std::getline(lines, line);) ++counts[line];
    return counts;
}

class HostAddresses : public ::testing::Test {
protected:
    void SetUp() override {
        alerts = std::make_shared<rt::AlertRecorder>();
        rt::Alerts::SetBackend(alerts);
        GLOBALS::Filters.clear();
    }
    void TearDown() override {
        rt::Alerts::SetBackend(nullptr);
        GLOBALS::CollectThread.reset();
    }
    rt::FolderItem siteFolder(const std::string& name) {
        rt::FolderItem f(tmp.path() / name);
        f.CreateAsFolder();
        return f;
    }

    testenv::TempDir tmp;
    std::shared_ptr<rt::AlertRecorder> alerts;
};

}  // namespace

// The fixture site by a name whose first address drops or refuses every connection: each case
// is scanned whole, at the default Timeout, and the first address is tried no more than once
// per connection of the pool (the address that answered is the one tried first afterwards).
TEST_F(HostAddresses, ASiteIsReachedWhateverItsFirstAddressDoes) {
    enum DeadEnd { None, Drops, Refuses };
    struct Case {
        const char* what;
        std::string name, answer;
        DeadEnd first;   // what the first address does
    } cases[] = {
        {"the first address drops connections", testenv::HostNameOfItsOwn("www.drops"), "127.0.0.2|127.0.0.1", Drops},
        {"the first address refuses connections", testenv::HostNameOfItsOwn("www.refuses"), "127.0.0.3|127.0.0.1", Refuses},
        {"a single address", testenv::HostNameOfItsOwn("www.single"), "127.0.0.1", None},
    };
    constexpr int kConnections = 4;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testenv::Nginx nginx;
        ASSERT_TRUE(nginx.Start()) << nginx.ErrorText();
        const std::string port = std::to_string(nginx.Port());
        const std::string host = c.name + ":" + port;
        testenv::CopyFixtureSite(nginx.Root(), host);
        const std::string deadAddress = c.answer.substr(0, c.answer.find('|'));
        std::optional<DroppingPort> dropping;
        std::optional<testenv::RefusingPort> refusing;
        if (c.first == Drops) {
            dropping.emplace(deadAddress, nginx.Port());
            ASSERT_EQ(dropping->Error(), "");
        } else if (c.first == Refuses) {
            refusing.emplace(std::vector<std::string>{deadAddress}, nginx.Port());
            ASSERT_EQ(refusing->port(), nginx.Port()) << deadAddress << ":" << nginx.Port() << " cannot be held";
        }
        const fs::path log = tmp / ("connects-" + c.name);
        testenv::ScopedEnv env{{"MS_TEST_HOSTS", c.name + "=" + c.answer}, {"MS_TEST_CONNECT_LOG", log.string()}};

        CrawlHarness harness({/*delayMs*/ 0, kConnections, /*timeout*/ 5});
        harness.StartCheck("http://" + host + "/", siteFolder(c.name));
        ASSERT_TRUE(harness.RunToEnd(testenv::kHangMs));
        EXPECT_TRUE(alerts->Texts().empty());
        const std::vector<std::string> failed = testenv::Peek(
            harness.ProjectFile().Path(), "SELECT link FROM linksinfo WHERE checked = 2 AND resultcode < 0");
        EXPECT_TRUE(failed.empty()) << failed.size() << " pages not fetched, the first " << failed.front();
        // Every page of the site was found and fetched.
        EXPECT_EQ(harness.UniqueURLAdded, 25);
        EXPECT_EQ(harness.UniqueURLChecked, 25);

        const std::map<std::string, int> attempts = Attempts(log);
        const auto count = [&](const std::string& address) {
            auto it = attempts.find(address + " " + port);
            return it == attempts.end() ? 0 : it->second;
        };
        EXPECT_EQ(count("127.0.0.1"), harness.Requests);
        if (c.first != None) {
            EXPECT_GE(count(deadAddress), 1);
            EXPECT_LE(count(deadAddress), kConnections);
        }
    }
}

// What goes to a server names an international host in its ASCII form, with its port in the
// "Host" header; what the project stores keeps the name as it was typed.
TEST_F(HostAddresses, AnInternationalNameGoesOutInItsAsciiForm) {
    testenv::ScriptedServer server;
    server.SetScript({testenv::ScriptedServer::WaitForRequest(),
                      testenv::ScriptedServer::Send("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n"
                                                    "Content-Length: 13\r\n\r\n<html></html>"),
                      testenv::ScriptedServer::Close()});
    const std::string port = std::to_string(server.Port());
    // (The answer kept for the name is the same however often the test runs.)
    const std::string typed = "www.b\xC3\xBC" "cher.test";   // "www.bücher.test" in UTF-8
    const std::string ascii = "www.xn--bcher-kva.test";
    testenv::ScopedEnv env{{"MS_TEST_HOSTS", ascii + "=127.0.0.1"}};

    // A scan, whose requests the "Test Sitemap" and "Notify" requests share.
    CrawlHarness harness({0, 2, 5});
    const std::string start = "http://" + typed + ":" + port + "/";
    harness.StartCheck(start, siteFolder("idn"));
    ASSERT_TRUE(harness.RunToEnd(testenv::kHangMs));
    ASSERT_EQ(server.Requests().size(), 1u);
    const std::string scan = server.Requests()[0];
    EXPECT_NE(scan.find("\r\nHost: " + ascii + ":" + port + "\r\n"), std::string::npos) << scan;
    EXPECT_EQ(testenv::Peek(harness.ProjectFile().Path(), "SELECT link FROM linksinfo"),
              std::vector<std::string>{start});

    // The version check's own client names the host the same way.
    rt::HTTPSocket client;
    bool done = false;
    client.OnPageReceived = [&](const std::string&, int, const rt::HTTPSocket::Headers&, const std::string&) { done = true; };
    client.OnError = [&](int) { done = true; };
    client.Get(start + "pads/x.plist");
    ASSERT_TRUE(testenv::WaitFor([&] { return done; }));
    ASSERT_EQ(server.Requests().size(), 2u);
    const std::string check = server.Requests()[1];
    EXPECT_NE(check.find("\r\nHost: " + ascii + ":" + port + "\r\n"), std::string::npos) << check;
}
