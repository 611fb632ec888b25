#include "SiteURLS.h"

#include <chrono>
#include <cstdio>

#include "app/core/RuntimeExceptionPlus.h"
#include "crawler/core/mURLs.h"
#include "platform/runtime/Alerts.h"
#include "platform/runtime/Date.h"
#include "platform/runtime/Text.h"
#include "platform/runtime/Thread.h"
#include "store/LinkFilter.h"

namespace {

// Characters of a UTF-8 text (bytes that do not continue a sequence).
size_t charCount(const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

bool isEndOfHost(char c) { return c == '/' || c == '?' || c == '#'; }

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

// Whether the URL lies inside the scope prefix, ignoring case.
bool insidePrefix(const std::string& url, const std::string& prefix) {
    if (!rt::StartsWithIgnoreCase(url, prefix)) return false;
    // A prefix that ends at the host must not admit a longer host ("www.a.b.other.example")
    // or a user part ("www.a.b:x@other.example"): after it comes the end, a path, a query, a
    // fragment, or a port number followed by one of those.
    size_t scheme = prefix.find("://");
    bool hostOnly = scheme != std::string::npos && prefix.find('/', scheme + 3) == std::string::npos;
    if (!hostOnly || url.size() == prefix.size()) return true;
    size_t i = prefix.size();
    if (isEndOfHost(url[i])) return true;
    if (url[i] != ':') return false;
    size_t j = i + 1;
    while (j < url.size() && url[j] >= '0' && url[j] <= '9') ++j;
    if (j == i + 1) return false;
    return j == url.size() || isEndOfHost(url[j]);
}

}  // namespace

bool SiteURLS::InScope(const std::string& url) const {
    if (insidePrefix(url, DomainFilter)) return true;
    // An international host has several spellings (Unicode, its IDNA form, percent-encoded
    // UTF-8) that all name the site: they are compared in their ASCII form. A site and a link
    // whose hosts are plain ASCII have no other spelling.
    const std::string asciiURL = mURLs::AsciiHostURL(url);
    if (asciiURL == url && mAsciiFilter == DomainFilter) return false;
    return insidePrefix(asciiURL, mAsciiFilter);
}

void SiteURLS::AddBaseURL(const std::string& startURL) {
    try {
        Domain = mURLs::GetBaseName(startURL);
        DomainFilter = mURLs::AddWWWToURL(Domain) + mURLs::GetURLPath(startURL);
        mAsciiFilter = mURLs::AsciiHostURL(DomainFilter);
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
        const std::string url = type == URLType::Web ? mURLs::AddWWWToURL(urlIn) : urlIn;
        if (!InScope(url) || charCount(url) > kMaxURLLength) return;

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
