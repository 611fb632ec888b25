// The data connection and its upload thread against a plain TCP peer: blocks and progress,
// empty and missing files, cancel, stop and a dropped connection, in-memory text, line-wise
// files, downloads and listings.
#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QEventLoop>
#include <QTimer>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <linux/tcp.h>   // tcp_info with the peer's window
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "FtpTestHelpers.h"
#include "ftp/mServer.h"
#include "platform/runtime/Alerts.h"
#include "platform/runtime/Thread.h"

using ftptest::DataPeer;
using ftptest::SlowServer;
using ftptest::EventLog;

namespace {

std::string Bytes(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = char((i * 7 + i / 251) & 0xFF);
    return s;
}

std::vector<std::string> BlockEvents(size_t size) {
    std::vector<std::string> out;
    for (size_t left = size; left > 0; left -= std::min<size_t>(left, 512))
        out.push_back("bytes:" + std::to_string(std::min<size_t>(left, 512)));
    return out;
}

// This process's connection to 127.0.0.1:port (the data connection's own socket), or -1.
int ConnectionTo(int port) {
    int found = -1;
    DIR* fds = ::opendir("/proc/self/fd");
    if (!fds) return -1;
    while (dirent* e = ::readdir(fds)) {
        const int fd = std::atoi(e->d_name);
        if (e->d_name[0] < '0' || e->d_name[0] > '9' || fd == ::dirfd(fds)) continue;
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0 && peer.sin_family == AF_INET &&
            peer.sin_addr.s_addr == htonl(INADDR_LOOPBACK) && ntohs(peer.sin_port) == port) {
            found = fd;
            break;
        }
    }
    ::closedir(fds);
    return found;
}

