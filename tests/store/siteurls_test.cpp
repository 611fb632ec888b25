// The URL store on a real project file: scope, duplicates, exclusion, fetch results, the
// messages to the receiver, and the rule list written into and read from the file.
#include <cstdlib>
#include <functional>
#include <ctime>
#include <map>
#include <random>

#include "app/core/RuntimeExceptionPlus.h"
#include "platform/runtime/EventLoop.h"
#include "platform/runtime/RuntimeException.h"
#include "platform/runtime/Thread.h"
#include "crawler/core/NormalURL.h"
#include "store/LinkFilter.h"
#include "store/SiteURLS.h"
#include "StoreTestSupport.h"

using storetest::Exec;
using storetest::Peek;
using V = std::vector<std::string>;

namespace {

std::shared_ptr<LinkFilter> rule(int action, int condition, const std::string& value, const std::string& column,
                                 const std::string& assignment = "") {
    auto f = std::make_shared<LinkFilter>();
    f->AddFilter(action, condition, value, column, assignment);
    return f;
}

class URLStore : public storetest::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        store = std::make_unique<SiteURLS>();
        store->NewDB("site", Folder());
        ASSERT_EQ(store->LastErrorCode, 0);
        store->mMessage = &recv;
    }
    // Rows of the store's own connection, columns joined by "|".
    V rows(const std::string& sql) {
        V out;
        auto rs = store->SQLSelect(sql);
        for (; rs && !rs->EOF_(); rs->MoveNext()) {
            std::string row;
            for (int i = 1; i <= rs->FieldCount(); ++i)
                row += (i > 1 ? "|" : "") + (rs->IdxField(i).IsNull() ? "NULL" : rs->IdxField(i).StringValue());
            out.push_back(row);
        }
        return out;
    }
    V links() { return rows("SELECT link FROM linksinfo ORDER BY _rowid"); }

    // A scan's work on a store of its own in project `name`, started for http://a.b/, with or
    // without the addresses kept in memory; committed and closed. The messages it sent.
    std::vector<std::pair<std::string, std::string>> scanStore(const std::string& name, bool keepKeys,
                                                                const std::function<void(SiteURLS&)>& work) {
        SiteURLS s;
        s.NewDB(name, Folder());
        EXPECT_EQ(s.LastErrorCode, 0);
        storetest::Receiver r;
        s.mMessage = &r;
        if (keepKeys) s.KeepLinkKeys();
        s.AddBaseURL("http://a.b/");
        work(s);
        s.CommitDB();
        s.CloseDB();
        return r.Got;
    }
    // Both projects hold the same rows in both tables.
    void expectSameRows(const std::string& one, const std::string& other) {
        for (const char* sql : {"SELECT _rowid, link, checked, resultcode FROM linksinfo ORDER BY _rowid",
                                "SELECT linkid, referrer, position FROM links ORDER BY _rowid"}) {
            SCOPED_TRACE(sql);
            EXPECT_EQ(Peek(ProfilePath(one), sql), Peek(ProfilePath(other), sql));
        }
    }

    storetest::Receiver recv;
    std::unique_ptr<SiteURLS> store;
};

}  // namespace

