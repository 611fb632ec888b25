#include "app/MenuModel.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWindow>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>

#include "controls/MenuItems.h"
#include "controls/Toolbox.h"

namespace {
const char kAutoEnable[] = "msAutoEnable";
const char kShortcutText[] = "msShortcut";
}  // namespace

// ---------------------------------------------------------------------------------------
// MenuItem

MenuItem::MenuItem(const QString& name, const QString& caption, bool autoEnable, const QString& shortcut,
                   QObject* parent)
    : QAction(parent) {
    setObjectName(name);
    SetCaption(caption);
    Menus::SetAutoEnable(this, autoEnable);
    Menus::SetShortcutText(this, shortcut);
    // Shortcuts serve every window of the program, as one menu bar serves them all.
    setShortcutContext(Qt::ApplicationShortcut);
    connect(this, &QAction::triggered, this, [this] { Menus::Dispatch(this); });
}

MenuItem::~MenuItem() { delete mSubmenu; }

void MenuItem::SetCaption(const QString& caption) {
    mCaption = caption;
    const bool line = caption == QLatin1String("-");
    setSeparator(line);
    // A separator is drawn as a line only while it has no text of its own.
    setText(line ? QString() : caption);
}

QMenu* MenuItem::Submenu() {
    if (!mSubmenu) {
        mSubmenu = new QMenu();
        mSubmenu->setTitle(text());
        mSubmenu->setObjectName(objectName() + QLatin1String("Submenu"));
        QObject::connect(mSubmenu, &QMenu::aboutToShow, [] { MenuEnabling::Run(); });
        setMenu(mSubmenu);
    }
    return mSubmenu;
}

int MenuItem::Count() const { return mSubmenu ? int(mSubmenu->actions().size()) : 0; }

QAction* MenuItem::Item(int index) const {
    if (!mSubmenu || index < 0 || index >= Count()) return nullptr;
    return mSubmenu->actions().at(index);
}

void MenuItem::Append(QAction* item) { Submenu()->addAction(item); }

void MenuItem::Insert(int index, QAction* item) {
    QMenu* menu = Submenu();
    QAction* before = Item(index);
    if (before) menu->insertAction(before, item);
    else menu->addAction(item);
}

void MenuItem::Remove(int index) {
    if (QAction* a = Item(index)) mSubmenu->removeAction(a);
}

void MenuItem::Close() {
    const QList<QObject*> holders = associatedObjects();
    for (QObject* o : holders) {
        if (auto* w = qobject_cast<QWidget*>(o)) w->removeAction(this);
    }
}

// ---------------------------------------------------------------------------------------

namespace Menus {

namespace {
QPointer<QMenuBar> gBar;

QString key(const QString& name) { return name.toCaseFolded(); }

void collect(const QList<QAction*>& actions, std::vector<QAction*>& out) {
    for (QAction* a : actions) {
        out.push_back(a);
        if (QMenu* m = a->menu()) collect(m->actions(), out);
    }
}

// The nearest control between the focus widget and its window (the window not included)
// that takes part in menu commands.
MenuClient* focusControl() {
    for (QWidget* w = QApplication::focusWidget(); w && !w->isWindow(); w = w->parentWidget()) {
        if (auto* c = dynamic_cast<MenuClient*>(w)) return c;
    }
    return nullptr;
}

// The text editing every edit field has of its own, for the Edit menu's standard items.
bool standardEditing(const QString& name) {
    QWidget* w = QApplication::focusWidget();
    if (!w) return false;
    const QString n = key(name);
    const char* slot = nullptr;
    if (n == key("EditUndo")) slot = "undo";
    else if (n == key("EditCut")) slot = "cut";
    else if (n == key("EditCopy")) slot = "copy";
    else if (n == key("EditPaste")) slot = "paste";
    else if (n == key("EditClear")) slot = nullptr;
    else return false;
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        // Clear takes the selection away and nothing else.
        if (!slot && e->hasSelectedText()) e->del();
    } else if (auto* t = qobject_cast<QTextEdit*>(w)) {
        if (!slot) t->textCursor().removeSelectedText();
    } else if (auto* p = qobject_cast<QPlainTextEdit*>(w)) {
        if (!slot) p->textCursor().removeSelectedText();
    } else {
        return false;
    }
    if (slot) QMetaObject::invokeMethod(w, slot);
    return true;
}
}  // namespace

void HandlerTable::Bind(const QString& itemName, Handler handler) { mHandlers.insert(key(itemName), std::move(handler)); }

bool HandlerTable::Has(const QString& itemName) const { return mHandlers.contains(key(itemName)); }

bool HandlerTable::Handle(const QString& itemName) const {
    auto it = mHandlers.constFind(key(itemName));
    if (it == mHandlers.constEnd() || !*it) return false;
    Handler h = *it;   // a handler may rebind the table
    return h();
}

HandlerTable& ApplicationHandlers() {
    static HandlerTable table;
    return table;
}

