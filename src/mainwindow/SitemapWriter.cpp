#include "mainwindow/SitemapWriter.h"

#include <filesystem>
#include <system_error>
#include <string_view>
#include <deque>
#include <unordered_map>

#include "crawler/core/NormalURL.h"
#include "platform/runtime/Text.h"

namespace SitemapWriter {

namespace {

bool isXmlChar(char32_t cp) {
    if (cp == 0x9 || cp == 0xA || cp == 0xD) return true;
    if (cp < 0x20) return false;
    if (cp == 0xFFFE || cp == 0xFFFF) return false;
    return true;
}

void appendText(rt::XmlNode parent, const char* name, const std::string& value) {
    parent.append_child(name).append_child(pugi::node_pcdata).set_value(value.c_str());
}

// Removes the temporary files that writes of `file` left in its folder when the program died
// before renaming them: only plain files of exactly that name, never a folder or a link. One
// sitemap is written at a time, so none of them belongs to a write still running.
void removeStaleTemporaries(const std::filesystem::path& file) {
    const std::string target = file.filename().string();
    std::error_code ec;
    for (std::filesystem::directory_iterator it(file.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        if (!rt::IsAtomicWriteTemporary(it->path().filename().string(), target)) continue;
        std::error_code fileEc;
        if (it->symlink_status(fileEc).type() != std::filesystem::file_type::regular) continue;
        std::filesystem::remove(it->path(), fileEc);   // one that cannot go is left for a later write
    }
}

}  // namespace

bool IsXmlText(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        char32_t cp = 0;
        size_t len = rt::DecodeUTF8(text, i, cp);
        if (len == 0 || !isXmlChar(cp)) return false;
        i += len;
    }
    return true;
}

bool IsWritten(std::string_view value) {
    if (value.empty() || value == "0") return false;
    // Tabs and line ends are allowed in XML but belong in none of these columns either.
    for (char c : value)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    return IsXmlText(value);
}

Counts Build(rt::XmlDocument& doc, rt::RecordSet& rows, const std::function<void()>& betweenRows) {
    Counts counts;
    rt::XmlNode decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version").set_value("1.0");
    decl.append_attribute("encoding").set_value("UTF-8");
    rt::XmlNode root = doc.append_child("urlset");
    root.append_attribute("xmlns").set_value(kNamespace);

    // Every page met so far, by its location: the `url` element that lists it, or none for a
    // page past the limit. The key is the location's text inside the document itself (or, for
    // a page left out, in leftOutPages), so no address is kept twice.
    std::unordered_map<std::string_view, rt::XmlNode> pages;
    std::deque<std::string> leftOutPages;
    // Room for a full file from the start: growing there would hash every page again.
    pages.reserve(kMaxRows);
    static constexpr const char* kValueNames[3] = {"lastmod", "changefreq", "priority"};
    // A page's first row gives it the values it has.
    auto appendValues = [&rows](rt::XmlNode url) {
        for (int column = 0; column < 3; ++column) {
            std::string value = rows.IdxField(3 + column).StringValue();
            if (IsWritten(value)) appendText(url, kValueNames[column], value);
        }
    };
    // A later row gives it the values it still lacks, each in its place after `loc`.
    auto takeValues = [&rows](rt::XmlNode url) {
        rt::XmlNode after = url.first_child();   // loc
        for (int column = 0; column < 3; ++column) {
            rt::XmlNode present = url.child(kValueNames[column]);
            if (present) {
                after = present;
                continue;
            }
            std::string value = rows.IdxField(3 + column).StringValue();
            if (!IsWritten(value)) continue;
            after = url.insert_child_after(kValueNames[column], after);
            after.append_child(pugi::node_pcdata).set_value(value.c_str());
        }
    };
    while (!rows.EOF_()) {
        std::string link = rows.IdxField(2).StringValue();
        if (link.empty()) {
            // A row without a link lists nothing but still takes its place among the rows.
            if (counts.rowsRead < kMaxRows) ++counts.rowsRead;
        } else {
            std::string loc = mURLs::NormalForm(link);
            if (auto known = pages.find(loc); known != pages.end()) {
                // Another spelling of a page met before: it may still give a value the page lacks.
                ++counts.duplicates;
                if (known->second) takeValues(known->second);
            } else if (counts.rowsRead == kMaxRows) {
                // Past the limit a page is only counted: the user is told how many are missing.
                ++counts.leftOut;
                pages.emplace(leftOutPages.emplace_back(std::move(loc)), rt::XmlNode());
            } else {
                ++counts.rowsRead;
                rt::XmlNode url = root.append_child("url");
                rt::XmlNode text = url.append_child("loc").append_child(pugi::node_pcdata);
                text.set_value(loc.c_str());
                appendValues(url);
                pages.emplace(std::string_view(text.value(), loc.size()), url);
                ++counts.entries;
            }
        }
        rows.MoveNext();
        if (rows.EOF_()) break;
        if (betweenRows) betweenRows();
    }
    return counts;
}

bool Save(const rt::XmlDocument& doc, const rt::FolderItem& file, std::string* error) {
    if (!file.IsSet()) {
        if (error) *error = "No file given";
        return false;
    }
    removeStaleTemporaries(file.Path());
    return rt::XmlSaveFile(doc, file.Path(), error);
}

}  // namespace SitemapWriter
