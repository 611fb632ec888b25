#pragma once
// One cookie read from a "Set-Cookie" reply header.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/runtime/Date.h"

class HTTPCookie {
public:
    std::string Name;
    // When the cookie stops being valid; none for a cookie that lasts as long as the jar.
    std::optional<rt::Date> Expires;
    // The domain the cookie applies to: ".a.b" for a.b and every host below it, or a numeric
    // address that only that host matches.
    std::string Domain;
    // The path prefix, in the form CleanPath gives.
    std::string Path;
    std::string Value;
    // Recorded only.
    bool Secure = false;

    // Fills the cookie from a "Set-Cookie" value. defaultDomain and defaultPath are what the
    // client derived from the request's URL, requestPath the path it asked for. True when the
    // cookie is valid for that request: not expired, for the client's own domain and for a
    // path prefix of the request.
    bool Parse(const std::string& header, const std::string& defaultDomain,
               const std::string& defaultPath, const std::string& requestPath);
    // An "expires" date (HTTP cookie date forms, read in UTC), or with maxAge a number of
    // seconds from now.
    void SetDate(const std::string& text, bool maxAge);
    bool Expired() const;
    // Stripped, without one trailing "/" (unless it is just "/"), with a leading "/".
    static std::string CleanPath(const std::string& path);
    // How many times Compare and Match have run in this process, so that a test can see how
    // the jar's work grows with the number of cookies a site hands out.
    static inline uint64_t Comparisons = 0;

    // Same name, domain and path, ignoring case.
    bool Compare(const HTTPCookie& other) const;
    // True when the cookie goes with a request to that host and path.
    bool Match(const std::string& host, const std::string& path) const;
    // "name=value".
    std::string Data() const;
};
