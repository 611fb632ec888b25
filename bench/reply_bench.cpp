// The client's cost per page when a server sends a reply header with thousands of
// "Set-Cookie" lines (10,000 and 40,000 of them, about 0.8 and 3.1 MB): the CPU time of this
// process, in which the client runs as a crawl's socket does (its cookies go into a jar that
// answers for the next request). The server is a child process on 127.0.0.1, so its own work
// is not counted. A header read in time proportional to its size makes the 40,000 run cost
// about four times the 10,000 run (a little more, as the larger header no longer fits the
// processor's caches); work that grows faster than the header shows as a much larger ratio.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <map>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "crawler/http/BasicHTTP.h"
#include "crawler/http/CookieList.h"
#include "platform/runtime/EventLoop.h"

namespace {

int gPort = 0;
constexpr size_t kPiece = 32 * 1024;

// "/<n>" is answered with n cookie lines and a small page.
std::string Reply(long cookies) {
    std::string body = "<html><body><a href=\"/next.html\">next</a></body></html>\n";
    std::string r = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n";
    char line[128];
    for (long i = 0; i < cookies; ++i) {
        std::snprintf(line, sizeof line,
                      "Set-Cookie: session-k%06ld=0123456789abcdef0123456789abcdef; path=/; HttpOnly\r\n", i);
        r += line;
    }
    r += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    return r;
}

[[noreturn]] void Serve(int listener) {
    // Ends with the benchmark, however that ends.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    std::signal(SIGPIPE, SIG_IGN);
    std::map<long, std::string> replies;
    for (;;) {
        int c = accept(listener, nullptr, nullptr);
        if (c < 0) continue;
        int one = 1;
        setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::string request;
        char buf[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            ssize_t n = recv(c, buf, sizeof buf, 0);
            if (n <= 0) break;
            request.append(buf, static_cast<size_t>(n));
        }
        if (request.rfind("GET /quit ", 0) == 0) _exit(0);
        long cookies = std::strtol(request.c_str() + 5, nullptr, 10);
        auto it = replies.find(cookies);
        if (it == replies.end()) it = replies.emplace(cookies, Reply(cookies)).first;
        // Paced as a link of about 250 Mbit/s delivers it: 32 KiB a millisecond. Sent at once
        // over the loopback, the reply would arrive in fewer and larger pieces the busier
        // the machine is.
        const std::string& r = it->second;
        for (size_t sent = 0; sent < r.size();) {
            ssize_t n = send(c, r.data() + sent, std::min(kPiece, r.size() - sent), MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<size_t>(n);
            usleep(1000);
        }
        shutdown(c, SHUT_WR);
        while (recv(c, buf, sizeof buf, 0) > 0) {
        }
        close(c);
    }
}

class CrawlLikeClient : public BasicHTTP {
public:
    std::shared_ptr<CookieList> jar = std::make_shared<CookieList>();
    bool done = false;
    bool failed = false;
    size_t cookies = 0;

protected:
    void CookieReceived(std::shared_ptr<HTTPCookie> cookie, bool) override {
        ++cookies;
        jar->Add(cookie);
    }
    std::shared_ptr<CookieList> AddCookies(const std::string& host, const std::string& path) override {
        return jar->Filter(host, path);
    }
    void PageReceived(const std::string&, std::string, bool) override { done = true; }
    void Cancelled() override { done = failed = true; }
    void TimedOut() override { done = failed = true; }
};

void BM_ReplyWithCookies(benchmark::State& state) {
    const long n = state.range(0);
    const std::string url = "http://127.0.0.1:" + std::to_string(gPort) + "/" + std::to_string(n);
    CrawlLikeClient client;
    for (auto _ : state) {
        client.done = client.failed = false;
        client.cookies = 0;
        client.Get(url, 30);
        rt::RunUntil([&] { return client.done; }, 60000);
        if (client.failed || !client.done || client.cookies != static_cast<size_t>(n)) {
            state.SkipWithError("the reply did not arrive whole");
            break;
        }
    }
    state.counters["header_MB"] = static_cast<double>(Reply(n).size()) / 1e6;
}
BENCHMARK(BM_ReplyWithCookies)->Arg(10000)->Arg(40000)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The server is forked before anything starts a thread.
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listener, 16) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        std::perror("listen on 127.0.0.1");
        return 1;
    }
    gPort = ntohs(addr.sin_port);
    pid_t server = fork();
    if (server == 0) Serve(listener);
    close(listener);

    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // Ask the server to end, and wait for it.
    int c = socket(AF_INET, SOCK_STREAM, 0);
    if (c >= 0 && connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        const char quit[] = "GET /quit HTTP/1.1\r\n\r\n";
        send(c, quit, sizeof quit - 1, MSG_NOSIGNAL);
    }
    if (c >= 0) close(c);
    waitpid(server, nullptr, 0);
    return 0;
}
