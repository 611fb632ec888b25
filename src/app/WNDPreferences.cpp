/*
 * Builds the non-modal preferences window and moves settings between its controls and the
 * Preferences store. The constructor lays out two tab pages in window coordinates through place
 * and label, then calls Open, which reads the file and overwrites the constructor's starting
 * values with the stored ones. Save writes every control back, saves the file and closes. The
 * window is deleted on close; sInstance is cleared then, so the next Instance call builds a new
 * window that reads the file again. showEvent calls placeTabControls to move the page controls
 * once the tab panel has laid out its pages.
 */
#include "app/WNDPreferences.h"

#include <QCloseEvent>
#include <QFont>
#include <QKeyEvent>
#include <algorithm>
#include <limits>

#include "app/core/Preferences.h"
#include "platform/runtime/Text.h"

// A QPointer becomes null by itself when the window it points to is deleted, so Instance never
// hands back a deleted window.
QPointer<WNDPreferences> WNDPreferences::sInstance;

namespace {

constexpr int kLabelSize = 12;   // pixels, like the rest of the program's dialogs
constexpr int kHelpSize = 10;

void setPixelSize(QWidget* w, int size) {
    QFont f = w->font();
    f.setPixelSize(size);
    w->setFont(f);
}

// A stored list position from a hand-edited file may lie outside the list; the nearest end
// of the list is shown instead, so the window always opens with a valid choice.
void selectPosition(QComboBox* menu, int32_t position) {
    // Example: a stored 14 on the eleven-item priority menu selects index 10, and a stored -3
    // selects index 0.
    menu->setCurrentIndex(std::clamp<int32_t>(position, 0, menu->count() - 1));
}

// The text of a numeric field as a whole number of the stored width: an empty or
// non-numeric text gives 0, a fraction is dropped.
int32_t wholeNumber(NumbField* field) {
    int64_t v = rt::ValInt(field->Text().toStdString());
    // The 64-bit parse is narrowed only after clamping, so an oversized entry such as "5000000000"
    // is stored as 2147483647 instead of wrapping around.
    return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                       std::numeric_limits<int32_t>::max()));
}

}  // namespace

WNDPreferences* WNDPreferences::Instance() {
    if (!sInstance) sInstance = new WNDPreferences();
    return sInstance;
}

WNDPreferences* WNDPreferences::Existing() { return sInstance; }

void WNDPreferences::ShowMe() {
    show();
    raise();
    activateWindow();
}

// Subtracting mPageOrigin turns window coordinates into page coordinates. Example: while the
// origin is the panel's corner (20,4), a control given at (43,40) goes to (23,36) on its page.
template <class W>
W* WNDPreferences::place(W* control, QWidget* page, int left, int top, int width, int height) {
    control->setParent(page);
    control->setGeometry(left - mPageOrigin.x(), top - mPageOrigin.y(), width, height);
    return control;
}

QLabel* WNDPreferences::label(QWidget* page, const QString& text, int left, int top, int width,
                              int height, int pixelSize) {
    auto* l = new QLabel(text);
    l->setTextFormat(Qt::PlainText);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Only the multi-line help and intro texts, which are 27 to 37 pixels high, wrap; the 20-pixel
    // single-line labels do not.
    l->setWordWrap(height > 20);
    setPixelSize(l, pixelSize);
    if (pixelSize == kHelpSize) {
        // The help texts were sized for a narrow face; a condensed one keeps their lines
        // inside the space they have.
        QFont f = l->font();
        f.setStretch(QFont::SemiCondensed);
        l->setFont(f);
    }
    return place(l, page, left, top, width, height);
}