TEST_F(URLStore, ScopeFollowsTheStartURL) {
    const std::string bu = "http://www.b\xC3\xBC" "cher.test";
    struct {
        std::string start, offered;
        std::string row;   // the row recorded; empty: nothing recorded
    } cases[] = {
        {"http://a.b/docs/", "http://a.b/docs/x.html", "http://www.a.b/docs/x.html"},
        {"http://a.b/docs/", "http://www.a.b/DOCS/y.html", "http://www.a.b/DOCS/y.html"},
        {"http://a.b/docs/", "http://www.a.b/about.html", ""},
        {"http://a.b/docs/", "http://shop.a.b/docs/x.html", ""},
        {"http://a.b/docs", "http://www.a.b/docs2/z.html", "http://www.a.b/docs2/z.html"},   // a plain text prefix
        {"http://a.b/", "http://www.a.b/page.html", "http://www.a.b/page.html"},
        {"http://a.b/", "http://www.a.b?q=1", "http://www.a.b/?q=1"},
        {"http://a.b/", "http://www.a.b/x.html#top", "http://www.a.b/x.html"},
        // Another port of the site's host is another server: a sitemap lists its own only.
        {"http://a.b/", "http://www.a.b:8080/x.html", ""},
        {"http://a.b/", "http://www.a.b:8080", ""},
        {"http://www.port.test/", "http://www.port.test:8080/other.html", ""},
        {"http://a.b/docs/", "http://www.a.b:8080/docs/x.html", ""},
        {"http://a.b/", "http://www.a.bc/", ""},
        // A prefix that ends at the host admits no other host.
        {"http://a.b/", "http://www.a.b.other.example/x.html", ""},
        {"http://a.b/", "http://www.a.b:x@other.example/x.html", ""},
        {"http://a.b/", "http://www.a.b:80@other.example/", ""},
        {"http://a.b/", "https://www.a.b/x.html", ""},
        {"http://a.b/", "mailto:me@a.b", ""},
        {"https://a.b/", "https://a.b/x.html", ""},   // the prefix always begins "http://"
        // Every spelling of the site's address is the site, recorded as the start spells it:
        // scheme and host in any case, the default or an empty port, needless escapes, dot
        // segments, an empty path.
        {"http://a.b/", "HTTP://WWW.A.B/Page.html", "http://www.a.b/Page.html"},
        {"http://a.b/", "http://www.a.b:80/x.html", "http://www.a.b/x.html"},
        {"http://a.b/", "http://www.a.b:/x", "http://www.a.b/x"},
        {"http://a.b/", "http://www.a.b:080/%7Euser/c%2Dapi/./a/../b.html", "http://www.a.b/~user/c-api/b.html"},
        {"http://a.b/docs/", "http://www.a.b:80/docs/x.html", "http://www.a.b/docs/x.html"},
        {"http://a.b/docs/", "http://www.a.b/docs/../x.html", ""},
        {"http://WWW.A.B/", "http://www.a.b/x.html", "http://WWW.A.B/x.html"},
        {"http://www.a.b:80/", "http://www.a.b/x.html", "http://www.a.b:80/x.html"},
        {"http://www.a.b:80/", "http://www.a.b:8080/x.html", ""},
        {"http://www.a.b:8080/", "http://www.a.b:08080/x.html", "http://www.a.b:8080/x.html"},
        {"http://www.a.b:8080/", "http://www.a.b/x.html", ""},
        // Escapes are written in upper case; characters beyond ASCII as themselves, but an
        // escaped byte that is no character (Latin-1, a C1 control) stays escaped.
        {"http://a.b/", "http://www.a.b/caf%c3%a9.html?q=%e9&r=%C2%85", "http://www.a.b/caf\xC3\xA9.html?q=%E9&r=%C2%85"},
        {"http://a.b/", "http://www.a.b/caf\xC3\xA9 x.html", "http://www.a.b/caf\xC3\xA9%20x.html"},
        {"http://a.b/", "http://www.a.b/caf\xE9.html", "http://www.a.b/caf%E9.html"},
        // An international host in any of its spellings: Unicode, IDNA, percent-encoded UTF-8.
        {bu + "/", "http://www.xn--bcher-kva.test/b.html", bu + "/b.html"},
        {bu + "/", "http://www.b%C3%BC" "cher.test/c.html", bu + "/c.html"},
        {bu + "/docs/", "http://WWW.XN--BCHER-KVA.test/docs/d.html", bu + "/docs/d.html"},
        {bu + "/docs/", "http://www.xn--bcher-kva.test/e.html", ""},
        {"http://www.xn--bcher-kva.test/", "http://www.b\xC3\x9C" "cher.test/f.html", "http://www.xn--bcher-kva.test/f.html"},
        {"http://www.xn--bcher-kva.test/", "http://www.b%c3%bc" "cher.test:80/g.html",
         "http://www.xn--bcher-kva.test/g.html"},
        {"http://www.xn--bcher-kva.test/", "http://www.b%c3%bc" "cher.test:8080/g.html", ""},
        {"http://www.xn--bcher-kva.test/", "http://www.b\xC3\xBC" "cher.test.other.example/", ""},
        {"http://www.xn--bcher-kva.test/", "http://www.bucher.test/h.html", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start + " / " + c.offered);
        SiteURLS s;
        s.NewDB("scope", Folder());
        storetest::Receiver r;
        s.mMessage = &r;
        s.AddBaseURL(c.start);
        size_t before = r.Got.size();
        s.AddURLToCheck(c.offered, "http://www.a.b/", 10);
        EXPECT_EQ(s.InScope(mURLs::AddWWWToURL(c.offered)), !c.row.empty());
        EXPECT_EQ(r.Got.size() > before, !c.row.empty());
        auto rs = s.SQLSelect("SELECT link FROM linksinfo WHERE _rowid > 1");
        ASSERT_TRUE(rs);
        EXPECT_EQ(rs->EOF_() ? std::string() : rs->IdxField(1).StringValue(), c.row);
    }
    // An https start URL records nothing at all, not even itself.
    SiteURLS s;
    s.NewDB("https", Folder());
    storetest::Receiver r;
    s.mMessage = &r;
    s.AddBaseURL("https://a.b/");
    EXPECT_TRUE(r.Got.empty());
    EXPECT_EQ(s.DomainFilter, "http://www.a.b");
}

