// Typed XML values: every kind written and read back, the exact document layout, the reading
// rules for odd element texts, and trees that must not exhaust the stack.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/TestEnv.h"
#include "app/core/TransportManager.h"
#include "platform/runtime/RuntimeException.h"

namespace {

// Tests TransportManager's two directions, Save turning a tree of Transportable values into XML
// text and DecodeTransportableItem turning a parsed XML node back into a tree. The helpers here
// feed the tests: Decode parses text and decodes from the document node, DecodeElement wraps one
// bare element in the TransportableItem root, As checks the decoded kind and casts, Golden loads
// expected text and WorkedExample builds a map holding one value of each kind. Tests either
// compare Save's output string-exactly with a golden file or a fixed string, or save, decode and
// save again and expect identical text. The last test expects the shared scratch document behind
// TransportManager::myXMLDoc to be empty after every Save.
std::unique_ptr<TransportableItem> Decode(const std::string& xml) {
    rt::XmlDocument doc;
    std::string error;
    // ASSERT_* cannot be used in a function that returns a value, so a parse failure is only
    // recorded here, with the parser's message and the offending text, and decoding still runs on
    // whatever the document holds.
    EXPECT_TRUE(rt::XmlLoadString(doc, xml, &error)) << error << "\n" << xml;
    // Decoding starts at the document node rather than its root element;
    // DecodingStartsFromDocumentRootOrItem expects the document, the root element and the root's
    // first child all to be accepted.
    return TransportManager::DecodeTransportableItem(doc);
}

// Callers pass a single element such as "<integer>7</integer>", which becomes the only child of
// the root that the decoder looks under.
std::unique_ptr<TransportableItem> DecodeElement(const std::string& element) {
    return Decode("<TransportableItem>" + element + "</TransportableItem>");
}

template <class Kind>
const Kind& As(const std::unique_ptr<TransportableItem>& item, int type) {
    // The EXPECT records a readable failure, and the throw then stops the caller before a null
    // item is dereferenced; gtest reports the uncaught exception as a failure of the running test.
    EXPECT_TRUE(item);
    if (!item) throw std::runtime_error("nothing decoded");
    EXPECT_EQ(item->Type(), type);
    // A reference dynamic_cast throws std::bad_cast when the kind differs, so a wrong kind ends
    // the test even though the EXPECT_EQ above only recorded the mismatch.
    return dynamic_cast<const Kind&>(*item);
}

std::string Golden(const std::string& name) {
    // The golden file is found under the source tree through testenv::SourceDir, so the test does
    // not depend on the working directory.
    std::string text = testenv::ReadWholeFile(testenv::SourceDir() / "tests/app/core/golden" / name);
    // A hand-written file may end with a line end; the writer puts nothing after the root.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// The map of the worked example in the file format's description: one value of each kind.
std::unique_ptr<TransportableDictionary> WorkedExample(const std::filesystem::path& folder) {
    // The first test compares Save's output with worked_example.xml byte for byte, so changing any
    // key or value here means updating that file as well.
    auto d = std::make_unique<TransportableDictionary>();
    d->SetValue("title", std::make_unique<TransportableString>("Front page"));
    d->SetValue("count", std::make_unique<TransportableInteger>(-42));
    d->SetValue("ratio", std::make_unique<TransportableDouble>(0.5));
    d->SetValue("enabled", std::make_unique<TransportableBoolean>(true));
    // ScalarsWriteTheirDocumentedText expects this colour to be written as "255,128,0".
    d->SetValue("tint", std::make_unique<TransportableColor>(TransportColor{255, 128, 0}));
    d->SetValue("folder", std::make_unique<TransportableFolderItem>(rt::FolderItem(folder)));
    // The nested list and map give the example one level of each container kind.
    auto list = std::make_unique<TransportableArray>();
    list->Append(std::make_unique<TransportableString>("first"));
    list->Append(std::make_unique<TransportableInteger>(7));
    d->SetValue("list", std::move(list));
    auto group = std::make_unique<TransportableDictionary>();
    group->SetValue("inner", std::make_unique<TransportableBoolean>(false));
    d->SetValue("group", std::move(group));
    return d;
}

}  // namespace

// The whole document is compared as one string, so any extra whitespace or line end from the
// writer fails this test; Golden strips only trailing line ends from the file.
TEST(TransportManager, WorkedExampleHasTheExactLayout) {
    // The folder "/" keeps the file reference's data fixed: "/" in Base64 is "Lw==".
    EXPECT_EQ(TransportManager::Save(*WorkedExample("/")), Golden("worked_example.xml"));
}

TEST(TransportManager, EveryKindRoundTrips) {
    testenv::TempDir dir;
    std::filesystem::path file = dir / "a file with blanks & signs.txt";
    // The file has to exist: FileReferenceLinesAndDeadReferences shows that a reference to a
    // missing target decodes to no file, which would make the comparison at the end of this test
    // fail.
    testenv::WriteWholeFile(file, "x");

    auto d = std::make_unique<TransportableDictionary>();
    d->SetValue("plain", std::make_unique<TransportableString>("Front page"));
    // Every markup-significant character plus the CDATA end sequence "]]>" must survive escaping,
    // and the final bytes are non-ASCII UTF-8 text that must come back unchanged.
    d->SetValue("markup", std::make_unique<TransportableString>("a<b>&c\"d'e ]]> \xC3\xA9\xE2\x82\xAC"));
    d->SetValue("empty", std::make_unique<TransportableString>(""));
    // The blank, padded and multiline strings check that string text is kept exactly, while
    // ScalarElementTexts shows integer and boolean texts being read past surrounding whitespace.
    d->SetValue("blanks", std::make_unique<TransportableString>("   "));
    d->SetValue("padded", std::make_unique<TransportableString>("  both ends  "));
    d->SetValue("multiline", std::make_unique<TransportableString>("one\ntwo\n"));
    // Both ends of the 32-bit range, so the writer must neither clamp nor overflow them.
    d->SetValue("int max", std::make_unique<TransportableInteger>(std::numeric_limits<int32_t>::max()));
    d->SetValue("int min", std::make_unique<TransportableInteger>(std::numeric_limits<int32_t>::min()));
    d->SetValue("zero", std::make_unique<TransportableInteger>(0));
    // 0.1 and 1.0/3.0 have no short exact decimal form, so the writer must print enough digits to
    // read back the same bits; -0.0 tests the sign, max and denorm_min the ends of the range.
    const double doubles[] = {0.5, 1.0, 0.1, -2.5, 1e-7, 1.0 / 3.0, 1e300, -0.0,
                              std::numeric_limits<double>::max(),
                              std::numeric_limits<double>::denorm_min()};
    // Keys run d0 to d9, one per entry of doubles; the check loop below rebuilds the same names.
    for (size_t i = 0; i < std::size(doubles); ++i)
        d->SetValue("d" + std::to_string(i), std::make_unique<TransportableDouble>(doubles[i]));
    d->SetValue("yes", std::make_unique<TransportableBoolean>(true));
    d->SetValue("no", std::make_unique<TransportableBoolean>(false));
    d->SetValue("white", std::make_unique<TransportableColor>(TransportColor{255, 255, 255}));
    d->SetValue("file", std::make_unique<TransportableFolderItem>(rt::FolderItem(file)));
    // A default-constructed folder item holds no file, and it must come back unset rather than as
    // some path.
    d->SetValue("no file", std::make_unique<TransportableFolderItem>());
    auto list = std::make_unique<TransportableArray>();
    list->Append(std::make_unique<TransportableString>("first"));
    // The empty array and map inside the list check that empty containers read back as containers
    // and not as empty slots.
    list->Append(std::make_unique<TransportableArray>());
    list->Append(std::make_unique<TransportableDictionary>());
    d->SetValue("list", std::move(list));
    d->SetValue("empty map", std::make_unique<TransportableDictionary>());

    // The text is kept so that the decoded tree can be saved again and compared with it at the
    // end.
    std::string text = TransportManager::Save(*d);
    auto back = Decode(text);
    const auto& m = As<TransportableDictionary>(back, kTransportDictionary);
    // ASSERT, because the index loop below would otherwise call Key past the end, which
    // MapReadingRules shows throws rt::OutOfBoundsException.
    ASSERT_EQ(m.Count(), d->Count());
    // The same key at every index means reading keeps the order of the entries.
    for (int i = 0; i < d->Count(); ++i) EXPECT_EQ(m.Key(i), d->Key(i));

    for (const char* k : {"plain", "markup", "empty", "blanks", "padded", "multiline"}) {
        auto* s = dynamic_cast<TransportableString*>(m.Value(k));
        ASSERT_TRUE(s) << k;
        // The original's kinds are known from the construction above, so a static_cast is enough
        // on that side.
        EXPECT_EQ(s->Value, static_cast<TransportableString*>(d->Value(k))->Value) << k;
    }
    for (const char* k : {"int max", "int min", "zero"}) {
        auto* v = dynamic_cast<TransportableInteger*>(m.Value(k));
        ASSERT_TRUE(v) << k;
        EXPECT_EQ(v->Value, static_cast<TransportableInteger*>(d->Value(k))->Value) << k;
    }
    for (size_t i = 0; i < std::size(doubles); ++i) {
        auto* v = dynamic_cast<TransportableDouble*>(m.Value("d" + std::to_string(i)));
        ASSERT_TRUE(v) << i;
        EXPECT_EQ(v->Value, doubles[i]) << i;   // bit-exact, not merely close
        // EXPECT_EQ treats -0.0 and 0.0 as equal, so the sign bit is compared on its own to prove
        // -0.0 keeps its sign.
        EXPECT_EQ(std::signbit(v->Value), std::signbit(doubles[i])) << i;
    }
    EXPECT_TRUE(dynamic_cast<TransportableBoolean&>(*m.Value("yes")).Value);
    EXPECT_FALSE(dynamic_cast<TransportableBoolean&>(*m.Value("no")).Value);
    EXPECT_EQ(dynamic_cast<TransportableColor&>(*m.Value("white")).Value, (TransportColor{255, 255, 255}));
    // The decoded reference must equal one built from the file created at the start of the test.
    EXPECT_EQ(dynamic_cast<TransportableFolderItem&>(*m.Value("file")).Value, rt::FolderItem(file));
    EXPECT_FALSE(dynamic_cast<TransportableFolderItem&>(*m.Value("no file")).Value.IsSet());
    auto& l = dynamic_cast<TransportableArray&>(*m.Value("list"));
    ASSERT_EQ(l.Count(), 3);
    EXPECT_EQ(dynamic_cast<TransportableString&>(*l.Item(0)).Value, "first");
    EXPECT_EQ(l.Item(1)->Type(), kTransportArray);
    EXPECT_EQ(l.Item(2)->Type(), kTransportDictionary);
    EXPECT_EQ(dynamic_cast<TransportableDictionary&>(*m.Value("empty map")).Count(), 0);

    // Writing what was read gives the same document again.
    EXPECT_EQ(TransportManager::Save(m), text);
}

TEST(TransportManager, ScalarElementTexts) {
    // One row per element text: the element to decode, the kind expected, and the value expected,
    // printed as text or, for doubles, given as a number.
    struct Case {
        const char* element;
        int type;
        std::string expected;   // the value as the test prints it
        double number = 0;      // doubles: the value expected
    };
    // Only the text "1" reads as true, so "true" gives false; integers take their leading digits
    // and are clamped to 32 bits, so 99999999999 gives 2147483647; colours fill missing parts with
    // 0, clamp each part to 0..255 and drop extras, so "300,-5,7,9" gives 255,0,7; element names
    // match in any letter case.
    const Case cases[] = {
        {"<boolean>1</boolean>", kTransportBoolean, "1"},
        {"<boolean>true</boolean>", kTransportBoolean, "0"},
        {"<boolean>0</boolean>", kTransportBoolean, "0"},
        {"<boolean></boolean>", kTransportBoolean, "0"},
        {"<boolean>\n  1\n</boolean>", kTransportBoolean, "1"},
        {"<integer>-42</integer>", kTransportInteger, "-42"},
        {"<integer>abc</integer>", kTransportInteger, "0"},
        {"<integer></integer>", kTransportInteger, "0"},
        {"<integer>12.9xyz</integer>", kTransportInteger, "12"},
        {"<integer>\n    7\n  </integer>", kTransportInteger, "7"},
        {"<integer>99999999999</integer>", kTransportInteger, "2147483647"},
        {"<integer>-99999999999</integer>", kTransportInteger, "-2147483648"},
        {"<double>0.5</double>", kTransportDouble, "", 0.5},
        {"<double>1</double>", kTransportDouble, "", 1.0},
        {"<double>2.5e3</double>", kTransportDouble, "", 2500.0},
        {"<double> -0.25 </double>", kTransportDouble, "", -0.25},
        {"<double>0,5</double>", kTransportDouble, "", 0.0},   // a comma is no decimal point here
        {"<double>x1</double>", kTransportDouble, "", 0.0},
        {"<double>1e999</double>", kTransportDouble, "", std::numeric_limits<double>::infinity()},
        {"<color></color>", kTransportColor, "0,0,0"},
        {"<color>255,128,0</color>", kTransportColor, "255,128,0"},
        {"<color>10</color>", kTransportColor, "10,0,0"},
        {"<color>1,2</color>", kTransportColor, "1,2,0"},
        {"<color>300,-5,7,9</color>", kTransportColor, "255,0,7"},
        {"<string></string>", kTransportString, ""},
        {"<string> a &amp; b </string>", kTransportString, " a & b "},
        {"<Integer>3</Integer>", kTransportInteger, "3"},
        {"<STRING>x</STRING>", kTransportString, "x"},
        {"<Boolean>1</Boolean>", kTransportBoolean, "1"},
    };
    // SCOPED_TRACE attaches the element text to every failure reported inside this iteration.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        auto item = DecodeElement(c.element);
        // ASSERT leaves the whole test, so the first case that decodes to nothing or to the wrong
        // kind ends the run; the static_casts in the switch rely on the kind check.
        ASSERT_TRUE(item);
        ASSERT_EQ(item->Type(), c.type);
        std::string got;
        switch (c.type) {
        case kTransportBoolean: got = static_cast<TransportableBoolean&>(*item).Value ? "1" : "0"; break;
        case kTransportInteger: got = std::to_string(static_cast<TransportableInteger&>(*item).Value); break;
        case kTransportDouble: {
            // Doubles are compared as numbers; the case's text is what the file holds.
            double v = static_cast<TransportableDouble&>(*item).Value;
            // This is the real check for doubles; the comparison is exact, and infinity equals
            // infinity, so "1e999" passes only if it reads as positive infinity.
            EXPECT_EQ(v, c.number);
            // Setting got to the expected text makes the shared comparison below trivially pass
            // for doubles.
            got = c.expected;
            break;
        }
        case kTransportColor: {
            auto v = static_cast<TransportableColor&>(*item).Value;
            got = std::to_string(v.Red) + "," + std::to_string(v.Green) + "," + std::to_string(v.Blue);
            break;
        }
        case kTransportString: got = static_cast<TransportableString&>(*item).Value; break;
        }
        EXPECT_EQ(got, c.expected);
    }
}

