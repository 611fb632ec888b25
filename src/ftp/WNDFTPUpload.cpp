#include "ftp/WNDFTPUpload.h"

#include <QCloseEvent>
#include <QFont>
#include <QKeyEvent>
#include <algorithm>
#include <climits>

#include "controls/FileHelpers.h"
#include "ftp/mServer.h"
#include "platform/runtime/Alerts.h"
#include "platform/runtime/EventLoop.h"
#include "platform/runtime/Text.h"

QPointer<WNDFTPUpload> WNDFTPUpload::sInstance;

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// A label that shows its text as given: texts from the server or the user must not be read
// as markup.
QLabel* makeLabel(QWidget* parent, const QString& text, int left, int top, int width, int height,
                  bool small = false, bool wrap = false) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setGeometry(left, top, width, height);
    l->setWordWrap(wrap);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    if (small) {
        QFont f = l->font();
        f.setPixelSize(10);
        l->setFont(f);
    }
    return l;
}

selectAllField* makeField(QWidget* parent, int left, int top, int width, int height) {
    auto* f = new selectAllField(parent);
    f->setGeometry(left, top, width, height);
    return f;
}

QPushButton* makeButton(QWidget* parent, const QString& caption, int left, int top, int width, int height) {
    auto* b = new QPushButton(caption, parent);
    b->setGeometry(left, top, width, height);
    return b;
}

// The last line of a reply that is no preliminary one ("226 Transfer complete", not "150 ..."
// nor a line of a reply still going on, "226-...").
bool isFinalReplyLine(const std::string& line) {
    if (line.size() < 3 || line[0] == '1') return false;
    for (int i = 0; i < 3; ++i)
        if (line[i] < '0' || line[i] > '9') return false;
    return line.size() == 3 || line[3] == ' ';
}

void replaceAll(std::string& text, const std::string& what, const std::string& with) {
    if (what.empty()) return;
    size_t at = 0;
    while ((at = text.find(what, at)) != std::string::npos) {
        text.replace(at, what.size(), with);
        at += with.size();
    }
}

}  // namespace

WNDFTPUpload& WNDFTPUpload::Instance() {
    if (!sInstance) sInstance = new WNDFTPUpload();
    return *sInstance;
}

bool WNDFTPUpload::HasInstance() { return !sInstance.isNull(); }

WNDFTPUpload::WNDFTPUpload() : SmoothDialog(nullptr) {
    setWindowTitle(QStringLiteral("FTP Details"));
    resize(kWidth, kHeight);
    // The layout is laid out in pixels for text of 12 (small labels 10) pixels.
    QFont f = font();
    f.setPixelSize(12);
    setFont(f);
    createControls();
    connectEvents();
    EnableControls(true);
    BTNUpload->setEnabled(false);   // until a server is typed
}

WNDFTPUpload::~WNDFTPUpload() {
    // The connections go with the window; the hooks into it go first.
    FTPCommand.OnConnected = nullptr;
    FTPCommand.OngotResponse = nullptr;
    FTPCommand.OngotServerError = nullptr;
    FTPCommand.OnloggedIn = nullptr;
    FTPCommand.OnError = nullptr;
    FTPData.OnFileTransferComplete = nullptr;
    FTPData.OnbytesTransfered = nullptr;
    FTPData.OnError = nullptr;
    endConnections();
    if (sInstance == this) sInstance = nullptr;
}

