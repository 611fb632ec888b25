#include "SiteURLS.h"

#include <array>
#include <chrono>
#include <cstdio>

#include "app/core/RuntimeExceptionPlus.h"
#include "crawler/core/NormalURL.h"
#include "crawler/core/mURLs.h"
#include "platform/runtime/Alerts.h"
#include "platform/runtime/Date.h"
#include "platform/runtime/Text.h"
#include "platform/runtime/Thread.h"
#include "store/LinkFilter.h"

namespace {

// The day of a moment as SQL date text, taken in UTC: the same reply gives the same day
// wherever the program runs.
std::string utcSQLDate(int64_t unixSeconds) {
    using namespace std::chrono;
    year_month_day ymd{floor<days>(sys_seconds{seconds{unixSeconds}})};
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
    return buf;
}

// The 1-based positions of every "/" in the URL, found one search at a time.
std::vector<size_t> slashPositions(const std::string& url) {
    std::vector<size_t> out;
    size_t at = url.find('/');
    while (at != std::string::npos) {
        out.push_back(at);
        rt::Thread::Yield();
        at = url.find('/', at + 1);
    }
    rt::Thread::Yield();
    return out;
}

bool containsWWW(const std::string& s) { return rt::InStrIgnoreCase(1, s, "www.") != 0; }

std::string shortened(const std::string& s, size_t max) {
    std::string out;
    for (char c : s.substr(0, max)) out += (static_cast<unsigned char>(c) < 0x20) ? '?' : c;
    if (s.size() > max) out += "...";
    return out;
}

}  // namespace

void SiteURLS::send(const char* name, const std::function<void(const std::string&)>& event,
                    const std::string& url) {
    if (mMessage) mMessage->ReceiveMessage(name, url);
    if (event) event(url);
}

namespace {

// A page's address in normal form, split where the store looks at it.
struct KeyParts {
    std::string_view site;   // "scheme://", a user part and the host
    std::string_view port;   // the port's digits; empty for the scheme's default
    std::string_view rest;   // the path and the query
};

// Where the port's ":" stands in an authority: after any user part, and not inside an IPv6
// address's brackets; npos when there is none.
size_t portColon(std::string_view authority) {
    const size_t at = authority.rfind('@');
    const size_t host = at == std::string_view::npos ? 0 : at + 1;
    const size_t colon = authority.rfind(':');
    if (colon == std::string_view::npos || colon < host || authority.find(']', colon) != std::string_view::npos)
        return std::string_view::npos;
    return colon;
}

KeyParts splitKey(std::string_view key) {
    KeyParts parts;
    const size_t scheme = key.find("://");
    if (scheme == std::string_view::npos) {
        parts.rest = key;
        return parts;
    }
    const size_t authority = scheme + 3;
    const size_t end = std::min(key.find_first_of("/?#", authority), key.size());
    const size_t colon = portColon(key.substr(authority, end - authority));
    if (colon != std::string_view::npos) {
        parts.site = key.substr(0, authority + colon);
        parts.port = key.substr(authority + colon + 1, end - authority - colon - 1);
    } else {
        parts.site = key.substr(0, end);
    }
    parts.rest = key.substr(end);
    return parts;
}

// A path and query that the normal form leaves as they are, and that the window shows as they
// are: no escape, nothing a URI must escape, no fragment, and no "." or ".." segment.
bool isNormalPath(std::string_view rest) {
    static constexpr auto kChanged = [] {
        std::array<bool, 256> t{};
        for (int c = 0; c < 256; ++c) t[c] = c <= 0x20 || c >= 0x7F;
        for (char c : std::string_view("%\"<>\\^`{|}[]#")) t[static_cast<unsigned char>(c)] = true;
        return t;
    }();
    for (char c : rest)
        if (kChanged[static_cast<unsigned char>(c)]) return false;
    const std::string_view path = rest.substr(0, rest.find('?'));
    for (size_t at = path.find("/."); at != std::string_view::npos; at = path.find("/.", at + 1)) {
        const std::string_view after = path.substr(at + 2);
        if (after.empty() || after[0] == '/' || (after[0] == '.' && (after.size() == 1 || after[1] == '/'))) return false;
    }
    return true;
}

// The path and query as the window shows them: a character beyond ASCII that the normal form
// escapes as UTF-8 ("%C3%A9") is written as itself ("é"). What is not such a character (an
// escaped byte of another encoding, a control character) stays escaped, so the text is
// always valid UTF-8 and reads back to the same address.
std::string shownPath(std::string_view rest) {
    if (rest.find('%') == std::string_view::npos) return std::string(rest);
    std::string out;
    out.reserve(rest.size());
    for (size_t i = 0; i < rest.size();) {
        // The bytes of up to one character's escapes in a row.
        char bytes[4];
        size_t count = 0;
        for (size_t at = i; count < 4 && at + 2 < rest.size() && rest[at] == '%' && rt::IsHexDigit(rest[at + 1]) &&
                            rt::IsHexDigit(rest[at + 2]);
             at += 3)
            bytes[count++] = static_cast<char>(rt::HexDigitValue(rest[at + 1]) * 16 + rt::HexDigitValue(rest[at + 2]));
        char32_t cp = 0;
        const size_t len = count > 0 ? rt::DecodeUTF8(std::string_view(bytes, count), 0, cp) : 0;
        // Characters beyond ASCII only, and none that shows as nothing (C1 controls).
        if (len < 2 || cp < 0xA0) {
            out += rest[i++];
            continue;
        }
        out.append(bytes, len);
        i += 3 * len;
    }
    return out;
}

}  // namespace

