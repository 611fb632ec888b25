// ftp_upload_bench --port P --user U --pass W --file F [--timeout S] [--server NAME]
//
// One upload through the real "FTP Details" window on the offscreen platform, to an FTP server
// on 127.0.0.1: the fields are filled, Upload is pressed, and the program waits until the window
// closes by itself (the server confirmed the upload) or is done with a failed session: it shows
// the server's reason, or the control connection has ended (dropped, silent past the time-out, or
// ended by the window over a data connection that failed). A data connection the server ends
// while the control connection stands is no end: the window waits for what the server says.
// --timeout sets the "Timeout" preference, which decides how long a silent server is waited for;
// --server is what is typed as the server (default 127.0.0.1; a name must stand for it).
// Prints one line:
//     uploaded 0|1 bytes N seconds S cpu C status "<the status line at the end>"
// (1 when the window closed by itself on the server's confirmation, 0 when it ended in failure;
// the window's progress in bytes, seconds from the press on Upload to the end, and the process's
// user and system CPU seconds over that span). Exits with 0 when the upload completed.
#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <sys/resource.h>

#include "app/core/Preferences.h"
#include "ftp/WNDFTPUpload.h"
#include "platform/runtime/Alerts.h"
#include "platform/runtime/FolderItem.h"

namespace {

double cpuSeconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    auto s = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return s(u.ru_utime) + s(u.ru_stime);
}

double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

int usage() {
    std::fprintf(stderr, "usage: ftp_upload_bench --port P --user U --pass W --file F [--timeout S] [--server NAME]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("QT_NO_GLIB", "1", 0);   // the program's own event dispatcher
    int port = 0, timeout = 0;
    std::string user, pass, file, server = "127.0.0.1";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i], value = argv[i + 1];
        if (key == "--port") port = std::atoi(value.c_str());
        else if (key == "--user") user = value;
        else if (key == "--pass") pass = value;
        else if (key == "--file") file = value;
        else if (key == "--timeout") timeout = std::atoi(value.c_str());
        else if (key == "--server") server = value;
        else return usage();
    }
    if (port <= 0 || user.empty() || file.empty()) return usage();

    QApplication app(argc, argv);
    auto alerts = std::make_shared<rt::AlertRecorder>();
    rt::Alerts::SetBackend(alerts);
    if (timeout > 0) Preferences::SetIntegerValue(Preferences::Keys::Timeout, timeout);

    WNDFTPUpload& dlg = WNDFTPUpload::Instance();
    double startWall = 0, startCpu = 0, endWall = 0, endCpu = 0;
    bool completed = false;
    int64_t progress = 0;
    std::string status;
    auto finish = [&] {
        if (endWall > 0) return;
        endWall = now();
        endCpu = cpuSeconds();
        // What the window showed: it closes by itself (accepted) only on the server's
        // confirmation; the body reported written is no outcome, since the server may still
        // fail to confirm it.
        completed = dlg.result() == QDialog::Accepted;
        progress = dlg.PBBytesSent->value();
        status = dlg.TXTResponse->text().toStdString();
    };
    QTimer::singleShot(0, &dlg, [&] {
        dlg.TXTServer->setText(QString::fromStdString(server));
        dlg.TXTName->setText(QString::fromStdString(user));
        dlg.TXTPass->setText(QString::fromStdString(pass));
        dlg.FTPCommand.Port = port;
        // A failed session: the window has shown why, and the status line stays as it is. The
        // window is closed once the socket's event is over.
        auto failed = [&] {
            if (endWall > 0) return;
            finish();
            QTimer::singleShot(0, &dlg, [&] { dlg.PushButton2->click(); });
        };
        // The window ends the control connection itself when the session has failed over its
        // data connection (at once, or at the server's reply); while the control connection
        // stands, the window is still waiting for the server to say what became of the file.
        auto failedUnlessWaiting = [&dlg, failed] {
            if (!dlg.FTPCommand.IsConnected()) failed();
        };
        auto after = [](auto& hook, std::function<void()> then) {
            auto own = hook;
            hook = [own, then](auto... a) {
                if (own) own(a...);
                then();
            };
        };
        after(dlg.FTPCommand.OngotServerError, failed);
        after(dlg.FTPCommand.OnError, failed);
        after(dlg.FTPData.OnError, failedUnlessWaiting);
        after(dlg.FTPCommand.OngotResponse, failedUnlessWaiting);
        startWall = now();
        startCpu = cpuSeconds();
        dlg.BTNUpload->click();
    });
    dlg.ShowMe("http://www.bench.test/", rt::FolderItem(file), nullptr);
    finish();
    std::printf("uploaded %d bytes %lld seconds %.3f cpu %.3f status \"%s\"\n", completed ? 1 : 0,
                static_cast<long long>(progress), endWall - startWall, endCpu - startCpu, status.c_str());
    for (const std::string& box : alerts->Texts()) std::fprintf(stderr, "box: %s\n", box.c_str());
    return completed ? 0 : 1;
}
