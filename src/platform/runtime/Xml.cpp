#include "Xml.h"

#include <cerrno>
#include <cstring>

#include "FolderItem.h"

namespace rt {

namespace {

// Whitespace between elements is dropped (so a re-indented file reads like the original),
// but an element whose only content is blanks keeps them: that is a value, not layout.
constexpr unsigned kParseFlags = pugi::parse_default | pugi::parse_ws_pcdata_single;

// True when some element lies deeper than maxDepth levels below the document (the root
// element is level 1; the text inside an element does not count as a level). Walks without recursion, so the check itself cannot exhaust the stack however
// deep the tree is; the parser builds its tree without recursion as well.
bool TooDeep(const XmlDocument& doc, int maxDepth) {
    int depth = 0;
    XmlNode node = doc.first_child();
    if (!node) return false;
    depth = 1;
    while (node) {
        if (depth > maxDepth && node.type() == pugi::node_element) return true;
        if (XmlNode child = node.first_child()) {
            node = child;
            ++depth;
            continue;
        }
        while (node && !node.next_sibling()) {
            node = node.parent();
            --depth;
            if (depth <= 0) return false;
        }
        if (node) node = node.next_sibling();
    }
    return false;
}

struct StringWriter : pugi::xml_writer {
    std::string out;
    void write(const void* data, size_t size) override {
        out.append(static_cast<const char*>(data), size);
    }
};

}  // namespace

bool XmlLoadString(XmlDocument& doc, const std::string& text, std::string* error, int maxDepth) {
    doc.reset();
    pugi::xml_parse_result r = doc.load_buffer(text.data(), text.size(), kParseFlags,
                                               pugi::encoding_auto);
    if (!r) {
        if (error)
            *error = std::string("The XML text is not well-formed (") + r.description() +
                     " at byte " + std::to_string(r.offset) + ").";
        doc.reset();
        return false;
    }
    if (maxDepth < 1) maxDepth = 1;
    if (TooDeep(doc, maxDepth)) {
        if (error)
            *error = "The XML text nests elements deeper than " + std::to_string(maxDepth) +
                     " levels.";
        doc.reset();
        return false;
    }
    if (error) error->clear();
    return true;
}

bool XmlLoadFile(XmlDocument& doc, const std::filesystem::path& file, std::string* error,
                 int maxDepth) {
    errno = 0;
    std::optional<std::string> text = ReadFile(file);
    if (!text) {
        doc.reset();
        if (error) {
            int code = errno;
            *error = "The file \"" + file.string() + "\" cannot be read";
            if (code == kNotARegularFile) *error += " (it is not a regular file)";
            else if (code) *error += std::string(" (") + std::strerror(code) + ")";
            *error += ".";
        }
        return false;
    }
    return XmlLoadString(doc, *text, error, maxDepth);
}

std::string XmlToString(const XmlDocument& doc, const char* indent) {
    StringWriter w;
    bool raw = indent == nullptr || *indent == '\0';
    unsigned flags = raw ? pugi::format_raw : pugi::format_indent;
    doc.save(w, raw ? "" : indent, flags, pugi::encoding_utf8);
    return std::move(w.out);
}

bool XmlSaveFile(const XmlDocument& doc, const std::filesystem::path& file, std::string* error,
                 const char* indent) {
    return WriteFileAtomically(file, XmlToString(doc, indent), error);
}

}  // namespace rt