void WNDFTPUpload::createControls() {
    StaticText1 = makeLabel(this,
                            QStringLiteral("Enter your FTP Server settings below. If you do not know your FTP "
                                           "login information email your hosting provider and ask for the "
                                           "values for each field below."),
                            20, 14, 407, 38, true, true);
    StaticText2 = makeLabel(this, QStringLiteral("Server:"), 20, 58, 100, 20);
    StaticText9 = makeLabel(this, QStringLiteral("ftp://"), 142, 58, 41, 20);
    TXTServer = makeField(this, 184, 58, 236, 22);
    StaticText3 = makeLabel(this, QStringLiteral("Login:"), 20, 90, 100, 20);
    TXTName = makeField(this, 142, 89, 278, 22);
    StaticText4 = makeLabel(this, QStringLiteral("Password:"), 20, 122, 100, 20);
    TXTPass = makeField(this, 142, 120, 278, 22);
    TXTPass->setEchoMode(QLineEdit::Password);
    StaticText5 = makeLabel(this, QStringLiteral("Site Files Directory:"), 20, 154, 125, 20);
    TXTDir = makeField(this, 142, 152, 237, 22);
    popDirNames = new QComboBox(this);
    popDirNames->setGeometry(384, 154, 36, 20);
    popDirNames->addItems({QStringLiteral("public_html"), QStringLiteral("www")});
    popDirNames->setCurrentIndex(-1);
    StaticText6 = makeLabel(this,
                            QStringLiteral("Enter the name of the main directory where all of your web site "
                                           "files are placed in. Typically this will be public_html/ but you "
                                           "may have to check with your hosting provider to make sure."),
                            142, 179, 278, 56, true, true);
    StaticText7 = makeLabel(this, QStringLiteral("Your Sitemap Will Be Uploaded To:"), 20, 229, 216, 20);
    LBLPathToUpload = makeLabel(this, QStringLiteral(":"), 20, 249, 400, 28, true, true);
    PushButton2 = makeButton(this, QStringLiteral("Cancel"), 275, 281, 69, 20);
    BTNUpload = makeButton(this, QStringLiteral("Upload"), 356, 281, 69, 20);
    BTNUpload->setDefault(true);
    BTNUpload->setAutoDefault(true);
    PushButton2->setAutoDefault(false);
    Separator1 = new QFrame(this);
    Separator1->setFrameShape(QFrame::HLine);
    Separator1->setGeometry(0, 316, 500, 1);
    BTNStop = makeButton(this, QStringLiteral("Stop"), 356, 326, 69, 20);
    BTNStop->setAutoDefault(false);
    PBBytesSent = new QProgressBar(this);
    PBBytesSent->setGeometry(142, 328, 202, 23);
    PBBytesSent->setRange(0, 100);
    PBBytesSent->setValue(0);
    StaticText8 = makeLabel(this, QStringLiteral("Status:"), 20, 358, 100, 20);
    TXTResponse = makeLabel(this, QStringLiteral(":"), 142, 358, 273, 36, true, true);
}

void WNDFTPUpload::connectEvents() {
    QObject::connect(TXTServer, &QLineEdit::textChanged, this, [this] { TXTServer_TextChange(); });
    QObject::connect(TXTDir, &QLineEdit::textChanged, this, [this] { TXTDir_TextChange(); });
    TXTDir->installEventFilter(this);
    QObject::connect(popDirNames, &QComboBox::currentIndexChanged, this, [this](int i) { popDirNames_Change(i); });
    QObject::connect(BTNUpload, &QPushButton::clicked, this, [this] { BTNUpload_Action(); });
    QObject::connect(PushButton2, &QPushButton::clicked, this, [this] { PushButton2_Action(); });
    QObject::connect(BTNStop, &QPushButton::clicked, this, [this] { BTNStop_Action(); });

    FTPCommand.OnConnected = [this] { FTPCommand_Connected(); };
    FTPCommand.OngotResponse = [this](const std::string& l) { FTPCommand_gotResponse(l); };
    FTPCommand.OngotServerError = [this](const std::string& t) { FTPCommand_gotServerError(t); };
    FTPCommand.OnloggedIn = [this](const std::string& t) { FTPCommand_loggedIn(t); };
    FTPCommand.OnError = [this](int code) { FTPCommand_Error(code); };
    FTPData.OnFileTransferComplete = [this] { FTPData_FileTransferComplete(); };
    FTPData.OnbytesTransfered = [this](int64_t n) { FTPData_bytesTransfered(n); };
    FTPData.OnError = [this](int code) { FTPData_Error(code); };
}

// ---- opening -------------------------------------------------------------------------------

void WNDFTPUpload::ShowMe(const std::string& siteURL, const rt::FolderItem& file, QWidget* parent) {
    std::string url = siteURL;
    size_t scheme = url.find("://");
    if (scheme != std::string::npos) url.erase(0, scheme + 3);
    SiteFile = file;
    FTPCommand.Port = 21;
    FTPCommand.dataPort = &FTPData;

    // The folder part: after the host name's "/" up to and including the last "/".
    std::string folder;
    size_t first = url.find('/');
    size_t last = url.rfind('/');
    if (first != std::string::npos && last > first) folder = url.substr(first + 1, last - first);
    uploadToDir = "/" + TXTDir->text().toStdString() + folder + file.Name();
    LBLPathToUpload->setText(q(uploadToDir));

    setParent(parent, Qt::Sheet);
    setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    resize(kWidth, kHeight);
    exec();

    // Closing ends the instance and both connections; the next opening starts afresh.
    endConnections();
    TXTPass->clear();
    if (sInstance == this) sInstance = nullptr;
    rt::DisposeQObject(this);
}

