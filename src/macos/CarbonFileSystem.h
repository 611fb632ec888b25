#pragma once
// The platform's name of the resource fork, with the status of the last look-up.
#include <cstdint>
#include <string>

namespace macos::CarbonFileSystem {

int32_t LastError();
// The empty text on failure, with the status in LastError.
std::string GetResForkName();
std::u16string GetResForkNameUnicode();

}  // namespace macos::CarbonFileSystem
