#pragma once
// The values of a URL row's `checked` column: the store writes them as links are offered and
// fetch results recorded; the crawl thread and the main window read them back.
namespace CrawlState {
enum : int {
    Excluded = -1,   // matched by a "Do Not Add" rule when it was stored; never fetched
    Found = 0,       // stored, not fetched yet
    Fetched = 2,     // fetch result recorded, or added by hand
};
}  // namespace CrawlState
