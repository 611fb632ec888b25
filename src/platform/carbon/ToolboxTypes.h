#pragma once
// Shared bits of the toolbox stand-ins for windows, help tags, tabs, processes, commands and
// Finder events: the status type, the result codes the callers look at, and four-character
// codes.
#include <cstdint>

namespace hitoolbox {

using OSStatus = int32_t;
using OSErr = int16_t;
using FourCharCode = uint32_t;

constexpr OSStatus noErr = 0;
constexpr OSStatus paramErr = -50;
constexpr OSStatus procNotFound = -600;
constexpr OSStatus eventNotHandledErr = -9874;
constexpr OSStatus errAEEventFailed = -1718;   // the receiving application could not act on it

// 'abcd' written as a number, the way the toolbox keeps four-character codes.
constexpr FourCharCode FourCC(const char (&code)[5]) {
    return (FourCharCode(uint8_t(code[0])) << 24) | (FourCharCode(uint8_t(code[1])) << 16) |
           (FourCharCode(uint8_t(code[2])) << 8) | FourCharCode(uint8_t(code[3]));
}

// A toolbox rectangle: top, left, bottom, right.
struct Rect {
    int16_t top = 0, left = 0, bottom = 0, right = 0;
    bool operator==(const Rect&) const = default;
};

}  // namespace hitoolbox