// However a link of the site is written, its row is one spelling of the same page (the same
// normal form), and offering the row itself finds that row again.
TEST_F(URLStore, EachLinkIsRecordedUnderARowOfTheSamePage) {
    store->AddBaseURL("http://www.a.b/");
    static const char* const kPieces[] = {"/", "/", "a", "B", ".", "..", "./", "../", "%7E", "%41", "%2F", "%2e",
                                          "%c3%a9", "\xC3\xA9", "\xE9", "?", "=", "&", "#", " ", "\\", "~", "-", "%"};
    std::mt19937 random(20261215);
    std::map<std::string, std::string> rowOf;
    for (int n = 0; n < 3000; ++n) {
        std::string link = n % 3 == 0 ? "HTTP://WWW.A.B:80" : n % 3 == 1 ? "http://www.a.b:" : "http://www.a.b";
        link += n % 4 ? "/" : "?";
        for (int length = random() % 10; length > 0; --length) link += kPieces[random() % std::size(kPieces)];
        SCOPED_TRACE(link);
        recv.Got.clear();
        store->AddURLToCheck(link, "http://www.a.b/", n);
        ASSERT_FALSE(recv.Got.empty());
        const std::string row = recv.Got.back().second;
        const std::string normal = mURLs::NormalForm(row);
        EXPECT_EQ(normal, mURLs::NormalForm(link.substr(0, link.find('#'))));
        // One page, one row, whichever spelling came first.
        EXPECT_EQ(rowOf.emplace(normal, row).first->second, row);
        recv.Got.clear();
        store->AddURLToCheck(row, "http://www.a.b/", n);
        ASSERT_EQ(recv.Got.size(), 2u);
        EXPECT_EQ(recv.Got.front(), (std::pair<std::string, std::string>{CrawlMessage::kURLChecked, row}));
    }
}

TEST_F(URLStore, NewAndKnownURLsAreRecordedOnceWithEveryOccurrence) {
    store->AddBaseURL("http://a.b/");
    EXPECT_EQ(store->Domain, "a.b");
    EXPECT_EQ(store->DomainFilter, "http://www.a.b");
    store->AddURLToCheck("http://a.b/docs/page.html", "http://www.a.b/", 120);
    store->AddURLToCheck("http://www.a.b/docs/page.html", "http://www.a.b/other.html", 7);
    store->AddURLToCheck("http://www.a.b/docs/Page.html", "http://www.a.b/", 300);   // case counts here

    using M = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(recv.Got, (M{{CrawlMessage::kUniqueURLAdded, "http://www.a.b/"},
                           {CrawlMessage::kURLAdded, "http://www.a.b/"},
                           {CrawlMessage::kUniqueURLAdded, "http://www.a.b/docs/page.html"},
                           {CrawlMessage::kURLAdded, "http://www.a.b/docs/page.html"},
                           {CrawlMessage::kURLChecked, "http://www.a.b/docs/page.html"},
                           {CrawlMessage::kURLAdded, "http://www.a.b/docs/page.html"},
                           {CrawlMessage::kUniqueURLAdded, "http://www.a.b/docs/Page.html"},
                           {CrawlMessage::kURLAdded, "http://www.a.b/docs/Page.html"}}));
    EXPECT_EQ(rows("SELECT link, filename, parentdir, checked, typeid, modified, priority, frequency, resultcode, "
                   "description, title FROM linksinfo ORDER BY _rowid"),
              (V{"http://www.a.b/|||0|1|0|0|0|NULL|NULL|NULL",
                 "http://www.a.b/docs/page.html|page.html|docs|0|1|0|0|0|NULL|NULL|NULL",
                 "http://www.a.b/docs/Page.html|Page.html|docs|0|1|0|0|0|NULL|NULL|NULL"}));
    EXPECT_EQ(rows("SELECT linkid, referrer, position FROM links ORDER BY _rowid"),
              (V{"1||0", "2|http://www.a.b/|120", "2|http://www.a.b/other.html|7", "3|http://www.a.b/|300"}));

    // Nothing is committed by the store itself; the crawl commits.
    EXPECT_EQ(Peek(ProfilePath(), "SELECT count(*) FROM linksinfo").front().rfind("<error>", 0), 0u);
    store->CommitDB();
    EXPECT_EQ(Peek(ProfilePath(), "SELECT count(*) FROM linksinfo"), V{"3"});
}