WNDPreferences::WNDPreferences() : SmoothWindow(nullptr) {
    // The window is deleted when it closes, so each opening after a close builds it anew.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("Preferences");
    mContent = new QWidget(this);
    setCentralWidget(mContent);
    setFixedSize(558, 320);

    TabPanel1 = new EnhanceTabPanel(mContent);
    auto* general = new QWidget;
    auto* spidering = new QWidget;
    TabPanel1->addTab(general, "General Settings");
    TabPanel1->addTab(spidering, "Link Spidering");
    TabPanel1->setGeometry(20, 4, 516, 272);
    // The panel lays out its pages only once it is shown; until then the controls below are
    // placed as if the pages began at the panel's corner, and showEvent moves them.
    mPageOrigin = TabPanel1->pos();

    StaticText4 = label(general,
                        "The following settings will be applied by default to the URLs that do not have "
                        "the property set. Filters will override these settings.",
                        43, 40, 471, 34, kLabelSize);
    StaticText3 = label(general, "Default Priority:", 48, 86, 100, 20, kLabelSize);
    popDefaultPriority = place(new QComboBox, general, 228, 86, 241, 20);
    // Eleven items from "0.0" to "1.0" in steps of 0.1; index 5 is "0.5". Save stores this text as
    // the priority.
    for (int i = 0; i <= 10; ++i) popDefaultPriority->addItem(QString::number(i / 10.0, 'f', 1));
    popDefaultPriority->setCurrentIndex(5);
    StaticText5 = label(general, "Default Change Frequency:", 48, 114, 168, 20, kLabelSize);
    PopDefaultFreq = place(new QComboBox, general, 228, 114, 241, 20);
    // The first, empty item stands for no change frequency.
    PopDefaultFreq->addItems({"", "always", "hourly", "daily", "weekly", "monthly", "yearly", "never"});
    PopDefaultFreq->setCurrentIndex(0);
    StaticText6 = label(general, "Default Modified Date:", 48, 144, 161, 20, kLabelSize);
    BVLEnterDate = place(new SelectDateBevel, general, 228, 144, 241, 20);
    BVLEnterDate->setText(Preferences::Defaults::DefaultDateCaption);
    BVLEnterDate->setAutoDefault(false);
    chkCheckUpdate = place(new QCheckBox("Check For New Versions On Open"), general, 50, 198, 240, 20);

    StaticText7 = label(spidering,
                        "The following settings are used when your web site is crawled for links. ", 43,
                        40, 471, 34, kLabelSize);
    StaticText1 = label(spidering, "Max Connections:", 48, 72, 109, 20, kLabelSize);
    popMaxConnections = place(new QComboBox, spidering, 169, 72, 80, 20);
    for (int n = Preferences::kMinConnections; n <= Preferences::kMaxConnections; ++n) popMaxConnections->addItem(QString::number(n));
    // Open maps a stored connection count to a position by subtracting 2, so a stored 8 lands on
    // index 6.
    popMaxConnections->setCurrentIndex(6);
    StaticText8 = label(spidering,
                        "Set the Maximum number of connections to use when scanning your web site for "
                        "links. Specifying a higher number of connections will be faster but requires "
                        "much more CPU time. Set a lower number if you want to gather links in the "
                        "background.",
                        48, 97, 472, 37, kHelpSize);
    StaticText2 = label(spidering, "Timeout After:", 48, 144, 109, 20, kLabelSize);
    TXTTimeout = place(new NumbField, spidering, 169, 141, 80, 22);
    TXTTimeout->setText("5");
    StaticText9 = label(spidering, "seconds", 255, 144, 71, 20, kLabelSize);
    StaticText10 = label(spidering,
                         "Specify the number of seconds you would like each connection to wait for a "
                         "successful response. If no connection can be established after the above "
                         "seconds the web page will be considered unaccessible and not added to your "
                         "sitemap.",
                         48, 170, 472, 37, kHelpSize);
    StaticText11 = label(spidering, "Connection Delay:", 48, 217, 117, 20, kLabelSize);
    TXTDelay = place(new NumbField, spidering, 169, 215, 80, 22);
    TXTDelay->setText("125");
    StaticText12 = label(spidering, "ms", 255, 217, 71, 20, kLabelSize);
    StaticText13 = label(spidering,
                         "Specify the delay between connections above. A shorter delay will result in a "
                         "faster scan but may use up more resources on your website. Lengthen the delay "
                         "to ease the burden on your site.",
                         48, 242, 472, 27, kHelpSize);

    PushButton2 = new QPushButton("Cancel", mContent);
    PushButton2->setGeometry(386, 285, 69, 20);
    PushButton2->setAutoDefault(false);
    PushButton1 = new QPushButton("Save", mContent);
    PushButton1->setGeometry(467, 285, 69, 20);
    PushButton1->setAutoDefault(false);
    // Only Save is the default button; both have autoDefault off, so Return does not trigger
    // Cancel while Cancel has focus.
    PushButton1->setDefault(true);

    for (QWidget* w : std::initializer_list<QWidget*>{popDefaultPriority, PopDefaultFreq, BVLEnterDate,
                                                       chkCheckUpdate, popMaxConnections, TXTTimeout,
                                                       TXTDelay, PushButton1, PushButton2})
        setPixelSize(w, kLabelSize);

    TabPanel1->SetValue(0);
    connect(PushButton1, &QPushButton::clicked, this, [this] { PushButton1_Action(); });
    connect(PushButton2, &QPushButton::clicked, this, [this] { PushButton2_Action(); });

    // The controls open before the window does.
    TXTTimeout->OpenControl();
    TXTDelay->OpenControl();
    // Called last, so the stored settings replace the starting values set above.
    Open();
}

