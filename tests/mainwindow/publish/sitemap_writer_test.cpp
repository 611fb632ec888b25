// The sitemap writer on its own: what each stored row becomes in the file, links made into
// valid URIs, the not-set marker left out, the 50,000-entry limit, and a failed save that
// keeps the old file. Every file written is read back and checked against the schema.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "SitemapSchema.h"
#include "crawler/core/NormalURL.h"
#include "mainwindow/SitemapWriter.h"
#include "platform/runtime/Alerts.h"
#include "store/cDB.h"
#include "support/TestEnv.h"

namespace {

struct Row {
    std::string link;
    std::optional<std::string> modified, frequency, priority;   // nothing: NULL in the file
};

class SitemapWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        rt::Alerts::SetBackend(alerts);
        db.NewDB("site", rt::FolderItem(dir.path()));
        ASSERT_EQ(db.LastErrorCode, 0);
    }
    void TearDown() override { rt::Alerts::SetBackend(nullptr); }

    void Insert(const std::vector<Row>& rows) {
        for (const Row& r : rows) {
            auto v = [](const std::optional<std::string>& s) { return s ? rt::SqlValue(*s) : rt::SqlValue(); };
            ASSERT_TRUE(db.SQLExecute(
                "INSERT INTO linksinfo (link, checked, resultcode, typeid, modified, frequency, priority) "
                "VALUES (?, 2, 200, 1, ?, ?, ?)",
                {r.link, v(r.modified), v(r.frequency), v(r.priority)}));
        }
        db.CommitDB();
    }

    // Builds and saves the sitemap of the project's rows; the document as read back from disk.
    SitemapWriter::Counts Write(rt::XmlDocument& back, int* between = nullptr) {
        auto rs = db.SelectLinksForMap();
        EXPECT_TRUE(rs);
        rt::XmlDocument doc;
        SitemapWriter::Counts c = SitemapWriter::Build(doc, *rs, [&] {
            if (between) ++*between;
        });
        std::string error;
        EXPECT_TRUE(SitemapWriter::Save(doc, file(), &error)) << error;
        pugi::xml_parse_result parsed = back.load_file(file().Path().c_str());
        EXPECT_TRUE(parsed) << parsed.description();
        return c;
    }
    rt::FolderItem file() const { return rt::FolderItem(dir / "sitemap.xml"); }

    void ExpectValid() {
        publishtest::Validation v = publishtest::ValidateSitemap(file().Path(), dir.path());
        EXPECT_TRUE(v.valid) << v.output;
    }

    testenv::TempDir dir;
    std::shared_ptr<rt::AlertRecorder> alerts = std::make_shared<rt::AlertRecorder>();
    cDB db;
};

std::vector<std::string> childNames(const pugi::xml_node& n) {
    std::vector<std::string> out;
    for (pugi::xml_node c : n.children()) out.push_back(c.name());
    return out;
}

}  // namespace

