// Uploads, a listing and a download against real FTP servers on the loopback: pyftpdlib (which
// answers STOR with 125 once the data connection is up) and vsftpd (which answers with 150), over
// IPv4 and IPv6, and to a pyftpdlib that reads slowly or not at all. The bytes on disk are checked.
#include <gtest/gtest.h>
#include <unistd.h>

#include "FtpTestHelpers.h"
#include "app/core/Preferences.h"
#include "ftp/mServer.h"
#include "platform/runtime/Thread.h"

using ftptest::EventLog;

namespace {

const std::string kUser = "mapper";
const std::string kPass = "Tr1cky pass:word";

std::string Sitemap(size_t urls) {
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<urlset xmlns=\"http://www.google.com/schemas/sitemap/0.84\">\n";
    for (size_t i = 0; i < urls; ++i)
        s += "  <url>\n    <loc>http://www.example.test/page" + std::to_string(i) +
             ".html</loc>\n    <lastmod>2026-12-01</lastmod>\n    <changefreq>weekly</changefreq>\n"
             "    <priority>0.5</priority>\n  </url>\n";
    return s + "</urlset>\n";
}

class RealServer : public ::testing::Test {
protected:
    void SetUp() override {
        content = Sitemap(300);
        local = dir / "sitemap.xml";
        testenv::WriteWholeFile(local, content);
        cmd.dataPort = &data;
        ftptest::Attach(cmd, log);
        ftptest::Attach(data, log);
    }
    // Waits for the end of an upload the way its window does: the body reported written and
    // the server's "226 " line.
    bool WaitForUpload() {
        return testenv::WaitFor(
            [&] { return (log.has("complete") && log.has("response:226 ")) || log.has("error:") ||
                         log.has("dataerror:") || log.has("servererror:"); });
    }
    void ExpectCleanUpload() {
        EXPECT_EQ(log.count("complete"), 1) << log.joined();
        EXPECT_LT(log.indexOf("complete"), log.indexOf("response:226 ")) << log.joined();
        EXPECT_FALSE(log.has("servererror:")) << log.joined();
        EXPECT_FALSE(log.has("dataerror:")) << log.joined();
        EXPECT_EQ(log.joined().find(kPass), std::string::npos);
        EXPECT_TRUE(cmd.password.empty());
    }

