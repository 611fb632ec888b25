#include "crawler/core/mURLs.h"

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

namespace {
std::string climbToRoot(const std::string& url) {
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
}  // namespace

std::string GoToRoot(const std::string& url) {
    // A page's links are resolved one after another against the same page address and its
    // folder: the roots of the last two addresses asked about are kept. (An entry is stored
    // only once complete; the climb may yield.)
    struct Known {
        std::string url, root;
        bool set = false;
    };
    thread_local Known known[2];
    thread_local int next = 0;
    for (const Known& k : known)
        if (k.set && k.url == url) return k.root;
    std::string root = climbToRoot(url);
    Known& k = known[next];
    next = 1 - next;
    k.url = url;
    k.root = root;
    k.set = true;
    return root;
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

std::string ResolveRelativeURL(const std::string& link, const std::string& pageURL) {
    if (isFullURL(link)) return link;

    std::string page = pageURL;
    std::string separator;
    std::string rest = link;
    if (page.empty() || page.back() != '/') {
        if (rt::EqualsIgnoreCase(page, GoToRoot(page))) {
            separator = "/";
        } else {
            std::string name = GetCurrentDirectoryName(page);
            page.resize(page.size() - name.size());
        }
    }

    for (;;) {
        if (rest.compare(0, 3, "../") == 0) {
            std::string up = GoUpDirectory(page);
            std::string root = GoToRoot(page);
            if (root.size() > up.size()) {
                // The step would climb above the site root: every "../" goes.
                std::string cleaned;
                size_t pos = 0;
                for (;;) {
                    size_t hit = rest.find("../", pos);
                    if (hit == std::string::npos) break;
                    cleaned.append(rest, pos, hit - pos);
                    pos = hit + 3;
                }
                cleaned.append(rest, pos, std::string::npos);
                rest = cleaned;
                break;
            }
            page = up;
            rest.erase(0, 3);
        } else if (rest.compare(0, 2, "./") == 0) {
            rest.erase(0, 2);
        } else if (rest.compare(0, 2, "//") == 0) {
            page = ReplaceWholeBase(page);
            rest.erase(0, 2);
            separator.clear();
            break;
        } else if (!rest.empty() && rest[0] == '/') {
            page = GoToRoot(page);
            rest.erase(0, 1);
            break;
        } else {
            break;
        }
        if (rest.empty() || (rest[0] != '.' && rest[0] != '/')) break;
    }
    return page + separator + rest;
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

}  // namespace mURLs
