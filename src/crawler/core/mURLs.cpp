#include "crawler/core/mURLs.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/runtime/NameLookup.h"
#include "platform/runtime/Text.h"
#include "platform/runtime/Thread.h"

namespace mURLs {

namespace {

bool ContainsCI(const std::string& s, std::string_view what) {
    return rt::InStrIgnoreCase(1, s, what) != 0;
}

// 0-based byte index of `what` from byte `from`, ignoring case; npos when absent.
size_t FindCI(const std::string& s, std::string_view what, size_t from = 0) {
    size_t p = rt::InStrIgnoreCase(from + 1, s, what);
    return p == 0 ? std::string::npos : p - 1;
}

// The first `count` characters of a UTF-8 text (a continuation byte belongs to the character
// before it).
std::string_view LeftChars(const std::string& s, size_t count) {
    size_t i = 0, chars = 0;
    while (i < s.size()) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (chars == count) break;
            ++chars;
        }
        ++i;
    }
    return std::string_view(s).substr(0, i);
}

bool SchemeMarkerEarly(const std::string& s) {
    std::string_view head = LeftChars(s, 10);
    return rt::InStrIgnoreCase(1, head, "://") != 0;
}

bool HasDot(const std::string& s) { return s.find('.') != std::string::npos; }

}  // namespace

int GetURLTypeID(const std::string& url) {
    if (rt::StartsWithIgnoreCase(url, "mailto:")) return URLType::Mailto;
    if (rt::StartsWithIgnoreCase(url, "javascript:")) return URLType::Javascript;
    if (rt::StartsWithIgnoreCase(url, "news:")) return URLType::News;
    if (rt::StartsWithIgnoreCase(url, "gopher:")) return URLType::Gopher;
    if (rt::StartsWithIgnoreCase(url, "ftp:")) return URLType::FTP;
    if (rt::StartsWithIgnoreCase(url, "file:")) return URLType::File;
    return URLType::Web;
}

bool isFullURL(const std::string& link) {
    if (GetURLTypeID(link) != URLType::Web) return true;
    return SchemeMarkerEarly(link) || rt::StartsWithIgnoreCase(link, "www.");
}

bool IsRemoteAddress(const std::string& url) {
    if (SchemeMarkerEarly(url) || rt::StartsWithIgnoreCase(url, "www.")) return !rt::StartsWithIgnoreCase(url, "file://");
    return false;
}

std::string GetCurrentDirectoryName(const std::string& url) {
    if (!url.empty() && url.back() == '/') return std::string();
    // Scanned from the end so that a long URL gives sockets and timers their turns.
    size_t i = url.size();
    while (i > 0) {
        rt::Thread::Yield();
        if (url[i - 1] == '/') break;
        --i;
    }
    return url.substr(i);
}

std::string GoUpDirectory(const std::string& url) {
    if (rt::EndsWithIgnoreCase(url, "://")) return url;
    if (url.empty()) return url;
    std::string rest = url.substr(0, url.size() - 1);
    std::string name = GetCurrentDirectoryName(rest);
    return rest.substr(0, rest.size() - name.size());
}

std::string GoToRoot(const std::string& url) {
    if (!IsRemoteAddress(url)) return std::string();
    std::string current = url;
    std::string removed;
    for (;;) {
        std::string up = GoUpDirectory(current);
        // A text that ends with "://" cannot climb further; stopping there keeps a dotted
        // scheme such as "a.b://" from climbing for ever.
        if (up.size() == current.size()) return current + removed;
        removed = current.substr(up.size());
        current = up;
        if (!HasDot(current)) return current + removed;
    }
}

std::string ReplaceWholeBase(const std::string& url) {
    std::string current = url;
    for (;;) {
        rt::Thread::Yield();
        std::string up = GoUpDirectory(current);
        if (!HasDot(up) || up.size() == current.size()) return up;
        current = up;
    }
}

namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The length of the reference's scheme, its ":" included ("mailto:" gives 7); 0 when the
// reference has none, which makes it relative.
size_t schemeLength(std::string_view ref) {
    if (ref.empty() || !isAlpha(ref[0])) return 0;
    size_t i = 1;
    while (i < ref.size() && (isAlpha(ref[i]) || isDigit(ref[i]) || ref[i] == '+' || ref[i] == '-' || ref[i] == '.'))
        ++i;
    return i < ref.size() && ref[i] == ':' ? i + 1 : 0;
}

