#pragma once
// The program's one menu bar: File, Edit, Window and Help, built once from the menu table,
// and the accessors through which the rest of the program finds its items by name.
#include <QMenuBar>

#include "app/MenuModel.h"

class MenuBar1 : public QMenuBar {
    Q_OBJECT
public:
    // Builds the whole table, in its order.
    MenuBar1();
    ~MenuBar1() override;
};

// The one menu bar: built on the first call, that same instance after (a new one only should
// its owner have destroyed it).
class MenuBar1* MenuBar1();

// The quit item: quits through the platform's quit path (Menus::Quit), so the application
// object's Close runs.
class QuitMenuItem : public MenuItem {
    Q_OBJECT
public:
    using MenuItem::MenuItem;
    bool Action() override;
};

// Items of the application's current menu bar, by name; null while it has none. They create
// nothing. (EditSelectAll() is the controls' own, in controls/MenuItems.h.)
MenuItem* WindowMenu();
MenuItem* WindowMinimize();
MenuItem* WindowZoom();
MenuItem* WindowBringAllToFront();
