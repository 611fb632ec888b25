#pragma once
// Control Manager stand-in: enabling single tabs of a tab panel.
#include "platform/carbon/ToolboxTypes.h"

class QTabWidget;

namespace hitoolbox {

// tabNumber counts from 1, as the toolbox does; paramErr when there is no such tab.
OSStatus SetTabEnabled(QTabWidget* control, int tabNumber, bool enabled);

}  // namespace hitoolbox
