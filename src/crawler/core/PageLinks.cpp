#include "crawler/core/PageLinks.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <utility>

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
    NeedsCleaning = 16, // a control character or blank, "&" or "\": an href that holds none is as it is
    BeforeAttr = 32,    // a blank or "/": what stands between attributes
    High = 64           // a byte from 0x80 up
};
constexpr std::array<uint8_t, 256> kClass = [] {
    std::array<uint8_t, 256> t{};
    for (unsigned char c : {' ', '\t', '\n', '\f', '\r'}) t[c] |= Space | EndsTagName | EndsAttrName | EndsValue | BeforeAttr;
    t['/'] |= EndsTagName | EndsAttrName | BeforeAttr;
    t['>'] |= EndsTagName | EndsAttrName | EndsValue;
    t['='] |= EndsAttrName;
    for (int c = 0; c <= 0x20; ++c) t[c] |= NeedsCleaning;
    t['&'] |= NeedsCleaning;
    t['\\'] |= NeedsCleaning;
    for (int c = 0x80; c < 0x100; ++c) t[c] |= High;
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
enum class Tag { Anchor, Base, Meta, RawText, Fallback, PlainText, Svg, Math, Other };

// The elements whose content is only text up to their end tag, and the fallback content that
// stands in for what the crawler never loads; each has its own number for the search of its
// end tag.
enum RawName : uint8_t { Title, Textarea, Style, Script, Xmp, Noframes, Iframe, Noembed, kRawNames };
constexpr std::string_view kRawNameText[kRawNames] = {"title", "textarea", "style", "script",
                                                      "xmp",   "noframes", "iframe", "noembed"};

struct Classified {
    Tag tag = Tag::Other;
    RawName raw = kRawNames;
};

// Scripts, styles, titles, text areas and <xmp> hold only text. The fallback of frames, inline
// frames and embedded objects (<noframes>, <iframe>, <noembed>) is read as markup, since the
// crawler loads none of what it stands in for; so is <noscript>'s, since no script runs here.
[[gnu::always_inline]] inline Classified classify(std::string_view name) {
    auto raw = [](RawName r) { return Classified{r >= Noframes ? Tag::Fallback : Tag::RawText, r}; };
    switch (name.size()) {
        case 1: return {lower(name[0]) == 'a' ? Tag::Anchor : Tag::Other};
        case 3:
            if (namedIgnoringCase(name, "xmp")) return raw(Xmp);
            if (namedIgnoringCase(name, "svg")) return {Tag::Svg};
            return {};
        case 4:
            if (namedIgnoringCase(name, "base")) return {Tag::Base};
            if (namedIgnoringCase(name, "meta")) return {Tag::Meta};
            if (namedIgnoringCase(name, "math")) return {Tag::Math};
            return {};
        case 5:
            if (namedIgnoringCase(name, "style")) return raw(Style);
            if (namedIgnoringCase(name, "title")) return raw(Title);
            return {};
        case 6:
            if (namedIgnoringCase(name, "script")) return raw(Script);
            if (namedIgnoringCase(name, "iframe")) return raw(Iframe);
            return {};
        case 7: return namedIgnoringCase(name, "noembed") ? raw(Noembed) : Classified{};
        case 8:
            if (namedIgnoringCase(name, "textarea")) return raw(Textarea);
            if (namedIgnoringCase(name, "noframes")) return raw(Noframes);
            return {};
        case 9: return {namedIgnoringCase(name, "plaintext") ? Tag::PlainText : Tag::Other};
        default: return {};
    }
}

#include "crawler/core/HTMLElements.inc"

// A hash of a tag's name without regard to the case of its letters, read eight bytes at a
// time. Its seed differs from run to run, so that no page can choose names that all fall
// together.
uint64_t nameHash(std::string_view name) {
    static const uint64_t seed = [] {
        uint64_t x = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        x ^= reinterpret_cast<uintptr_t>(&x);
        x ^= x >> 33;
        x *= 0xFF51AFD7ED558CCDull;
        return x ^ (x >> 29);
    }();
    auto mix = [](uint64_t x) {
        x *= 0xFF51AFD7ED558CCDull;
        return x ^ (x >> 32);
    };
    // (Setting each byte's 0x20 bit makes a capital letter small and leaves digits and "-"
    // as they are.)
    constexpr uint64_t kSmall = 0x2020202020202020ull;
    uint64_t h = seed ^ (name.size() * 0x9E3779B97F4A7C15ull);
    size_t i = 0;
    for (; i + 8 <= name.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, name.data() + i, 8);
        h = mix(h ^ (word | kSmall));
    }
    if (i < name.size()) {
        const size_t rest = name.size() - i;
        // (Read in pieces of 4, 2 and 1 bytes: most names are this short, and a copy of any
        // length would be a call.)
        uint64_t word = 0;
        unsigned shift = 0;
        const char* at = name.data() + i;
        if (rest & 4) {
            uint32_t w;
            std::memcpy(&w, at, 4);
            word = w;
            at += 4;
            shift = 32;
        }
        if (rest & 2) {
            uint16_t w;
            std::memcpy(&w, at, 2);
            word |= static_cast<uint64_t>(w) << shift;
            at += 2;
            shift += 16;
        }
        if (rest & 1) word |= static_cast<uint64_t>(static_cast<unsigned char>(*at)) << shift;
        h = mix(h ^ (word | (kSmall >> (8 * (8 - rest)))));
    }
    return h;
}

