// The "FTP Details" window driven as a user would: fields and the path label, the directory
// field's key filter, uploads to a real pyftpdlib server (bytes checked on disk), a refused
// login, a dropped or refused connection, a server that hangs up after refusing, server errors,
// a reply that never ends, a failing data connection, a data connection reset before the
// server's refusal, and Stop against a scripted server. Every status line is watched for the
// password.
#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <filesystem>

#include "FtpTestHelpers.h"
#include "ftp/WNDFTPUpload.h"
#include "ftp/mServer.h"
#include "platform/runtime/Alerts.h"

namespace {

const std::string kUser = "mapper";
const std::string kPass = "Tr1cky pass:word";
const std::string kLoginRefused = "Incorrect login information. Please check your username and password";

// A sitemap of exactly `size` bytes.
std::string SitemapOfSize(size_t size) {
    std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<urlset>\n";
    std::string tail = "</urlset>\n";
    std::string body;
    for (int i = 0; head.size() + body.size() + tail.size() < size; ++i)
        body += "  <url><loc>http://www.example.test/page" + std::to_string(i) + ".html</loc></url>\n";
    std::string s = head + body;
    s.resize(size - tail.size(), ' ');
    return s + tail;
}

// Calls `after` once the dialog's own handler of the hook has run.
template <class... A>
void After(std::function<void(A...)>& hook, std::function<void()> after) {
    auto own = hook;
    hook = [own, after](A... a) {
        if (own) own(a...);
        after();
    };
}

class FtpDialog : public ::testing::Test {
protected:
    void SetUp() override {
        alerts = std::make_shared<rt::AlertRecorder>();
        rt::Alerts::SetBackend(alerts);
        content = SitemapOfSize(51200);
        local = dir / "sitemap.xml";
        testenv::WriteWholeFile(local, content);
        mainWindow.resize(800, 600);
        mainWindow.show();
    }
    void TearDown() override {
        rt::Alerts::SetBackend(nullptr);
        // The closed dialog is deleted from the event loop.
        rt::DoEvents(10);
    }

    // Opens the dialog the way the main window does and runs `script` while it is open.
    // Whatever the script leaves open is cancelled, so a failed check cannot hang the test.
    void Run(const std::string& siteURL, const std::function<void(WNDFTPUpload&)>& script) {
        WNDFTPUpload& dlg = WNDFTPUpload::Instance();
        bool ran = false;
        QTimer::singleShot(0, &mainWindow, [&] {
            watch(dlg);
            script(dlg);
            ran = true;
            if (dlg.isVisible()) dlg.PushButton2->click();
        });
        dlg.ShowMe(siteURL, rt::FolderItem(local), &mainWindow);
        EXPECT_TRUE(ran);
        EXPECT_FALSE(WNDFTPUpload::HasInstance()) << "closing must end the instance";
    }

    // Keeps the status line after every event of both connections.
    void watch(WNDFTPUpload& d) {
        auto keep = [this, &d] { statuses.push_back(d.TXTResponse->text().toStdString()); };
        After(d.FTPCommand.OnConnected, keep);
        After(d.FTPCommand.OngotResponse, keep);
        After(d.FTPCommand.OngotServerError, keep);
        After(d.FTPCommand.OnloggedIn, keep);
        After(d.FTPCommand.OnError, keep);
        After(d.FTPData.OnError, keep);
    }
    bool sawStatus(const std::string& s) const {
        return std::find(statuses.begin(), statuses.end(), s) != statuses.end();
    }
    std::string allStatuses() const {
        std::string out;
        for (const auto& s : statuses) out += s + " | ";
        return out;
    }

    static void Fill(WNDFTPUpload& d, const std::string& server, const std::string& user, const std::string& pass) {
        d.TXTServer->setText(QString::fromStdString(server));
        d.TXTName->setText(QString::fromStdString(user));
        d.TXTPass->setText(QString::fromStdString(pass));
    }
    static void ExpectIdle(WNDFTPUpload& d) {
        EXPECT_TRUE(d.TXTServer->isEnabled());
        EXPECT_TRUE(d.TXTName->isEnabled());
        EXPECT_TRUE(d.TXTPass->isEnabled());
        EXPECT_TRUE(d.TXTDir->isEnabled());
        EXPECT_TRUE(d.popDirNames->isEnabled());
        EXPECT_TRUE(d.BTNUpload->isEnabled());
        EXPECT_FALSE(d.BTNStop->isEnabled());
    }
    static void ExpectBusy(WNDFTPUpload& d) {
        EXPECT_FALSE(d.TXTServer->isEnabled());
        EXPECT_FALSE(d.TXTName->isEnabled());
        EXPECT_FALSE(d.TXTPass->isEnabled());
        EXPECT_FALSE(d.TXTDir->isEnabled());
        EXPECT_FALSE(d.popDirNames->isEnabled());
        EXPECT_FALSE(d.BTNUpload->isEnabled());
        EXPECT_TRUE(d.BTNStop->isEnabled());
    }

