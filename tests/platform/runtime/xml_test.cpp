// The XML helpers: whitespace-tolerant reading, the nesting limit, clear failures, and files
// written whole or not at all.
#include <gtest/gtest.h>

#include "platform/runtime/Xml.h"
#include "support/TestEnv.h"

namespace fs = std::filesystem;

namespace {

std::string Nested(int levels, bool closed = true) {
    std::string s;
    for (int i = 0; i < levels; ++i) s += "<e>";
    if (closed)
        for (int i = 0; i < levels; ++i) s += "</e>";
    return s;
}

std::string Compact(const std::string& text) {
    rt::XmlDocument doc;
    std::string error;
    EXPECT_TRUE(rt::XmlLoadString(doc, text, &error)) << error;
    return rt::XmlToString(doc, "");
}

}  // namespace

TEST(Xml, LayoutWhitespaceIsIgnoredButBlankValuesAreKept) {
    const std::string compact = "<root><a>one</a><b>  </b><c/><d> x </d></root>";
    const std::string indented =
        "<?xml version=\"1.0\"?>\r\n<!-- note -->\r\n<root>\r\n\t<a>one</a>\n  <b>  </b>\n"
        "  <c>\n  </c>\n  <d> x </d>\n</root>\n";
    // <c> holds only layout in the indented text; its blanks are kept as the one child, so
    // compare the parts that matter rather than expecting identity.
    rt::XmlDocument doc;
    std::string error;
    ASSERT_TRUE(rt::XmlLoadString(doc, indented, &error)) << error;
    rt::XmlNode root = doc.document_element();
    ASSERT_STREQ(root.name(), "root");
    EXPECT_EQ(doc.first_child(), root);   // declaration and comment are not kept
    int elements = 0;
    for (rt::XmlNode n = root.first_child(); n; n = n.next_sibling()) {
        EXPECT_EQ(n.type(), pugi::node_element) << "layout text kept between elements";
        ++elements;
    }
    EXPECT_EQ(elements, 4);
    EXPECT_STREQ(root.child("a").first_child().value(), "one");
    EXPECT_STREQ(root.child("b").first_child().value(), "  ");
    EXPECT_STREQ(root.child("d").first_child().value(), " x ");
    EXPECT_EQ(Compact(compact), "<?xml version=\"1.0\"?><root><a>one</a><b>  </b><c/><d> x </d></root>");
}

TEST(Xml, NestingLimit) {
    rt::XmlDocument doc;
    std::string error;
    // Exactly at the limit, text inside the deepest element included, is accepted.
    std::string atLimit = Nested(rt::kXmlMaxDepth);
    atLimit.insert(rt::kXmlMaxDepth * 3, "text");
    EXPECT_TRUE(rt::XmlLoadString(doc, atLimit, &error)) << error;
    EXPECT_TRUE(doc.document_element());

    struct Case {
        std::string text;
        int maxDepth;
    };
    const Case refused[] = {
        {Nested(rt::kXmlMaxDepth + 1), rt::kXmlMaxDepth},
        {Nested(4), 3},
        {"<a><b/><c><d><e/></d></c></a>", 3},
        {Nested(1000000), rt::kXmlMaxDepth},   // far beyond what a recursive walk survives
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.text.substr(0, 40));
        error.clear();
        EXPECT_FALSE(rt::XmlLoadString(doc, c.text, &error, c.maxDepth));
        EXPECT_NE(error.find("deeper than " + std::to_string(c.maxDepth)), std::string::npos) << error;
        EXPECT_FALSE(doc.first_child());   // nothing half-read is left behind
    }
    // Siblings do not add depth.
    std::string wide = "<a>";
    for (int i = 0; i < 10000; ++i) wide += "<b><c/></b>";
    wide += "</a>";
    EXPECT_TRUE(rt::XmlLoadString(doc, wide, &error, 3)) << error;
}

TEST(Xml, MalformedTextFailsClearly) {
    const char* cases[] = {"", "   \n", "<a>", "<a></b>", "plain text", "<a><b></a>",
                           "<a x=\"1></a>", "<a><!-- open </a>"};
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        rt::XmlDocument doc;
        doc.append_child("previous");
        std::string error;
        EXPECT_FALSE(rt::XmlLoadString(doc, text, &error));
        EXPECT_NE(error.find("not well-formed"), std::string::npos) << error;
        EXPECT_FALSE(doc.first_child());
    }
}

TEST(Xml, LoadFileReportsAMissingFile) {
    testenv::TempDir dir;
    rt::XmlDocument doc;
    std::string error;
    EXPECT_FALSE(rt::XmlLoadFile(doc, dir / "absent.xml", &error));
    EXPECT_NE(error.find("absent.xml"), std::string::npos) << error;

    testenv::WriteWholeFile(dir / "ok.xml", "<r>\n  <v>1</v>\n</r>\n");
    ASSERT_TRUE(rt::XmlLoadFile(doc, dir / "ok.xml", &error)) << error;
    EXPECT_STREQ(doc.document_element().child("v").first_child().value(), "1");
}

TEST(Xml, SaveFileIsWholeOrNothing) {
    testenv::TempDir dir;
    rt::XmlDocument doc;
    ASSERT_TRUE(rt::XmlLoadString(doc, "<r><v>new</v></r>"));
    const fs::path file = dir / "out.xml";
    testenv::WriteWholeFile(file, "<r><v>old</v></r>");
    fs::create_hard_link(file, dir / "old-name.xml");

    std::string error;
    ASSERT_TRUE(rt::XmlSaveFile(doc, file, &error, "")) << error;
    EXPECT_EQ(testenv::ReadWholeFile(file), "<?xml version=\"1.0\"?><r><v>new</v></r>");
    // The old contents were replaced by a rename, not overwritten in place.
    EXPECT_EQ(testenv::ReadWholeFile(dir / "old-name.xml"), "<r><v>old</v></r>");

    ASSERT_TRUE(rt::XmlSaveFile(doc, file, &error));
    EXPECT_EQ(testenv::ReadWholeFile(file), "<?xml version=\"1.0\"?>\n<r>\n\t<v>new</v>\n</r>\n");

    // A folder that does not exist: a clear failure and nothing created.
    error.clear();
    EXPECT_FALSE(rt::XmlSaveFile(doc, dir / "missing" / "out.xml", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST(Xml, TextRoundTripsThroughEscaping) {
    rt::XmlDocument doc;
    rt::XmlNode v = doc.append_child("v");
    const std::string value = "a<b>&c\"d' ]]> \xC3\xA9\x01";
    v.append_child(pugi::node_pcdata).set_value(value.c_str());
    std::string text = rt::XmlToString(doc, "");
    rt::XmlDocument back;
    std::string error;
    ASSERT_TRUE(rt::XmlLoadString(back, text, &error)) << error << "\n" << text;
    EXPECT_EQ(back.document_element().first_child().value(), value);
}
