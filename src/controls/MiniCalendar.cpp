/*
 * Draws and drives the month calendar. Each paint draws the shared background and the weekday
 * letters, refills pNumbers from the current date's month, then draws the highlight and the day
 * numbers on a 17 by 14 pixel grid whose cells start at (5, 20). Presses and left-button drags in
 * the grid area set the day of the owner's date in place and raise DateChanged. DayAt reads
 * pNumbers, so it answers for the grid of the last paint.
 */
#include "controls/MiniCalendar.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QStringList>
#include <cmath>

#include "controls/Pictures.h"

MiniCalendar::MiniCalendar(QWidget* parent) : QWidget(parent) {
    setFixedSize(130, 113);
}

void MiniCalendar::OpenControl() {
    if (mOpened) return;
    mOpened = true;
    setFixedSize(130, 113);
    // Every calendar prepares the shared background again; the picture keeps its mask.
    PicturePtr back = CalendarBack();
    PicturePtr mask = CalendarBackMask();
    if (back && mask) back->DrawIntoMask(*mask, 0, 0);
    SetCurrentDate(std::make_shared<rt::Date>());
    if (Open) Open();
}

void MiniCalendar::showEvent(QShowEvent* e) {
    OpenControl();
    QWidget::showEvent(e);
}

void MiniCalendar::changed() {
    if (DateChanged) DateChanged();
    update();
}

void MiniCalendar::SetCurrentDate(DatePtr d) {
    pDate = std::move(d);
    changed();
}

DatePtr MiniCalendar::FirstOfMonth() const {
    DatePtr first = CopyDate(pDate);
    if (first) first->SetDay(1);
    return first;
}

// Copies through the total seconds into a new object, so later changes to the copy leave the
// original date as it was.
DatePtr MiniCalendar::CopyDate(const DatePtr& d) {
    if (!d) return nullptr;
    auto copy = std::make_shared<rt::Date>();
    copy->SetTotalSeconds(d->TotalSeconds());
    return copy;
}

void MiniCalendar::MonthIncrease() { pDate->SetMonth(pDate->Month() + 1); changed(); }
void MiniCalendar::MonthDecrease() { pDate->SetMonth(pDate->Month() - 1); changed(); }
void MiniCalendar::DayIncrease() { pDate->SetDay(pDate->Day() + 1); changed(); }
void MiniCalendar::DayDecrease() { pDate->SetDay(pDate->Day() - 1); changed(); }
void MiniCalendar::YearIncrease() { pDate->SetYear(pDate->Year() + 1); changed(); }
void MiniCalendar::YearDecrease() { pDate->SetYear(pDate->Year() - 1); changed(); }

QString MiniCalendar::MonthStr() const {
    static const QStringList names = QStringLiteral(
        "January,February,March,April,May,June,July,August,September,October,November,December").split(',');
    int m = pDate ? pDate->Month() : 0;
    return (m >= 1 && m <= 12) ? names.at(m - 1) : QString();
}

void MiniCalendar::FillArray() {
    for (auto& row : pNumbers)
        for (int& cell : row) cell = 0;
    DatePtr first = FirstOfMonth();
    if (!first) return;
    // c1 is the column of the 1st, and day d lands in row (c1 + d - 1) / 7. Example: a month
    // starting on Wednesday gives c1 = 3. Day 4 goes to row (3 + 3) / 7 = 0 and day 5 to row 7 / 7
    // = 1; each column comes from the day's own weekday.
    int c1 = first->DayOfWeek() - 1;
    int month = first->Month();
    DatePtr walk = CopyDate(first);
    while (walk->Month() == month) {
        int d = walk->Day();
        int row = (c1 + d - 1) / 7;
        // The row guard keeps every write inside the 6 by 7 array.
        if (row >= 0 && row < 6) pNumbers[row][walk->DayOfWeek() - 1] = d;
        walk->SetDay(d + 1);
    }
}

