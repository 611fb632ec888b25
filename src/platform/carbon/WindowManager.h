#pragma once
// Window Manager stand-in over Qt top-level widgets: window attributes (the collapse box),
// the structure bounds and the animated resize transition.
#include <cstdint>

#include "platform/carbon/ToolboxTypes.h"

class QWidget;

namespace hitoolbox {

using WindowRef = QWidget*;

// Window attribute bits.
constexpr uint32_t kWindowCollapseBoxAttribute = 8;

// The attributes a window has now (only the collapse box is tracked).
uint32_t GetWindowAttributes(WindowRef window);
// Sets the bits of setAttributes and clears those of clearAttributes.
OSStatus ChangeWindowAttributes(WindowRef window, uint32_t setAttributes, uint32_t clearAttributes);

// Window regions.
constexpr uint16_t kWindowStructureRgn = 32;   // the whole frame, title bar included
constexpr uint16_t kWindowContentRgn = 33;
OSStatus GetWindowBounds(WindowRef window, uint16_t regionCode, Rect* bounds);

// Transition effects and actions.
constexpr uint32_t kWindowSlideTransitionEffect = 3;
constexpr uint32_t kWindowResizeTransitionAction = 4;
// Moves the window's frame from where it is to `bounds` (structure coordinates) in small
// steps, drawing each one; returns when the frame has arrived.
OSStatus TransitionWindow(WindowRef window, uint32_t effect, uint32_t action, const Rect* bounds);

// How long a transition lasts, in milliseconds (0: a single jump).
void SetTransitionDuration(int milliseconds);
int TransitionDuration();

}  // namespace hitoolbox
