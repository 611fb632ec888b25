#pragma once
// Typed values that turn themselves into XML elements and back, and the module that writes a
// whole tree of them as one XML document and reads it again. The preferences file is such a
// document: one map of settings below the root element "TransportableItem".
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/runtime/FolderItem.h"
#include "platform/runtime/Xml.h"

// The kinds' type codes, as `Type()` answers them.
enum TransportType : int {
    kTransportString = 1,
    kTransportInteger = 2,
    kTransportDouble = 3,
    kTransportBoolean = 4,
    kTransportArray = 5,
    kTransportDictionary = 6,
    kTransportColor = 7,
    kTransportFolderItem = 8,
};

// What every typed value can do: name its kind and write itself as an element. Each kind also
// has a constructor from an element of its own name. Its `whole`, when given, is cleared when
// something the element holds is not in the value read, so that writing the value again would
// lose it: a number that is not one number of the kind's range as it stands, a boolean other
// than 1 or 0, a colour that is not three parts of 0 to 255, a file that cannot be found, and
// in lists and maps an element of no known kind or an entry without its key or value. Blank
// text is the kind's initial value and loses nothing. The value read is the same either way.
class TransportableItem {
public:
    virtual ~TransportableItem() = default;
    virtual int Type() const = 0;
    // A new element holding the value, made in TransportManager's shared document and not
    // attached below anything there.
    virtual rt::XmlNode AsXMLElement() const = 0;
};

class TransportableString : public TransportableItem {
public:
    TransportableString() = default;
    explicit TransportableString(std::string value) : Value(std::move(value)) {}
    explicit TransportableString(rt::XmlNode element, bool* whole = nullptr);
    int Type() const override { return kTransportString; }
    rt::XmlNode AsXMLElement() const override;

    std::string Value;
};

class TransportableInteger : public TransportableItem {
public:
    TransportableInteger() = default;
    explicit TransportableInteger(int32_t value) : Value(value) {}
    explicit TransportableInteger(rt::XmlNode element, bool* whole = nullptr);
    int Type() const override { return kTransportInteger; }
    rt::XmlNode AsXMLElement() const override;

    int32_t Value = 0;
};

class TransportableDouble : public TransportableItem {
public:
    TransportableDouble() = default;
    explicit TransportableDouble(double value) : Value(value) {}
    explicit TransportableDouble(rt::XmlNode element, bool* whole = nullptr);
    int Type() const override { return kTransportDouble; }
    rt::XmlNode AsXMLElement() const override;

    double Value = 0.0;
};

class TransportableBoolean : public TransportableItem {
public:
    TransportableBoolean() = default;
    explicit TransportableBoolean(bool value) : Value(value) {}
    explicit TransportableBoolean(rt::XmlNode element, bool* whole = nullptr);
    int Type() const override { return kTransportBoolean; }
    rt::XmlNode AsXMLElement() const override;

    bool Value = false;
};

// A colour of red, green and blue components, 0 to 255 each (black when made empty).
struct TransportColor {
    int Red = 0;
    int Green = 0;
    int Blue = 0;
    bool operator==(const TransportColor&) const = default;
};

class TransportableColor : public TransportableItem {
public:
    TransportableColor() = default;
    explicit TransportableColor(TransportColor value) : Value(value) {}
    explicit TransportableColor(rt::XmlNode element, bool* whole = nullptr);
    int Type() const override { return kTransportColor; }
    rt::XmlNode AsXMLElement() const override;

    TransportColor Value;
};

// A file reference, kept as the file's absolute path. Data that no longer names an existing
// file reads as no file (an unset FolderItem).
class TransportableFolderItem : public TransportableItem {
public:
    TransportableFolderItem() = default;
    explicit TransportableFolderItem(rt::FolderItem value) : Value(std::move(value)) {}
    explicit TransportableFolderItem(rt::XmlNode element, bool* whole = nullptr);
    int Type() const override { return kTransportFolderItem; }
    rt::XmlNode AsXMLElement() const override;

    rt::FolderItem Value;
};

// An ordered list of items numbered from 0. A slot may be empty (nullptr) when it was read
// from an element of no known kind; writing skips such slots.
class TransportableArray : public TransportableItem {
public:
    TransportableArray() = default;
    // `depth` counts the lists and maps around this one while a document is decoded.
    explicit TransportableArray(rt::XmlNode element, int depth = 0, bool* whole = nullptr);
    int Type() const override { return kTransportArray; }
    rt::XmlNode AsXMLElement() const override;

    // Slot index (0 to Count() - 1); an index outside raises rt::OutOfBoundsException.
    TransportableItem* Item(int index) const;
    void SetItem(int index, std::unique_ptr<TransportableItem> item);
    void Append(std::unique_ptr<TransportableItem> item);
    int Count() const { return static_cast<int>(Values.size()); }
    void Remove(int index);
    // True when a slot holds a text equal to `text`, ignoring case.
    bool HasString(const std::string& text) const;

    std::vector<std::unique_ptr<TransportableItem>> Values;

private:
    void CheckIndex(int index) const;
};

// A map from text keys to items. A key may be present with no item (read from an element of
// no known kind); readers treat it as absent and writing leaves it out. Keys enumerate in the
// order they were first stored, so the same map always writes the same document.
class TransportableDictionary : public TransportableItem {
public:
    TransportableDictionary() = default;
    explicit TransportableDictionary(rt::XmlNode element, int depth = 0, bool* whole = nullptr);
    int Type() const override { return kTransportDictionary; }
    rt::XmlNode AsXMLElement() const override;

    int Count() const { return static_cast<int>(mEntries.size()); }
    // The key at a position of the enumeration; a position outside raises
    // rt::OutOfBoundsException.
    const std::string& Key(int index) const;
    // The item stored under key, or nullptr when the key is absent or holds nothing.
    TransportableItem* Value(const std::string& key) const;
    // Stores item under key, replacing what was there (nullptr keeps the key with nothing).
    void SetValue(const std::string& key, std::unique_ptr<TransportableItem> item);
    bool HasKey(const std::string& key) const { return mIndex.count(key) != 0; }

private:
    std::vector<std::pair<std::string, std::unique_ptr<TransportableItem>>> mEntries;
    std::unordered_map<std::string, size_t> mIndex;
};

namespace TransportManager {

// The shared scratch document that AsXMLElement builds in; made on first use.
rt::XmlDocument& myXMLDoc();
// A new element, or text node, in the shared document, not attached below anything.
rt::XmlNode NewXMLElement(const std::string& name);
rt::XmlNode NewXMLText(const std::string& text);
// Drops a node that AsXMLElement made, once the caller has copied what it needs.
void Discard(rt::XmlNode node);

// The complete XML document of the tree below item: root "TransportableItem" holding the
// item's element, written without any text between elements.
std::string Save(const TransportableItem& item);

// The tree that node describes: a parsed document, its root element "TransportableItem" or
// the item's element itself. Nothing (nullptr) for no node, a root without children, or an
// element of no known kind. Lists and maps nested deeper than rt::kXmlMaxDepth read as
// nothing at that depth, so a tree built in code cannot make decoding exhaust the stack.
// `whole`, when given, is cleared when part of the tree cannot be kept as the node has it
// (see TransportableItem).
std::unique_ptr<TransportableItem> DecodeTransportableItem(rt::XmlNode node, int depth = 0,
                                                           bool* whole = nullptr);

}  // namespace TransportManager