// What the lists of element names say of a name.
enum NameFlag : uint8_t {
    ClosedAtOnce = 1,
    Special = 2,
    Breakout = 4,
    SVGIntegrationPoint = 8,
    MathMLTextIntegrationPoint = 16,
};

// The lists of element names in one table, asked by a name's hash.
class NameFlags {
public:
    NameFlags() {
        add(kClosedAtOnce, ClosedAtOnce);
        add(kSpecial, Special);
        add(kBreakout, Breakout);
        add(kSVGIntegrationPoints, SVGIntegrationPoint);
        add(kMathMLTextIntegrationPoints, MathMLTextIntegrationPoint);
    }
    uint8_t Of(uint64_t hash, std::string_view name) const {
        for (size_t at = hash & kMask;; at = (at + 1) & kMask) {
            const Entry& e = slots[at];
            if (e.name.empty()) return 0;
            if (e.hash == hash && rt::EqualsIgnoreCase(e.name, name)) return e.flags;
        }
    }

private:
    static constexpr size_t kMask = 511;   // room for twice the names listed
    struct Entry {
        uint64_t hash = 0;
        std::string_view name;
        uint8_t flags = 0;
    };
    template <size_t N>
    void add(const std::string_view (&names)[N], uint8_t flag) {
        for (std::string_view n : names) {
            const uint64_t hash = nameHash(n);
            size_t at = hash & kMask;
            while (!slots[at].name.empty() && slots[at].name != n) at = (at + 1) & kMask;
            slots[at].hash = hash;
            slots[at].name = n;
            slots[at].flags |= flag;
        }
    }
    std::array<Entry, kMask + 1> slots;
};