// Bytes sent on this process's connection `fd` that its peer has not acknowledged yet.
int Unacknowledged(int fd) {
    tcp_info info{};
    socklen_t length = sizeof info;
    if (fd < 0 || ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return -1;
    return int(info.tcpi_unacked);
}

class FtpData : public ::testing::Test {
protected:
    void SetUp() override {
        ftptest::Attach(data, log);
        recorder = std::make_shared<rt::AlertRecorder>();
        rt::Alerts::SetBackend(recorder);
    }
    void TearDown() override { rt::Alerts::SetBackend(nullptr); }

    // Connects to the peer and starts the upload thread, as the control connection does on
    // the server's preliminary reply.
    void StartUpload(const std::string& path, bool binary = true, int port = 0) {
        data.Address = "127.0.0.1";
        data.Port = port ? port : peer.port();
        data.status = "stor";
        data.Binary = binary;
        data.path = path;
        data.ResetTransfer();
        data.Connect();
        data.sendFile();
    }
    bool WaitForThreadEnd(int ms = testenv::kHangMs) {
        return testenv::WaitFor([] { return rt::Thread::LiveCount() == 0; }, ms);
    }
    void StartDownload(bool binary) {
        out = dir / "download.out";
        data.saveFile = std::shared_ptr<rt::TextOutputStream>(rt::TextOutputStream::Create(rt::FolderItem(out)));
        data.Address = "127.0.0.1";
        data.Port = peer.port();
        data.status = "retr";
        data.Binary = binary;
        data.ResetTransfer();
        data.Connect();
        ASSERT_TRUE(testenv::WaitFor([&] { return peer.connections > 0 && data.IsConnected(); }));
    }
    int64_t ReportedBytes() const {
        int64_t n = 0;
        for (const auto& s : log.withPrefix("bytes:")) n += std::stoll(s.substr(6));
        return n;
    }

    EventLog log;
    testenv::TempDir dir;
    std::filesystem::path out;
    DataPeer peer;
    ftpDataSocket_OLD data;
    std::shared_ptr<rt::AlertRecorder> recorder;
};

// ---- files in blocks -----------------------------------------------------------------------

class FileBlocks : public FtpData, public ::testing::WithParamInterface<size_t> {};

TEST_P(FileBlocks, EveryByteLeavesInBlocksOf512ThenCompleteThenClose) {
    const size_t size = GetParam();
    const std::string body = Bytes(size);
    testenv::WriteWholeFile(dir / "body.bin", body);
    StartUpload((dir / "body.bin").string());
    ASSERT_TRUE(WaitForThreadEnd());
    ASSERT_TRUE(testenv::WaitFor([&] { return peer.closed; }));

    std::vector<std::string> expected = BlockEvents(size);
    expected.push_back("complete");
    EXPECT_EQ(log.items, expected);
    EXPECT_EQ(peer.received, body);
    EXPECT_TRUE(data.UploadCompleted());
    EXPECT_FALSE(data.IsConnected());
    EXPECT_TRUE(recorder->Shown.empty());
}

INSTANTIATE_TEST_SUITE_P(Sizes, FileBlocks, ::testing::Values(0, 1, 512, 1300, 51200, 300000),
                         [](const auto& info) { return "Bytes" + std::to_string(info.param); });

TEST_F(FtpData, LinesOfAnHtmlFileGoOutWithCrLf) {
    testenv::WriteWholeFile(dir / "page.html", "<p>\nab\r\nc");
    data.FileTypeName = [](const rt::FolderItem& f) {
        return f.Name() == "page.html" ? std::string("HTML file") : std::string("text");
    };
    StartUpload((dir / "page.html").string());
    ASSERT_TRUE(WaitForThreadEnd());
    ASSERT_TRUE(testenv::WaitFor([&] { return peer.closed; }));
    EXPECT_EQ(peer.received, "<p>\r\nab\r\nc\r\n");
    EXPECT_EQ(log.items, (std::vector<std::string>{"bytes:5", "bytes:4", "bytes:3", "complete"}));
}

// ---- failures: reported as failed, never complete -----------------------------------------

TEST_F(FtpData, MissingFileSendsNothingAndFails) {
    StartUpload((dir / "gone.xml").string());
    ASSERT_TRUE(WaitForThreadEnd());
    EXPECT_EQ(log.items, std::vector<std::string>{"dataerror:122"});
    EXPECT_EQ(data.LastErrorCode(), mServer::LocalFileError);
    EXPECT_FALSE(data.IsConnected());
    EXPECT_TRUE(data.UploadFailed());
    testenv::WaitFor([] { return false; }, 200);
    EXPECT_TRUE(peer.received.empty());
}

TEST_F(FtpData, CancelStopsTheBodyAndFails) {
    const std::string body = Bytes(400000);
    testenv::WriteWholeFile(dir / "big.bin", body);
    data.OnbytesTransfered = [&](int64_t n) {
        log.add("bytes:" + std::to_string(n));
        data.Cancel();
    };
    StartUpload((dir / "big.bin").string());
    ASSERT_TRUE(WaitForThreadEnd());
    ASSERT_TRUE(testenv::WaitFor([&] { return peer.closed; }));
    EXPECT_EQ(log.items, (std::vector<std::string>{"bytes:512", "dataerror:123"}));
    EXPECT_LT(peer.received.size(), body.size());
    EXPECT_TRUE(data.UploadFailed());
}

TEST_F(FtpData, OwnerClosingTheConnectionEndsTheThreadQuietly) {
    const std::string body = Bytes(400000);
    testenv::WriteWholeFile(dir / "big.bin", body);
    int events = 0;
    data.OnbytesTransfered = [&](int64_t) {
        if (++events == 3) data.Close();
    };
    StartUpload((dir / "big.bin").string());
    ASSERT_TRUE(WaitForThreadEnd());
    EXPECT_EQ(events, 3);
    EXPECT_FALSE(log.has("complete"));
    EXPECT_FALSE(log.has("dataerror"));
    EXPECT_TRUE(data.UploadFailed());
    EXPECT_TRUE(recorder->Shown.empty());
}

TEST_F(FtpData, PeerDroppingTheConnectionFailsTheUpload) {
    const std::string body = Bytes(8 * 1024 * 1024);
    testenv::WriteWholeFile(dir / "big.bin", body);
    peer.onData = [&] {
        if (peer.received.size() > 100000) peer.close();
    };
    StartUpload((dir / "big.bin").string());
    ASSERT_TRUE(WaitForThreadEnd());
    EXPECT_TRUE(log.has("dataerror:")) << log.items.size();
    EXPECT_FALSE(log.has("complete"));
    EXPECT_TRUE(data.UploadFailed());
    EXPECT_LT(peer.received.size(), body.size());
}

TEST_F(FtpData, ErrorWhileSendingShowsTheMessageAndFails) {
    testenv::WriteWholeFile(dir / "f.xml", "<urlset/>");
    data.FileTypeName = [](const rt::FolderItem&) -> std::string { throw std::runtime_error("no type"); };
    StartUpload((dir / "f.xml").string());
    ASSERT_TRUE(WaitForThreadEnd());
    ASSERT_TRUE(testenv::WaitFor([&] { return !recorder->Shown.empty(); }));
    EXPECT_EQ(recorder->Texts(), std::vector<std::string>{"Unable to upload file to  the FTP Server"});
    EXPECT_FALSE(log.has("complete"));
    EXPECT_TRUE(data.UploadFailed());
    EXPECT_FALSE(data.IsConnected());
}

TEST_F(FtpData, RefusedDataConnectionFailsTheUpload) {
    testenv::WriteWholeFile(dir / "f.xml", "<urlset/>");
    testenv::RefusingPort dead;
    ASSERT_NE(dead.port(), 0);
    data.Address = "127.0.0.1";
    data.Port = dead.port();
    data.status = "stor";
    data.path = (dir / "f.xml").string();
    data.ResetTransfer();
    data.Connect();
    data.sendFile();
    ASSERT_TRUE(WaitForThreadEnd());
    EXPECT_EQ(log.items, std::vector<std::string>{"dataerror:102"});
}

// A handler on the upload thread may destroy the connection (the window closing itself).
TEST_F(FtpData, ConnectionDestroyedFromACompletionHandler) {
    testenv::WriteWholeFile(dir / "f.bin", Bytes(2000));
    auto* d = new ftpDataSocket_OLD;
    bool deleted = false;
    d->OnFileTransferComplete = [&] {
        delete d;
        deleted = true;
    };
    d->Address = "127.0.0.1";
    d->Port = peer.port();
    d->status = "stor";
    d->path = (dir / "f.bin").string();
    d->ResetTransfer();
    d->Connect();
    d->sendFile();
    ASSERT_TRUE(WaitForThreadEnd());
    EXPECT_TRUE(deleted);
    // Every byte has reached the server's side, where the peer reads it in its own time.
    ASSERT_TRUE(testenv::WaitFor([&] { return peer.received.size() >= 2000u; })) << peer.received.size();
    EXPECT_EQ(peer.received.size(), 2000u);
}

// The window may go while the thread is between two blocks: the thread ends with it.
TEST_F(FtpData, ConnectionDestroyedWhileTheThreadSends) {
    testenv::WriteWholeFile(dir / "big.bin", Bytes(4 * 1024 * 1024));
    auto* d = new ftpDataSocket_OLD;
    d->Address = "127.0.0.1";
    d->Port = peer.port();
    d->status = "stor";
    d->path = (dir / "big.bin").string();
    d->ResetTransfer();
    d->Connect();
    d->sendFile();
    peer.onData = [&] {
        if (d && peer.received.size() > 200000) {
            delete d;
            d = nullptr;
        }
    };
    ASSERT_TRUE(testenv::WaitFor([&] { return d == nullptr; }));
    EXPECT_TRUE(WaitForThreadEnd());
    EXPECT_TRUE(testenv::WaitFor([&] { return peer.closed; }));
    EXPECT_LT(peer.received.size(), size_t(4 * 1024 * 1024));
}

// A server that takes the connection and then reads nothing: the upload sends what the server
// has room for and no more, then waits for the network, asleep. The event loop is woken a few
// times a second (the wait's own timer), not thousands of times as a wait that yields straight
// back would have it; and the upload is still under way afterwards.
TEST_F(FtpData, AnUploadTheServerStopsReadingWaitsAsleep) {
    SlowServer server;
    ASSERT_TRUE(server.Listening());

    testenv::WriteWholeFile(dir / "big.bin", Bytes(32 * 1024 * 1024));
    StartUpload((dir / "big.bin").string(), true, server.Port());
    int fd = -1;
    ASSERT_TRUE(testenv::WaitFor([&] { return (fd = ConnectionTo(server.Port())) >= 0; }));

    // The upload gets going, and everything it reported has reached the server's side, which
    // holds it unread: nothing is left on the way.
    const auto caughtUp = [&] {
        return ReportedBytes() > 0 && server.Held() == ReportedBytes() && data.BytesLeftToSend() == 0 &&
               Unacknowledged(fd) == 0;
    };
    ASSERT_TRUE(testenv::WaitFor(caughtUp)) << "the upload never caught up; " << ReportedBytes() << " bytes reported, "
                                            << server.Held() << " held by the server, " << data.BytesLeftToSend()
                                            << " queued";
    const int64_t sent = ReportedBytes();

    int passes = 0;
    QMetaObject::Connection counting =
        QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake, [&] { ++passes; });
    QEventLoop loop;
    QTimer::singleShot(1000, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(counting);

    EXPECT_LT(passes, 200) << "passes of the event loop in one second";
    EXPECT_TRUE(data.UploadRunning());
    EXPECT_TRUE(data.IsConnected());
    // What was reported is what the server holds: the upload queued nothing for which the
    // server had no room, and reported nothing that did not reach it.
    EXPECT_GE(ReportedBytes(), sent);
    EXPECT_EQ(server.Held(), ReportedBytes());
    EXPECT_EQ(data.BytesLeftToSend(), 0u);
    EXPECT_EQ(Unacknowledged(fd), 0);
    EXPECT_FALSE(log.has("dataerror"));
    data.Close();
    EXPECT_TRUE(WaitForThreadEnd());
}

// The body counts as sent once the server's side has taken every byte, not as soon as the last
// byte is handed to the system: a server that reads slowly still has most of it coming when
// the system has taken it all, and the upload, still active meanwhile, is not over yet.
TEST_F(FtpData, TheBodyIsCompleteOnceTheServerHasTakenIt) {
    SlowServer server;
    ASSERT_TRUE(server.Listening());
    const std::string body = Bytes(2 * 1024 * 1024);
    testenv::WriteWholeFile(dir / "body.bin", body);
    size_t takenAtComplete = 0;
    data.OnFileTransferComplete = [&] {
        takenAtComplete = server.received.size();
        log.add("complete");
    };
    QTimer reading;
    QObject::connect(&reading, &QTimer::timeout, [&] { server.Read(16 * 1024); });
    reading.start(5);
    StartUpload((dir / "body.bin").string(), true, server.Port());
    ASSERT_TRUE(WaitForThreadEnd());
    ASSERT_TRUE(testenv::WaitFor([&] { return server.closed; }));
    EXPECT_TRUE(log.has("complete"));
    EXPECT_GE(takenAtComplete + 64 * 1024, body.size()) << "complete with " << takenAtComplete << " bytes taken";
    EXPECT_EQ(server.received, body);
}

// ---- in-memory text ------------------------------------------------------------------------

struct TextCase {
    const char* name;
    std::string text;
    bool binary;
    std::string wire;
};
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }


