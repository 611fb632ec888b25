#include "app/startup/Startup.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

#include "app/App.h"
#include "app/MenuBar1.h"
#include "app/RecentItems.h"
#include "app/VersionCheck.h"
#include "app/core/RuntimeExceptionPlus.h"
#include "app/core/Version.h"
#include "crawler/core/GLOBALS.h"
#include "macos/HIToolbar.h"
#include "mainwindow/WNDMain.h"
#include "platform/carbon/ToolboxPreferences.h"
#include "platform/runtime/Alerts.h"
#include "platform/runtime/EventLoop.h"
#include "platform/runtime/gui/QtAlerts.h"
#include "store/dialogs/WNDEditURL.h"

namespace Startup {

namespace {
std::unique_ptr<App> gApp;

// A request to end the process (logout, shutdown, Ctrl-C) is turned into an event of the loop,
// so the program quits the way closing its window does and keeps the user's settings and the
// work of a scan. The handler is in place from the first moment of Run; a request that comes
// before the start steps are done waits for them.
int gSignalPipe[2] = {-1, -1};
bool gStarted = false;
bool gQuitAsked = false;
// QT_NO_GLIB was set by ChooseEventDispatcher, not by whoever started the program.
bool gDispatcherSetHere = false;

void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(gSignalPipe[1], &byte, 1);
}

void quitNow() {
    // Nothing that waits for the user may refuse the quit. The "Edit URL" sheet holds itself
    // open against a close while its caller waits (its close box counts as Cancel there), so it
    // gets the answer its Cancel button gives, and the quit goes on past it.
    if (WNDEditURL* sheet = WNDEditURL::Existing(); sheet && sheet->isVisible()) sheet->PushButton2->click();
    if (App* app = App::Instance()) app->Quit();
    else QCoreApplication::quit();
}

// File > Quit typed while a sheet or a modal window is open: the window holds the main window,
// and with it the menu bar whose shortcut would quit, so the key reaches no command. Quit is
// still the user's request to end, and ends the program as the system's request does then:
// whatever the open window waits for (an upload, a question) is left, and the quit goes on.
class QuitKeyUnderModalWindow : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress || !QApplication::activeModalWidget())
            return QObject::eventFilter(watched, event);
        QAction* quit = Menus::FindItem(MenuBar1(), QStringLiteral("FileQuit"));
        const auto* key = static_cast<QKeyEvent*>(event);
        if (!quit || !quit->isEnabled() || quit->shortcut().isEmpty() ||
            QKeySequence(key->keyCombination()) != quit->shortcut())
            return QObject::eventFilter(watched, event);
        QTimer::singleShot(0, qApp, [] { quitNow(); });
        return true;
    }
};

// A request to end that comes while a start step shows a box must not wait for someone to
// press OK (there may be nobody: no terminal, no screen). The box on screen is closed as Escape
// would close it (a message box's OK, a question's No, a dialog's cancel button), and any box
// still to come in the start steps goes to the error stream with that same answer; then the
// start steps finish and the program quits as usual.
void stopWaitingForBoxes() {
    rt::Alerts::SetDefaultBackend(nullptr);
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isVisible() && dialog->isModal())
            dialog->reject();
}

// Before the application object exists: the handler only writes a byte, which waits in the
// socket pair until the loop can read it.
void catchSignals() {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gSignalPipe) != 0) return;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

// Once the application object exists: the byte becomes an event of the loop.
void listenForSignals() {
    if (gSignalPipe[0] < 0) return;
    auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
        char byte;
        [[maybe_unused]] ssize_t n = ::read(gSignalPipe[0], &byte, 1);
        if (gStarted) {
            quitNow();
        } else {
            // (events run during the start steps only inside a box or a wait)
            gQuitAsked = true;
            stopWaitingForBoxes();
        }
    });
}
}  // namespace

