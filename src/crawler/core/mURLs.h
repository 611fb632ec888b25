#pragma once
// URL functions with which the crawler and the URL store classify, normalise and resolve
// URLs. Most work on plain texts with a few fixed markers ("://", "/", ".", "www."): a host is
// recognised by its dots, a directory by its trailing "/". A link, though, is resolved against
// its page exactly as a browser resolves it, so that each page is fetched at its one address.
//
// Every function is a pure function of its arguments. Markers are found ignoring ASCII case.
// Where a rule counts characters (the "://" within the first ten characters), a UTF-8
// sequence counts as one character.
#include <string>
#include <string_view>
#include <vector>

// The values of a URL row's `typeid` column, as GetURLTypeID returns them.
namespace URLType {
enum : int {
    Web = 1,         // http, https, relative links, and every scheme not listed below
    Mailto = 2,      // "mailto:"
    Javascript = 3,  // "javascript:"
    News = 4,        // "news:"
    Gopher = 5,      // "gopher:"
    FTP = 6,         // "ftp:"
    File = 7,        // "file:"
};
}  // namespace URLType

namespace mURLs {

// A URLType value from the URL's leading characters.
int GetURLTypeID(const std::string& url);
// True when the link needs no resolving: another scheme than the web's, a "://" within the
// first ten characters, or a leading "www.".
bool isFullURL(const std::string& link);
// True when the URL names a network location (a "://" early on or a leading "www."), and it
// is not a "file://" URL.
bool IsRemoteAddress(const std::string& url);
// The text after the last "/"; empty when the URL ends with "/".
std::string GetCurrentDirectoryName(const std::string& url);
// One directory level up: http://www.a.b/x/y/ and http://www.a.b/x/page.html both give
// http://www.a.b/x/; a URL that ends with "://" stays as it is.
std::string GoUpDirectory(const std::string& url);
// The site root: http://www.a.b/ for http://www.a.b/x/y.html, the bare http://www.a.b for
// itself; empty when the URL is not a remote address.
std::string GoToRoot(const std::string& url);
// The scheme prefix ("http://") of a URL whose host has a ".".
std::string ReplaceWholeBase(const std::string& url);
// The absolute URL of a link found on the page pageURL, as a browser resolves it: a query
// alone keeps the page's path, a "/" inside the page's query is no folder, and "." and ".."
// segments are worked out (never above the site's root). A link with a scheme of its own
// ("mailto:", "https://c.d/") or that begins with "www." stays as it is, but for the "." and
// ".." segments of an http or https address.
std::string ResolveRelativeURL(const std::string& link, const std::string& pageURL);

// The longest address a project keeps, in characters.
constexpr size_t kLongestURL = 2048;

// An address that many links are resolved against, as ResolveRelativeURL resolves them. It is
// taken apart once, so that each link costs time in its own length, however long the base.
class LinkBase {
public:
    explicit LinkBase(std::string url);
    const std::string& URL() const { return mURL; }
    // The link resolved against this base. A link whose address would be longer than
    // maxChars characters, a relative one or one that stays as it is, gives nothing (an
    // empty text).
    std::string Resolve(const std::string& link, size_t maxChars = std::string::npos) const;

private:
    std::string mURL;
    std::string mScheme, mAuthority, mPath, mQuery;   // the scheme with its ":", the authority with its "//"
    // Everything of the path up to its last "/". When it begins at the root it is kept with
    // its "." and ".." segments worked out and without its last "/", with the place of each
    // "/" in it.
    std::string mFolder;
    std::vector<size_t> mSlashes;
    bool mFolderWorkedOut = false;
    // The characters of the pieces, and of the folder up to each of its "/", so that the
    // length of a link's address is known without counting the base again.
    size_t mAuthorityChars = 0, mPathChars = 0, mQueryChars = 0, mFolderChars = 0;
    std::vector<size_t> mSlashChars;
};

// Whether the text is an http or https address that a browser can go to: a host that is not
// empty and holds no character a host cannot hold (a blank, a control character, "%" or one
// of # / : < > ? @ [ \ ] ^ | once its escapes are read), a host beyond ASCII that has an
// ASCII form, a bracketed IPv6 address that is whole, a host that ends in a number being a
// valid IPv4 address, and a port of digits no larger than 65535.
bool IsWebAddress(std::string_view url);

// The path with its "." and ".." segments worked out: /a/./b/../c gives /a/c, and /../x
// gives /x.
std::string RemoveDotSegments(std::string_view path);
// Acceptable as a site URL: not empty, has a ".", has no blank.
bool ProperURL(const std::string& text);
// "/" and everything after the host (query included), or empty for a bare host.
std::string GetURLPath(const std::string& url);
// The host part, with a port or user part when there is one (www.a.b:8080).
std::string GetBaseName(const std::string& url);
// The URL with "http://" in front when it has no scheme, and "www." before a host of only
// two dot-separated labels: a.b gives http://www.a.b.
std::string AddWWWToURL(const std::string& url);
// The URL with its host in the ASCII form the name system knows it by: a host written in
// Unicode ("www.bücher.test") or percent-encoded ("www.b%C3%BCcher.test") becomes its IDNA form
// in lower case ("www.xn--bcher-kva.test"). A host of plain ASCII, a bracketed address and a
// name without an ASCII form leave the URL exactly as it is.
std::string AsciiHostURL(std::string_view url);

}  // namespace mURLs
