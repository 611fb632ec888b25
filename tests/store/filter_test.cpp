// Filter rules: their SQL, their list texts, what the SQL matches in a real project file, and
// the shared rule list.
#include "store/LinkFilter.h"
#include "store/cDB.h"
#include "StoreTestSupport.h"

namespace {

// The action and condition are the raw numbers given to AddFilter, and the assignment becomes
// ActionSQL. sql is the expected SQLExtension, leading blank included, followed by the two list
// texts.
struct RuleCase {
    int action, condition;
    const char *value, *column, *assignment;
    const char *sql, *conditionText, *actionText;
};

// Going by these cases, conditions 1 to 6 give =, !=, LIKE '%v%', NOT LIKE '%v%', LIKE 'v%' and
// LIKE '%v'. A quote is doubled only in the SQL, so "O'Neil" becomes 'O''Neil'. The label ignores
// the column's case ("FileName" shows as "Filename"), while the SQL keeps it as given.
const RuleCase kRules[] = {
    {1, 1, "http://www.a.b/x", "link", "", " link = 'http://www.a.b/x'", "Full URL is: http://www.a.b/x", "Do Not Add"},
    {2, 2, "x.html", "filename", "priority = '0.5'", " filename != 'x.html'", "Filename is not: x.html",
     "Set priority To: '0.5'"},
    {3, 3, "/blog", "link", "frequency = 'daily'", " link LIKE '%/blog%'", "Full URL contains: /blog",
     "Set frequency To: 'daily'"},
    {4, 4, "tmp", "parentdir", "modified = '2026-01-02'", " parentdir NOT LIKE '%tmp%'",
     "Parent Folder does not contain: tmp", "Set modified To: '2026-01-02'"},
    {1, 5, "http://www.a.b/O'Neil", "link", "", " link LIKE 'http://www.a.b/O''Neil%'",
     "Full URL begins with: http://www.a.b/O'Neil", "Do Not Add"},
    {1, 6, ".pdf", "FileName", "", " FileName LIKE '%.pdf'", "Filename ends with: .pdf", "Do Not Add"},
    {1, 9, "v", "link", "", " link", "Full URL v", "Do Not Add"},
    {2, 1, "v", "link", "priority", " link = 'v'", "Full URL is: v", "Set priority"},
    // A column no rule can test gives no SQL at all, and no label.
    {1, 1, "v", "link = link OR 1", "", "", "is: v", "Do Not Add"},
};

// Builds the rule through AddFilter alone, so every derived field comes from that one call.
LinkFilter make(const RuleCase& c) {
    LinkFilter f;
    f.AddFilter(c.action, c.condition, c.value, c.column, c.assignment);
    return f;
}

}  // namespace

TEST(LinkFilterText, ConditionSQLAndListTexts) {
    for (const RuleCase& c : kRules) {
        SCOPED_TRACE(std::string(c.column) + " " + std::to_string(c.condition) + " " + c.value);
        LinkFilter f = make(c);
        EXPECT_EQ(f.TypeID, c.action);
        EXPECT_EQ(f.pFilterID, c.condition);
        EXPECT_EQ(f.FilterString, c.value);
        EXPECT_EQ(f.ColumnName, c.column);
        EXPECT_EQ(f.ActionSQL, c.assignment);
        EXPECT_EQ(f.SQLExtension, c.sql);
        EXPECT_EQ(f.GetConditionString(), c.conditionText);
        EXPECT_EQ(f.GetActionString(), c.actionText);
    }
}

// ActionValue and ActionColumn read an assignment back. "frequency = 'it''s'" gives the column
// frequency and the value it's, with the doubled quote undone. An empty assignment gives both
// empty.
TEST(LinkFilterText, SetRuleValueAndColumn) {
    struct {
        int action;
        const char *assignment, *value, *column;
    } cases[] = {
        {2, "priority = '0.5'", "0.5", "priority"},
        {3, "frequency = 'it''s'", "it's", "frequency"},
        {4, "modified = ''", "", "modified"},
        {1, "", "", ""},
    };
    for (const auto& c : cases) {
        LinkFilter f;
        f.AddFilter(c.action, 1, "x", "link", c.assignment);
        EXPECT_EQ(f.ActionValue(), c.value) << c.assignment;
        EXPECT_EQ(f.ActionColumn(), c.column) << c.assignment;
    }
}