void WNDFTPUpload::ShowStatus(const std::string& text) { TXTResponse->setText(q(withoutPassword(text))); }

void WNDFTPUpload::EnableControls(bool enabled) {
    BTNUpload->setEnabled(enabled);
    TXTServer->setEnabled(enabled);
    TXTName->setEnabled(enabled);
    TXTPass->setEnabled(enabled);
    TXTDir->setEnabled(enabled);
    popDirNames->setEnabled(enabled);
    BTNStop->setEnabled(!enabled);
}

// ---- fields --------------------------------------------------------------------------------

void WNDFTPUpload::TXTServer_TextChange() { BTNUpload->setEnabled(!TXTServer->text().isEmpty()); }

void WNDFTPUpload::TXTDir_TextChange() {
    const std::string dir = TXTDir->text().toStdString();
    LBLPathToUpload->setText(q(dir.empty() ? uploadToDir : "/" + dir + uploadToDir));
}

bool WNDFTPUpload::TXTDir_KeyDown(const QString& key) {
    // A leading "/" would make the path absolute twice over.
    if (key == QLatin1String("/") && TXTDir->text().toUtf8().size() < 2) {
        rt::Alerts::Beep();
        return true;
    }
    return false;
}

void WNDFTPUpload::popDirNames_Change(int index) {
    if (index < 0) return;
    const QString chosen = popDirNames->itemText(index);
    TXTDir->setText(chosen);
    popDirNames->setCurrentIndex(-1);
}

bool WNDFTPUpload::eventFilter(QObject* watched, QEvent* event) {
    if (watched == TXTDir && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (TXTDir_KeyDown(key->text())) return true;
    }
    return SmoothDialog::eventFilter(watched, event);
}

// ---- buttons -------------------------------------------------------------------------------

void WNDFTPUpload::BTNUpload_Action() {
    if (!FileCommands::FileIsOK(SiteFile)) {
        rt::Alerts::Beep();
        return;
    }
    // The status part below is shown once; a second try keeps the window as it is.
    if (!mGrown) {
        SmoothResize(0, kStatusHeight);
        mGrown = true;
    }
    mShowsServerReason = false;
    mDataFailure = 0;
    // The control connection reads the file by the path this system opens files with.
    FTPCommand.UploadOneFile(TXTServer->text().toStdString(), TXTName->text().toStdString(),
                             TXTPass->text().toStdString(), FileCommands::GetDisplayPath(SiteFile),
                             LBLPathToUpload->text().toStdString(), "A", true);
    // A refusal (a line break in an argument, an unreadable file) arrives as the connection's
    // error event and is shown there.
}

void WNDFTPUpload::PushButton2_Action() { reject(); }

void WNDFTPUpload::BTNStop_Action() {
    mDataFailure = 0;
    FTPCommand.Close();
    FTPData.Close();
    EnableControls(true);
}

void WNDFTPUpload::closeEvent(QCloseEvent* event) {
    endConnections();
    SmoothDialog::closeEvent(event);
}

// ---- control connection --------------------------------------------------------------------

void WNDFTPUpload::FTPCommand_Connected() {
    mShowsServerReason = false;
    mDataFailure = 0;
    ShowStatus("Connected...");
    BTNUpload->setEnabled(false);
    if (FileCommands::FileIsOK(SiteFile)) {
        // A new upload counts from nothing, whatever an earlier try had sent.
        int64_t length = std::clamp<int64_t>(SiteFile.Length(), 1, INT_MAX);
        PBBytesSent->setValue(0);
        PBBytesSent->setMaximum(int(length));
    }
    EnableControls(false);
}

void WNDFTPUpload::FTPCommand_gotResponse(const std::string& line) {
    mShowsServerReason = false;
    ShowStatus(line);
    if (mDataFailure != 0 && isFinalReplyLine(line)) {
        // The server has nothing against the file, yet the body never reached it whole: the
        // upload failed as the data connection did.
        const int failure = mDataFailure;
        mDataFailure = 0;
        FTPData.Close();
        FTPCommand.Close();
        BTNStop->setEnabled(true);
        ShowStatus(mServer::ReturnSocketError(failure));
        return;
    }
    if (UploadComplete && line.rfind("226 ", 0) == 0) done(QDialog::Accepted);
}

