#pragma once
// Small toolbox helpers of the user interface: a tab panel whose single tabs can be switched
// off, help tags at a screen point, and the "Special Characters..." menu item.
#include <QAction>
#include <QTabWidget>
#include <string>

class EnhanceTabPanel : public QTabWidget {
    Q_OBJECT
public:
    explicit EnhanceTabPanel(QWidget* parent = nullptr);
    // Enables or disables one tab (numbered from 0); "Could not disable tab" when the
    // toolbox refuses.
    void SetEnabled(int tab, bool value);
    // The selected tab.
    int Value() const { return currentIndex(); }
    void SetValue(int tab) { setCurrentIndex(tab); }
};

namespace HelpTags {
// Shows a help tag with the text (UTF-8) beside the screen point: its top left corner 15
// pixels right of the point, at the point's height. An empty text shows nothing.
void ShowTag(int x, int y, const std::string& text);
void HideTag();
}  // namespace HelpTags

// Opens the desktop's character map where one is installed (the nearest thing to the
// system character palette); otherwise choosing it does nothing.
class CharacterPaletteMenuItem : public QAction {
    Q_OBJECT
public:
    explicit CharacterPaletteMenuItem(QObject* parent = nullptr);
    // Menus are about to show: the item is always available.
    void EnableMenu();
    // Chosen: hands the system the "show character palette" command; true (handled).
    bool Action();
};
