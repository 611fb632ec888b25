#include "platform/carbon/WindowManager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRect>
#include <QThread>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace hitoolbox {

namespace {
int gTransitionMs = 160;
constexpr int kStepMs = 16;

// Without explicit hints the window manager gives every button; to take the minimise
// button away the other hints must be spelled out.
constexpr Qt::WindowFlags kDecorHints = Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                        Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint;

QRect frameOf(QWidget* w) { return w->frameGeometry(); }

// The content rectangle that belongs to a frame rectangle, from the window's current margins.
QRect contentForFrame(QWidget* w, const QRect& frame) {
    QRect f = w->frameGeometry(), g = w->geometry();
    int l = g.left() - f.left(), t = g.top() - f.top();
    int r = f.right() - g.right(), b = f.bottom() - g.bottom();
    return frame.adjusted(l, t, -r, -b);
}
}  // namespace

uint32_t GetWindowAttributes(WindowRef window) {
    if (!window) return 0;
    Qt::WindowFlags f = window->windowFlags();
    bool collapse = !(f & Qt::CustomizeWindowHint) || (f & Qt::WindowMinimizeButtonHint);
    return collapse ? kWindowCollapseBoxAttribute : 0;
}

OSStatus ChangeWindowAttributes(WindowRef window, uint32_t setAttributes, uint32_t clearAttributes) {
    if (!window) return paramErr;
    Qt::WindowFlags f = window->windowFlags();
    if (!(f & Qt::CustomizeWindowHint)) f |= Qt::CustomizeWindowHint | kDecorHints | Qt::WindowMinimizeButtonHint;
    if (setAttributes & kWindowCollapseBoxAttribute) f |= Qt::WindowMinimizeButtonHint;
    if (clearAttributes & kWindowCollapseBoxAttribute) f &= ~Qt::WindowMinimizeButtonHint;
    if (f != window->windowFlags()) {
        // Changing the flags of a shown window hides it; show it again where it was.
        bool visible = window->isVisible();
        QRect g = window->geometry();
        window->setWindowFlags(f);
        if (visible) {
            window->setGeometry(g);
            window->show();
        }
    }
    return noErr;
}

OSStatus GetWindowBounds(WindowRef window, uint16_t regionCode, Rect* bounds) {
    if (!window || !bounds) return paramErr;
    QRect r;
    if (regionCode == kWindowStructureRgn) r = frameOf(window);
    else if (regionCode == kWindowContentRgn) r = window->geometry();
    else return paramErr;
    bounds->top = int16_t(r.top());
    bounds->left = int16_t(r.left());
    bounds->bottom = int16_t(r.top() + r.height());
    bounds->right = int16_t(r.left() + r.width());
    return noErr;
}

OSStatus TransitionWindow(WindowRef window, uint32_t effect, uint32_t action, const Rect* bounds) {
    if (!window || !bounds || action != kWindowResizeTransitionAction) return paramErr;
    (void)effect;   // every effect is drawn as a slide
    QRect from = frameOf(window);
    QRect to(bounds->left, bounds->top, bounds->right - bounds->left, bounds->bottom - bounds->top);
    if (to.width() <= 0 || to.height() <= 0) return paramErr;
    int steps = std::max(1, gTransitionMs / kStepMs);
    QElapsedTimer clock;
    clock.start();
    for (int i = 1; i <= steps; ++i) {
        double t = double(i) / steps;
        auto mix = [t](int a, int b) { return int(std::lround(a + (b - a) * t)); };
        QRect frame(QPoint(mix(from.left(), to.left()), mix(from.top(), to.top())),
                    QPoint(mix(from.right(), to.right()), mix(from.bottom(), to.bottom())));
        window->setGeometry(contentForFrame(window, frame));
        if (i < steps) {
            // Let the frame be drawn, but no user input may slip in while it moves.
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            qint64 due = qint64(i) * kStepMs;
            if (clock.elapsed() < due) QThread::msleep(unsigned(due - clock.elapsed()));
        }
    }
    return noErr;
}

void SetTransitionDuration(int milliseconds) { gTransitionMs = std::max(0, milliseconds); }
int TransitionDuration() { return gTransitionMs; }

}  // namespace hitoolbox
