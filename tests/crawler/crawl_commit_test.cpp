// A crawl killed outright (SIGKILL) keeps what it recorded more than a few seconds before:
// the crawl thread commits on time as well as on its count of links.
#include <gtest/gtest.h>

#include <QProcess>
#include <csignal>

#include "crawler/CollectURLs.h"
#include "support/Children.h"
#include "support/SqlitePeek.h"
#include "support/TestEnv.h"

namespace {

TEST(CrawlThreadCommit, AKilledSlowScanKeepsTheRowsOfAllButItsLastSeconds) {
    testenv::TempDir tmp;
    const int pages = 20;   // one per second of the child's clock, far fewer than a count commit needs
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    testenv::TieToTest(child);
    child.start(CRAWL_KILL_CHILD, {QString::fromStdString(tmp.path().string()), QString::number(pages)});
    ASSERT_TRUE(child.waitForStarted(testenv::kHangMs));
    QByteArray out;
    while (!out.contains("ready\n") && child.waitForReadyRead(testenv::kHangMs)) out += child.readAllStandardOutput();
    ASSERT_TRUE(out.contains("ready\n")) << out.toStdString();
    ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(testenv::kHangMs));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

    auto file = tmp.path() / (tmp.path().filename().string() + " Profile");
    long long fetched = testenv::PeekCount(file, "SELECT count(*) FROM linksinfo WHERE checked = 2 AND resultcode = 200");
    // Pages recorded more than one commit interval (and the page under way) before the kill
    // are in the file; the rest may be lost.
    EXPECT_GE(fetched, pages - CollectURLs::kCommitSeconds - 1);
    EXPECT_LE(fetched, pages);
}

}  // namespace