    // The uploaded file holds the sitemap byte for byte.
    ::testing::AssertionResult SameBytes(const std::filesystem::path& p) const {
        std::string got = std::filesystem::exists(p) ? testenv::ReadWholeFile(p) : std::string();
        if (got == content) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << p << " holds " << got.size() << " bytes, not the " << content.size()
                                             << " of the sitemap";
    }

    std::shared_ptr<rt::AlertRecorder> alerts;
    testenv::TempDir dir;
    testenv::TempDir serverRoot;
    std::filesystem::path local;
    std::string content;
    QWidget mainWindow;
    std::vector<std::string> statuses;
};

// ---- opening, fields, path label -----------------------------------------------------------

TEST_F(FtpDialog, OpensEmptyWithThePathBuiltFromTheSiteAddress) {
    struct Case {
        std::string url, label;
    } cases[] = {
        {"http://www.example.test", "/sitemap.xml"},
        {"http://www.example.test/", "/sitemap.xml"},
        {"http://www.example.test/shop/", "/shop/sitemap.xml"},
        {"https://www.example.test/a/b/index.html", "/a/b/sitemap.xml"},
        {"http://www.example.test/index.html", "/sitemap.xml"},
        {"www.example.test/shop/", "/shop/sitemap.xml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        Run(c.url, [&](WNDFTPUpload& d) {
            EXPECT_EQ(d.windowTitle(), "FTP Details");
            EXPECT_EQ(d.height(), 308);
            EXPECT_EQ(d.LBLPathToUpload->text().toStdString(), c.label);
            EXPECT_EQ(d.uploadToDir, c.label);
            EXPECT_EQ(d.TXTResponse->text(), ":");
            EXPECT_EQ(d.FTPCommand.Port, 21);
            EXPECT_EQ(d.FTPCommand.dataPort, &d.FTPData);
            EXPECT_EQ(d.TXTPass->echoMode(), QLineEdit::Password);
            for (auto* f : {d.TXTServer, d.TXTName, d.TXTPass, d.TXTDir}) {
                EXPECT_TRUE(f->text().isEmpty());
                EXPECT_TRUE(f->isEnabled());
            }
            EXPECT_EQ(d.popDirNames->currentIndex(), -1);
            EXPECT_FALSE(d.BTNUpload->isEnabled());
            EXPECT_FALSE(d.BTNStop->isEnabled());
            EXPECT_TRUE(d.isModal());
        });
    }
}

TEST_F(FtpDialog, ServerFieldDirectoryFieldAndPopUpDriveTheButtonAndTheLabel) {
    Run("http://www.example.test/shop/", [&](WNDFTPUpload& d) {
        QTest::keyClicks(d.TXTServer, "f");
        EXPECT_TRUE(d.BTNUpload->isEnabled());
        QTest::keyClick(d.TXTServer, Qt::Key_Backspace);
        EXPECT_FALSE(d.BTNUpload->isEnabled());

        // "/" is refused with a beep while the field holds fewer than two bytes.
        QTest::keyClick(d.TXTDir, '/');
        EXPECT_EQ(d.TXTDir->text(), "");
        QTest::keyClick(d.TXTDir, 'a');
        QTest::keyClick(d.TXTDir, '/');
        EXPECT_EQ(d.TXTDir->text(), "a");
        EXPECT_EQ(alerts->Beeps(), 2);
        QTest::keyClick(d.TXTDir, 'b');
        QTest::keyClick(d.TXTDir, '/');
        EXPECT_EQ(d.TXTDir->text(), "ab/");
        EXPECT_EQ(alerts->Beeps(), 2);

        d.TXTDir->clear();
        EXPECT_EQ(d.LBLPathToUpload->text(), "/shop/sitemap.xml");
        QTest::keyClicks(d.TXTDir, "public_html");
        EXPECT_EQ(d.LBLPathToUpload->text(), "/public_html/shop/sitemap.xml");

        d.popDirNames->setCurrentIndex(1);
        EXPECT_EQ(d.TXTDir->text(), "www");
        EXPECT_EQ(d.popDirNames->currentIndex(), -1);
        EXPECT_EQ(d.LBLPathToUpload->text(), "/www/shop/sitemap.xml");
        d.TXTDir->clear();
        EXPECT_EQ(d.LBLPathToUpload->text(), "/shop/sitemap.xml");
    });
}

TEST_F(FtpDialog, CancelEndsTheInstanceAndAMissingFileOnlyBeeps) {
    Run("http://www.example.test/", [&](WNDFTPUpload& d) {
        Fill(d, "127.0.0.1", kUser, kPass);
        std::filesystem::remove(local);
        QTest::mouseClick(d.BTNUpload, Qt::LeftButton);
        EXPECT_EQ(alerts->Beeps(), 1);
        EXPECT_EQ(d.height(), 308);
        EXPECT_EQ(d.TXTResponse->text(), ":");
        EXPECT_FALSE(d.FTPCommand.IsConnected());
        QTest::mouseClick(d.PushButton2, Qt::LeftButton);
        EXPECT_FALSE(d.isVisible());
    });
    testenv::WriteWholeFile(local, content);
    Run("http://www.example.test/", [&](WNDFTPUpload& d) {
        EXPECT_TRUE(d.TXTServer->text().isEmpty());
        EXPECT_TRUE(d.TXTPass->text().isEmpty());
    });
}

