#include "crawler/core/PageLinks.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "crawler/core/CharacterReferences.h"
#include "crawler/core/mURLs.h"
#include "platform/runtime/Text.h"

namespace PageLinks {

namespace {

constexpr size_t npos = std::string_view::npos;

// What each byte is to the reader: a page is read a byte at a time, so these are table looks.
enum CharClass : uint8_t {
    Space = 1,         // the blanks of HTML: space, tab, line feed, form feed, carriage return
    EndsTagName = 2,   // a blank, "/" or ">"
    EndsAttrName = 4,  // a blank, "/", ">" or "="
    EndsValue = 8,     // a blank or ">" (an unquoted value)
    NeedsCleaning = 16 // a control character or blank, "&" or "\": an href that holds none is as it is
};
constexpr std::array<uint8_t, 256> kClass = [] {
    std::array<uint8_t, 256> t{};
    for (unsigned char c : {' ', '\t', '\n', '\f', '\r'}) t[c] |= Space | EndsTagName | EndsAttrName | EndsValue;
    t['/'] |= EndsTagName | EndsAttrName;
    t['>'] |= EndsTagName | EndsAttrName | EndsValue;
    t['='] |= EndsAttrName;
    for (int c = 0; c <= 0x20; ++c) t[c] |= NeedsCleaning;
    t['&'] |= NeedsCleaning;
    t['\\'] |= NeedsCleaning;
    return t;
}();
bool is(char c, CharClass what) { return (kClass[static_cast<unsigned char>(c)] & what) != 0; }

bool isSpace(char c) { return is(c, Space); }
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
// Whether `name` is `lowerWord` in any case (lowerWord in small letters).
bool namedIgnoringCase(std::string_view name, std::string_view lowerWord) {
    if (name.size() != lowerWord.size()) return false;
    for (size_t i = 0; i < name.size(); ++i)
        if (lower(name[i]) != lowerWord[i]) return false;
    return true;
}

// The tags whose reading matters here.
enum class Tag { Anchor, Base, Meta, RawText, PlainText, Other };

// The elements whose content is only text, up to their end tag: scripts and styles, and the
// elements whose markup a browser shows as it is or never reads (a text area's, a title's,
// an inline frame's fallback). The text of <noscript> is read: no script runs here.
Tag classify(std::string_view name) {
    switch (name.size()) {
        case 1: return lower(name[0]) == 'a' ? Tag::Anchor : Tag::Other;
        case 3: return namedIgnoringCase(name, "xmp") ? Tag::RawText : Tag::Other;
        case 4:
            if (namedIgnoringCase(name, "base")) return Tag::Base;
            if (namedIgnoringCase(name, "meta")) return Tag::Meta;
            return Tag::Other;
        case 5: return namedIgnoringCase(name, "style") || namedIgnoringCase(name, "title") ? Tag::RawText : Tag::Other;
        case 6:
            return namedIgnoringCase(name, "script") || namedIgnoringCase(name, "iframe") ? Tag::RawText : Tag::Other;
        case 7: return namedIgnoringCase(name, "noembed") ? Tag::RawText : Tag::Other;
        case 8:
            return namedIgnoringCase(name, "textarea") || namedIgnoringCase(name, "noframes") ? Tag::RawText : Tag::Other;
        case 9: return namedIgnoringCase(name, "plaintext") ? Tag::PlainText : Tag::Other;
        default: return Tag::Other;
    }
}

// The charset named in a content type: after "charset", blanks, "=" and blanks, a quoted
// value or one that runs to a blank or ";". A view into `text`.
std::string_view charsetIn(std::string_view text) {
    for (size_t at = 0;;) {
        const size_t found = rt::InStrIgnoreCase(at + 1, text, "charset");
        if (found == 0) return {};
        size_t i = found - 1 + 7;
        while (i < text.size() && isSpace(text[i])) ++i;
        if (i >= text.size() || text[i] != '=') {
            at = i;
            continue;
        }
        ++i;
        while (i < text.size() && isSpace(text[i])) ++i;
        if (i >= text.size()) return {};
        if (text[i] == '"' || text[i] == '\'') {
            const size_t close = text.find(text[i], i + 1);
            return close == npos ? std::string_view() : text.substr(i + 1, close - i - 1);
        }
        size_t end = i;
        while (end < text.size() && !isSpace(text[end]) && text[end] != ';') ++end;
        return text.substr(i, end - i);
    }
}

class Reader {
public:
    explicit Reader(std::string_view page) : s(page), n(page.size()) {}

