#pragma once
// A real nginx for tests, on 127.0.0.1, run as a child process without root.
//
// Everything nginx writes (pid, logs, temporary files) stays inside a private temporary
// folder that is removed with the object; the document root is Root(). The test hands in the
// directives of the server block (locations, headers, ...) and may add http-level directives
// (an upstream, a second server). Start() writes the configuration, starts
// `/usr/sbin/nginx -p <dir> -c <dir>/nginx.conf -e <dir>/error.log` with `daemon off;` on a
// port it is then proven to hold (its own listening socket; support/Ports.h), and starts it
// again on another port when someone else took that one first; the destructor stops the
// process and reaps it.
// Should the test process die first, nginx gets SIGTERM from the kernel and ends too.
//
//     testenv::Nginx nginx("location /old { return 301 /new.html; }");
//     testenv::WriteWholeFile(nginx.Root() / "new.html", "<html>...</html>");
//     ASSERT_TRUE(nginx.Start()) << nginx.ErrorText();
//     client.Get(nginx.URL("/old"), 5);
//
// The server block already has `listen 127.0.0.1:<port>;`, `server_name _;` and
// `root <Root()>;`. In server or http directives the text "@PORT@" stands for the port and
// "@DIR@" for the private folder.
#include <filesystem>
#include <memory>
#include <string>
#include <sys/types.h>

#include "support/TestEnv.h"

class QProcess;

namespace testenv {

class Nginx {
public:
    struct Options {
        std::string httpDirectives;   // extra directives inside http { }
        bool masterProcess = false;   // run a master and one worker instead of one process
    };

    explicit Nginx(std::string serverDirectives = std::string());
    Nginx(std::string serverDirectives, Options options);
    ~Nginx();
    Nginx(const Nginx&) = delete;
    Nginx& operator=(const Nginx&) = delete;

    // Writes the configuration and starts nginx; true once nginx holds its port.
    bool Start();
    void Stop();
    bool Running() const;

    int Port() const { return mPort; }
    // The process started (with a master process: the master); 0 when not running.
    pid_t ProcessId() const;
    // "http://127.0.0.1:<port>" followed by path (which should begin with "/").
    std::string URL(const std::string& path = "/") const;
    const std::filesystem::path& Dir() const { return mDir.path(); }
    std::filesystem::path Root() const { return mDir.path() / "html"; }
    // Why Start failed, with the end of nginx's error log.
    std::string ErrorText() const;

private:
    std::string configText() const;

    TempDir mDir;
    std::string mServer;
    Options mOptions;
    int mPort = 0;
    std::string mError;
    std::unique_ptr<QProcess> mProcess;
};

}  // namespace testenv
