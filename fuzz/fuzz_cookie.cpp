// "Set-Cookie" values and the jar: parse, match, add, filter and render. The input holds the
// header value, the default domain, the default path and the requested path, separated by NUL.
#include <cstdint>
#include <string>
#include <vector>

#include "crawler/http/CookieList.h"
#include "crawler/http/HTTPCookie.h"
#include "crawler/http/HTTPModule.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> parts;
    size_t start = 0;
    for (int i = 0; i < 3; ++i) {
        size_t nul = input.find('\0', start);
        if (nul == std::string::npos) break;
        parts.push_back(input.substr(start, nul - start));
        start = nul + 1;
    }
    parts.push_back(input.substr(std::min(start, input.size())));
    while (parts.size() < 4) parts.push_back(".a.b");

    auto cookie = std::make_shared<HTTPCookie>();
    bool accepted = cookie->Parse(parts[0], parts[1], parts[2], parts[3]);
    // An accepted cookie is never expired and never carries a line end back to a server.
    if (accepted && cookie->Expired()) __builtin_trap();
    std::string rendered = cookie->Data();
    if (accepted && rendered.find_first_of("\r\n") != std::string::npos) __builtin_trap();

    CookieList jar;
    jar.Add(cookie);
    auto copy = std::make_shared<HTTPCookie>(*cookie);
    jar.Add(copy);
    if (jar.Count() > 1) __builtin_trap();   // equal cookies replace each other
    jar.Filter(parts[1], parts[3])->Data();
    jar.ClearExpired();
    HTTPModule::IsIP(parts[1]);
    HTTPModule::Unquote(parts[0]);
    HTTPCookie::CleanPath(parts[2]);
    return 0;
}
