#include "TransportManager.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "platform/runtime/RuntimeException.h"
#include "platform/runtime/Text.h"
#include "platform/runtime/Thread.h"

namespace {

// An element's text is the value of its first child; an element without children has none.
std::string ElementText(rt::XmlNode element) {
    rt::XmlNode first = element.first_child();
    return first ? std::string(first.value()) : std::string();
}

bool HasText(rt::XmlNode element) { return static_cast<bool>(element.first_child()); }

// Marks a decoding as not whole: part of what the element held is not in the value read.
void Lost(bool* whole) {
    if (whole) *whole = false;
}

// Whole numbers follow the program's leading-number rule and saturate at the 32-bit range.
// Blanks and line ends around the number are allowed, so a re-indented file reads the same.
// Text that is not one such number as it stands (other text after it, a fraction, a value
// beyond the range) loses something; blank text is the initial 0 and loses nothing.
int32_t ReadInt32(std::string_view text, bool* whole = nullptr) {
    const std::string t = rt::TrimASCII(text);
    const int64_t v = rt::ValInt(t);
    const int32_t r = static_cast<int32_t>(std::clamp<int64_t>(
        v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
    std::string_view digits = t;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    const bool number = !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) {
        return c >= '0' && c <= '9';
    });
    if (!t.empty() && (!number || v != r)) Lost(whole);
    return r;
}

// Doubles are read with the exponent the writer may use for very large or small numbers, and
// never through the C locale, so a comma-decimal locale cannot change what a file means.
// Text that is not one number as it stands, or whose number no double can hold, loses
// something; blank text is the initial 0 and loses nothing.
double ReadDouble(std::string_view text, bool* whole = nullptr) {
    std::string t = rt::TrimASCII(text);
    if (t.empty()) return 0.0;
    size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
        negative = t[i] == '-';
        ++i;
    }
    if (i >= t.size() || t[i] == '+' || t[i] == '-') {
        Lost(whole);
        return 0.0;
    }
    double v = 0.0;
    const char* begin = t.data() + i;
    const char* end = t.data() + t.size();
    auto r = std::from_chars(begin, end, v, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        // Too large reads as infinity, too small as zero.
        std::string_view rest(begin, static_cast<size_t>(r.ptr - begin));
        size_t e = rest.find_first_of("eE");
        bool tiny = e != std::string_view::npos && e + 1 < rest.size() && rest[e + 1] == '-';
        v = tiny ? 0.0 : std::numeric_limits<double>::infinity();
        Lost(whole);
    } else if (r.ec != std::errc()) {
        Lost(whole);
        return 0.0;
    }
    if (r.ptr != end) Lost(whole);
    return negative ? -v : v;
}

std::string WriteDouble(double v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

rt::XmlNode ElementWithText(const char* name, const std::string& text) {
    rt::XmlNode e = TransportManager::NewXMLElement(name);
    e.append_move(TransportManager::NewXMLText(text));
    return e;
}

rt::XmlNode FirstElementChild(rt::XmlNode node) {
    for (rt::XmlNode c = node.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element) return c;
    return {};
}

}  // namespace

// ---- scalars -------------------------------------------------------------------------------

TransportableString::TransportableString(rt::XmlNode element, bool*) {
    if (HasText(element)) Value = ElementText(element);
}

rt::XmlNode TransportableString::AsXMLElement() const { return ElementWithText("string", Value); }

TransportableInteger::TransportableInteger(rt::XmlNode element, bool* whole) {
    if (HasText(element)) Value = ReadInt32(ElementText(element), whole);
}

rt::XmlNode TransportableInteger::AsXMLElement() const {
    return ElementWithText("integer", std::to_string(Value));
}

TransportableDouble::TransportableDouble(rt::XmlNode element, bool* whole) {
    if (HasText(element)) Value = ReadDouble(ElementText(element), whole);
}

rt::XmlNode TransportableDouble::AsXMLElement() const {
    return ElementWithText("double", WriteDouble(Value));
}

TransportableBoolean::TransportableBoolean(rt::XmlNode element, bool* whole) {
    if (!HasText(element)) return;
    const std::string t = rt::TrimASCII(ElementText(element));
    Value = t == "1";
    if (!Value && !t.empty() && t != "0") Lost(whole);
}

rt::XmlNode TransportableBoolean::AsXMLElement() const {
    return ElementWithText("boolean", Value ? "1" : "0");
}