TEST_F(URLStore, UrlLengthLimitIs2048Characters) {
    store->AddBaseURL("http://a.b/");
    const std::string base = "http://www.a.b/";
    std::string atLimit = base + std::string(2048 - base.size(), 'x');
    std::string overLimit = atLimit + "y";
    // Characters, not bytes: 2048 characters with a two-byte one among them are still fine.
    std::string wide = base + "\xC3\xA9" + std::string(2048 - base.size() - 1, 'z');
    // Too long as it comes, though its normal form would be short: dropped before that is
    // worked out.
    std::string climbing = base;
    for (int i = 0; i < 500; ++i) climbing += "x/../";
    climbing += "p.html";
    store->AddURLToCheck(atLimit, "", 0);
    store->AddURLToCheck(overLimit, "", 0);
    store->AddURLToCheck(wide, "", 0);
    store->AddURLToCheck(climbing, "", 0);
    EXPECT_EQ(links(), (V{base, atLimit, wide}));
    EXPECT_TRUE(Alerts->Shown.empty());
}

TEST_F(URLStore, DoNotAddRulesExcludeNewURLsFromTheScanStart) {
    GLOBALS::Filters.push_back(rule(FilterAction::DoNotAdd, FilterCondition::EndsWith, ".pdf", "filename"));
    GLOBALS::Filters.push_back(rule(FilterAction::SetPriority, FilterCondition::Contains, "/", "link", "priority = '1.0'"));
    GLOBALS::Filters.push_back(rule(FilterAction::DoNotAdd, FilterCondition::Is, "priv'ate", "parentdir"));
    store->AddBaseURL("http://a.b/");
    EXPECT_EQ(store->UpdateSQLWhere, " filename LIKE '%.pdf' OR  parentdir = 'priv''ate'");
    // A rule added during the scan does not act on it.
    GLOBALS::Filters.push_back(rule(FilterAction::DoNotAdd, FilterCondition::Contains, "late", "link"));

    recv.Got.clear();
    store->AddURLToCheck("http://www.a.b/files/a.pdf", "http://www.a.b/", 1);
    store->AddURLToCheck("http://www.a.b/priv'ate/x.html", "http://www.a.b/", 2);
    store->AddURLToCheck("http://www.a.b/late.html", "http://www.a.b/", 3);
    store->AddURLToCheck("http://www.a.b/files/a.pdf", "http://www.a.b/late.html", 4);
    using namespace CrawlMessage;
    EXPECT_EQ(recv.Names(), (V{kURLAdded, kURLAdded, kUniqueURLAdded, kURLAdded, kURLChecked, kURLAdded}));
    EXPECT_EQ(rows("SELECT link, checked FROM linksinfo ORDER BY _rowid"),
              (V{"http://www.a.b/|0", "http://www.a.b/files/a.pdf|-1", "http://www.a.b/priv'ate/x.html|-1",
                 "http://www.a.b/late.html|0"}));
    EXPECT_EQ(rows("SELECT count(*) FROM links WHERE linkid = 2"), V{"2"});
    EXPECT_TRUE(Alerts->Shown.empty());
}

TEST_F(URLStore, ARuleThatMatchesTheStartURLExcludesIt) {
    GLOBALS::Filters.push_back(rule(FilterAction::DoNotAdd, FilterCondition::StartsWith, "HTTP://WWW.A.B", "link"));
    store->AddBaseURL("http://a.b/");
    EXPECT_EQ(recv.Names(), V{CrawlMessage::kURLAdded});
    EXPECT_EQ(rows("SELECT checked FROM linksinfo"), V{"-1"});
}

TEST_F(URLStore, FetchResultsAreRecordedAndReportedOnlyWhenTheyReachTheRow) {
    store->AddBaseURL("http://a.b/");
    store->AddURLToCheck("http://www.a.b/late.html", "", 0);
    store->AddURLToCheck("http://www.a.b/bad-date.html", "", 0);
    store->AddURLToCheck("http://www.a.b/failed.html", "", 0);
    recv.Got.clear();

    // The day of a Last-Modified date is the day in UTC, wherever the program runs.
    {
        testenv::Finally zone([] { tzset(); });   // once TZ is back
        testenv::ScopedEnv tz("TZ", "Pacific/Kiritimati");   // UTC+14: a local reading would give the next day
        tzset();
        store->SETCheckedURL("http://www.a.b/", 200, "Sun, 06 Nov 1994 08:49:37 GMT");
        store->SETCheckedURL("http://www.a.b/late.html", 301, "Sun, 06 Nov 1994 23:59:59 GMT");
    }
    store->SETCheckedURL("http://www.a.b/bad-date.html", 404, "sometime last week");
    store->SETCheckedURL("http://www.a.b/failed.html", FetchStatus::NetworkError, "");
    store->SETCheckedURL("http://www.a.b/never-offered.html", 200, "");   // no row: nothing to report

    EXPECT_EQ(recv.Names(), V(4, CrawlMessage::kUniqueURLChecked));
    EXPECT_EQ(recv.Got.back().second, "http://www.a.b/failed.html");
    EXPECT_EQ(rows("SELECT link, checked, resultcode, modified FROM linksinfo ORDER BY _rowid"),
              (V{"http://www.a.b/|2|200|1994-11-06", "http://www.a.b/late.html|2|301|1994-11-06",
                 "http://www.a.b/bad-date.html|2|404|0", "http://www.a.b/failed.html|2|-2|0"}));
    EXPECT_EQ(store->LastErrorCode, 0);
    EXPECT_TRUE(Alerts->Shown.empty());
}