TEST(TransportManager, ScalarsWriteTheirDocumentedText) {
    // Each item is paired with the exact element text it must produce; a default colour writes
    // 0,0,0, and empty containers use the self-closing form.
    const std::pair<std::unique_ptr<TransportableItem>, const char*> cases[] = {
        {std::make_unique<TransportableString>(""), "<string></string>"},
        {std::make_unique<TransportableString>("a<&>b"), "<string>a&lt;&amp;&gt;b</string>"},
        {std::make_unique<TransportableInteger>(-42), "<integer>-42</integer>"},
        {std::make_unique<TransportableInteger>(7), "<integer>7</integer>"},
        {std::make_unique<TransportableDouble>(0.5), "<double>0.5</double>"},
        {std::make_unique<TransportableDouble>(1.0), "<double>1</double>"},
        {std::make_unique<TransportableBoolean>(true), "<boolean>1</boolean>"},
        {std::make_unique<TransportableBoolean>(false), "<boolean>0</boolean>"},
        {std::make_unique<TransportableColor>(TransportColor{255, 128, 0}), "<color>255,128,0</color>"},
        {std::make_unique<TransportableColor>(), "<color>0,0,0</color>"},
        {std::make_unique<TransportableDictionary>(), "<dictionary/>"},
        {std::make_unique<TransportableArray>(), "<array/>"},
    };
    // The declaration is followed directly by the root with no line end, so all of Save's output
    // for these items is a single line.
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><TransportableItem>";
    for (const auto& [item, element] : cases)
        EXPECT_EQ(TransportManager::Save(*item), head + element + "</TransportableItem>");
}