// ---- real server -----------------------------------------------------------------------------

TEST_F(FtpDialog, UploadsTheSitemapToPyftpdlibAndClosesOnTheFinalReply) {
    std::filesystem::create_directories(serverRoot / "public_html/shop");
    ftptest::PyFtpServer server(serverRoot.path(), kUser, kPass);
    ASSERT_TRUE(server.ok) << "pyftpdlib did not start";
    bool closedByItself = false;
    Run("http://www.example.test/shop/", [&](WNDFTPUpload& d) {
        bool checkedBusy = false;
        After(d.FTPCommand.OnConnected, [&] {
            ExpectBusy(d);
            EXPECT_EQ(d.PBBytesSent->maximum(), 51200);
            checkedBusy = true;
        });
        Fill(d, "127.0.0.1", kUser, kPass);
        d.popDirNames->setCurrentIndex(0);
        d.FTPCommand.Port = server.port;
        QTest::mouseClick(d.BTNUpload, Qt::LeftButton);
        EXPECT_EQ(d.height(), 308 + 95);
        d.grab().save(QString::fromStdString((testenv::ArtifactDir() / "ftp_details_uploading.png").string()));
        ASSERT_TRUE(testenv::WaitFor([&] { return !d.isVisible(); })) << allStatuses();
        closedByItself = true;
        EXPECT_TRUE(checkedBusy);
        EXPECT_TRUE(d.UploadComplete);
        EXPECT_EQ(d.PBBytesSent->value(), 51200);
        // 100 blocks of 512 bytes: the window was forced to redraw on every 25th.
        EXPECT_EQ(d.ForcedRedraws(), 4);
    });
    EXPECT_TRUE(closedByItself);
    EXPECT_TRUE(sawStatus("Connected...")) << allStatuses();
    EXPECT_TRUE(std::any_of(statuses.begin(), statuses.end(), [](const std::string& s) { return s.rfind("226 ", 0) == 0; }))
        << allStatuses();
    EXPECT_TRUE(SameBytes(serverRoot / "public_html/shop/sitemap.xml"));
    for (const auto& s : statuses) EXPECT_EQ(s.find(kPass), std::string::npos) << s;
}

TEST_F(FtpDialog, RefusedLoginOpensTheFieldsAndASecondTryUploads) {
    ftptest::PyFtpServer server(serverRoot.path(), kUser, kPass);
    ASSERT_TRUE(server.ok) << "pyftpdlib did not start";
    Run("http://www.example.test/", [&](WNDFTPUpload& d) {
        Fill(d, "127.0.0.1", kUser, "wrong password");
        d.FTPCommand.Port = server.port;
        QTest::mouseClick(d.BTNUpload, Qt::LeftButton);
        // pyftpdlib hangs up after the third refused password: the window is idle again and
        // still says why.
        ASSERT_TRUE(testenv::WaitFor([&] { return sawStatus(kLoginRefused) && !d.FTPCommand.IsConnected(); }))
            << allStatuses();
        EXPECT_EQ(d.FTPCommand.LastErrorCode(), rt::TcpSocket::LostConnection);
        EXPECT_EQ(d.TXTResponse->text().toStdString(), kLoginRefused) << allStatuses();
        ExpectIdle(d);
        EXPECT_TRUE(d.isVisible());

        d.TXTPass->setText(QString::fromStdString(kPass));
        QTest::mouseClick(d.BTNUpload, Qt::LeftButton);
        ASSERT_TRUE(testenv::WaitFor([&] { return !d.isVisible(); })) << allStatuses();
        EXPECT_EQ(d.height(), 308 + 95) << "the window grows once";
    });
    EXPECT_TRUE(SameBytes(serverRoot / "sitemap.xml"));
    for (const auto& s : statuses) {
        EXPECT_EQ(s.find(kPass), std::string::npos) << s;
        EXPECT_EQ(s.find("wrong password"), std::string::npos) << s;
    }
}

// Nothing of the login is kept in the user's settings or anywhere else in the home folder.
TEST_F(FtpDialog, NoTraceOfThePasswordIsStored) {
    ftptest::PyFtpServer server(serverRoot.path(), kUser, kPass);
    ASSERT_TRUE(server.ok) << "pyftpdlib did not start";
    Run("http://www.example.test/", [&](WNDFTPUpload& d) {
        Fill(d, "127.0.0.1", kUser, kPass);
        d.FTPCommand.Port = server.port;
        QTest::mouseClick(d.BTNUpload, Qt::LeftButton);
        ASSERT_TRUE(testenv::WaitFor([&] { return !d.isVisible(); })) << allStatuses();
        EXPECT_TRUE(d.FTPCommand.password.empty());
    });
    ASSERT_TRUE(SameBytes(serverRoot / "sitemap.xml"));
    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    int files = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(
             home, std::filesystem::directory_options::skip_permission_denied)) {
        if (!e.is_regular_file()) continue;
        ++files;
        EXPECT_EQ(testenv::ReadWholeFile(e.path()).find(kPass), std::string::npos) << e.path();
    }
    SUCCEED() << files << " files looked at";
}

