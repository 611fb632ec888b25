/*
 * Builds the search engine's addresses from a host that defaults to kHost and can be replaced at
 * run time. The override lives in a function-local static. An empty override means the constant is
 * used.
 */
#include "mainwindow/SearchEngine.h"

namespace SearchEngine {

namespace {
std::string& hostOverride() {
    static std::string host;
    return host;
}
}  // namespace

std::string Host() { return hostOverride().empty() ? std::string(kHost) : hostOverride(); }

void SetHost(const std::string& host) { hostOverride() = host; }

std::string EncodeQueryValue(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    // This is the worst case, in which every byte becomes three.
    out.reserve(text.size() * 3);
    for (char ch : text) {
        unsigned char c = static_cast<unsigned char>(ch);
        bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.' || c == '_' || c == '~' || c == ':' || c == '/';
        if (keep) {
            out += ch;
        } else {
            out += '%';
            // The high nibble is written first, then the low one: a space (0x20) becomes "%20" and
            // "&" becomes "%26".
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
    return out;
}

std::string PingURL(const std::string& sitemapAddress) {
    // Only the sitemap address is encoded. The host and path go in as they are.
    return "http://" + Host() + kPingPath + "?sitemap=" + EncodeQueryValue(sitemapAddress);
}

std::string AccountPageURL() { return "http://" + Host() + kAccountPath; }

}  // namespace SearchEngine
