#pragma once
// Reading a page's links the way a browser reads them.
//
// A link is an anchor's own href: the page is read as an HTML tokenizer reads it, tag by tag,
// so a quoted value may hold ">" or text that looks like an attribute without being read as
// one, and comments and the text of the elements that hold only text (script, style,
// textarea, title, xmp, and all after plaintext) hold no links. The fallback content of
// frames, inline frames and embedded objects (noframes, iframe, noembed) and of scripts
// (noscript) is read as markup: the crawler loads none of what it stands in for. Inside inline
// SVG and MathML the rules for foreign content hold: no element there holds only text for its
// name, "<x/>" holds nothing, until the drawing's end, a start tag that breaks out of it, or an
// integration point inside which HTML's rules hold again. Anchors give links, an SVG drawing's
// too; the page's first <base> with an href says what they are resolved against, and a
// <meta> may name the page's charset.
//
// Everything here is a pure function of its arguments.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "crawler/core/mURLs.h"
#include "platform/runtime/TextEncoding.h"

namespace PageLinks {

struct Anchor {
    std::string_view Href;   // the value of the anchor's href, as written (references not decoded)
    size_t Position = 0;     // the byte offset of the anchor's "<a" in the page
};

struct Page {
    std::vector<Anchor> Anchors;   // in page order
    bool HasBase = false;          // a <base> with an href was found
    std::string_view Base;         // the first such href, as written
    std::string_view MetaCharset;  // the first charset a <meta> names that names an encoding, or empty
};

// The anchors, base and charset of a page. The views point into `page`.
Page Read(std::string_view page);

// The encoding a page is read in, as a browser chooses it: a byte order mark (UTF-8, UTF-16LE,
// UTF-16BE) first, then the charset of the reply's Content-Type, then the page's own <meta>
// (one naming UTF-16 means UTF-8, and x-user-defined windows-1252), each only when it names an
// encoding; otherwise UTF-8 when the page's bytes are valid UTF-8, and windows-1252 when not.
std::shared_ptr<const rt::TextEncoding> EncodingOf(std::string_view page, std::string_view replyCharset,
                                                  std::string_view metaCharset);

// The charset named by a Content-Type value ("text/html; charset=ISO-8859-1"), with or without
// quotes; empty when it names none.
std::string CharsetParameter(std::string_view contentType);

// An href as the address a browser makes of it: read in the page's encoding (none or UTF-8:
// the bytes as they are; UTF-16 and ISO-2022-JP: the href is already text), character
// references decoded as in an attribute's value, blanks and control characters around it
// removed, tabs and line ends inside it removed, and in an http or https link (a relative one
// too) every "\" before the query taken as "/". On a page in another encoding than UTF-8 or
// UTF-16 the path is left in UTF-8, while the query is written back in the page's encoding and
// percent-encoded as a browser sends it.
std::string Clean(std::string_view href, const rt::TextEncoding* encoding = nullptr);

// What the page's links resolve against: the page's address, or the address its first <base>
// with an href names (itself resolved against the page), when that is an http or https
// address a browser could go to.
std::string BaseOf(const Page& page, const rt::TextEncoding* encoding, const std::string& pageURL);

// A page's links as the crawl offers them: read, cleaned and resolved against the page's base,
// one at a time, so that the caller can stop or yield between two of them. A page in UTF-16 or
// ISO-2022-JP is read as text first; a page in an encoding the web refuses to read (named by its
// reply or its <meta>) gives no links.
class Links {
public:
    // `content` must outlive this object.
    Links(std::string_view content, std::string_view replyCharset, const std::string& pageURL);
    Links(const Links&) = delete;
    Links& operator=(const Links&) = delete;

    size_t Count() const { return mPage.Anchors.size(); }
    // The byte offset of anchor i's "<a" in the page.
    size_t Position(size_t i) const { return mPage.Anchors[i].Position; }
    // Anchor i's address, absolute and without a fragment; empty when it names no page of its
    // own (an empty href, or a fragment alone), and for a link whose address would be longer
    // than a project keeps.
    std::string URL(size_t i) const;
    const std::string& Base() const { return mBase.URL(); }

private:
    void readAsText(std::string_view content, std::shared_ptr<const rt::TextEncoding> encoding, size_t markLength);

    std::string mText;   // a page in UTF-16 or ISO-2022-JP as UTF-8
    Page mPage;
    std::shared_ptr<const rt::TextEncoding> mEncoding;
    mURLs::LinkBase mBase{std::string()};
};

}  // namespace PageLinks
