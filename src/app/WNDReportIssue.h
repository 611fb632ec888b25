#pragma once
// The error report: when an error escapes every handler, this window says so, asks the user
// what they were doing and offers to e-mail a report to our support address. The report is
// handed to the user's mail program as a "mailto:" address; the program itself sends nothing.
#include <QDialog>
#include <QPlainTextEdit>
#include <exception>
#include <string>

#include "controls/MenuItems.h"

class QCheckBox;
class QLabel;
class QPushButton;
class LinkText;
class selectAllField;

namespace ReportIssue {
// Where reports go; tests and other builds may set another address.
inline constexpr char kSupportAddress[] = "support@brindle.com";
// kSupportAddress unless SetSupportAddress gave another; an empty text returns to it.
std::string SupportAddress();
void SetSupportAddress(const std::string& address);

// What the report says of the machine. An empty text leaves its line out of the report.
struct SystemDescription {
    std::string OS;
    std::string CPU;
};
// The running system (name, version and kernel; processor architecture) unless
// SetSystemDescription gave another.
SystemDescription CurrentSystem();
void SetSystemDescription(const SystemDescription& system);
void ResetSystemDescription();
}  // namespace ReportIssue

// The multi-line description field: Edit > Select All selects its whole text while it has the
// focus, and the command goes on to the window's and the application's handlers.
class ReportTextField : public QPlainTextEdit, public MenuClient {
    Q_OBJECT
public:
    explicit ReportTextField(QWidget* parent = nullptr);
    void MenuEnablingPass() override;
    bool MenuHandler(const QString& itemName) override;

protected:
    void focusInEvent(QFocusEvent* e) override;
};

class WNDReportIssue : public QDialog {
    Q_OBJECT
public:
    explicit WNDReportIssue(QWidget* parent = nullptr);

    // The user's answer: true after "E-mail Report", false after "Cancel".
    bool okayToSend = false;

    // Shows the window modally; after "E-mail Report" hands the report to the mail program.
    // Returns once the window is closed.
    void askToSend(const std::exception_ptr& error, const std::string& location);
    void askToSend(const std::exception_ptr& error);

    // Every byte that is not an ASCII letter or digit becomes "%" and two upper-case hex
    // digits; text beyond ASCII is encoded as its UTF-8 bytes.
    static std::string encodeURL(const std::string& text);
    // The name of a processor by its classic code; "unknown" for any other code.
    static std::string typeOfCPU(int code);

    // The report's parts, as askToSend builds them.
    static std::string Subject();
    std::string Body(const std::exception_ptr& error, const std::string& location) const;
    static std::string MailtoURL(const std::string& recipient, const std::string& subject,
                                 const std::string& body);

    // Controls.
    QWidget* iconCanvas = nullptr;
    QLabel* label0 = nullptr;
    QLabel* label3 = nullptr;
    ReportTextField* bodyFld = nullptr;
    LinkText* StaticText3 = nullptr;
    LinkText* LinkText1 = nullptr;
    QPushButton* cancel = nullptr;
    QPushButton* ok = nullptr;
    QCheckBox* chkDoReply = nullptr;
    QCheckBox* chkIncludeDoc = nullptr;
    selectAllField* txtReplyToEmail = nullptr;

    static constexpr char kMessage[] =
        "An error occured while trying to perform the operation. You can send a detailed "
        "report by email to Brindle Software so that we can fix this issue for you as soon as "
        "possible. The information sent to Brindle Software includes your operating system, "
        "the kind of computer you are using and any details you specify below. Don't worry, "
        "no data has been lost and you should be able to continue using the software without "
        "problems.";
    static constexpr char kDescribe[] = "Please describe what you were doing to lead to this error:";

public slots:
    // Escape and the window's close box answer like "Cancel".
    void reject() override;

private:
    void cancelAction();
    void okAction();
};
