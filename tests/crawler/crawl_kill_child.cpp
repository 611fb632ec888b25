// crawl_kill_child <folder> <pages>
// The crawl of a slow site, to be killed from outside: creates the project in <folder>, then
// hands the crawl thread <pages> fetched pages one after another, each linking to the next,
// and moves the runtime's clock on by one second per page as a slow site would. Prints
// "ready" when the last page is in, then waits to be killed.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "crawler/CollectURLs.h"
#include "platform/runtime/Alerts.h"
#include "platform/runtime/EventLoop.h"

// A wait longer than this is a hang (the test that runs this waits as long for "ready").
constexpr int kHangMs = 60000;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: crawl_kill_child <folder> <pages>\n");
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    rt::Alerts::SetBackend(std::make_shared<rt::AlertRecorder>());
    struct Quiet : MessageReceiver {
        MessageValue ReceiveMessage(const std::string&, const MessageValue&) override { return std::nullopt; }
    } receiver;
    rt::Semaphore cs(1);
    const std::string site = "http://www.site.test/";
    auto thread = std::make_shared<CollectURLs>(&receiver, &cs);
    thread->BaseURL = site;
    thread->SiteFolder = rt::FolderItem(std::filesystem::path(argv[1]));
    GLOBALS::CollectThread = thread;
    thread->Start();
    if (!rt::RunUntil([&] { return thread->DBCreated && !thread->IsRunning(); }, kHangMs)) return 1;

    int pages = std::atoi(argv[2]);
    for (int i = 0; i < pages; ++i) {
        URLQueue q;
        q.OriginalURL = q.Referrer = i == 0 ? site : site + "p" + std::to_string(i) + ".html";
        q.Content = "<a href=\"p" + std::to_string(i + 1) + ".html\">next</a>";
        q.HTTPStatus = 200;
        thread->AddQueue(q);
        if (!rt::RunUntil([&] { return !thread->IsScanning(); }, kHangMs)) return 1;
        rt::AdvanceClock(1000);
    }
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) pause();
}
