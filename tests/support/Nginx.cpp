/*
 * Runs nginx as a child process for one test. The constructor creates the document root and the
 * temporary folder inside the private directory. configText builds the whole configuration from a
 * fixed skeleton plus the test's directives. Start writes that configuration, launches nginx on a
 * guessed port and waits until /proc shows nginx holding that port; it tries another port only
 * when the error log says the address was taken. Stop ends the whole process group and drops the
 * QProcess, after which Running and ProcessId report nothing, while ErrorText joins mError with
 * the tail of nginx's logs.
 */
#include "support/Nginx.h"

#include <QProcess>
#include <csignal>

#include "support/Children.h"
#include "support/Ports.h"

namespace testenv {

namespace {

void ReplaceAll(std::string& text, const std::string& what, const std::string& with) {
    // The next search begins after the inserted text, so a replacement that itself contains `what`
    // is not expanded again.
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + with.size()))
        text.replace(pos, what.size(), with);
}

}  // namespace

// Default Options: no http directives, and a single nginx process without a master.
Nginx::Nginx(std::string serverDirectives) : Nginx(std::move(serverDirectives), Options()) {}

Nginx::Nginx(std::string serverDirectives, Options options)
    : mServer(std::move(serverDirectives)), mOptions(std::move(options)) {
    // Root() is made here, not in Start, so a test can write its pages before starting nginx.
    std::filesystem::create_directories(Root());
    // The *_temp_path directives in configText name folders under this one, so nginx writes
    // nothing outside the private directory.
    std::filesystem::create_directories(mDir.path() / "tmp");
}

Nginx::~Nginx() { Stop(); }

std::string Nginx::URL(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(mPort) + path;
}

std::string Nginx::configText() const {
    const std::string dir = mDir.path().string();
    std::string conf;
    // Keeps nginx in the foreground, so the pid QProcess knows is nginx itself and its exit is
    // seen by the running check.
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
    // Substitution runs over the finished text, so "@PORT@" and "@DIR@" work in both the server
    // and the http directives.
    ReplaceAll(conf, "@PORT@", std::to_string(mPort));
    ReplaceAll(conf, "@DIR@", dir);
    return conf;
}

bool Nginx::Start() {
    // Ends any nginx from an earlier Start before a new one takes its place.
    Stop();
    const std::string dir = mDir.path().string();
    // nginx cannot bind port 0: it is given a number and counts as up once it holds that port
    // itself. Should someone have taken the port first, nginx ends, and it is started again on
    // another one.
    for (int attempt = 0; attempt < kPortAttempts; ++attempt) {
        // A guess only; 0 means PortToTry found no free port in its 1000 picks.
        mPort = PortToTry();
        if (mPort == 0) {
            mError = "no port to try";
            return false;
        }
        // Rewritten on every attempt because the port is part of the configuration.
        WriteWholeFile(mDir.path() / "nginx.conf", configText());
        // Removes the previous attempt's log, so the "Address already in use" check below reads
        // only this attempt's messages.
        std::filesystem::remove(mDir.path() / "error.log");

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
        if (!mProcess->waitForStarted(kHangMs)) {
            mError = "nginx did not start: " + mProcess->errorString().toStdString();
            mProcess.reset();
            return false;
        }
        const pid_t pid = static_cast<pid_t>(mProcess->processId());
        QProcess* process = mProcess.get();
        // waitForFinished(0) lets QProcess notice an exited child without an event loop, so a
        // nginx that quit on a bind error stops WaitUntilListening early.
        const auto running = [process] {
            process->waitForFinished(0);
            return process->state() != QProcess::NotRunning;
        };
        if (WaitUntilListening(pid, mPort, running)) {
            mError.clear();
            return true;
        }
        // Only a port someone else took earns another attempt; any other failure returns false at
        // once, with mError kept after Stop.
        const bool portTaken = ReadWholeFile(mDir.path() / "error.log").find("Address already in use") != std::string::npos;
        mError = "nginx does not listen on port " + std::to_string(mPort);
        Stop();
        if (!portTaken) return false;
    }
    // Reached after kPortAttempts taken ports; mError then names the last port tried.
    return false;
}

void Nginx::Stop() {
    if (!mProcess) return;
    // The whole group: with a master process, its worker too.
    EndProcessGroup(*mProcess);
    mProcess.reset();
}

pid_t Nginx::ProcessId() const { return Running() ? static_cast<pid_t>(mProcess->processId()) : 0; }

bool Nginx::Running() const { return mProcess && mProcess->state() != QProcess::NotRunning; }

std::string Nginx::ErrorText() const {
    std::string log = ReadWholeFile(mDir.path() / "error.log") + ReadWholeFile(mDir.path() / "stderr.log");
    // Keeps only the end: a 10000-byte log yields its bytes from 6000 onward.
    if (log.size() > 4000) log = log.substr(log.size() - 4000);
    return mError + "\n" + log;
}

}  // namespace testenv
