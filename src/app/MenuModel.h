#pragma once
// The menus as the program sees them: items known by name, each with a caption, a shortcut,
// an auto-enable flag and, where it holds a submenu, its children; the enabling pass that
// runs before a menu shows; and the road a chosen command takes through the handlers bound
// under its item's name (the item itself, the control with the focus, the front window, the
// application). Qt draws the menus; the items are QActions whose objectName is their name.
#include <QAction>
#include <QHash>
#include <QString>
#include <functional>
#include <vector>

class QMenu;
class QMenuBar;
class QWidget;

// A menu item of the program's own. Item classes with behaviour of their own (recent items,
// Window-menu entries) override EnableMenu and Action.
class MenuItem : public QAction {
    Q_OBJECT
public:
    // name: the item's key; caption: "-" makes a separator, "&" marks the mnemonic letter;
    // shortcut: as written in the menu table ("Cmd+Shift+P"), empty for none.
    explicit MenuItem(const QString& name = QString(), const QString& caption = QString(),
                      bool autoEnable = true, const QString& shortcut = QString(),
                      QObject* parent = nullptr);
    ~MenuItem() override;

    QString Name() const { return objectName(); }
    // The caption as set, mnemonic marker included ("-" for a separator).
    QString Caption() const { return mCaption; }
    void SetCaption(const QString& caption);

    // Raised at each menu update after the auto-enable step, to set the item's own state.
    virtual void EnableMenu() {}
    // Raised when the user chooses the item; true stops the command here.
    virtual bool Action() { return false; }

    // The submenu this item holds (made on first use).
    QMenu* Submenu();
    bool HasSubmenu() const { return mSubmenu != nullptr; }
    // Children of the submenu, counted from 0.
    int Count() const;
    QAction* Item(int index) const;
    void Append(QAction* item);
    // Inserts before the child at index (at the end when index is past it).
    void Insert(int index, QAction* item);
    void Remove(int index);
    // Leaves every menu that shows it.
    void Close();

private:
    QMenu* mSubmenu = nullptr;
    QString mCaption;
};

namespace Menus {

// Handlers bound under item names, matched without regard to case. One table serves the
// application; a window keeps its own.
class HandlerTable {
public:
    using Handler = std::function<bool()>;
    void Bind(const QString& itemName, Handler handler);
    bool Has(const QString& itemName) const;
    // Runs the handler bound to the name; false when there is none or it returned false.
    bool Handle(const QString& itemName) const;
    void Clear() { mHandlers.clear(); }

private:
    QHash<QString, Handler> mHandlers;
};

// The application's own handlers ("AppleAbout", "Fileopen", ...).
HandlerTable& ApplicationHandlers();

// The shortcut text of the menu table ("Cmd+Option+T") as Qt's sequence ("Ctrl+Alt+T").
QString QtShortcutFor(const QString& shortcut);

// Per-item data that plain QActions of the bar carry too (the character palette item).
void SetAutoEnable(QAction* item, bool autoEnable);
bool AutoEnable(const QAction* item);
void SetShortcutText(QAction* item, const QString& shortcut);
QString ShortcutText(const QAction* item);

// The menu bar that the accessors search: the application object's current one.
void SetApplicationMenuBar(QMenuBar* bar);
QMenuBar* ApplicationMenuBar();

// Finds an item by name anywhere in the bar, submenus included (names match exactly, as
// the table spells them); null when there is none.
QAction* FindItem(QMenuBar* bar, const QString& name);
// Every item of the bar in table order, depth first (menu titles before their items).
std::vector<QAction*> AllItems(QMenuBar* bar);

// The enabling pass over the application's menu bar: each item enabled when its auto-enable
// is on and disabled otherwise (separators never), then each item class's own EnableMenu,
// then the front window's part. The focus control's part follows (MenuEnabling::Run).
void EnablingPass();

// Where a chosen item's command goes: the item's own Action, then the control with the focus,
// then the front window, then the application's table; it stops at the first that handles it.
void Dispatch(QAction* item);

// The window whose handlers and enabling take part: the active window, else the window of
// the focus widget.
QWidget* FrontWindow();

// Makes EnablingPass the application's part of every pass and runs a pass whenever the focus
// or the active window changes. Each submenu runs one as it is about to show.
void Attach();

// The platform's quit path, which the quit item takes: the application object installs it
// (so that its Close runs); without one the event loop simply ends.
void SetQuitPath(std::function<void()> quit);
void Quit();

}  // namespace Menus