TEST(TransportManager, FileReferenceLinesAndDeadReferences) {
    testenv::TempDir dir;
    // A path long enough for its Base64 text to need several lines.
    std::filesystem::path deep = dir.path() / std::string(60, 'a') / std::string(60, 'b');
    std::filesystem::create_directories(deep);
    std::string text = TransportManager::Save(TransportableFolderItem(rt::FolderItem(deep)));
    size_t open = text.find("<file>") + 6, close = text.find("</file>");
    std::string data = text.substr(open, close - open);
    size_t start = 0, lines = 0;
    // Every line of the data except the last must be exactly 76 characters, and the last must hold
    // 1 to 76 characters.
    while (true) {
        size_t end = data.find('\n', start);
        std::string line = data.substr(start, end == std::string::npos ? std::string::npos : end - start);
        ++lines;
        if (end == std::string::npos) {
            EXPECT_LE(line.size(), 76u);
            EXPECT_GT(line.size(), 0u);
            break;
        }
        EXPECT_EQ(line.size(), 76u);
        start = end + 1;
    }
    // A 76-character line carries 57 bytes, and the path holds at least 60+1+60 bytes plus the
    // temporary directory, more than two lines' 114 bytes, so three lines at least.
    EXPECT_GE(lines, 3u);
    auto back = Decode(text);
    // Reading back has to join the split lines before decoding the path.
    EXPECT_EQ(As<TransportableFolderItem>(back, kTransportFolderItem).Value, rt::FolderItem(deep));

    // Once the folder is gone, or for data that is no absolute path, there is no file.
    std::filesystem::remove_all(dir.path() / std::string(60, 'a'));
    // The same text that decoded to a file above now gives an unset value, because the target no
    // longer exists.
    auto gone = Decode(text);
    EXPECT_FALSE(As<TransportableFolderItem>(gone, kTransportFolderItem).Value.IsSet());
    for (const char* element : {"<file>cmVsYXRpdmUvcGF0aA==</file>",   // "relative/path"
                                "<file>!!!</file>", "<file></file>"}) {
        // Each element here must still decode as a folder item, only without a file.
        auto item = DecodeElement(element);
        EXPECT_FALSE(As<TransportableFolderItem>(item, kTransportFolderItem).Value.IsSet()) << element;
    }
}