    Page Run() {
        Page page;
        size_t i = 0;
        while (i < n) {
            const void* lt = std::memchr(s.data() + i, '<', n - i);
            if (!lt) break;
            i = static_cast<const char*>(lt) - s.data();
            if (i + 1 >= n) break;
            const char c = s[i + 1];
            if (isAlpha(c)) {
                i = startTag(i, page);
            } else if (c == '!') {
                i = s.compare(i, 4, "<!--") == 0 ? commentEnd(i + 4) : past('>', i + 2);
            } else if (c == '/') {
                if (i + 2 < n && isAlpha(s[i + 2])) i = attributes(tagNameEnd(i + 2), [](std::string_view, std::string_view) {});
                else if (i + 2 < n && s[i + 2] == '>') i += 3;
                else i = past('>', i + 2);
            } else if (c == '?') {
                i = past('>', i + 2);
            } else {
                ++i;   // a "<" that begins no tag is text
            }
        }
        return page;
    }

private:
    // Just past the next `c` from `from`, or the end.
    size_t past(char c, size_t from) const {
        if (from >= n) return n;
        const void* at = std::memchr(s.data() + from, c, n - from);
        return at ? static_cast<const char*>(at) - s.data() + 1 : n;
    }

    size_t tagNameEnd(size_t i) const {
        while (i < n && !is(s[i], EndsTagName)) ++i;
        return i;
    }

    // A comment ends at "-->" (or "--!>"); "<!-->" and "<!--->" are empty ones. Without an end
    // the rest of the page is the comment.
    size_t commentEnd(size_t i) const {
        if (i < n && s[i] == '>') return i + 1;
        if (i + 1 < n && s[i] == '-' && s[i + 1] == '>') return i + 2;
        for (size_t k = i; k < n;) {
            const void* gt = std::memchr(s.data() + k, '>', n - k);
            if (!gt) return n;
            const size_t at = static_cast<const char*>(gt) - s.data();
            if (at >= i + 2 && s[at - 1] == '-' && s[at - 2] == '-') return at + 1;
            if (at >= i + 3 && s[at - 1] == '!' && s[at - 2] == '-' && s[at - 3] == '-') return at + 1;
            k = at + 1;
        }
        return n;
    }

    // The text of an element that holds only text runs to its end tag: "</" and the element's
    // name, followed by a blank, "/" or ">". Without one the rest of the page is its text.
    size_t rawTextEnd(size_t i, std::string_view name) const {
        while (i < n) {
            const void* lt = std::memchr(s.data() + i, '<', n - i);
            if (!lt) return n;
            const size_t at = static_cast<const char*>(lt) - s.data();
            const size_t after = at + 2 + name.size();
            if (after < n && s[at + 1] == '/' && rt::EqualsIgnoreCase(s.substr(at + 2, name.size()), name) &&
                (isSpace(s[after]) || s[after] == '/' || s[after] == '>'))
                return at;
            i = at + 1;
        }
        return n;
    }

