/*
 * Builds and runs the main window, a single instance that Instance creates and opens on first use.
 * The constructor makes every control at a fixed place in a 600 x 441 design and records each with
 * its anchors. It wires handlers through wrappers that send escaping errors to rt::Guarded, then
 * sets the tab order. relayout stretches or moves the recorded controls by how much the content
 * differs from the design size. Open builds the native toolbar, whose callbacks set up the
 * window's four items and route their clicks. The five pages form a wizard, and Return and Escape
 * click the current page's default or cancel button.
 */
#include "mainwindow/WNDMain.h"

#include <QCloseEvent>
#include <QFont>
#include <QFontMetrics>
#include <QHeaderView>
#include <QPalette>
#include <QKeyEvent>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>
#include <type_traits>

#include "app/App.h"
#include "app/MenuBar1.h"
#include "app/WNDPreferences.h"
#include "app/core/RuntimeExceptionPlus.h"
#include "controls/FileHelpers.h"
#include "macos/HIToolbar.h"
#include "macos/HIToolbarItem.h"
#include "mainwindow/HTTPbasicTester.h"
#include "platform/carbon/HIToolbarHost.h"
#include "platform/runtime/Alerts.h"
#include "platform/runtime/EventLoop.h"
#include "store/LinkFilter.h"
#include "store/SiteURLS.h"

// A QPointer becomes null by itself when the window is deleted, so Instance then makes a new one.
QPointer<WNDMain> WNDMain::sInstance;