QString QtShortcutFor(const QString& shortcut) {
    if (shortcut.isEmpty()) return {};
    const QStringList parts = shortcut.split(QLatin1Char('+'));
    QStringList mods;
    QString keyText;
    // The key may itself be "+" ("Cmd++"): an empty last part.
    for (int i = 0; i < parts.size(); ++i) {
        const QString& p = parts[i];
        bool last = i == parts.size() - 1;
        if (last) {
            keyText = p.isEmpty() ? QStringLiteral("+") : p;
        } else if (p.compare(QLatin1String("Cmd"), Qt::CaseInsensitive) == 0) {
            mods << QStringLiteral("Ctrl");
        } else if (p.compare(QLatin1String("Option"), Qt::CaseInsensitive) == 0) {
            mods << QStringLiteral("Alt");
        } else if (p.compare(QLatin1String("Shift"), Qt::CaseInsensitive) == 0) {
            mods << QStringLiteral("Shift");
        } else if (!p.isEmpty()) {
            mods << p;
        }
    }
    // Qt writes modifiers as Ctrl, Alt, Shift, whatever order the table used.
    QStringList ordered;
    for (const char* m : {"Ctrl", "Alt", "Shift"})
        if (mods.contains(QLatin1String(m))) ordered << QLatin1String(m);
    ordered << keyText;
    return ordered.join(QLatin1Char('+'));
}

void SetAutoEnable(QAction* item, bool autoEnable) { item->setProperty(kAutoEnable, autoEnable); }

bool AutoEnable(const QAction* item) {
    QVariant v = item->property(kAutoEnable);
    return v.isValid() ? v.toBool() : true;
}

void SetShortcutText(QAction* item, const QString& shortcut) {
    item->setProperty(kShortcutText, shortcut);
    item->setShortcut(QKeySequence(QtShortcutFor(shortcut)));
}

QString ShortcutText(const QAction* item) { return item->property(kShortcutText).toString(); }

void SetApplicationMenuBar(QMenuBar* bar) { gBar = bar; }

QMenuBar* ApplicationMenuBar() { return gBar.data(); }

std::vector<QAction*> AllItems(QMenuBar* bar) {
    std::vector<QAction*> out;
    if (bar) collect(bar->actions(), out);
    return out;
}

namespace {
// Depth first, in table order, stopping at the first match: an item is looked at before its
// submenu, so finding Open Recent never walks the recent entries it holds.
QAction* findIn(const QList<QAction*>& actions, const QString& name) {
    for (QAction* a : actions) {
        if (a->objectName() == name) return a;
        if (QMenu* m = a->menu())
            if (QAction* found = findIn(m->actions(), name)) return found;
    }
    return nullptr;
}
}  // namespace

QAction* FindItem(QMenuBar* bar, const QString& name) { return bar ? findIn(bar->actions(), name) : nullptr; }

QWidget* FrontWindow() {
    if (QWidget* w = QApplication::activeWindow()) return w;
    if (QWidget* f = QApplication::focusWidget()) return f->window();
    return nullptr;
}

void EnablingPass() {
    QMenuBar* bar = gBar.data();
    if (!bar) return;
    const std::vector<QAction*> items = AllItems(bar);
    for (QAction* a : items) a->setEnabled(!a->isSeparator() && AutoEnable(a));
    for (QAction* a : items) {
        if (a->isSeparator()) continue;
        if (auto* own = qobject_cast<MenuItem*>(a)) own->EnableMenu();
        else if (auto* palette = qobject_cast<CharacterPaletteMenuItem*>(a)) palette->EnableMenu();
    }
    // The front window's part, unless the focus pass that follows reaches that window anyway
    // (its focus widget is no control of its own).
    if (QWidget* window = FrontWindow()) {
        if (auto* client = dynamic_cast<MenuClient*>(window)) {
            bool focusPassReachesWindow = !focusControl() && QApplication::focusWidget() &&
                                          QApplication::focusWidget()->window() == window;
            if (!focusPassReachesWindow) client->MenuEnablingPass();
        }
    }
    // A menu title whose auto-enable is off shows enabled exactly when one of its items is,
    // so whatever it holds can be chosen once it is enabled.
    for (QAction* a : items) {
        QMenu* m = a->menu();
        if (!m || AutoEnable(a)) continue;
        bool any = false;
        for (QAction* child : m->actions()) any = any || (child->isEnabled() && !child->isSeparator());
        a->setEnabled(any);
    }
}

void Dispatch(QAction* item) {
    if (!item || item->isSeparator()) return;
    const QString name = item->objectName();
    if (auto* own = qobject_cast<MenuItem*>(item)) {
        if (own->Action()) return;
    }
    if (MenuClient* control = focusControl()) {
        if (control->MenuHandler(name)) return;
    }
    if (standardEditing(name)) return;
    if (QWidget* window = FrontWindow()) {
        if (auto* client = dynamic_cast<MenuClient*>(window)) {
            if (client->MenuHandler(name)) return;
        }
    }
    ApplicationHandlers().Handle(name);
}

namespace {
std::function<void()> gQuit;
}

void SetQuitPath(std::function<void()> quit) { gQuit = std::move(quit); }

void Quit() {
    if (gQuit) gQuit();
    else QCoreApplication::quit();
}

void Attach() {
    static bool connected = false;
    MenuEnabling::SetApplicationPass([] { EnablingPass(); });
    if (!connected && qApp) {
        connected = true;
        QObject::connect(qApp, &QApplication::focusChanged, qApp, [] { MenuEnabling::Run(); });
        QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, qApp, [] { MenuEnabling::Run(); });
    }
}

}  // namespace Menus