// ---- scripted servers: failures --------------------------------------------------------------

TEST_F(FtpDialog, RefusedOrDroppedConnectionShowsTheSocketErrorAndReturnsToIdle) {
    // A server that greets and drops the connection at the first command.
    QTcpServer dropper;
    ASSERT_TRUE(dropper.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&dropper, &QTcpServer::newConnection, [&] {
        QTcpSocket* s = dropper.nextPendingConnection();
        s->write("220 Ready\r\n");
        QObject::connect(s, &QTcpSocket::readyRead, s, [s] { s->abort(); });
    });
    testenv::RefusingPort refusing;
    ASSERT_NE(refusing.port(), 0);
    struct Case {
        const char* name;
        int port;
    } cases[] = {{"dropped", dropper.serverPort()}, {"refused", refusing.port()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        statuses.clear();
        Run("http://www.example.test/", [&](WNDFTPUpload& d) {
            Fill(d, "127.0.0.1", kUser, kPass);
            d.FTPCommand.Port = c.port;
            QTest::mouseClick(d.BTNUpload, Qt::LeftButton);
            ASSERT_TRUE(testenv::WaitFor([&] { return !statuses.empty() && !d.FTPCommand.IsConnected() &&
                                                      d.BTNUpload->isEnabled(); }))
                << allStatuses();
            EXPECT_EQ(d.TXTResponse->text().toStdString(), mServer::ReturnSocketError(d.FTPCommand.LastErrorCode()));
            EXPECT_TRUE(d.FTPCommand.LastErrorCode() == 101 || d.FTPCommand.LastErrorCode() == 102)
                << d.FTPCommand.LastErrorCode();
            ExpectIdle(d);
            EXPECT_TRUE(d.isVisible());
        });
    }
}

// A server that hangs up right after a refusal leaves its reason in the status line, not the
// dropped connection; only a server that hangs up without a word shows the drop. Each case is
// what the server answers to the connection ("") and to each command line, and whether it
// hangs up after that answer.
TEST_F(FtpDialog, ServerHangingUpLeavesItsReasonOrElseTheDrop) {
    struct Answer {
        std::string reply;
        bool hangUp;
    };
    struct Case {
        const char* name;
        std::function<Answer(const std::string& line, int passes)> answer;   // passes: PASS lines so far
        std::string status;
        int users, passes;   // USER and PASS lines the server receives
    } cases[] = {
        // Refuses every password and hangs up after the third refusal, as servers do by default.
        {"LoginRefusedThreeTimes",
         [](const std::string& line, int passes) -> Answer {
             if (line.empty()) return {"220 Ready\r\n", false};
             if (line.rfind("USER", 0) == 0) return {"331 Password required.\r\n", false};
             if (line.rfind("PASS", 0) == 0) return {"530 Login incorrect.\r\n", passes == 3};
             return {"502 Not implemented.\r\n", false};
         },
         kLoginRefused, 3, 3},
        {"TooManyConnectionsGreeting",
         [](const std::string&, int) -> Answer { return {"421 Too many connections\r\n", true}; },
         "Error: 421 Too many connections", 0, 0},
        {"HangsUpAtTheFirstCommand",
         [](const std::string& line, int) -> Answer {
             if (line.empty()) return {"220 Ready\r\n", false};
             return {"", true};
         },
         mServer::ReturnSocketError(rt::TcpSocket::LostConnection), 1, 0},
    };

    const Case* current = nullptr;
    std::vector<std::string> received;
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        QTcpSocket* s = server.nextPendingConnection();
        auto answer = [&, s](const std::string& line) {
            int passes = int(std::count_if(received.begin(), received.end(),
                                           [](const std::string& l) { return l.rfind("PASS", 0) == 0; }));
            Answer a = current->answer(line, passes);
            if (!a.reply.empty()) s->write(a.reply.data(), qint64(a.reply.size()));
            if (a.hangUp) s->disconnectFromHost();   // once the reply has gone out
        };
        QObject::connect(s, &QTcpSocket::readyRead, s, [&, s, answer] {
            while (s->state() == QAbstractSocket::ConnectedState && s->canReadLine()) {
                std::string line = s->readLine().toStdString();
                while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
                received.push_back(line);
                answer(line);
            }
        });
        answer("");
    });
    auto sent = [&](const std::string& verb) {
        return int(std::count_if(received.begin(), received.end(),
                                 [&](const std::string& l) { return l.rfind(verb + " ", 0) == 0; }));
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        current = &c;
        received.clear();
        statuses.clear();
        int errors = 0;
        Run("http://www.example.test/", [&](WNDFTPUpload& d) {
            After(d.FTPCommand.OnError, [&] { ++errors; });
            Fill(d, "127.0.0.1", kUser, kPass);
            d.FTPCommand.Port = server.serverPort();
            QTest::mouseClick(d.BTNUpload, Qt::LeftButton);
            ASSERT_TRUE(testenv::WaitFor([&] { return errors > 0; })) << allStatuses();
            EXPECT_EQ(d.FTPCommand.LastErrorCode(), rt::TcpSocket::LostConnection);
            EXPECT_EQ(d.TXTResponse->text().toStdString(), c.status) << allStatuses();
            EXPECT_FALSE(d.FTPCommand.IsConnected());
            ExpectIdle(d);
            EXPECT_EQ(sent("USER"), c.users) << allStatuses();
            EXPECT_EQ(sent("PASS"), c.passes) << allStatuses();
            // Nothing that comes after the drop changes what the user reads.
            rt::DoEvents(200);
            EXPECT_EQ(errors, 1) << allStatuses();
            EXPECT_EQ(d.TXTResponse->text().toStdString(), c.status) << allStatuses();
            EXPECT_TRUE(d.isVisible());
        });
    }
}