namespace {
// Draws text centred on x (its left edge at the whole part of x minus half its width).
void drawCentred(QPainter& g, const QString& text, double x, int baseline) {
    int w = g.fontMetrics().horizontalAdvance(text);
    g.drawText(int(std::floor(x)) - w / 2, baseline, text);
}
}  // namespace

void MiniCalendar::DrawHeader(QPainter& g) {
    QFont f = font();
    f.setPixelSize(10);
    g.setFont(f);
    const QStringList letters = QStringLiteral("S,M,T,W,T,F,S").split(',');
    // Letter i is centred at 17i - 3, so at 14, 31 and so on up to 116. Day numbers are centred at
    // 17c + 13, so at 13, 30 and so on.
    for (int i = 1; i <= 7; ++i) drawCentred(g, letters.at(i - 1), 17.0 * i - 3, 16);
}

void MiniCalendar::DrawHighlight(QPainter& g) {
    if (!pDate) return;
    DatePtr first = FirstOfMonth();
    // Uses the same row formula as FillArray, so the highlight covers the cell where the current
    // day is drawn. Example: with the 1st on a Wednesday, day 5 is in column 4, row 1, and the
    // fill is at (73, 34).
    int c1 = first->DayOfWeek() - 1;
    int col = pDate->DayOfWeek() - 1;
    int row = (c1 + pDate->Day() - 1) / 7;
    g.fillRect(5 + 17 * col, 20 + 14 * row, 17, 14, QColor::fromRgb(HighlightColour));
}

void MiniCalendar::DrawArray(QPainter& g) {
    QFont f = font();
    f.setPixelSize(10);
    g.setFont(f);
    g.setPen(Qt::black);
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 7; ++c) {
            QString t = QString::number(pNumbers[r][c]);
            // Empty cells hold 0 and are skipped by comparing their text with "0".
            if (t != QLatin1String("0")) drawCentred(g, t, 17.0 * c + 13, 31 + 14 * r);
        }
}

void MiniCalendar::paintEvent(QPaintEvent*) {
    QPainter g(this);
    g.setPen(palette().color(QPalette::WindowText));
    if (PicturePtr back = CalendarBack()) back->DrawAt(g, 0, 0);
    DrawHeader(g);
    // The array is refilled before the highlight and the numbers are drawn, so both match the
    // current month. DayAt later reads this same grid.
    FillArray();
    DrawHighlight(g);
    DrawArray(g);
}

int MiniCalendar::DayAt(int x, int y) const {
    if (!(x >= 5 && x < 140 && y >= 17 && y < 102)) return 0;
    // The accepted area reaches x 139, past the last column at x 123. An x from 124 gives col 7,
    // which returns 0.
    int col = int((x - 5) / 17.0);
    int row = int((y - 20) / 14.0);   // toward zero: 17 to 33 is row 0
    if (row < 0 || row > 5 || col < 0 || col > 6) return 0;
    return pNumbers[row][col];
}

bool MiniCalendar::hitTest(int x, int y) {
    if (!(x >= 5 && x < 140 && y >= 17 && y < 102)) return false;
    // A point in the area but on no day still counts as a hit. The press is then accepted and
    // MouseDown fires with the date left as it was.
    if (int day = DayAt(x, y); day != 0 && pDate) {
        pDate->SetDay(day);
        changed();
    }
    return true;
}

void MiniCalendar::mousePressEvent(QMouseEvent* e) {
    QPoint p = e->position().toPoint();
    if (!hitTest(p.x(), p.y())) {
        e->ignore();
        return;
    }
    if (MouseDown) MouseDown(p.x(), p.y());
    e->accept();
}

void MiniCalendar::mouseMoveEvent(QMouseEvent* e) {
    // Only moves with the left button held count. Each move over a day sets that day again and
    // raises DateChanged.
    if (!(e->buttons() & Qt::LeftButton)) return;
    QPoint p = e->position().toPoint();
    if (!hitTest(p.x(), p.y())) return;
    if (MouseDrag) MouseDrag(p.x(), p.y());
}
