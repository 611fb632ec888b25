// Reading a page's links: which text of a page is a link, what it is resolved against, and how
// it is cleaned on the way. One table: a page (with the charset its reply names) and the
// addresses the crawl offers from it, in page order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crawler/core/PageLinks.h"

namespace {

const std::string kPage = "http://www.a.b/dir/page.html";
const std::string kDir = "http://www.a.b/dir/";

std::vector<std::string> Offered(const std::string& content, const std::string& replyCharset = {}) {
    PageLinks::Links links(content, replyCharset, kPage);
    std::vector<std::string> out;
    for (size_t i = 0; i < links.Count(); ++i)
        if (std::string url = links.URL(i); !url.empty()) out.push_back(url);
    return out;
}

// The text as a page in UTF-16 holds it, little-endian unless bigEndian.
std::string UTF16(std::u16string_view text, bool bigEndian = false) {
    std::string out;
    for (char16_t u : text) {
        const char high = static_cast<char>(u >> 8), low = static_cast<char>(u & 0xFF);
        out += bigEndian ? high : low;
        out += bigEndian ? low : high;
    }
    return out;
}

struct Case {
    const char* name;
    std::string content;
    std::string replyCharset;
    std::vector<std::string> offered;
};

std::vector<Case> Cases() {
    const std::string amps(2 * 1024 * 1024, '&');
    std::string hashes, longBase = "http://www.a.b/", climb;
    for (int i = 0; i < 512 * 1024; ++i) hashes += i % 2 ? "&#x" : "&#";
    for (int i = 0; i < 1000; ++i) longBase += "seg/", climb += "../";
    std::string lineBreaks, blanks;
    for (int i = 0; i < 64 * 1024 / 3; ++i) lineBreaks += "<a\n";
    for (int i = 0; i < 11 * 1024 * 1024 / 3; ++i) blanks += "<a ";
    return {
        // An anchor's own href, never text inside another attribute's value.
        {"HrefBeforeAScriptThatSetsHref",
         "<a href=\"t1.html\" onclick=\"location.href='mai'+'lto:x@y.z'; return false;\">x</a>", "", {kDir + "t1.html"}},
        {"HrefAfterAScriptThatSetsHref",
         "<a onclick=\"window.location.href='/x/wrong.html'\" href=\"t2.html\">x</a>", "", {kDir + "t2.html"}},
        {"AnAttributeWhoseNameEndsInHref", "<a data-href=\"nowhere.html\">x</a><a data-href=n.html href=t4.html>", "",
         {kDir + "t4.html"}},
        {"UnquotedHrefAfterAQuotedHandler", "<a onmouseover=\"this.href='t9.html?tracked=1'\" href=t9.html>", "",
         {kDir + "t9.html"}},
        {"AQuotedValueHoldsAGreaterThanSign", "<a title=\"a > b\" href=\"t3.html\">x</a><a title='>' href=t5.html>", "",
         {kDir + "t3.html", kDir + "t5.html"}},
        {"TheFirstHrefOfAnAnchorCounts", "<a href=\"one.html\" HREF=\"two.html\">", "", {kDir + "one.html"}},
        {"AnyQuotingAndAnyCase",
         "<A HREF='e.html'><a\nhref=/posts/><a\thref = \"f.html\" ><a/href=g.html>", "",
         {kDir + "e.html", "http://www.a.b/posts/", kDir + "f.html", kDir + "g.html"}},
        {"OnlyAnchorsGiveLinks",
         "<link href=l.css><area href=ar.html><iframe src=i.html></iframe><abbr href=ab.html><a-b href=x.html>", "",
         {}},
        {"AnAnchorThePageEndsInsideIsNone", "<a href=\"ok.html\"><a href=\"cut.html\"", "", {kDir + "ok.html"}},
        // Comments, scripts and styles hold no links.
        {"AnchorsInsideAScriptAreText",
         "<script>h += \"<a href='\" + sponsors[i].href + \"'>\";</scripty></SCRIPT ><a href=\"after.html\">", "",
         {kDir + "after.html"}},
        {"AnchorsInsideAStyleAreText", "<style type=\"text/css\">/* <a href=\"s.html\"> */</style><a href=t.html>", "",
         {kDir + "t.html"}},
        {"AnchorsInsideCommentsAreText",
         "<!-- <a href=\"c.html\"> --><!--><a href=e1.html><!---><a href=e2.html><!-- x --!><a href=e3.html>"
         "<!-- <a href=\"never.html\">",
         "",
         {kDir + "e1.html", kDir + "e2.html", kDir + "e3.html"}},
        {"ElementsThatHoldOnlyTextHoldNoLinks",
         "<title><a href=t.html></title><textarea><a href=\"http://widget.example/\">x</a></TEXTAREA >"
         "<xmp><a href=x.html></xmp><textareas><a href=ts.html>",
         "",
         {kDir + "ts.html"}},
        // What stands in for frames, objects and scripts, none of which the crawler loads, is
        // read: up to its own end tag, as markup of its own.
        {"FallbackContentIsRead",
         "<noscript><a href=ns.html></noscript><template><a href=tp.html></template><iframe src=f.html><a href=i.html>"
         "</iframe><noembed><a href=e.html></noembed><noframes><a href=n.html></noframes>",
         "",
         {kDir + "ns.html", kDir + "tp.html", kDir + "i.html", kDir + "e.html", kDir + "n.html"}},
        {"AFramesetsNoframes",
         "<frameset cols=\"20%,*\"><frame src=toc.html><frame src=main.html><noframes><body><p>See the "
         "<a href=toc.html>contents</a></body></noframes></frameset>",
         "",
         {kDir + "toc.html"}},
        {"FallbackContentEndsAtItsEndTag",
         "<noframes><title></noframes><a href=after.html><iframe><!-- </iframe> --><a href=i.html></iframe>"
         "<noembed><noembed><a href=nested.html></noembed><a href=out.html>",
         "",
         {kDir + "after.html", kDir + "i.html", kDir + "nested.html", kDir + "out.html"}},
        {"NothingAfterPlaintextIsRead", "<a href=ok.html><plaintext></plaintext><a href=never.html>", "",
         {kDir + "ok.html"}},
        // Inline SVG and MathML: no element holds only text for its name, "<x/>" holds nothing,
        // and CDATA sections are text, until the drawing ends, HTML breaks out of it, or an
        // integration point lets HTML's rules hold again.
        {"AnSVGTitleWrittenSelfClosingHoldsNothing",
         "<p><svg viewBox=\"0 0 1 1\"><title/><path d=\"M0 0\"/></svg><a href=after.html>x</a>"
         "<svg><style/><script/></svg><a href=a1.html><svg><title>Icon</title></svg><a href=a2.html>",
         "",
         {kDir + "after.html", kDir + "a1.html", kDir + "a2.html"}},
        {"InSVGAStyleHoldsMarkup",
         "<svg><style><a href=s.html></style></svg><title><a href=no.html></title><a href=y.html>", "",
         {kDir + "s.html", kDir + "y.html"}},
        {"AnSVGAnchorIsALink", "<svg><a href=\"svg.html\"><text>x</text></a><a xlink:href=\"xl.html\"/></svg>", "",
         {kDir + "svg.html"}},
        {"CDATAInSVGIsText", "<svg><![CDATA[<a href=no.html>]]></svg><![CDATA[<a href=yes.html>]]><a href=z.html>", "",
         {kDir + "z.html"}},
        {"HTMLBreaksOutOfSVG",
         "<svg><g><p><title><a href=no.html></title><a href=yes.html><svg><font color=red><title><a href=no.html>"
         "</title></font></svg><svg><font><title/></font></svg><a href=f.html>",
         "",
         {kDir + "yes.html", kDir + "f.html"}},
        {"InsideSVGIntegrationPointsHTMLsRulesHold",
         "<svg><foreignObject><title><a href=no.html></title><a href=fo.html></a><div><title/><a href=no.html>"
         "</title></div></foreignObject><title/><desc><style><a href=no.html></style></desc><title/><a href=a.html>"
         "</svg>",
         "",
         {kDir + "fo.html", kDir + "a.html"}},
        {"InsideMathMLIntegrationPointsHTMLsRulesHold",
         "<math><mi><a href=mi.html></a></mi><a href=matha.html><mtext><title><a href=no.html></title></mtext>"
         "<annotation-xml encoding=\"Text/HTML\"><a href=ax.html></a></annotation-xml><annotation-xml>"
         "<svg><title/></svg></annotation-xml><title/></math><a href=after.html>",
         "",
         {kDir + "mi.html", kDir + "ax.html", kDir + "after.html"}},
        {"AStrayEndTagInADrawingChangesNothing", "<svg><path/></path></g><title/><a href=in.html></svg>", "",
         {kDir + "in.html"}},
        {"MarkupDeclarationsAndEndTagsHoldNoLinks",
         "<!DOCTYPE html><?xml x?></p title=\"<a href=no.html>\"><a href=yes.html>", "", {kDir + "yes.html"}},
        // Cleaned as a browser cleans an address.
        {"TabsAndLineEndsInsideAreRemoved", "<a href=\"right5\n.html\"><a href=\"\n  ri\tght\r6.html  \t\">", "",
         {kDir + "right5.html", kDir + "right6.html"}},
        {"ABackslashInAWebLinkIsASlash",
         "<a href=\"sub\\p.html\"><a href=\"http:\\\\www.a.b\\q.html\"><a href=\"x.html?q=a\\b\">", "",
         {kDir + "sub/p.html", "http://www.a.b/q.html", kDir + "x.html?q=a\\b"}},
        {"ABackslashInAnotherSchemeStays", "<a href=\"mailto:a\\b@c.d\">", "", {"mailto:a\\b@c.d"}},
        {"ReferencesAreDecoded", "<a href=\"a.php?x=1&amp;y=2\"><a href=\"caf&eacute;.html\"><a href=\"&#47;r.html\">",
         "",
         {kDir + "a.php?x=1&y=2", kDir + "caf\xC3\xA9.html", "http://www.a.b/r.html"}},
        // Every named reference, the longest name that matches; a legacy name may go without
        // its ";" unless "=" or a letter or digit follows it.
        {"NamedReferencesAsInAnAttribute",
         "<a href=\"a.html?x=1&amp\"><a href=\"b.html?&not_x\"><a href=\"c.html?a=1&copy=2\">"
         "<a href=\"d.html?x&lang=en\"><a href=\"e.html?&notin;&notit;\"><a href=\"f.html?&NotEqualTilde;&amp;amp;\">"
         "<a href=\"&Eacute;t&eacute.html\"><a href=\"g.html?&ampx&amp=&nosuchname;\">",
         "",
         {kDir + "a.html?x=1&", kDir + "b.html?\xC2\xAC_x", kDir + "c.html?a=1&copy=2", kDir + "d.html?x&lang=en",
          kDir + "e.html?\xE2\x88\x89&notit;", kDir + "f.html?\xE2\x89\x82\xCC\xB8&amp;",
          kDir + "\xC3\x89t\xC3\xA9.html", kDir + "g.html?&ampx&amp=&nosuchname;"}},
        // Numeric references with or without ";" and with any number of digits; what is no
        // character reads as U+FFFD, and 0x80 to 0x9F as windows-1252 reads them.
        {"NumericReferencesAsABrowserReadsThem",
         "<a href=\"q.html?x=1&#38y=2\"><a href=\"r.html?&#0000000038;&#X41&#x62;\"><a href=\"s&#150;t.html\">"
         "<a href=\"u.html?&#0;&#xD800;&#x110000;&#99999999999999999999;\"><a href=\"v.html?&#;&#x;&#xg\">",
         "",
         {kDir + "q.html?x=1&y=2", kDir + "r.html?&Ab", kDir + "s\xE2\x80\x93t.html",
          kDir + "u.html?\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", kDir + "v.html?&"}},
        {"AFragmentAloneNamesNoOtherPage", "<a href=\"#top\"><a href=\"\"><a href><a href=\"h.html#x\">", "",
         {kDir + "h.html"}},
        // A page in another charset: its links are read in it; the path goes out in UTF-8, the
        // query in the page's charset.
        {"ACharsetFromTheReply", "<a href=\"caf\xE9.php?q=\xE9&amp;r=&#233;\">", "ISO-8859-1",
         {kDir + "caf\xC3\xA9.php?q=%E9&r=%E9"}},
        {"ACharsetFromAMetaElement", "<meta charset=\"windows-1251\"><a href=\"\xE4.html?\xE4\">", "",
         {kDir + "\xD0\xB4.html?%E4"}},
        {"ACharsetFromAnHttpEquivMeta",
         "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=iso-8859-1\"><a href=\"\x80.html\">", "",
         {kDir + "\xE2\x82\xAC.html"}},
        {"TheReplysCharsetWinsOverTheMeta", "<meta charset=latin1><a href=\"caf\xC3\xA9.html\">", "utf-8",
         {kDir + "caf\xC3\xA9.html"}},
        {"AByteOrderMarkWinsOverBoth", "\xEF\xBB\xBF<meta charset=latin1><a href=\"caf\xC3\xA9.html\">", "latin1",
         {kDir + "caf\xC3\xA9.html"}},
        // A UTF-16 page is read as text first; its queries go out in UTF-8.
        {"AUTF16PageByItsByteOrderMark", "\xFF\xFE" + UTF16(u"<a href=\"caf\u00E9.html?q=\u00E9\">"), "",
         {kDir + "caf\xC3\xA9.html?q=\xC3\xA9"}},
        {"ABigEndianUTF16Page", "\xFE\xFF" + UTF16(u"<A HREF='\u4E2D.html'><base href=/b/>", true), "ISO-8859-1",
         {"http://www.a.b/b/\xE4\xB8\xAD.html"}},
        {"AUTF16PageByItsReply", UTF16(u"<p><a href=x.html>"), "utf-16", {kDir + "x.html"}},
        // Only a label that names an encoding counts; then a page that names none is UTF-8
        // when its bytes are, and windows-1252 when they are not.
        {"AnUnknownReplyCharsetLeavesTheMeta", "<meta charset=latin1><a href=\"caf\xE9.html\">", "x-no-such-charset",
         {kDir + "caf\xC3\xA9.html"}},
        {"AnUnknownMetaLabelLeavesTheNextMeta",
         "<meta charset=\"x-nonsense\"><meta http-equiv=content-type content=\"text/html; charset=ISO-8859-1\">"
         "<a href=\"caf\xE9.html\">",
         "",
         {kDir + "caf\xC3\xA9.html"}},
        {"AnUndeclaredPageThatIsNoUTF8IsWindows1252", "<a href=\"caf\xE9.html?q=\xE9&#233;\x80\">", "x-unknown",
         {kDir + "caf\xC3\xA9.html?q=%E9%E9%80"}},
        {"AnUndeclaredUTF8Page", "<a href=\"caf\xC3\xA9.html?q=\xC3\xA9\">", "", {kDir + "caf\xC3\xA9.html?q=\xC3\xA9"}},
        {"AMetaNamingUTF16MeansUTF8", "<meta charset=utf-16le><a href=\"caf\xE9.html\">", "", {kDir + "caf\xE9.html"}},
        {"AnEncodingTheWebRefusesGivesNoLinks", "<a href=\"x.html\">", "iso-2022-kr", {}},
        {"AMetaNamingAnEncodingTheWebRefusesGivesNoLinks", "<meta charset=hz-gb-2312><a href=\"x.html\">", "", {}},
        // ISO-2022-JP is read as text first: its two-byte text is made of bytes that read as
        // ASCII ("<", quotes), here "\x1B$B:w0z\x1B(B" (two kanji) and "\x1B$B!H\x1B(B" (a
        // quotation mark).
        {"AnISO2022JPPage",
         "<meta charset=iso-2022-jp><a href=\"\x1B$B:w0z\x1B(B.html?q=\x1B$B:w0z\x1B(B\">\x1B$B!H<a\x1B(B"
         "<a href=\"\x1B$B!H\x1B(B.html\">",
         "",
         {kDir + "\xE7\xB4\xA2\xE5\xBC\x95.html?q=%1B$B:w0z%1B(B", kDir + "\xE2\x80\x9C.html"}},
        // GBK and gb18030 read the lone byte 0x80 as the euro sign, and write it back each its
        // own way.
        {"TheEuroSignInGBK", "<a href=\"\x80.html?q=\x80\">", "gbk", {kDir + "\xE2\x82\xAC.html?q=%80"}},
        {"TheEuroSignInGB18030", "<meta charset=gb18030><a href=\"\x80.html?q=\x80\">", "",
         {kDir + "\xE2\x82\xAC.html?q=%A2%E3"}},
        // The page's first base with an href.
        {"ABaseOnAnotherHost", "<base href=\"http://www.ex.test/\"><a href=\"index.php/about\">", "",
         {"http://www.ex.test/index.php/about"}},
        {"ARootBase", "<head><base href=\"/\"></head><a href=\"index.php/about\">", "",
         {"http://www.a.b/index.php/about"}},
        {"ARelativeBaseIsResolvedAgainstThePage", "<base href=\"../up/\"><a href=\"x.html\"><a href=\"/y.html\">", "",
         {"http://www.a.b/up/x.html", "http://www.a.b/y.html"}},
        {"TheFirstBaseWithAnHrefCountsWhereverItStands",
         "<a href=x.html><base target=_top><base href=\"/one/\"><base href=\"/two/\">", "",
         {"http://www.a.b/one/x.html"}},
        {"ABaseThatIsNoWebAddressChangesNothing",
         "<base href=\"javascript:void(0)\"><a href=\"x.html\">", "", {kDir + "x.html"}},
        {"AnEmptyBaseChangesNothing", "<base href=\"\"><a href=\"x.html\">", "", {kDir + "x.html"}},
        {"ABaseThatIsNoAddressIsNone",
         "<base href=\"http://www.site.test:99999999/\"><a href=a.html><base href=\"http://www.ex.test/\">", "",
         {kDir + "a.html"}},
        {"ABaseWithAnUnclosedBracketIsNone", "<base href=\"http://[::1\"><a href=b.html>", "", {kDir + "b.html"}},
        {"ABaseWithABlankInItsHostIsNone", "<base href=\"http://www .ex.test/\"><a href=c.html>", "", {kDir + "c.html"}},
        {"ABaseWithoutAHostIsNone", "<base href=\"http://:8080/x/\"><a href=d.html><base href=\"http://www.ex.test/\">", "",
         {kDir + "d.html"}},
        {"ABaseOnABadIPv4AddressIsNone", "<base href=\"http://1.2.3.999/\"><a href=e.html>", "", {kDir + "e.html"}},
        {"ABaseWithAPortAndAUser", "<base href=\"http://me@www.ex.test:65535/d/\"><a href=f.html>", "",
         {"http://me@www.ex.test:65535/d/f.html"}},
        {"ABaseOnAnIPv6Address", "<base href=\"http://[::1]:8080/d/\"><a href=g.html>", "",
         {"http://[::1]:8080/d/g.html"}},
        // Against a long base, a relative link whose address would be longer than a project
        // keeps is not made, while one that climbs back is.
        {"ALongBase",
         "<base href=\"" + longBase + "\"><a href=x.html><a href=/y.html><a href=\"" + climb + "z.html\"><a href=?q>",
         "",
         {"http://www.a.b/y.html", "http://www.a.b/z.html"}},
        {"ABaseInsideACommentIsNone", "<!-- <base href=\"/no/\"> --><a href=\"x.html\">", "", {kDir + "x.html"}},
        // Long runs read in one pass.
        {"ARunOfAmpersandsWithoutSemicolons",
         "<a href=\"http://www.a.b/" + amps + "\"><a href=http://www.a.b/" + amps + "><a href=\"after.html\">", "",
         {kDir + "after.html"}},
        {"ARunOfNumericReferencesWithoutDigits",
         "<a href=\"http://www.a.b/?" + hashes + "\"><a href=\"after.html\">", "",
         {"http://www.a.b/?&", kDir + "after.html"}},
        {"LineBreaksAfterManyAnchorStarts", lineBreaks + "<a href=\"x.html\">", "", {kDir + "x.html"}},
        {"BlanksAfterManyAnchorStarts", blanks + "href=y.html>", "", {kDir + "y.html"}},
    };
}

}  // namespace

