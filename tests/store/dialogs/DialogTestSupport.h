#pragma once
// What the dialog tests share: running a step once a modal window is up, and letting closed
// windows go.
#include <QApplication>
#include <QWidget>

#include "support/TestEnv.h"

namespace dialogtest {

using testenv::WhenReady;

// Deletes what was handed to deleteLater.
inline void FlushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

}  // namespace dialogtest
