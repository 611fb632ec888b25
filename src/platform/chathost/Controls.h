#pragma once
// Views and controls for panes, the layout files that describe them, images and the
// workspace that opens addresses.
//
// A layout is an XML resource of a bundle (type "layout"):
//   <layout>
//     <view outlet="_view" width="480" height="300">
//       <checkbox outlet="_answerCheckbox" tag="10" action="changeSetting:" title="..."/>
//       <popup outlet="..." tag="80" action="changeSetting:"><item tag="98" title="F7"/></popup>
//       <button tag="70" action="changeSetting:" title="..."/>
//       <text class="URLTextView" text="https://example.org/"/>   (inside its own scroll view)
//       <label title="..."/>
//     </view>
//   </layout>
// Loading makes the objects, sets each outlet on the owner (setValue:forKey:), points every
// action at the owner, then sends awakeFromNib to each object that answers it and last to
// the owner.
#include <optional>
#include <string>
#include <vector>

#include "platform/chathost/Runtime.h"

namespace ch {

inline constexpr std::int64_t NSOffState = 0;
inline constexpr std::int64_t NSOnState = 1;

class View : public Object {
public:
    Rect frame;
    std::vector<Id> subviews;
    WeakId superview;
    bool drawsBackground = true;
};

class Control : public View {
public:
    std::string kind;  // "checkbox", "button", "popup", "label"
    std::int64_t tag = 0;
    std::int64_t state = NSOffState;
    std::string title;
    WeakId target;
    SEL action;
};

class MenuItem : public Object {
public:
    std::int64_t tag = 0;
    std::string title;
};

class PopUpButton : public Control {
public:
    std::vector<Id> items;
    int selected = -1;
};

struct TextAttribute {
    std::string name;
    PropertyValue value;
    std::int64_t location = 0;
    std::int64_t length = 0;
};

class TextStorage : public Object {
public:
    std::string text;
    std::vector<TextAttribute> attributes;
    int editingDepth = 0;
    int editsClosed = 0;
    int changesOutsideEditing = 0;
};

class TextView : public View {
public:
    Id storage;
};

class Image : public Object {
public:
    std::string type;
    std::string bytes;
};

// Attribute names and values of text.
inline constexpr const char* NSLinkAttributeName = "NSLink";
inline constexpr const char* NSUnderlineStyleAttributeName = "NSUnderline";
inline constexpr const char* NSForegroundColorAttributeName = "NSColor";
PropertyValue BlueColor();

void DefineControlClasses();

// Loads the layout `name` of the bundle with `bundleIdentifier` for `owner`; answers false
// (with a log line saying why) when it is missing or malformed, in which case no outlet is set.
bool LoadLayout(const std::string& bundleIdentifier, const std::string& name, const Id& owner);

// An image resource of a bundle, whatever its type; null when missing.
Id ImageFromBundle(const std::string& bundleIdentifier, const std::string& name);

// The view with `tag` inside `root` (depth first), or null.
Id ViewWithTag(const Id& root, std::int64_t tag);

}  // namespace ch