bool SiteURLS::siteAddress(const std::string& url, std::string* row) const {
    // Nearly every link a scan meets is written just as its row is: the site's address as the
    // scan spells it, then a path with nothing to work out. Such a link is its own row.
    const std::string& own = mRowPrefix;
    if (mRowPrefixIsSite && url.size() > own.size() && url[own.size()] == '/' && url.compare(0, own.size(), own) == 0) {
        const std::string_view rest = std::string_view(url).substr(own.size());
        if (isNormalPath(rest) && rt::StartsWithIgnoreCase(rest, mScopePath)) {
            if (row) row->assign(url);
            return true;
        }
    }
    // A fragment names a place in a page, never another page.
    const std::string key = mURLs::NormalForm(std::string_view(url).substr(0, url.find('#')));
    const KeyParts parts = splitKey(key);
    // The site is one scheme, host and port: a sitemap lists the pages of its own server only.
    if (parts.site != mScopeSite || parts.port != mScopePort) return false;
    if (!rt::StartsWithIgnoreCase(parts.rest, mScopePath)) return false;
    if (row) {
        // The site's own address is written the one way the scan started from it.
        row->assign(mSpelling);
        if (parts.port == mSpellingPortKey) row->append(mSpellingPort);
        else if (!parts.port.empty()) row->append(":").append(parts.port);
        row->append(shownPath(parts.rest));
    }
    return true;
}

bool SiteURLS::InScope(const std::string& url) const { return siteAddress(url, nullptr); }

void SiteURLS::AddBaseURL(const std::string& startURL) {
    try {
        Domain = mURLs::GetBaseName(startURL);
        DomainFilter = mURLs::AddWWWToURL(Domain) + mURLs::GetURLPath(startURL);
        // The scope in normal form: its site, its port, and the beginning its paths share.
        const std::string scope = mURLs::NormalForm(DomainFilter);
        const KeyParts scopeParts = splitKey(scope);
        mScopeSite.assign(scopeParts.site);
        mScopePort.assign(scopeParts.port);
        const bool hostOnly = mURLs::GetURLPath(DomainFilter).empty();
        mScopePath = hostOnly ? std::string() : std::string(scopeParts.rest);
        // The spelling of the site's address that rows show: the start URL's, as typed.
        const std::string start = mURLs::AddWWWToURL(startURL);
        const KeyParts typed = splitKey(start);
        mSpelling.assign(typed.site);
        // The port as typed: its ":" and digits, or nothing.
        mRowPrefix = start.substr(0, start.size() - typed.rest.size());
        mSpellingPort = mRowPrefix.substr(mSpelling.size());
        mSpellingPortKey.assign(splitKey(mURLs::NormalForm(mRowPrefix)).port);
        // Whether the rows' own beginning names exactly the scope's site and port.
        mRowPrefixIsSite = mURLs::NormalForm(mRowPrefix + "/") ==
                           mScopeSite + (mScopePort.empty() ? "" : ":" + mScopePort) + "/";
        SetFilterURL();
        AddURLToCheck(startURL, "", 0);
    } catch (...) {
        RuntimeExceptionPlus::Cascade("SiteURLS.AddBaseURL");
    }
}

