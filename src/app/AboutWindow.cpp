#include "app/AboutWindow.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QTextCursor>

#include "controls/Pictures.h"
#include "platform/carbon/WindowManager.h"
#include "platform/runtime/Text.h"

CreditsField::CreditsField(QWidget* parent) : QTextEdit(parent) {}

// Select All stays available whenever this field runs the enabling pass; a null item (no such menu
// item) is skipped.
void CreditsField::MenuEnablingPass() {
    if (QAction* item = EditSelectAll()) item->setEnabled(true);
}

// The name is matched case-insensitively, and false is returned even after selecting, as in
// AboutWindow::MenuHandler.
bool CreditsField::MenuHandler(const QString& itemName) {
    if (itemName.compare(QLatin1String("EditSelectAll"), Qt::CaseInsensitive) == 0) selectAll();
    return false;
}

// Base handling runs first, so the field already has focus when menu enabling is requested again.
void CreditsField::focusInEvent(QFocusEvent* e) {
    QTextEdit::focusInEvent(e);
    MenuEnabling::Request();
}

// ---------------------------------------------------------------------------------------

namespace {
// The application icon with its mask, scaled to the canvas.
class AppIconView : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // With no icon the canvas stays blank. The image is always drawn into the fixed 64×64 square
    // at the origin, with smooth scaling whatever its own size.
    void paintEvent(QPaintEvent*) override {
        PicturePtr icon = AppIcon();
        if (!icon) return;
        if (PicturePtr mask = AppIconMask()) icon->DrawIntoMask(*mask, 0, 0);
        QPainter g(this);
        g.setRenderHint(QPainter::SmoothPixmapTransform);
        g.drawImage(QRect(0, 0, 64, 64), icon->Image());
    }
};

// The label is owned by parent, centred horizontally and pinned to the top of its box, and its
// font size is given in pixels, not points.
QLabel* centredText(QWidget* parent, const char* name, int pixels, bool bold) {
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    QFont f = l->font();
    f.setPixelSize(pixels);
    f.setBold(bold);
    l->setFont(f);
    return l;
}
}  // namespace

// A QPointer, so it reads null after the window deletes itself (WA_DeleteOnClose), and Existing
// then reports no box.
QPointer<AboutWindow> AboutWindow::sInstance;

AboutWindow* AboutWindow::Instance() {
    if (!sInstance) sInstance = new AboutWindow();
    return sInstance;
}

AboutWindow* AboutWindow::Existing() { return sInstance; }

AboutWindow::AboutWindow() : QWidget(nullptr, Qt::Window) {
    // Closing deletes the window, so each opening after a close builds new controls.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString());
    // The window starts at the short height; SetupWindow resizes it for the mode it is shown in.
    setFixedSize(kWidth, kHeightWithoutCredits);

    AppIconCanvas = new AppIconView(this);
    AppIconCanvas->setObjectName("AppIconCanvas");
    AppIconCanvas->setGeometry(110, 8, 64, 64);

    StatAppName = centredText(this, "StatAppName", 14, true);
    StatAppName->setGeometry(20, 86, 244, 16);

    StatAppVersion = centredText(this, "StatAppVersion", 10, false);
    StatAppVersion->setGeometry(20, 112, 244, 12);

    EditAppCredits = new CreditsField(this);
    EditAppCredits->setObjectName("EditAppCredits");
    QFont f = EditAppCredits->font();
    // Point sizes here, the unit of the credits text's size tags.
    f.setPointSize(12);
    EditAppCredits->setFont(f);
    EditAppCredits->document()->setDefaultFont(f);
    EditAppCredits->setGeometry(0, 132, 284, 140);
    EditAppCredits->setVisible(false);

    StatAppCopyright = centredText(this, "StatAppCopyright", 10, false);
    StatAppCopyright->setWordWrap(true);
    StatAppCopyright->setGeometry(20, 280, 244, 30);
}

void AboutWindow::showEvent(QShowEvent* e) {
    // The version is filled when the box first opens.
    if (!mVersionOpened) {
        mVersionOpened = true;
        StatAppVersion->setText(QCoreApplication::applicationVersion());
    }
    QWidget::showEvent(e);
}

// SetupWindow must run before show() so the size and position are final when the window appears.
void AboutWindow::Show(bool useCredits) {
    UseCredits = useCredits;
    SetupWindow();
    show();
    raise();
    activateWindow();
}

