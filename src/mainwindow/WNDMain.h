#pragma once
// The program's one document window: a five-step wizard on one tab panel ("Web Site",
// "Filters", "Pages Found", "Edit Links", "Publish Sitemap") with the window's toolbar, the
// dispatch timer and fetch sockets of a scan and the HTTP tester used for publishing. Only the
// tab of the current step is enabled.
//
// The class is written in several files: WNDMain.cpp (making the window, navigation, toolbar,
// keys), WNDMain_LifeCycle.cpp (new project, reset, open), WNDMain_ListSiteDetails.cpp (after a
// scan), WNDMain_Crawl.cpp and WNDMain_Filters.cpp (scan and filter rules),
// WNDMain_EditLinks.cpp and WNDMain_Publish.cpp (editing the pages, the sitemap file and
// publishing it).
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRect>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "controls/EditFields.h"
#include "controls/Labels.h"
#include "controls/MegaListbox.h"
#include "controls/PictureButtons.h"
#include "controls/SmoothWindow.h"
#include "controls/Toolbox.h"
#include "crawler/core/GLOBALS.h"
#include "crawler/LinkTimer.h"
#include "crawler/ScanControl.h"
#include "crawler/URLStack.h"
#include "platform/runtime/FolderItem.h"
#include "platform/runtime/Thread.h"

class HTTPHeaders;
class HTTPbasicTester;
class SiteURLS;
class WNDModal;
namespace macos {
class HIToolbar;
class HIToolbarItem;
}  // namespace macos

class WNDMain : public SmoothWindow, public MessageReceiver {
    Q_OBJECT
public:
    // The open main window, made (and opened) when none is open. There is one for the whole
    // run: New and opening a project only reset it.
    static WNDMain* Instance();
    // The open main window without making one (nullptr when there is none).
    static WNDMain* Existing();
    ~WNDMain() override;

    // Tab indexes of the wizard.
    enum Tab : int32_t { TabWebSite = 0, TabFilters = 1, TabPagesFound = 2, TabEditLinks = 3, TabPublish = 4 };
    static constexpr int32_t kTabCount = 5;

    // --- Fields --------------------------------------------------------------------------------
    int32_t AmountRequests = 0;          // fetch sockets of the running scan
    rt::FolderItem SiteMapFolder;        // the open project's folder
    rt::FolderItem SiteMapFile;          // the "sitemap.xml" last written
    std::shared_ptr<macos::HIToolbar> Toolbar;   // unused: the toolbar in use is HIToolbar1
    std::string CurrentURL;              // the site's start URL
    bool MapOpened = false;              // a project folder was made by CreateNewSiteMap
    std::unique_ptr<rt::Semaphore> cs;   // guards the crawl thread's project connection
    std::shared_ptr<SiteURLS> MyLinksDB; // the window's own connection to the open project
    std::string DBName;                  // the project file's name inside SiteMapFolder
    URLStack URLsToCheck;                // page URLs waiting for a fetch socket (a stack)
    bool CloseCleanUpWindow = false;     // the crawl thread has reported "KillThread"

