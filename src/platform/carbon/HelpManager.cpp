/*
 * Keeps a single tool-tip-styled label. HMDisplayTag fills it with the main content's text and
 * moves it to the hot rectangle's bottom-left corner, HMHideTag hides it, and HMShownTagWindow
 * hands it out only while it is visible. The label is made on first use, and made again if it has
 * been deleted, because the QPointer then reads as null.
 */
#include "platform/carbon/HelpManager.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QStyle>
#include <QToolTip>

namespace hitoolbox {

namespace {
QPointer<QLabel> gTag;

// A frameless tool-tip window that takes no focus and lets mouse events through, so showing it
// never activates it or catches clicks meant for the window beneath.
QLabel* tagWindow() {
    if (!gTag) {
        gTag = new QLabel(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
        gTag->setObjectName("HelpTag");
        gTag->setAttribute(Qt::WA_ShowWithoutActivating);
        gTag->setAttribute(Qt::WA_TransparentForMouseEvents);
        gTag->setPalette(QToolTip::palette());
        gTag->setFont(QToolTip::font());
        gTag->setAutoFillBackground(true);
        gTag->setFrameStyle(QFrame::Box | QFrame::Plain);
        gTag->setMargin(2);
        gTag->setTextFormat(Qt::PlainText);
    }
    return gTag;
}
}  // namespace

OSStatus HMDisplayTag(const HMHelpContentRec* rec) {
    if (!rec) return paramErr;
    const HMHelpContent& main = rec->content[0];
    // Only the main content counts; a non-string type or empty text fails with paramErr and leaves
    // any shown tag as it was.
    if (main.contentType != kHMCFStringContent || main.tagCFString.isEmpty()) return paramErr;
    QLabel* tag = tagWindow();
    tag->setText(main.tagCFString);
    tag->adjustSize();
    // Only the side the program uses is placed exactly; others fall back to the same corner.
    QPoint at(rec->absHotRect.left, rec->absHotRect.bottom);
    tag->move(at);
    tag->show();
    tag->raise();
    return noErr;
}

OSStatus HMHideTag() {
    if (gTag) gTag->hide();
    return noErr;
}

QWidget* HMShownTagWindow() { return (gTag && gTag->isVisible()) ? gTag.data() : nullptr; }

}  // namespace hitoolbox
