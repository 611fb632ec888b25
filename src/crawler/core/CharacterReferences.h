#pragma once
// Character references ("&amp;", "&eacute;", "&#233;", "&#xE9;") read as a browser reads them
// in an attribute's value.
#include <string>
#include <string_view>

namespace CharacterReferences {

// Appends `value` to `out` with its references decoded: every named reference HTML knows (with
// its ";", or without it for the legacy names that may go without), unless the name lacks its
// ";" and "=" or a letter or digit follows it, which leaves it as written; numeric references
// with or without ";" and with any number of digits, where 0, a surrogate and a number beyond
// U+10FFFF read as U+FFFD and 0x80 to 0x9F as windows-1252 reads those bytes. Anything else
// stays as it is. Each character of the value is looked at a bounded number of times.
void AppendDecoded(std::string_view value, std::string& out);

}  // namespace CharacterReferences
