// The about box as the user meets it: its texts and the two heights with and without the
// credits field, one box at a time, File > Close, and the credits text's tags turned into
// styles character by character.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QTextCursor>
#include <QTextDocument>
#include <string>
#include <vector>

#include "app/AboutWindow.h"
#include "platform/carbon/WindowManager.h"
#include "support/TestEnv.h"

namespace {

void Flush() {
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class AboutBox : public ::testing::Test {
protected:
    void SetUp() override { QCoreApplication::setApplicationVersion("1.2.0 (Build 7)"); }
    void TearDown() override {
        // Existing() is used rather than Instance() so that teardown only closes a box a test left
        // open and never builds one just to close it. The Flush that follows lets the next test
        // start with no box.
        if (AboutWindow* w = AboutWindow::Existing()) w->close();
        Flush();
        QCoreApplication::setApplicationVersion("");
    }
};

TEST_F(AboutBox, ShowsNameVersionAndCopyrightWithAndWithoutCredits) {
    AboutWindow* w = AboutWindow::Instance();
    w->Show(false);
    Flush();
    EXPECT_TRUE(w->isVisible());
    // The box is expected to carry no window title at all.
    EXPECT_TRUE(w->windowTitle().isEmpty());
    EXPECT_EQ(w->StatAppName->text(), "BRINDLE Mapsmith");
    EXPECT_TRUE(w->StatAppName->font().bold());
    EXPECT_EQ(w->StatAppVersion->text(), "1.2.0 (Build 7)");
    EXPECT_EQ(w->StatAppCopyright->text().toStdString(), AboutWindow::kCopyright);
    EXPECT_EQ(hitoolbox::GetWindowAttributes(w) & hitoolbox::kWindowCollapseBoxAttribute, 0u)
        << "the box has no collapse box";

    struct Case {
        bool credits;
        int height, copyrightTop;
    } cases[] = {{false, 187, 132}, {true, 335, 280}, {false, 187, 132}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.credits);
        AboutWindow::Instance()->Show(c.credits);
        Flush();
        // Instance() hands back the same object on every call while the box is open.
        EXPECT_EQ(AboutWindow::Instance(), w) << "the same box is set up again";
        EXPECT_EQ(w->size(), QSize(284, c.height));
        EXPECT_EQ(w->StatAppCopyright->y(), c.copyrightTop);
        EXPECT_EQ(w->EditAppCredits->isVisible(), c.credits);
        // Show(true) only reveals the credits field; it puts no text into it.
        EXPECT_TRUE(w->EditAppCredits->toPlainText().isEmpty());
        if (c.credits) EXPECT_LT(w->EditAppCredits->geometry().bottom(), w->StatAppCopyright->y());
        else EXPECT_LE(w->StatAppVersion->geometry().bottom(), w->StatAppCopyright->y());
        EXPECT_LE(w->StatAppCopyright->geometry().bottom(), c.height);
        // Each single-line label must be at least one font line tall so its text is not clipped.
        for (QLabel* l : {w->StatAppName, w->StatAppVersion})
            EXPECT_LE(l->fontMetrics().height(), l->height()) << l->objectName().toStdString();
        EXPECT_LE(w->StatAppCopyright->heightForWidth(w->StatAppCopyright->width()), w->StatAppCopyright->height());
        std::string shot = c.credits ? "about_credits.png" : "about.png";
        // One screenshot is saved per credits state; the third case overwrites the first
        // about.png.
        EXPECT_TRUE(w->grab().save(QString::fromStdString((testenv::ArtifactDir() / shot).string())));
    }
}

TEST_F(AboutBox, PaintsTheApplicationIcon) {
    AboutWindow* w = AboutWindow::Instance();
    w->Show(false);
    Flush();
    // The icon canvas is grabbed alone and every pixel unlike the window background colour is
    // counted as painted. For a 64x64 canvas, more than 409 such pixels are required.
    QImage shot = w->AppIconCanvas->grab().toImage();
    QColor back = w->palette().color(QPalette::Window);
    int painted = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (shot.pixelColor(x, y) != back) ++painted;
    EXPECT_GT(painted, shot.width() * shot.height() / 10) << "the icon covers part of its canvas";
}

TEST_F(AboutBox, OneBoxAtATimeAndFileCloseClosesIt) {
    AboutWindow* first = AboutWindow::Instance();
    first->Show(false);
    EXPECT_EQ(AboutWindow::Instance(), first);
    int boxes = 0;
    // Every top-level widget is checked, so a second AboutWindow created by the repeated
    // Instance() call would show up here.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (qobject_cast<AboutWindow*>(top)) ++boxes;
    EXPECT_EQ(boxes, 1);

    EXPECT_FALSE(first->MenuHandler("EditCopy"));
    EXPECT_TRUE(first->isVisible()) << "other commands leave the box open";
    // Both spellings, which differ in case and suffix, must close the box.
    for (const char* item : {"FileClose", "filecloseWINDOW"}) {
        SCOPED_TRACE(item);
        // After the previous iteration's box was closed and deleted, Instance() builds a fresh
        // one.
        AboutWindow* w = AboutWindow::Instance();
        w->Show(false);
        Flush();
        EXPECT_FALSE(w->MenuHandler(item)) << "the command goes on to other handlers";
        Flush();
        // Closing deletes the box: once deferred deletes are delivered, no instance is left.
        EXPECT_EQ(AboutWindow::Existing(), nullptr);
    }
}

// What one character of the credits field looks like.
struct Style {
    // The defaults, not bold, not italic and 12 points, are what the plain segments expect.
    bool bold = false, italic = false;
    double size = 12;
    bool operator==(const Style& o) const { return bold == o.bold && italic == o.italic && size == o.size; }
};

// One Style is built per character. characterCount() includes the final paragraph separator, so i
// + 1 < count skips it. A cursor at position i + 1 reports the format of the character before it,
// character i. For "Ann" the count is 4, so positions 1 to 3 are read.
std::vector<Style> Styles(QTextEdit* field) {
    std::vector<Style> out;
    QTextDocument* doc = field->document();
    for (int i = 0; i + 1 < doc->characterCount(); ++i) {
        QTextCursor cur(doc);
        cur.setPosition(i + 1);
        QTextCharFormat f = cur.charFormat();
        Style s;
        s.bold = f.fontWeight() >= QFont::Bold;
        s.italic = f.fontItalic();
        // When a character carries no explicit point size, the document's default size is used.
        // The plain cases therefore need the field's default font to be 12 points.
        s.size = f.hasProperty(QTextFormat::FontPointSize) ? f.fontPointSize() : doc->defaultFont().pointSizeF();
        out.push_back(s);
    }
    return out;
}

TEST_F(AboutBox, CreditsTagsBecomeStyles) {
    const Style plain{}, bold{true, false, 12}, italic{false, true, 12}, big{false, false, 18}, huge{false, false, 24};
    struct Segment {
        std::string text;
        Style style;
    };
    // The cases cover nested fonts, where "d" returns to 18 after the inner close and "e" stays 18
    // after the outer one. They also cover unclosed tags running to the end, tag names in either
    // case, and p and br dropped without line breaks. A stray closing tag, size 0 leaving the size
    // unchanged, a lone "<" kept as text, and a trailing open tag adding nothing complete the set.
    struct Case {
        std::string in;
        std::vector<Segment> out;
    } cases[] = {
        {"Thanks to <b>Ann</b> and Bob", {{"Thanks to ", plain}, {"Ann", bold}, {" and Bob", plain}}},
        {"<font size=\"18\">Big</font> small", {{"Big", big}, {" small", plain}}},
        {"a<FONT size=\"18\">b<font size=\"24\">c</font>d</font>e",
         {{"a", plain}, {"b", big}, {"c", huge}, {"d", big}, {"e", big}}},
        {"<p>Para<br/>graph", {{"Paragraph", plain}}},
        {"<I>x</i>y<b>z", {{"x", italic}, {"y", plain}, {"z", bold}}},
        {"</font>kept", {{"kept", plain}}},
        {"<font size=\"0\">same", {{"same", plain}}},
        {"1 < 2", {{"1 < 2", plain}}},
        {"end<b>", {{"end", plain}}},
    };
    AboutWindow* w = AboutWindow::Instance();
    w->Show(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        // The second argument, formatTags, makes the tags act as styles instead of text.
        w->SetCreditsFieldText(QString::fromStdString(c.in), true);
        std::string text;
        std::vector<Style> want;
        // Each segment is expanded into one expected style per byte. This only matches characters
        // because every case text is ASCII.
        for (const Segment& s : c.out) {
            text += s.text;
            want.insert(want.end(), s.text.size(), s.style);
        }
        EXPECT_EQ(w->EditAppCredits->toPlainText().toStdString(), text);
        std::vector<Style> got = Styles(w->EditAppCredits);
        // The sizes are asserted first so the loop below never indexes past either vector.
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_TRUE(got[i] == want[i]) << "character " << i << " '" << text[i] << "': bold " << got[i].bold
                                           << " italic " << got[i].italic << " size " << got[i].size;
        // After new text is set, the cursor must sit at the start with nothing selected.
        EXPECT_FALSE(w->EditAppCredits->textCursor().hasSelection());
        EXPECT_EQ(w->EditAppCredits->textCursor().position(), 0);
    }
    // Without formatTags the tags are text.
    w->SetCreditsFieldText("<b>Ann</b>", false);
    EXPECT_EQ(w->EditAppCredits->toPlainText(), "<b>Ann</b>");
    for (const Style& s : Styles(w->EditAppCredits)) EXPECT_TRUE(s == plain);
}

}  // namespace