TEST_F(URLStore, AFailedFetchUpdateIsShownAndNotReported) {
    store->AddBaseURL("http://a.b/");
    store->CommitDB();
    store->SQLExecute("CREATE TRIGGER frozen BEFORE UPDATE ON linksinfo BEGIN SELECT RAISE(ABORT, 'row is frozen'); END");
    recv.Got.clear();
    store->SETCheckedURL("http://www.a.b/", 200, "");
    EXPECT_TRUE(recv.Got.empty());
    EXPECT_EQ(store->LastErrorCode, 19);
    EXPECT_EQ(Alerts->Texts(), V{"An Error Occurred During the Operation\n\nrow is frozen"});
    EXPECT_EQ(rows("SELECT checked, resultcode FROM linksinfo"), V{"0|NULL"});
}

TEST_F(URLStore, DatabaseFailuresWhileOfferingAreShownAndTheLinkIsDropped) {
    store->AddBaseURL("http://a.b/");
    GLOBALS::Filters.push_back(rule(FilterAction::DoNotAdd, FilterCondition::Contains, "x", "link"));
    store->AddBaseURL("http://a.b/");   // rebuilds the condition
    store->SQLExecute("CREATE TRIGGER noexclude BEFORE UPDATE ON linksinfo BEGIN SELECT RAISE(ABORT, 'no'); END");
    recv.Got.clear();
    store->AddURLToCheck("http://www.a.b/x.html", "", 0);
    EXPECT_EQ(recv.Names(), V{CrawlMessage::kURLAdded});   // not announced when the exclusion could not run
    ASSERT_EQ(Alerts->Texts().size(), 1u);
    EXPECT_EQ(Alerts->Texts()[0],
              "no\nUPDATE linksinfo SET checked = -1 WHERE _rowid = 2 AND ( link LIKE '%x%')");
    EXPECT_EQ(Alerts->Beeps(), 1);

    store->SQLExecute("DROP TABLE links");
    store->AddURLToCheck("http://www.a.b/z.html", "", 0);
    EXPECT_EQ(Alerts->Texts().back(), "no such table: links");
}

TEST_F(URLStore, DerivedColumns) {
    struct {
        const char *url, *file, *dir;
    } cases[] = {
        {"http://www.a.b/docs/page.html", "page.html", "docs"},
        {"http://www.a.b/page.html", "page.html", ""},
        {"http://www.a.b/docs/", "", "docs"},
        {"http://www.a.b", "", ""},
        {"http://shop.a.b/x.html", "x.html", "shop.a.b"},
        {"http://www.a.b/q?u=a/b", "b", "q?u=a"},
        {"http://WWW.A.B/Page.html", "Page.html", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SiteURLS::GetURLFileName(c.url), c.file) << c.url;
        EXPECT_EQ(SiteURLS::GetURLParentDir(c.url), c.dir) << c.url;
    }
}

TEST_F(URLStore, RulesRoundTripThroughTheProjectFile) {
    GLOBALS::Filters.push_back(rule(FilterAction::DoNotAdd, FilterCondition::Contains, "it's", "link"));
    GLOBALS::Filters.push_back(rule(FilterAction::SetPriority, FilterCondition::EndsWith, ".html", "filename", "priority = '0.8'"));
    GLOBALS::Filters.push_back(rule(FilterAction::SetModified, FilterCondition::Is, "docs", "parentdir", "modified = ''"));
    store->SaveFilters();
    EXPECT_EQ(store->LastErrorCode, 0);
    // Committed: a second connection sees the rows.
    EXPECT_EQ(Peek(ProfilePath(), "SELECT actionID, filterID, filterString, columnName, actionString FROM filters "
                                  "ORDER BY _rowid"),
              (V{"1|3|it's|link|", "2|6|.html|filename|priority = '0.8'", "4|1|docs|parentdir|modified = ''"}));

    auto saved = GLOBALS::Filters;
    GLOBALS::Filters.clear();
    SiteURLS opened;
    opened.NewDB(rt::FolderItem(ProfilePath()));
    opened.SQLExecute("SELECT * FROM nowhere");   // an earlier failure ...
    opened.ReadFilters();
    EXPECT_EQ(opened.LastErrorCode, 0);           // ... is forgotten once the rules are read
    ASSERT_EQ(GLOBALS::Filters.size(), saved.size());
    for (size_t i = 0; i < saved.size(); ++i) {
        const LinkFilter &a = *saved[i], &b = *GLOBALS::Filters[i];
        EXPECT_EQ(std::tie(a.TypeID, a.pFilterID, a.FilterString, a.ColumnName, a.ActionSQL, a.SQLExtension),
                  std::tie(b.TypeID, b.pFilterID, b.FilterString, b.ColumnName, b.ActionSQL, b.SQLExtension));
    }
    // Reading appends; it does not empty the list first.
    opened.ReadFilters();
    EXPECT_EQ(GLOBALS::Filters.size(), 2 * saved.size());

    // An empty list leaves the table empty, and reading it appends nothing.
    GLOBALS::Filters.clear();
    store->SaveFilters();
    EXPECT_EQ(Peek(ProfilePath(), "SELECT count(*) FROM filters"), V{"0"});
    opened.ReadFilters();
    EXPECT_TRUE(GLOBALS::Filters.empty());
}

