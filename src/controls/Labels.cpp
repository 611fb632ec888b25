/*
 * Two labels. AddLabel keeps a running number in its own text. LinkText shows an underlined link
 * that changes colour on hover and on press, and opens sURL when a press is released inside it.
 * LinkText sets up its look once, on OpenControl or on its first show.
 */
#include "controls/Labels.h"

#include <QMouseEvent>

#include "controls/Pictures.h"
#include "platform/runtime/Desktop.h"
#include "platform/runtime/Text.h"

// ---------------------------------------------------------------------------------------
// AddLabel

AddLabel::AddLabel(QWidget* parent) : QLabel(parent) {}

void AddLabel::Add(int n) {
    // The sum is read back from the shown text, so text set by other means joins in: "3" plus 2
    // shows the formatted 5.
    double sum = rt::Val(text().toStdString()) + double(n);
    setText(QString::fromStdString(rt::FormatNumber(sum)));
    if (Added) Added(n);
}

void AddLabel::Reset() { setText(QStringLiteral("0")); }

// ---------------------------------------------------------------------------------------
// LinkText

LinkText::LinkText(QWidget* parent) : QLabel(parent) {}

void LinkText::OpenControl() {
    // mOpened limits the colour, the underline and the Open event to the first call, whether it
    // comes from the owner or from showEvent.
    if (mOpened) return;
    mOpened = true;
    setTextColour(NormalColour, false);
    QFont f = font();
    f.setUnderline(true);
    setFont(f);
    if (Open) Open();
}

void LinkText::showEvent(QShowEvent* e) {
    OpenControl();
    QLabel::showEvent(e);
}

QColor LinkText::TextColour() const { return palette().color(QPalette::WindowText); }

void LinkText::setTextColour(QRgb rgb, bool redrawNow) {
    QPalette p = palette();
    p.setColor(QPalette::WindowText, QColor::fromRgb(rgb));
    p.setColor(QPalette::Text, QColor::fromRgb(rgb));
    setPalette(p);
    if (redrawNow) repaint();
}

void LinkText::enterEvent(QEnterEvent* e) {
    if (CursorPtr hand = PointHand()) setCursor(*hand);
    setTextColour(HoverColour, false);
    QLabel::enterEvent(e);
}

void LinkText::leaveEvent(QEvent* e) {
    // The hand stays the label's cursor; outside the label the usual arrow shows anyway.
    setTextColour(NormalColour, false);
    QLabel::leaveEvent(e);
}

void LinkText::mousePressEvent(QMouseEvent* e) {
    // Redrawn at once so the pressed colour shows while the mouse button is held down.
    setTextColour(PressedColour, true);
    e->accept();   // claimed, so the release comes here
}

void LinkText::mouseReleaseEvent(QMouseEvent* e) {
    setTextColour(HoverColour, true);
    QPoint p = e->position().toPoint();
    // Edges are excluded: on a label 80 wide, a release at x 0 or at x 80 opens nothing, so a
    // press dragged off the label cancels the link.
    if (p.x() > 0 && p.x() < width() && p.y() > 0 && p.y() < height()) rt::Desktop::OpenURL(sURL);
    e->accept();
}
