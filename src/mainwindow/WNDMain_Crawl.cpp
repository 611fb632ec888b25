// The window's side of a scan: "Scan Web Site" starts the crawl thread, the thread and its
// store report through ReceiveMessage, the dispatch timer hands one URL per tick to a free
// socket of the pool and notices the end of the scan, and "Stop" winds a scan up early. The
// four counters and the progress bar on "Pages Found" follow the messages.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <functional>

#include "app/core/RuntimeExceptionPlus.h"
#include "mainwindow/WNDMain.h"
#include "mainwindow/WNDModal.h"
#include "platform/runtime/EventLoop.h"
#include "platform/runtime/Text.h"
#include "store/SiteURLS.h"

namespace {
// Message names, as the crawl thread and the URL store send them.
using namespace CrawlMessage;
// Scrolled to as pages are found: beyond the last row shows the last row.
constexpr int kScrollToEnd = 9999999;
// How often, at most, the progress bar and the found list catch up during a scan.
constexpr int kScanPaintMs = 100;
}  // namespace

// While a scan is under way the window changes hundreds of times a second (four counters, a
// growing list, the bar). Qt would repaint it on nearly every pass of the event loop; this
// filter holds the window's repaint requests back so that it paints at most every
// kScanPaintMs. Nothing is lost: what changed stays marked, and the held request is
// delivered when its time comes, or at once when the scan is over.
class ScanPaintThrottle : public QObject {
public:
    // `holding` answers whether a scan is under way right now.
    ScanPaintThrottle(QWidget* window, std::function<bool()> holding)
        : QObject(window), mWindow(window), mHolding(std::move(holding)) {
        mClock.start();
        mRelease.setSingleShot(true);
        QObject::connect(&mRelease, &QTimer::timeout, this, [this] { deliver(); });
        window->installEventFilter(this);
    }

    // The scan is over: a request held back is delivered now.
    void Release() {
        if (!mHeld) return;
        mRelease.stop();
        deliver();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (watched != mWindow || e->type() != QEvent::UpdateRequest || mDelivering || !mHolding()) return false;
        const qint64 now = mClock.elapsed();
        if (!mHeld && now - mLastPaint >= kScanPaintMs) {
            mLastPaint = now;
            return false;
        }
        // Qt asks for one repaint at a time and waits for it: keep this one for later.
        if (!mHeld) {
            mHeld = true;
            mRelease.start(static_cast<int>(std::max<qint64>(1, kScanPaintMs - (now - mLastPaint))));
        }
        return true;
    }

private:
    void deliver() {
        mHeld = false;
        mLastPaint = mClock.elapsed();
        mDelivering = true;
        QEvent request(QEvent::UpdateRequest);
        QCoreApplication::sendEvent(mWindow, &request);
        mDelivering = false;
    }

    QWidget* mWindow;
    std::function<bool()> mHolding;
    QElapsedTimer mClock;
    QTimer mRelease;
    qint64 mLastPaint = -kScanPaintMs;
    bool mHeld = false;
    bool mDelivering = false;
};

void WNDMain::PushButton2_Action() {
    // A second press (the button, or Return on its tab) while a scan is starting or running
    // would start another thread on the same project file.
    if (scanBusy()) return;
    if (StartCheck()) GoToNextPanel();
}

bool WNDMain::StartCheck() {
    try {
        // Our own connection may still hold uncommitted edits from "Edit Links"; the scan's
        // thread recreates the project file through its own connection and would find it
        // busy. What we have is committed and the file let go before the thread starts.
        if (MyLinksDB) MyLinksDB->CloseDB();

        lblNumUniqueLinksChecked->Reset();
        lblttluniquelinks->Reset();
        LBLLinksChecked->Reset();
        LBLTotalLinks->Reset();
        mProgressMaximum = mProgressValue = 0;
        mCountsPending = {};
        mFoundPending.clear();
        LBUrlsFound->DeleteAllRows();
        LBData->DeleteAllRows();
        paintScanProgress();
        // A "KillThread" of an earlier scan says nothing about this one.
        CloseCleanUpWindow = false;

        setScanPhase(ScanPhase::Starting);
        // Any earlier scan ends first; the waiting addresses, the cookie jar and the stop flag
        // start afresh with the new thread.
        // A rescan re-creates the project file that is open, whatever its name; a new site's
        // folder has none yet, and its file is named after the folder.
        const rt::FolderItem projectFile =
            DBName.empty() || !SiteMapFolder.IsSet() ? rt::FolderItem() : SiteMapFolder.Child(DBName);
        mScan.Start(CurrentURL, SiteMapFolder, *cs, projectFile);
        // The tab changes when the thread reports "DBCreated", not here.
        return false;
    } catch (...) {
        RuntimeExceptionPlus::Cascade("WNDMain.StartCheck");
    }
}