TEST(TransportManager, MapReadingRules) {
    // The map's element name is in capitals and still read as a map, while entries that cannot be
    // used in full are handled as the inline comments state.
    auto item = DecodeElement(
        "<DICTIONARY>"
        "<item><key>a</key><integer>1</integer></item>"
        "<item><key>foreign</key><widget>9</widget></item>"
        "<item><key>a</key><integer>2</integer></item>"     // the later entry wins
        "<item><integer>3</integer></item>"                  // no key: skipped
        "<item><key>novalue</key></item>"
        "<entry><string>v</string><KEY>swapped</KEY></entry>"  // any entry name, key last
        "<item><key>b</key><string>x</string><integer>5</integer></item>"  // last value wins
        "</DICTIONARY>");
    const auto& m = As<TransportableDictionary>(item, kTransportDictionary);
    // Five keys remain: a, foreign, novalue, swapped and b; the keyless entry is dropped and the
    // second a replaces the first.
    EXPECT_EQ(m.Count(), 5);
    EXPECT_EQ(dynamic_cast<TransportableInteger&>(*m.Value("a")).Value, 2);
    EXPECT_TRUE(m.HasKey("foreign"));
    // An unknown value element keeps its key but stores no value, the same as an entry with no
    // value at all.
    EXPECT_EQ(m.Value("foreign"), nullptr);
    EXPECT_TRUE(m.HasKey("novalue"));
    EXPECT_EQ(m.Value("novalue"), nullptr);
    EXPECT_EQ(dynamic_cast<TransportableString&>(*m.Value("swapped")).Value, "v");
    EXPECT_EQ(dynamic_cast<TransportableInteger&>(*m.Value("b")).Value, 5);
    // Element names match in any case, but keys are compared exactly, so "A" is not "a".
    EXPECT_FALSE(m.HasKey("A"));
    // With five entries the valid indexes are 0 to 4.
    EXPECT_THROW(m.Key(5), rt::OutOfBoundsException);

    // Keys holding nothing are left out when the map is written again.
    std::string again = TransportManager::Save(m);
    EXPECT_EQ(again.find("foreign"), std::string::npos);
    EXPECT_EQ(again.find("novalue"), std::string::npos);
    // The three keys left are a, swapped and b, the ones that hold values.
    EXPECT_EQ(As<TransportableDictionary>(Decode(again), kTransportDictionary).Count(), 3);
}

