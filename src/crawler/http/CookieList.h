#pragma once
// A cookie jar in order of arrival. Adding a cookie replaces its equal (same name, domain and
// path), and an expired cookie is never kept. Lists share cookie objects: Filter and AddList
// put the same cookies into the other list, not copies.
//
// A site decides how many cookies it hands out, so the jar keeps its work and its size in
// bounds: equal cookies are found by a hash instead of a walk through the jar, a request only
// looks at the cookies of the domains its host lies in, and the jar holds at most
// kMaxPerDomain cookies of one domain and kMaxCookies in all, dropping the oldest past those.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "crawler/http/HTTPCookie.h"

class CookieList {
public:
    // What a browser keeps at least; past these the oldest cookie goes.
    static constexpr int kMaxPerDomain = 50;
    static constexpr int kMaxCookies = 3000;

    // Numbered from 1; slot 0 holds no cookie. Read it freely; change it only through the
    // operations below (a change of its length is noticed and the look-ups rebuilt).
    std::vector<std::shared_ptr<HTTPCookie>> Cookies{nullptr};

    // Removes the equal cookie, then appends this one unless it is expired.
    void Add(const std::shared_ptr<HTTPCookie>& cookie);
    int Count() const { return static_cast<int>(Cookies.size()) - 1; }
    // Removes the cookie at that position (from 1); other positions do nothing.
    void Remove(int index);
    // A new list with the cookies that go with a request to host and path.
    std::shared_ptr<CookieList> Filter(const std::string& host, const std::string& path);
    // One "Cookie" header value: "a=1;b=2".
    std::string Data() const;
    void Clear();
    void AddList(const CookieList& other);
    void ClearExpired();

private:
    // Name, domain and path ignoring case, the same key as HTTPCookie::Compare.
    struct KeyHash {
        size_t operator()(const std::shared_ptr<HTTPCookie>& c) const;
    };
    struct SameKey {
        bool operator()(const std::shared_ptr<HTTPCookie>& a, const std::shared_ptr<HTTPCookie>& b) const {
            return a->Compare(*b);
        }
    };
    // A cookie with the number of its arrival, which orders the cookies of several domains.
    struct Arrival {
        uint64_t stamp;
        std::shared_ptr<HTTPCookie> cookie;
    };

    void syncIndex();
    void rebuildIndex();
    void appendIndexed(const std::shared_ptr<HTTPCookie>& cookie);
    // Takes the cookie out of the look-ups and out of Cookies.
    void drop(std::shared_ptr<HTTPCookie> cookie);

    std::unordered_set<std::shared_ptr<HTTPCookie>, KeyHash, SameKey> mByKey;
    // Keyed by the cookie's domain in lower case; each list in order of arrival.
    std::unordered_map<std::string, std::deque<Arrival>> mByDomain;
    uint64_t mNextStamp = 0;
    size_t mIndexedSize = 1;   // Cookies.size() when the look-ups last matched it
};
