/*
 * Enables or disables one tab of a Qt tab widget, turning the toolbox's 1-based tab number into
 * Qt's 0-based index.
 */
#include "platform/carbon/ControlManager.h"

#include <QTabWidget>

namespace hitoolbox {

OSStatus SetTabEnabled(QTabWidget* control, int tabNumber, bool enabled) {
    if (!control || tabNumber < 1 || tabNumber > control->count()) return paramErr;
    control->setTabEnabled(tabNumber - 1, enabled);
    return noErr;
}

}  // namespace hitoolbox
