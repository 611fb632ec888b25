#include "crawler/http/CookieList.h"

#include "platform/runtime/Thread.h"

void CookieList::Add(const std::shared_ptr<HTTPCookie>& cookie) {
    if (!cookie) return;
    for (size_t i = 1; i < Cookies.size(); ++i) {
        if (Cookies[i]->Compare(*cookie)) {
            Cookies.erase(Cookies.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
        rt::Thread::Yield();
    }
    if (!cookie->Expired()) Cookies.push_back(cookie);
}

void CookieList::Remove(int index) {
    if (index < 1 || index > Count()) return;
    Cookies.erase(Cookies.begin() + index);
}

std::shared_ptr<CookieList> CookieList::Filter(const std::string& host, const std::string& path) const {
    auto out = std::make_shared<CookieList>();
    for (size_t i = 1; i < Cookies.size(); ++i) {
        if (Cookies[i]->Match(host, path)) out->Add(Cookies[i]);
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

void CookieList::Clear() { Cookies.resize(1); }

void CookieList::AddList(const CookieList& other) {
    if (&other == this) return;  // every cookie would only replace itself
    for (size_t i = 1; i < other.Cookies.size(); ++i) {
        Add(other.Cookies[i]);
        rt::Thread::Yield();
    }
}

void CookieList::ClearExpired() {
    for (size_t i = 1; i < Cookies.size();) {
        if (Cookies[i]->Expired()) {
            Cookies.erase(Cookies.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
        rt::Thread::Yield();
    }
}
