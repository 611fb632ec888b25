#include "crawler/core/CharacterReferences.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "platform/runtime/Text.h"
#include "platform/runtime/TextEncoding.h"

namespace CharacterReferences {

namespace {

struct Named {
    std::string_view name;   // as written after the "&", with its ";" where it has one
    std::string_view text;   // in UTF-8
};
constexpr Named kNamed[] = {
#include "crawler/core/CharacterReferences.inc"
};
static_assert(std::is_sorted(std::begin(kNamed), std::end(kNamed),
                             [](const Named& a, const Named& b) { return a.name < b.name; }));
constexpr size_t kLongestName = [] {
    size_t longest = 0;
    for (const Named& n : kNamed) longest = std::max(longest, n.name.size());
    return longest;
}();

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlnum(char c) { return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The longest name of the table that `text` begins with; nullptr when none.
const Named* longestName(std::string_view text) {
    const Named* lo = std::begin(kNamed);
    const Named* hi = std::end(kNamed);
    const Named* found = nullptr;
    // The names that agree with the text's first k characters are one run of the sorted table;
    // each further character narrows it.
    for (size_t k = 0; k < text.size() && k < kLongestName && lo != hi; ++k) {
        const char c = text[k];
        // Within the run, names of exactly k characters come first, then by their k-th.
        auto at = [k](const Named& n) { return n.name.size() > k ? static_cast<unsigned char>(n.name[k]) : -1; };
        lo = std::lower_bound(lo, hi, c, [&](const Named& n, char ch) { return at(n) < static_cast<unsigned char>(ch); });
        hi = std::upper_bound(lo, hi, c, [&](char ch, const Named& n) { return static_cast<unsigned char>(ch) < at(n); });
        if (lo != hi && lo->name.size() == k + 1) found = lo;
    }
    return found;
}

}  // namespace

void AppendDecoded(std::string_view in, std::string& out) {
    out.reserve(out.size() + in.size());
    const size_t n = in.size();
    size_t copied = 0;   // in[0, copied) is in `out`
    size_t i = 0;        // where the next "&" is looked for
    while (i < n) {
        // In a run of "&" (or of "&#"), the next one is at hand without a search.
        const void* found = in[i] == '&' ? in.data() + i : std::memchr(in.data() + i, '&', n - i);
        if (!found) break;
        const size_t amp = static_cast<const char*>(found) - in.data();
        size_t j = amp + 1;
        i = j;
        if (j >= n) break;
        if (in[j] == '#') {
            ++j;
            const bool hex = j < n && (in[j] == 'x' || in[j] == 'X');
            if (hex) ++j;
            const size_t digits = j;
            char32_t cp = 0;
            while (j < n && (hex ? rt::IsHexDigit(in[j]) : isDigit(in[j]))) {
                const char d = in[j++];
                const char32_t v = rt::HexDigitValue(d);
                // Past U+10FFFF the number only has to stay too large.
                cp = std::min<char32_t>(cp * (hex ? 16 : 10) + v, 0x110000);
            }
            // "&#" or "&#x" without digits is text.
            if (j == digits) {
                i = j;
                continue;
            }
            if (j < n && in[j] == ';') ++j;
            if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
            else if (cp >= 0x80 && cp <= 0x9F) cp = rt::Windows1252Char(static_cast<unsigned char>(cp));
            out.append(in.substr(copied, amp - copied));
            rt::AppendUTF8(out, cp);
        } else if (isAlnum(in[j])) {
            const Named* named = longestName(in.substr(j));
            if (!named) continue;
            j += named->name.size();
            // In an attribute, a name without its ";" that runs on into "=" or a letter or
            // digit is part of the value (a query's "&copy=2"), not a reference.
            if (named->name.back() != ';' && j < n && (in[j] == '=' || isAlnum(in[j]))) {
                i = j;
                continue;
            }
            out.append(in.substr(copied, amp - copied));
            out.append(named->text);
        } else {
            continue;
        }
        copied = i = j;
    }
    out.append(in.substr(copied));
}

}  // namespace CharacterReferences
