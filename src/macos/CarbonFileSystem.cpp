/*
 * Fetches the resource fork's name from the platform, keeping the status of the latest attempt in
 * a file-wide variable that LastError reads.
 */
#include "macos/CarbonFileSystem.h"

#include "platform/carbon/Forks.h"
#include "platform/cflite/Utf.h"

namespace macos::CarbonFileSystem {

namespace {
int32_t pLastError = 0;
}

int32_t LastError() { return pLastError; }

std::u16string GetResForkNameUnicode() {
    try {
        HFSUniStr255 name{};
        pLastError = FSGetResourceForkName(&name);
        if (pLastError) return {};
        return std::u16string(reinterpret_cast<const char16_t*>(name.unicode), name.length);
    } catch (...) {
        // Any exception maps to status 3.
        pLastError = 3;
        return {};
    }
}

std::string GetResForkName() { return cflite::Utf16ToUtf8(GetResForkNameUnicode()); }

}  // namespace macos::CarbonFileSystem
