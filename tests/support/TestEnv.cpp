/*
 * Gives tests a private temporary folder, fixture files and event-loop waits. TempDir and
 * CopyFixtureSite work on the file system; WaitFor and WhenReady depend on the event loop, so
 * WhenReady's action runs only while something such as WaitFor is running that loop.
 */
#include "TestEnv.h"

#include <QTimer>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>
#include <utime.h>

#include "platform/runtime/EventLoop.h"

namespace testenv {

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "mstest-XXXXXX").string();
    // mkdtemp fills in the six X's of tmpl in place, so mPath gets the created name.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    mPath = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(mPath, ec);
}

bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
    return rt::RunUntil(done, timeoutMs);
}

std::string HostNameOfItsOwn(const std::string& label) {
    // The counter spans the whole process, so two calls with "a" give "a-1.test" and then
    // "a-2.test".
    static int made = 0;
    return label + "-" + std::to_string(++made) + ".test";
}

std::filesystem::path SourceDir() { return MS_SOURCE_DIR; }
std::filesystem::path BinaryDir() { return MS_BINARY_DIR; }

std::filesystem::path ArtifactDir() {
    auto dir = BinaryDir() / "test-artifacts";
    std::filesystem::create_directories(dir);
    return dir;
}

std::string ReadWholeFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteWholeFile(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

void WhenReady(std::function<bool()> ready, std::function<void()> act) {
    auto* poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, ready = std::move(ready), act = std::move(act)] {
        if (!ready()) return;
        // The timer is stopped before act() runs, so an act that opens a modal loop cannot fire it
        // a second time.
        poll->stop();
        poll->deleteLater();
        act();
    });
    poll->start();
}

void CopyFixtureSite(const std::filesystem::path& to, const std::string& host) {
    namespace fs = std::filesystem;
    const fs::path from = SourceDir() / "tests/fixtures/site";
    for (auto& e : fs::recursive_directory_iterator(from)) {
        const fs::path target = to / fs::relative(e.path(), from);
        if (e.is_directory()) {
            fs::create_directories(target);
            continue;
        }
        std::string text = ReadWholeFile(e.path());
        // Each pass searches from the start again and replaces one six-character marker.
        for (size_t p; (p = text.find("@HOST@")) != std::string::npos;) text.replace(p, 6, host);
        WriteWholeFile(target, text);
        // The fixed time from the header is used for both access and modification times.
        struct utimbuf times {1715947200, 1715947200};
        utime(target.c_str(), &times);
    }
}

}  // namespace testenv