void SiteURLS::SetFilterURL() {
    try {
        UpdateSQLWhere.clear();
        mBoundWhere.clear();
        mBoundParams.clear();
        for (const auto& rule : GLOBALS::Filters) {
            // A rule without a usable condition (a column no rule can test) takes no part.
            if (rule && rule->TypeID == FilterAction::DoNotAdd && !rule->SQLExtension.empty()) {
                if (!UpdateSQLWhere.empty()) {
                    UpdateSQLWhere += " OR ";
                    mBoundWhere += " OR ";
                }
                UpdateSQLWhere += rule->SQLExtension;
                rule->BoundCondition(mBoundWhere, mBoundParams);
            }
            rt::Thread::Yield();
        }
    } catch (...) {
        RuntimeExceptionPlus::Cascade("SiteURLS.SetFilterURL");
    }
}

void SiteURLS::AddURLToCheck(const std::string& urlIn, const std::string& referrer, int64_t position) {
    try {
        const int type = mURLs::GetURLTypeID(urlIn);
        // Only the web's addresses lie in the site, and each page is recorded under one
        // address however it was spelt.
        if (type != URLType::Web) return;
        // An address longer than a project keeps is dropped as it comes, before any work on
        // its normal form, as the crawl drops the links it would make too long.
        if (urlIn.size() > kMaxURLLength && rt::UTF8Length(urlIn, kMaxURLLength) > kMaxURLLength) return;
        std::string url;
        if (!siteAddress(mURLs::AddWWWToURL(urlIn), &url) || rt::UTF8Length(url) > kMaxURLLength) return;

        rt::Database& d = db();
        int64_t rowId = recordedRow(url);

        if (rowId == 0) {
            rt::DatabaseRecord rec;
            rec.Column("link", url);
            rec.IntegerColumn("checked", CrawlState::Found);
            rec.Column("filename", GetURLFileName(url));
            rec.Column("parentdir", GetURLParentDir(url));
            rec.IntegerColumn("typeid", type);
            rec.Column("modified", "0");
            rec.Column("priority", "0");
            rec.Column("frequency", "0");
            d.InsertRecord("linksinfo", rec);
            if (d.Error()) {
                insertFailed(d);
                return;
            }
            rowId = d.LastRowID();
            if (mKeepKeys && !mKeys.Add(url, rowId)) ForgetLinkKeys();

            if (type == URLType::Web) {
                if (UpdateSQLWhere.empty()) {
                    send(CrawlMessage::kUniqueURLAdded, AddUniqueURLToCheck, url);
                } else {
                    rt::SqlParams params{rowId};
                    params.insert(params.end(), mBoundParams.begin(), mBoundParams.end());
                    d.SQLExecute("UPDATE linksinfo SET checked = -1 WHERE _rowid = ? AND (" + mBoundWhere + ")", params);
                    if (d.Error()) {
                        failedWrite(d);
                        // The same failure comes for every new row: it is told once, without
                        // the row it happened to meet first.
                        const std::string message = d.ErrorMessage();
                        ReportFailure(d.ErrorCode(), message + "\n" + UpdateSQLWhere, [&] {
                            rt::Alerts::MsgBox(message + "\n" + "UPDATE linksinfo SET checked = -1 WHERE _rowid = " +
                                               std::to_string(rowId) + " AND (" + UpdateSQLWhere + ")");
                            rt::Alerts::Beep();
                        });
                    } else if (d.Changes() == 0) {
                        // No rule matched the new row, so it stays to be fetched.
                        send(CrawlMessage::kUniqueURLAdded, AddUniqueURLToCheck, url);
                    }
                }
            }
        } else {
            send(CrawlMessage::kURLChecked, AddLinkChecked, url);
        }

        if (type == URLType::Web) {
            send(CrawlMessage::kURLAdded, UrlToCheckAdded, url);
        }

        rt::DatabaseRecord occ;
        occ.IntegerColumn("linkid", rowId);
        occ.Column("referrer", referrer);
        occ.IntegerColumn("position", position);
        d.InsertRecord("links", occ);
        if (d.Error()) insertFailed(d);
    } catch (...) {
        RuntimeExceptionPlus::Cascade("SiteURLS.AddURLToCheck");
    }
}

