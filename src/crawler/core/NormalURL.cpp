#include "crawler/core/NormalURL.h"

#include <algorithm>
#include <array>

#include "crawler/core/mURLs.h"
#include "platform/runtime/Text.h"

namespace mURLs {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
// The characters a URI never needs to escape.
bool isUnreserved(char c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
// How EncodeLocation treats each byte of a link.
enum LocationClass : unsigned char { Keep, Escape, Percent, Bracket, Hash };
// Control bytes, the blank, DEL, bytes from 0x80 up and the characters no URI may hold are
// escaped; "%", brackets and "#" depend on where they stand.
constexpr std::array<LocationClass, 256> kLocationClass = [] {
    std::array<LocationClass, 256> table{};
    for (int c = 0; c < 256; ++c) table[c] = c <= 0x20 || c >= 0x7F ? Escape : Keep;
    for (char c : std::string_view("\"<>\\^`{|}")) table[static_cast<unsigned char>(c)] = Escape;
    table['%'] = Percent;
    table['['] = Bracket;
    table[']'] = Bracket;
    table['#'] = Hash;
    return table;
}();
// The length of the link's scheme with its ":" ("http:" gives 5); 0 when it has none.
size_t schemeLength(std::string_view link) {
    if (link.empty() || !isAlpha(link[0])) return 0;
    size_t i = 1;
    auto schemeChar = [](char c) { return isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.'; };
    while (i < link.size() && schemeChar(link[i])) ++i;
    return i < link.size() && link[i] == ':' ? i + 1 : 0;
}
// The parts of a link that its encoding and its key look at: where the scheme ends (after its
// ":"), and where the authority of "scheme://authority/..." (or of "//authority/...") lies,
// with the host at its end. Without an authority, all three stand where the scheme ends.
struct LinkParts {
    size_t schemeEnd = 0, authorityBegin = 0, hostBegin = 0, authorityEnd = 0;
    bool hasAuthority = false;
    bool InAuthority(size_t i) const { return i >= authorityBegin && i < authorityEnd; }
};
LinkParts linkParts(std::string_view link) {
    LinkParts parts;
    parts.schemeEnd = parts.authorityBegin = parts.hostBegin = parts.authorityEnd = schemeLength(link);
    if (link.substr(parts.schemeEnd, 2) != "//") return parts;
    parts.hasAuthority = true;
    parts.authorityBegin = parts.schemeEnd + 2;
    size_t end = parts.authorityBegin;
    while (end < link.size() && link[end] != '/' && link[end] != '?' && link[end] != '#') ++end;
    parts.authorityEnd = end;
    const size_t at = link.substr(parts.authorityBegin, parts.authorityEnd - parts.authorityBegin).rfind('@');
    parts.hostBegin = at == std::string_view::npos ? parts.authorityBegin : parts.authorityBegin + at + 1;
    return parts;
}
char upperHex(char c) { return c >= 'a' && c <= 'f' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::string EncodeLocation(std::string_view written) {
    // The host goes out in the ASCII form the name system knows it by, however the link spells
    // it; the rest keeps its own encoding.
    std::string asciiHost;
    std::string_view link = written;
    LinkParts parts = linkParts(link);
    const std::string_view host = link.substr(parts.hostBegin, parts.authorityEnd - parts.hostBegin);
    if (std::any_of(host.begin(), host.end(), [](char c) { return c == '%' || static_cast<unsigned char>(c) >= 0x80; })) {
        asciiHost = AsciiHostURL(link);
        link = asciiHost;
        parts = linkParts(link);
    }
    // Brackets belong in the authority only, around an IPv6 address.
    std::string out;
    out.reserve(link.size() + 8);
    auto escape = [&](unsigned char c) {
        const char triplet[3] = {'%', kHex[c >> 4], kHex[c & 0x0F]};
        out.append(triplet, 3);
    };
    bool fragment = false;
    size_t i = 0;
    while (i < link.size()) {
        // A page's address is almost all plain characters: they are copied a run at a time.
        size_t run = i;
        while (run < link.size() && kLocationClass[static_cast<unsigned char>(link[run])] == Keep) ++run;
        out.append(link.data() + i, run - i);
        if (run == link.size()) break;
        i = run;
        const char ch = link[i];
        const unsigned char c = static_cast<unsigned char>(ch);
        switch (kLocationClass[c]) {
            case Percent:
                if (i + 2 < link.size() && rt::IsHexDigit(link[i + 1]) && rt::IsHexDigit(link[i + 2])) {
                    const char triplet[3] = {'%', upperHex(link[i + 1]), upperHex(link[i + 2])};
                    out.append(triplet, 3);
                    i += 2;
                } else {
                    escape(c);
                }
                break;
            case Bracket:
                if (parts.InAuthority(i)) out += ch;
                else escape(c);
                break;
            case Hash:
                // The first one begins the fragment; any later one is part of it.
                if (fragment) escape(c);
                else out += ch;
                fragment = true;
                break;
            default:
                escape(c);
                break;
        }
        ++i;
    }
    return out;
}

std::string SameURIKey(std::string_view loc) {
    // Escapes of characters that need none stand for the characters themselves.
    std::string key;
    if (loc.find('%') == std::string_view::npos) {
        key.assign(loc);
    } else {
        key.reserve(loc.size());
        for (size_t i = 0; i < loc.size(); ++i) {
            if (loc[i] == '%' && i + 2 < loc.size() && rt::IsHexDigit(loc[i + 1]) && rt::IsHexDigit(loc[i + 2])) {
                const char c = static_cast<char>(rt::HexDigitValue(loc[i + 1]) * 16 + rt::HexDigitValue(loc[i + 2]));
                if (isUnreserved(c)) {
                    key += c;
                    i += 2;
                    continue;
                }
            }
            key += loc[i];
        }
        // A text before the first ":" that is no scheme stays none: "www.a%41://x" is a path,
        // whose key must not become the address "www.aa://x" with a host of its own. Its
        // escapes are kept as written. (No ":" is ever decoded, so the first ":" of the key
        // is the location's.)
        if (const size_t schemeEnd = schemeLength(key); schemeEnd > 0 && schemeLength(loc) == 0)
            key.replace(0, schemeEnd - 1, loc.substr(0, loc.find(':')));
    }
    // The scheme and the host are read without regard to case.
    const LinkParts parts = linkParts(key);
    auto lower = [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i)
            if (key[i] >= 'A' && key[i] <= 'Z') key[i] = static_cast<char>(key[i] - 'A' + 'a');
    };
    lower(0, parts.schemeEnd);
    lower(parts.hostBegin, parts.authorityEnd);
    if (!parts.hasAuthority) return key;

    // The port a scheme has by default, or none given after its ":", is the same as no port.
    // (The port's ":" is the host's last one, and never inside an IPv6 address's brackets.)
    // A malformed authority such as "a.b::80" loses every such port at its end: they are
    // found from the end first and cut together, so a long run of them costs one pass.
    const std::string_view scheme = std::string_view(key).substr(0, parts.schemeEnd);
    size_t authorityEnd = parts.authorityEnd;   // where the ports that go begin
    size_t zerosBegin = 0, zeros = 0;           // the leading zeros of the port that stays
    for (;;) {
        const std::string_view host = std::string_view(key).substr(parts.hostBegin, authorityEnd - parts.hostBegin);
        const size_t colon = host.rfind(':');
        if (colon == std::string_view::npos || host.find(']', colon) != std::string_view::npos) break;
        const size_t portBegin = parts.hostBegin + colon + 1;
        // A port is a number: ":080" is port 80.
        size_t leading = 0;
        if (std::all_of(key.begin() + portBegin, key.begin() + authorityEnd, isDigit))
            while (portBegin + leading + 1 < authorityEnd && key[portBegin + leading] == '0') ++leading;
        const std::string_view port = std::string_view(key).substr(portBegin + leading, authorityEnd - portBegin - leading);
        if (port.empty() || (scheme == "http:" && port == "80") || (scheme == "https:" && port == "443")) {
            authorityEnd = portBegin - 1;
            continue;
        }
        zerosBegin = portBegin;
        zeros = leading;
        break;
    }
    key.erase(authorityEnd, parts.authorityEnd - authorityEnd);
    key.erase(zerosBegin, zeros);
    authorityEnd -= zeros;
    // An empty path is the root's, and "." and ".." segments are worked out.
    if (authorityEnd == key.size() || key[authorityEnd] == '?' || key[authorityEnd] == '#') {
        key.insert(authorityEnd, 1, '/');
        return key;
    }
    // (Nearly every path holds no segment that begins with a dot: that is all there is to see.)
    for (size_t dot = key.find('.', authorityEnd); dot != std::string::npos; dot = key.find('.', dot + 1)) {
        if (key[dot - 1] != '/') continue;
        size_t pathEnd = authorityEnd;
        while (pathEnd < key.size() && key[pathEnd] != '?' && key[pathEnd] != '#') ++pathEnd;
        if (dot < pathEnd) {
            const std::string path = RemoveDotSegments(std::string_view(key).substr(authorityEnd, pathEnd - authorityEnd));
            key.replace(authorityEnd, pathEnd - authorityEnd, path);
        }
        break;
    }
    return key;
}

std::string NormalForm(std::string_view link) { return SameURIKey(EncodeLocation(link)); }

}  // namespace mURLs
