/*
 * Answers Process Manager calls from the running Qt application. The process number is the host
 * process id, bringing the process forward raises its ordinary visible windows and activates one,
 * and the double-click interval is turned from milliseconds into ticks.
 */
#include "platform/carbon/ProcessManager.h"

#include <QApplication>
#include <QGuiApplication>
#include <QStyleHints>
#include <QWidget>
#include <unistd.h>

namespace hitoolbox {

OSErr GetCurrentProcess(ProcessSerialNumber* psn) {
    if (!psn) return OSErr(paramErr);
    psn->highLongOfPSN = 0;
    psn->lowLongOfPSN = uint32_t(::getpid());
    return OSErr(noErr);
}

OSErr SetFrontProcess(const ProcessSerialNumber* psn) {
    if (!psn) return OSErr(paramErr);
    // Both kCurrentProcess and the number GetCurrentProcess hands out name this process.
    bool ours = psn->highLongOfPSN == 0 &&
                (psn->lowLongOfPSN == kCurrentProcess || psn->lowLongOfPSN == uint32_t(::getpid()));
    if (!ours) return OSErr(procNotFound);
    if (!qApp) return OSErr(noErr);
    QWidget* front = QApplication::activeWindow();
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w->isWindow() && !(w->windowType() == Qt::Popup || w->windowType() == Qt::ToolTip)) {
            if (w->isMinimized()) w->showNormal();
            w->raise();
            // With no active window, the first ordinary window in Qt's list becomes the one to
            // activate.
            if (!front) front = w;
        }
    }
    if (front) {
        front->raise();
        front->activateWindow();
    }
    return OSErr(noErr);
}

uint32_t GetDblTime() {
    int ms = QGuiApplication::styleHints() ? QGuiApplication::styleHints()->mouseDoubleClickInterval() : 500;
    // Rounds up: 500 ms gives (30000 + 999) / 1000 = 30 ticks, and 250 ms gives 15.
    return uint32_t((ms * 60 + 999) / 1000);
}

}  // namespace hitoolbox