void WNDPreferences::Open() {
    using namespace Preferences;
    SetMinimizeButton(false);
    // Every opening shows what the file holds, not what memory holds.
    Load();
    // The menu position is stored as well as the value, and the window restores the menu from the
    // position alone.
    selectPosition(popDefaultPriority, IntegerValue(Keys::DefaultPriorityListIndex,
                                                    Defaults::DefaultPriorityListIndex));
    selectPosition(PopDefaultFreq, IntegerValue(Keys::DefaultFrequencyListIndex,
                                                Defaults::DefaultFrequencyListIndex));
    std::string date = StringValue(Keys::DefaultDate, Defaults::DefaultDateCaption);
    // An empty stored date is no date: the button shows its invitation.
    BVLEnterDate->setText(QString::fromStdString(date.empty() ? Defaults::DefaultDateCaption : date));
    chkCheckUpdate->setChecked(BooleanValue(Keys::CheckVersion, Defaults::CheckVersion));
    // The count is shifted down by 2 to give a menu position; selectPosition clamps it if the
    // result falls outside the list.
    selectPosition(popMaxConnections, IntegerValue(Keys::MaxConnections, Defaults::MaxConnections) - 2);
    TXTTimeout->setText(QString::number(IntegerValue(Keys::Timeout, Defaults::Timeout)));
    TXTDelay->setText(QString::number(IntegerValue(Keys::Delay, Defaults::Delay)));
}

void WNDPreferences::PushButton1_Action() {
    using namespace Preferences;
    SetIntegerValue(Keys::DefaultPriorityListIndex, popDefaultPriority->currentIndex());
    // The number is read from the shown text, so "0.5" is stored as 0.5.
    SetDoubleValue(Keys::DefaultPriority, rt::Val(popDefaultPriority->currentText().toStdString()));
    SetIntegerValue(Keys::DefaultFrequencyListIndex, PopDefaultFreq->currentIndex());
    SetStringValue(Keys::DefaultFrequency, PopDefaultFreq->currentText().toStdString());
    // Leaving the button untouched keeps whatever date is stored.
    std::string caption = BVLEnterDate->text().toStdString();
    // The comparison ignores case, so a caption that differs from the invitation only in case also
    // counts as no date chosen.
    if (!rt::EqualsIgnoreCase(caption, Defaults::DefaultDateCaption)) SetStringValue(Keys::DefaultDate, caption);
    SetBooleanValue(Keys::CheckVersion, chkCheckUpdate->isChecked());
    // The count is read from the shown text, not from the menu position, so it is the number the
    // user saw.
    SetIntegerValue(Keys::MaxConnections, int32_t(rt::ValInt(popMaxConnections->currentText().toStdString())));
    SetIntegerValue(Keys::Timeout, wholeNumber(TXTTimeout));
    SetIntegerValue(Keys::Delay, wholeNumber(TXTDelay));
    // A failed write is kept in pLastError; the settings stay in memory and are written
    // again at quit.
    Save();
    close();
}

void WNDPreferences::PushButton2_Action() { close(); }

void WNDPreferences::placeTabControls() {
    // The parent of the first page is the container that holds all pages, so its position is where
    // every page begins.
    QWidget* pages = TabPanel1->widget(0)->parentWidget();
    QPoint origin = TabPanel1->pos() + pages->pos();
    // Returns early when the pages have not moved, so later shows do nothing.
    if (origin == mPageOrigin) return;
    // Example: if the pages begin at (22,30) instead of (20,4), the shift is (-2,-26), and a
    // control at (23,36) moves to (21,10). That puts it back at window position (43,40).
    QPoint shift = mPageOrigin - origin;
    for (int i = 0; i < TabPanel1->count(); ++i)
        for (QWidget* control : TabPanel1->widget(i)->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            control->move(control->pos() + shift);
    mPageOrigin = origin;
}

void WNDPreferences::showEvent(QShowEvent* e) {
    SmoothWindow::showEvent(e);
    // The tab panel has laid out its pages by now (children are shown first).
    placeTabControls();
}

void WNDPreferences::closeEvent(QCloseEvent* e) {
    // Checked against this window so that closing never clears the pointer to another window. Once
    // cleared, the next Instance call builds a fresh window.
    if (sInstance == this) sInstance = nullptr;
    // Accepting lets the close go ahead, and the window is then deleted.
    e->accept();
}

void WNDPreferences::keyPressEvent(QKeyEvent* e) {
    // A keypad Enter carries KeypadModifier, so it is accepted here just like Return; any other
    // modifier combination passes the key on unchanged.
    if (e->modifiers() == Qt::NoModifier || e->modifiers() == Qt::KeypadModifier) {
        switch (e->key()) {
        case Qt::Key_Escape: PushButton2->click(); return;
        case Qt::Key_Return:
        case Qt::Key_Enter: PushButton1->click(); return;
        default: break;
        }
    }
    SmoothWindow::keyPressEvent(e);
}