    // --- Controls ------------------------------------------------------------------------------
    std::shared_ptr<macos::HIToolbar> HIToolbar1;
    EnhanceTabPanel* TabPanel1 = nullptr;
    // "Web Site"
    QLabel* StaticText8 = nullptr;
    selectAllField* txtURLToCheck = nullptr;
    QLabel* StaticText1 = nullptr;
    QPushButton* Tabs = nullptr;                 // "Enter Filters"
    // "Filters"
    QLabel* StaticText6 = nullptr;
    MegaListbox* LBFilters = nullptr;
    AddRemoveButtons* ARFilters = nullptr;
    QPushButton* PushButton4 = nullptr;          // "Back"
    QPushButton* PushButton2 = nullptr;          // "Scan Web Site"
    // "Pages Found"
    QLabel* StaticText11 = nullptr;
    QLabel* StaticText9 = nullptr;
    QLabel* txtMyWebsite = nullptr;
    MegaListbox* LBUrlsFound = nullptr;
    QProgressBar* PBCheckProgress = nullptr;
    QPushButton* PushButton3 = nullptr;          // "Stop"
    QFrame* Separator1 = nullptr;
    QLabel* StaticText3 = nullptr;
    AddLabel* lblNumUniqueLinksChecked = nullptr;
    QLabel* StaticText5 = nullptr;
    AddLabel* lblttluniquelinks = nullptr;
    QLabel* StaticText15 = nullptr;
    AddLabel* LBLLinksChecked = nullptr;
    QLabel* StaticText16 = nullptr;
    AddLabel* LBLTotalLinks = nullptr;
    // "Edit Links"
    QLabel* StaticText10 = nullptr;
    MegaListbox* LBData = nullptr;
    AddRemoveExtension* btnEdit = nullptr;
    AddRemoveButtons* ARURL = nullptr;
    QPushButton* PushButton5 = nullptr;          // "Edit Filters && Rescan"
    QPushButton* PushButton7 = nullptr;          // "Generate Site Map"
    // "Publish Sitemap"
    QLabel* lblSitemapLocation = nullptr;
    QPushButton* btnRevealInFinder = nullptr;    // "Show In Finder"
    QFrame* Separator5 = nullptr;
    QLabel* StaticText12 = nullptr;
    QPushButton* BtnUpload = nullptr;            // "Upload To FTP"
    QFrame* Separator2 = nullptr;
    QLabel* StaticText13 = nullptr;
    QPushButton* PushButton1 = nullptr;          // "Test Sitemap"
    QFrame* Separator3 = nullptr;
    QLabel* StaticText14 = nullptr;
    QPushButton* btnNotify = nullptr;            // "Notify Google"
    QFrame* Separator4 = nullptr;
    // Without a place on screen.
    MegaListPopup* PopOptions = nullptr;
    LinkTimer TMR;
    std::unique_ptr<HTTPbasicTester> HTTPTester;

    // --- Interface -----------------------------------------------------------------------------
    bool StartCheck();
    bool ListSiteDetails(bool applyFilters);
    bool GenerateXML();
    void GoToNextPanel();
    bool CreateNewSiteMap();
    void Init();
    void DeleteSelectedFilter(int32_t index);
    void GoToPreviousPanel();
    std::string GetSiteMapURL();
    void GoToPanel(int32_t index);
    void OpenFIle(const rt::FolderItem& file);
    MessageValue ReceiveMessage(const std::string& name, const MessageValue& value) override;

    // The project folder's name for a typed site address, before the counter: the host part
    // as typed, cut to whole characters and to at most maxBytes so that the name with a
    // counter and the project file's " Profile" ending fits a file name. Empty when the host
    // part cannot be a folder name.
    static std::string ProjectFolderName(const std::string& typed, size_t maxBytes = 255);

    // --- Window events ---------------------------------------------------------------------------
    void Open();
    void Close();

    // --- Control events ----------------------------------------------------------------------
    void TabPanel1_Change();
    void Tabs_Action();
    void LBFilters_Change();
    bool LBFilters_CellClick(int row, int column, int x, int y);
    bool LBFilters_CellBackgroundPaint(CellGraphics& g, int row, int column);
    void ARFilters_Open();
    void ARFilters_Remove();
    void ARFilters_Add();
    void PushButton4_Action();
    void PushButton2_Action();
    void PushButton3_Action();
    void LBLLinksChecked_Added(int amount);
    void LBLTotalLinks_Added(int amount);
    void LBData_DoubleClick();
    void LBData_CellMouseExit(int row, int column);
    void LBData_CellMouseEnter(int row, int column);
    void LBData_CellMouseOut();
    void LBData_Change();
    void LBData_CellOptionChange(int row, int column);
    void LBData_Open();
    void btnEdit_Open();
    void btnEdit_Action();
    void ARURL_Open();
    void ARURL_Remove();
    void ARURL_Add();
    void PushButton5_Action();
    void PushButton7_Action();
    void btnRevealInFinder_Action();
    void BtnUpload_Action();
    void PushButton1_Action();
    void btnNotify_Action();
    void HIToolbar1_Error(int32_t code);
    void HIToolbar1_ItemClicked(const std::string& identifier);
    bool HIToolbar1_ItemCreated(macos::HIToolbarItem& item);
    void HIToolbar1_DefaultItems(std::vector<std::string>& identifiers);
    void TMR_AbortCheck();
    void TMR_Action();
    void HTTPTester_ProtocolError(int code, std::shared_ptr<HTTPHeaders> headers);
    void HTTPTester_OperationError(const std::string& message, bool fatal);
    void HTTPTester_GotHeaders(int code, std::shared_ptr<HTTPHeaders> headers, bool informational,
                               bool headersOnly);