TEST_F(FtpDialog, ServerErrorIsShownAndStopReturnsToIdle) {
    ftptest::ScriptedFtpServer server;
    ftptest::ScriptUpload(server);
    auto upload = server.respond;
    server.respond = [&](const std::string& line) -> std::string {
        if (line.rfind("STOR", 0) == 0) return "550 No such directory.\r\n";
        return upload(line);
    };
    Run("http://www.example.test/", [&](WNDFTPUpload& d) {
        Fill(d, "127.0.0.1", kUser, kPass);
        d.FTPCommand.Port = server.port();
        QTest::mouseClick(d.BTNUpload, Qt::LeftButton);
        ASSERT_TRUE(testenv::WaitFor([&] { return d.TXTResponse->text().startsWith("Error: "); }))
            << allStatuses();
        EXPECT_EQ(d.TXTResponse->text(), "Error: 550 No such directory.");
        ExpectBusy(d);
        EXPECT_TRUE(d.FTPCommand.IsConnected());
        EXPECT_EQ(server.countVerb("STOR"), 1);
        EXPECT_EQ(server.commands[server.commands.size() - 1], "STOR /sitemap.xml");

        QTest::mouseClick(d.BTNStop, Qt::LeftButton);
        ExpectIdle(d);
        EXPECT_FALSE(d.FTPCommand.IsConnected());
        EXPECT_TRUE(d.isVisible());
    });
}

// A server that accepts the user name and refuses the session in the same breath: the error
// carries the whole batch, which begins with the 331 line, so the user is told to check the login.
TEST_F(FtpDialog, RefusalInTheBatchOfThe331ReadsAsARefusedLogin) {
    ftptest::ScriptedFtpServer server;
    ftptest::ScriptUpload(server);
    auto upload = server.respond;
    server.respond = [&](const std::string& line) -> std::string {
        if (line.rfind("USER", 0) == 0) return "331 Password required.\r\n421 Too many users, closing.\r\n";
        if (line.rfind("PASS", 0) == 0) return "";   // it has said its last word
        return upload(line);
    };
    Run("http://www.example.test/", [&](WNDFTPUpload& d) {
        Fill(d, "127.0.0.1", kUser, kPass);
        d.FTPCommand.Port = server.port();
        QTest::mouseClick(d.BTNUpload, Qt::LeftButton);
        ASSERT_TRUE(testenv::WaitFor([&] { return sawStatus(kLoginRefused) || d.TXTResponse->text().startsWith("Error: "); }))
            << allStatuses();
        EXPECT_EQ(d.TXTResponse->text().toStdString(), kLoginRefused);
        EXPECT_TRUE(d.BTNUpload->isEnabled());
        EXPECT_FALSE(d.BTNStop->isEnabled());
    });
}

TEST_F(FtpDialog, StopWhileTheServerIsSilentEndsTheSession) {
    ftptest::ScriptedFtpServer server;
    ftptest::ScriptUpload(server);
    auto upload = server.respond;
    server.respond = [&](const std::string& line) -> std::string {
        if (line.rfind("PASV", 0) == 0) return "";   // the server goes quiet
        return upload(line);
    };
    Run("http://www.example.test/", [&](WNDFTPUpload& d) {
        Fill(d, "127.0.0.1", kUser, kPass);
        d.FTPCommand.Port = server.port();
        QTest::mouseClick(d.BTNUpload, Qt::LeftButton);
        ASSERT_TRUE(testenv::WaitFor([&] { return server.countVerb("PASV") == 1; })) << allStatuses();
        ExpectBusy(d);
        QTest::mouseClick(d.BTNUpload, Qt::LeftButton);   // disabled: nothing happens
        EXPECT_EQ(server.connections, 1);
        QTest::mouseClick(d.BTNStop, Qt::LeftButton);
        ExpectIdle(d);
        EXPECT_FALSE(d.FTPCommand.IsConnected());
        EXPECT_TRUE(d.FTPCommand.password.empty());
        EXPECT_TRUE(d.isVisible());
    });
}