    // Reads the attributes of a tag from just after its name, calling f(name, value) for each,
    // and answers the index just past the tag's ">"; npos when the page ends inside the tag.
    template <class F>
    size_t attributes(size_t i, F&& f) const {
        for (;;) {
            while (i < n && (isSpace(s[i]) || s[i] == '/')) ++i;
            if (i >= n) return npos;
            if (s[i] == '>') return i + 1;
            const size_t nameBegin = i++;   // (a name may begin with "=")
            while (i < n && !is(s[i], EndsAttrName)) ++i;
            const std::string_view name = s.substr(nameBegin, i - nameBegin);
            while (i < n && isSpace(s[i])) ++i;
            if (i >= n) return npos;
            if (s[i] != '=') {
                f(name, std::string_view());
                continue;
            }
            ++i;
            while (i < n && isSpace(s[i])) ++i;
            if (i >= n) return npos;
            const char quote = s[i];
            if (quote == '"' || quote == '\'') {
                const void* close = std::memchr(s.data() + i + 1, quote, n - i - 1);
                if (!close) return npos;
                const size_t end = static_cast<const char*>(close) - s.data();
                f(name, s.substr(i + 1, end - i - 1));
                i = end + 1;
            } else if (quote == '>') {
                f(name, std::string_view());
                return i + 1;
            } else {
                const size_t begin = i;
                while (i < n && !is(s[i], EndsValue)) ++i;
                f(name, s.substr(begin, i - begin));
            }
        }
    }