TEST_F(URLStore, AFailedRuleRewriteLeavesTheOldRules) {
    GLOBALS::Filters.push_back(rule(FilterAction::DoNotAdd, FilterCondition::Contains, "old", "link"));
    store->SaveFilters();
    store->SQLExecute("CREATE TRIGGER refuse BEFORE INSERT ON filters WHEN NEW.filterString = 'refused' "
                      "BEGIN SELECT RAISE(ABORT, 'refused by the file'); END");
    GLOBALS::Filters.clear();
    GLOBALS::Filters.push_back(rule(FilterAction::DoNotAdd, FilterCondition::Contains, "new", "link"));
    GLOBALS::Filters.push_back(rule(FilterAction::DoNotAdd, FilterCondition::Contains, "refused", "link"));
    store->SaveFilters();
    EXPECT_EQ(store->LastErrorCode, 19);
    EXPECT_EQ(Alerts->Texts().back(), "An Error Occurred During the Operation\n\nrefused by the file");
    store->CloseDB();
    EXPECT_EQ(Peek(ProfilePath(), "SELECT filterString FROM filters"), V{"old"});
}

TEST_F(URLStore, ManyUnreadableRulesGiveOneBoxWithTheirCount) {
    store->CommitDB();
    Exec(ProfilePath(),
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
         "INSERT INTO filters (actionID, filterID, filterString, columnName, actionString) "
         "SELECT 1, 3, 'x' || i, 'bad' || i, '' FROM n");
    Exec(ProfilePath(), "INSERT INTO filters (actionID, filterID, filterString, columnName, actionString) "
                        "VALUES (1, 3, 'kept', 'link', '')");
    SiteURLS opened;
    opened.NewDB(rt::FolderItem(ProfilePath()));
    opened.ReadFilters();
    ASSERT_EQ(Alerts->Texts().size(), 1u);
    EXPECT_EQ(Alerts->Texts()[0],
              "Filters Could not be Read\n\n20000 filters name columns that a filter cannot test (only link, filename "
              "and parentdir can be tested), the first of them \"bad1\". These filters were skipped.");
    ASSERT_EQ(GLOBALS::Filters.size(), 1u);
    EXPECT_EQ(GLOBALS::Filters[0]->FilterString, "kept");
    EXPECT_EQ(opened.LastErrorCode, 0);

    // A single one keeps the box that names it.
    Exec(ProfilePath(), "DELETE FROM filters WHERE columnName <> 'bad7' AND columnName <> 'link'");
    GLOBALS::Filters.clear();
    opened.ReadFilters();
    ASSERT_EQ(Alerts->Texts().size(), 2u);
    EXPECT_EQ(Alerts->Texts()[1].rfind("A Filter Could not be Read\n\nThe filter names the column \"bad7\"", 0), 0u)
        << Alerts->Texts()[1];
    EXPECT_EQ(GLOBALS::Filters.size(), 1u);
}

