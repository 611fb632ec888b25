// Loaded into the built program (LD_PRELOAD) by the process test: once the main window shows
// its menu bar, it opens each menu as a user would, writes every item's name, caption,
// shortcut and enabled state to the file named by MS_MENU_PROBE_OUT, then chooses Quit from
// the File menu. It uses nothing of the program but what Qt shows of it.
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <QWidget>
#include <cstdlib>

namespace {

QMenuBar* shownBar() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible()) continue;
        if (auto* bar = w->findChild<QMenuBar*>(QStringLiteral("MenuBar1"))) return bar;
    }
    return nullptr;
}

void dump(QMenu* menu, const QString& holder, QStringList& lines) {
    // Open it as a user would, so the program's menu update runs first.
    menu->popup(QPoint(0, 0));
    QCoreApplication::processEvents();
    for (QAction* a : menu->actions()) {
        lines << QStringLiteral("%1|%2|%3|%4|%5")
                     .arg(holder, a->objectName(), a->isSeparator() ? QStringLiteral("-") : a->text(),
                          a->shortcut().toString(),
                          a->isEnabled() ? QStringLiteral("on") : QStringLiteral("off"));
        if (QMenu* sub = a->menu()) dump(sub, a->objectName(), lines);
    }
    menu->hide();
}

void probe() {
    QMenuBar* bar = shownBar();
    if (!bar) {
        QTimer::singleShot(20, probe);
        return;
    }
    QStringList lines;
    QAction* quit = nullptr;
    for (QAction* title : bar->actions()) {
        QMenu* menu = title->menu();
        lines << QStringLiteral("|%1|%2||%3").arg(title->objectName(), title->text(),
                                                 title->isEnabled() ? QStringLiteral("on") : QStringLiteral("off"));
        if (!menu) continue;
        dump(menu, title->objectName(), lines);
        for (QAction* a : menu->actions())
            if (a->objectName() == QLatin1String("FileQuit")) quit = a;
    }
    QFile out(QString::fromLocal8Bit(std::getenv("MS_MENU_PROBE_OUT")));
    if (out.open(QIODevice::WriteOnly)) out.write(lines.join(QLatin1Char('\n')).toUtf8() + "\n");
    out.close();
    if (!quit) return;
    QMenu* file = bar->actions().first()->menu();
    file->popup(QPoint(0, 0));
    QCoreApplication::processEvents();
    quit->trigger();
}

void install() {
    if (!std::getenv("MS_MENU_PROBE_OUT")) return;
    QTimer::singleShot(0, probe);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(install)