TEST_F(FtpDialog, FailingDataConnectionClosesBothAndOffersStop) {
    ftptest::ScriptedFtpServer server;
    ftptest::ScriptUpload(server);
    auto upload = server.respond;
    testenv::RefusingPort dead;
    ASSERT_NE(dead.port(), 0);
    const int deadPort = dead.port();
    server.respond = [&](const std::string& line) -> std::string {
        if (line.rfind("PASV", 0) == 0)
            return "227 Entering Passive Mode (127,0,0,1," + std::to_string(deadPort / 256) + "," +
                   std::to_string(deadPort % 256) + ")\r\n";
        return upload(line);
    };
    Run("http://www.example.test/", [&](WNDFTPUpload& d) {
        Fill(d, "127.0.0.1", kUser, kPass);
        d.FTPCommand.Port = server.port();
        QTest::mouseClick(d.BTNUpload, Qt::LeftButton);
        ASSERT_TRUE(testenv::WaitFor([&] { return d.FTPData.LastErrorCode() != 0 && !d.FTPCommand.IsConnected(); }))
            << allStatuses();
        EXPECT_EQ(d.TXTResponse->text().toStdString(), mServer::ReturnSocketError(d.FTPData.LastErrorCode()));
        EXPECT_TRUE(d.BTNStop->isEnabled());
        EXPECT_FALSE(d.FTPData.IsConnected());
        QTest::mouseClick(d.BTNStop, Qt::LeftButton);
        ExpectIdle(d);
    });
}