uint8_t flagsOf(uint64_t hash, std::string_view name) {
    static const NameFlags table;
    return table.Of(hash, name);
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

// Reads a page tag by tag as an HTML tokenizer does, with as much of the tree's making as
// decides how the tokenizer goes on: which elements hold only text, the fallback content read
// as markup in its own right, and inline SVG and MathML, inside which no element holds only
// text because of its name, a tag written "<x/>" holds nothing and "<![CDATA[" begins text,
// until their end tag, a start tag that breaks out of them, or an integration point inside
// which HTML's rules hold again.
class Reader {
public:
    explicit Reader(std::string_view page) : s(page), n(page.size()), pageSize(page.size()) {
        for (auto& c : rawEnd) c = {npos, npos};
    }

    Page Run() {
        Page page;
        size_t i = 0;
        for (;;) {
            while (i < n) {
                const void* lt = std::memchr(s.data() + i, '<', n - i);
                if (!lt) break;
                i = static_cast<const char*>(lt) - s.data();
                if (i + 1 >= n) break;
                i = token(i, page);
            }
            if (regions.empty()) break;
            // The fallback content ends where its end tag begins; the page goes on from there
            // as it stood before the content began.
            i = n;
            closeTo(bottom);
            bottom = regions.back().bottom;
            n = regions.back().limit;
            regions.pop_back();
            outside = open.size() == bottom;
        }
        return page;
    }

private:
    // Reads what begins with the "<" at i, and answers where the reading goes on.
    [[gnu::always_inline]] size_t token(size_t i, Page& page) {
        const char c = s[i + 1];
        if (isAlpha(c)) {
            i = startTag(i, page);
        } else if (c == '!') {
            if (s.compare(i, 4, "<!--") == 0) i = commentEnd(i + 4);
            else if (inForeignContent() && s.compare(i, 9, "<![CDATA[") == 0) i = cdataEnd(i + 9);
            else i = past('>', i + 2);
        } else if (c == '/') {
            if (i + 2 < n && isAlpha(s[i + 2])) i = endTag(i);
            else if (i + 2 < n && s[i + 2] == '>') i += 3;
            else i = past('>', i + 2);
        } else if (c == '?') {
            i = past('>', i + 2);
        } else {
            ++i;   // a "<" that begins no tag is text
        }
        return i;
    }

    enum class NS : uint8_t { HTML, SVG, MathML };
    // An element open inside SVG or MathML content, or inside one of its integration points.
    struct Open {
        uint64_t hash;       // of its name
        int32_t sameName;    // the open element of the same name below it, or -1
        NS ns;
        bool htmlPoint;      // HTML's rules hold for start tags inside it
        bool textPoint;      // ... for every start tag but <mglyph> and <malignmark>
        bool annotationXml;  // a MathML <annotation-xml> that is no integration point: <svg> is SVG in it
        bool special;        // an end tag of another name does not reach past it
    };
    // Fallback content being read: where it ends, and where the open elements it began with end.
    struct Region {
        size_t limit, bottom;
    };
    static constexpr size_t kMostOpen = 1024;

    // The page's bytes from `begin` up to `end` (both within the page).
    std::string_view part(size_t begin, size_t end) const { return std::string_view(s.data() + begin, end - begin); }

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

    // Text in SVG or MathML written as "<![CDATA[...]]>".
    size_t cdataEnd(size_t i) const {
        for (size_t k = i; k < n;) {
            const void* gt = std::memchr(s.data() + k, '>', n - k);
            if (!gt) return n;
            const size_t at = static_cast<const char*>(gt) - s.data();
            if (at >= i + 2 && s[at - 1] == ']' && s[at - 2] == ']') return at + 1;
            k = at + 1;
        }
        return n;
    }

    // The text of an element that holds only text runs to its end tag: "</" and the element's
    // name, followed by a blank, "/" or ">". Without one the rest of the page (or of the
    // fallback content being read) is its text. Where the last search for the same name found
    // its end tag is kept: fallback content inside fallback content of the same name ends there
    // too, so nested content costs no search again.
    size_t rawTextEnd(size_t i, RawName raw) {
        auto& known = rawEnd[raw];
        if (known.from == npos || i < known.from || i > known.at) {
            const std::string_view name = kRawNameText[raw];
            size_t at = i;
            for (;;) {
                const void* lt = at < pageSize ? std::memchr(s.data() + at, '<', pageSize - at) : nullptr;
                if (!lt) {
                    at = pageSize;
                    break;
                }
                at = static_cast<const char*>(lt) - s.data();
                const size_t after = at + 2 + name.size();
                if (after < pageSize && s[at + 1] == '/' && rt::EqualsIgnoreCase(s.substr(at + 2, name.size()), name) &&
                    (isSpace(s[after]) || s[after] == '/' || s[after] == '>'))
                    break;
                ++at;
            }
            known = {i, at};
        }
        return std::min(known.at, n);
    }

    // Reads the attributes of a tag from just after its name, calling f(name, value) for each,
    // and answers the index just past the tag's ">"; npos when the page ends inside the tag.
    // With kSelfClosing, `selfClosing` tells whether the tag ended in "/>".
    template <bool kSelfClosing = false, class F>
    [[gnu::always_inline]] size_t readAttributes(size_t i, F&& f, bool* selfClosing = nullptr) const {
        // (The end is read once: kept in a register, not read back from the reader each time.)
        const size_t n = this->n;
        for (;;) {
            [[maybe_unused]] const size_t from = i;
            while (i < n && is(s[i], BeforeAttr)) ++i;
            if (i >= n) return npos;
            if (s[i] == '>') {
                if constexpr (kSelfClosing) *selfClosing = i > from && s[i - 1] == '/';
                return i + 1;
            }
            const size_t nameBegin = i++;   // (a name may begin with "=")
            while (i < n && !is(s[i], EndsAttrName)) ++i;
            const std::string_view name = part(nameBegin, i);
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
                f(name, part(i + 1, end));
                i = end + 1;
            } else if (quote == '>') {
                f(name, std::string_view());
                return i + 1;
            } else {
                const size_t begin = i;
                while (i < n && !is(s[i], EndsValue)) ++i;
                f(name, part(begin, i));
            }
        }
    }

    // The same, as a call of its own: for the tags whose attributes are looked at, so that the
    // loop over the page keeps its registers for itself.
    template <bool kSelfClosing = false, class F>
    [[gnu::noinline]] size_t attributes(size_t i, F&& f, bool* selfClosing = nullptr) const {
        return readAttributes<kSelfClosing>(i, std::forward<F>(f), selfClosing);
    }

    // ---- The elements open in SVG and MathML content

    // Whether the tokenizer reads as in SVG or MathML: the current element is one of theirs.
    bool inForeignContent() const { return !outside && open.back().ns != NS::HTML; }

    // The index of the last element kept in `indexes` that is open in the content being read,
    // or -1.
    long lastOf(const std::vector<uint32_t>& indexes) const {
        return !indexes.empty() && indexes.back() >= bottom ? static_cast<long>(indexes.back()) : -1;
    }

    // Where the last open element of each name is found: a table of names' hashes, kept at
    // most half full.
    struct Slot {
        uint64_t hash;
        int32_t top;   // -1: free
    };
    size_t slotOf(uint64_t hash) const {
        const size_t mask = table.size() - 1;
        size_t at = hash & mask;
        while (table[at].top >= 0 && table[at].hash != hash) at = (at + 1) & mask;
        return at;
    }
    // Frees a slot, moving up the names that follow it so that each stays reachable.
    void freeSlot(size_t at) {
        const size_t mask = table.size() - 1;
        for (size_t next = (at + 1) & mask; table[next].top >= 0; next = (next + 1) & mask) {
            const size_t home = table[next].hash & mask;
            // The name at `next` may move to `at` when its home is not between them.
            if (((next - home) & mask) >= ((next - at) & mask)) {
                table[at] = table[next];
                at = next;
            }
        }
        table[at].top = -1;
    }

    // The last open element of this name in the content being read, or -1.
    long lastNamed(uint64_t hash) const {
        if (table.empty()) return -1;
        const Slot& slot = table[slotOf(hash)];
        return slot.top >= 0 && static_cast<size_t>(slot.top) >= bottom ? slot.top : -1;
    }

    void grow() {
        std::vector<Slot> old(std::max<size_t>(64, 2 * table.size()), Slot{0, -1});
        old.swap(table);
        for (const Slot& e : old)
            if (e.top >= 0) table[slotOf(e.hash)] = e;
    }

    void push(uint64_t hash, uint8_t flags, NS ns, bool htmlPoint, bool textPoint, bool annotationXml) {
        // No page needs drawings nested this deep; a hostile one is read as if its deepest
        // elements were empty, so that what it costs stays small.
        if (open.size() >= kMostOpen) return;
        // The table of names grows to stay at most half full.
        if (2 * (names + 1) > table.size()) grow();
        const auto index = static_cast<int32_t>(open.size());
        Slot& slot = table[slotOf(hash)];
        const int32_t below = slot.top;
        names += below < 0;
        slot = {hash, index};
        const bool special =
            ns == NS::HTML ? (flags & Special) != 0 : htmlPoint || textPoint || annotationXml;
        open.push_back(Open{hash, below, ns, htmlPoint, textPoint, annotationXml, special});
        outside = false;
        if (ns == NS::HTML) htmlOpen.push_back(index);
        if (special) (ns == NS::HTML ? htmlSpecial : foreignSpecial).push_back(index);
    }

    // Closes the open elements from `index` up.
    void closeTo(size_t index) {
        while (open.size() > index) {
            const Open& e = open.back();
            const size_t slot = slotOf(e.hash);
            if (e.sameName >= 0) {
                table[slot].top = e.sameName;
            } else {
                freeSlot(slot);
                --names;
            }
            if (e.ns == NS::HTML) htmlOpen.pop_back();
            if (e.special) (e.ns == NS::HTML ? htmlSpecial : foreignSpecial).pop_back();
            open.pop_back();
        }
        outside = open.size() == bottom;
    }

    // An end tag read by HTML's rules inside an integration point: it closes the last open HTML
    // element of its name (and whatever is open inside it), unless an integration point, or
    // (for an element that is not special itself) a special HTML element, stands between.
    void htmlEndTag(uint64_t hash) {
        const long at = lastNamed(hash);
        if (at < 0 || open[at].ns != NS::HTML) return;
        if (lastOf(foreignSpecial) > at) return;
        if (lastOf(htmlSpecial) > at && !open[at].special) return;
        closeTo(at);
    }

    // An end tag in SVG or MathML content closes the last element of its name in it; one that
    // names none goes on to the HTML of an integration point around it. (The elements open
    // around the content itself are not kept: an end tag of one of them, which only a drawing
    // left open meets, leaves the drawing open.)
    void foreignEndTag(uint64_t hash) {
        const long at = lastNamed(hash);
        const long html = lastOf(htmlOpen);
        if (at >= 0 && open[at].ns != NS::HTML && at > html) {
            closeTo(at);
            return;
        }
        // HTML's rules take it from the current element down: an integration point stops it.
        if (html >= 0) htmlEndTag(hash);
    }

    size_t endTag(size_t lt) {
        const size_t nameEnd = tagNameEnd(lt + 2);
        const size_t end = readAttributes(nameEnd, [](std::string_view, std::string_view) {});
        if (end == npos) return n;
        if (!outside) {
            const uint64_t hash = nameHash(part(lt + 2, nameEnd));
            if (open.back().ns == NS::HTML) htmlEndTag(hash);
            else foreignEndTag(hash);
        }
        return end;
    }

    // Whether a start tag is read by HTML's rules: outside SVG and MathML, and inside their
    // integration points.
    bool readAsHTML(std::string_view name) const {
        if (outside) return true;
        const Open& current = open.back();
        if (current.ns == NS::HTML || current.htmlPoint) return true;
        if (current.textPoint) return !namedIgnoringCase(name, "mglyph") && !namedIgnoringCase(name, "malignmark");
        return current.annotationXml && namedIgnoringCase(name, "svg");
    }

    [[gnu::always_inline]] size_t startTag(size_t lt, Page& page) {
        const size_t nameEnd = tagNameEnd(lt + 1);
        const std::string_view name = part(lt + 1, nameEnd);
        if (!readAsHTML(name)) return foreignStartTag(lt, nameEnd, name, page);
        return htmlStartTag(lt, nameEnd, name, page);
    }

    [[gnu::always_inline]] size_t htmlStartTag(size_t lt, size_t nameEnd, std::string_view name, Page& page) {
        const Classified what = classify(name);
        // Of an attribute given twice, the first counts.
        bool hasHref = false, hasCharset = false, hasEquiv = false, hasContent = false, selfClosing = false;
        std::string_view href, charset, equiv, content;
        auto keep = [](bool& has, std::string_view& value, std::string_view v) {
            if (!has) {
                has = true;
                value = v;
            }
        };
        size_t end = npos;
        switch (what.tag) {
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
            case Tag::Svg:
            case Tag::Math:
                end = attributes<true>(nameEnd, [](std::string_view, std::string_view) {}, &selfClosing);
                break;
            default: end = readAttributes(nameEnd, [](std::string_view, std::string_view) {}); break;
        }
        // A tag the page ends inside is no tag at all.
        if (end == npos) return n;
        switch (what.tag) {
            case Tag::Anchor:
                if (hasHref) page.Anchors.push_back(Anchor{href, lt});
                break;
            case Tag::Base:
                if (hasHref && !page.HasBase) {
                    page.HasBase = true;
                    page.Base = href;
                }
                return end;
            case Tag::Meta:
                if (page.MetaCharset.empty()) {
                    // Only a label that names an encoding counts; a later <meta> may name one.
                    std::string_view label;
                    if (hasCharset) label = charset;
                    else if (hasEquiv && hasContent && rt::EqualsIgnoreCase(rt::TrimASCII(equiv), "content-type"))
                        label = charsetIn(content);
                    if (!label.empty() && rt::TextEncoding::ForLabel(label)) page.MetaCharset = label;
                }
                return end;
            case Tag::RawText: return rawTextEnd(end, what.raw);
            case Tag::Fallback: {
                // The fallback content is read as markup of its own, up to its end tag. (Content
                // that ends where the content it stands in ends, with nothing open, is that
                // content going on: fallback nested in fallback costs nothing more.)
                const size_t contentEnd = rawTextEnd(end, what.raw);
                if (contentEnd == n && outside) return end;
                regions.push_back(Region{n, bottom});
                bottom = open.size();
                outside = true;
                n = contentEnd;
                return end;
            }
            case Tag::PlainText: return n;   // the rest of the page is its text
            case Tag::Svg:
            case Tag::Math:
                if (!selfClosing) push(nameHash(name), 0, what.tag == Tag::Svg ? NS::SVG : NS::MathML, false, false, false);
                return end;
            case Tag::Other: break;
        }
        // An element that stays open inside an integration point is kept, so that the point's
        // end is known.
        if (!outside) {
            const uint64_t hash = nameHash(name);
            const uint8_t flags = flagsOf(hash, name);
            if (!(flags & ClosedAtOnce)) push(hash, flags, NS::HTML, false, false, false);
        }
        return end;
    }

    [[gnu::noinline]] size_t foreignStartTag(size_t lt, size_t nameEnd, std::string_view name, Page& page) {
        const NS ns = open.back().ns;
        const bool anchor = ns == NS::SVG && namedIgnoringCase(name, "a");
        const bool font = namedIgnoringCase(name, "font");
        const bool annotationXml = ns == NS::MathML && namedIgnoringCase(name, "annotation-xml");
        bool hasHref = false, presentational = false, htmlEncoding = false, selfClosing = false;
        std::string_view href;
        // (Nearly every element of a drawing is none of these, and its attributes are only read past.)
        const size_t end = !anchor && !font && !annotationXml
            ? attributes<true>(nameEnd, [](std::string_view, std::string_view) {}, &selfClosing)
            : attributes<true>(
            nameEnd,
            [&](std::string_view a, std::string_view v) {
                if (anchor && !hasHref && namedIgnoringCase(a, "href")) {
                    hasHref = true;
                    href = v;
                } else if (font && (namedIgnoringCase(a, "color") || namedIgnoringCase(a, "face") ||
                                    namedIgnoringCase(a, "size"))) {
                    presentational = true;
                } else if (annotationXml && namedIgnoringCase(a, "encoding")) {
                    const std::string_view e = v;
                    htmlEncoding = rt::EqualsIgnoreCase(e, "text/html") || rt::EqualsIgnoreCase(e, "application/xhtml+xml");
                }
            },
            &selfClosing);
        if (end == npos) return n;
        const uint64_t hash = nameHash(name);
        const uint8_t flags = flagsOf(hash, name);
        if ((flags & Breakout) || (font && presentational)) {
            // HTML breaks out: the SVG or MathML elements close up to an integration point or
            // the HTML around them, and the tag is read there.
            while (open.size() > bottom && open.back().ns != NS::HTML && !open.back().htmlPoint &&
                   !open.back().textPoint)
                closeTo(open.size() - 1);
            return htmlStartTag(lt, nameEnd, name, page);
        }
        if (anchor && hasHref) page.Anchors.push_back(Anchor{href, lt});
        if (selfClosing) return end;
        const bool htmlPoint = ns == NS::SVG ? (flags & SVGIntegrationPoint) != 0 : annotationXml && htmlEncoding;
        const bool textPoint = ns == NS::MathML && (flags & MathMLTextIntegrationPoint);
        push(hash, flags, ns, htmlPoint, textPoint, annotationXml && !htmlEncoding);
        return end;
    }

private:
    std::string_view s;
    size_t n;                  // where the page, or the fallback content being read, ends
    const size_t pageSize;
    struct Known {
        size_t from, at;
    } rawEnd[kRawNames];       // the last end tag found of each name, searched for from `from`
    std::vector<Region> regions;
    size_t bottom = 0;         // the open elements below this index belong to content around the fallback
    bool outside = true;       // nothing of SVG or MathML content is open in the content being read
    std::vector<Open> open;
    std::vector<uint32_t> htmlOpen, htmlSpecial, foreignSpecial;   // indexes into `open`
    std::vector<Slot> table;
    size_t names = 0;   // the names in `table`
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

// Whether an href is read from the page's bytes through the encoding: not for UTF-8, nor for
// a page read as UTF-8 text first, nor one the web refuses to read.
bool convertsHrefs(const rt::TextEncoding& encoding) {
    using Kind = rt::TextEncoding::Kind;
    return encoding.IsASCIICompatible() && encoding.Type() != Kind::UTF8 && encoding.Type() != Kind::Replacement;
}

// Whether a link's query goes out in the page's encoding: in all but UTF-8 and UTF-16, whose
// queries go out in UTF-8, and the encodings the web refuses.
bool writesQueries(const rt::TextEncoding& encoding) {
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
    const rt::TextEncoding* reading = encoding && convertsHrefs(*encoding) ? encoding : nullptr;
    const rt::TextEncoding* writing = encoding && writesQueries(*encoding) ? encoding : nullptr;
    // Nearly every href is its own address already: no reference, no blank or control
    // character, no backslash, nothing beyond ASCII to read or write in another encoding.
    const uint8_t needs = writing ? NeedsCleaning | High : NeedsCleaning;
    if (std::none_of(href.begin(), href.end(), [needs](char c) { return (kClass[static_cast<unsigned char>(c)] & needs) != 0; }))
        return std::string(href);

    const bool converted = reading && !isAscii(href);
    const std::string read = converted ? reading->ToUTF8(href) : std::string();
    const std::string_view raw = converted ? std::string_view(read) : href;

    std::string out;
    CharacterReferences::AppendDecoded(raw, out);
    // Blanks and control characters around the address go, and tabs and line ends inside it.
    size_t b = 0, e = out.size();
    while (b < e && static_cast<unsigned char>(out[b]) <= 0x20) ++b;
    while (e > b && static_cast<unsigned char>(out[e - 1]) <= 0x20) --e;
    size_t kept = 0;
    char* const text = out.data();   // (not read back from the string on each character)
    for (size_t i = b; i < e; ++i) {
        const char c = text[i];
        if (c != '\t' && c != '\n' && c != '\r') text[kept++] = c;
    }
    out.resize(kept);

    const std::string_view scheme = schemeOf(out);
    const bool web = scheme.empty() || rt::EqualsIgnoreCase(scheme, "http") || rt::EqualsIgnoreCase(scheme, "https");
    size_t queryAt = 0;
    while (queryAt < out.size() && out[queryAt] != '?' && out[queryAt] != '#') {
        if (web && out[queryAt] == '\\') out[queryAt] = '/';
        ++queryAt;
    }
    if (writing && queryAt < out.size() && out[queryAt] == '?') {
        // The query goes out in the page's own encoding, its bytes percent-encoded where a
        // query cannot hold them as they are.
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
                written += writing->QueryEscaped(query.substr(i, run - i));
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

Links::Links(std::string_view content, std::string_view replyCharset, const std::string& pageURL) {
    using Kind = rt::TextEncoding::Kind;
    const auto declared = declaredEncoding(content, replyCharset);
    if (declared && declared->Type() == Kind::Replacement) {
        // The web reads a page in such an encoding as one replacement character.
        mEncoding = rt::TextEncoding::UTF8();
    } else if (declared && !declared->IsASCIICompatible()) {
        readAsText(content, declared, byteOrderMark(content).second);
    } else {
        mPage = Read(content);
        mEncoding = EncodingOf(content, replyCharset, mPage.MetaCharset);
        if (mEncoding->Type() == Kind::Replacement) {
            mPage = Page();
            mEncoding = rt::TextEncoding::UTF8();
        } else if (!mEncoding->IsASCIICompatible()) {
            // A <meta> named an encoding whose markup is not ASCII as it stands (ISO-2022-JP).
            readAsText(content, mEncoding, 0);
        }
    }
    mBase = mURLs::LinkBase(BaseOf(mPage, mEncoding.get(), pageURL));
}

// A page whose markup cannot be read in its bytes is read as UTF-8 text; each anchor is placed
// at the offset in the page's own bytes of the "<" it begins with.
void Links::readAsText(std::string_view content, std::shared_ptr<const rt::TextEncoding> encoding, size_t markLength) {
    using Kind = rt::TextEncoding::Kind;
    const std::string_view bytes = content.substr(markLength);
    mText = encoding->ToUTF8(bytes);
    mPage = Read(mText);
    std::vector<size_t> offsets;
    offsets.reserve(mPage.Anchors.size());
    for (const Anchor& a : mPage.Anchors) offsets.push_back(a.Position);
    const std::vector<size_t> placed = encoding->ByteOffsets(bytes, offsets);
    for (size_t k = 0; k < placed.size(); ++k) mPage.Anchors[k].Position = markLength + placed[k];
    // A UTF-16 page's queries go out in UTF-8; other pages' in their own encoding.
    const bool utf16 = encoding->Type() == Kind::UTF16LE || encoding->Type() == Kind::UTF16BE;
    mEncoding = utf16 ? rt::TextEncoding::UTF8() : std::move(encoding);
}

std::string Links::URL(size_t i) const {
    std::string link = Clean(mPage.Anchors[i].Href, mEncoding.get());
    link.resize(std::min(link.find('#'), link.size()));
    if (link.empty()) return link;
    // An address longer than a project keeps is not worth making.
    return mBase.Resolve(link, mURLs::kLongestURL);
}

}  // namespace PageLinks
