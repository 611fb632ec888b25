// The built program asked to end, in an X server of the test's own (Xvfb) where xdotool works
// its window as a user would. Quit in the middle of a scan at "Delay" 0, the two ways that
// happens: File > Quit (Ctrl+Q) typed at its window, and SIGTERM from the system; the site never
// ends, so the quit always comes while pages are being fetched. Each way is tried several
// times: every time the program must end with status 0, leave no journal beside its project
// file, and keep every page it had saved in a sound file. And SIGTERM while the program waits
// for something: an open sheet, a name lookup, a long version document. And Quit while the
// "FTP Details" window uploads the sitemap.
#include <QProcess>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "ftp/FtpTestHelpers.h"
#include "mainwindow/support/BuiltProgram.h"
#include "mainwindow/support/MainWindowTestSupport.h"
#include "support/Children.h"
#include "support/Nginx.h"
#include "support/ScriptedServer.h"

namespace fs = std::filesystem;

namespace {

// An X server of the test's own, on a display number it picks itself; ended with the object
// (or with the test process).
class XServer {
public:
    XServer() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            mError = "no pipe for the X server's display number";
            return;
        }
        mLog = (testenv::ArtifactDir() / ("xvfb-" + std::to_string(::getpid()) + ".log")).string();
        const pid_t parent = ::getpid();
        mPid = ::fork();
        if (mPid == 0) {
            if (!testenv::TieForkedChildToTest(parent, SIGTERM)) ::_exit(127);
            ::dup2(fds[1], 3);   // (dup2 leaves the copy open across exec)
            const int null = ::open("/dev/null", O_WRONLY);
            const int log = ::open(mLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(null, 1);
            ::dup2(log >= 0 ? log : null, 2);
            // -noreset: by default the server resets whenever its last client leaves (the check
            // below, each xdotool call, each run of the program), and a client that comes
            // during the reset is turned away.
            ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-noreset", "-screen", "0", "1024x768x24",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        if (mPid < 0) {
            ::close(fds[0]);
            mError = "Xvfb could not be started";
            return;
        }
        // Once it listens, Xvfb writes its display number and then the newline, in two writes;
        // it stops with a fatal error if the pipe is closed between them. So the line is read
        // whole, and the display is tried before anything relies on it.
        const std::optional<std::string> number = testenv::ReadReadyLine(fds[0], 60000);
        ::close(fds[0]);
        if (!number || number->empty()) {
            mError = "Xvfb did not say its display number";
        } else if (!Answers(*number)) {
            mError = "the X server on :" + *number + " does not answer";
        } else {
            mDisplay = ":" + *number;
            return;
        }
        mError += " (its log: " + mLog + ")\n" + testenv::ReadWholeFile(mLog);
    }
    ~XServer() { testenv::EndProcessGroup(mPid); }
    // Empty when no server could be started; then Error() says why.
    const std::string& Display() const { return mDisplay; }
    const std::string& Error() const { return mError; }

private:
    // A client's connection set-up on the display's socket is accepted.
    static bool Answers(const std::string& number) {
        const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (s < 0) return false;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "/tmp/.X11-unix/X%s", number.c_str());
        bool ok = false;
        if (::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            // Byte order 'l', protocol 11.0, no authorisation.
            const unsigned char setup[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
            pollfd p{s, POLLIN, 0};
            unsigned char status = 0;
            ok = ::write(s, setup, sizeof setup) == static_cast<ssize_t>(sizeof setup) && ::poll(&p, 1, 30000) == 1 &&
                 ::read(s, &status, 1) == 1 && status == 1;
        }
        ::close(s);
        return ok;
    }

    pid_t mPid = -1;
    std::string mLog;
    std::string mDisplay;
    std::string mError;
};