void WNDFTPUpload::FTPCommand_loggedIn(const std::string& text) {
    mShowsServerReason = false;
    std::string shown = text;
    while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r')) shown.pop_back();
    ShowStatus(shown);
    UploadComplete = false;
}

void WNDFTPUpload::FTPCommand_gotServerError(const std::string& text) {
    const std::string code = text.substr(0, 3);
    if (code == "530" || code == "331") {
        ShowStatus("Incorrect login information. Please check your username and password");
        // The fields are open again so the login can be corrected; Upload tries again.
        EnableControls(true);
    } else {
        // The reply that refused, not the text read with it: a 150 read in the same piece as
        // the refusal that follows it would push the reason out of the status line.
        std::string shown = FTPCommand.ErrorReply().empty() ? text : FTPCommand.ErrorReply();
        while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r')) shown.pop_back();
        ShowStatus("Error: " + shown);
    }
    mShowsServerReason = true;
    mDataFailure = 0;
}

void WNDFTPUpload::FTPCommand_Error(int code) {
    int last = FTPCommand.LastErrorCode() ? FTPCommand.LastErrorCode() : code;
    // A server that hangs up after saying why has its reason shown, not the drop.
    const bool hungUpAfterReason = last == rt::TcpSocket::LostConnection && mShowsServerReason;
    if (!hungUpAfterReason) ShowStatus(mServer::ReturnSocketError(last));
    mShowsServerReason = false;
    mDataFailure = 0;
    BTNUpload->setEnabled(true);
    // A dropped connection is reported while the socket still counts as connected; it is
    // gone all the same, and is ended here so nothing of the login stays with it.
    if (last == rt::TcpSocket::LostConnection && FTPCommand.IsConnected()) FTPCommand.Close();
    if (!FTPCommand.IsConnected()) {
        // No server will confirm the upload now: it is given up.
        FTPData.Close();
        EnableControls(true);
    }
}

// ---- data connection -----------------------------------------------------------------------

void WNDFTPUpload::FTPData_FileTransferComplete() { UploadComplete = true; }

void WNDFTPUpload::FTPData_bytesTransfered(int64_t count) {
    int64_t value = std::min<int64_t>(int64_t(PBBytesSent->value()) + count, PBBytesSent->maximum());
    PBBytesSent->setValue(int(value));
    Count += 1;
    if (Count >= 25) {
        // The upload thread keeps the event loop busy: the window is brought up to date now
        // and then, not after every block.
        Count = 0;
        ++mForcedRedraws;
        repaint();
    }
}

void WNDFTPUpload::FTPData_Error(int code) {
    int last = FTPData.LastErrorCode() ? FTPData.LastErrorCode() : code;
    // The server ended a data connection it had: it may be about to say why. A connection
    // that never stood, or one this program gave up (a file it cannot read), has no such
    // reason behind it.
    const bool endedByServer = last == rt::TcpSocket::LostConnection && FTPData.WasConnected();
    FTPData.Close();
    if (FTPCommand.IsConnected()) {
        // The server has said why it refused the file; its data connection ending follows
        // from that, and the reason stays in view.
        if (mShowsServerReason) return;
        // The control connection decides, within the time-out, what is shown.
        if (endedByServer && uploadAwaitsReply()) {
            if (mDataFailure == 0) mDataFailure = last;
            return;
        }
    }
    mDataFailure = 0;
    FTPCommand.Close();
    BTNStop->setEnabled(true);
    ShowStatus(mServer::ReturnSocketError(last));
}

// ---- helpers -------------------------------------------------------------------------------

bool WNDFTPUpload::uploadAwaitsReply() const {
    return rt::EqualsIgnoreCase(FTPCommand.status, "stor") || rt::EqualsIgnoreCase(FTPCommand.status, "storing");
}

std::string WNDFTPUpload::withoutPassword(const std::string& text) const {
    std::string out = text;
    // A server that echoes the login command must not put the password on the screen.
    size_t at = out.find("PASS ");
    while (at != std::string::npos) {
        size_t end = out.find_first_of("\r\n", at);
        out.replace(at + 5, (end == std::string::npos ? out.size() : end) - (at + 5), "********");
        at = out.find("PASS ", at + 5);
    }
    // The password itself, wherever it appears. A very short one is left alone: it would also
    // match pieces of ordinary words.
    const std::string pass = TXTPass ? TXTPass->text().toStdString() : std::string();
    if (pass.size() >= 4) replaceAll(out, pass, "********");
    return out;
}

void WNDFTPUpload::endConnections() {
    FTPCommand.Close();
    FTPData.Close();
}
