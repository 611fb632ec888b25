#pragma once
// Toolbox commands handed to the system. The only one the program sends is "show the
// character palette"; the desktop has no such system palette, so the nearest thing is done:
// a character map program is started when one is installed, else the command is not handled.
#include <cstddef>
#include <cstdint>

#include "platform/carbon/ToolboxTypes.h"

namespace hitoolbox {

#pragma pack(push, 2)
// The toolbox's 14-byte command record.
struct HICommand {
    uint32_t attributes = 0;
    uint32_t commandID = 0;
    uint32_t menuRef = 0;
    uint16_t menuItemIndex = 0;
};
#pragma pack(pop)
static_assert(sizeof(HICommand) == 14 && offsetof(HICommand, commandID) == 4);

constexpr FourCharCode kHICommandShowCharacterPalette = FourCC("chrp");

// Character map programs tried in this order (started without a shell).
extern const char* const kCharacterMapPrograms[3];

OSStatus ProcessHICommand(const HICommand* command);

}  // namespace hitoolbox
