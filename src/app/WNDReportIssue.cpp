/*
 * Asks, in a modal dialog, for a description of an error and, when the user agrees, hands a mailto
 * address to the desktop. The address carries a subject and a body holding the exception's type
 * and stack trace, the location, the OS, the CPU and the user's text. askToSend clears okayToSend,
 * blocks in exec until a button or reject calls done, and builds the mail only when okAction has
 * set the flag. The ReportIssue functions supply the recipient and system description, and each
 * can be replaced through a setter so that other code can set fixed values.
 */
#include "app/WNDReportIssue.h"

#include <sys/utsname.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QSysInfo>
#include <algorithm>
#include <optional>

#include "app/VersionCheck.h"
#include "app/core/RuntimeExceptionPlus.h"
#include "controls/EditFields.h"
#include "controls/Labels.h"
#include "platform/runtime/Desktop.h"
#include "platform/runtime/Text.h"

namespace ReportIssue {
namespace {
// Function-local statics shared by each getter and setter in this namespace; an empty address
// means no override.
std::string& AddressOverride() {
    static std::string address;
    return address;
}
std::optional<SystemDescription>& SystemOverride() {
    static std::optional<SystemDescription> system;
    return system;
}
}  // namespace

std::string SupportAddress() {
    // Setting an empty address returns to kSupportAddress.
    return AddressOverride().empty() ? std::string(kSupportAddress) : AddressOverride();
}
void SetSupportAddress(const std::string& address) { AddressOverride() = address; }

SystemDescription CurrentSystem() {
    // A description set through SetSystemDescription wins until ResetSystemDescription clears it.
    if (SystemOverride()) return *SystemOverride();
    SystemDescription d;
    std::string product = QSysInfo::prettyProductName().toStdString();
    std::string kernel = (QSysInfo::kernelType() + " " + QSysInfo::kernelVersion()).trimmed().toStdString();
    d.OS = product;
    // The kernel is appended only when the product name does not already contain it. Example:
    // "Name 1.0" with "kern 2.3" gives "Name 1.0, kern 2.3"; an empty product name gives just
    // "kern 2.3".
    if (!kernel.empty() && product.find(kernel) == std::string::npos)
        d.OS += d.OS.empty() ? kernel : ", " + kernel;
    struct utsname u {};
    if (uname(&u) == 0) d.CPU = u.machine;
    // Falls back to Qt's architecture name when uname fails or reports an empty machine.
    if (d.CPU.empty()) d.CPU = QSysInfo::currentCpuArchitecture().toStdString();
    return d;
}
void SetSystemDescription(const SystemDescription& system) { SystemOverride() = system; }
void ResetSystemDescription() { SystemOverride().reset(); }
}  // namespace ReportIssue

// ---------------------------------------------------------------------------------------

ReportTextField::ReportTextField(QWidget* parent) : QPlainTextEdit(parent) {}

void ReportTextField::MenuEnablingPass() {
    // Select All stays enabled whenever this field takes part in the menu pass.
    if (QAction* item = EditSelectAll()) item->setEnabled(true);
}

bool ReportTextField::MenuHandler(const QString& itemName) {
    if (itemName.compare(QLatin1String("EditSelectAll"), Qt::CaseInsensitive) == 0) {
        selectAll();
        return false;
    }
    return false;
}

void ReportTextField::focusInEvent(QFocusEvent* e) {
    QPlainTextEdit::focusInEvent(e);
    // Asks for a new menu pass so the menus reflect this field once it has focus.
    MenuEnabling::Request();
}

// ---------------------------------------------------------------------------------------

namespace {
// Paints the system's caution icon at its top left corner.
class CautionCanvas : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter g(this);
        QIcon icon = style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, this);
        // The 32-pixel pixmap fills the canvas, which is placed at 32 by 32.
        g.drawPixmap(0, 0, icon.pixmap(32, 32));
    }
};

// The layout was made for text of this many pixels.
QFont sized(QFont f, int pixels) {
    f.setPixelSize(pixels);
    return f;
}

// The platform's line end.
constexpr char kLineEnd[] = "\n";
constexpr char CR = '\r';
}  // namespace

