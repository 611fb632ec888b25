#pragma once
// What the crawl thread, its URL store, the crawler sockets and the main window share: the
// record of one fetch outcome, the message interface through which progress is reported
// (Messages.h), the values of a URL row's result code, and the module GLOBALS with the open
// project's rule list, the current crawl thread and the stop request. The values of a row's
// crawl state belong to the store (store/CrawlState.h).
#include <memory>
#include <string>
#include <vector>

#include "crawler/core/Messages.h"
#include "crawler/core/mURLs.h"   // URLType, the values of a row's typeid

class LinkFilter;
class CollectURLs;

// The values recorded in a URL row's `resultcode`: the reply's HTTP status, or one of these
// failures of the crawler.
namespace FetchStatus {
enum : int {
    NoHeaders = -1,      // the reply came without a header list
    NetworkError = -2,   // time-out, socket error, or a redirect the client refused
    FatalError = -3,     // a URL the client cannot request
};
}  // namespace FetchStatus

// One fetch outcome, handed by a crawler socket to the crawl thread.
struct URLQueue {
    std::string Content;       // the page body; empty when there is no page to scan
    std::string Referrer;      // the URL the page's links are resolved against
    int HTTPStatus = 0;        // the FetchStatus to record
    std::string OriginalURL;   // the URL whose row is marked as fetched
    std::string MyDate;        // the reply's "Last-Modified" value, or empty
    std::string Location;      // a redirect's target, offered as a link of OriginalURL; or empty
    std::string Charset;       // the charset the reply's Content-Type names, or empty
};

namespace GLOBALS {

// The open project's filter rules, in list order (row i of the filter list shows rule i).
// Empty at program start; emptied only by mFilter::RemoveAllFilters.
extern std::vector<std::shared_ptr<LinkFilter>> Filters;
// The current scan's thread, or nothing. Set when a scan starts, cleared when its results
// are listed; clearing it ends the thread's life.
extern std::shared_ptr<CollectURLs> CollectThread;
// The stop request of a scan.
extern bool STOPThreads;

// True exactly when a crawl thread is set and it is at work. Written as a template so that
// this module needs nothing of the thread class: the call compiles where the class is known.
template <class Thread = CollectURLs>
bool IsScanning() {
    const std::shared_ptr<Thread>& t = CollectThread;
    return t && t->IsScanning();
}

}  // namespace GLOBALS