class InMemoryText : public FtpData, public ::testing::WithParamInterface<TextCase> {};

TEST_P(InMemoryText, IsSentInPiecesThenCloseThenComplete) {
    const TextCase& c = GetParam();
    data.bigString = c.text;
    StartUpload("bigString", c.binary);
    ASSERT_TRUE(WaitForThreadEnd());
    ASSERT_TRUE(testenv::WaitFor([&] { return peer.closed; }));
    EXPECT_EQ(peer.received, c.wire);
    std::vector<std::string> expected = BlockEvents(c.wire.size());
    expected.push_back("close");
    expected.push_back("complete");
    EXPECT_EQ(log.items, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Conversions, InMemoryText,
    ::testing::Values(TextCase{"LoneCrBecomesCrLf", "a\rb", false, "a\r\nb"},
                      TextCase{"CrLfTextUnchanged", "a\r\nb\rc", false, "a\r\nb\rc"},
                      TextCase{"LfTextUnchanged", "a\nb", false, "a\nb"},
                      TextCase{"BinaryUnchanged", "a\rb", true, "a\rb"},
                      TextCase{"LongTextInPieces", std::string(1300, 'x'), false, std::string(1300, 'x')},
                      TextCase{"EmptyText", "", false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- downloads and listings ----------------------------------------------------------------

struct DownloadCase {
    const char* name;
    std::vector<std::string> pieces;
    std::string file;
    int64_t reported;
};
void PrintTo(const DownloadCase& c, std::ostream* os) { *os << c.name; }


class TextDownload : public FtpData, public ::testing::WithParamInterface<DownloadCase> {};

TEST_P(TextDownload, LineEndsBecomeLf) {
    const DownloadCase& c = GetParam();
    StartDownload(false);
    for (const auto& piece : c.pieces) {
        size_t before = log.items.size();
        peer.send(piece);
        ASSERT_TRUE(testenv::WaitFor([&] { return log.items.size() > before; }));
    }
    peer.close();
    ASSERT_TRUE(testenv::WaitFor([&] { return log.has("complete"); }));
    EXPECT_EQ(testenv::ReadWholeFile(out), c.file);
    EXPECT_EQ(ReportedBytes(), c.reported);
    EXPECT_EQ(log.count("complete"), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Pieces, TextDownload,
    ::testing::Values(DownloadCase{"CrLfLines", {"x\r\ny\r\n"}, "x\ny\n", 4},
                      DownloadCase{"CrLfSplitBetweenPieces", {"x\r", "\ny\r\n"}, "x\ny\n", 4},
                      DownloadCase{"LoneCr", {"a\rb"}, "a\nb", 3},
                      DownloadCase{"TrailingCr", {"a\r"}, "a\n", 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FtpData, BinaryDownloadIsWrittenWhole) {
    const std::string body = Bytes(30000);
    StartDownload(true);
    peer.send(body);
    ASSERT_TRUE(testenv::WaitFor([&] { return ReportedBytes() == 30000; }));
    EXPECT_TRUE(data.fileData.empty());   // more than 28000 gathered: already handed to the file
    peer.close();
    ASSERT_TRUE(testenv::WaitFor([&] { return log.has("complete"); }));
    EXPECT_EQ(testenv::ReadWholeFile(out), body);
}

TEST_F(FtpData, ListingArrivesWholeWhenTheServerCloses) {
    data.Address = "127.0.0.1";
    data.Port = peer.port();
    data.status = "list";
    data.Connect();
    ASSERT_TRUE(testenv::WaitFor([&] { return data.IsConnected() && peer.connections > 0; }));
    peer.send("drwxr-xr-x 2 web web 4096 public_html\r\n");
    ASSERT_TRUE(testenv::WaitFor([&] { return !data.listData.empty(); }));
    peer.send("-rw-r--r-- 1 web web 1300 sitemap.xml\r\n");
    peer.close();
    ASSERT_TRUE(testenv::WaitFor([&] { return log.has("list:"); }));
    EXPECT_EQ(log.items, std::vector<std::string>{"list:drwxr-xr-x 2 web web 4096 public_html\r\n"
                                                  "-rw-r--r-- 1 web web 1300 sitemap.xml\r\n"});
    EXPECT_TRUE(data.listData.empty());
}

}  // namespace