TransportableColor::TransportableColor(rt::XmlNode element, bool* whole) {
    if (!HasText(element)) return;
    std::string text = ElementText(element);
    if (rt::TrimASCII(text).empty()) return;
    int* parts[3] = {&Value.Red, &Value.Green, &Value.Blue};
    size_t start = 0;
    for (int i = 0; i < 3; ++i) {
        size_t comma = text.find(',', start);
        std::string_view part = std::string_view(text).substr(
            start, comma == std::string::npos ? std::string::npos : comma - start);
        const int32_t v = ReadInt32(part, whole);
        *parts[i] = std::clamp(v, 0, 255);
        if (*parts[i] != v || rt::TrimASCII(part).empty()) Lost(whole);
        if (comma == std::string::npos) {
            if (i < 2) Lost(whole);   // fewer than three parts: the rest stay 0
            break;
        }
        if (i == 2) Lost(whole);      // more than three: the rest are not read
        start = comma + 1;
    }
}

rt::XmlNode TransportableColor::AsXMLElement() const {
    return ElementWithText("color", std::to_string(Value.Red) + "," + std::to_string(Value.Green) +
                                        "," + std::to_string(Value.Blue));
}

// The saved reference is the file's absolute path, so it resolves without any base folder.
TransportableFolderItem::TransportableFolderItem(rt::XmlNode element, bool* whole) {
    if (!HasText(element)) return;
    std::string data = rt::Base64Decode(ElementText(element));
    if (data.empty()) return;   // how no file is written
    std::filesystem::path p(data);
    if (p.is_absolute()) {
        rt::FolderItem f(p);
        if (f.Exists()) {
            Value = f;
            return;
        }
    }
    Lost(whole);
}

rt::XmlNode TransportableFolderItem::AsXMLElement() const {
    std::string data;
    if (Value.IsSet()) {
        std::error_code ec;
        std::filesystem::path p = std::filesystem::absolute(Value.Path(), ec);
        data = (ec ? Value.Path() : p).string();
    }
    std::string encoded = rt::Base64Encode(data, false);
    std::string lines;
    for (size_t i = 0; i < encoded.size(); i += 76) {
        if (i) lines += '\n';
        lines.append(encoded, i, 76);
    }
    return ElementWithText("file", lines);
}

// ---- list ----------------------------------------------------------------------------------

TransportableArray::TransportableArray(rt::XmlNode element, int depth, bool* whole) {
    // Only elements are slots; text between them is layout.
    for (rt::XmlNode child = element.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element) continue;
        Append(TransportManager::DecodeTransportableItem(child, depth + 1, whole));
        rt::Thread::Yield();
    }
}

rt::XmlNode TransportableArray::AsXMLElement() const {
    rt::XmlNode e = TransportManager::NewXMLElement("array");
    for (const auto& item : Values) {
        if (item) e.append_move(item->AsXMLElement());
        rt::Thread::Yield();
    }
    return e;
}

void TransportableArray::CheckIndex(int index) const {
    if (index < 0 || index >= Count())
        throw rt::OutOfBoundsException("List index " + std::to_string(index) +
                                       " is outside 0 to " + std::to_string(Count() - 1) + ".");
}

TransportableItem* TransportableArray::Item(int index) const {
    CheckIndex(index);
    return Values[static_cast<size_t>(index)].get();
}

void TransportableArray::SetItem(int index, std::unique_ptr<TransportableItem> item) {
    CheckIndex(index);
    Values[static_cast<size_t>(index)] = std::move(item);
}

void TransportableArray::Append(std::unique_ptr<TransportableItem> item) {
    Values.push_back(std::move(item));
}

void TransportableArray::Remove(int index) {
    CheckIndex(index);
    Values.erase(Values.begin() + index);
}

bool TransportableArray::HasString(const std::string& text) const {
    for (const auto& item : Values) {
        rt::Thread::Yield();
        if (!item || item->Type() != kTransportString) continue;
        if (rt::EqualsIgnoreCase(static_cast<const TransportableString&>(*item).Value, text))
            return true;
    }
    return false;
}

// ---- map -----------------------------------------------------------------------------------

TransportableDictionary::TransportableDictionary(rt::XmlNode element, int depth, bool* whole) {
    for (rt::XmlNode entry = element.first_child(); entry; entry = entry.next_sibling()) {
        if (entry.type() != pugi::node_element) continue;
        rt::XmlNode keyElement, valueElement;
        for (rt::XmlNode c = entry.first_child(); c; c = c.next_sibling()) {
            if (c.type() != pugi::node_element) continue;
            if (rt::EqualsIgnoreCase(c.name(), "key"))
                keyElement = c;
            else
                valueElement = c;
        }
        rt::Thread::Yield();
        if (!keyElement) {
            // An entry without a key cannot be stored.
            Lost(whole);
            continue;
        }
        std::unique_ptr<TransportableItem> value;
        if (valueElement) value = TransportManager::DecodeTransportableItem(valueElement, depth + 1, whole);
        else Lost(whole);
        SetValue(ElementText(keyElement), std::move(value));
    }
}