    EventLog log;
    testenv::TempDir dir;
    testenv::TempDir serverRoot;
    std::filesystem::path local;
    std::string content;
    ftpDataSocket_OLD data;
    ftpCommandSocket_OLD cmd;
};

TEST_F(RealServer, PyftpdlibPassiveUploadLandsByteForByte) {
    std::filesystem::create_directories(serverRoot / "public_html");
    ftptest::PyFtpServer server(serverRoot.path(), kUser, kPass);
    ASSERT_TRUE(server.ok) << "pyftpdlib did not start";
    cmd.Port = server.port;
    ASSERT_TRUE(cmd.UploadOneFile("127.0.0.1", kUser, kPass, local.string(), "/public_html/sitemap.xml", "A", true));
    ASSERT_TRUE(WaitForUpload()) << log.joined();
    ExpectCleanUpload();
    // 125 when the data connection was up before STOR arrived, else 150: both open the body.
    EXPECT_TRUE(log.has("response:125 ") || log.has("response:150 ")) << log.joined();
    EXPECT_EQ(testenv::ReadWholeFile(serverRoot / "public_html/sitemap.xml"), content);
    // QUIT follows the final reply.
    EXPECT_TRUE(testenv::WaitFor([&] { return log.has("response:221"); })) << log.joined();
}

TEST_F(RealServer, PyftpdlibActiveUploadLandsByteForByte) {
    ftptest::PyFtpServer server(serverRoot.path(), kUser, kPass);
    ASSERT_TRUE(server.ok) << "pyftpdlib did not start";
    cmd.Port = server.port;
    ASSERT_TRUE(cmd.UploadOneFile("127.0.0.1", kUser, kPass, local.string(), "/sitemap.xml", "A", false));
    ASSERT_TRUE(WaitForUpload()) << log.joined();
    ExpectCleanUpload();
    EXPECT_EQ(testenv::ReadWholeFile(serverRoot / "sitemap.xml"), content);
}

TEST_F(RealServer, PyftpdlibRefusesAWrongPasswordAfterThreeTries) {
    ftptest::PyFtpServer server(serverRoot.path(), kUser, kPass);
    ASSERT_TRUE(server.ok) << "pyftpdlib did not start";
    cmd.Port = server.port;
    const std::string wrong = "not-the-password";
    ASSERT_TRUE(cmd.UploadOneFile("127.0.0.1", kUser, wrong, local.string(), "/sitemap.xml", "A", true));
    ASSERT_TRUE(testenv::WaitFor([&] { return log.has("servererror:") || log.has("error:"); }));
    auto errors = log.withPrefix("servererror:");
    ASSERT_EQ(errors.size(), 1u) << log.joined();
    EXPECT_EQ(errors[0].rfind("servererror:530", 0), 0u) << errors[0];
    EXPECT_EQ(cmd.userTries, 3);
    EXPECT_EQ(log.joined().find(wrong), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(serverRoot / "sitemap.xml"));
}

TEST_F(RealServer, PyftpdlibListingAndBinaryDownload) {
    const std::string body = [] {
        std::string s(30000, '\0');
        for (size_t i = 0; i < s.size(); ++i) s[i] = char((i * 13) & 0xFF);
        return s;
    }();
    std::filesystem::create_directories(serverRoot / "public_html");
    testenv::WriteWholeFile(serverRoot / "public_html/sitemap.xml", content);
    const std::string remoteName = "ms-ftp-download-" + std::to_string(getpid()) + ".bin";
    testenv::WriteWholeFile(serverRoot / remoteName, body);
    ftptest::PyFtpServer server(serverRoot.path(), kUser, kPass);
    ASSERT_TRUE(server.ok) << "pyftpdlib did not start";

    // A listing on a logged-in connection.
    {
        ftpDataSocket_OLD listData;
        ftpCommandSocket_OLD lister;
        EventLog listLog;
        ftptest::Attach(lister, listLog);
        ftptest::Attach(listData, listLog);
        lister.dataPort = &listData;
        lister.Port = server.port;
        lister.Address = "127.0.0.1";
        lister.userID = kUser;
        lister.password = kPass;
        lister.usePASV = true;
        lister.Connect();
        ASSERT_TRUE(testenv::WaitFor([&] { return listLog.has("loggedin:"); })) << listLog.joined();
        lister.getDirList("public_html");
        ASSERT_TRUE(testenv::WaitFor([&] { return listLog.has("list:"); })) << listLog.joined();
        EXPECT_NE(listLog.withPrefix("list:")[0].find("sitemap.xml"), std::string::npos);
        lister.Close();
    }

    // A one-file download into the temporary folder.
    cmd.Port = server.port;
    ASSERT_TRUE(cmd.downloadOneFile("127.0.0.1", kUser, kPass, "", "/" + remoteName, "I", true, "BINA", "MPSA"));
    ASSERT_TRUE(testenv::WaitFor([&] { return log.has("complete") && log.has("response:226 "); }))
        << log.joined();
    std::filesystem::path got = cmd.thedownloadedfile.Path();
    EXPECT_EQ(got, std::filesystem::temp_directory_path() / remoteName);
    EXPECT_EQ(testenv::ReadWholeFile(got), body);
    std::filesystem::remove(got);
}

// Over IPv6 the data connection is negotiated with EPSV (passive) or EPRT (active), since PASV
// and PORT can carry only an IPv4 address; the sitemap lands byte for byte either way.
class OverIPv6 : public RealServer, public ::testing::WithParamInterface<bool> {};

TEST_P(OverIPv6, PyftpdlibUploadLandsByteForByte) {
    const bool passive = GetParam();
    const std::string noIPv6 = ftptest::WhyNoIPv6Loopback();
    if (!noIPv6.empty()) GTEST_SKIP() << "::1 is not available on this machine (" << noIPv6 << "): no IPv6 upload can be tried";
    ftptest::PyFtpServer server(serverRoot.path(), kUser, kPass, "::1");
    ASSERT_TRUE(server.ok) << "pyftpdlib did not start on ::1";
    cmd.Port = server.port;
    ASSERT_TRUE(cmd.UploadOneFile("::1", kUser, kPass, local.string(), "/sitemap.xml", "A", passive));
    ASSERT_TRUE(WaitForUpload()) << log.joined();
    ExpectCleanUpload();
    if (passive) {
        EXPECT_TRUE(log.has("response:229 ")) << log.joined();
    }
    EXPECT_EQ(testenv::ReadWholeFile(serverRoot / "sitemap.xml"), content);
}

INSTANTIATE_TEST_SUITE_P(Modes, OverIPv6, ::testing::Values(true, false),
                         [](const auto& info) { return std::string(info.param ? "PassiveByEPSV" : "ActiveByEPRT"); });

// A server that reads the body slowly is still taking it in, and is not silent: at the
// "Timeout" of 5 s, a 1 MB sitemap read at 50 KB/s (about 20 s) arrives whole. One that stops
// reading is: the session ends with "The FTP server stopped answering". The time limit of the
// wait only catches a hang.
struct ReaderCase {
    const char* name;
    int readLimit;   // bytes a second the server reads
    bool arrives;
};
void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.name; }