// A reference split into its five parts. A part that is absent is empty and its flag false;
// the scheme keeps its ":", the authority its "//", the query its "?", the fragment its "#".
struct Reference {
    std::string_view scheme, authority, path, query, fragment;
    bool hasAuthority = false, hasQuery = false;
};

Reference split(std::string_view ref) {
    Reference r;
    size_t i = schemeLength(ref);
    r.scheme = ref.substr(0, i);
    if (ref.substr(i, 2) == "//") {
        size_t end = i + 2;
        while (end < ref.size() && ref[end] != '/' && ref[end] != '?' && ref[end] != '#') ++end;
        r.authority = ref.substr(i, end - i);
        r.hasAuthority = true;
        i = end;
    }
    size_t pathEnd = i;
    while (pathEnd < ref.size() && ref[pathEnd] != '?' && ref[pathEnd] != '#') ++pathEnd;
    r.path = ref.substr(i, pathEnd - i);
    i = pathEnd;
    if (i < ref.size() && ref[i] == '?') {
        size_t end = std::min(ref.find('#', i), ref.size());
        r.query = ref.substr(i, end - i);
        r.hasQuery = true;
        i = end;
    }
    r.fragment = ref.substr(i);
    return r;
}

}  // namespace

namespace {

// Whether the path holds a "." or ".." segment to work out.
bool hasDotSegments(std::string_view path) {
    if (path == "." || path == ".." || path.substr(0, 2) == "./" || path.substr(0, 3) == "../") return true;
    for (size_t at = path.find("/."); at != std::string_view::npos; at = path.find("/.", at + 1)) {
        std::string_view after = path.substr(at + 2);
        if (after.empty() || after[0] == '/' || (after[0] == '.' && (after.size() == 1 || after[1] == '/'))) return true;
    }
    return false;
}

// The input taken apart one segment at a time: "." goes, ".." also takes the segment written
// before it (dropLast takes it from what was written), and nothing climbs above the root.
template <class DropLast>
void workOutDots(std::string_view in, std::string& out, DropLast&& dropLast) {
    static constexpr std::string_view kSlash = "/";
    while (!in.empty()) {
        if (in.substr(0, 3) == "../") {
            in.remove_prefix(3);
        } else if (in.substr(0, 2) == "./") {
            in.remove_prefix(2);
        } else if (in.substr(0, 3) == "/./") {
            in.remove_prefix(2);
        } else if (in == "/.") {
            in = kSlash;
        } else if (in.substr(0, 4) == "/../") {
            in.remove_prefix(3);
            dropLast();
        } else if (in == "/..") {
            in = kSlash;
            dropLast();
        } else if (in == "." || in == "..") {
            in = {};
        } else {
            size_t next = in.find('/', 1);
            if (next == std::string_view::npos) next = in.size();
            out.append(in.substr(0, next));
            in.remove_prefix(next);
        }
    }
}

}  // namespace

std::string RemoveDotSegments(std::string_view path) {
    // Most paths hold no dot segment at all: they are their own answer.
    if (!hasDotSegments(path)) return std::string(path);
    std::string out;
    out.reserve(path.size());
    workOutDots(path, out, [&out] {
        size_t last = out.rfind('/');
        out.resize(last == std::string::npos ? 0 : last);
    });
    return out;
}

LinkBase::LinkBase(std::string base) : mURL(std::move(base)) {
    const Reference b = split(mURL);
    mScheme.assign(b.scheme);
    mAuthority.assign(b.authority);
    mPath.assign(b.path);
    mQuery.assign(b.query);
    // A site's address with nothing after its host is the address of its root "/".
    if (mPath.empty() && b.hasAuthority) mPath = "/";
    mAuthorityChars = rt::UTF8Length(mAuthority);
    mQueryChars = rt::UTF8Length(mQuery);
    const size_t slash = mPath.rfind('/');
    // The folder's characters, when it is the path's own start: the path's are then counted
    // from its last "/" on, and a long base is counted once.
    const size_t folderChars = [&]() -> size_t {
        if (slash == std::string::npos) return std::string::npos;
        mFolder = mPath.substr(0, slash + 1);
        // A folder from the root is worked out once, and kept without its last "/" with the
        // place of each of its "/": a link's ".." segments then take whole segments off its end.
        if (mFolder[0] != '/') return std::string::npos;
        std::string folder = RemoveDotSegments(mFolder);
        if (folder.empty() || folder.back() != '/') return std::string::npos;
        const bool asWritten = folder == mFolder;
        folder.pop_back();
        size_t chars = 0, counted = 0;
        for (size_t at = folder.find('/'); at != std::string::npos; at = folder.find('/', at + 1)) {
            chars += rt::UTF8Length(std::string_view(folder).substr(counted, at - counted));
            counted = at;
            mSlashes.push_back(at);
            mSlashChars.push_back(chars);
        }
        mFolderChars = chars + rt::UTF8Length(std::string_view(folder).substr(counted));
        mFolder = std::move(folder);
        mFolderWorkedOut = true;
        return asWritten ? mFolderChars : std::string::npos;
    }();
    mPathChars = folderChars != std::string::npos
        ? folderChars + 1 + rt::UTF8Length(std::string_view(mPath).substr(slash + 1))
        : rt::UTF8Length(mPath);
}