TEST_F(URLStore, AHostileColumnNameInTheFileChangesNothing) {
    store->CommitDB();
    Exec(ProfilePath(),
         "INSERT INTO filters (actionID, filterID, filterString, columnName, actionString) VALUES "
         "(1, 1, 'x', 'link', ''),"
         "(1, 9, '', '1=1 OR link', ''),"
         "(1, 9, '', 'link IS NOT NULL); DROP TABLE links; --', ''),"
         "(2, 1, 'y', 'checked', 'priority = ''1.0'''),"
         "(1, 3, 'z', 'FILENAME', '')");
    SiteURLS opened;
    opened.NewDB(rt::FolderItem(ProfilePath()));
    opened.ReadFilters();
    ASSERT_EQ(Alerts->Texts().size(), 1u);
    EXPECT_EQ(Alerts->Texts()[0].rfind("Filters Could not be Read\n\n3 filters name columns that a filter cannot test", 0), 0u)
        << Alerts->Texts()[0];
    EXPECT_NE(Alerts->Texts()[0].find("the first of them \"1=1 OR link\""), std::string::npos) << Alerts->Texts()[0];
    EXPECT_EQ(opened.LastErrorCode, 0);
    ASSERT_EQ(GLOBALS::Filters.size(), 2u);
    EXPECT_EQ(GLOBALS::Filters[0]->SQLExtension, " link = 'x'");
    EXPECT_EQ(GLOBALS::Filters[1]->SQLExtension, " FILENAME LIKE '%z%'");
    opened.CloseDB();

    // A scan with the rules that were read: everything is recorded as usual, nothing else.
    store.reset();
    SiteURLS scan;
    scan.NewDB("site", Folder());
    scan.mMessage = &recv;
    scan.SaveFilters();
    scan.AddBaseURL("http://a.b/");
    scan.AddURLToCheck("http://www.a.b/page.html", "", 0);
    scan.CommitDB();
    EXPECT_EQ(Peek(ProfilePath(), "SELECT link || '|' || checked FROM linksinfo ORDER BY _rowid"),
              (V{"http://www.a.b/|0", "http://www.a.b/page.html|0"}));
    EXPECT_EQ(Peek(ProfilePath(), "SELECT count(*) FROM links"), V{"2"});
    EXPECT_EQ(Peek(ProfilePath(), "SELECT count(*) FROM sqlite_master WHERE type = 'table'"), V{"4"});
}

TEST_F(URLStore, BoxesRaisedOnTheCrawlThreadArePostedToTheMainFlow) {
    store->AddBaseURL("http://a.b/");
    store->SQLExecute("DROP TABLE links");
    size_t shownDuringCall = 99;
    bool done = false;
    struct Body : rt::Thread {
        std::function<void()> fn;
        void Run() override { fn(); }
    } thread;
    thread.fn = [&] {
        store->AddURLToCheck("http://www.a.b/x.html", "", 0);
        shownDuringCall = Alerts->Shown.size();
        done = true;
    };
    Alerts->Shown.clear();
    thread.Start();
    ASSERT_TRUE(testenv::WaitFor([&] { return done && Alerts->Shown.size() == 1; }));
    EXPECT_EQ(shownDuringCall, 0u);   // the thread went on; the box came on the main flow
    EXPECT_EQ(Alerts->Texts(), V{"no such table: links"});
}

TEST_F(URLStore, ErrorsRaisedInsideTheStoreCarryItsTrace) {
    struct Throwing : MessageReceiver {
        MessageValue ReceiveMessage(const std::string&, const MessageValue&) override {
            throw rt::NilObjectException("receiver gone");
        }
    } bad;
    store->mMessage = &bad;
    try {
        store->AddBaseURL("http://a.b/");
        FAIL() << "the error was swallowed";
    } catch (const rt::NilObjectException& e) {
        EXPECT_EQ(RuntimeExceptionPlus::stackTrace(e), "\nSiteURLS.AddURLToCheck\nSiteURLS.AddBaseURL");
    }
    // A store without a connection raises the framework's error rather than crashing.
    SiteURLS empty;
    try {
        empty.SETCheckedURL("http://www.a.b/", 200, "");
        FAIL() << "no error";
    } catch (const rt::NilObjectException& e) {
        EXPECT_EQ(RuntimeExceptionPlus::stackTrace(e), "\nSiteURLS.SETCheckedURL");
    }
}

// A scan's store answers "already recorded?" from memory; it must leave exactly what the link
// index would have: the same rows, occurrences, exclusions, fetch results and messages.
TEST_F(URLStore, KeptAddressKeysRecordWhatTheLinkIndexWould) {
    GLOBALS::Filters.push_back(rule(FilterAction::DoNotAdd, FilterCondition::EndsWith, ".pdf", "filename"));
    struct Offer {
        const char* url;
        int position;
    } offers[] = {
        {"http://a.b/x.html", 1},        {"http://www.a.b/x.html", 2},   // one address after the www is added
        {"http://www.a.b/X.html", 3},    {"http://www.a.b/x.html?", 4},  // case and a bare query differ
        {"http://www.a.b/f/a.pdf", 5},   {"http://www.a.b/f/a.pdf", 6},  // excluded, then offered again
        {"http://other.example/", 7},    {"http://www.a.b/", 8},         // out of scope; the start page
        {"http://www.a.b/x.html", 9},
    };
    struct Fetch {
        const char* url;
        int code;
    } fetches[] = {{"http://www.a.b/x.html", 200}, {"http://www.a.b/X.html", 404},
                   {"http://www.a.b/never-offered.html", 200}, {"http://www.a.b/", 301}};

    auto work = [&](SiteURLS& s) {
        for (const auto& o : offers) s.AddURLToCheck(o.url, "http://www.a.b/", o.position);
        for (const auto& f : fetches) s.SETCheckedURL(f.url, f.code, "");
    };
    const auto fromIndex = scanStore("index", false, work);
    const auto fromKeys = scanStore("keys", true, work);
    EXPECT_EQ(fromKeys, fromIndex);
    expectSameRows("keys", "index");
    // The run really recorded something to compare: four addresses, one of them excluded.
    EXPECT_EQ(Peek(ProfilePath("keys"), "SELECT count(*), sum(checked = -1), sum(resultcode = 200) FROM linksinfo"),
              V{"5|1|1"});
}

