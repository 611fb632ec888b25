#pragma once
// Reading a page's links the way a browser reads them.
//
// A link is an anchor's own href: the page is read as an HTML tokenizer reads it, tag by tag,
// so a quoted value may hold ">" or text that looks like an attribute without being read as
// one, and comments and the text of script and style elements hold no links. Only anchors
// give links; the page's first <base> with an href says what they are resolved against, and a
// <meta> may name the page's charset.
//
// Everything here is a pure function of its arguments.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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
    std::string_view MetaCharset;  // the charset the first <meta> that names one names, or empty
};

// The anchors, base and charset of a page. The views point into `page`.
Page Read(std::string_view page);

// The encoding a page is read in: a UTF-8 byte order mark first, then the charset of the
// reply's Content-Type, then the page's own <meta>. Nothing for UTF-8 and for a charset that
// names no encoding known here: the bytes are then taken as they are.
std::shared_ptr<const rt::TextEncoding> EncodingOf(std::string_view page, std::string_view replyCharset,
                                                  std::string_view metaCharset);

// The charset named by a Content-Type value ("text/html; charset=ISO-8859-1"), with or without
// quotes; empty when it names none.
std::string CharsetParameter(std::string_view contentType);

// An href as the address a browser makes of it: read in the page's encoding (none: UTF-8 or
// bytes as they are), character references (&amp; &#38; &#x26; and the common named ones)
// decoded, blanks and control characters around it removed, tabs and line ends inside it
// removed, and in an http or https link (a relative one too) every "\" before the query taken
// as "/". On a page in another encoding than UTF-8 the path is left in UTF-8, while the query
// is written back in the page's encoding and percent-encoded, as a browser sends it.
std::string Clean(std::string_view href, const rt::TextEncoding* encoding = nullptr);

// What the page's links resolve against: the page's address, or the address its first <base>
// with an href names (itself resolved against the page), when that is a web address.
std::string BaseOf(const Page& page, const rt::TextEncoding* encoding, const std::string& pageURL);

// A page's links as the crawl offers them: read, cleaned and resolved against the page's base,
// one at a time, so that the caller can stop or yield between two of them.
class Links {
public:
    // `content` must outlive this object.
    Links(std::string_view content, std::string_view replyCharset, const std::string& pageURL);

    size_t Count() const { return mPage.Anchors.size(); }
    // The byte offset of anchor i's "<a".
    size_t Position(size_t i) const { return mPage.Anchors[i].Position; }
    // Anchor i's address, absolute and without a fragment; empty when it names no page of its
    // own (an empty href, or a fragment alone).
    std::string URL(size_t i) const;
    const std::string& Base() const { return mBase; }

private:
    Page mPage;
    std::shared_ptr<const rt::TextEncoding> mEncoding;
    std::string mBase;
};

}  // namespace PageLinks
