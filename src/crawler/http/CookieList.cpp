/*
 * Keeps Cookies (slot 0 empty) in step with two look-ups: mByKey finds the equal cookie by a
 * case-blind hash of name, domain and path, and mByDomain holds each lower-case domain's cookies
 * with rising arrival stamps. Every change passes through drop or appendIndexed, which update all
 * three and record mIndexedSize. syncIndex rebuilds the look-ups when Cookies' length changed
 * outside them. Add replaces an equal cookie and enforces both caps, and Filter reads only the
 * domain lists a host can match.
 */
#include "crawler/http/CookieList.h"

#include <algorithm>

#include "platform/runtime/Text.h"
#include "platform/runtime/Thread.h"

namespace {

// Only ASCII 'A' to 'Z' are folded ('Q', 81, becomes 113), so names that differ only in that case
// hash alike.
unsigned char lowerByte(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u + 32) : u;
}

// FNV-1a over the text in lower case, with a separator so that ("ab", "c") and ("a", "bc")
// differ.
void hashInto(size_t& h, const std::string& text) {
    for (char c : text) {
        h ^= lowerByte(c);
        h *= 1099511628211ull;
    }
    h ^= 0xff;
    h *= 1099511628211ull;
}

}  // namespace

size_t CookieList::KeyHash::operator()(const std::shared_ptr<HTTPCookie>& c) const {
    size_t h = 1469598103934665603ull;
    hashInto(h, c->Name);
    hashInto(h, c->Domain);
    hashInto(h, c->Path);
    return h;
}

// Only a change of length is noticed.
void CookieList::syncIndex() {
    if (Cookies.size() != mIndexedSize) rebuildIndex();
}

// The index is restored to 1 before the cookies are added again, so the syncIndex inside Add finds
// a match and does not rebuild again. Re-adding gives fresh stamps in the old order, drops expired
// cookies and applies the caps again.
void CookieList::rebuildIndex() {
    if (Cookies.empty()) Cookies.push_back(nullptr);
    mByKey.clear();
    mByDomain.clear();
    std::vector<std::shared_ptr<HTTPCookie>> order;
    order.swap(Cookies);
    Cookies.push_back(nullptr);
    mIndexedSize = Cookies.size();
    for (size_t i = 1; i < order.size(); ++i) {
        // A list filled by hand may hold two equal cookies; the later one stands.
        if (order[i]) Add(order[i]);
    }
}

void CookieList::appendIndexed(const std::shared_ptr<HTTPCookie>& cookie) {
    Cookies.push_back(cookie);
    mByKey.insert(cookie);
    mByDomain[rt::LowerASCII(cookie->Domain)].push_back({mNextStamp++, cookie});
    mIndexedSize = Cookies.size();
}

// Taken by value because callers pass references into the deque or into Cookies, which the
// erasures below would destroy.
void CookieList::drop(std::shared_ptr<HTTPCookie> cookie) {
    mByKey.erase(cookie);
    auto bucket = mByDomain.find(rt::LowerASCII(cookie->Domain));
    if (bucket != mByDomain.end()) {
        auto& list = bucket->second;
        auto it = std::find_if(list.begin(), list.end(), [&](const Arrival& a) { return a.cookie == cookie; });
        if (it != list.end()) list.erase(it);
        if (list.empty()) mByDomain.erase(bucket);
    }
    // The search starts at 1 so the empty slot 0 is never matched.
    auto at = std::find(Cookies.begin() + 1, Cookies.end(), cookie);
    if (at != Cookies.end()) Cookies.erase(at);
    mIndexedSize = Cookies.size();
}

void CookieList::Add(const std::shared_ptr<HTTPCookie>& cookie) {
    if (!cookie) return;
    syncIndex();
    auto equal = mByKey.find(cookie);
    // The old cookie goes even when the new one is expired, so an expired copy deletes it.
    if (equal != mByKey.end()) drop(*equal);
    rt::Thread::Yield();
    if (cookie->Expired()) return;
    appendIndexed(cookie);

    auto& sameDomain = mByDomain[rt::LowerASCII(cookie->Domain)];
    // The new cookie is at the back, so the 51st of a domain drops that domain's oldest one.
    if (sameDomain.size() > static_cast<size_t>(kMaxPerDomain)) drop(sameDomain.front().cookie);
    // Slot 1 is the oldest cookie in the whole jar.
    if (Count() > kMaxCookies) drop(Cookies[1]);
}

void CookieList::Remove(int index) {
    if (index < 1 || index > Count()) return;
    syncIndex();
    drop(Cookies[static_cast<size_t>(index)]);
}

std::shared_ptr<CookieList> CookieList::Filter(const std::string& host, const std::string& path) {
    auto out = std::make_shared<CookieList>();
    syncIndex();
    // A cookie goes to a host that ends with its domain (".a.b" for www.a.b) or, for a numeric
    // address, to that very host: only the lists of the host itself and of its "."-suffixes
    // can hold one.
    std::string h = rt::LowerASCII(host);
    std::vector<const Arrival*> candidates;
    auto take = [&](const std::string& domain) {
        auto it = mByDomain.find(domain);
        if (it == mByDomain.end()) return;
        for (const Arrival& a : it->second) candidates.push_back(&a);
    };
    take(h);
    for (size_t dot = h.find('.', 1); dot != std::string::npos; dot = h.find('.', dot + 1)) take(h.substr(dot));
    // Stamps restore arrival order across several domain lists; Match still checks expiry, path
    // and the domain rules.
    std::sort(candidates.begin(), candidates.end(),
              [](const Arrival* a, const Arrival* b) { return a->stamp < b->stamp; });
    for (const Arrival* a : candidates) {
        if (a->cookie->Match(host, path)) out->Add(a->cookie);
        rt::Thread::Yield();
    }
    return out;
}

std::string CookieList::Data() const {
    std::string out;
    for (size_t i = 1; i < Cookies.size(); ++i) {
        if (i > 1) out += ";";
        out += Cookies[i]->Data();
        rt::Thread::Yield();
    }
    return out;
}

void CookieList::Clear() {
    // Stamps keep rising after a clear; they only need to order arrivals.
    Cookies.resize(1);
    mByKey.clear();
    mByDomain.clear();
    mIndexedSize = 1;
}

void CookieList::AddList(const CookieList& other) {
    if (&other == this) return;  // every cookie would only replace itself
    for (size_t i = 1; i < other.Cookies.size(); ++i) {
        Add(other.Cookies[i]);
        rt::Thread::Yield();
    }
}

void CookieList::ClearExpired() {
    // Starts at 1 to keep slot 0; the rebuild afterwards is needed because the length changed and
    // gives the survivors fresh stamps.
    auto gone = std::remove_if(Cookies.begin() + 1, Cookies.end(), [](const std::shared_ptr<HTTPCookie>& c) {
        rt::Thread::Yield();
        return c->Expired();
    });
    Cookies.erase(gone, Cookies.end());
    rebuildIndex();
}