TEST(PageLinks, EachPageGivesTheLinksABrowserFollows) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Offered(c.content, c.replyCharset), c.offered);
    }
}

TEST(PageLinks, EachLinkIsOfferedAtTheOffsetOfItsAnchor) {
    const std::string page = "<p>x</p><a title=\"<a href=no>\" href=\"a.html\">a</a>\n<!-- <a href=b> -->\n<A\nhref=c>";
    PageLinks::Links links(page, "", kPage);
    ASSERT_EQ(links.Count(), 2u);
    EXPECT_EQ(links.Position(0), page.find("<a title"));
    EXPECT_EQ(links.Position(1), page.find("<A\n"));

    // In a UTF-16 page, at the anchor's place in the page's own bytes.
    const std::string utf16 = "\xFE\xFF" + UTF16(u"<p>\u00E9\U0001F600</p><a href=x>", true);
    PageLinks::Links wide(utf16, "", kPage);
    ASSERT_EQ(wide.Count(), 1u);
    EXPECT_EQ(wide.Position(0), 2u + 2 * (3 + 1 + 2 + 4));

    // In an ISO-2022-JP page too, and inside fallback content and a drawing.
    const std::string jis = "<meta charset=iso-2022-jp><p>\x1B$B:w0z\x1B(B\x1B(J\\</p><noframes><svg><a href=x>";
    PageLinks::Links japanese(jis, "", kPage);
    ASSERT_EQ(japanese.Count(), 1u);
    EXPECT_EQ(japanese.Position(0), jis.find("<a href"));
}

TEST(PageLinks, TheReplysContentTypeNamesTheCharset) {
    struct {
        const char* contentType;
        const char* charset;
    } cases[] = {
        {"text/html; charset=ISO-8859-1", "ISO-8859-1"},
        {"text/html;charset=\"utf-8\"", "utf-8"},
        {"text/html; Charset = 'koi8-r' ; x=y", "koi8-r"},
        {"text/html; foo=charset; charset=latin1", "latin1"},
        {"text/html", ""},
        {"text/html; charset=", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(PageLinks::CharsetParameter(c.contentType), c.charset) << c.contentType;
}