void AboutWindow::SetupWindow() {
    // No collapse box: clear the attributes of the mask 1000, which holds the collapse box.
    hitoolbox::ChangeWindowAttributes(this, 0, 1000);
    StatAppName->setText(QString::fromUtf8(kAppName));
    StatAppCopyright->setText(QString::fromUtf8(kCopyright));
    int height;
    if (UseCredits) {
        SetCreditsFieldText(QString(), true);
        StatAppCopyright->move(20, 280);
        EditAppCredits->setVisible(true);
        height = kHeightWithCredits;
    } else {
        EditAppCredits->setVisible(false);
        StatAppCopyright->move(20, 132);
        height = kHeightWithoutCredits;
    }
    setFixedSize(kWidth, height);
    // Centres on the primary screen's usable area: with credits the top-left is 142 left of and
    // 167 above its centre (284/2, 335/2). With no screen the position is left as it is.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect area = screen->availableGeometry();
        move(area.center() - QPoint(kWidth / 2, height / 2));
    }
}

void AboutWindow::SetCreditsFieldText(const QString& text, bool formatTags) {
    QTextEdit* field = EditAppCredits;
    // A new text starts plain: no style of the last text carries over.
    field->clear();
    field->setCurrentCharFormat(QTextCharFormat());
    field->setPlainText(text);
    if (formatTags) {
        double rememberedSize = 0;
        // The plain text is read again on each pass because removing a tag shifts every later
        // position. Each pass removes at least the two characters "<>", so the loop ends. For
        // example, "a<b>bc</b>d" becomes "abc</b>d" with bold from 1, then "abcd" with normal
        // weight from 3, leaving "bc" bold.
        for (;;) {
            QString s = field->toPlainText();
            int c = s.indexOf(QLatin1Char('<'));
            if (c < 0) break;
            int d = s.indexOf(QLatin1Char('>'), c);
            // A "<" that no ">" closes is text, not a tag: it stays as it is.
            if (d < 0) break;
            QString inner = s.mid(c + 1, d - c - 1);
            int blank = inner.indexOf(QLatin1Char(' '));
            // The tag name is its first word, lower-cased: <FONT size="14"> gives "font" and keeps
            // the whole inner text for the quoted value.
            QString word = (blank < 0 ? inner : inner.left(blank)).toLower();

            QTextCursor cur(field->document());
            cur.setPosition(c);
            cur.setPosition(d + 1, QTextCursor::KeepAnchor);
            // After the removal, position c holds the first character that followed the tag.
            cur.removeSelectedText();
            // From the tag's place to the end of the text.
            cur.setPosition(c);
            cur.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);

            // An unknown tag leaves fmt empty: it is removed but styles nothing.
            QTextCharFormat fmt;
            if (word == "b") {
                fmt.setFontWeight(QFont::Bold);
            } else if (word == "/b") {
                fmt.setFontWeight(QFont::Normal);
            } else if (word == "i") {
                fmt.setFontItalic(true);
            } else if (word == "/i") {
                fmt.setFontItalic(false);
            } else if (word == "font") {
                // Only the first quoted value is read; with no closing quote it runs to the end of
                // the tag, and with no quote at all it is empty.
                int q1 = inner.indexOf(QLatin1Char('"'));
                int q2 = q1 < 0 ? -1 : inner.indexOf(QLatin1Char('"'), q1 + 1);
                QString quoted = q1 < 0 ? QString() : inner.mid(q1 + 1, q2 < 0 ? -1 : q2 - q1 - 1);
                int n = static_cast<int>(rt::Val(quoted.toStdString()));
                // The size in force where the tag stood: that of its first character.
                QTextCursor at(field->document());
                at.setPosition(c);
                // characterCount includes the final paragraph separator, so c is the end of the
                // text when it equals count−1; otherwise the cursor at c+1 reports the format of
                // the character at c.
                if (c < field->document()->characterCount() - 1) at.setPosition(c + 1);
                QTextCharFormat here = at.charFormat();
                // Only one size is remembered: a later font tag replaces it, so </font> returns to
                // the size before the latest font tag.
                rememberedSize = here.hasProperty(QTextFormat::FontPointSize)
                                     ? here.fontPointSize()
                                     : field->document()->defaultFont().pointSizeF();
                // A size that is not positive cannot be drawn; the text keeps its size.
                if (n > 0) fmt.setFontPointSize(n);
            } else if (word == "/font") {
                // Before any "font" tag there is no size to return to.
                if (rememberedSize > 0) fmt.setFontPointSize(rememberedSize);
            }
            // Merging, not setting, keeps styles set by earlier tags, such as bold under a later
            // size change.
            if (!fmt.properties().isEmpty()) cur.mergeCharFormat(fmt);
        }
    }
    // The caret and the view go back to the top, so a long credits text opens at its start.
    QTextCursor start(field->document());
    field->setTextCursor(start);
    field->verticalScrollBar()->setValue(0);
}

// close() deletes the window through WA_DeleteOnClose; false is returned so the command is not
// consumed here.
bool AboutWindow::MenuHandler(const QString& itemName) {
    if (itemName.compare(QLatin1String("FileClose"), Qt::CaseInsensitive) == 0 ||
        itemName.compare(QLatin1String("FileCloseWindow"), Qt::CaseInsensitive) == 0)
        close();
    return false;
}