void SiteURLS::KeepLinkKeys() {
    mKeys.Clear();
    mKeepKeys = true;
}

void SiteURLS::ForgetLinkKeys() {
    mKeepKeys = false;
    mKeys.Clear();
}

void SiteURLS::failedWrite(const rt::Database& d) {
    // After some failures (a full disk, an I/O error, no memory) the database gives up the
    // whole open transaction, not just the statement, and hands out the lost rows' ids again:
    // the rows the keys point at may be gone or be other addresses' now.
    if (mKeepKeys && !d.InTransaction()) ForgetLinkKeys();
}

void SiteURLS::insertFailed(const rt::Database& d) {
    failedWrite(d);
    const std::string message = d.ErrorMessage();
    ReportFailure(d.ErrorCode(), message, [&] { rt::Alerts::MsgBox(message); });
}

int64_t SiteURLS::recordedRow(const std::string& url) {
    if (mKeepKeys) return mKeys.Find(url);
    if (auto rs = db().SQLSelect("SELECT _rowid FROM linksinfo WHERE link = ? LIMIT 1", {url}); rs && !rs->EOF_())
        return rs->IdxField(1).IntegerValue();
    return 0;
}

void SiteURLS::SETCheckedURL(const std::string& url, int resultCode, const std::string& date) {
    try {
        std::string sql = "UPDATE linksinfo SET checked = ?, resultcode = ?";
        rt::SqlParams params{int64_t{CrawlState::Fetched}, int64_t{resultCode}};
        if (!date.empty()) {
            // Last-Modified is an HTTP date; its day is taken in UTC.
            if (auto seconds = rt::ParseHTTPDate(date)) {
                sql += ", modified = ?";
                params.emplace_back(utcSQLDate(*seconds));
            }
        }
        // The address's row straight from memory when the store keeps the keys; an address
        // it never recorded matches no row either way.
        if (mKeepKeys) {
            sql += " WHERE _rowid = ?";
            params.emplace_back(mKeys.Find(url));
        } else {
            sql += " WHERE link = ?";
            params.emplace_back(url);
        }
        rt::Database& d = db();
        d.SQLExecute(sql, params);
        // Only a result that reached the file is reported as checked.
        if (d.Error()) {
            failedWrite(d);
            DisplayError();
            return;
        }
        if (d.Changes() == 0) return;
        send(CrawlMessage::kUniqueURLChecked, AddUniqueLinkedChecked, url);
    } catch (...) {
        RuntimeExceptionPlus::Cascade("SiteURLS.SETCheckedURL");
    }
}

std::string SiteURLS::GetNextURLToCheck() {
    try {
        rt::Database& d = db();
        auto rs = d.SQLSelect("SELECT _rowid, link FROM linksinfo WHERE checked = 0 AND typeid = 1 LIMIT 1");
        if (!rs || rs->EOF_()) return {};
        int64_t rowId = rs->IdxField(1).IntegerValue();
        std::string link = rs->IdxField(2).StringValue();
        rs.reset();
        // 1: handed out for fetching, not yet recorded.
        SQLExecute("UPDATE linksinfo SET checked = 1 WHERE _rowid = ?", {rowId});
        return link;
    } catch (...) {
        RuntimeExceptionPlus::Cascade("SiteURLS.GetNextURLToCheck");
    }
}