// A server that refuses the file resets the data connection and gives its reason on the
// control connection, and the reset can reach the window first: before any byte of the body,
// or partway through it. The window waits for the control connection: its reason is shown; a
// hang-up without one shows the dropped connection, silence the time-out, and a reply that
// has nothing against the file still leaves the upload failed. The server answers only once
// the window has seen the reset, so the reset comes first; one case has the reason first, and
// the reset after it must not take its place.
TEST_F(FtpDialog, DataConnectionResetLeavesTheControlConnectionToSayWhy) {
    enum class Then { Reply, HangUp, Silence, ReplyBeforeTheReset };
    struct Case {
        const char* name;
        bool partway;   // STOR is answered with 150 and part of the body is read before the reset
        Then then;
        std::string reply;
        std::string status;
    } cases[] = {
        {"ReadOnlyFolderBeforeAnyByte", false, Then::Reply, "550 sitemap.xml: Permission denied\r\n",
         "Error: 550 sitemap.xml: Permission denied"},
        {"SizeLimitPartway", true, Then::Reply, "552 Transfer aborted. File size limit exceeded\r\n",
         "Error: 552 Transfer aborted. File size limit exceeded"},
        {"TlsRequiredSaidBeforeTheReset", false, Then::ReplyBeforeTheReset,
         "522 Data connections must be encrypted\r\n", "Error: 522 Data connections must be encrypted"},
        {"HangUpWithoutAReply", false, Then::HangUp, "", mServer::ReturnSocketError(rt::TcpSocket::LostConnection)},
        {"SilentServer", true, Then::Silence, "", mServer::ReturnSocketError(mServer::IdleTimeOutError)},
        {"CompleteDespiteTheReset", true, Then::Reply, "226 Transfer complete.\r\n",
         mServer::ReturnSocketError(rt::TcpSocket::LostConnection)},
        // The data connection was taken (150) and reset, and the refusal came before the window
        // had read the 150: the reply that refused is shown, not the 150 in front of it.
        {"RefusalReadWithThePreliminaryReply", false, Then::Reply,
         "150 Accepted data connection\r\n451-Warning: the transfer was cut short\r\n451 Error during write to file\r\n",
         "Error: 451-Warning: the transfer was cut short\r\n451 Error during write to file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        statuses.clear();
        ftptest::ScriptedFtpServer server;
        ftptest::ScriptUpload(server);
        server.data.onClosed = nullptr;   // it answers only as the case says
        auto upload = server.respond;
        server.respond = [&](const std::string& line) -> std::string {
            if (line.rfind("STOR", 0) == 0) return c.partway ? "150 Ok to send data.\r\n" : "";
            return upload(line);
        };
        size_t readAtReset = 0;
        server.data.onData = [&] {
            if (c.partway && readAtReset == 0 && server.data.received.size() >= 4096) {
                readAtReset = server.data.received.size();
                server.data.reset();
            }
        };
        Run("http://www.example.test/", [&](WNDFTPUpload& d) {
            int dataErrors = 0;
            After(d.FTPData.OnError, [&] { ++dataErrors; });
            Fill(d, "127.0.0.1", kUser, kPass);
            d.FTPCommand.Port = server.port();
            QTest::mouseClick(d.BTNUpload, Qt::LeftButton);
            if (!c.partway) {
                ASSERT_TRUE(testenv::WaitFor([&] { return server.countVerb("STOR") == 1 && server.data.connections == 1; }))
                    << allStatuses();
                if (c.then == Then::ReplyBeforeTheReset) {
                    server.send(c.reply);
                    ASSERT_TRUE(testenv::WaitFor([&] { return d.TXTResponse->text().startsWith("Error: "); }))
                        << allStatuses();
                }
                server.data.reset();
            }
            ASSERT_TRUE(testenv::WaitFor([&] { return dataErrors > 0; })) << allStatuses();
            if (c.partway) {
                EXPECT_LT(readAtReset, content.size()) << "the reset came after the whole body";
            }
            switch (c.then) {
                case Then::Reply: server.send(c.reply); break;
                case Then::HangUp: server.hangUp(); break;
                case Then::Silence: rt::AdvanceClock(int64_t(mServer::IdleTimeoutSeconds()) * 1000 + 1000); break;
                case Then::ReplyBeforeTheReset: break;
            }
            ASSERT_TRUE(testenv::WaitFor([&] {
                return d.TXTResponse->text().startsWith("Error: ") || !d.FTPCommand.IsConnected();
            })) << allStatuses();
            EXPECT_EQ(d.TXTResponse->text().toStdString(), c.status) << allStatuses();
            EXPECT_FALSE(d.UploadComplete);
            EXPECT_TRUE(d.isVisible());
        });
    }
}

// An upload given up before its last byte resets its data connection, whatever gave it up: the
// server takes an orderly end for the end of the file and would keep the part it has as the
// whole sitemap. The server's side stops reading, so the upload cannot finish by itself, and
// then reads what reached it and tells a reset from an orderly end. An upload that sent every
// byte still ends in order.
TEST_F(FtpDialog, AnUploadGivenUpResetsItsDataConnection) {
    enum class GiveUp { Stop, ServerSilent, WindowClosed, ControlConnectionLost, Never };
    struct Case {
        const char* name;
        GiveUp how;
    } cases[] = {{"Stop", GiveUp::Stop},
                 {"ServerSilentPastTheTimeOut", GiveUp::ServerSilent},
                 {"WindowClosed", GiveUp::WindowClosed},
                 {"ControlConnectionLost", GiveUp::ControlConnectionLost},
                 {"FinishedUploadEndsInOrder", GiveUp::Never}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        statuses.clear();
        ftptest::ScriptedFtpServer server;
        ftptest::SlowServer data;
        ASSERT_TRUE(data.Listening());
        ftptest::ScriptUpload(server);
        auto upload = server.respond;
        server.respond = [&](const std::string& line) -> std::string {
            if (line.rfind("PASV", 0) == 0)
                return "227 Entering Passive Mode (127,0,0,1," + std::to_string(data.Port() / 256) + "," +
                       std::to_string(data.Port() % 256) + ")\r\n";
            return upload(line);
        };
        Run("http://www.example.test/", [&](WNDFTPUpload& d) {
            Fill(d, "127.0.0.1", kUser, kPass);
            d.FTPCommand.Port = server.port();
            QTest::mouseClick(d.BTNUpload, Qt::LeftButton);
            if (c.how == GiveUp::Never) {
                ASSERT_TRUE(testenv::WaitFor([&] { return data.ReadToTheEnd(); })) << allStatuses();
                EXPECT_TRUE(d.UploadComplete);
                return;
            }
            // Part of the body waits unread at the server, and the upload goes on waiting.
            ASSERT_TRUE(testenv::WaitFor([&] { return data.Held() > 0 && d.FTPData.UploadRunning(); }))
                << allStatuses();
            switch (c.how) {
                case GiveUp::Stop: QTest::mouseClick(d.BTNStop, Qt::LeftButton); break;
                case GiveUp::ServerSilent:
                    rt::AdvanceClock(int64_t(mServer::IdleTimeoutSeconds()) * 1000 + 1000);
                    break;
                case GiveUp::WindowClosed: return;   // Run closes it
                case GiveUp::ControlConnectionLost: server.hangUp(); break;
                case GiveUp::Never: break;
            }
            ASSERT_TRUE(testenv::WaitFor([&] { return !d.FTPCommand.IsConnected(); })) << allStatuses();
            EXPECT_FALSE(d.FTPData.IsConnected());
            EXPECT_TRUE(d.FTPData.UploadFailed());
            // Read while the window is still open: its closing must not be what ended the upload.
            ASSERT_TRUE(testenv::WaitFor([&] { return data.ReadToTheEnd(); }));
        });
        ASSERT_TRUE(testenv::WaitFor([&] { return data.ReadToTheEnd(); }));
        if (c.how == GiveUp::Never) {
            EXPECT_TRUE(data.closed);
            EXPECT_FALSE(data.reset);
            EXPECT_TRUE(data.received == content) << data.received.size() << " of " << content.size() << " bytes";
        } else {
            EXPECT_TRUE(data.reset) << "the server saw an orderly end after " << data.received.size() << " of "
                                    << content.size() << " bytes";
            EXPECT_LT(data.received.size(), content.size());
        }
    }
}

// A server that starts a reply and never finishes it, a byte or a line at a time, each well
// within the idle time-out of the one before: the reply's deadline ends the session as failed
// and the window is ready for another try. Each piece is seen to arrive before the clock is
// moved on by half an idle time-out, so only the deadline can end the session.
TEST_F(FtpDialog, ReplyThatNeverEndsFailsAtItsDeadline) {
    struct Case {
        const char* name;
        std::string startAfter;   // the command the reply answers ("": the greeting)
        std::string opening;      // the reply's first bytes
        std::string piece;        // then sent again and again
    } cases[] = {{"GreetingWithoutLineEnd", "", "220 Welc", "o"},
                 {"MultiLineReplyToPassWithoutLastLine", "PASS", "230-Welcome\r\n", "230-and more\r\n"}};
    const int64_t step = int64_t(mServer::IdleTimeoutSeconds()) * 1000 / 2;
    // Past the deadline, pieces go on arriving until the connection's next check has run.
    const int64_t steps = int64_t(mServer::ReplyDeadlineSeconds()) * 1000 / step + 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        statuses.clear();
        ftptest::ScriptedFtpServer server;
        if (!c.startAfter.empty()) {
            server.respond = [](const std::string& line) -> std::string {
                return line.rfind("USER", 0) == 0 ? "331 Password?\r\n" : "";
            };
        } else {
            server.greeting.clear();
        }
        Run("http://www.example.test/", [&](WNDFTPUpload& d) {
            Fill(d, "127.0.0.1", kUser, kPass);
            d.FTPCommand.Port = server.port();
            QTest::mouseClick(d.BTNUpload, Qt::LeftButton);
            auto begun = [&] {
                return sawStatus("Connected...") && (c.startAfter.empty() || server.countVerb(c.startAfter) == 1);
            };
            ASSERT_TRUE(testenv::WaitFor(begun)) << allStatuses();
            // What the window has taken in: a piece of a line waits in the buffer, a whole line
            // shows in the status line.
            auto taken = [&] { return statuses.size() + d.FTPCommand.result.size(); };
            std::string next = c.opening;
            for (int64_t i = 0; i < steps && d.FTPCommand.IsConnected(); ++i, next = c.piece) {
                size_t before = taken();
                server.send(next);
                ASSERT_TRUE(testenv::WaitFor([&] { return taken() > before || !d.FTPCommand.IsConnected(); }));
                rt::AdvanceClock(step);
                testenv::WaitFor([&] { return !d.FTPCommand.IsConnected(); }, 200);
            }
            ASSERT_FALSE(d.FTPCommand.IsConnected()) << allStatuses();
            EXPECT_EQ(d.FTPCommand.LastErrorCode(), mServer::IdleTimeOutError);
            EXPECT_EQ(d.TXTResponse->text().toStdString(),
                      mServer::ReturnSocketError(mServer::IdleTimeOutError));
            ExpectIdle(d);
            EXPECT_TRUE(d.FTPCommand.password.empty());
            EXPECT_EQ(server.countVerb("STOR"), 0);
            EXPECT_TRUE(d.isVisible());
        });
    }
}

