/*
 * Implements the per-tab switch of the tab panel, help tags at a screen point and the character
 * palette menu item, each through one toolbox call. The menu item enables itself again whenever
 * its parent menu is about to open, and sends the show-palette command when chosen.
 */
#include "controls/Toolbox.h"

#include <QMenu>

#include "platform/carbon/ControlManager.h"
#include "platform/carbon/HICommands.h"
#include "platform/carbon/HelpManager.h"
#include "platform/runtime/Alerts.h"

// ---------------------------------------------------------------------------------------
// EnhanceTabPanel

EnhanceTabPanel::EnhanceTabPanel(QWidget* parent) : QTabWidget(parent) {}

void EnhanceTabPanel::SetEnabled(int tab, bool value) {
    // The toolbox counts tabs from 1.
    if (hitoolbox::SetTabEnabled(this, tab + 1, value) != hitoolbox::noErr)
        rt::Alerts::MsgBox("Could not disable tab");
    // Repaints even after a refusal, once the alert has been shown.
    update();
}

// ---------------------------------------------------------------------------------------
// HelpTags

namespace HelpTags {

void ShowTag(int x, int y, const std::string& text) {
    QString utf16 = QString::fromUtf8(text.data(), qsizetype(text.size()));
    // Checked after conversion, so text whose UTF-8 yields no characters also shows nothing.
    if (utf16.isEmpty()) return;
    hitoolbox::HMHelpContentRec rec;
    rec.version = 0;
    // For the point (100, 200): top and bottom are 200, left 115 and right 100, a hot rectangle
    // with no height.
    rec.absHotRect.top = int16_t(y);
    rec.absHotRect.left = int16_t(x + 15);
    rec.absHotRect.bottom = int16_t(y);
    rec.absHotRect.right = int16_t(x);
    rec.tagSide = hitoolbox::kHMOutsideBottomLeftAligned;
    rec.content[0].contentType = hitoolbox::kHMCFStringContent;
    rec.content[0].tagCFString = utf16;
    hitoolbox::HMDisplayTag(&rec);   // a tag that cannot be shown passes silently
}

void HideTag() { hitoolbox::HMHideTag(); }

}  // namespace HelpTags

// ---------------------------------------------------------------------------------------
// CharacterPaletteMenuItem

CharacterPaletteMenuItem::CharacterPaletteMenuItem(QObject* parent) : QAction(parent) {
    setText(QStringLiteral("Special Characters..."));
    setEnabled(true);
    // Only a QMenu parent gets this hook; with any other parent the item keeps the state the
    // constructor gave it.
    if (auto* menu = qobject_cast<QMenu*>(parent)) connect(menu, &QMenu::aboutToShow, this, [this] { EnableMenu(); });
    connect(this, &QAction::triggered, this, [this] { Action(); });
}

void CharacterPaletteMenuItem::EnableMenu() { setEnabled(true); }

bool CharacterPaletteMenuItem::Action() {
    hitoolbox::HICommand command;
    command.attributes = 0;
    command.commandID = hitoolbox::kHICommandShowCharacterPalette;
    command.menuRef = 0;
    command.menuItemIndex = 0;
    // The command carries only its ID; the menu fields are zero, so it is tied to no menu item.
    hitoolbox::ProcessHICommand(&command);   // a palette that cannot be shown passes silently
    return true;
}