// Some failures (a full file, an I/O error, no memory) take the whole open transaction with
// them, not just the statement: the rows made since the last commit are gone and their ids are
// handed out again. A store that keeps its addresses in memory must then not go on trusting
// them, or a page is never recorded and another page's row takes its fetch result.
TEST_F(URLStore, AfterALostTransactionTheKeptKeysStillAgreeWithTheLinkIndex) {
    auto pragma = [](SiteURLS& s, const std::string& sql) {
        sqlite3_stmt* st = nullptr;
        long long value = -1;
        if (sqlite3_prepare_v2(s.LinksDb->Handle(), sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            value = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
        return value;
    };
    const std::string site = "http://www.a.b/";
    auto page = [&](const std::string& part, int i) { return site + part + std::to_string(i) + ".html"; };
    int lostFrom = -1;
    auto work = [&](SiteURLS& s) {
        for (int i = 0; i < 20; ++i) s.AddURLToCheck(page("kept", i), site, i);
        s.CommitDB();
        // The file may not grow: new addresses fill the room left, then one fails.
        pragma(s, "PRAGMA max_page_count = " + std::to_string(pragma(s, "PRAGMA page_count")));
        int i = 0;
        for (; i < 100000 && !s.LinksDb->Error(); ++i)
            s.AddURLToCheck(page("lost" + std::string(200, 'x'), i), site, i);
        EXPECT_EQ(s.LinksDb->ErrorCode(), SQLITE_FULL);
        EXPECT_FALSE(s.LinksDb->InTransaction()) << "the failure took the open transaction with it";
        lostFrom = i;
        pragma(s, "PRAGMA max_page_count = 1000000");
        // New addresses get the lost rows' ids; a lost address offered again is new again.
        for (int j = 0; j < 10; ++j) s.AddURLToCheck(page("after", j), site, j);
        s.AddURLToCheck(page("lost" + std::string(200, 'x'), 0), site, 99);
        for (int j = 0; j < 10; ++j) s.SETCheckedURL(page("after", j), 200, "");
        s.SETCheckedURL(page("lost" + std::string(200, 'x'), 1), 404, "");   // no row any more
        s.SETCheckedURL(page("kept", 3), 301, "");
    };
    const auto fromIndex = scanStore("index", false, work);
    const auto fromKeys = scanStore("keys", true, work);
    ASSERT_GT(lostFrom, 1) << "rows were written, and lost, before the file was full";
    EXPECT_EQ(fromKeys, fromIndex);
    expectSameRows("keys", "index");
    EXPECT_EQ(Peek(ProfilePath("keys"),
                   "SELECT count(*), sum(resultcode = 200), sum(resultcode = 404), sum(link LIKE '%lost%') "
                   "FROM linksinfo"),
              V{"32|10|0|1"});
}

TEST(LinkKeysTable, FindsEveryRecordedAddressAcrossGrowthAndNothingElse) {
    LinkKeys keys;
    const int n = 100000;
    auto address = [](int i) { return "http://www.a.b/s" + std::to_string(i % 100) + "/p" + std::to_string(i) + ".html"; };
    for (int i = 1; i <= n; ++i) ASSERT_TRUE(keys.Add(address(i), i));
    EXPECT_EQ(keys.Count(), size_t(n));
    int wrong = 0;
    for (int i = 1; i <= n; ++i) wrong += keys.Find(address(i)) != i;
    EXPECT_EQ(wrong, 0);
    for (int i = n + 1; i <= n + 1000; ++i) wrong += keys.Find(address(i)) != 0;
    EXPECT_EQ(wrong, 0);
    // Recording an address again moves it to its new row; rows beyond 32 bits are refused.
    EXPECT_TRUE(keys.Add(address(7), 12));
    EXPECT_EQ(keys.Find(address(7)), 12);
    EXPECT_EQ(keys.Count(), size_t(n));
    EXPECT_FALSE(keys.Add("http://www.a.b/huge", int64_t{1} << 33));
    EXPECT_FALSE(keys.Add("http://www.a.b/zero", 0));
    EXPECT_EQ(keys.Find("http://www.a.b/huge"), 0);
    keys.Clear();
    EXPECT_EQ(keys.Find(address(1)), 0);
}