namespace {

// This is the design size in which every place() position is given. relayout measures the content
// against it.
constexpr int kLayoutWidth = 600;
constexpr int kLayoutHeight = 441;

// Only the pixel size changes. Family and weight stay as they were.
void setPixelSize(QWidget* w, int size) {
    QFont f = w->font();
    f.setPixelSize(size);
    w->setFont(f);
}

// The toolbar's own identifiers, after the application identifier.
std::string barIdentifier() { return App::ApplicationIdentifier() + ".mainbar"; }
// Gives identifiers of the form "<application identifier>.mainbar.new".
std::string itemIdentifier(const char* name) { return barIdentifier() + "." + name; }

// Case is folded one byte at a time with tolower, so only plain ASCII letters match across case.
bool beginsWithIgnoringCase(const std::string& text, const std::string& prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

// A Qt signal's handler: an error that escapes it goes where every uncaught error goes.
template <class F>
auto guarded(F fn) {
    // A generic lambda lets one wrapper fit handlers of any signature.
    return [fn](auto&&... args) {
        using R = decltype(fn(args...));
        if constexpr (std::is_void_v<R>) {
            rt::Guarded([&] { fn(args...); });
        } else {
            // If the handler's error is caught, the caller gets a value-initialised result: false,
            // 0 or empty.
            R result{};
            rt::Guarded([&] { result = fn(args...); });
            return result;
        }
    };
}

// The same for a Qt signal (whose arguments the handlers do not use).
template <class F>
auto guardedSlot(F fn) {
    // The signal's arguments are dropped.
    return [fn] { rt::Guarded(fn); };
}

bool equalsIgnoringCase(const std::string& a, const std::string& b) {
    // Equal length plus a matching prefix means the whole texts match.
    return a.size() == b.size() && beginsWithIgnoringCase(a, b);
}

// The four own items: identifier suffix, caption, picture and mask numbers.
struct OwnItem {
    const char* name;
    const char* caption;
    int picture;
    int mask;
};
// ToolbarPicture chooses its drawing by the picture number only.
constexpr OwnItem kOwnItems[] = {
    {"new", "New", 128, 129},
    {"open", "Open", 134, 135},
    {"prefs", "Preferences", 132, 133},
    {"help", "Help", 130, 131},
};

}  // namespace

WNDMain* WNDMain::Instance() {
    if (!sInstance) {
        sInstance = new WNDMain();
        // Open runs once for each new window, after construction has finished.
        sInstance->Open();
    }
    return sInstance;
}

WNDMain* WNDMain::Existing() { return sInstance; }

WNDMain::WNDMain() : SmoothWindow(nullptr) {
    // The content widget must exist before makeControls places controls in it. connectControls
    // needs those controls, and setTabOrder comes last.
    setMenuBar(MenuBar1());
    setWindowTitle("BRINDLE Mapsmith");
    mContent = new QWidget(this);
    setPixelSize(mContent, 12);
    setCentralWidget(mContent);
    mContent->setMinimumSize(600, 439);
    setMaximumSize(32000, 32000);
    resize(kLayoutWidth, kLayoutHeight);
    makeControls();
    connectControls();
    setTabOrder();
}

WNDMain::~WNDMain() {
    // The timer and the filter-list clearer are switched off so neither calls into a destroyed
    // window.
    TMR.SetMode(rt::Timer::ModeOff);
    mFilter::SetFilterListClearer(nullptr);
    // The shared pointer is cleared only if it still names this window.
    if (sInstance == this) sInstance = nullptr;
}

template <class W>
W* WNDMain::place(W* control, QWidget* parent, int left, int top, int width, int height, int anchors) {
    // Bounds are kept in the design's content coordinates. The geometry set here uses them
    // directly until relayout converts them to the parent's coordinates.
    control->setParent(parent);
    mPlaced.push_back(Placed{control, QRect(left, top, width, height), anchors});
    control->setGeometry(left, top, width, height);
    return control;
}

QLabel* WNDMain::label(QWidget* page, const QString& text, int left, int top, int width, int height,
                       int anchors, int pixelSize) {
    auto* l = new QLabel(text);
    l->setTextFormat(Qt::PlainText);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Labels taller than one 21-pixel line wrap.
    l->setWordWrap(height > 21);
    if (pixelSize != 12) setPixelSize(l, pixelSize);
    // The texts were written for a narrower face: a text that would not show whole in its
    // place is set a little narrower.
    for (QFont::Stretch stretch : {QFont::SemiCondensed, QFont::Condensed}) {
        const int flags = Qt::AlignLeft | Qt::AlignTop | (l->wordWrap() ? Qt::TextWordWrap : 0);
        // The tall box lets only the width limit the measurement.
        const QRect need = QFontMetrics(l->font()).boundingRect(QRect(0, 0, width, 10000), flags, text);
        if (need.height() <= height && need.width() <= width) break;
        QFont f = l->font();
        f.setStretch(stretch);
        l->setFont(f);
    }
    return place(l, page, left, top, width, height, anchors);
}

QPushButton* WNDMain::button(QWidget* page, const QString& text, int left, int top, int width, int height,
                             int anchors) {
    auto* b = new QPushButton(text);
    // With auto-default off, focus never makes a button the default. Return is handled by
    // keyPressEvent.
    b->setAutoDefault(false);
    return place(b, page, left, top, width, height, anchors);
}

QFrame* WNDMain::separator(QWidget* page, int left, int top, int width, int height, int anchors) {
    auto* f = new QFrame;
    f->setFrameShape(QFrame::HLine);
    f->setFrameShadow(QFrame::Plain);
    f->setLineWidth(1);
    QPalette p = f->palette();
    // A plain horizontal line is drawn in the WindowText colour, so this sets the line's grey.
    p.setColor(QPalette::WindowText, QColor(0xB4, 0xB4, 0xB4));
    f->setPalette(p);
    return place(f, page, left, top, width, height, anchors);
}

void WNDMain::makeControls() {
    // The toolbar object first (it is filled when the window opens), then the tab panel.
    HIToolbar1 = std::make_shared<macos::HIToolbar>();

    // The panel is anchored on all four sides, so it grows with the window.
    TabPanel1 = place(new EnhanceTabPanel, mContent, 15, 9, 569, 419, L | T | R | B);
    // Page i is the page for tab index i, in the same order as the Tab constants used below.
    QWidget* pages[kTabCount];
    const char* titles[kTabCount] = {"Web Site", "Filters", "Pages Found", "Edit Links", "Publish Sitemap"};
    for (int i = 0; i < kTabCount; ++i) {
        pages[i] = new QWidget;
        TabPanel1->addTab(pages[i], titles[i]);
    }
    QWidget* web = pages[TabWebSite];
    QWidget* filters = pages[TabFilters];
    QWidget* found = pages[TabPagesFound];
    QWidget* edit = pages[TabEditLinks];
    QWidget* publish = pages[TabPublish];

    // "Web Site"
    StaticText8 = label(web, "Web Site URL:", 28, 61, 100, 20, 0);
    txtURLToCheck = place(new selectAllField, web, 112, 60, 451, 21, L | T | R);
    StaticText1 = label(web, "(example: http://www.example.com)", 112, 82, 273, 20, 0, 10);
    Tabs = button(web, "Enter Filters", 409, 108, 155, 22, T | R);
    Tabs->setDefault(true);

    // "Filters"
    StaticText6 = label(filters,
                        "Create filters to Automate the processs of creating your Google Sitemap. If any of "
                        "the URLs on your web site match the criteria below, the specified action will be "
                        "applied.",
                        30, 47, 528, 35, L | T | R);
    LBFilters = place(new MegaListbox, filters, 30, 90, 535, 249, L | T | R | B);
    LBFilters->setColumnCount(3);
    // The blank first heading belongs to the delete icon's column, whose width relayout fixes.
    LBFilters->SetHeading({" ", "Action", "Condition"});
    // Row i shows rule i: a sort by a heading would make a delete remove another rule.
    LBFilters->horizontalHeader()->setSectionsClickable(false);
    LBFilters->horizontalHeader()->setStretchLastSection(true);
    // Anchored right and bottom, these buttons keep to the list's lower right corner.
    ARFilters = place(new AddRemoveButtons, filters, 521, 345, 45, 20, R | B);
    ARFilters->setToolTip("Add/Remove A New Filter");
    PushButton4 = button(filters, "Back", 30, 390, 69, 20, L | B);
    PushButton2 = button(filters, "Scan Web Site", 409, 390, 155, 20, R | B);
    PushButton2->setDefault(true);

    // "Pages Found"
    StaticText11 = label(found, "The following URLs match the filters you have specified:", 30, 47, 535, 20, L | R);
    StaticText9 = label(found, "Web Site:", 30, 65, 70, 20, 0);
    txtMyWebsite = label(found, "", 93, 65, 400, 20, L | R, 10);
    LBUrlsFound = place(new MegaListbox, found, 29, 90, 536, 247, L | T | R | B);
    LBUrlsFound->setColumnCount(1);
    LBUrlsFound->SetHeading({"Web Pages Found"});
    PBCheckProgress = place(new QProgressBar, found, 30, 345, 446, 21, L | R | B);
    PBCheckProgress->setTextVisible(false);
    PBCheckProgress->setRange(0, 0);
    PBCheckProgress->setValue(0);
    PBCheckProgress->setRange(0, 100);
    PushButton3 = button(found, "Stop", 496, 345, 69, 20, R | B);
    Separator1 = separator(found, 29, 371, 539, 1, L | R | B);
    StaticText3 = label(found, "Web Pages Added:", 30, 377, 137, 21, L | B);
    lblNumUniqueLinksChecked = place(new AddLabel, found, 170, 378, 100, 20, L | B);
    StaticText5 = label(found, "Total Web Pages:", 28, 400, 130, 21, L | B);
    lblttluniquelinks = place(new AddLabel, found, 170, 402, 100, 20, L | B);
    StaticText15 = label(found, "Links Scanned:", 282, 377, 137, 21, L | B);
    LBLLinksChecked = place(new AddLabel, found, 408, 377, 100, 20, L | B);
    StaticText16 = label(found, "Total Links:", 282, 400, 137, 21, L | B);
    LBLTotalLinks = place(new AddLabel, found, 408, 400, 100, 20, L | B);
    // The counters start at "0".
    for (AddLabel* counter : {lblNumUniqueLinksChecked, lblttluniquelinks, LBLLinksChecked, LBLTotalLinks})
        counter->setText("0");

    // "Edit Links"
    StaticText10 = label(edit,
                         "Use the list below to edit any of the settings for your Google Sitemap. The priority "
                         "setting determines how important the web page is relative to all other pages on your "
                         "site.",
                         30, 47, 528, 35, L | T | R);
    LBData = place(new MegaListbox, edit, 30, 90, 536, 247, L | T | R | B);
    LBData->setColumnCount(5);
    LBData->SetHeading({"ID", "URL", "Last Modified", "Change Frequency", "Priority"});
    {
        // These are the widths for the ID, URL, date, frequency and priority columns, in that
        // order.
        const int widths[] = {30, 350, 130, 120, 50};
        for (int c = 0; c < 5; ++c) LBData->setColumnWidth(c, widths[c]);
    }
    btnEdit = place(new AddRemoveExtension, edit, 30, 345, 23, 20, L | B);
    btnEdit->setToolTip("Edit a URL and its properties");
    ARURL = place(new AddRemoveButtons, edit, 521, 345, 45, 20, R | B);
    ARURL->setToolTip("Add/Remove a URL to your sitemap");
    // The doubled ampersand shows as one "&" and gives the button no mnemonic.
    PushButton5 = button(edit, "Edit Filters && Rescan", 36, 390, 172, 20, L | B);
    PushButton7 = button(edit, "Generate Site Map", 429, 390, 135, 20, R | B);
    PushButton7->setDefault(true);

    // "Publish Sitemap"
    lblSitemapLocation = label(publish, ":", 33, 53, 365, 20, L | T | R, 10);
    btnRevealInFinder = button(publish, "Show In Finder", 410, 53, 154, 20, T | R);
    Separator5 = separator(publish, 31, 83, 533, 1, L | T | R);
    StaticText12 = label(publish,
                         "First upload your Sitemap to your web server by clicking the 'Upload To FTP' button. "
                         "Your site map will automatically be uploaded in the correct location on your web site. "
                         "You can also press the 'Reveal In Finder' and upload your Sitemap manually in a third "
                         "party FTP client.",
                         31, 96, 361, 80, L | T | R);
    BtnUpload = button(publish, "Upload To FTP", 410, 97, 154, 20, T | R);
    Separator2 = separator(publish, 31, 188, 533, 1, L | T | R);
    StaticText13 = label(publish,
                         "Test your sitemap to make sure it works properly. Click the 'Test Sitemap' button to "
                         "ensure that it was uploaded correctly to your web server.",
                         33, 201, 361, 80, L | T | R);
    PushButton1 = button(publish, "Test Sitemap", 410, 201, 154, 20, T | R);
    Separator3 = separator(publish, 31, 300, 533, 1, L | T | R);
    StaticText14 = label(publish,
                         "Notify Google about your Google Sitemap. Click the 'Notify Google' button to "
                         "automatically ping Google so they know your sitemap has been changed.",
                         33, 313, 361, 80, L | T | R);
    btnNotify = button(publish, "Notify Google", 410, 313, 154, 20, T | R);
    Separator4 = separator(publish, 33, 405, 533, 1, L | T | R);

    for (MegaListbox* list : {LBFilters, LBUrlsFound, LBData}) {
        list->UseDoubleClick = false;
        list->setObjectName(list == LBFilters ? "LBFilters" : list == LBUrlsFound ? "LBUrlsFound" : "LBData");
    }

    // Without a place on screen.
    PopOptions = new MegaListPopup(this);
    TMR.SetMode(rt::Timer::ModeOff);
    TMR.SetPeriod(1000);
    // The tester calls back into this window's HTTPTester_ handlers.
    HTTPTester = std::make_unique<HTTPbasicTester>(this);

    // The wizard starts on the Web Site page.
    TabPanel1->SetValue(TabWebSite);
    // The pages get their place inside the panel only when it lays itself out; the controls
    // follow whenever that place changes.
    TabPanel1->widget(0)->parentWidget()->installEventFilter(this);
}

void WNDMain::connectControls() {
    // The new index is ignored.
    connect(TabPanel1, &QTabWidget::currentChanged, this, [this](int) { rt::Guarded([this] { TabPanel1_Change(); }); });
    connect(Tabs, &QPushButton::clicked, this, guardedSlot([this] { Tabs_Action(); }));

    LBFilters->Change = guarded([this] { LBFilters_Change(); });
    // Through guarded, a handler that fails reports false to the list.
    LBFilters->CellClick = guarded([this](int row, int column, int x, int y) { return LBFilters_CellClick(row, column, x, y); });
    LBFilters->CellBackgroundPaint = guarded([this](CellGraphics& g, int row, int column) {
        return LBFilters_CellBackgroundPaint(g, row, column);
    });
    ARFilters->Open = guarded([this] { ARFilters_Open(); });
    ARFilters->Remove = guarded([this] { ARFilters_Remove(); });
    ARFilters->Add = guarded([this] { ARFilters_Add(); });
    connect(PushButton4, &QPushButton::clicked, this, guardedSlot([this] { PushButton4_Action(); }));
    connect(PushButton2, &QPushButton::clicked, this, guardedSlot([this] { PushButton2_Action(); }));

    connect(PushButton3, &QPushButton::clicked, this, guardedSlot([this] { PushButton3_Action(); }));
    LBLLinksChecked->Added = guarded([this](int amount) { LBLLinksChecked_Added(amount); });
    LBLTotalLinks->Added = guarded([this](int amount) { LBLTotalLinks_Added(amount); });

    LBData->DoubleClick = guarded([this] { LBData_DoubleClick(); });
    LBData->CellMouseExit = guarded([this](int row, int column) { LBData_CellMouseExit(row, column); });
    LBData->CellMouseEnter = guarded([this](int row, int column) { LBData_CellMouseEnter(row, column); });
    LBData->CellMouseOut = guarded([this] { LBData_CellMouseOut(); });
    LBData->Change = guarded([this] { LBData_Change(); });
    LBData->CellOptionChange = guarded([this](int row, int column) { LBData_CellOptionChange(row, column); });
    LBData->Open = guarded([this] { LBData_Open(); });
    btnEdit->Open = guarded([this] { btnEdit_Open(); });
    btnEdit->Action = guarded([this] { btnEdit_Action(); });
    ARURL->Open = guarded([this] { ARURL_Open(); });
    ARURL->Remove = guarded([this] { ARURL_Remove(); });
    ARURL->Add = guarded([this] { ARURL_Add(); });
    connect(PushButton5, &QPushButton::clicked, this, guardedSlot([this] { PushButton5_Action(); }));
    connect(PushButton7, &QPushButton::clicked, this, guardedSlot([this] { PushButton7_Action(); }));

    connect(btnRevealInFinder, &QPushButton::clicked, this, guardedSlot([this] { btnRevealInFinder_Action(); }));
    connect(BtnUpload, &QPushButton::clicked, this, guardedSlot([this] { BtnUpload_Action(); }));
    connect(PushButton1, &QPushButton::clicked, this, guardedSlot([this] { PushButton1_Action(); }));
    connect(btnNotify, &QPushButton::clicked, this, guardedSlot([this] { btnNotify_Action(); }));

    // These callbacks are set in the constructor, before Open creates the toolbar.
    HIToolbar1->Error = guarded([this](int32_t code) { HIToolbar1_Error(code); });
    HIToolbar1->ItemClicked = guarded([this](const std::string& id) { HIToolbar1_ItemClicked(id); });
    HIToolbar1->ItemCreated = guarded([this](macos::HIToolbarItem& item) { return HIToolbar1_ItemCreated(item); });
    HIToolbar1->DefaultItems = guarded([this](std::vector<std::string>& ids) { HIToolbar1_DefaultItems(ids); });

    TMR.AbortCheck = guarded([this] { TMR_AbortCheck(); });
    TMR.OnAction = guarded([this] { TMR_Action(); });
    // This reports a scan that ended without the user stopping it.
    mScan.StoppedByItself = guarded([this] { scanStoppedByItself(); });

    // "Edit" is available exactly while a page of the list is selected.
    btnEdit->setEnabled(false);
    // This keeps the Edit button in step with every change of selection.
    connect(LBData, &MegaListbox::itemSelectionChanged, this,
            [this] { btnEdit->setEnabled(LBData->SelCount() > 0); });

    // The rule list and the filter list always have the same rows: emptying the rules empties
    // the list.
    mFilter::SetFilterListClearer([this] { LBFilters->DeleteAllRows(); });
}

void WNDMain::setTabOrder() {
    // Only controls on the same page are chained. The rest keep their creation order.
    QWidget::setTabOrder(txtURLToCheck, Tabs);
    QWidget::setTabOrder(LBFilters, PushButton4);
    QWidget::setTabOrder(PushButton4, PushButton2);
    QWidget::setTabOrder(LBUrlsFound, PushButton3);
    QWidget::setTabOrder(LBData, PushButton5);
    QWidget::setTabOrder(PushButton5, PushButton7);
    QWidget::setTabOrder(btnRevealInFinder, BtnUpload);
    QWidget::setTabOrder(BtnUpload, PushButton1);
    QWidget::setTabOrder(PushButton1, btnNotify);
}

void WNDMain::relayout() {
    // Example: content 700 wide gives dw = 100. A control anchored left and right grows by 100,
    // one anchored only right moves 100 to the right, and any other control keeps its place.
    const int dw = mContent->width() - kLayoutWidth;
    const int dh = mContent->height() - kLayoutHeight;
    for (const Placed& p : mPlaced) {
        // Entries whose control no longer exists are skipped.
        if (!p.control) continue;
        QRect r = p.bounds;
        if ((p.anchors & L) && (p.anchors & R)) r.setWidth(r.width() + dw);
        else if (p.anchors & R) r.moveLeft(r.left() + dw);
        if ((p.anchors & T) && (p.anchors & B)) r.setHeight(r.height() + dh);
        else if (p.anchors & B) r.moveTop(r.top() + dh);
        QWidget* parent = p.control->parentWidget();
        // Example: for a page at (20, 40) in the content, a label designed at (30, 47) is set to
        // (10, 7) in the page.
        QPoint origin = parent == mContent ? QPoint(0, 0) : parent->mapTo(mContent, QPoint(0, 0));
        p.control->setGeometry(r.translated(-origin));
    }
    // The filter list's widths are "30,35%": the delete icon's column is fixed, the action takes
    // a share of the list, the condition the rest.
    if (LBFilters) {
        LBFilters->setColumnWidth(0, 30);
        // Integer arithmetic: a 535-pixel list with a 1-pixel frame gives (535 - 2) * 35 / 100 =
        // 186. The condition column stretches over the rest.
        LBFilters->setColumnWidth(1, (LBFilters->width() - 2 * LBFilters->frameWidth()) * 35 / 100);
    }
}

void WNDMain::resizeEvent(QResizeEvent* e) {
    // The base class runs first so the content already has its new size.
    SmoothWindow::resizeEvent(e);
    relayout();
}

void WNDMain::showEvent(QShowEvent* e) {
    // The base class runs first so the sizes are current when the window first shows.
    SmoothWindow::showEvent(e);
    relayout();
}

bool WNDMain::eventFilter(QObject* watched, QEvent* e) {
    // The event is still passed to the base class, so nothing is swallowed here.
    if (e->type() == QEvent::Move || e->type() == QEvent::Resize || e->type() == QEvent::LayoutRequest) relayout();
    return SmoothWindow::eventFilter(watched, e);
}

// --- Opening and closing -----------------------------------------------------------------------

void WNDMain::Open() {
    try {
        // The semaphore allows one holder at a time.
        cs = std::make_unique<rt::Semaphore>(1);
        Resources::LoadDeleteIcon();
        Init();
        // Without a native toolbar the window still opens, sized to its content.
        if (!HIToolbar1->Create(this, barIdentifier(), App::ApplicationIdentifier())) {
            fitContent();
            return;
        }
        HIToolbar1->IsCustomizable(true);
        // These identifiers are what the customize sheet can offer. The flexible space is
        // registered twice because it appears twice in the list.
        for (const std::string& id :
             {std::string(hitoolbox::kHIToolbarCustomizeIdentifier), std::string(hitoolbox::kHIToolbarSeparatorIdentifier),
              std::string(hitoolbox::kHIToolbarSpaceIdentifier), std::string(hitoolbox::kHIToolbarFlexibleSpaceIdentifier),
              itemIdentifier("new"), itemIdentifier("open"), std::string(hitoolbox::kHIToolbarFlexibleSpaceIdentifier),
              itemIdentifier("prefs"), itemIdentifier("help")})
            HIToolbar1->RegisterToolbarItem(id);
        // The bar starts with the same items HIToolbar1_DefaultItems gives, plus the customize
        // item at the end.
        for (const std::string& id :
             {itemIdentifier("new"), itemIdentifier("open"), std::string(hitoolbox::kHIToolbarFlexibleSpaceIdentifier),
              itemIdentifier("prefs"), itemIdentifier("help"), std::string(hitoolbox::kHIToolbarCustomizeIdentifier)})
            HIToolbar1->AppendItem(id);
        fitContent();
    } catch (...) {
        // Any error from these steps is passed on with the name of this method.
        RuntimeExceptionPlus::Cascade("WNDMain.Open");
    }
}

void WNDMain::fitContent() {
    // The laid-out size is the content's; the toolbar comes on top of it.
    if (QLayout* l = layout()) l->activate();
    // Example: if the window is 600 x 500 and the content 600 x 441, chrome is 0 x 59 and the
    // window becomes 600 x 500 again, leaving the content at its design size.
    const QSize chrome = size() - mContent->size();
    resize(kLayoutWidth + chrome.width(), kLayoutHeight + chrome.height());
}

void WNDMain::Close() {
    // A scan still going stops with the window: what it fetched is committed and its project
    // file closed, and nothing of it outlives the window it reports to.
    mScan.End();
    // Destroy is called only if the toolbar object exists.
    if (HIToolbar1) HIToolbar1->Destroy();
}

void WNDMain::closeEvent(QCloseEvent* e) {
    // mClosing makes Close and Quit run only once. Any later close event is just accepted.
    if (!mClosing) {
        mClosing = true;
        Close();
        // The window lives as long as the program: closing it quits, which saves the
        // preferences.
        if (App* app = App::Instance()) app->Quit();
    }
    e->accept();
}

// --- Navigation ----------------------------------------------------------------------------------

void WNDMain::GoToNextPanel() {
    int32_t current = TabPanel1->Value();
    // On the last page nothing happens.
    if (current + 1 >= kTabCount) return;
    TabPanel1->SetEnabled(current, false);
    TabPanel1->SetEnabled(current + 1, true);
    TabPanel1->SetValue(current + 1);
}

// This assumes there is a previous page: its only caller is the Back button on the Filters page.
void WNDMain::GoToPreviousPanel() {
    int32_t current = TabPanel1->Value();
    TabPanel1->SetEnabled(current, false);
    TabPanel1->SetEnabled(current - 1, true);
    TabPanel1->SetValue(current - 1);
}

void WNDMain::GoToPanel(int32_t index) {
    TabPanel1->SetEnabled(TabPanel1->Value(), false);
    TabPanel1->SetValue(index);
    TabPanel1->SetEnabled(index, true);
}

void WNDMain::TabPanel1_Change() {}

void WNDMain::Tabs_Action() {
    // The wizard moves on only when a new sitemap could be started.
    if (CreateNewSiteMap()) GoToNextPanel();
}

void WNDMain::PushButton4_Action() { GoToPreviousPanel(); }

void WNDMain::PushButton5_Action() { GoToPanel(TabFilters); }

// --- Keys ------------------------------------------------------------------------------------------

QPushButton* WNDMain::DefaultButton() const {
    // The Pages Found and Publish pages have no default button.
    switch (TabPanel1->Value()) {
    case TabWebSite: return Tabs;
    case TabFilters: return PushButton2;
    case TabEditLinks: return PushButton7;
    default: return nullptr;
    }
}

QPushButton* WNDMain::CancelButton() const {
    return TabPanel1->Value() == TabPagesFound ? PushButton3 : nullptr;
}

void WNDMain::keyPressEvent(QKeyEvent* e) {
    // Keys pressed with Command, Option, Control or Shift go to the base class unchanged.
    if (e->modifiers() == Qt::NoModifier || e->modifiers() == Qt::KeypadModifier) {
        QPushButton* target = nullptr;
        switch (e->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter: target = DefaultButton(); break;
        case Qt::Key_Escape: target = CancelButton(); break;
        default: break;
        }
        if (target) {
            // The key is consumed even when the button is disabled or hidden, so Return or Escape
            // never falls through to the base class.
            if (target->isEnabled() && target->isVisibleTo(this)) target->click();
            e->accept();
            return;
        }
    }
    SmoothWindow::keyPressEvent(e);
}

// --- Toolbar ---------------------------------------------------------------------------------------

void WNDMain::HIToolbar1_DefaultItems(std::vector<std::string>& identifiers) {
    // These are appended to whatever the caller's vector already holds.
    identifiers.push_back(itemIdentifier("new"));
    identifiers.push_back(itemIdentifier("open"));
    identifiers.push_back(hitoolbox::kHIToolbarFlexibleSpaceIdentifier);
    identifiers.push_back(itemIdentifier("prefs"));
    identifiers.push_back(itemIdentifier("help"));
}

bool WNDMain::HIToolbar1_ItemCreated(macos::HIToolbarItem& item) {
    std::string id = item.Identifier();
    // All four entries are checked, ignoring case. An identifier matching none is left as it is.
    for (const OwnItem& own : kOwnItems) {
        if (!equalsIgnoringCase(id, itemIdentifier(own.name))) continue;
        item.Caption(own.caption);
        item.SetImage(ToolbarPicture(own.picture, own.mask));
        item.Enabled(true);
    }
    // True for any identifier under the bar's prefix, whether or not it matched an entry above,
    // and false for every other identifier.
    return beginsWithIgnoringCase(id, barIdentifier());
}

void WNDMain::HIToolbar1_ItemClicked(const std::string& identifier) {
    // New resets the window through Init.
    if (equalsIgnoringCase(identifier, itemIdentifier("new"))) Init();
    else if (equalsIgnoringCase(identifier, itemIdentifier("open"))) {
        if (App* app = App::Instance()) app->OPenSiteMapFile();
    } else if (equalsIgnoringCase(identifier, itemIdentifier("prefs"))) WNDPreferences::Instance()->ShowMe();
    else if (equalsIgnoringCase(identifier, itemIdentifier("help"))) {
        if (App* app = App::Instance()) app->OpenHelp();
    }
}

void WNDMain::HIToolbar1_Error(int32_t code) {
    // Code 0 shows nothing. Any other code is shown as its number.
    if (code != 0) rt::Alerts::MsgBox(std::to_string(code));
}

// The picture starts white, and so does the mask, which means nothing shows until the mask is
// drawn.
PicturePtr WNDMain::ToolbarPicture(int pictureID, int maskID) {
    // Our own drawings, 32 x 32: the picture in colour and its mask (black shows, white hides).
    constexpr int S = 32;
    QImage pixels(S, S, QImage::Format_RGB32);
    pixels.fill(Qt::white);
    QImage mask(S, S, QImage::Format_RGB32);
    mask.fill(Qt::white);
    QPainterPath shape;
    QPainter p(&pixels);
    p.setRenderHint(QPainter::Antialiasing);
    QPen outline(QColor(60, 60, 60), 1.5);
    // Any number other than 128, 134 and 132 draws the Help picture.
    switch (pictureID) {
    case 128: {   // New: a sheet with a folded corner and a green plus
        QPainterPath sheet;
        sheet.moveTo(7, 3);
        sheet.lineTo(20, 3);
        sheet.lineTo(26, 9);
        sheet.lineTo(26, 29);
        sheet.lineTo(7, 29);
        sheet.closeSubpath();
        p.setPen(outline);
        p.setBrush(QColor(250, 250, 250));
        p.drawPath(sheet);
        p.drawLine(QPointF(20, 3), QPointF(20, 9));
        p.drawLine(QPointF(20, 9), QPointF(26, 9));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(40, 160, 60));
        p.drawEllipse(QRectF(15, 17, 14, 14));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(21, 19.5, 2, 9));
        p.drawRect(QRectF(17.5, 23, 9, 2));
        // The mask shape is the sheet's outline plus the disc.
        shape = sheet;
        shape.addEllipse(QRectF(15, 17, 14, 14));
        break;
    }
    case 134: {   // Open: a folder, its flap open
        QPainterPath back;
        back.moveTo(3, 8);
        back.lineTo(11, 8);
        back.lineTo(14, 11);
        back.lineTo(27, 11);
        back.lineTo(27, 27);
        back.lineTo(3, 27);
        back.closeSubpath();
        QPainterPath flap;
        flap.moveTo(3, 27);
        flap.lineTo(8, 15);
        flap.lineTo(31, 15);
        flap.lineTo(27, 27);
        flap.closeSubpath();
        p.setPen(outline);
        p.setBrush(QColor(90, 150, 220));
        p.drawPath(back);
        p.setBrush(QColor(140, 190, 240));
        p.drawPath(flap);
        // The mask covers the back and the flap together.
        shape = back.united(flap);
        break;
    }
    case 132: {   // Preferences: two sliders
        p.setPen(QPen(QColor(80, 80, 80), 2.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(5, 11), QPointF(27, 11));
        p.drawLine(QPointF(5, 22), QPointF(27, 22));
        p.setPen(outline);
        p.setBrush(QColor(230, 150, 40));
        p.drawEllipse(QRectF(17, 6, 10, 10));
        p.drawEllipse(QRectF(6, 17, 10, 10));
        // The mask areas are larger than the drawn lines and knobs, so their edges and outlines
        // stay visible.
        shape.addRect(QRectF(3, 9, 26, 4));
        shape.addRect(QRectF(3, 20, 26, 4));
        shape.addEllipse(QRectF(16, 5, 12, 12));
        shape.addEllipse(QRectF(5, 16, 12, 12));
        break;
    }
    default: {   // Help: a question mark in a blue disc
        p.setPen(outline);
        p.setBrush(QColor(50, 110, 200));
        p.drawEllipse(QRectF(3, 3, 26, 26));
        QFont f;
        f.setPixelSize(20);
        f.setBold(true);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(QRectF(3, 3, 26, 26), Qt::AlignCenter, "?");
        // The mask disc is 2 pixels wider than the drawn one, so the outline is covered.
        shape.addEllipse(QRectF(2, 2, 28, 28));
        break;
    }
    }
    p.end();
    QPainter m(&mask);
    m.setRenderHint(QPainter::Antialiasing);
    // The pen covers the outline's width around the filled shape.
    m.setPen(QPen(Qt::black, 1.5));
    m.setBrush(Qt::black);
    m.drawPath(shape);
    m.end();
    (void)maskID;
    auto picture = std::make_shared<Picture>(pixels);
    // The mask is drawn into the picture's mask at its origin. Both images are 32 x 32, so it
    // covers the whole picture.
    picture->DrawIntoMask(Picture(mask), 0, 0);
    return picture;
}
