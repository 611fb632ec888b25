/*
 * Builds the application's menu bar once and gives the rest of the program named access to its
 * items. The item lambda makes a MenuItem owned by the bar and appends it to a parent menu, or to
 * the bar's top level. The adopt lambda takes an item of a subclass that was made elsewhere and
 * gives it the bar as parent, a name, a caption, auto-enable and shortcut text. Menus::Attach is
 * called only after the whole table exists. MenuBar1() builds the bar lazily and tracks it through
 * a QPointer, and the Window accessors look up items by object name each time.
 */
#include "app/MenuBar1.h"

#include <QPointer>

#include "app/RecentItems.h"
#include "controls/Toolbox.h"

namespace {
QPointer<class MenuBar1> gInstance;

// qobject_cast yields null both when no item has that name and when the object found is not a
// MenuItem.
MenuItem* named(const char* name) {
    return qobject_cast<MenuItem*>(Menus::FindItem(Menus::ApplicationMenuBar(), QLatin1String(name)));
}
}  // namespace

bool QuitMenuItem::Action() {
    // Quitting goes through Menus::Quit rather than closing windows directly.
    Menus::Quit();
    return true;
}

MenuBar1::MenuBar1() {
    setObjectName(QStringLiteral("MenuBar1"));
    // The items belong to the bar; each entry of a menu is appended in table order.
    auto item = [this](MenuItem* parentMenu, const char* name, const char* caption, const char* shortcut,
                       bool autoEnable) {
        // The bar is the parent, so deleting the bar deletes the items made here.
        auto* i = new MenuItem(QLatin1String(name), QString::fromUtf8(caption), autoEnable,
                               QLatin1String(shortcut), this);
        if (parentMenu) parentMenu->Append(i);
        else addAction(i);
        return i;
    };
    auto adopt = [this](MenuItem* parentMenu, MenuItem* i, const char* name, const char* caption,
                        const char* shortcut, bool autoEnable) {
        // The subclass object is reparented to the bar, so it is owned like the items made by
        // item.
        i->setParent(this);
        i->setObjectName(QLatin1String(name));
        i->SetCaption(QString::fromUtf8(caption));
        Menus::SetAutoEnable(i, autoEnable);
        Menus::SetShortcutText(i, QLatin1String(shortcut));
        parentMenu->Append(i);
        return i;
    };

    MenuItem* file = item(nullptr, "FileMenu", "&File", "", true);
    item(file, "FileNew", "New", "Cmd+N", true);
    item(file, "FileOpen", "Open...", "Cmd+O", true);
    MenuItem* recent = adopt(file, new RecentItem(), "FileOpenRecent", "Open Recent", "", true);
    item(recent, "UntitledMenu7", "-", "", true);
    adopt(recent, new ClearMenu(), "OpenRecentClearMenu", "Clear Menu", "", false);
    item(file, "UntitledMenu6", "-", "", false);
    item(file, "FileClose", "Close", "Cmd+W", true);
    item(file, "UntitledMenu5", "-", "", false);
    item(file, "FilePageSetup", "Page Setup...", "Cmd+Shift+P", false);
    item(file, "FilePrint", "Print...", "Cmd+P", false);
    MenuItem* quit = adopt(file, new QuitMenuItem(), "FileQuit", "Quit", "Cmd+Q", true);
    // The role lets Qt move the item to the platform's standard place, for example the application
    // menu on macOS; the same holds for Preferences and About.
    quit->setMenuRole(QAction::QuitRole);

    MenuItem* edit = item(nullptr, "EditMenu", "&Edit", "", true);
    item(edit, "EditUndo", "&Undo", "Cmd+Z", true);
    item(edit, "EditRedo", "Redo", "Cmd+Shift+Z", false);
    item(edit, "UntitledMenu4", "-", "", true);
    item(edit, "EditCut", "Cu&t", "Cmd+X", true);
    item(edit, "EditCopy", "&Copy", "Cmd+C", true);
    item(edit, "EditPaste", "&Paste", "Cmd+V", true);
    item(edit, "EditClear", "Clear", "", true);
    item(edit, "EditSelectAll", "Select All", "Cmd+A", true);
    item(edit, "UntitledMenu3", "-", "", false);
    MenuItem* find = item(edit, "EditFind", "Find", "", false);
    item(find, "FindFind", "Find...", "Cmd+F", false);
    item(find, "FindFindAgain", "Find Again", "Cmd+G", false);
    item(find, "FindFindPrevious", "Find Previous", "Cmd+D", false);
    item(find, "FindUseSelectionForFind", "Use Selection For Find", "Cmd+E", false);
    item(find, "FindScrollToSelection", "Scroll To Selection", "Cmd+J", false);
    MenuItem* spelling = item(edit, "EditSpelling", "Spelling", "", false);
    item(spelling, "SpellingSpelling", "Spelling...", "Cmd+:", false);
    item(spelling, "SpellingCheckSPelling", "Check Spelling", "Cmd+;", false);
    item(spelling, "SpellingCheckSpellingAsYouType", "Check Spelling As You Type", "", false);
    item(edit, "UntitledMenu2", "-", "", false);
    // The palette item is the controls' own class; it enables and serves itself.
    auto* palette = new CharacterPaletteMenuItem(this);
    palette->setObjectName(QStringLiteral("EditShowCharacterPallete"));
    palette->setText(QStringLiteral("Special Characters..."));
    // ApplicationShortcut lets its key work in any window of the program, not just the focused
    // one.
    palette->setShortcutContext(Qt::ApplicationShortcut);
    Menus::SetAutoEnable(palette, true);
    Menus::SetShortcutText(palette, QStringLiteral("Cmd+Option+T"));
    edit->Append(palette);
    MenuItem* prefs = item(edit, "EditPreferences", "Preferences", "Cmd+,", true);
    prefs->setMenuRole(QAction::PreferencesRole);

    MenuItem* window = item(nullptr, "WindowMenu", "Window", "", false);
    item(window, "WindowMinimize", "Minimize", "Cmd+M", false);
    item(window, "WindowZoom", "Zoom", "", false);
    item(window, "UntitledMenu1", "-", "", false);
    item(window, "WindowBringAllToFront", "Bring All To Front", "", false);
    item(window, "UntitledMenu0", "-", "", false);

    MenuItem* help = item(nullptr, "HelpMenu", "Help", "", true);
    item(help, "HelpMapsmith", "BRINDLE Mapsmith Help", "Cmd+?", true);
    item(help, "HelpOnline", "Online Discussion Forum", "", true);
    item(help, "HelpKnowledgebase", "Knowledgebase", "", true);
    MenuItem* about = item(help, "AppleAbout", "About Mapsmith...", "", true);
    about->setMenuRole(QAction::AboutRole);

    // Called last so it sees the complete table.
    Menus::Attach();
}

// The recent entries and the Window menu's entries are not the bar's children: going with the
// bar they only leave its menus.
MenuBar1::~MenuBar1() = default;

// The function has the class's name, which hides the class, so "class MenuBar1" is needed to name
// the type.
class MenuBar1* MenuBar1() {
    // A new bar is built only when none exists or the last one was destroyed; the QPointer then
    // reads null.
    if (!gInstance) gInstance = new class MenuBar1();
    return gInstance.data();
}

// Each call searches again; the result is null while the application's menu bar is missing or
// lacks the item.
MenuItem* WindowMenu() { return named("WindowMenu"); }
MenuItem* WindowMinimize() { return named("WindowMinimize"); }
MenuItem* WindowZoom() { return named("WindowZoom"); }
MenuItem* WindowBringAllToFront() { return named("WindowBringAllToFront"); }