std::string LinkBase::Resolve(const std::string& link, size_t maxChars) const {
    // Whether an address made is longer than asked for.
    auto tooLong = [maxChars](std::string_view address) {
        return maxChars != std::string::npos && address.size() > maxChars && rt::UTF8Length(address, maxChars) > maxChars;
    };
    // A link with a scheme of its own (another site's address, "mailto:", "javascript:" ...)
    // and one that begins with a host name stay as they are.
    if (rt::StartsWithIgnoreCase(link, "www.")) return tooLong(link) ? std::string() : link;
    const Reference r = split(link);
    if (!r.scheme.empty()) {
        // Only an address of the web's own kind has its path tidied, as a browser does.
        if (r.hasAuthority && (rt::EqualsIgnoreCase(r.scheme, "http:") || rt::EqualsIgnoreCase(r.scheme, "https:")) &&
            hasDotSegments(r.path)) {
            const std::string path = RemoveDotSegments(r.path);
            std::string out;
            out.reserve(link.size());
            out.append(r.scheme).append(r.authority).append(path).append(r.query).append(r.fragment);
            return tooLong(out) ? std::string() : out;
        }
        return tooLong(link) ? std::string() : link;
    }

    // The address is made of these pieces: the first `folderKept` bytes of the worked-out
    // folder, then the path. Their length is known before any is copied, so a long base
    // costs nothing for a link whose address would be too long to keep.
    std::string_view authority = mAuthority, query = r.query, path;
    std::string workedOut;   // a path whose dot segments had to be worked out
    auto tidy = [&workedOut](std::string_view p) -> std::string_view {
        if (!hasDotSegments(p)) return p;
        workedOut = RemoveDotSegments(p);
        return workedOut;
    };
    size_t folderKept = 0, folderChars = 0;
    // The characters of the base's own pieces, counted once for all its links (none: the
    // piece is the link's, and counted when needed).
    constexpr size_t kLinks = std::string::npos;
    size_t authorityChars = mAuthorityChars, pathChars = kLinks, queryChars = kLinks;
    bool slash = false;   // a "/" between the folder and the path
    if (r.hasAuthority) {
        authority = r.authority;
        authorityChars = kLinks;
        path = tidy(r.path);
    } else if (r.path.empty()) {
        path = mPath;
        pathChars = mPathChars;
        if (!r.hasQuery) {
            query = mQuery;
            queryChars = mQueryChars;
        }
    } else if (r.path[0] == '/') {
        path = tidy(r.path);
    } else if (mFolderWorkedOut) {
        // The link's path after the folder's last "/": its ".." segments take the folder's
        // segments from the end, as many as they climb.
        folderKept = mFolder.size();
        folderChars = mFolderChars;
        if (!hasDotSegments(r.path)) {
            slash = true;
            path = r.path;
        } else {
            std::string in;
            in.reserve(r.path.size() + 1);
            in.append("/").append(r.path);
            size_t segments = mSlashes.size();
            workOutDots(in, workedOut, [&] {
                if (!workedOut.empty()) {
                    workedOut.resize(workedOut.rfind('/'));
                } else if (segments > 0) {
                    folderKept = mSlashes[--segments];
                    folderChars = mSlashChars[segments];
                } else {
                    folderKept = folderChars = 0;
                }
            });
            path = workedOut;
        }
    } else {
        workedOut = RemoveDotSegments(mFolder + std::string(r.path));
        path = workedOut;
    }

    const std::string_view folder = std::string_view(mFolder).substr(0, folderKept);
    const size_t bytes =
        mScheme.size() + authority.size() + folder.size() + slash + path.size() + query.size() + r.fragment.size();
    if (maxChars != std::string::npos && bytes > maxChars) {
        // The pieces' counts add up: the base's are known, and the link's are counted only as
        // far as the characters left allow.
        size_t left = maxChars;
        auto fits = [&left](size_t counted, std::string_view piece) {
            const size_t chars = counted != kLinks ? counted : rt::UTF8Length(piece, left);
            if (chars > left) return false;
            left -= chars;
            return true;
        };
        if (!fits(mScheme.size() + folderChars + slash, {}) || !fits(authorityChars, authority) ||
            !fits(pathChars, path) || !fits(queryChars, query) || !fits(kLinks, r.fragment))
            return {};
    }
    std::string out;
    out.reserve(bytes);
    out.append(mScheme).append(authority).append(folder).append(slash ? "/" : "").append(path).append(query).append(r.fragment);
    return out;
}