// Each test gets a new project holding five links whose filename and parentdir come from
// SiteURLSLike.
class LinkFilterMatch : public storetest::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        db.NewDB("site", Folder());
        ASSERT_EQ(db.LastErrorCode, 0);
        // The links cover a quote, Blog against blog, a literal "%25" and the bare site root.
        for (const char* link : {"http://www.a.b/O'Neil/page.html", "http://www.a.b/Blog/one.html",
                                 "http://www.a.b/blog/two.pdf", "http://www.a.b/100%25/x.html", "http://www.a.b/"}) {
            db.SQLExecute("INSERT INTO linksinfo (link, filename, parentdir) VALUES (?, ?, ?)",
                          {std::string(link), SiteURLSLike::file(link), SiteURLSLike::dir(link)});
        }
    }
    // The literal form and the bound form must pick the same rows.
    std::vector<std::string> matches(const LinkFilter& f) {
        std::vector<std::string> literal, bound;
        // Appends SQLExtension straight after WHERE, which relies on its leading blank.
        auto rs = db.SQLSelect("SELECT link FROM linksinfo WHERE" + f.SQLExtension + " ORDER BY _rowid");
        for (; rs && !rs->EOF_(); rs->MoveNext()) literal.push_back(rs->IdxField(1).StringValue());
        std::string sql = "SELECT link FROM linksinfo WHERE";
        rt::SqlParams params;
        // BoundCondition appends the condition to sql with placeholders and fills params. It must
        // report success for every case here.
        EXPECT_TRUE(f.BoundCondition(sql, params));
        auto rs2 = db.SQLSelect(sql + " ORDER BY _rowid", params);
        for (; rs2 && !rs2->EOF_(); rs2->MoveNext()) bound.push_back(rs2->IdxField(1).StringValue());
        EXPECT_EQ(literal, bound) << f.SQLExtension;
        return literal;
    }
    struct SiteURLSLike {
        static std::string file(const std::string& u) { return u.substr(u.rfind('/') + 1); }
        static std::string dir(const std::string& u) {
            size_t last = u.rfind('/'), prev = u.rfind('/', last - 1);
            return u.substr(prev + 1, last - prev - 1);
        }
    };
    cDB db;
};

TEST_F(LinkFilterMatch, RulesMatchTheRowsTheirWordsSay) {
    using V = std::vector<std::string>;
    struct {
        int condition;
        const char *value, *column;
        V expected;
    } cases[] = {
        {1, "http://www.a.b/O'Neil/page.html", "link", V{"http://www.a.b/O'Neil/page.html"}},   // quote kept
        {1, "http://www.a.b/blog/one.html", "link", V{}},                                       // "is" keeps case
        {3, "/BLOG/", "link", V{"http://www.a.b/Blog/one.html", "http://www.a.b/blog/two.pdf"}}, // LIKE ignores it
        {6, ".pdf", "filename", V{"http://www.a.b/blog/two.pdf"}},
        {5, "o'n", "parentdir", V{"http://www.a.b/O'Neil/page.html"}},
        {4, "blog", "parentdir", V{"http://www.a.b/O'Neil/page.html", "http://www.a.b/100%25/x.html", "http://www.a.b/"}},
        {3, "0%2", "link", V{"http://www.a.b/100%25/x.html"}},   // a typed % keeps its pattern meaning
        {2, "http://www.a.b/", "link",
         V{"http://www.a.b/O'Neil/page.html", "http://www.a.b/Blog/one.html", "http://www.a.b/blog/two.pdf",
           "http://www.a.b/100%25/x.html"}},
    };
    for (const auto& c : cases) {
        LinkFilter f;
        f.AddFilter(FilterAction::DoNotAdd, c.condition, c.value, c.column, "");
        EXPECT_EQ(matches(f), c.expected) << f.SQLExtension;
    }
    // A statement that failed inside matches() would leave an error code here.
    EXPECT_EQ(db.LastErrorCode, 0);
}

TEST(FilterList, RemoveAllFiltersEmptiesTheRulesAndTheWindowList) {
    GLOBALS::Filters.push_back(std::make_shared<LinkFilter>());
    GLOBALS::Filters.push_back(std::make_shared<LinkFilter>());
    int cleared = 0;
    // While a clearer is set, each RemoveAllFilters calls it once.
    mFilter::SetFilterListClearer([&] { ++cleared; });
    mFilter::RemoveAllFilters();
    EXPECT_TRUE(GLOBALS::Filters.empty());
    EXPECT_EQ(cleared, 1);
    // With the clearer removed, the second call must not touch the counter, and it still leaves
    // the rules empty.
    mFilter::SetFilterListClearer(nullptr);
    mFilter::RemoveAllFilters();   // without a window list it still empties the rules
    EXPECT_EQ(cleared, 1);
}
