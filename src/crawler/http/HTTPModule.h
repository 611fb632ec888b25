#pragma once
// Text helpers shared by the HTTP client and the cookie classes, and the cookie jar that all
// crawler sockets of a scan share.
#include <memory>
#include <string>

class CookieList;

namespace HTTPModule {

// Everything after the first occurrence of marker (found ignoring case); empty when absent.
std::string GetAfter(const std::string& text, const std::string& marker);
// Everything before the first occurrence of marker; empty when absent or at the very start.
std::string GetBefore(const std::string& text, const std::string& marker);
// The text without one surrounding pair of double quotes; unchanged when not quoted.
std::string Unquote(const std::string& text);
// A numeric four-part address such as 10.0.0.1 (each part a leading number or exactly "0";
// ranges are not checked).
bool IsIP(const std::string& text);

// The jar of the current scan; none until the first scan starts, replaced by an empty jar at
// each scan start.
extern std::shared_ptr<CookieList> Cookies;

}  // namespace HTTPModule
