#include "crawler/core/mURLs.h"

#include <algorithm>
#include <string_view>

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

std::string RemoveDotSegments(std::string_view path) {
    // Most paths hold no dot segment at all: they are their own answer.
    bool dots = path == "." || path == ".." || path.substr(0, 2) == "./" || path.substr(0, 3) == "../";
    for (size_t at = path.find("/."); !dots && at != std::string_view::npos; at = path.find("/.", at + 1)) {
        std::string_view after = path.substr(at + 2);
        dots = after.empty() || after[0] == '/' || (after[0] == '.' && (after.size() == 1 || after[1] == '/'));
    }
    if (!dots) return std::string(path);

    // The input is taken apart one segment at a time: "." goes, ".." also takes the segment
    // written before it, and nothing climbs above the root.
    static constexpr std::string_view kSlash = "/";
    std::string out;
    out.reserve(path.size());
    std::string_view in = path;
    auto dropLastSegment = [&out] {
        size_t last = out.rfind('/');
        out.resize(last == std::string::npos ? 0 : last);
    };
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
            dropLastSegment();
        } else if (in == "/..") {
            in = kSlash;
            dropLastSegment();
        } else if (in == "." || in == "..") {
            in = {};
        } else {
            size_t next = in.find('/', 1);
            if (next == std::string_view::npos) next = in.size();
            out.append(in.substr(0, next));
            in.remove_prefix(next);
        }
    }
    return out;
}

std::string ResolveRelativeURL(const std::string& link, const std::string& pageURL) {
    // A link with a scheme of its own (another site's address, "mailto:", "javascript:" ...)
    // and one that begins with a host name stay as they are.
    if (rt::StartsWithIgnoreCase(link, "www.")) return link;
    const Reference r = split(link);
    if (!r.scheme.empty()) {
        // Only an address of the web's own kind has its path tidied, as a browser does.
        if (!r.hasAuthority || !(rt::EqualsIgnoreCase(r.scheme, "http:") || rt::EqualsIgnoreCase(r.scheme, "https:")))
            return link;
        std::string path = RemoveDotSegments(r.path);
        if (path == r.path) return link;
        std::string out;
        out.reserve(link.size());
        out.append(r.scheme).append(r.authority).append(path).append(r.query).append(r.fragment);
        return out;
    }

    const Reference base = split(pageURL);
    std::string out;
    out.reserve(pageURL.size() + link.size());
    out.append(base.scheme);
    if (r.hasAuthority) {
        out.append(r.authority).append(RemoveDotSegments(r.path)).append(r.query);
    } else {
        out.append(base.authority);
        // A site's address with nothing after its host is the address of its root "/".
        std::string_view basePath = base.path;
        if (basePath.empty() && base.hasAuthority) basePath = "/";
        if (r.path.empty()) {
            out.append(basePath);
            out.append(r.hasQuery ? r.query : base.query);
        } else if (r.path[0] == '/') {
            out.append(RemoveDotSegments(r.path)).append(r.query);
        } else {
            // The link's path goes after the page's folder: everything up to its last "/".
            size_t slash = basePath.rfind('/');
            std::string merged(slash == std::string_view::npos ? std::string_view() : basePath.substr(0, slash + 1));
            merged.append(r.path);
            out.append(RemoveDotSegments(merged)).append(r.query);
        }
    }
    out.append(r.fragment);
    return out;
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