// The built program run in the test's own X server, and driven there with xdotool.
class ProgramInX : public mwtest::MainWindowTest {
protected:
    // Runs xdotool on the test's display; its standard output, trimmed. What went wrong with
    // the last call, if anything, is kept in xdoError.
    std::string Xdo(const QStringList& arguments) {
        xdoError.clear();
        QProcess xdo;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", QString::fromStdString(x.Display()));
        xdo.setProcessEnvironment(env);
        testenv::TieToTest(xdo);
        xdo.start("xdotool", arguments);
        if (!xdo.waitForFinished(120000)) {
            xdoError = "xdotool " + arguments.join(' ').toStdString() + ": " + xdo.errorString().toStdString();
            return {};
        }
        const std::string out = xdo.readAllStandardOutput().trimmed().toStdString();
        if (xdo.exitStatus() != QProcess::NormalExit || xdo.exitCode() != 0 || out.empty())
            xdoError = "xdotool " + arguments.join(' ').toStdString() + " exited with " +
                       std::to_string(xdo.exitCode()) + ", printing nothing; it said: " +
                       xdo.readAllStandardError().toStdString();
        return out;
    }

    // Starts the built program on the test's display, with `extra` added to its environment.
    void Start(QProcess& program, const QStringList& arguments, const QProcessEnvironment& extra = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("DISPLAY", QString::fromStdString(x.Display()));
        env.insert(extra);
        program.setProcessEnvironment(env);
        testenv::TieToTest(program);
        program.start(MS_MAPSMITH_EXE, arguments);
    }

    // The main window's X id, its width and its height, once it is on screen; empty on failure
    // (xdoError says why).
    struct Geometry {
        QString id;
        int width = 0;
        int height = 0;
    };
    Geometry MainWindow() {
        Geometry g;
        const std::string window = Xdo({"search", "--sync", "--onlyvisible", "--name", "BRINDLE Mapsmith"});
        if (window.empty()) return g;
        g.id = QString::fromStdString(window.substr(0, window.find('\n')));
        for (const QString& line : QString::fromStdString(Xdo({"getwindowgeometry", "--shell", g.id})).split('\n')) {
            if (line.startsWith("WIDTH=")) g.width = line.mid(6).toInt();
            if (line.startsWith("HEIGHT=")) g.height = line.mid(7).toInt();
        }
        return g;
    }

    // Sends SIGTERM and expects the program to end by itself, with status 0 and no error on its
    // standard error. A program still running after a minute is ended; false if it was.
    bool TerminateAndExpectACleanEnd(QProcess& program) {
        ::kill(pid_t(program.processId()), SIGTERM);
        EXPECT_TRUE(mwtest::WaitUntil([&] { return program.state() == QProcess::NotRunning; }))
            << "still running a minute after SIGTERM";
        if (program.state() != QProcess::NotRunning) {
            testenv::EndProcessGroup(program);
            return false;
        }
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
        const std::string errors = program.readAllStandardError().toStdString();
        EXPECT_EQ(errors.find("rror"), std::string::npos) << errors;
        return true;
    }

    XServer x;
    std::string xdoError;
};

class QuitMidScan : public ProgramInX {
protected:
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
};

}  // namespace

