/*
 * A date pop-up and the button that opens it. SelectDateBevel::Pick fetches the single
 * WNDSelectDate through Instance, hands it a copy of the held date, and GetDate runs a nested
 * event loop that ends when the window is hidden: by its close button, by losing activation, or by
 * the caller. The calendar's mouse callbacks and the step buttons set mPicked, which GetDate
 * returns, while TheDate carries the calendar's date out. Pick deletes the pop-up afterwards, and
 * sInstance, a QPointer, then reads null, so the next click builds a new one.
 */
#include "controls/DatePicker.h"

#include <QApplication>
#include <QCursor>
#include <QEventLoop>
#include <QHideEvent>

// QPointer clears this when the window is deleted, which is what lets Instance make a fresh pop-up
// after Pick deletes the old one.
QPointer<WNDSelectDate> WNDSelectDate::sInstance;

WNDSelectDate* WNDSelectDate::Instance() {
    if (!sInstance) sInstance = new WNDSelectDate();
    return sInstance;
}

WNDSelectDate* WNDSelectDate::Existing() { return sInstance; }

WNDSelectDate::WNDSelectDate() : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint) {
    setObjectName("WNDSelectDate");
    setWindowTitle(QStringLiteral("Select Date"));
    setFixedSize(170, 198);
    QFont f = font();
    f.setPixelSize(12);   // the layout was made for 12-pixel text
    // Both helpers give each control they make the 12-pixel font and no focus, so keyboard focus
    // never moves into the pop-up's parts.
    auto bevel = [this, &f](const char* name, const QString& caption, int l, int t, int w, int h) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(name);
        b->setFont(f);
        b->setGeometry(l, t, w, h);
        b->setFocusPolicy(Qt::NoFocus);
        return b;
    };
    auto field = [this, &f](const char* name, int l, int t, int w, int h) {
        auto* e = new QLineEdit(this);
        e->setObjectName(name);
        e->setFont(f);
        e->setReadOnly(true);
        e->setAlignment(Qt::AlignCenter);
        e->setGeometry(l, t, w, h);
        e->setFocusPolicy(Qt::NoFocus);
        return e;
    };
    BevelButton5 = bevel("BevelButton5", QString(), 3, 3, 10, 10);
    BevelButton4 = bevel("BevelButton4", QStringLiteral("..."), 20, 14, 24, 22);
    TXTMONTH = field("TXTMONTH", 48, 14, 74, 22);
    BevelButton3 = bevel("BevelButton3", QStringLiteral("..."), 126, 14, 24, 22);
    MiniCalendar1 = new MiniCalendar(this);
    MiniCalendar1->setObjectName("MiniCalendar1");
    MiniCalendar1->move(20, 44);
    BevelButton2 = bevel("BevelButton2", QStringLiteral("..."), 20, 167, 24, 22);
    TXTYear = field("TXTYear", 48, 167, 74, 22);
    BevelButton1 = bevel("BevelButton1", QStringLiteral("..."), 126, 167, 24, 22);

    // The close button shows pressed.
    BevelButton5->setCheckable(true);
    BevelButton5->setChecked(true);

    // Keeps the month and year fields in step with the calendar. A date change on its own does not
    // count as a pick.
    MiniCalendar1->DateChanged = [this] { MiniCalendar1_DateChanged(); };
    // A click or drag on a day number is a pick, also on the day already shown.
    MiniCalendar1->MouseDown = [this](int x, int y) { if (MiniCalendar1->DayAt(x, y)) mPicked = true; };
    MiniCalendar1->MouseDrag = [this](int x, int y) { if (MiniCalendar1->DayAt(x, y)) mPicked = true; };
    // Stepping the month or the year is a pick too.
    connect(BevelButton4, &QPushButton::clicked, this, [this] {
        mPicked = true;
        MiniCalendar1->MonthDecrease();
    });
    connect(BevelButton3, &QPushButton::clicked, this, [this] {
        mPicked = true;
        MiniCalendar1->MonthIncrease();
    });
    connect(BevelButton2, &QPushButton::clicked, this, [this] {
        mPicked = true;
        MiniCalendar1->YearDecrease();
    });
    connect(BevelButton1, &QPushButton::clicked, this, [this] {
        mPicked = true;
        MiniCalendar1->YearIncrease();
    });
    connect(BevelButton5, &QPushButton::clicked, this, [this] {
        // A click on a checkable button toggles it off, so it is checked again before hiding to
        // keep the pressed look.
        BevelButton5->setChecked(true);
        hide();
    });
    // The window's controls open with the window.
    MiniCalendar1->OpenControl();
}

