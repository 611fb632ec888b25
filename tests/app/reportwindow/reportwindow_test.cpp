// The error report window driven as a user would: what it shows, the "mailto:" address it
// hands to the mail program (decoded back and compared piece by piece), Cancel and Escape
// sending nothing, and texts that must not be able to add recipients or headers.
#include <gtest/gtest.h>

#include <sys/utsname.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <functional>
#include <memory>

#include "app/VersionCheck.h"
#include "app/WNDReportIssue.h"
#include "app/core/RuntimeExceptionPlus.h"
#include "controls/EditFields.h"
#include "controls/Labels.h"
#include "platform/runtime/Desktop.h"
#include "platform/runtime/RuntimeException.h"
#include "support/TestEnv.h"

namespace {

// An error that passed the given catching layers, innermost first.
template <class E>
std::exception_ptr TracedError(const std::vector<std::string>& labels, const std::string& message = "boom") {
    // layer(i) calls layer(i + 1) inside a try block, and the deepest call throws E. Each catch
    // then cascades labels[n - 1 - i], so the innermost catch adds labels[0] first. For {"A",
    // "B"}, "A" is added, then "B". With no labels the error escapes untraced. nullptr is returned
    // only if nothing propagates out of layer(0).
    std::function<void(size_t)> layer = [&](size_t i) {
        if (i == labels.size()) throw E(message);
        try {
            layer(i + 1);
        } catch (...) {
            RuntimeExceptionPlus::Cascade(labels[labels.size() - 1 - i]);
        }
    };
    try {
        layer(0);
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

struct Mail {
    std::string recipient, subject, body;
};

// Splits a "mailto:" address at its one "?" and its one "&" and decodes each part.
Mail Decode(const std::string& url) {
    Mail m;
    const std::string head = "mailto:";
    // rfind(head, 0) == 0 is a starts-with test.
    EXPECT_EQ(url.rfind(head, 0), 0u) << url;
    size_t q = url.find('?');
    size_t a = url.find('&');
    EXPECT_NE(q, std::string::npos);
    EXPECT_NE(a, std::string::npos);
    // Requiring exactly one "?" and one "&" means any of these characters left raw inside a field
    // would fail here. The encoder must escape them.
    EXPECT_EQ(url.find('?', q + 1), std::string::npos) << "one question mark only";
    EXPECT_EQ(url.find('&', a + 1), std::string::npos) << "one ampersand only";
    // Stop early rather than call substr with npos offsets.
    if (q == std::string::npos || a == std::string::npos) return m;
    auto dec = [](const std::string& s) { return QByteArray::fromPercentEncoding(QByteArray::fromStdString(s)).toStdString(); };
    m.recipient = dec(url.substr(head.size(), q - head.size()));
    std::string subjectPart = url.substr(q + 1, a - q - 1);
    std::string bodyPart = url.substr(a + 1);
    EXPECT_EQ(subjectPart.rfind("subject=", 0), 0u) << subjectPart;
    EXPECT_EQ(bodyPart.rfind("body=", 0), 0u) << bodyPart.substr(0, 40);
    // The offsets 8 and 5 skip "subject=" and "body=", whose presence was checked just above.
    m.subject = dec(subjectPart.substr(8));
    m.body = dec(bodyPart.substr(5));
    return m;
}

class ReportWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // The recorder replaces the real desktop backend, so open requests land in Calls as "url
        // <address>" strings and nothing is launched.
        mDesktop = std::make_shared<rt::DesktopRecorder>();
        rt::Desktop::SetBackend(mDesktop);
        QCoreApplication::setApplicationName("Mapsmith");
        QCoreApplication::setApplicationVersion("1.2.0");
        // A fixed system description keeps the OS and CPU lines of the mail body predictable.
        ReportIssue::SetSystemDescription({"Debian GNU/Linux 12 (bookworm), Linux 6.1.0", "x86_64"});
    }
    void TearDown() override {
        rt::Desktop::SetBackend(nullptr);
        ReportIssue::SetSupportAddress("");
        ReportIssue::ResetSystemDescription();
        VersionCheck::SetMakerHost("");
        QCoreApplication::setApplicationName("");
        QCoreApplication::setApplicationVersion("");
    }

    // Runs askToSend on w while `user` acts on the shown window; fails the test when the
    // window was not shown modally.
    void Run(WNDReportIssue& w, const std::function<void()>& user,
             const std::exception_ptr& error, const std::string* location) {
        bool acted = false;
        // askToSend blocks in a modal loop until the window closes. The zero-delay timer therefore
        // fires inside that loop, which is why the user's actions run while the window is up.
        // Parenting the timer to w drops it if w is destroyed.
        QTimer::singleShot(0, &w, [&] {
            acted = true;
            EXPECT_TRUE(w.isVisible());
            EXPECT_EQ(QApplication::activeModalWidget(), &w);
            user();
            // A user who does nothing would keep the window open for ever; end it here so
            // the test fails instead of hanging.
            if (w.isVisible()) {
                ADD_FAILURE() << "the window is still open after the user acted";
                // Clicking Cancel ends the modal loop so askToSend returns and the test can report
                // the failure.
                w.cancel->click();
            }
        });
        // A null location selects the overload that takes no location.
        if (location) w.askToSend(error, *location);
        else w.askToSend(error);
        EXPECT_TRUE(acted);
        EXPECT_FALSE(w.isVisible()) << "askToSend closes the window";
    }

    std::vector<std::string> Urls() const {
        std::vector<std::string> urls;
        for (const auto& c : mDesktop->Calls) {
            // Every recorded call must be a URL open; the "url " prefix is stripped.
            EXPECT_EQ(c.rfind("url ", 0), 0u) << c;
            urls.push_back(c.substr(4));
        }
        return urls;
    }

    std::shared_ptr<rt::DesktopRecorder> mDesktop;
};

TEST_F(ReportWindow, ShowsItsTextsAndKeepsTheUnusedControlsOutOfSight) {
    WNDReportIssue w;
    w.show();
    QApplication::processEvents();
    EXPECT_EQ(w.windowTitle(), "Report Issue");
    EXPECT_EQ(w.size(), QSize(488, 311));
    EXPECT_EQ(w.label0->text().toStdString(),
              "An error occured while trying to perform the operation. You can send a detailed report by email to "
              "Brindle Software so that we can fix this issue for you as soon as possible. The information sent to "
              "Brindle Software includes your operating system, the kind of computer you are using and any details "
              "you specify below. Don't worry, no data has been lost and you should be able to continue using the "
              "software without problems.");
    EXPECT_EQ(w.label3->text(), "Please describe what you were doing to lead to this error:");
    EXPECT_EQ(w.StaticText3->text(), "Click Here for Trouble Shooting Tips if the problem persists");
    EXPECT_EQ(w.LinkText1->text(), "Privacy Policy");
    EXPECT_EQ(w.cancel->text(), "Cancel");
    EXPECT_EQ(w.ok->text(), "E-mail Report");
    EXPECT_TRUE(w.ok->isDefault());
    EXPECT_TRUE(w.bodyFld->toPlainText().isEmpty());
    EXPECT_EQ(w.bodyFld->geometry(), QRect(27, 145, 440, 114));
    EXPECT_EQ(w.ok->geometry(), QRect(328, 281, 140, 20));
    EXPECT_EQ(w.cancel->geometry(), QRect(247, 281, 69, 20));

    EXPECT_EQ(w.chkDoReply->text(), "Include Email Address For Reply");
    EXPECT_EQ(w.chkIncludeDoc->text(), "Include Current Document");
    // The casts give the initializer list a single element type.
    for (QWidget* hidden : {static_cast<QWidget*>(w.chkDoReply), static_cast<QWidget*>(w.chkIncludeDoc),
                            static_cast<QWidget*>(w.txtReplyToEmail)}) {
        EXPECT_FALSE(hidden->isVisible()) << hidden->objectName().toStdString();
        // The unused controls sit at or below the window's bottom edge, so they would be out of
        // sight even if shown.
        EXPECT_GE(hidden->y(), w.height()) << hidden->objectName().toStdString();
    }
    EXPECT_TRUE(w.txtReplyToEmail->text().isEmpty());
    EXPECT_TRUE(mDesktop->Calls.empty()) << "showing the window opens nothing";
    EXPECT_TRUE(w.grab().save(QString::fromStdString((testenv::ArtifactDir() / "report_issue.png").string())));
}

TEST_F(ReportWindow, LinksOpenTheMakersPagesOnTheHostInUse) {
    struct Case {
        std::string host, techsupport, privacy;
    } cases[] = {
        {"", "http://www.brindle.com/techsupport.php", "http://www.brindle.com/privacy.php"},
        {"127.0.0.1:8080", "http://127.0.0.1:8080/techsupport.php", "http://127.0.0.1:8080/privacy.php"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        VersionCheck::SetMakerHost(c.host);
        mDesktop->Calls.clear();
        WNDReportIssue w;
        w.show();
        QApplication::processEvents();
        EXPECT_EQ(w.StaticText3->sURL, c.techsupport);
        EXPECT_EQ(w.LinkText1->sURL, c.privacy);
        // Calls records the links in click order, which the expected vector mirrors.
        QTest::mouseClick(w.StaticText3, Qt::LeftButton, {}, w.StaticText3->rect().center());
        QTest::mouseClick(w.LinkText1, Qt::LeftButton, {}, w.LinkText1->rect().center());
        EXPECT_EQ(Urls(), (std::vector<std::string>{c.techsupport, c.privacy}));
    }
}

TEST_F(ReportWindow, EmailReportHandsTheTracedErrorToTheMailProgram) {
    // Labels are innermost first, so SiteURLS.AddURLToCheck is expected first in the body's trace.
    auto error = TracedError<rt::OutOfBoundsException>({"SiteURLS.AddURLToCheck", "WNDMain.ReceiveMessage"});
    WNDReportIssue w;
    std::string location = "Unknown Source";
    Run(w, [&] {
        QTest::keyClicks(w.bodyFld, "I pressed Scan");
        QTest::mouseClick(w.ok, Qt::LeftButton);
    }, error, &location);
    EXPECT_TRUE(w.okayToSend);

    std::vector<std::string> urls = Urls();
    ASSERT_EQ(urls.size(), 1u);
    // The raw prefix pins the exact encoding: "@" as %40, "." as %2E and spaces as %20.
    EXPECT_EQ(urls[0].rfind("mailto:support%40brindle%2Ecom?subject=Mapsmith%201%2E2%2E0%20bug%20report&body=", 0), 0u)
        << urls[0];
    Mail m = Decode(urls[0]);
    EXPECT_EQ(m.recipient, "support@brindle.com");
    EXPECT_EQ(m.subject, "Mapsmith 1.2.0 bug report");
    // Report lines end in "\r" and the trace lines in "\n". The trace block opens with "\n" right
    // after the Issue line's "\r". The Location line is followed by an empty line, and so is the
    // CPU line. The thrown OutOfBoundsException is expected to be named IndexRangeException.
    EXPECT_EQ(m.body,
              "Issue: IndexRangeException\r"
              "\nSiteURLS.AddURLToCheck\nWNDMain.ReceiveMessage\n"
              "Location: Unknown Source\r\r"
              "OS: Debian GNU/Linux 12 (bookworm), Linux 6.1.0\r"
              "CPU: x86_64\r"
              "\rDescription: I pressed Scan");
}

TEST_F(ReportWindow, CancelAndEscapeSendNothing) {
    struct Case {
        const char* name;
        std::function<void(WNDReportIssue&)> act;
    } cases[] = {
        {"Cancel button", [](WNDReportIssue& w) { QTest::mouseClick(w.cancel, Qt::LeftButton); }},
        {"Escape key", [](WNDReportIssue& w) { QTest::keyClick(&w, Qt::Key_Escape); }},
        {"Escape after typing", [](WNDReportIssue& w) {
             QTest::keyClicks(w.bodyFld, "something");
             QTest::keyClick(w.bodyFld, Qt::Key_Escape);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mDesktop->Calls.clear();
        WNDReportIssue w;
        // askToSend must reset okayToSend to false when the user declines.
        w.okayToSend = true;   // a stale answer must not leak into this report
        Run(w, [&] { c.act(w); }, TracedError<rt::NilObjectException>({"A"}), nullptr);
        EXPECT_FALSE(w.okayToSend);
        EXPECT_TRUE(mDesktop->Calls.empty());
    }
    // The program goes on: a later report still works.
    WNDReportIssue again;
    Run(again, [&] { again.ok->click(); }, TracedError<rt::NilObjectException>({}), nullptr);
    EXPECT_EQ(Urls().size(), 1u);
}

TEST_F(ReportWindow, ReturnAnswersEmailReportOutsideTheDescription) {
    WNDReportIssue w;
    Run(w, [&] {
        // Focus is put on the E-mail Report button so that Return reaches the button rather than
        // the description field.
        w.ok->setFocus();
        QTest::keyClick(w.ok, Qt::Key_Return);
    }, TracedError<rt::NilObjectException>({}), nullptr);
    EXPECT_TRUE(w.okayToSend);
    EXPECT_EQ(Urls().size(), 1u);
}

TEST_F(ReportWindow, UntracedErrorEmptyLocationNoSystemAndEmptyDescription) {
    ReportIssue::SetSystemDescription({"", ""});
    WNDReportIssue w;
    Run(w, [&] { w.ok->click(); }, TracedError<rt::NilObjectException>({}), nullptr);
    std::vector<std::string> urls = Urls();
    ASSERT_EQ(urls.size(), 1u);
    EXPECT_EQ(Decode(urls[0]).body, "Issue: NullObjectException\r\nLocation: \r\r\rDescription: ");
}

TEST_F(ReportWindow, HostileTextsCannotAddRecipientsOrHeaders) {
    // The text carries "&", "?", cc and bcc pseudo-parameters, an already percent-escaped
    // sequence, a raw CR LF, a To: header line, non-ASCII bytes and "#". It goes into every field
    // the report writes.
    const std::string nasty = "a&cc=evil@x.org?bcc=b%40c %0D%0A\r\nTo: evil@x.org\n\xC3\xA9\xE6\xBC\xA2 #x";
    // The application name feeds the subject.
    QCoreApplication::setApplicationName(QString::fromStdString("Map&smith?" + nasty));
    // The "+" in the address must also come out escaped.
    ReportIssue::SetSupportAddress("help+bugs@brindle.com");
    auto error = TracedError<rt::XmlReaderException>({nasty});
    WNDReportIssue w;
    Run(w, [&] {
        w.bodyFld->setPlainText(QString::fromStdString(nasty));
        w.ok->click();
    }, error, &nasty);
    std::vector<std::string> urls = Urls();
    ASSERT_EQ(urls.size(), 1u);
    const std::string& url = urls[0];
    // Only letters, digits and the separators "%", ":", "?", "&" and "=" may appear raw. Spaces,
    // CR, LF, "#", "+" and "@" must all be escaped.
    for (char c : url) {
        bool allowed = std::isalnum(static_cast<unsigned char>(c)) || c == '%' || c == ':' || c == '?' || c == '&' || c == '=';
        ASSERT_TRUE(allowed) << "raw character " << int(static_cast<unsigned char>(c)) << " in " << url;
    }
    // A mail program reading the address sees exactly the two fields we wrote.
    QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
    ASSERT_TRUE(parsed.isValid()) << parsed.errorString().toStdString();
    EXPECT_EQ(parsed.scheme(), "mailto");
    EXPECT_EQ(parsed.path(QUrl::FullyDecoded), "help+bugs@brindle.com");
    QUrlQuery query(parsed);
    auto items = query.queryItems(QUrl::FullyDecoded);
    // Exactly two query items means the text added no cc, bcc or To parameter.
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].first, "subject");
    EXPECT_EQ(items[1].first, "body");

    Mail m = Decode(url);
    EXPECT_EQ(m.recipient, "help+bugs@brindle.com");
    EXPECT_EQ(m.subject, "Map&smith?" + nasty + " 1.2.0 bug report");
    // The description field keeps text as the user sees it: its line breaks become line feeds.
    std::string described = QString::fromStdString(nasty).replace("\r\n", "\n").replace('\r', '\n').toStdString();
    std::string descriptionText = w.bodyFld->toPlainText().toStdString();
    // Both the trace line and the location are the hostile text, kept verbatim.
    EXPECT_EQ(m.body, "Issue: XmlParseException\r\n" + nasty + "\nLocation: " + nasty +
                          "\r\rOS: Debian GNU/Linux 12 (bookworm), Linux 6.1.0\rCPU: x86_64\r\rDescription: " +
                          descriptionText);
    EXPECT_NE(descriptionText.find("\xC3\xA9\xE6\xBC\xA2"), std::string::npos) << "non-ASCII text arrives whole";
    // The body surviving a round trip through QString unchanged shows it is valid UTF-8.
    EXPECT_EQ(QString::fromStdString(m.body).toStdString(), m.body) << "the body decodes as UTF-8";
}

// Every byte except ASCII letters and digits becomes "%" plus two uppercase hex digits. This
// includes "-_.~", NUL, and each byte of a multibyte UTF-8 sequence separately. Empty input gives
// empty output.
TEST(ReportEncoding, EncodeURLKeepsOnlyLettersAndDigits) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {"AZaz09", "AZaz09"},
        {" ", "%20"},
        {"@", "%40"},
        {".", "%2E"},
        {"\r", "%0D"},
        {"\n", "%0A"},
        {std::string(1, '\0'), "%00"},
        {"\x01", "%01"},
        {"-_.~", "%2D%5F%2E%7E"},
        {"&?=%#+", "%26%3F%3D%25%23%2B"},
        {"Mapsmith 1.0", "Mapsmith%201%2E0"},
        {"\xC3\xA9", "%C3%A9"},               // é as its UTF-8 bytes
        {"\xE6\xBC\xA2", "%E6%BC%A2"},
        {"\x7F\xFF", "%7F%FF"},
    };
    for (const Case& c : cases) EXPECT_EQ(WNDReportIssue::encodeURL(c.in), c.out) << c.in;
}

