// The built program quit in the middle of a scan at "Delay" 0, the two ways that happens:
// File > Quit (Ctrl+Q) typed at its window, and SIGTERM from the system. The program runs in an
// X server of the test's own (Xvfb), where xdotool types the address and presses Return as a
// user would; the site never ends, so the quit always comes while pages are being fetched.
// Each way is tried several times: every time the program must end with status 0, leave no
// journal beside its project file, and keep every page it had saved in a sound file.
#include <QProcess>
#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "mainwindow/support/MainWindowTestSupport.h"
#include "support/Nginx.h"

namespace fs = std::filesystem;

namespace {

// An X server of the test's own, on a display number it picks itself; ended with the object
// (or with the test process).
class XServer {
public:
    XServer() {
        int fds[2];
        if (::pipe(fds) != 0) return;
        mPid = ::fork();
        if (mPid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            ::close(fds[0]);
            ::dup2(fds[1], 3);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1024x768x24",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        // Xvfb writes its display number once it accepts clients.
        char buffer[32] = {};
        ssize_t n = mPid > 0 ? ::read(fds[0], buffer, sizeof buffer - 1) : -1;
        ::close(fds[0]);
        if (n > 0) mDisplay = ":" + std::string(buffer, static_cast<size_t>(n - (buffer[n - 1] == '\n')));
    }
    ~XServer() {
        if (mPid <= 0) return;
        ::kill(mPid, SIGTERM);
        ::waitpid(mPid, nullptr, 0);
    }
    // Empty when no server could be started.
    const std::string& Display() const { return mDisplay; }

private:
    pid_t mPid = -1;
    std::string mDisplay;
};

class QuitMidScan : public mwtest::MainWindowTest {
protected:
    // Runs xdotool on the test's display; its standard output, trimmed.
    std::string Xdo(const QStringList& arguments) {
        QProcess xdo;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", QString::fromStdString(x.Display()));
        xdo.setProcessEnvironment(env);
        xdo.start("xdotool", arguments);
        if (!xdo.waitForFinished(120000)) return {};
        return xdo.readAllStandardOutput().trimmed().toStdString();
    }

    // The project folders in the Sites folder.
    std::set<fs::path> Projects() const {
        std::set<fs::path> found;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(SitesFolder(), ec)) found.insert(entry.path());
        return found;
    }

    // Pages the site has served so far. (The project file is not read while the program
    // writes into it: a reader would hold the file while the scan commits.)
    static long long Served(const testenv::Nginx& nginx) {
        const std::string log = testenv::ReadWholeFile(nginx.Dir() / "access.log");
        return static_cast<long long>(std::count(log.begin(), log.end(), '\n'));
    }

    XServer x;
};

}  // namespace

TEST_F(QuitMidScan, QuittingOrSIGTERMDuringAScanEndsCleanlyAndKeepsTheWork) {
    ASSERT_FALSE(x.Display().empty()) << "Xvfb could not be started (scripts/deps installs it)";
    ASSERT_FALSE(Xdo({"version"}).empty()) << "xdotool is missing (scripts/deps installs it)";
    testenv::Nginx nginx(mwtest::kEndlessSite);
    ASSERT_TRUE(nginx.Start()) << nginx.ErrorText();
    WritePreferences([] {
        Preferences::SetBooleanValue(Preferences::Keys::CheckVersion, false);
        Preferences::SetIntegerValue(Preferences::Keys::Delay, 0);
    });

    for (const bool bySignal : {true, false, true, false, true, false}) {
        SCOPED_TRACE(bySignal ? "SIGTERM" : "File > Quit");
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("DISPLAY", QString::fromStdString(x.Display()));
        program.setProcessEnvironment(env);
        const std::set<fs::path> before = Projects();
        program.start(MS_MAPSMITH_EXE, {});
        ASSERT_TRUE(program.waitForStarted(60000));

        // The address typed into the field of the "Web Site" tab, then Return ("Enter Filters").
        const std::string window = Xdo({"search", "--sync", "--onlyvisible", "--name", "BRINDLE Mapsmith"});
        ASSERT_FALSE(window.empty());
        const QString id = QString::fromStdString(window.substr(0, window.find('\n')));
        // The field lies 70 pixels below the top of the laid-out content, which fills the
        // bottom 441 pixels of the window, and 337 from its left.
        int height = 0;
        for (const QString& line : QString::fromStdString(Xdo({"getwindowgeometry", "--shell", id})).split('\n'))
            if (line.startsWith("HEIGHT=")) height = line.mid(7).toInt();
        ASSERT_GT(height, 441);
        Xdo({"mousemove", "--window", id, "337", QString::number(height - 441 + 70), "click", "1"});
        Xdo({"type", "--delay", "1", QString::fromStdString(nginx.URL("/endless/"))});
        Xdo({"key", "Return"});
        fs::path folder;
        ASSERT_TRUE(mwtest::WaitUntil([&] {
            for (const fs::path& p : Projects())
                if (!before.count(p)) folder = p;
            return !folder.empty();
        }, 60000)) << "no project folder was made";
        // Return again: "Scan Web Site"; the scan runs until a few hundred pages are served.
        const long long servedBefore = Served(nginx);
        Xdo({"key", "Return"});
        const fs::path file = folder / (folder.filename().string() + " Profile");
        long long served = 0;
        ASSERT_TRUE(mwtest::WaitUntil([&] { return (served = Served(nginx) - servedBefore) >= 300; }, 120000))
            << "the scan did not get going";

        if (bySignal)
            ::kill(pid_t(program.processId()), SIGTERM);
        else
            Xdo({"key", "ctrl+q"});
        ASSERT_TRUE(program.waitForFinished(120000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
        const std::string errors = program.readAllStandardError().toStdString();
        EXPECT_EQ(errors.find("rror"), std::string::npos) << errors;
        EXPECT_FALSE(fs::exists(file.string() + "-journal"));
        EXPECT_EQ(testenv::Peek(file, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
        // Every page served before the quit was asked for is in the file, but for those still
        // on their way to a socket (one per socket at most).
        const long long fetched = testenv::PeekCount(file, "SELECT count(*) FROM linksinfo WHERE checked = 2");
        EXPECT_GE(fetched, served - Preferences::Defaults::MaxConnections) << served << " pages served";
    }
}