TEST(SitemapLocation, LinksBecomeValidURIs) {
    struct Case {
        std::string link, loc;
    } cases[] = {
        // Valid URIs pass as they are ("&" is escaped by the XML writer, not here).
        {"http://www.a.b/?x=1&y=2", "http://www.a.b/?x=1&y=2"},
        {"http://www.a.b/100%25/~x;p=(1)!*'@:,+$/?q=/?#top/?", "http://www.a.b/100%25/~x;p=(1)!*'@:,+$/?q=/?#top/?"},
        {"http://[::1]:8080/a.html", "http://[::1]:8080/a.html"},
        // Blanks, control bytes and bytes from 0x80 up.
        {"http://www.a.b/a b.html", "http://www.a.b/a%20b.html"},
        {"http://www.a.b/a\x01" "b\tc\x7F", "http://www.a.b/a%01b%09c%7F"},
        {"http://www.a.b/caf\xE9.html", "http://www.a.b/caf%E9.html"},          // a Latin-1 byte
        {"http://www.a.b/caf\xC3\xA9.html", "http://www.a.b/caf%C3%A9.html"},   // valid UTF-8
        // Characters no URI may hold.
        {"http://www.a.b/it's \"q\"", "http://www.a.b/it's%20%22q%22"},
        {"http://www.a.b/lt<gt>.html", "http://www.a.b/lt%3Cgt%3E.html"},
        {"http://www.a.b/a\\b^c`d{e|f}g", "http://www.a.b/a%5Cb%5Ec%60d%7Be%7Cf%7Dg"},
        // A "%" that begins no escape, and escapes in lower case.
        {"http://www.a.b/100%.html", "http://www.a.b/100%25.html"},
        {"http://www.a.b/%zz%4/%", "http://www.a.b/%25zz%254/%25"},
        {"http://www.a.b/caf%c3%a9.html?%7e", "http://www.a.b/caf%C3%A9.html?%7E"},
        // Brackets belong only around a host's address; a second "#" is part of the fragment.
        {"http://[::1]:8080/a[1].html?q=[2]#f[3]#g", "http://[::1]:8080/a%5B1%5D.html?q=%5B2%5D#f%5B3%5D%23g"},
        // An international host in its ASCII form, however it is spelt; the path as ever.
        {"http://www.b\xC3\xBC" "cher.test/caf\xC3\xA9.html", "http://www.xn--bcher-kva.test/caf%C3%A9.html"},
        {"http://u@www.b%C3%BC" "cher.test:8080/x", "http://u@www.xn--bcher-kva.test:8080/x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        const std::string loc = mURLs::EncodeLocation(c.link);
        EXPECT_EQ(loc, c.loc);
        EXPECT_TRUE(publishtest::IsURI(loc)) << loc;
        EXPECT_EQ(mURLs::EncodeLocation(loc), loc) << "an encoded location is a valid URI and stays";
    }
    // Whatever bytes follow the host, the location is a URI and passes a second encoding as it is.
    std::mt19937 random(20261215);
    for (int n = 0; n < 5000; ++n) {
        std::string link = n % 2 ? "http://[::1]:81/" : "http://www.a.b/";
        for (int length = random() % 24; length > 0; --length) {
            // Mostly the characters that matter here, sometimes any byte.
            static const std::string kInteresting = "%%%aF09#[]/?:@!$&'()*+,;=\"<>\\^`{|} ~-._";
            link += random() % 4 ? kInteresting[random() % kInteresting.size()] : static_cast<char>(random() % 256);
        }
        const std::string loc = mURLs::EncodeLocation(link);
        ASSERT_TRUE(publishtest::IsURI(loc)) << link << " -> " << loc;
        ASSERT_EQ(mURLs::EncodeLocation(loc), loc) << link;
    }
    // The URI checker itself tells the written forms from the raw ones.
    for (const char* raw : {"http://www.a.b/a b", "http://www.a.b/100%.html", "http://www.a.b/q\"x",
                            "http://www.a.b/a[1]", "http://www.a.b/#a#b", "http://www.a.b/lt<gt>"})
        EXPECT_FALSE(publishtest::IsURI(raw)) << raw;
}

TEST(SitemapLocation, SpellingsOfOneURIShareTheirKey) {
    struct Case {
        std::string a, b;
        bool same;
    } cases[] = {
        {"http://www.a.b/%7Ex/%41%2D%2e%5F", "http://www.a.b/~x/A-._", true},   // unreserved characters
        {"http://www.a.b/caf%C3%A9", "http://www.a.b/caf%C3%A9", true},
        {"HTTP://WWW.A.B:80/x", "http://www.a.b:80/x", true},                      // scheme and host
        {"http://User@WWW.A.B/", "http://User@www.a.b/", true},
        {"http://www.a.b/X", "http://www.a.b/x", false},                          // the path keeps its case
        {"http://User@www.a.b/", "http://user@www.a.b/", false},
        {"http://www.a.b/a%2Fb", "http://www.a.b/a/b", false},                  // an escaped "/" is data
        {"http://www.a.b/a%3Fb", "http://www.a.b/a?b", false},
        // What http's own rules make equal: an empty path is "/", port 80 is no port.
        {"http://www.a.b", "http://www.a.b/", true},
        {"http://www.a.b?q=1", "http://www.a.b/?q=1", true},
        {"http://www.a.b:80/x", "http://www.a.b/x", true},
        {"http://www.a.b:/x", "http://www.a.b/x", true},
        {"http://www.a.b:8080/x", "http://www.a.b/x", false},
        {"http://www.a.b:080/x", "http://www.a.b/x", true},                     // a port is a number
        {"http://www.a.b:08080/x", "http://www.a.b:8080/x", true},
        {"http://www.a.b:0/x", "http://www.a.b:00/x", true},
        {"http://www.a.b:0/x", "http://www.a.b/x", false},
        {"http://[::1]:80/", "http://[::1]", true},
        // Dot segments are worked out in the path, not in the query.
        {"http://www.a.b/./a", "http://www.a.b/a", true},
        {"http://www.a.b/sub/../d.html", "http://www.a.b/d.html", true},
        {"http://www.a.b/%2E%2E/d.html", "http://www.a.b/d.html", true},
        {"http://www.a.b/q?a=/../b", "http://www.a.b/q?a=/b", false},
        // One international host, spelt three ways.
        {"http://www.b\xC3\xBC" "cher.test/", "http://www.xn--bcher-kva.test/", true},
        {"http://www.B%C3%BC" "cher.test", "http://WWW.XN--BCHER-KVA.test/", true},
    };
    for (const Case& c : cases) {
        const std::string a = mURLs::SameURIKey(mURLs::EncodeLocation(c.a));
        EXPECT_EQ(a == mURLs::SameURIKey(mURLs::EncodeLocation(c.b)), c.same) << c.a << " " << c.b;
    }
}

TEST_F(SitemapWriterTest, EveryLinkIsWrittenWellFormedAndReadsBackAsItsURI) {
    std::vector<Row> rows = {
        {"http://www.a.b/?x=1&y=2", "2006-05-14", "daily", "0.5"},
        {"http://www.a.b/it's \"q\"", {}, {}, {}},
        {"http://www.a.b/a\x01" "b\tc", {}, {}, {}},
        {"http://www.a.b/caf\xE9.html", {}, {}, {}},
        {"http://www.a.b/caf\xC3\xA9.html", {}, {}, {}},
    };
    Insert(rows);
    rt::XmlDocument back;
    Write(back);
    std::vector<std::string> locs;
    for (pugi::xml_node url : back.child("urlset").children("url")) locs.push_back(url.child_value("loc"));
    ASSERT_EQ(locs.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(locs[i], mURLs::EncodeLocation(rows[i].link));
    std::string bytes = testenv::ReadWholeFile(file().Path());
    EXPECT_NE(bytes.find("?x=1&amp;y=2"), std::string::npos);
    EXPECT_EQ(bytes.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u) << bytes.substr(0, 60);
    ExpectValid();
}

// Rows whose links differ as bytes can name one page: a project saved by an older build holds
// such rows, and the user may type one by hand. The page is listed once, in the normal form of
// its address, and each of its values comes from the first of its rows that has one.
TEST_F(SitemapWriterTest, EachPageIsListedOnceInNormalFormWithTheFirstValueOfEachField) {
    const std::string site = "http://www.a.b/";
    Insert({
        {site + "a b.html", "2006-05-14", "daily", "0.5"},
        {site + "a%20b.html", "2007-01-01", "never", "0.1"},
        {"HTTP://WWW.A.B/a%20b.html", {}, {}, {}},
        {site + "caf\xC3\xA9.html", {}, {}, {}},
        {site + "caf%C3%A9.html", "2007-01-01", {}, {}},
        {site + "caf%c3%a9.html", "0", "0", "0.9"},
        {site + "%7Ehome/", {}, {}, {}},
        {site + "~home/", {}, "weekly", {}},
        {site + "100%.html", {}, {}, {}},
        {site + "q\"x.html", {}, {}, {}},
        {site + "lt<gt>.html", {}, {}, {}},
        {site + "./lt<gt>.html", {}, {}, {}},
        {"http://www.a.b:80/a b.html", {}, {}, {}},
        // A project saved before addresses were compared in normal form.
        {"http://www.old.test:80/sub/../x.html", {}, {}, {}},
        {"http://www.old.test/x.html", {}, "monthly", {}},
        {"http://www.a.b:080/p.html", {}, {}, {}},
        {"HTTP://www.xn--bcher-kva.test/g.html", {}, {}, {}},
        // The home typed without "/", then given a priority under its other spelling.
        {"http://www.b\xC3\xBC" "cher.test:8080", {}, {}, {}},
        {"http://www.b\xC3\xBC" "cher.test:8080/", {}, {}, "1.0"},
    });
    rt::XmlDocument back;
    SitemapWriter::Counts counts = Write(back);
    struct Entry {
        std::string loc, lastmod, changefreq, priority;
    };
    const std::vector<Entry> want = {
        {site + "a%20b.html", "2006-05-14", "daily", "0.5"},
        {site + "caf%C3%A9.html", "2007-01-01", "", "0.9"},
        {site + "~home/", "", "weekly", ""},
        {site + "100%25.html", "", "", ""},
        {site + "q%22x.html", "", "", ""},
        {site + "lt%3Cgt%3E.html", "", "", ""},
        {"http://www.old.test/x.html", "", "monthly", ""},
        {site + "p.html", "", "", ""},
        {"http://www.xn--bcher-kva.test/g.html", "", "", ""},
        {"http://www.xn--bcher-kva.test:8080/", "", "", "1.0"},
    };
    EXPECT_EQ(counts.entries, static_cast<int64_t>(want.size()));
    EXPECT_EQ(counts.duplicates, 9);
    EXPECT_EQ(counts.leftOut, 0);

    std::vector<std::string> names = {"loc", "lastmod", "changefreq", "priority"};
    pugi::xml_node url = back.child("urlset").first_child();
    for (const Entry& e : want) {
        SCOPED_TRACE(e.loc);
        ASSERT_TRUE(url);
        EXPECT_EQ(std::string(url.child_value("loc")), e.loc);
        EXPECT_TRUE(publishtest::IsURI(url.child_value("loc")));
        EXPECT_EQ(std::string(url.child_value("lastmod")), e.lastmod);
        EXPECT_EQ(std::string(url.child_value("changefreq")), e.changefreq);
        EXPECT_EQ(std::string(url.child_value("priority")), e.priority);
        // The values stand in their one order, whichever rows gave them.
        std::vector<std::string> children;
        for (size_t i = 0; i < names.size(); ++i)
            if (i == 0 || !std::string(url.child_value(names[i].c_str())).empty()) children.push_back(names[i]);
        EXPECT_EQ(childNames(url), children);
        url = url.next_sibling();
    }
    EXPECT_FALSE(url);
    ExpectValid();
}

TEST_F(SitemapWriterTest, ARowGivesItsSetFieldsInOrderAndLeavesOutTheNotSetMarker) {
    struct Case {
        Row row;
        std::vector<std::string> children;   // empty: no url element
        std::string lastmod, changefreq, priority;
    } cases[] = {
        {{"http://www.a.b/full.html", "2006-05-14", "weekly", "0.5"}, {"loc", "lastmod", "changefreq", "priority"},
         "2006-05-14", "weekly", "0.5"},
        {{"http://www.a.b/marker.html", "0", "0", "0"}, {"loc"}, "", "", ""},
        {{"http://www.a.b/empty.html", "", "", ""}, {"loc"}, "", "", ""},
        {{"http://www.a.b/null.html", {}, {}, {}}, {"loc"}, "", "", ""},
        // A priority picked as "0.0" is a choice, not the marker; "1" is a stored default.
        {{"http://www.a.b/zero.html", "0", "never", "0.0"}, {"loc", "changefreq", "priority"}, "", "never", "0.0"},
        {{"http://www.a.b/one.html", "2007-01-02", "0", "1"}, {"loc", "lastmod", "priority"}, "2007-01-02", "", "1"},
        // A value an XML file cannot carry is left out rather than breaking the file.
        {{"http://www.a.b/bad.html", "2006-05-14\x01", "dai\xFFly", "0.3"}, {"loc", "priority"}, "", "", "0.3"},
        // A row without a link gives nothing.
        {{"", "2006-05-14", "daily", "1.0"}, {}, "", "", ""},
    };
    std::vector<Row> rows;
    for (const Case& c : cases) rows.push_back(c.row);
    Insert(rows);
    rt::XmlDocument back;
    int between = 0;
    SitemapWriter::Counts counts = Write(back, &between);
    EXPECT_EQ(counts.rowsRead, 8);
    EXPECT_EQ(counts.entries, 7);
    EXPECT_EQ(between, 7) << "one yield per row, none after the last";

    pugi::xml_node root = back.child("urlset");
    ASSERT_TRUE(root);
    EXPECT_EQ(std::string(root.attribute("xmlns").value()), "http://www.google.com/schemas/sitemap/0.84");
    EXPECT_EQ(std::distance(root.attributes_begin(), root.attributes_end()), 1);
    EXPECT_EQ(childNames(back), std::vector<std::string>{"urlset"});
    pugi::xml_node url = root.first_child();
    for (const Case& c : cases) {
        if (c.children.empty()) continue;
        SCOPED_TRACE(c.row.link);
        ASSERT_TRUE(url);
        EXPECT_EQ(std::string(url.name()), "url");
        EXPECT_EQ(childNames(url), c.children);
        EXPECT_EQ(std::string(url.child_value("loc")), c.row.link);
        EXPECT_EQ(std::string(url.child_value("lastmod")), c.lastmod);
        EXPECT_EQ(std::string(url.child_value("changefreq")), c.changefreq);
        EXPECT_EQ(std::string(url.child_value("priority")), c.priority);
        url = url.next_sibling();
    }
    EXPECT_FALSE(url) << "one url per row that has a link";
    ExpectValid();
}

TEST_F(SitemapWriterTest, WithoutRowsTheFileHoldsOnlyTheRoot) {
    rt::XmlDocument back;
    SitemapWriter::Counts counts = Write(back);
    EXPECT_EQ(counts.rowsRead, 0);
    EXPECT_TRUE(back.child("urlset"));
    EXPECT_FALSE(back.child("urlset").first_child());
    ExpectValid();
}

TEST_F(SitemapWriterTest, FiftyThousandAndOneRowsGiveTheFirstFiftyThousand) {
    db.LinksDb->SQLExecute(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50001) "
        "INSERT INTO linksinfo (link, checked, resultcode, typeid, modified, frequency, priority) "
        "SELECT 'http://www.a.b/page-' || i || '.html', 2, 200, 1, '2006-05-14', 'daily', '0.5' FROM n");
    ASSERT_FALSE(db.LinksDb->Error()) << db.LinksDb->ErrorMessage();
    db.CommitDB();
    rt::XmlDocument back;
    int between = 0;
    SitemapWriter::Counts counts = Write(back, &between);
    EXPECT_EQ(counts.rowsRead, 50000);
    EXPECT_EQ(counts.entries, 50000);
    EXPECT_EQ(counts.leftOut, 1);
    EXPECT_EQ(between, 50000) << "one yield between rows, past the limit too";
    pugi::xml_node root = back.child("urlset");
    EXPECT_EQ(std::distance(root.begin(), root.end()), 50000);
    EXPECT_EQ(std::string(root.first_child().child_value("loc")), "http://www.a.b/page-1.html");
    EXPECT_EQ(std::string(root.last_child().child_value("loc")), "http://www.a.b/page-50000.html");
    ExpectValid();
}

// A second spelling of a page takes no place in the file, and a page past the limit is counted
// once however many rows spell it.
TEST_F(SitemapWriterTest, SpellingsOfOnePageNeitherTakePlacesNorCountTwiceAsLeftOut) {
    Insert({{"http://www.a.b/page-1.html", "2006-05-14", "daily", "0.5"},
            {"http://www.a.b/page%2D1.html", {}, {}, {}}});
    db.LinksDb->SQLExecute(
        "WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM n WHERE i < 50001) "
        "INSERT INTO linksinfo (link, checked, resultcode, typeid, modified, frequency, priority) "
        "SELECT 'http://www.a.b/page-' || i || '.html', 2, 200, 1, '2006-05-14', 'daily', '0.5' FROM n");
    ASSERT_FALSE(db.LinksDb->Error()) << db.LinksDb->ErrorMessage();
    db.CommitDB();
    // After the limit: the page that did not fit, spelt again, and a page that was written.
    Insert({{"http://www.a.b/page-50001.htm%6C", {}, {}, {}}, {"http://www.a.b/page-7.html", {}, {}, {}}});
    rt::XmlDocument back;
    SitemapWriter::Counts counts = Write(back);
    EXPECT_EQ(counts.entries, 50000);
    EXPECT_EQ(counts.leftOut, 1);
    EXPECT_EQ(counts.duplicates, 3);
    pugi::xml_node root = back.child("urlset");
    EXPECT_EQ(std::distance(root.begin(), root.end()), 50000);
    EXPECT_EQ(std::string(root.last_child().child_value("loc")), "http://www.a.b/page-50000.html");
}

// The old file stays whole when the new one cannot be written, and the failure is reported.
TEST_F(SitemapWriterTest, AFailedSaveKeepsTheOldFileAndSaysSo) {
    testenv::WriteWholeFile(file().Path(), "<urlset>old</urlset>");
    Insert({{"http://www.a.b/a-page-with-a-long-name-so-the-file-outgrows-the-limit.html", "2006-05-14", "daily", "0.5"}});
    auto rs = db.SelectLinksForMap();
    ASSERT_TRUE(rs);
    rt::XmlDocument doc;
    SitemapWriter::Build(doc, *rs);

    // Files may not grow beyond 64 bytes while the save runs (this works for root too).
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit small = old;
    small.rlim_cur = 64;
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string error;
    bool saved = SitemapWriter::Save(doc, file(), &error);
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(saved);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(testenv::ReadWholeFile(file().Path()), "<urlset>old</urlset>");
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << "no half-written file is left";
}

// A write that died halfway leaves its temporary file behind; the next write of that folder
// removes it, and only it: files whose names merely resemble it stay.
TEST_F(SitemapWriterTest, TheNextWriteRemovesTheTemporaryFileOfAWriteThatDied) {
    Insert({{"http://www.a.b/", "2006-05-14", "daily", "0.5"}});
    auto rs = db.SelectLinksForMap();
    ASSERT_TRUE(rs);
    rt::XmlDocument doc;
    SitemapWriter::Build(doc, *rs);

    // A child process writes the sitemap and is killed by the file size limit in mid-write.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        struct rlimit none {0, 0};
        setrlimit(RLIMIT_CORE, &none);
        struct rlimit small {};
        getrlimit(RLIMIT_FSIZE, &small);
        small.rlim_cur = 64;
        setrlimit(RLIMIT_FSIZE, &small);
        signal(SIGXFSZ, SIG_DFL);
        SitemapWriter::Save(doc, file());
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "status " << status;
    std::vector<std::filesystem::path> stale;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        if (e.path().filename().string().rfind("sitemap.xml.tmp-", 0) == 0) stale.push_back(e.path());
    ASSERT_EQ(stale.size(), 1u) << "the dead write left its temporary file";

    const std::vector<std::string> keep = {"sitemap.xml.tmp-Ab12C", "sitemap.xml.tmp-Ab12Cd7", "sitemap.xml.tmp-Ab_2Cd",
                                           "old sitemap.xml.tmp-Ab12Cd", "sitemap.xml.tmp-Ab12Cd.txt"};
    for (const std::string& name : keep) testenv::WriteWholeFile(dir / name, "the user's");
    std::filesystem::create_directory(dir / "sitemap.xml.tmp-Dir123");
    std::filesystem::create_symlink(dir / keep[0], dir / "sitemap.xml.tmp-Lnk123");

    std::string error;
    ASSERT_TRUE(SitemapWriter::Save(doc, file(), &error)) << error;
    EXPECT_FALSE(std::filesystem::exists(stale[0])) << stale[0];
    for (const std::string& name : keep) EXPECT_EQ(testenv::ReadWholeFile(dir / name), "the user's") << name;
    EXPECT_TRUE(std::filesystem::is_directory(dir / "sitemap.xml.tmp-Dir123"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "sitemap.xml.tmp-Lnk123"));
    ExpectValid();
}