    // The buttons Return and Escape press on the current tab (nullptr where the tab has none).
    QPushButton* DefaultButton() const;
    QPushButton* CancelButton() const;

protected:
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    WNDMain();
    void makeControls();
    void connectControls();
    void setTabOrder();
    // Places a control given in window coordinates (as laid out for a 600 x 441 window) on
    // `parent`, remembering its sides so that it follows the window's size.
    enum Anchor : int { L = 1, T = 2, R = 4, B = 8 };
    template <class W>
    W* place(W* control, QWidget* parent, int left, int top, int width, int height, int anchors);
    QLabel* label(QWidget* page, const QString& text, int left, int top, int width, int height,
                  int anchors, int pixelSize = 12);
    QPushButton* button(QWidget* page, const QString& text, int left, int top, int width, int height,
                        int anchors);
    QFrame* separator(QWidget* page, int left, int top, int width, int height, int anchors);
    void relayout();
    // Gives the content the laid-out 600 x 441 under whatever the window adds (its toolbar).
    void fitContent();
    // The toolbar's picture for one of its items: a drawn picture with its mask.
    static PicturePtr ToolbarPicture(int pictureID, int maskID);

    struct Placed {
        QPointer<QWidget> control;
        QRect bounds;   // window coordinates in the 600 x 441 layout
        int anchors;
    };
    std::vector<Placed> mPlaced;
    QWidget* mContent = nullptr;
    bool mClosing = false;
    static QPointer<WNDMain> sInstance;

    // --- crawl control and filters (H16)
    // Where the window's scan stands. Starting: the thread is making the project file;
    // Fetching: the pool is built and the timer hands out URLs; Ending: the results are being
    // listed (or Stop waits for the thread). A press on "Scan Web Site" is ignored while a
    // scan is starting, fetching or being listed.
    enum class ScanPhase { Idle, Starting, Fetching, Ending };
    ScanPhase mScanPhase = ScanPhase::Idle;
    void setScanPhase(ScanPhase phase);
    bool scanBusy() const;
    // The scan is over (end test or Stop): the results are listed and Edit Links shown.
    void listScanResults();
    // The crawl thread stopped without being asked: the scan ends as after Stop.
    void scanStoppedByItself();
    // The progress bar's amounts, counted as the messages come; the bar and the found list
    // (its new rows and its scroll position) are brought up to date by mScanPaint, a few times
    // a second at most.
    int64_t mProgressValue = 0;
    int64_t mProgressMaximum = 0;
    rt::Timer mScanPaint;
    // Found pages counted but not yet shown in LBUrlsFound: the list takes them a batch at a
    // time (each change of its length costs a layout pass that grows with the list).
    std::vector<QString> mFoundPending;
    // The four counters, and the steps not yet shown on them while pages are fetched.
    enum class Counter { PagesAdded, TotalPages, LinksScanned, TotalLinks };
    std::array<int, 4> mCountsPending{};
    AddLabel* counterLabel(Counter c) const;
    void count(Counter c);
    void showPendingCounts();
    void scheduleScanPaint();
    void paintScanProgress();
    // Holds the window's repaints to a few a second while a scan is under way (made at the
    // first scan; owned by the window).
    class ScanPaintThrottle* mPaintThrottle = nullptr;

    // --- edit links and publishing (H17)
    friend class HTTPbasicTester;
    // The tester's requests that end without a reply: the connection failed or timed out.
    void HTTPTester_TCPError(int code);
    void HTTPTester_TimedOut();
    // The box of a failed test or notification (by the tester's CheckMode), "^0" replaced.
    void showPublishFailure(const std::string& reason);
    // "Show In Finder", "Upload To FTP", "Test Sitemap" and "Notify Google" together.
    void setPublishButtonsEnabled(bool enabled);
    // Puts the stored text of one column of a linksinfo row back into a list cell.
    void restoreCellFromFile(int row, int column, const char* tableColumn);

    // A scan's life: start, dispatch, end test, stop and the one teardown. Declared last, so
    // that a scan still running ends before the timer, the stack and the semaphore go.
    ScanControl mScan{TMR, URLsToCheck, *this};
};