void WNDSelectDate::MiniCalendar1_DateChanged() {
    TXTMONTH->setText(MiniCalendar1->MonthStr());
    if (DatePtr d = MiniCalendar1->CurrentDate()) TXTYear->setText(QString::number(d->Year()));
}

bool WNDSelectDate::GetDate(int left, int top, DatePtr d) {
    move(x(), top);
    move(left, top);
    if (d) MiniCalendar1->SetCurrentDate(d);
    mPicked = false;
    mWasActive = false;
    setWindowModality(Qt::ApplicationModal);
    // The loop returns only when hideEvent quits it; mLoop points at it for just that purpose.
    QEventLoop loop;
    mLoop = &loop;
    mRunning = true;
    show();
    raise();
    activateWindow();
    // When show did not make the window visible, no hide will come to quit the loop, so exec is
    // skipped.
    if (isVisible()) loop.exec();
    mRunning = false;
    // Cleared after exec, so a later hide does not call quit on a loop that has gone out of scope.
    mLoop = nullptr;
    // TheDate takes the calendar's date even when nothing was picked. The return value is what
    // tells the caller whether to use it.
    if (DatePtr cur = MiniCalendar1->CurrentDate()) TheDate = cur;
    return mPicked;
}

void WNDSelectDate::hideEvent(QHideEvent* e) {
    QWidget::hideEvent(e);
    if (mLoop) mLoop->quit();
}

void WNDSelectDate::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    // mWasActive waits for the window's first activation. Without it, a deactivation reported
    // before the pop-up ever became active would hide it at once.
    if (e->type() != QEvent::ActivationChange) return;
    // Another window or program became active: the pop-up goes away.
    if (isActiveWindow()) mWasActive = true;
    else if (mWasActive && isVisible()) hide();
}

// ---------------------------------------------------------------------------------------
// SelectDateBevel

SelectDateBevel::SelectDateBevel(QWidget* parent) : QPushButton(parent) {
    connect(this, &QPushButton::clicked, this, [this] { Pick(); });
}

QString SelectDateBevel::FormattedDate() const {
    return DateModified ? QString::fromStdString(DateModified->SQLDate()) : QString();
}

void SelectDateBevel::SetDate(const DatePtr& d) {
    if (!d) return;
    setText(QString::fromStdString(d->AbbreviatedDate()));
    DateModified = MiniCalendar::CopyDate(d);
}

void SelectDateBevel::Pick() {
    // The calendar works on a copy: the held date changes only when the user picks.
    DatePtr working = DateModified ? MiniCalendar::CopyDate(DateModified) : std::make_shared<rt::Date>();
    // The pop-up opens 10 pixels to the right of the mouse and just under the button. For a button
    // whose top is at global y 300 and whose height is 22, top is 322.
    int left = QCursor::pos().x() + 10;
    int top = mapToGlobal(QPoint(0, height())).y();
    WNDSelectDate* picker = WNDSelectDate::Instance();
    bool picked = picker->GetDate(left, top, working);
    DatePtr chosen = picker->TheDate;
    picker->hide();
    // Because a new window is made each time, every pick starts from the held date rather than
    // from a calendar left over from an earlier run.
    delete picker;   // the next click makes a new one
    // Nothing changes when the user only opened and closed the pop-up, or when the calendar had no
    // date.
    if (!picked || !chosen) return;
    DateModified = MiniCalendar::CopyDate(chosen);
    setText(FormattedDate());
}
