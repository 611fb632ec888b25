/*
 * Cuts text before or after a marker found ignoring case, strips one pair of quotes, checks for a
 * four-part dotted address, and holds the shared cookie jar.
 */
#include "crawler/http/HTTPModule.h"

#include "crawler/http/CookieList.h"
#include "platform/runtime/Text.h"
#include "platform/runtime/Thread.h"

namespace HTTPModule {

std::shared_ptr<CookieList> Cookies;

std::string GetAfter(const std::string& text, const std::string& marker) {
    size_t pos = rt::InStrIgnoreCase(1, text, marker);
    if (pos == 0) return std::string();
    // The search position is 1-based: for "a=b" and "=", pos is 2, so the result starts at index
    // 2, giving "b".
    return text.substr(pos - 1 + marker.size());
}

std::string GetBefore(const std::string& text, const std::string& marker) {
    size_t pos = rt::InStrIgnoreCase(1, text, marker);
    if (pos <= 1) return std::string();
    return text.substr(0, pos - 1);
}

std::string Unquote(const std::string& text) {
    if (!text.empty() && text.front() == '"' && text.back() == '"') {
        // A lone quote is both the first and the last character, so it yields empty text.
        if (text.size() == 1) return std::string();
        return text.substr(1, text.size() - 2);
    }
    return text;
}

bool IsIP(const std::string& text) {
    std::string fields[4];
    int count = 0;
    size_t start = 0;
    for (;;) {
        size_t dot = text.find('.', start);
        // A fifth part stops the loop before it is stored, so "1.2.3.4.5" fails.
        if (count == 4) return false;
        fields[count++] = text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    if (count != 4) return false;
    for (const std::string& field : fields) {
        // A part whose value reads as 0 but is not exactly "0" fails.
        if (rt::Val(field) == 0 && field != "0") return false;
        rt::Thread::Yield();
    }
    return true;
}

}  // namespace HTTPModule
