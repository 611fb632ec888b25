#pragma once
// Program start-up: the framework brought up, the module lists made, the file kinds
// registered, the application object made and bound to the main window, the main window
// made, then the event loop until quit.

#include <string>
#include <vector>

namespace Startup {
// The whole program: returns the process's exit status.
int Run(int argc, char** argv);
// The start steps before the event loop (for tests that run the loop themselves): the
// application object must not exist yet. Files named in `documents` are opened after
// App::Open.
void Start(const std::vector<std::string>& documents);
// Undoes Start (tests): the main window closed, the application object gone.
void Finish();
}  // namespace Startup
