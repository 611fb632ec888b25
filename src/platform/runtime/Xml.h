#pragma once
// The XML document model: pugixml's tree, read and written through these helpers so every
// reader limits nesting depth and every file is written whole or not at all.
#include <filesystem>
#include <string>
#include <pugixml.hpp>

namespace rt {

using XmlDocument = pugi::xml_document;
using XmlNode = pugi::xml_node;
using XmlAttribute = pugi::xml_attribute;

// Deepest element nesting a reader accepts; deeper input is refused as malformed.
constexpr int kXmlMaxDepth = 256;

// Parse text or a file into doc. On failure doc is empty and error says why (the text of an
// XmlReaderException). Whitespace-only text between elements is ignored; an element whose
// only content is blanks keeps them. Declarations, comments and processing instructions are
// not kept in doc. Nesting is checked without recursion, so no input can exhaust the stack.
bool XmlLoadString(XmlDocument& doc, const std::string& text, std::string* error = nullptr,
                   int maxDepth = kXmlMaxDepth);
bool XmlLoadFile(XmlDocument& doc, const std::filesystem::path& file, std::string* error = nullptr,
                 int maxDepth = kXmlMaxDepth);
// Serialise as UTF-8; `indent` empty (or null) writes without line breaks or indentation.
// XmlSaveFile writes through WriteFileAtomically: the file is the old or the new text, never
// a mix.
std::string XmlToString(const XmlDocument& doc, const char* indent = "\t");
bool XmlSaveFile(const XmlDocument& doc, const std::filesystem::path& file,
                 std::string* error = nullptr, const char* indent = "\t");

}  // namespace rt