std::string ResolveRelativeURL(const std::string& link, const std::string& pageURL) {
    return LinkBase(pageURL).Resolve(link);
}

namespace {

// The value of an IPv4 address's part (decimal, "0x" hexadecimal or "0" octal), or -1.
int64_t ipv4Number(std::string_view part) {
    if (part.empty()) return -1;
    int radix = 10;
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        radix = 16;
        part.remove_prefix(2);
    } else if (part.size() >= 2 && part[0] == '0') {
        radix = 8;
        part.remove_prefix(1);
    }
    int64_t value = 0;
    for (char c : part) {
        int d = isDigit(c) ? c - '0' : (radix == 16 && rt::IsHexDigit(c)) ? (c | 0x20) - 'a' + 10 : -1;
        if (d < 0 || d >= radix) return -1;
        value = std::min<int64_t>(value * radix + d, int64_t{1} << 40);
    }
    return value;
}

// A host whose last label is a number is an IPv4 address, and must be a valid one. Its parts
// are read where they stand, one at a time: a host of millions of dots costs no more memory.
bool validIfIPv4(std::string_view host) {
    // A dot at the end ends the name, and begins no part.
    if (!host.empty() && host.back() == '.') host.remove_suffix(1);
    const size_t lastDot = host.rfind('.');
    const std::string_view last = lastDot == std::string_view::npos ? host : host.substr(lastDot + 1);
    const bool number = !last.empty() && (std::all_of(last.begin(), last.end(), isDigit) ||
                                          (last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X') &&
                                           std::all_of(last.begin() + 2, last.end(), rt::IsHexDigit)));
    if (!number) return true;
    const size_t parts = static_cast<size_t>(std::count(host.begin(), host.end(), '.')) + 1;
    if (parts > 4) return false;
    for (size_t i = 0, begin = 0; i < parts; ++i) {
        const size_t dot = std::min(host.find('.', begin), host.size());
        const int64_t value = ipv4Number(host.substr(begin, dot - begin));
        if (value < 0) return false;
        if (i + 1 < parts ? value > 255 : value >= (int64_t{1} << (8 * (5 - parts)))) return false;
        begin = dot + 1;
    }
    return true;
}

}  // namespace

