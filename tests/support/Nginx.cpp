#include "support/Nginx.h"

#include <QProcess>
#include <QTcpSocket>
#include <chrono>
#include <csignal>

#include "support/Children.h"

namespace testenv {

namespace {

void ReplaceAll(std::string& text, const std::string& what, const std::string& with) {
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + with.size()))
        text.replace(pos, what.size(), with);
}

bool PortAnswers(int port) {
    QTcpSocket probe;
    probe.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(port));
    bool ok = probe.waitForConnected(200);
    probe.abort();
    return ok;
}

}  // namespace

Nginx::Nginx(std::string serverDirectives) : Nginx(std::move(serverDirectives), Options()) {}

Nginx::Nginx(std::string serverDirectives, Options options)
    : mServer(std::move(serverDirectives)), mOptions(std::move(options)) {
    std::filesystem::create_directories(Root());
    std::filesystem::create_directories(mDir.path() / "tmp");
}

Nginx::~Nginx() { Stop(); }

std::string Nginx::URL(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(mPort) + path;
}

std::string Nginx::configText() const {
    const std::string dir = mDir.path().string();
    std::string conf;
    conf += "daemon off;\n";
    conf += mOptions.masterProcess ? "master_process on;\n" : "master_process off;\n";
    conf += "worker_processes 1;\n";
    conf += "pid " + dir + "/nginx.pid;\n";
    conf += "error_log " + dir + "/error.log info;\n";
    conf += "events { worker_connections 64; }\n";
    conf += "http {\n";
    conf += "  include /etc/nginx/mime.types;\n";
    conf += "  default_type application/octet-stream;\n";
    conf += "  access_log " + dir + "/access.log;\n";
    for (const char* kind : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
        conf += std::string("  ") + kind + "_temp_path " + dir + "/tmp/" + kind + ";\n";
    conf += "  " + mOptions.httpDirectives + "\n";
    conf += "  server {\n";
    conf += "    listen 127.0.0.1:" + std::to_string(mPort) + ";\n";
    conf += "    server_name _;\n";
    conf += "    root " + Root().string() + ";\n";
    conf += "    " + mServer + "\n";
    conf += "  }\n";
    conf += "}\n";
    ReplaceAll(conf, "@PORT@", std::to_string(mPort));
    ReplaceAll(conf, "@DIR@", dir);
    return conf;
}

bool Nginx::Start() {
    Stop();
    const std::string dir = mDir.path().string();
    // A free port can be taken by someone else before nginx binds it; try a few.
    for (int attempt = 0; attempt < 3; ++attempt) {
        mPort = FreePort();
        if (mPort == 0) {
            mError = "no free port";
            return false;
        }
        WriteWholeFile(mDir.path() / "nginx.conf", configText());

        mProcess = std::make_unique<QProcess>();
        mProcess->setProgram(QStringLiteral("/usr/sbin/nginx"));
        mProcess->setArguments({QStringLiteral("-p"), QString::fromStdString(dir + "/"), QStringLiteral("-c"),
                                QString::fromStdString(dir + "/nginx.conf"), QStringLiteral("-e"),
                                QString::fromStdString(dir + "/error.log")});
        mProcess->setStandardOutputFile(QString::fromStdString(dir + "/stdout.log"));
        mProcess->setStandardErrorFile(QString::fromStdString(dir + "/stderr.log"));
        // A test process that dies without running its destructors must not leave nginx behind.
        TieToTest(*mProcess, SIGTERM);
        mProcess->start();
        if (!mProcess->waitForStarted(5000)) {
            mError = "nginx did not start: " + mProcess->errorString().toStdString();
            mProcess.reset();
            return false;
        }
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            if (mProcess->state() == QProcess::NotRunning) break;
            if (PortAnswers(mPort)) {
                mError.clear();
                return true;
            }
            mProcess->waitForFinished(50);
        }
        mError = "nginx did not answer on port " + std::to_string(mPort);
        Stop();
    }
    return false;
}

void Nginx::Stop() {
    if (!mProcess) return;
    // The whole group: with a master process, its worker too.
    EndProcessGroup(*mProcess);
    mProcess.reset();
}

bool Nginx::Running() const { return mProcess && mProcess->state() != QProcess::NotRunning; }

std::string Nginx::ErrorText() const {
    std::string log = ReadWholeFile(mDir.path() / "error.log") + ReadWholeFile(mDir.path() / "stderr.log");
    if (log.size() > 4000) log = log.substr(log.size() - 4000);
    return mError + "\n" + log;
}

}  // namespace testenv
