#pragma once
// Process Manager stand-in: this program's process number and bringing it to the front;
// and the user's double-click interval.
#include <cstdint>

#include "platform/carbon/ToolboxTypes.h"

namespace hitoolbox {

struct ProcessSerialNumber {
    uint32_t highLongOfPSN = 0;
    uint32_t lowLongOfPSN = 0;
};
constexpr uint32_t kCurrentProcess = 2;

OSErr GetCurrentProcess(ProcessSerialNumber* psn);
// Makes the process the front one: all of its visible windows come in front of other
// programs' windows and its front window is activated. Only this program's own process
// can be brought forward here; any other answers procNotFound.
OSErr SetFrontProcess(const ProcessSerialNumber* psn);

// The double-click interval in ticks (1/60 s), from the desktop's settings.
uint32_t GetDblTime();

}  // namespace hitoolbox