MessageValue WNDMain::ReceiveMessage(const std::string& name, const MessageValue& value) {
    try {
        // The scan's own share first: the stack, the pool and the timer.
        mScan.Receive(name, value);
        const std::string& text = value ? *value : std::string();
        // The three requests that used the window's own connection ("AddURLToCheck",
        // "SETCheckedURL", "Commit") are not answered: nothing sends them, and during a scan
        // that connection may not be open at all.
        if (rt::EqualsIgnoreCase(name, kUniqueURLAdded)) {
            count(Counter::TotalPages);
        } else if (rt::EqualsIgnoreCase(name, kUniqueURLChecked)) {
            count(Counter::PagesAdded);
            count(Counter::LinksScanned);
            mFoundPending.push_back(QString::fromStdString(text));
            scheduleScanPaint();
        } else if (rt::EqualsIgnoreCase(name, kURLAdded)) {
            count(Counter::TotalLinks);
        } else if (rt::EqualsIgnoreCase(name, kURLChecked)) {
            count(Counter::LinksScanned);
        } else if (rt::EqualsIgnoreCase(name, kKillThread)) {
            CloseCleanUpWindow = true;
            WNDModal::CloseSheet();
            // A thread that ends before announcing the project file has failed; the scan
            // never began, and the Filters tab stays usable.
            if (mScanPhase == ScanPhase::Starting) setScanPhase(ScanPhase::Idle);
        } else if (rt::EqualsIgnoreCase(name, kDBCreated)) {
            // The pool is built and the timer runs: fetching begins.
            DBName = text;
            AmountRequests = static_cast<int32_t>(TMR.Sockets.size());
            setScanPhase(ScanPhase::Fetching);
            paintScanProgress();
            GoToPanel(TabPagesFound);
        } else if (rt::EqualsIgnoreCase(name, kDBFailed)) {
            // The project file could not be made; the store has told the user why. Nothing
            // is fetched, the window stays on "Filters", and the next press starts afresh.
            setScanPhase(ScanPhase::Idle);
        }
        return std::nullopt;
    } catch (...) {
        RuntimeExceptionPlus::Cascade("WNDMain.ReceiveMessage");
    }
}

void WNDMain::TMR_Action() { mScan.Tick(); }

void WNDMain::TMR_AbortCheck() {
    if (mScan.AbortCheck()) listScanResults();
}

void WNDMain::PushButton3_Action() {
    // A scan that is already being wound up (by the end test or an earlier Stop) is left to it.
    if (mScanPhase == ScanPhase::Ending) return;
    setScanPhase(ScanPhase::Ending);
    const uint64_t scan = mScan.Serial();
    mScan.RequestStop();
    if (!CloseCleanUpWindow) {
        // The sheet stays until the thread reports "KillThread" (or turns out to have nothing
        // to report it with).
        auto settled = [this] {
            if (CloseCleanUpWindow || !mScan.StopSettled()) return;
            CloseCleanUpWindow = true;
            WNDModal::CloseSheet();
        };
        settled();
        if (!CloseCleanUpWindow) {
            QTimer watch;
            watch.setInterval(20);
            QObject::connect(&watch, &QTimer::timeout, settled);
            watch.start();
            WNDModal::Instance()->ShowModalWithin(this);
        }
    }
    CloseCleanUpWindow = false;
    // While the sheet waited, a new project, an opened one, the window's closing or a new
    // scan may have ended this one: there is nothing left here to list.
    if (mScan.Serial() != scan) return;
    listScanResults();
}

void WNDMain::scanStoppedByItself() {
    // The project file can no longer be written (the store has said why) or the thread
    // failed: fetching stops and what was saved is listed, as after Stop. A scan that never
    // got its project file just ends.
    if (mScanPhase == ScanPhase::Fetching)
        PushButton3_Action();
    else if (mScanPhase != ScanPhase::Ending)
        mScan.End();
}