void SiteURLS::SetTitleAndDescription() {}
void SiteURLS::AddError() {}
void SiteURLS::SetDateForURL() {}

std::string SiteURLS::GetURLFileName(const std::string& url) {
    try {
        auto slashes = slashPositions(url);
        if (slashes.empty()) return {};
        std::string name = url.substr(slashes.back() + 1);
        return containsWWW(name) ? std::string() : name;
    } catch (...) {
        RuntimeExceptionPlus::Cascade("SiteURLS.GetURLFileName");
    }
}

std::string SiteURLS::GetURLParentDir(const std::string& url) {
    try {
        auto slashes = slashPositions(url);
        if (slashes.size() < 2) return {};
        size_t from = slashes[slashes.size() - 2] + 1;
        std::string dir = url.substr(from, slashes.back() - from);
        return containsWWW(dir) ? std::string() : dir;
    } catch (...) {
        RuntimeExceptionPlus::Cascade("SiteURLS.GetURLParentDir");
    }
}

void SiteURLS::SaveFilters() {
    try {
        rt::Database& d = db();
        // The old rows are replaced as one step: a failure midway leaves them as they were.
        rt::SavepointGuard step(d, "filters_rewrite");
        SQLExecute("DELETE from filters");
        if (d.Error()) return;
        bool failed = false;
        for (const auto& rule : GLOBALS::Filters) {
            if (rule) {
                rt::DatabaseRecord rec;
                rec.IntegerColumn("actionID", rule->TypeID);
                rec.IntegerColumn("filterID", rule->pFilterID);
                rec.Column("filterString", rule->FilterString);
                rec.Column("columnName", rule->ColumnName);
                rec.Column("actionString", rule->ActionSQL);
                InsertRecord("filters", rec);
                if (d.Error()) {
                    failed = true;
                    break;
                }
            }
            rt::Thread::Yield();
        }
        if (failed)
            step.Rollback();
        else
            step.Release();
        WriteDB();
    } catch (...) {
        RuntimeExceptionPlus::Cascade("SiteURLS.SaveFilters");
    }
}

void SiteURLS::ReadFilters() {
    try {
        rt::Database& d = db();
        auto rs = d.SQLSelect("SELECT * FROM filters");
        if (d.Error()) {
            DisplayError();
            return;
        }
        // A damaged file may hold any number of such rows: they are told in one box.
        int64_t skipped = 0;
        std::string firstSkipped;
        while (rs && !rs->EOF_()) {
            std::string column = rs->Field("columnName").StringValue();
            // The column name goes into SQL text; a file may hold anything there.
            if (!LinkFilter::IsKnownColumn(column)) {
                if (skipped++ == 0) firstSkipped = column;
            } else {
                auto rule = std::make_shared<LinkFilter>();
                rule->AddFilter(static_cast<int32_t>(rs->Field("actionID").IntegerValue()),
                                static_cast<int32_t>(rs->Field("filterID").IntegerValue()),
                                rs->Field("filterString").StringValue(), column,
                                rs->Field("actionString").StringValue());
                GLOBALS::Filters.push_back(rule);
            }
            rs->MoveNext();
            rt::Thread::Yield();
        }
        if (skipped == 1) {
            rt::Alerts::MsgBox("A Filter Could not be Read",
                               "The filter names the column \"" + shortened(firstSkipped, 60) +
                                   "\", which is not one a filter can test (link, filename or parentdir). "
                                   "The filter was skipped.");
        } else if (skipped > 1) {
            rt::Alerts::MsgBox("Filters Could not be Read",
                               std::to_string(skipped) +
                                   " filters name columns that a filter cannot test (only link, filename and "
                                   "parentdir can be tested), the first of them \"" +
                                   shortened(firstSkipped, 60) + "\". These filters were skipped.");
        }
        LastErrorCode = 0;
    } catch (...) {
        RuntimeExceptionPlus::Cascade("SiteURLS.ReadFilters");
    }
}