TEST(TransportManager, ListOperationsAndForeignSlots) {
    auto item = DecodeElement("<array><string>One</string><gadget/><integer>2</integer>"
                              "<string>two</string></array>");
    // As returns a const reference, but the array is owned non-const by item, so removing the
    // const for the edits below is well defined.
    auto& l = const_cast<TransportableArray&>(As<TransportableArray>(item, kTransportArray));
    ASSERT_EQ(l.Count(), 4);
    EXPECT_EQ(l.Item(1), nullptr);   // the foreign element leaves an empty slot
    // HasString ignores letter case: "ONE" matches "One" and "Two" matches "two".
    EXPECT_TRUE(l.HasString("ONE"));
    EXPECT_TRUE(l.HasString("Two"));
    EXPECT_FALSE(l.HasString("2"));   // an integer slot is no text
    // The empty slot is skipped when writing, so the foreign element name does not reappear.
    EXPECT_EQ(TransportManager::Save(l).find("gadget"), std::string::npos);
    // Removing index 0 moves later items down: the empty slot goes to 0 and the integer to 1.
    l.Remove(0);
    ASSERT_EQ(l.Count(), 3);
    EXPECT_EQ(l.Item(1)->Type(), kTransportInteger);
    // SetItem fills the empty slot now at index 0.
    l.SetItem(0, std::make_unique<TransportableString>("zero"));
    EXPECT_TRUE(l.HasString("zero"));
    // Index 3 equals Count() after the removal, so it is one past the end.
    EXPECT_THROW(l.Item(3), rt::OutOfBoundsException);
    EXPECT_THROW(l.Item(-1), rt::OutOfBoundsException);
    EXPECT_THROW(l.Remove(3), rt::OutOfBoundsException);
}

