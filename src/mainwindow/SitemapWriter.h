#pragma once
// Turning the project's sitemap rows into "sitemap.xml": the document of the Sitemap protocol
// 0.84, one `url` per row that has a link, written whole or not at all.
//
// The rows come straight from the project file, where links are the bytes the crawl found or
// the user typed and the other columns may still hold the store's not-set marker "0". So every
// `loc` is written in the normal form of its address (mURLs::NormalForm: a valid URI, the
// host in ASCII form), each page is listed once however many rows spell it, and a column is
// left out while it is empty, holds the marker "0", or is not text an XML file can carry. The
// file is therefore always well-formed UTF-8.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/runtime/Database.h"
#include "platform/runtime/FolderItem.h"
#include "platform/runtime/Xml.h"

namespace SitemapWriter {

// The namespace URI the protocol publishes for its 0.84 version.
inline constexpr char kNamespace[] = "http://www.google.com/schemas/sitemap/0.84";
inline constexpr char kFileName[] = "sitemap.xml";
// The protocol's limit of URLs in one file; rows after it are left out.
inline constexpr int64_t kMaxRows = 50000;

// Whether a stored `modified`, `frequency` or `priority` value goes into the file: not empty,
// not the not-set marker "0", and valid UTF-8 without control characters.
bool IsWritten(std::string_view value);
// Valid UTF-8 in which every character is one that XML 1.0 allows in text.
bool IsXmlText(std::string_view text);

struct Counts {
    int64_t rowsRead = 0;     // rows that took one of the file's places: a page written, or a row
                              // without a link (at most kMaxRows)
    int64_t entries = 0;      // `url` elements written
    int64_t leftOut = 0;      // pages after the limit that the file does not list
    int64_t duplicates = 0;   // rows whose page was already written or left out
};

// Fills the empty document from the record set (columns 1 `_rowid`, 2 `link`, 3 `modified`,
// 4 `frequency`, 5 `priority`), in the set's order of each page's first row. Rows that name
// one page give one `url`, and each of its values comes from the first of them that has one.
// Pages after the limit are only counted, so the user can be told what is missing. `betweenRows` runs after each row except the set's
// last (the caller yields to the event loop there).
Counts Build(rt::XmlDocument& doc, rt::RecordSet& rows, const std::function<void()>& betweenRows = {});

// Writes the document to `file` through a temporary file beside it that is renamed over it:
// true only when the new file is in place; on failure the old file is untouched and `error`
// says why. Temporary files that earlier writes of `file` left behind when they died are
// removed first.
bool Save(const rt::XmlDocument& doc, const rt::FolderItem& file, std::string* error = nullptr);

}  // namespace SitemapWriter
