#pragma once
// A cookie jar in order of arrival. Adding a cookie replaces its equal (same name, domain and
// path), and an expired cookie is never kept. Lists share cookie objects: Filter and AddList
// put the same cookies into the other list, not copies.
#include <memory>
#include <string>
#include <vector>

#include "crawler/http/HTTPCookie.h"

class CookieList {
public:
    // Numbered from 1; slot 0 holds no cookie.
    std::vector<std::shared_ptr<HTTPCookie>> Cookies{nullptr};

    // Removes the equal cookie, then appends this one unless it is expired.
    void Add(const std::shared_ptr<HTTPCookie>& cookie);
    int Count() const { return static_cast<int>(Cookies.size()) - 1; }
    // Removes the cookie at that position (from 1); other positions do nothing.
    void Remove(int index);
    // A new list with the cookies that go with a request to host and path.
    std::shared_ptr<CookieList> Filter(const std::string& host, const std::string& path) const;
    // One "Cookie" header value: "a=1;b=2".
    std::string Data() const;
    void Clear();
    void AddList(const CookieList& other);
    void ClearExpired();
};
