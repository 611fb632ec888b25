// Loaded into the built program (LD_PRELOAD) by the process tests: it works the program's
// windows as a user would, one step after the other, each step waiting until what it needs is
// on screen. MS_PRESS_PROBE holds the steps, one a line:
//   press:<caption>         clicks the visible, enabled push button of that caption
//   fill:<text>|<text>...   types the texts into the visible, enabled text fields of the open
//                           modal window (else of the other windows), in their order
// It uses nothing of the program but what Qt shows of it.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <cstdlib>

namespace {

QStringList gSteps;
int gNext = 0;
constexpr int kLookAgainMs = 20;

QPushButton* button(const QString& caption) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible()) continue;
        for (QPushButton* b : w->findChildren<QPushButton*>())
            if (b->isVisible() && b->isEnabled() && b->window() == w && QString(b->text()).remove('&') == caption)
                return b;
    }
    return nullptr;
}

QList<QLineEdit*> fields() {
    QList<QWidget*> windows;
    if (QWidget* modal = QApplication::activeModalWidget())
        windows << modal;
    else
        windows = QApplication::topLevelWidgets();
    QList<QLineEdit*> found;
    for (QWidget* w : windows) {
        if (!w->isVisible()) continue;
        for (QLineEdit* e : w->findChildren<QLineEdit*>())
            if (e->isVisible() && e->isEnabled() && e->window() == w) found << e;
    }
    return found;
}

void step() {
    if (gNext >= gSteps.size()) return;
    const QString& s = gSteps[gNext];
    if (s.startsWith("press:")) {
        QPushButton* b = button(s.mid(6));
        if (!b) {
            QTimer::singleShot(kLookAgainMs, step);
            return;
        }
        ++gNext;
        // The next step is due before the click, which may hold a modal window's loop.
        QTimer::singleShot(kLookAgainMs, step);
        b->click();
    } else if (s.startsWith("fill:")) {
        const QStringList texts = s.mid(5).split('|');
        const QList<QLineEdit*> edits = fields();
        if (edits.size() < texts.size()) {
            QTimer::singleShot(kLookAgainMs, step);
            return;
        }
        for (int i = 0; i < texts.size(); ++i) {
            edits[i]->setFocus();
            edits[i]->setText(texts[i]);
        }
        ++gNext;
        QTimer::singleShot(kLookAgainMs, step);
    } else {
        ++gNext;   // not a step: passed over
        QTimer::singleShot(0, step);
    }
}

void install() {
    const char* steps = std::getenv("MS_PRESS_PROBE");
    if (!steps) return;
    gSteps = QString::fromUtf8(steps).split('\n', Qt::SkipEmptyParts);
    QTimer::singleShot(0, step);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(install)
