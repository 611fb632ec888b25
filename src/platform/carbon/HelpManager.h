#pragma once
// Help Manager stand-in: one help tag (a tool tip) at a time, placed beside a hot rectangle
// in global screen coordinates.
#include <QString>
#include <cstdint>

#include "platform/carbon/ToolboxTypes.h"

class QWidget;

namespace hitoolbox {

constexpr int16_t kHMOutsideBottomLeftAligned = 9;   // below the rectangle, left edges aligned
constexpr FourCharCode kHMCFStringContent = FourCC("cfst");

struct HMHelpContent {
    FourCharCode contentType = 0;
    QString tagCFString;   // the text, when contentType is kHMCFStringContent
};

struct HMHelpContentRec {
    int32_t version = 0;
    Rect absHotRect;
    int16_t tagSide = 0;
    HMHelpContent content[2];   // main, extended
};

// Shows the tag; an empty text shows nothing.
OSStatus HMDisplayTag(const HMHelpContentRec* rec);
// Hides the tag on screen, if any.
OSStatus HMHideTag();

// The tag window while one is showing, else null (for looking at what the user sees).
QWidget* HMShownTagWindow();

}  // namespace hitoolbox