void WNDMain::listScanResults() {
    setScanPhase(ScanPhase::Ending);
    paintScanProgress();
    const bool listed = ListSiteDetails(true);
    setScanPhase(ScanPhase::Idle);
    if (listed) GoToNextPanel();
}

void WNDMain::LBLTotalLinks_Added(int amount) {
    mProgressMaximum += amount;
    scheduleScanPaint();
}

void WNDMain::LBLLinksChecked_Added(int amount) {
    mProgressValue += amount;
    scheduleScanPaint();
}

// A fast scan reports hundreds of pages a second. Every message is counted at once, but the
// counters' texts, the progress bar and the found list (which lays itself out again and
// scrolls for each new row) are brought up to date together, a few times a second, and once
// more when the scan ends.
void WNDMain::scheduleScanPaint() {
    if (mScanPaint.GetMode() != rt::Timer::ModeOff) return;
    if (!mScanPaint.OnAction) mScanPaint.OnAction = [this] { paintScanProgress(); };
    mScanPaint.SetPeriod(kScanPaintMs);
    mScanPaint.SetMode(rt::Timer::ModeSingle);
}

AddLabel* WNDMain::counterLabel(Counter c) const {
    switch (c) {
        case Counter::PagesAdded: return lblNumUniqueLinksChecked;
        case Counter::TotalPages: return lblttluniquelinks;
        case Counter::LinksScanned: return LBLLinksChecked;
        case Counter::TotalLinks: return LBLTotalLinks;
    }
    return nullptr;
}

// A scan reports a dozen links or more per page, and a label's new text costs far more than
// the page's own bookkeeping (the text is laid out and the window's damaged area worked out
// again each time). While pages are being fetched the steps are summed and the labels take
// them with the next paint of the scan's progress; at any other time, and as soon as fetching
// ends, a label shows its count at once.
void WNDMain::count(Counter c) {
    if (mScanPhase == ScanPhase::Fetching) {
        ++mCountsPending[size_t(c)];
        scheduleScanPaint();
        return;
    }
    counterLabel(c)->Add(1);
}

void WNDMain::showPendingCounts() {
    for (size_t i = 0; i < mCountsPending.size(); ++i) {
        const int n = mCountsPending[i];
        if (n == 0) continue;
        mCountsPending[i] = 0;
        counterLabel(Counter(i))->Add(n);
    }
}

void WNDMain::paintScanProgress() {
    showPendingCounts();
    mScanPaint.SetMode(rt::Timer::ModeOff);
    for (QString& url : mFoundPending) LBUrlsFound->AddRow(url);
    mFoundPending.clear();
    const int maximum = static_cast<int>(std::min<int64_t>(mProgressMaximum, INT32_MAX));
    const int value = static_cast<int>(std::min<int64_t>(mProgressValue, maximum));
    // A maximum of 0 is an empty bar; Qt would show 0..0 as a busy bar instead.
    PBCheckProgress->setRange(0, std::max(maximum, 1));
    PBCheckProgress->setValue(value);
    LBUrlsFound->SetScrollPosition(kScrollToEnd);
}

void WNDMain::setScanPhase(ScanPhase phase) {
    mScanPhase = phase;
    if (phase != ScanPhase::Fetching) showPendingCounts();
    if (phase != ScanPhase::Idle && !mPaintThrottle)
        // (asked only while this is the open main window: not while it is being taken down)
        mPaintThrottle = new ScanPaintThrottle(this, [this] { return Existing() == this && scanBusy(); });
    if (phase == ScanPhase::Idle && mPaintThrottle) mPaintThrottle->Release();
}

bool WNDMain::scanBusy() const {
    switch (mScanPhase) {
        case ScanPhase::Idle: return false;
        // A window reset (File > New) while the project file is being made ends the thread:
        // that scan never began.
        case ScanPhase::Starting: return GLOBALS::CollectThread != nullptr;
        case ScanPhase::Ending: return true;
        // A window reset (File > New) in the middle of a scan switches the timer off: that
        // scan is abandoned and a new one may start.
        case ScanPhase::Fetching: return TMR.GetMode() != rt::Timer::ModeOff;
    }
    return false;
}
