#include "app/startup/Startup.h"

#include <QApplication>
#include <QCoreApplication>
#include <memory>

#include "app/App.h"
#include "app/core/RuntimeExceptionPlus.h"
#include "app/core/Version.h"
#include "crawler/GLOBALS.h"
#include "macos/HIToolbar.h"
#include "mainwindow/WNDMain.h"
#include "platform/carbon/ToolboxPreferences.h"
#include "platform/runtime/EventLoop.h"

namespace Startup {

namespace {
std::unique_ptr<App> gApp;
}  // namespace

void Start(const std::vector<std::string>& documents) {
    QCoreApplication::setApplicationName("Mapsmith");
    QCoreApplication::setOrganizationDomain("brindle.com");
    QCoreApplication::setApplicationVersion(QString::fromStdString(AppVersion::Long()));
    hitoolbox::SetCurrentApplicationIdentifier(App::ApplicationIdentifier());

    // The module lists, empty, before anything else runs.
    GLOBALS::Filters.clear();
    macos::HIToolbarModule::CreateLists();
    // Recent items: RecentItems::Items is made empty here once the recent items exist.

    FileTypes::Register();

    // The application object, with its menu bar, then registered as the application object.
    gApp = std::make_unique<App>();
    // Menu bar: MenuBar1() is made and given to the application object here, before it is
    // registered, once the menu bar exists.
    App* app = gApp.get();
    rt::SetUnhandledHandler([](std::exception_ptr error) {
        if (App* a = App::Instance()) a->UnhandledException(error);
        else RuntimeExceptionPlus::ReportToStderr(error);
    });
    // The application object reaches the main window only through these.
    app->MainWindowOpen = [](const rt::FolderItem& file) { WNDMain::Instance()->OpenFIle(file); };
    app->MainWindowReset = [] { WNDMain::Instance()->Init(); };
    // Menu commands: the application's handlers are bound by item name here ("AppleAbout",
    // "FileNew", "EditPreferences", "Fileopen", "HelpMapsmith", "HelpKnowledgebase",
    // "HelpOnline"), once the menu bar exists.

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
    rt::SetUnhandledHandler(nullptr);
    gApp.reset();
}

int Run(int argc, char** argv) {
    QApplication application(argc, argv);
    std::vector<std::string> documents;
    const QStringList arguments = QCoreApplication::arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) documents.push_back(arguments[i].toStdString());
    Start(documents);
    App::Instance()->QuitApplication = [] { QCoreApplication::quit(); };
    int status = QApplication::exec();
    Finish();
    return status;
}

}  // namespace Startup