rt::XmlNode TransportableDictionary::AsXMLElement() const {
    rt::XmlNode e = TransportManager::NewXMLElement("dictionary");
    for (int i = 0; i < Count(); ++i) {
        const std::string& key = Key(i);
        if (TransportableItem* item = Value(key)) {
            rt::XmlNode entry = TransportManager::NewXMLElement("item");
            entry.append_move(ElementWithText("key", key));
            entry.append_move(item->AsXMLElement());
            e.append_move(entry);
        }
        rt::Thread::Yield();
    }
    return e;
}

const std::string& TransportableDictionary::Key(int index) const {
    if (index < 0 || index >= Count())
        throw rt::OutOfBoundsException("Key position " + std::to_string(index) +
                                       " is outside 0 to " + std::to_string(Count() - 1) + ".");
    return mEntries[static_cast<size_t>(index)].first;
}

TransportableItem* TransportableDictionary::Value(const std::string& key) const {
    auto it = mIndex.find(key);
    return it == mIndex.end() ? nullptr : mEntries[it->second].second.get();
}

void TransportableDictionary::SetValue(const std::string& key,
                                       std::unique_ptr<TransportableItem> item) {
    auto it = mIndex.find(key);
    if (it != mIndex.end()) {
        mEntries[it->second].second = std::move(item);
        return;
    }
    mIndex.emplace(key, mEntries.size());
    mEntries.emplace_back(key, std::move(item));
}

// ---- TransportManager ----------------------------------------------------------------------

namespace TransportManager {

rt::XmlDocument& myXMLDoc() {
    static rt::XmlDocument doc;
    return doc;
}

rt::XmlNode NewXMLElement(const std::string& name) { return myXMLDoc().append_child(name.c_str()); }

rt::XmlNode NewXMLText(const std::string& text) {
    rt::XmlNode t = myXMLDoc().append_child(pugi::node_pcdata);
    t.set_value(text.c_str());
    return t;
}

void Discard(rt::XmlNode node) {
    if (node && node.parent() == myXMLDoc()) myXMLDoc().remove_child(node);
}

std::string Save(const TransportableItem& item) {
    rt::XmlDocument doc;
    rt::XmlNode decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
    rt::XmlNode root = doc.append_child("TransportableItem");
    rt::XmlNode element = item.AsXMLElement();
    root.append_copy(element);
    Discard(element);
    return rt::XmlToString(doc, "");
}

std::unique_ptr<TransportableItem> DecodeTransportableItem(rt::XmlNode node, int depth, bool* whole) {
    if (!node) return nullptr;
    if (node.type() == pugi::node_document) node = FirstElementChild(node);
    if (node && node.type() == pugi::node_element &&
        std::string_view(node.name()) == "TransportableItem")
        node = FirstElementChild(node);
    if (!node || node.type() != pugi::node_element) return nullptr;

    const char* name = node.name();
    if (rt::EqualsIgnoreCase(name, "string")) return std::make_unique<TransportableString>(node, whole);
    if (rt::EqualsIgnoreCase(name, "integer")) return std::make_unique<TransportableInteger>(node, whole);
    if (rt::EqualsIgnoreCase(name, "double")) return std::make_unique<TransportableDouble>(node, whole);
    if (rt::EqualsIgnoreCase(name, "boolean")) return std::make_unique<TransportableBoolean>(node, whole);
    if (rt::EqualsIgnoreCase(name, "color")) return std::make_unique<TransportableColor>(node, whole);
    // Lists and maps nest; past the depth any parsed document may have, a tree built in
    // code is cut off here rather than exhausting the stack.
    const bool tooDeep = depth > rt::kXmlMaxDepth;
    if (rt::EqualsIgnoreCase(name, "array") && !tooDeep)
        return std::make_unique<TransportableArray>(node, depth, whole);
    if (rt::EqualsIgnoreCase(name, "dictionary") && !tooDeep)
        return std::make_unique<TransportableDictionary>(node, depth, whole);
    if (rt::EqualsIgnoreCase(name, "file")) return std::make_unique<TransportableFolderItem>(node, whole);
    // An element of no known kind, or a list or map cut off.
    Lost(whole);
    return nullptr;
}

}  // namespace TransportManager
