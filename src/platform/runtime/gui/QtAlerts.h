#pragma once
// The program's message boxes, questions and beeps as Qt boxes.
namespace rt {
// Makes the Qt boxes the default alert backend (what Alerts uses while no other backend is set).
// Called once a QApplication exists.
void InstallQtAlerts();
}  // namespace rt