TEST(TransportManager, DecodingStartsFromDocumentRootOrItem) {
    const std::string text = TransportManager::Save(*WorkedExample("/"));
    rt::XmlDocument doc;
    ASSERT_TRUE(rt::XmlLoadString(doc, text));
    rt::XmlNode root = doc.document_element();
    ASSERT_STREQ(root.name(), "TransportableItem");
    // The three starting points are the document itself, its root element and the root's first
    // child, which is the map; each must give back the same text.
    for (rt::XmlNode start : {rt::XmlNode(doc), root, root.first_child()}) {
        auto item = TransportManager::DecodeTransportableItem(start);
        ASSERT_TRUE(item);
        EXPECT_EQ(TransportManager::Save(*item), text);
    }
    // Nothing to decode: no node, a root without children, a foreign root or item.
    EXPECT_EQ(TransportManager::DecodeTransportableItem(rt::XmlNode()), nullptr);
    // A root holding only whitespace counts as having no children, and a root or item with a name
    // the decoder does not know yields null.
    for (const char* xml : {"<TransportableItem/>", "<TransportableItem>\n  \n</TransportableItem>",
                            "<TransportableItem><widget/></TransportableItem>", "<plist><dict/></plist>"}) {
        EXPECT_EQ(Decode(xml), nullptr) << xml;
    }
}

