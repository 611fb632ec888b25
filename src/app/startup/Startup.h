#pragma once
// Program start-up: the framework brought up, the module lists made, the file kinds
// registered, the application object made and bound to the main window, the main window
// made, then the event loop until quit.

#include <string>
#include <vector>

namespace Startup {
// Picks the event loop's dispatcher before the application object exists. The program runs
// on Qt's plain poll()-based dispatcher unless the user's environment already says which to
// use (QT_NO_GLIB): a scan opens and closes a connection per page, and the GLib dispatcher
// wakes itself through its event descriptor for every socket watcher added or removed,
// several system calls a page that the plain dispatcher does without.
void ChooseEventDispatcher();
// The application object exists and has read the choice: a variable the program set itself is
// taken out of the environment again, so that the programs it starts (the browser, the file
// manager, a document viewer) get the user's own environment.
void ApplicationMade();
// The whole program: returns the process's exit status.
int Run(int argc, char** argv);
// The start steps before the event loop (for tests that run the loop themselves): the
// application object must not exist yet. Files named in `documents` are opened after
// App::Open.
void Start(const std::vector<std::string>& documents);
// Undoes Start (tests): the main window closed, the application object gone.
void Finish();
}  // namespace Startup