    size_t startTag(size_t lt, Page& page) const {
        const size_t nameEnd = tagNameEnd(lt + 1);
        const std::string_view name = s.substr(lt + 1, nameEnd - lt - 1);
        const Tag tag = classify(name);
        // Of an attribute given twice, the first counts.
        bool hasHref = false, hasCharset = false, hasEquiv = false, hasContent = false;
        std::string_view href, charset, equiv, content;
        auto keep = [](bool& has, std::string_view& value, std::string_view v) {
            if (!has) {
                has = true;
                value = v;
            }
        };
        size_t end = npos;
        switch (tag) {
            case Tag::Anchor:
            case Tag::Base:
                end = attributes(nameEnd, [&](std::string_view a, std::string_view v) {
                    if (namedIgnoringCase(a, "href")) keep(hasHref, href, v);
                });
                break;
            case Tag::Meta:
                end = attributes(nameEnd, [&](std::string_view a, std::string_view v) {
                    if (namedIgnoringCase(a, "charset")) keep(hasCharset, charset, v);
                    else if (namedIgnoringCase(a, "http-equiv")) keep(hasEquiv, equiv, v);
                    else if (namedIgnoringCase(a, "content")) keep(hasContent, content, v);
                });
                break;
            default:
                end = attributes(nameEnd, [](std::string_view, std::string_view) {});
                break;
        }
        // A tag the page ends inside is no tag at all.
        if (end == npos) return n;
        switch (tag) {
            case Tag::Anchor:
                if (hasHref) page.Anchors.push_back(Anchor{href, lt});
                break;
            case Tag::Base:
                if (hasHref && !page.HasBase) {
                    page.HasBase = true;
                    page.Base = href;
                }
                break;
            case Tag::Meta:
                if (page.MetaCharset.empty()) {
                    // Only a label that names an encoding counts; a later <meta> may name one.
                    std::string_view label;
                    if (hasCharset) label = charset;
                    else if (hasEquiv && hasContent && rt::EqualsIgnoreCase(rt::TrimASCII(equiv), "content-type"))
                        label = charsetIn(content);
                    if (!label.empty() && rt::TextEncoding::ForLabel(label)) page.MetaCharset = label;
                }
                break;
            case Tag::RawText: return rawTextEnd(end, name);
            case Tag::PlainText: return n;   // the rest of the page is its text
            case Tag::Other: break;
        }
        return end;
    }

private:
    std::string_view s;
    size_t n;
};

bool isAscii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// The link's scheme without its ":", or empty for a relative link.
std::string_view schemeOf(std::string_view link) {
    if (link.empty() || !isAlpha(link[0])) return {};
    size_t i = 1;
    while (i < link.size() && (isAlpha(link[i]) || isDigit(link[i]) || link[i] == '+' || link[i] == '-' || link[i] == '.'))
        ++i;
    return i < link.size() && link[i] == ':' ? link.substr(0, i) : std::string_view();
}

// The encoding a byte order mark at the page's start names, and the mark's length.
std::pair<std::shared_ptr<const rt::TextEncoding>, size_t> byteOrderMark(std::string_view page) {
    if (page.substr(0, 3) == "\xEF\xBB\xBF") return {rt::TextEncoding::UTF8(), 3};
    if (page.substr(0, 2) == "\xFF\xFE") return {rt::TextEncoding::ForLabel("utf-16le"), 2};
    if (page.substr(0, 2) == "\xFE\xFF") return {rt::TextEncoding::ForLabel("utf-16be"), 2};
    return {nullptr, 0};
}

// What decides a page's encoding before its markup is read: a byte order mark, then the
// reply's charset when it names an encoding. Nothing when neither does.
std::shared_ptr<const rt::TextEncoding> declaredEncoding(std::string_view page, std::string_view replyCharset) {
    if (auto mark = byteOrderMark(page).first) return mark;
    return rt::TextEncoding::ForLabel(replyCharset);
}

bool isUTF16(const rt::TextEncoding* encoding) {
    return encoding && (encoding->Type() == rt::TextEncoding::Kind::UTF16LE ||
                        encoding->Type() == rt::TextEncoding::Kind::UTF16BE);
}

// Whether an href is read from the page's bytes through the encoding: not for UTF-8, nor for
// a page already read as UTF-8 text.
bool convertsHrefs(const rt::TextEncoding& encoding) {
    using Kind = rt::TextEncoding::Kind;
    return encoding.Type() != Kind::UTF8 && encoding.Type() != Kind::UTF16LE && encoding.Type() != Kind::UTF16BE &&
           encoding.Type() != Kind::Replacement;
}

}  // namespace

Page Read(std::string_view page) { return Reader(page).Run(); }

std::string CharsetParameter(std::string_view contentType) {
    return rt::TrimASCII(charsetIn(contentType));
}

std::shared_ptr<const rt::TextEncoding> EncodingOf(std::string_view page, std::string_view replyCharset,
                                                  std::string_view metaCharset) {
    using Kind = rt::TextEncoding::Kind;
    if (auto declared = declaredEncoding(page, replyCharset)) return declared;
    if (auto named = rt::TextEncoding::ForLabel(metaCharset)) {
        // A page whose own markup could be read as ASCII is not in UTF-16, whatever it says.
        if (named->Type() == Kind::UTF16LE || named->Type() == Kind::UTF16BE) return rt::TextEncoding::UTF8();
        if (named->Type() == Kind::UserDefined) return rt::TextEncoding::Windows1252();
        return named;
    }
    // A page that names no encoding: UTF-8 when it reads as UTF-8, otherwise the web's
    // Western default.
    return rt::IsValidUTF8(page) ? rt::TextEncoding::UTF8() : rt::TextEncoding::Windows1252();
}

std::string Clean(std::string_view href, const rt::TextEncoding* encoding) {
    if (encoding && !convertsHrefs(*encoding)) encoding = nullptr;
    // Nearly every href is its own address already: no reference, no blank or control
    // character, no backslash, nothing beyond ASCII to read in another encoding.
    if (std::none_of(href.begin(), href.end(), [encoding](char c) {
            return is(c, NeedsCleaning) || (encoding && static_cast<unsigned char>(c) >= 0x80);
        }))
        return std::string(href);

    const bool converted = encoding && !isAscii(href);
    const std::string read = converted ? encoding->ToUTF8(href) : std::string();
    const std::string_view raw = converted ? std::string_view(read) : href;

    std::string out;
    CharacterReferences::AppendDecoded(raw, out);
    // Blanks and control characters around the address go, and tabs and line ends inside it.
    size_t b = 0, e = out.size();
    while (b < e && static_cast<unsigned char>(out[b]) <= 0x20) ++b;
    while (e > b && static_cast<unsigned char>(out[e - 1]) <= 0x20) --e;
    size_t kept = 0;
    for (size_t i = b; i < e; ++i) {
        const char c = out[i];
        if (c != '\t' && c != '\n' && c != '\r') out[kept++] = c;
    }
    out.resize(kept);

    const std::string_view scheme = schemeOf(out);
    const bool web = scheme.empty() || rt::EqualsIgnoreCase(scheme, "http") || rt::EqualsIgnoreCase(scheme, "https");
    size_t queryAt = 0;
    while (queryAt < out.size() && out[queryAt] != '?' && out[queryAt] != '#') {
        if (web && out[queryAt] == '\\') out[queryAt] = '/';
        ++queryAt;
    }
    if (encoding && queryAt < out.size() && out[queryAt] == '?') {
        // The query goes out in the page's own encoding, each byte of what is not ASCII
        // percent-encoded.
        const size_t queryEnd = std::min(out.find('#', queryAt), out.size());
        const std::string_view query = std::string_view(out).substr(queryAt, queryEnd - queryAt);
        if (!isAscii(query)) {
            std::string written(out, 0, queryAt);
            for (size_t i = 0; i < query.size();) {
                if (static_cast<unsigned char>(query[i]) < 0x80) {
                    written += query[i++];
                    continue;
                }
                size_t run = i;
                while (run < query.size() && static_cast<unsigned char>(query[run]) >= 0x80) ++run;
                written += rt::PercentEncode(encoding->FromUTF8(query.substr(i, run - i)));
                i = run;
            }
            written.append(out, queryEnd);
            out = std::move(written);
        }
    }
    return out;
}

std::string BaseOf(const Page& page, const rt::TextEncoding* encoding, const std::string& pageURL) {
    if (!page.HasBase) return pageURL;
    std::string href = Clean(page.Base, encoding);
    href.resize(std::min(href.find('#'), href.size()));
    if (href.empty()) return pageURL;
    std::string base = mURLs::ResolveRelativeURL(href, pageURL);
    // Only an address a browser could go to is a base that links resolve against.
    return mURLs::IsWebAddress(base) ? base : pageURL;
}

namespace {

// A page in UTF-16, read as UTF-8 text: its tags are read in that text, and each anchor placed
// at the offset of its "<" in the page's own bytes.
Page readUTF16(std::string_view text, size_t markLength) {
    Page page = Read(text);
    size_t at = 0, bytes = markLength;
    for (Anchor& a : page.Anchors) {
        while (at < a.Position) {
            const auto lead = static_cast<unsigned char>(text[at]);
            const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            bytes += length == 4 ? 4 : 2;   // a surrogate pair, or one code unit
            at += length;
        }
        a.Position = bytes;
    }
    return page;
}

}  // namespace

Links::Links(std::string_view content, std::string_view replyCharset, const std::string& pageURL) {
    using Kind = rt::TextEncoding::Kind;
    const auto declared = declaredEncoding(content, replyCharset);
    if (isUTF16(declared.get())) {
        const size_t mark = byteOrderMark(content).second;
        mText = declared->ToUTF8(content.substr(mark));
        mPage = readUTF16(mText, mark);
        mEncoding = rt::TextEncoding::UTF8();
    } else if (declared && declared->Type() == Kind::Replacement) {
        // The web reads a page in such an encoding as one replacement character.
        mEncoding = rt::TextEncoding::UTF8();
    } else {
        mPage = Read(content);
        mEncoding = EncodingOf(content, replyCharset, mPage.MetaCharset);
    }
    mBase = mURLs::LinkBase(BaseOf(mPage, mEncoding.get(), pageURL));
}

std::string Links::URL(size_t i) const {
    std::string link = Clean(mPage.Anchors[i].Href, mEncoding.get());
    link.resize(std::min(link.find('#'), link.size()));
    if (link.empty()) return link;
    // An address longer than a project keeps is not worth making.
    return mBase.Resolve(link, mURLs::kLongestURL);
}

}  // namespace PageLinks
