/*
 * Handles one HI command, showing the character palette, by launching the first listed
 * character-map program found on the search path that starts detached. Any other command, or no
 * program starting, is reported as not handled.
 */
#include "platform/carbon/HICommands.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

namespace hitoolbox {

const char* const kCharacterMapPrograms[3] = {"gnome-characters", "gucharmap", "kcharselect"};

OSStatus ProcessHICommand(const HICommand* command) {
    if (!command) return paramErr;
    if (command->commandID != kHICommandShowCharacterPalette) return eventNotHandledErr;
    for (const char* name : kCharacterMapPrograms) {
        QString program = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!program.isEmpty() && QProcess::startDetached(program, QStringList{})) return noErr;
    }
    return eventNotHandledErr;
}

}  // namespace hitoolbox