// Only the listed codes have names. Neighbouring values in the gaps, and -1, must give "unknown".
TEST(ReportEncoding, TypeOfCPUNamesTheKnownCodes) {
    struct Case {
        int code;
        const char* name;
    } cases[] = {
        {0, "68000"}, {1, "68010"}, {2, "68020"}, {3, "68030"}, {4, "68040"},
        {0x101, "PowerPC 601"}, {0x103, "PowerPC 603"}, {0x104, "PowerPC 604"},
        {0x106, "PowerPC 603e"}, {0x107, "PowerPC 603ev"}, {0x108, "G3"},
        {0x109, "PowerPC 604e"}, {0x10A, "PowerPC 604ev"}, {0x10C, "G4"},
        {5, "unknown"}, {0x100, "unknown"}, {0x102, "unknown"}, {0x105, "unknown"},
        {0x10B, "unknown"}, {0x10D, "unknown"}, {-1, "unknown"},
    };
    for (const Case& c : cases) EXPECT_EQ(WNDReportIssue::typeOfCPU(c.code), c.name) << c.code;
}

TEST(ReportSystem, TheRunningSystemNamesItsProcessorAndVersion) {
    // The reset drops any description set by another test, so CurrentSystem reflects the real
    // machine.
    ReportIssue::ResetSystemDescription();
    struct utsname u {};
    ASSERT_EQ(uname(&u), 0);
    ReportIssue::SystemDescription d = ReportIssue::CurrentSystem();
    // The CPU must equal uname's machine field exactly, and the OS text must contain the kernel
    // release.
    EXPECT_EQ(d.CPU, u.machine);
    EXPECT_FALSE(d.OS.empty());
    EXPECT_NE(d.OS.find(u.release), std::string::npos) << d.OS;
}

}  // namespace

namespace {
// Every text of the window is drawn whole inside its control.
TEST(ReportLayout, TextsFitTheirControls) {
    WNDReportIssue w;
    w.show();
    QApplication::processEvents();
    // label0 wraps, so heightForWidth at its width is the height it needs.
    EXPECT_LE(w.label0->heightForWidth(w.label0->width()), w.label0->height());
    for (QLabel* l : {w.label3, static_cast<QLabel*>(w.StaticText3), static_cast<QLabel*>(w.LinkText1)}) {
        SCOPED_TRACE(l->objectName().toStdString());
        // The other labels are single lines: the whole text's advance must fit the width, and one
        // font line must fit the height.
        EXPECT_LE(l->fontMetrics().horizontalAdvance(l->text()), l->width());
        EXPECT_LE(l->fontMetrics().height(), l->height());
    }
    // Button captions must fit their buttons without eliding.
    for (QPushButton* b : {w.ok, w.cancel})
        EXPECT_LE(b->fontMetrics().horizontalAdvance(b->text()), b->width()) << b->text().toStdString();
}
}  // namespace