class SlowReader : public RealServer, public ::testing::WithParamInterface<ReaderCase> {
protected:
    void TearDown() override { Preferences::Reset(); }
};

TEST_P(SlowReader, UploadAtTimeoutFive) {
    const ReaderCase& c = GetParam();
    Preferences::SetIntegerValue("Timeout", 5);
    ASSERT_EQ(mServer::IdleTimeoutSeconds(), 5);
    content = Sitemap(6300);   // 1 MB
    testenv::WriteWholeFile(local, content);
    ftptest::PyFtpServer server(serverRoot.path(), kUser, kPass, "127.0.0.1", c.readLimit);
    ASSERT_TRUE(server.ok) << "pyftpdlib did not start";
    cmd.Port = server.port;
    ASSERT_TRUE(cmd.UploadOneFile("127.0.0.1", kUser, kPass, local.string(), "/sitemap.xml", "A", true));
    ASSERT_TRUE(testenv::WaitFor([&] { return log.has("response:226 ") || log.has("error:") || log.has("dataerror:") ||
                                              log.has("servererror:"); },
                                 240000))
        << log.joined();
    if (c.arrives) {
        ExpectCleanUpload();
        EXPECT_FALSE(log.has("error:120")) << log.joined();
        EXPECT_TRUE(testenv::ReadWholeFile(serverRoot / "sitemap.xml") == content)
            << testenv::ReadWholeFile(serverRoot / "sitemap.xml").size() << " of " << content.size() << " bytes arrived";
    } else {
        EXPECT_EQ(log.withPrefix("error:"), std::vector<std::string>{"error:120"}) << log.joined();
        EXPECT_EQ(mServer::ReturnSocketError(cmd.LastErrorCode()), "The FTP server stopped answering. Please try again later");
        EXPECT_FALSE(log.has("response:226 ")) << log.joined();
    }
}

INSTANTIATE_TEST_SUITE_P(Readers, SlowReader,
                         ::testing::Values(ReaderCase{"At50KBPerSecondArrivesWhole", 50 * 1024, true},
                                           ReaderCase{"ThatStopsReadingHasStoppedAnswering", 1, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RealServer, VsftpdUploadLandsByteForByte) {
    testenv::TempDir vsDir;
    ftptest::VsftpdServer server(vsDir.path());
    if (!server.ok) GTEST_SKIP() << "vsftpd could not start: " << server.output;
    cmd.Port = server.port;
    ASSERT_TRUE(cmd.UploadOneFile("127.0.0.1", "anonymous", "mapsmith@example.test", local.string(),
                                  "/upload/sitemap.xml", "A", true));
    ASSERT_TRUE(WaitForUpload()) << log.joined();
    EXPECT_EQ(log.count("complete"), 1) << log.joined();
    EXPECT_LT(log.indexOf("complete"), log.indexOf("response:226 ")) << log.joined();
    EXPECT_FALSE(log.has("servererror:")) << log.joined();
    EXPECT_TRUE(log.has("response:150 ")) << log.joined();
    EXPECT_EQ(testenv::ReadWholeFile(server.root / "upload/sitemap.xml"), content);
}

}  // namespace
