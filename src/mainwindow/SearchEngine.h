#pragma once
// The search engine that is told about a new sitemap: its host (a setting that tests point
// at a local server), the address of the notification and of the page where a user adds a
// sitemap to an account.
#include <string>
#include <string_view>

namespace SearchEngine {

inline constexpr char kHost[] = "www.google.com";
inline constexpr char kPingPath[] = "/webmasters/sitemaps/ping";
inline constexpr char kAccountPath[] = "/webmasters/sitemaps/showaddsitemap";

// The host in use: kHost unless SetHost gave another ("host" or "host:port"); an empty text
// returns to kHost.
std::string Host();
void SetHost(const std::string& host);

// A query value that stays one value: every byte except letters, digits, "-", ".", "_", "~",
// ":" and "/" becomes "%XX", so "&", "=", "?", ";" and "+" of the address cannot split or
// change the query.
std::string EncodeQueryValue(std::string_view text);

// "http://<host>/webmasters/sitemaps/ping?sitemap=<encoded sitemap address>"
std::string PingURL(const std::string& sitemapAddress);
// "http://<host>/webmasters/sitemaps/showaddsitemap"
std::string AccountPageURL();

}  // namespace SearchEngine
