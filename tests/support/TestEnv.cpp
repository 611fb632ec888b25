#include "TestEnv.h"

#include <QTcpServer>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

#include "platform/runtime/EventLoop.h"

namespace testenv {

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "mstest-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    mPath = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(mPath, ec);
}

int FreePort() {
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0)) return 0;
    return server.serverPort();
}

bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
    return rt::RunUntil(done, timeoutMs);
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

}  // namespace testenv