TEST_F(QuitMidScan, QuittingOrSIGTERMDuringAScanEndsCleanlyAndKeepsTheWork) {
    ASSERT_FALSE(x.Display().empty()) << x.Error();
    ASSERT_FALSE(Xdo({"getdisplaygeometry"}).empty()) << xdoError;
    testenv::Nginx nginx(mwtest::kEndlessSite);
    ASSERT_TRUE(nginx.Start()) << nginx.ErrorText();
    WritePreferences([] {
        Preferences::SetBooleanValue(Preferences::Keys::CheckVersion, false);
        Preferences::SetIntegerValue(Preferences::Keys::Delay, 0);
    });

    for (const bool bySignal : {true, false, true, false, true, false}) {
        SCOPED_TRACE(bySignal ? "SIGTERM" : "File > Quit");
        QProcess program;
        const std::set<fs::path> before = Projects();
        Start(program, {});
        ASSERT_TRUE(program.waitForStarted(60000));

        // The address typed into the field of the "Web Site" tab, then Return ("Enter Filters").
        const Geometry window = MainWindow();
        ASSERT_FALSE(window.id.isEmpty()) << xdoError;
        // The field lies 70 pixels below the top of the laid-out content, which fills the
        // bottom 441 pixels of the window, and 337 from its left.
        ASSERT_GT(window.height, 441);
        Xdo({"mousemove", "--window", window.id, "337", QString::number(window.height - 441 + 70), "click", "1"});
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
        const std::string errors = program.readAllStandardError().toStdString();
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << errors;
        EXPECT_EQ(program.exitCode(), 0) << errors;
        EXPECT_EQ(errors.find("rror"), std::string::npos) << errors;
        EXPECT_FALSE(fs::exists(file.string() + "-journal"));
        EXPECT_EQ(testenv::Peek(file, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
        // Every page served before the quit was asked for is in the file, but for those still
        // on their way to a socket (one per socket at most).
        const long long fetched = testenv::PeekCount(file, "SELECT count(*) FROM linksinfo WHERE checked = 2");
        EXPECT_GE(fetched, served - Preferences::Defaults::MaxConnections) << served << " pages served";
    }
}

// Nothing the program waits for keeps it from ending when the system asks it to (SIGTERM, as at
// a log-out): an open "Edit URL" sheet gets its Cancel and the quit goes on; a version check
// whose name lookup never answers is left behind; a version document whose version is
// 8,000,000 characters long holds no usable version and is passed over without a box. Each time
// the program ends by itself, with status 0, and the open project is left as it was.
TEST_F(ProgramInX, SIGTERMEndsTheProgramWhateverItWaitsFor) {
    ASSERT_FALSE(x.Display().empty()) << x.Error();
    ASSERT_FALSE(Xdo({"getdisplaygeometry"}).empty()) << xdoError;
    const std::string site = "http://www.sheet.test";
    const rt::FolderItem project =
        mwtest::MakeProject(SitesFolder() / "sheet", site, {mwtest::PageRow{site + "/"}, mwtest::PageRow{site + "/b.html"}});
    const std::string rowsBefore = testenv::Peek(project.Path(), "SELECT group_concat(link) FROM linksinfo")[0];

    // The maker's web server, with a version document well within the body limit.
    const std::string document = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                                 "<key>productVersion</key><string>" + std::string(8'000'000, '9') +
                                 "</string><key>productPageURL</key><string>http://www.brindle.com/</string>"
                                 "</dict></plist>\n";
    testenv::ScriptedServer maker;
    maker.SetScript({testenv::ScriptedServer::WaitForRequest(),
                     testenv::ScriptedServer::Send("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " +
                                                   std::to_string(document.size()) + "\r\n\r\n" + document),
                     testenv::ScriptedServer::Close()});
    const fs::path lookups = home / "lookups.log";

    enum class Waiting { EditURLSheet, NameLookup, LongVersion };
    const struct Case {
        const char* name;
        Waiting what;
        const char* hosts;   // how the program's name lookups are answered
    } cases[] = {
        {"an open Edit URL sheet", Waiting::EditURLSheet, ""},
        {"a name lookup that never answers", Waiting::NameLookup, "www.brindle.com=stall"},
        {"a version of 8,000,000 characters", Waiting::LongVersion, "www.brindle.com=127.0.0.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WritePreferences([&] {
            Preferences::SetBooleanValue(Preferences::Keys::CheckVersion, c.what != Waiting::EditURLSheet);
        });
        fs::remove(lookups);
        const int servedBefore = maker.FinishedCount();
        QProcess program;
        Start(program, {QString::fromStdString(project.NativePath())}, mwtest::ResolvedBy(c.hosts, lookups, maker.Port()));
        ASSERT_TRUE(program.waitForStarted(60000));
        const Geometry window = MainWindow();
        ASSERT_FALSE(window.id.isEmpty()) << xdoError;

        switch (c.what) {
            case Waiting::EditURLSheet:
                // "+" under the Edit Links list: the left half of the add/remove pair, whose
                // right edge stands 20 pixels in from the content's right edge and whose
                // bottom stands 76 pixels up from the content's bottom, which is the window's.
                Xdo({"mousemove", "--window", window.id, QString::number(window.width - 69),
                     QString::number(window.height - 86), "click", "1"});
                ASSERT_FALSE(Xdo({"search", "--sync", "--onlyvisible", "--name", "Edit URL"}).empty()) << xdoError;
                break;
            case Waiting::NameLookup:
                ASSERT_TRUE(mwtest::WaitUntil([&] {
                    return testenv::ReadWholeFile(lookups).find("www.brindle.com\n") != std::string::npos;
                }, 60000)) << "the version check did not look its host up";
                break;
            case Waiting::LongVersion:
                ASSERT_TRUE(mwtest::WaitUntil([&] { return maker.FinishedCount() > servedBefore; }, 60000))
                    << "the version document was not fetched";
                break;
        }

        if (!TerminateAndExpectACleanEnd(program)) continue;
        EXPECT_EQ(testenv::Peek(project.Path(), "SELECT group_concat(link) FROM linksinfo")[0], rowsBefore);
    }
}

// No name lookup holds up the end. Behind a resolver that never answers, the program is asked
// to end (SIGTERM) while a connection to a host given by name waits for its lookup: a scan, an
// FTP upload, Test Sitemap and Notify Google. Each time it ends by itself, with status 0. And
// the crawl harness, whose scan of such a host ends with the usual box, exits once its scan is
// over.
TEST_F(ProgramInX, NoPendingNameLookupHoldsUpTheEnd) {
    ASSERT_FALSE(x.Display().empty()) << x.Error();
    const std::string site = "http://www.stall.test";
    const rt::FolderItem project = mwtest::MakeProject(SitesFolder() / "stall", site + "/",
                                                       {mwtest::PageRow{site + "/"}, mwtest::PageRow{site + "/b.html"}});
    // Notify Google asks no questions of a user who has said there is an account.
    testenv::Exec(project.Path(), "INSERT INTO options (key, keyvalue) VALUES ('HasAccount', '1')");
    WritePreferences([] { Preferences::SetBooleanValue(Preferences::Keys::CheckVersion, false); });
    const std::string hosts = "www.scan.test=stall,www.stall.test=stall,ftp.stall.test=stall,www.google.com=stall";
    const fs::path lookups = home / "lookups.log";

    const struct Case {
        const char* name;
        bool withProject;
        const char* steps;      // what the probe does in the program's windows
        const char* waitsFor;   // the name whose lookup never answers
    } cases[] = {
        {"a scan", false, "fill:http://www.scan.test/\npress:Enter Filters\npress:Scan Web Site", "www.scan.test"},
        {"an FTP upload", true,
         "press:Generate Site Map\npress:Upload To FTP\nfill:ftp.stall.test|mapper|secret\npress:Upload",
         "ftp.stall.test"},
        {"Test Sitemap", true, "press:Generate Site Map\npress:Test Sitemap", "www.stall.test"},
        {"Notify Google", true, "press:Generate Site Map\npress:Notify Google", "www.google.com"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(lookups);
        QProcessEnvironment env = mwtest::ResolvedBy(hosts, lookups);
        env.insert("LD_PRELOAD", env.value("LD_PRELOAD") + ":" + MS_PRESS_PROBE_LIB);
        env.insert("MS_PRESS_PROBE", c.steps);
        QProcess program;
        Start(program, c.withProject ? QStringList{QString::fromStdString(project.NativePath())} : QStringList{}, env);
        ASSERT_TRUE(program.waitForStarted(60000));
        const bool waiting = mwtest::WaitUntil([&] {
            return testenv::ReadWholeFile(lookups).find(std::string(c.waitsFor) + "\n") != std::string::npos;
        }, 60000);
        EXPECT_TRUE(waiting) << "the program did not look " << c.waitsFor << " up; it looked up: "
                             << testenv::ReadWholeFile(lookups);

        TerminateAndExpectACleanEnd(program);
    }

    SCOPED_TRACE("the crawl harness");
    QProcess harness;
    harness.setProcessEnvironment([&] {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(mwtest::ResolvedBy(hosts));
        return env;
    }());
    testenv::TieToTest(harness);
    harness.start(MS_CRAWL_HARNESS_EXE, {"http://www.stall.test/", "--folder", QString::fromStdString((home / "harness").string())});
    ASSERT_TRUE(harness.waitForStarted(60000));
    EXPECT_TRUE(mwtest::WaitUntil([&] { return harness.state() == QProcess::NotRunning; }, 60000))
        << "still running a minute after it started";
    if (harness.state() != QProcess::NotRunning) {
        testenv::EndProcessGroup(harness);
        return;
    }
    EXPECT_EQ(harness.exitCode(), 0);
    EXPECT_NE(harness.readAllStandardOutput().toStdString().find("found 1 fetched 1 "), std::string::npos);
    EXPECT_NE(harness.readAllStandardError().toStdString().find("No web pages could be found."), std::string::npos);
}

// File > Quit (Ctrl+Q) typed at the "FTP Details" window while it uploads the sitemap to a server
// that reads it slowly ends the program as SIGTERM does then: by itself, with status 0, while
// the upload is still under way (the server has less than the whole sitemap).
TEST_F(ProgramInX, QuitDuringAnFtpUploadEndsTheProgram) {
    ASSERT_FALSE(x.Display().empty()) << x.Error();
    ASSERT_FALSE(Xdo({"getdisplaygeometry"}).empty()) << xdoError;
    const std::string site = "http://www.upload.test";
    const rt::FolderItem project = mwtest::MakeProject(SitesFolder() / "upload", site + "/", {mwtest::PageRow{site + "/"}});
    // 20,000 pages: a sitemap of about 2 MB, whose upload at 20 KB/s would take minutes.
    testenv::Exec(project.Path(),
                  "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
                  "INSERT INTO linksinfo (link, checked, resultcode, typeid, modified, frequency, priority) "
                  "SELECT '" + site + "/page' || i || '.html', 2, 200, 1, '0', '0', '0' FROM n");
    WritePreferences([] { Preferences::SetBooleanValue(Preferences::Keys::CheckVersion, false); });
    testenv::TempDir serverRoot;
    ftptest::PyFtpServer server(serverRoot.path(), "mapper", "secret", "127.0.0.1", 20 * 1024);
    ASSERT_TRUE(server.ok) << "pyftpdlib did not start";

    // The window's connection to port 21 of 127.0.0.1 reaches the server's own port.
    QProcessEnvironment env = mwtest::ResolvedBy("");
    env.insert("MS_TEST_FTP_PORT", QString::number(server.port));
    env.insert("LD_PRELOAD", env.value("LD_PRELOAD") + ":" + MS_PRESS_PROBE_LIB);
    env.insert("MS_PRESS_PROBE", "press:Generate Site Map\npress:Upload To FTP\nfill:127.0.0.1|mapper|secret\npress:Upload");
    QProcess program;
    Start(program, {QString::fromStdString(project.NativePath())}, env);
    ASSERT_TRUE(program.waitForStarted(60000));
    const fs::path sitemap = project.Parent().Child("sitemap.xml").Path();
    const fs::path uploaded = serverRoot.path() / "sitemap.xml";
    auto size = [](const fs::path& p) {
        std::error_code ec;
        const auto n = fs::file_size(p, ec);
        return ec ? std::uintmax_t(0) : n;
    };
    ASSERT_TRUE(mwtest::WaitUntil([&] { return size(uploaded) > 0; }, 120000)) << "the upload did not begin";
    const std::uintmax_t whole = size(sitemap);

    // Typed where the user types: into the window that uploads.
    const std::string window = Xdo({"search", "--sync", "--onlyvisible", "--name", "FTP Details"});
    ASSERT_FALSE(window.empty()) << xdoError;
    Xdo({"windowfocus", "--sync", QString::fromStdString(window.substr(0, window.find('\n')))});
    Xdo({"key", "ctrl+q"});
    const bool ended = mwtest::WaitUntil([&] { return program.state() == QProcess::NotRunning; }, 60000);
    EXPECT_TRUE(ended) << "still running a minute after Ctrl+Q; the server has " << size(uploaded) << " of " << whole << " bytes";
    if (!ended) {
        testenv::EndProcessGroup(program);
        return;
    }
    const std::string errors = program.readAllStandardError().toStdString();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << errors;
    EXPECT_EQ(program.exitCode(), 0) << errors;
    EXPECT_EQ(errors.find("rror"), std::string::npos) << errors;
    EXPECT_LT(size(uploaded), whole) << "the upload had ended before the quit";
}