TEST(TransportManager, ReindentedDocumentReadsTheSame) {
    const std::string compact = TransportManager::Save(*WorkedExample("/"));
    rt::XmlDocument doc;
    ASSERT_TRUE(rt::XmlLoadString(doc, compact));
    // The same document as an indenting tool would print it, with CR LF line ends.
    std::string indented = rt::XmlToString(doc, "    ");
    std::string crlf;
    // Every LF becomes CR LF, so the reader also has to ignore carriage returns between elements.
    for (char c : indented) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    // Without this check the test would pass trivially if indenting left the text unchanged.
    ASSERT_NE(crlf, compact);
    auto item = Decode(crlf);
    ASSERT_TRUE(item);
    // Saving what was read gives the compact form again, so the whitespace nodes added by
    // indenting did not become values.
    EXPECT_EQ(TransportManager::Save(*item), compact);
}

TEST(TransportManager, DeepTreesAreCutOffInsteadOfExhaustingTheStack) {
    // A document built in code (no parser limit) nesting lists far deeper than any file may.
    rt::XmlDocument doc;
    rt::XmlNode node = doc.append_child("TransportableItem");
    // Far beyond any depth the decoder keeps, so a recursive reader without a limit would exhaust
    // the stack here.
    const int levels = 200000;
    for (int i = 0; i < levels; ++i) node = node.append_child("array");
    // A result is still expected: the decoder keeps the nesting up to its limit instead of
    // failing.
    auto item = TransportManager::DecodeTransportableItem(doc);
    ASSERT_TRUE(item);
    int depth = 0;
    // Follows the first item of each array downwards, counting arrays until one is empty.
    for (TransportableItem* p = item.get(); p; ++depth) {
        auto* a = dynamic_cast<TransportableArray*>(p);
        ASSERT_TRUE(a);
        p = a->Count() ? a->Item(0) : nullptr;
    }
    // The cut-off has to be deeper than 100 levels and no deeper than rt::kXmlMaxDepth plus one.
    EXPECT_GT(depth, 100);
    EXPECT_LE(depth, rt::kXmlMaxDepth + 1);

    // The same through the parser is refused before decoding starts.
    std::string deep;
    // The same 200000 levels written as text: all opening tags first, then all closing tags.
    for (int i = 0; i < levels; ++i) deep += "<array>";
    for (int i = 0; i < levels; ++i) deep += "</array>";
    rt::XmlDocument parsed;
    std::string error;
    EXPECT_FALSE(rt::XmlLoadString(parsed, "<TransportableItem>" + deep + "</TransportableItem>", &error));
    // The parser's refusal has to name the depth, with "deeper" in its message.
    EXPECT_NE(error.find("deeper"), std::string::npos) << error;
}

TEST(TransportManager, ScratchElementsDoNotPileUp) {
    // Save works through the shared document returned by myXMLDoc; the first call happens before
    // counting, so any one-time setup is already done.
    auto d = WorkedExample("/");
    TransportManager::Save(*d);
    size_t before = 0;
    for (auto n = TransportManager::myXMLDoc().first_child(); n; n = n.next_sibling()) ++before;
    // A hundred further saves must not add top-level children to that document.
    for (int i = 0; i < 100; ++i) TransportManager::Save(*d);
    size_t after = 0;
    for (auto n = TransportManager::myXMLDoc().first_child(); n; n = n.next_sibling()) ++after;
    EXPECT_EQ(after, before);
    // Zero, not just unchanged, so every Save removes all the scratch elements it made.
    EXPECT_EQ(after, 0u);
}