void Start(const std::vector<std::string>& documents) {
    QCoreApplication::setApplicationName("Mapsmith");
    QCoreApplication::setOrganizationDomain("brindle.com");
    QCoreApplication::setApplicationVersion(QString::fromStdString(AppVersion::Long()));
    hitoolbox::SetCurrentApplicationIdentifier(App::ApplicationIdentifier());
    // Boxes are Qt boxes unless whoever started us chose otherwise.
    rt::InstallQtAlerts();

    // The module lists, empty, before anything else runs.
    GLOBALS::Filters.clear();
    macos::HIToolbarModule::CreateLists();
    RecentItems::Discard();

    FileTypes::Register();

    // The application object, with its menu bar, then registered as the application object.
    gApp = std::make_unique<App>();
    Menus::SetApplicationMenuBar(MenuBar1());
    App* app = gApp.get();
    rt::SetUnhandledHandler([](std::exception_ptr error) {
        if (App* a = App::Instance()) a->UnhandledException(error);
        else RuntimeExceptionPlus::ReportToStderr(error);
    });
    // The application object reaches the main window only through these.
    app->MainWindowOpen = [](const rt::FolderItem& file) { WNDMain::Instance()->OpenFIle(file); };
    app->MainWindowReset = [] { WNDMain::Instance()->Init(); };
    // Menu commands: the application's handlers, bound by item name.
    // (They reach the application object through App::Instance(), which outlives none of them.)
    Menus::HandlerTable& commands = Menus::ApplicationHandlers();
    commands.Clear();
    auto bind = [&commands](const char* name, bool (App::*command)()) {
        commands.Bind(name, [command] { return App::Instance() ? (App::Instance()->*command)() : false; });
    };
    bind("AppleAbout", &App::AppleAbout);
    bind("FileNew", &App::FileNew);
    bind("EditPreferences", &App::EditPreferences);
    bind("Fileopen", &App::Fileopen);
    bind("HelpMapsmith", &App::HelpMapsmith);
    bind("HelpKnowledgebase", &App::HelpKnowledgebase);
    bind("HelpOnline", &App::HelpOnline);
    // A recent entry opens its project the way a document given by the system is opened.
    RecentItems::SetOpenDocumentCall([](const rt::FolderItem& file) {
        if (App* a = App::Instance()) a->OpenDocument(file);
    });
    // Quit closes the windows as the system's quit would (the main window's closing quits the
    // application); a window that refuses to close keeps the program running.
    Menus::SetQuitPath([] {
        QApplication::closeAllWindows();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && !qobject_cast<QMenuBar*>(w) && !qobject_cast<QMenu*>(w)) return;
        if (App* a = App::Instance()) a->Quit();
    });

    // The default window.
    WNDMain* window = WNDMain::Instance();
    window->show();

    rt::Guarded([&] {
        app->Open();
        for (const std::string& path : documents) app->OpenDocument(rt::FolderItem(path));
    });
}

void Finish() {
    if (WNDMain* window = WNDMain::Existing()) {
        window->close();
        delete window;
    }
    if (gApp) gApp->Close();
    OnOpenVersionCheck::EndAll();
    rt::SetUnhandledHandler(nullptr);
    gApp.reset();
}

void ChooseEventDispatcher() {
    if (qEnvironmentVariableIsSet("QT_NO_GLIB")) return;
    qputenv("QT_NO_GLIB", "1");
    gDispatcherSetHere = true;
}

void ApplicationMade() {
    if (!gDispatcherSetHere) return;
    qunsetenv("QT_NO_GLIB");
    gDispatcherSetHere = false;
}

int Run(int argc, char** argv) {
    catchSignals();
    ChooseEventDispatcher();
    QApplication application(argc, argv);
    ApplicationMade();
    listenForSignals();
    std::vector<std::string> documents;
    const QStringList arguments = QCoreApplication::arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) documents.push_back(arguments[i].toStdString());
    Start(documents);
    App::Instance()->QuitApplication = [] { QCoreApplication::quit(); };
    application.installEventFilter(new QuitKeyUnderModalWindow(&application));
    gStarted = true;
    if (gQuitAsked) QTimer::singleShot(0, qApp, [] { quitNow(); });
    int status = QApplication::exec();
    Finish();
    return status;
}

}  // namespace Startup
