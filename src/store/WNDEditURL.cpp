#include "store/WNDEditURL.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <charconv>
#include <cmath>

#include "platform/runtime/Text.h"

QPointer<WNDEditURL> WNDEditURL::sInstance;

WNDEditURL* WNDEditURL::Instance() {
    if (!sInstance) sInstance = new WNDEditURL();
    return sInstance;
}

WNDEditURL* WNDEditURL::Existing() { return sInstance; }

WNDEditURL::WNDEditURL(QWidget* parent) : SmoothDialog(parent) {
    setWindowTitle("Edit URL");
    setFixedSize(471, 150);

    StaticText1 = new QLabel("URL:", this);
    StaticText1->setGeometry(20, 14, 100, 20);
    TXTURL = new selectAllField(this);
    TXTURL->setGeometry(54, 13, 397, 21);

    StaticText2 = new QLabel("Date Modified:", this);
    StaticText2->setGeometry(20, 46, 100, 20);
    BVLModifiedDate = new SelectDateBevel(this);
    BVLModifiedDate->setGeometry(113, 44, 338, 22);
    BVLModifiedDate->setText("Enter Date");
    BVLModifiedDate->setAutoDefault(false);

    StaticText3 = new QLabel("Priority:", this);
    StaticText3->setGeometry(20, 78, 100, 20);
    popPriority = new QComboBox(this);
    popPriority->setGeometry(113, 78, 80, 20);
    popPriority->addItems({"0.0", "0.1", "0.2", "0.3", "0.4", "0.5", "0.6", "0.7", "0.8", "0.9", "1.0"});
    popPriority->setCurrentIndex(-1);

    StaticText4 = new QLabel("Change Frequency:", this);
    StaticText4->setGeometry(232, 78, 121, 20);
    popFrequency = new QComboBox(this);
    popFrequency->setGeometry(354, 78, 97, 20);
    popFrequency->addItems({"always", "hourly", "daily", "weekly", "monthly", "yearly", "never"});
    popFrequency->setCurrentIndex(-1);

    PushButton2 = new QPushButton("Cancel", this);
    PushButton2->setGeometry(301, 115, 69, 20);
    PushButton2->setAutoDefault(false);
    BTNOK = new QPushButton("OK", this);
    BTNOK->setGeometry(382, 115, 69, 20);
    BTNOK->setDefault(true);
    BTNOK->setEnabled(false);

    connect(TXTURL, &QLineEdit::textChanged, this, [this] { TXTURL_TextChange(); });
    connect(BTNOK, &QPushButton::clicked, this, [this] { BTNOK_Action(); });
    connect(PushButton2, &QPushButton::clicked, this, [this] { PushButton2_Action(); });
    TXTURL->setFocus();
}

void WNDEditURL::TXTURL_TextChange() { BTNOK->setEnabled(!TXTURL->text().isEmpty()); }

void WNDEditURL::BTNOK_Action() {
    if (TXTURL->text().isEmpty()) return;   // no entry without a URL
    OK = true;
    // Hiding ends the modal wait; the sheet stays open until the caller has read the entry.
    hide();
}

void WNDEditURL::PushButton2_Action() {
    // Cancel closes the sheet for everyone: the accessor makes a fresh one next time. The
    // object itself goes only when the caller closes it, so the caller's pointer stays good.
    OK = false;
    u.reset();
    if (sInstance == this) sInstance = nullptr;
    hide();
}

void WNDEditURL::choose(QComboBox* menu, const std::string& value) {
    menu->setCurrentIndex(-1);
    if (value.empty()) return;
    for (int i = 0; i < menu->count(); ++i) {
        if (rt::EqualsIgnoreCase(menu->itemText(i).toStdString(), value)) {
            menu->setCurrentIndex(i);
            return;
        }
    }
}

namespace {
// The whole text as a number, or nothing when any of it is not part of one.
std::optional<double> wholeNumber(const std::string& text) {
    double value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}
}  // namespace

void WNDEditURL::choosePriority(const std::string& value) {
    choose(popPriority, value);
    // A priority stored from a number ("1", "0.50") means the same as the menu's "1.0" or
    // "0.5"; without this match OK would store the empty text and lose it. The not-set marker
    // "0" stays unchosen.
    if (popPriority->currentIndex() >= 0 || value == "0") return;
    std::optional<double> wanted = wholeNumber(value);
    if (!wanted) return;
    for (int i = 0; i < popPriority->count(); ++i) {
        std::optional<double> entry = wholeNumber(popPriority->itemText(i).toStdString());
        if (entry && std::fabs(*entry - *wanted) < 1e-9) {
            popPriority->setCurrentIndex(i);
            return;
        }
    }
}

URLitem WNDEditURL::readControls() const {
    URLitem item;
    item.URL = TXTURL->text().toStdString();
    item.Priority = popPriority->currentIndex() < 0 ? std::string() : popPriority->currentText().toStdString();
    item.Frequency = popFrequency->currentIndex() < 0 ? std::string() : popFrequency->currentText().toStdString();
    if (BVLModifiedDate->DateModified) item.Modified(*BVLModifiedDate->DateModified);
    item.ID = Id;
    return item;
}

void WNDEditURL::runModal(QWidget* parent) {
    OK = false;
    u.reset();
    if (parent && parentWidget() != parent) setParent(parent, Qt::Dialog);
    setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    QPointer<WNDEditURL> guard(this);
    mWaiting = true;
    exec();
    if (!guard) return;   // the parent went away with the sheet
    mWaiting = false;
    // The entry is read from the controls as they are when the wait ends.
    if (OK) u = readControls();
}

void WNDEditURL::AddURL(QWidget* parent) {
    Id = 0;
    runModal(parent);
}

void WNDEditURL::EditURL(const URLitem& item, QWidget* parent) {
    TXTURL->setText(QString::fromStdString(item.URL));
    Id = item.ID;
    choosePriority(item.Priority);
    choose(popFrequency, item.Frequency);
    if (item.InternalDate) BVLModifiedDate->SetDate(std::make_shared<rt::Date>(*item.InternalDate));
    runModal(parent);
}

void WNDEditURL::closeEvent(QCloseEvent* e) {
    if (mWaiting) {
        // The window's close box during the wait counts as Cancel; the caller still holds
        // the sheet and closes it when it is done.
        PushButton2_Action();
        e->ignore();
        return;
    }
    if (sInstance == this) sInstance = nullptr;
    e->accept();
    deleteLater();
}

void WNDEditURL::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        PushButton2->click();
        return;
    }
    SmoothDialog::keyPressEvent(e);
}
