#include "crawler/http/HTTPCookie.h"

#include <limits>

#include "crawler/http/HTTPModule.h"
#include "platform/runtime/Text.h"
#include "platform/runtime/Thread.h"

namespace {

std::string TrimLeft(const std::string& s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
    return s.substr(i);
}

// A value with a line end or a NUL could end the request header it is sent back in.
bool UnsafeForHeader(const std::string& s) {
    return s.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

}  // namespace

bool HTTPCookie::Parse(const std::string& header, const std::string& defaultDomain,
                       const std::string& defaultPath, const std::string& requestPath) {
    Domain.clear();
    Name.clear();
    Path.clear();
    Value.clear();
    Secure = false;
    Expires.reset();

    std::string text = rt::TrimASCII(header);
    size_t start = 0;
    bool first = true;
    for (;;) {
        size_t semi = text.find(';', start);
        std::string attribute = TrimLeft(text.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
        size_t eq = attribute.find('=');
        std::string name = eq == std::string::npos ? attribute : attribute.substr(0, eq);
        std::string value = eq == std::string::npos ? std::string() : attribute.substr(eq + 1);
        if (first) {
            Name = name;
            // Only one pair of quotes around the value goes; quotes inside it are the value's.
            std::string trimmed = rt::TrimASCII(value);
            Value = trimmed.size() >= 2 && trimmed.front() == '"' && trimmed.back() == '"'
                        ? HTTPModule::Unquote(trimmed)
                        : value;
            first = false;
        } else {
            std::string attrValue = HTTPModule::Unquote(rt::TrimASCII(value));
            if (rt::EqualsIgnoreCase(name, "expires")) {
                SetDate(attrValue, false);
            } else if (rt::EqualsIgnoreCase(name, "path")) {
                Path = CleanPath(attrValue);
            } else if (rt::EqualsIgnoreCase(name, "domain")) {
                Domain = attrValue;
                // "a.b" means the same as ".a.b": the domain and every host below it.
                if (!Domain.empty() && Domain[0] != '.' && !HTTPModule::IsIP(Domain)) Domain = "." + Domain;
            } else if (rt::EqualsIgnoreCase(name, "max-age")) {
                SetDate(attrValue, true);
            } else if (rt::EqualsIgnoreCase(name, "secure")) {
                Secure = true;
            }
            rt::Thread::Yield();
        }
        if (semi == std::string::npos) break;
        start = semi + 1;
    }

    if (Domain.empty()) Domain = defaultDomain;
    if (Path.empty()) Path = CleanPath(defaultPath);
    if (UnsafeForHeader(Name) || UnsafeForHeader(Value)) return false;
    return Match(defaultDomain, requestPath);
}

void HTTPCookie::SetDate(const std::string& text, bool maxAge) {
    if (maxAge) {
        double seconds = rt::Val(text);
        // Ages beyond a few thousand years make no difference and would overflow the clock.
        const double limit = 1e11;
        if (seconds > limit) seconds = limit;
        if (seconds < -limit) seconds = -limit;
        rt::Date when;
        when.AddSeconds(static_cast<int64_t>(seconds));
        Expires = when;
        return;
    }
    // A date that cannot be read leaves the cookie's expiry as it was.
    if (auto unix = rt::ParseCookieDate(text)) Expires = rt::Date::FromUnix(*unix);
}

bool HTTPCookie::Expired() const {
    if (!Expires) return false;
    return Expires->UnixSeconds() <= rt::Date().UnixSeconds();
}

std::string HTTPCookie::CleanPath(const std::string& path) {
    std::string p = rt::TrimASCII(path);
    if (p.size() > 1 && p.back() == '/') p.pop_back();
    if (p.empty() || p[0] != '/') p = "/" + p;
    return p;
}

bool HTTPCookie::Compare(const HTTPCookie& other) const {
    ++Comparisons;
    return rt::EqualsIgnoreCase(Name, other.Name) && rt::EqualsIgnoreCase(Domain, other.Domain) &&
           rt::EqualsIgnoreCase(Path, other.Path);
}

bool HTTPCookie::Match(const std::string& host, const std::string& path) const {
    ++Comparisons;
    if (Expired()) return false;
    if (!rt::StartsWithIgnoreCase(CleanPath(path), Path)) return false;
    bool numeric = HTTPModule::IsIP(Domain);
    if (!(rt::StartsWithIgnoreCase(Domain, ".") || numeric)) return false;
    int fields = 1;
    for (char c : Domain)
        if (c == '.') ++fields;
    if (fields <= 2) return false;
    // A numeric address is one host, never a family of hosts that end with the same digits.
    if (numeric || HTTPModule::IsIP(host)) return rt::EqualsIgnoreCase(host, Domain);
    return rt::EndsWithIgnoreCase(host, Domain);
}

std::string HTTPCookie::Data() const { return Name + "=" + Value; }