// A line break in the login would end the USER command and start one of the typist's choosing:
// nothing is sent, the user is told why, and the window stays ready for a corrected login.
TEST_F(FtpDialog, LineBreakInTheLoginConnectsNothing) {
    ftptest::ScriptedFtpServer server;
    ftptest::ScriptUpload(server);
    Run("http://www.example.test/", [&](WNDFTPUpload& d) {
        Fill(d, "127.0.0.1", kUser + "\r\nDELE index.html", kPass);
        d.FTPCommand.Port = server.port();
        QTest::mouseClick(d.BTNUpload, Qt::LeftButton);
        rt::DoEvents(100);
        EXPECT_EQ(d.TXTResponse->text().toStdString(), mServer::ReturnSocketError(mServer::UnsafeArgumentError));
        EXPECT_EQ(server.connections, 0);
        ExpectIdle(d);
    });
}

// ---- scripted servers: the final reply and the password --------------------------------------

TEST_F(FtpDialog, OnlyAFinalTwoTwentySixLineClosesAndEchoedPasswordsAreMasked) {
    ftptest::ScriptedFtpServer server;
    ftptest::ScriptUpload(server, "150 Ok to send data.\r\n", "226-Transfer complete.\r\n");
    auto upload = server.respond;
    server.respond = [&](const std::string& line) -> std::string {
        if (line.rfind("PASS", 0) == 0)
            return "230-You said " + line + "\r\n230 Welcome back, " + kPass + "\r\n";
        return upload(line);
    };
    Run("http://www.example.test/", [&](WNDFTPUpload& d) {
        Fill(d, "127.0.0.1", kUser, kPass);
        d.FTPCommand.Port = server.port();
        QTest::mouseClick(d.BTNUpload, Qt::LeftButton);
        ASSERT_TRUE(testenv::WaitFor([&] { return d.TXTResponse->text() == "226-Transfer complete."; }))
            << allStatuses();
        EXPECT_TRUE(d.UploadComplete);
        rt::DoEvents(100);
        EXPECT_TRUE(d.isVisible()) << "a continued 226 reply must not close the window";
        server.send("226 Transfer complete.\r\n");
        ASSERT_TRUE(testenv::WaitFor([&] { return !d.isVisible(); })) << allStatuses();
    });
    EXPECT_TRUE(server.data.received == content) << server.data.received.size() << " bytes received";
    EXPECT_TRUE(sawStatus("230-You said PASS ********")) << allStatuses();
    EXPECT_TRUE(sawStatus("230 Welcome back, ********")) << allStatuses();
    for (const auto& s : statuses) EXPECT_EQ(s.find(kPass), std::string::npos) << s;
}

}  // namespace
