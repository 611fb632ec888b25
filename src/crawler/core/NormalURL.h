#pragma once
// One page, one address: the normal form in which two spellings of a page's address are
// the same text. The scan asks it whether a page is already known, and the sitemap lists each
// page in it.
#include <string>
#include <string_view>

namespace mURLs {

// The link as a URI: its host in the ASCII form the name system knows it by (an international
// host written in Unicode or percent-encoded becomes its IDNA form); then control bytes,
// blanks, bytes from 0x80 up, the characters no URI may hold (" < > \ ^ ` { | }), brackets
// outside the host, a "#" after the first and a "%" that does not begin an escape become
// "%XX"; escapes are written in upper case; the rest stays, so a valid URI passes as it is.
std::string EncodeLocation(std::string_view link);
// What two encoded locations share when they name the same page: the scheme and the host in
// lower case, escapes of unreserved characters (letters, digits, "-._~") decoded, the port
// without leading zeros, the scheme's default port (80 for http) or an empty one left out, an
// empty path taken as "/", and the path's "." and ".." segments worked out. Expects
// EncodeLocation's output, and gives a URI that is its own key.
std::string SameURIKey(std::string_view loc);
// The normal form of a link: SameURIKey of its EncodeLocation.
std::string NormalForm(std::string_view link);

}  // namespace mURLs
