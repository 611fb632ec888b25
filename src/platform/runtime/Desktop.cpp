/*
 * Sends each desktop request to one backend shared by the whole process. The backend is created
 * lazily as the Qt and D-Bus implementation unless a test has installed another through
 * SetBackend. The real backend opens URLs and documents with QDesktopServices. To show a file or a
 * folder it asks the freedesktop FileManager1 service on the session bus, and opens the folder
 * itself when that call does not succeed.
 */
#include "Desktop.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace rt {

namespace {

class RealDesktop : public DesktopBackend {
public:
    bool OpenURL(const std::string& url) override {
        // Tolerant parsing accepts URLs as users type them, such as ones with stray spaces or
        // unescaped characters.
        return QDesktopServices::openUrl(QUrl(QString::fromStdString(url), QUrl::TolerantMode));
    }
    bool OpenDocument(const std::string& path) override {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
    }
    bool RevealFile(const std::string& path) override {
        QString file = QFileInfo(QString::fromStdString(path)).absoluteFilePath();
        if (showItems({QUrl::fromLocalFile(file).toString()}, "ShowItems")) return true;
        // No file manager speaks the interface: open the folder that holds the file.
        return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(file).absolutePath()));
    }
    bool ActivateFileManager() override {
        QString home = QUrl::fromLocalFile(QDir::homePath()).toString();
        if (showItems({home}, "ShowFolders")) return true;
        return QDesktopServices::openUrl(QUrl::fromLocalFile(QDir::homePath()));
    }

private:
    static bool showItems(const QStringList& uris, const char* method) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) return false;
        QDBusMessage m = QDBusMessage::createMethodCall("org.freedesktop.FileManager1",
                                                        "/org/freedesktop/FileManager1",
                                                        "org.freedesktop.FileManager1", method);
        m << uris << QString();
        // Blocks for at most 3000 ms; an error reply, a missing service or the time running out
        // all count as failure, so the caller falls back.
        QDBusMessage reply = bus.call(m, QDBus::Block, 3000);
        return reply.type() == QDBusMessage::ReplyMessage;
    }
};

std::shared_ptr<DesktopBackend>& slot() {
    static std::shared_ptr<DesktopBackend> b;
    return b;
}

DesktopBackend& backend() {
    // Also reached after SetBackend(nullptr), which empties the slot, so the real desktop is built
    // again on the next call.
    if (!slot()) slot() = std::make_shared<RealDesktop>();
    return *slot();
}

}  // namespace

namespace Desktop {
void SetBackend(std::shared_ptr<DesktopBackend> b) { slot() = std::move(b); }
bool OpenURL(const std::string& url) { return backend().OpenURL(url); }
bool OpenDocument(const std::string& path) { return backend().OpenDocument(path); }
bool RevealFile(const std::string& path) { return backend().RevealFile(path); }
bool ActivateFileManager() { return backend().ActivateFileManager(); }
}  // namespace Desktop

}  // namespace rt
