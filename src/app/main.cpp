// Mapsmith: program entry.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>

#include "app/core/RuntimeExceptionPlus.h"
#include "platform/runtime/EventLoop.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Mapsmith");
    QApplication::setOrganizationDomain("brindle.com");
    rt::SetUnhandledHandler([](std::exception_ptr e) { RuntimeExceptionPlus::ReportToStderr(e); });

    QMainWindow window;
    window.setWindowTitle("Mapsmith");
    window.setCentralWidget(new QLabel("Mapsmith"));
    window.resize(640, 480);
    window.show();
    return QApplication::exec();
}