WNDReportIssue::WNDReportIssue(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Report Issue"));
    setModal(true);
    setFixedSize(488, 311);

    iconCanvas = new CautionCanvas(this);
    iconCanvas->setObjectName("iconCanvas");
    iconCanvas->setGeometry(27, 19, 32, 32);

    label0 = new QLabel(QString::fromUtf8(kMessage), this);
    label0->setObjectName("label0");
    label0->setWordWrap(true);
    label0->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label0->setFont(sized(font(), 12));
    label0->setGeometry(67, 14, 401, 109);

    label3 = new QLabel(QString::fromUtf8(kDescribe), this);
    label3->setObjectName("label3");
    label3->setFont(sized(font(), 12));
    label3->setGeometry(27, 122, 400, 20);

    bodyFld = new ReportTextField(this);
    bodyFld->setObjectName("bodyFld");
    bodyFld->setFont(sized(font(), 12));
    bodyFld->setGeometry(27, 145, 440, 114);

    // Each link learns its address when it opens, from the maker's web host in use then.
    StaticText3 = new LinkText(this);
    StaticText3->setObjectName("StaticText3");
    StaticText3->setText(QStringLiteral("Click Here for Trouble Shooting Tips if the problem persists"));
    StaticText3->setFont(sized(font(), 10));
    {
        // The small link texts were sized for a narrow face: a condensed one, and where even
        // that is wider than the link, a link as wide as its text (nothing stands beside it).
        QFont f = StaticText3->font();
        f.setStretch(QFont::SemiCondensed);
        StaticText3->setFont(f);
    }
    // Example: if the text measures 270 pixels the link is 272 wide; if it measures under 248, the
    // width stays 250.
    StaticText3->setGeometry(27, 259, std::max(250, StaticText3->fontMetrics().horizontalAdvance(StaticText3->text()) + 2), 20);
    // The address is built when the link opens, so a host set through SetMakerHost after the
    // dialog was made is still used.
    StaticText3->Open = [this] { StaticText3->sURL = "http://" + VersionCheck::MakerHost() + "/techsupport.php"; };

    LinkText1 = new LinkText(this);
    LinkText1->setObjectName("LinkText1");
    LinkText1->setText(QStringLiteral("Privacy Policy"));
    LinkText1->setFont(sized(font(), 10));
    LinkText1->setGeometry(28, 278, 148, 20);
    LinkText1->Open = [this] { LinkText1->sURL = "http://" + VersionCheck::MakerHost() + "/privacy.php"; };

    cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName("cancel");
    cancel->setGeometry(247, 281, 69, 20);
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, [this] { cancelAction(); });

    ok = new QPushButton(QStringLiteral("E-mail Report"), this);
    ok->setObjectName("ok");
    ok->setGeometry(328, 281, 140, 20);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, [this] { okAction(); });

    // Kept out of sight below the window; the report does not read them.
    chkDoReply = new QCheckBox(QStringLiteral("Include Email Address For Reply"), this);
    chkDoReply->setObjectName("chkDoReply");
    chkDoReply->setGeometry(19, 335, 229, 20);
    chkDoReply->setVisible(false);
    chkIncludeDoc = new QCheckBox(QStringLiteral("Include Current Document"), this);
    chkIncludeDoc->setObjectName("chkIncludeDoc");
    chkIncludeDoc->setGeometry(19, 359, 289, 20);
    chkIncludeDoc->setVisible(false);
    // The user's own e-mail address has no source on this system, so the field stays empty.
    txtReplyToEmail = new selectAllField(this);
    txtReplyToEmail->setObjectName("txtReplyToEmail");
    txtReplyToEmail->setFont(sized(font(), 10));
    txtReplyToEmail->setGeometry(260, 335, 199, 20);
    txtReplyToEmail->setVisible(false);

    bodyFld->setFocus();
}

void WNDReportIssue::cancelAction() {
    okayToSend = false;
    // The flag is set before done returns control to exec in askToSend, which reads it there.
    done(QDialog::Rejected);
}

void WNDReportIssue::okAction() {
    okayToSend = true;
    done(QDialog::Accepted);
}

// Escape and the window's close button go through cancelAction as well, so either leaves
// okayToSend false.
void WNDReportIssue::reject() { cancelAction(); }

std::string WNDReportIssue::Subject() {
    // Example: application "App", version "2.1" gives "App 2.1 bug report".
    return QCoreApplication::applicationName().toStdString() + " " +
           QCoreApplication::applicationVersion().toStdString() + " bug report";
}

std::string WNDReportIssue::Body(const std::exception_ptr& error, const std::string& location) const {
    // Lines are separated by carriage returns; a blank line follows the location and another
    // follows the system lines.
    std::string body = "Issue: " + RuntimeExceptionPlus::type(error) + CR;
    body += RuntimeExceptionPlus::stackTrace(error) + kLineEnd;
    body += "Location: " + location + CR + CR;
    ReportIssue::SystemDescription system = ReportIssue::CurrentSystem();
    // The OS and CPU lines are left out when their text is empty.
    if (!system.OS.empty()) body += "OS: " + system.OS + CR;
    if (!system.CPU.empty()) body += "CPU: " + system.CPU + CR;
    body += CR;
    body += "Description: " + bodyFld->toPlainText().toStdString();
    return body;
}

std::string WNDReportIssue::MailtoURL(const std::string& recipient, const std::string& subject,
                                      const std::string& body) {
    // Each part is percent-encoded, so an "&" or "?" in the body cannot split the query into extra
    // fields.
    return "mailto:" + encodeURL(recipient) + "?subject=" + encodeURL(subject) + "&body=" + encodeURL(body);
}

void WNDReportIssue::askToSend(const std::exception_ptr& error, const std::string& location) {
    // The recipient and subject are read before the dialog blocks. The body is built only
    // afterwards, so it holds the description the user typed.
    std::string recipient = ReportIssue::SupportAddress();
    std::string subject = Subject();
    okayToSend = false;
    exec();
    if (okayToSend) rt::Desktop::OpenURL(MailtoURL(recipient, subject, Body(error, location)));
    // close runs whichever button ended the dialog.
    close();
}

// Reports with an empty location, which gives a "Location: " line with nothing after it.
void WNDReportIssue::askToSend(const std::exception_ptr& error) { askToSend(error, std::string()); }

std::string WNDReportIssue::encodeURL(const std::string& text) {
    // Everything but ASCII letters and digits, so the mail program takes the text as it is.
    return rt::PercentEncode(text);
}

std::string WNDReportIssue::typeOfCPU(int code) {
    switch (code) {
        case 0: return "68000";
        case 1: return "68010";
        case 2: return "68020";
        case 3: return "68030";
        case 4: return "68040";
        case 0x101: return "PowerPC 601";
        case 0x103: return "PowerPC 603";
        case 0x104: return "PowerPC 604";
        case 0x106: return "PowerPC 603e";
        case 0x107: return "PowerPC 603ev";
        case 0x108: return "G3";
        case 0x109: return "PowerPC 604e";
        case 0x10A: return "PowerPC 604ev";
        case 0x10C: return "G4";
        // Any code not listed gives "unknown".
        default: return "unknown";
    }
}
