#pragma once
// The project database with the URL store on top: it decides which URLs belong to the site
// being scanned, records every such URL once in linksinfo and every occurrence of a link in
// links, marks new URLs that a "Do Not Add" rule matches as excluded, records the result of
// each fetch, and reports each of these to its MessageReceiver (the main window). It also
// writes the rule list into the project file at scan start and reads it back on opening.
#include <functional>
#include <string>

#include "crawler/core/GLOBALS.h"
#include "crawler/core/mURLs.h"
#include "store/CrawlState.h"
#include "store/LinkKeys.h"
#include "store/cDB.h"

class SiteURLS : public cDB {
public:
    std::string Domain;           // host part of the start URL
    std::string UpdateSQLWhere;   // the joined "Do Not Add" conditions; empty when none
    std::string DomainFilter;     // the scope prefix
    MessageReceiver* mMessage = nullptr;   // not owned; the main window outlives every store

    // Raised with the URL right after the message of the same meaning; nothing handles them.
    std::function<void(const std::string&)> UrlToCheckAdded;        // "URLAdded"
    std::function<void(const std::string&)> AddUniqueURLToCheck;    // "UniqueURLAdded"
    std::function<void(const std::string&)> AddUniqueLinkedChecked; // "UniqueURLChecked"
    std::function<void(const std::string&)> AddLinkChecked;         // "URLChecked"

    // Records a fetch result for the URL the request was made for. `date` is the reply's
    // Last-Modified text, or empty.
    void SETCheckedURL(const std::string& url, int resultCode, const std::string& date);
    // Offers one link found on a page: the absolute URL, the page and the byte offset.
    void AddURLToCheck(const std::string& url, const std::string& referrer, int64_t position);
    // The first stored web URL not fetched yet, marked as handed out; empty when none.
    std::string GetNextURLToCheck();
    // Prepares the store for a scan of the start URL and records the URL itself.
    void AddBaseURL(const std::string& startURL);
    void SetTitleAndDescription();
    void AddError();
    void SetDateForURL();
    static std::string GetURLFileName(const std::string& url);
    static std::string GetURLParentDir(const std::string& url);
    // Writes GLOBALS::Filters into the filters table and commits.
    void SaveFilters();
    // Appends one rule per filters row to GLOBALS::Filters.
    void ReadFilters();

    // For a store whose tables were just made: from now on it knows every address it records
    // without asking the link index, as long as every row of linksinfo comes through it.
    void KeepLinkKeys();
    // Back to the link index for every look-up (after a failure that may have undone rows).
    void ForgetLinkKeys();

    // True when the URL lies inside the scope prefix DomainFilter. Addresses are compared in
    // their normal form, so every spelling of the site's address (scheme and host in any case,
    // the default or an empty port, an international host in Unicode, IDNA or percent-encoded
    // form, needless escapes) belongs to the site.
    bool InScope(const std::string& url) const;

    // The longest URL the store records, in characters.
    static constexpr size_t kMaxURLLength = mURLs::kLongestURL;

private:
    void SetFilterURL();
    // Sends the message to the receiver, then raises the event of the same meaning.
    void send(const char* name, const std::function<void(const std::string&)>& event, const std::string& url);
    // The row of a recorded address, from memory when the store keeps the keys; 0 for none.
    int64_t recordedRow(const std::string& url);
    // After a write of this store failed: the keys are let go when the failure took the
    // open transaction with it.
    void failedWrite(const rt::Database& d);
    // An insert of this store failed: the keys as above, then its message (once per scan).
    void insertFailed(const rt::Database& d);
    // Whether the address lies in the site, and the one text its page is recorded under:
    // the site's address spelt as the scan started from it, then the path and query in normal
    // form (characters beyond ASCII shown as themselves).
    bool siteAddress(const std::string& url, std::string* row) const;
    // DomainFilter in normal form: "scheme://" and host, port (empty for the default), and the
    // path it begins.
    std::string mScopeSite, mScopePort, mScopePath;
    // The start URL's spelling of the site: scheme and host, its port as typed, and that
    // port's normal form.
    std::string mSpelling, mSpellingPort, mSpellingPortKey;
    // mSpelling and mSpellingPort together; whether they name the scope's site and port.
    std::string mRowPrefix;
    bool mRowPrefixIsSite = false;
    LinkKeys mKeys;
    bool mKeepKeys = false;
    // The joined condition with its patterns bound, used to run the exclusion.
    std::string mBoundWhere;
    rt::SqlParams mBoundParams;
};
