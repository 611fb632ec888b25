#pragma once
// Unicode text comparison with the toolbox's collation options, over the desktop's collator.
#include <cstdint>

#include "platform/carbon/ToolboxTypes.h"

namespace hitoolbox {

using UCCollateOptions = uint32_t;
constexpr UCCollateOptions kUCCollateComposeInsensitiveMask = 1u << 1;
constexpr UCCollateOptions kUCCollateWidthInsensitiveMask = 1u << 2;
constexpr UCCollateOptions kUCCollateCaseInsensitiveMask = 1u << 3;
constexpr UCCollateOptions kUCCollateDiacritInsensitiveMask = 1u << 4;
constexpr UCCollateOptions kUCCollatePunctuationSignificantMask = 1u << 15;
constexpr UCCollateOptions kUCCollateDigitsOverrideMask = 1u << 16;
constexpr UCCollateOptions kUCCollateDigitsAsNumberMask = 1u << 17;

// Compares two UTF-16 texts; order gets a negative, zero or positive value.
OSStatus UCCompareTextDefault(UCCollateOptions options, const char16_t* text1, unsigned long length1,
                              const char16_t* text2, unsigned long length2, bool* equivalent,
                              int32_t* order);

}  // namespace hitoolbox