bool IsWebAddress(std::string_view url) {
    const Reference r = split(url);
    if (!r.hasAuthority || !(rt::EqualsIgnoreCase(r.scheme, "http:") || rt::EqualsIgnoreCase(r.scheme, "https:")))
        return false;
    std::string_view authority = r.authority.substr(2);
    // Whatever stands before the last "@" is a user and password.
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    // The host runs to the first ":" outside brackets; the port after it is digits alone.
    size_t hostEnd = 0;
    for (bool inBrackets = false; hostEnd < authority.size(); ++hostEnd) {
        const char c = authority[hostEnd];
        if (c == '[') inBrackets = true;
        else if (c == ']') inBrackets = false;
        else if (c == ':' && !inBrackets) break;
    }
    const std::string_view host = authority.substr(0, hostEnd);
    if (hostEnd < authority.size()) {
        const std::string_view port = authority.substr(hostEnd + 1);
        if (!std::all_of(port.begin(), port.end(), isDigit)) return false;
        const size_t digits = port.find_first_not_of('0');
        if (digits != std::string_view::npos && (port.size() - digits > 5 || rt::ValInt(port.substr(digits)) > 65535))
            return false;
    }
    if (host.empty()) return false;
    if (host[0] == '[') {
        if (host.back() != ']') return false;
        in6_addr address;
        return inet_pton(AF_INET6, std::string(host.substr(1, host.size() - 2)).c_str(), &address) == 1;
    }
    // The host's escapes are read, then no character that cannot stand in a host name may be
    // left: blanks and controls, "%", and the characters that end or divide an address.
    std::string decoded;
    std::string_view name = host;
    if (host.find('%') != std::string_view::npos) {
        decoded.reserve(host.size());
        for (size_t i = 0; i < host.size(); ++i) {
            if (host[i] == '%' && i + 2 < host.size() && rt::IsHexDigit(host[i + 1]) && rt::IsHexDigit(host[i + 2])) {
                decoded += static_cast<char>(rt::HexDigitValue(host[i + 1]) * 16 + rt::HexDigitValue(host[i + 2]));
                i += 2;
            } else {
                decoded += host[i];
            }
        }
        name = decoded;
    }
    static constexpr std::string_view kForbidden = "#%/:<>?@[\\]^|";
    bool ascii = true;
    for (char c : name) {
        const auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b == 0x7F || kForbidden.find(c) != std::string_view::npos) return false;
        if (b >= 0x80) ascii = false;
    }
    if (!ascii) {
        // A name beyond ASCII must have the ASCII form the name system knows it by.
        if (!rt::IsValidUTF8(name)) return false;
        const std::string asciiName = rt::NameLookup::AsciiName(std::string(name));
        if (asciiName.empty() || !std::all_of(asciiName.begin(), asciiName.end(),
                                              [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
            return false;
        return validIfIPv4(rt::LowerASCII(asciiName));
    }
    return validIfIPv4(name);
}

bool ProperURL(const std::string& text) {
    return !text.empty() && HasDot(text) && text.find(' ') == std::string::npos;
}

std::string GetURLPath(const std::string& url) {
    std::string rest = url;
    size_t scheme = FindCI(rest, "://");
    if (scheme != std::string::npos) rest.erase(0, scheme + 3);
    size_t slash = rest.find('/');
    if (slash == std::string::npos) return std::string();
    std::string after = rest.substr(slash + 1);
    if (after.empty()) return std::string();
    return "/" + after;
}

std::string GetBaseName(const std::string& url) {
    std::string rest = url;
    size_t scheme = FindCI(rest, "://");
    if (scheme != std::string::npos) rest.erase(0, scheme + 3);
    size_t slash = rest.find('/');
    if (slash != std::string::npos) rest.resize(slash);
    return rest;
}

std::string AddWWWToURL(const std::string& url) {
    std::string full = url;
    if (!ContainsCI(full, "://")) full = "http://" + full;

    size_t dot = full.find('.');
    // Without any "." there is no host to complete; the URL keeps just the scheme it was given
    // (and the caller's ProperURL check refuses it).
    if (dot == std::string::npos) return full;

    std::string host, rest;
    size_t slash = full.find('/', dot);
    if (slash == std::string::npos) {
        host = full;
    } else {
        host = full.substr(0, slash + 1);
        rest = full.substr(slash + 1);
    }

    size_t fields = 1;
    for (char c : host)
        if (c == '.') ++fields;
    if (fields < 3) {
        size_t marker = FindCI(host, "://");
        if (marker != std::string::npos) host.insert(marker + 3, "www.");
    }
    return host + rest;
}

std::string AsciiHostURL(std::string_view url) {
    const Reference r = split(url);
    if (!r.hasAuthority) return std::string(url);
    const size_t authority = r.scheme.size() + 2;
    const size_t authorityEnd = r.scheme.size() + r.authority.size();
    const size_t at = r.authority.rfind('@');
    const size_t host = at == std::string_view::npos ? authority : r.scheme.size() + at + 1;
    // A bracketed address is numbers, never a name.
    if (host < authorityEnd && url[host] == '[') return std::string(url);
    const size_t hostEnd = std::min(url.find(':', host), authorityEnd);
    const std::string_view name = url.substr(host, hostEnd - host);
    auto plain = [](std::string_view s) {
        return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80 && c != '%'; });
    };
    if (plain(name)) return std::string(url);

    // A site's addresses nearly all share one host: its form is worked out once.
    thread_local std::string lastName, lastAscii;
    if (name != lastName) {
        std::string ascii = rt::NameLookup::AsciiName(std::string(name));
        if (!plain(ascii)) ascii.clear();   // no ASCII form: the name stays as it is written
        for (char& c : ascii)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        lastName.assign(name);
        lastAscii = std::move(ascii);
    }
    if (lastAscii.empty()) return std::string(url);
    std::string out;
    out.reserve(url.size());
    out.append(url.substr(0, host)).append(lastAscii).append(url.substr(hostEnd));
    return out;
}

}  // namespace mURLs
