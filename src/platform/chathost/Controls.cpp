/*
 * Registers the view, control, menu item, text storage, text view, image and workspace classes
 * with the runtime, and builds view trees from a bundle's XML layout. Each method is a lambda over
 * the C++ object reached through As<>. LoadLayout parses the resource with pugixml and hands each
 * top-level element to Build, which recurses through BuildChildren, makes objects through Make and
 * records them and their outlets in a LayoutBuild. Outlets are sent to the owner and awakeFromNib
 * is delivered only after every element is built, so a layout that fails partway sets nothing.
 * ImageFromBundle and ViewWithTag are standalone lookups over bundles and view trees.
 */
#include "platform/chathost/Controls.h"

#include <pugixml.hpp>

#include "platform/chathost/Bundle.h"
#include "platform/chathost/ChatHost.h"
#include "platform/chathost/Log.h"

namespace ch {

// An opaque pure blue, as a dictionary whose red, green, blue and alpha components are each 0 or
// 1.
PropertyValue BlueColor() {
    return PropertyValue(PropertyDict{{"red", PropertyValue(0.0)}, {"green", PropertyValue(0.0)},
                                      {"blue", PropertyValue(1.0)}, {"alpha", PropertyValue(1.0)}});
}

void DefineControlClasses() {
    auto& rt = Runtime::Current();
    Class* view = rt.DefineClassOf<View>("NSView", rt.Root());
    view->Define("subviews", [](const Id& self) { return As<View>(self).subviews; });
    view->Define("viewWithTag:", [](const Id& self, std::int64_t tag) { return ViewWithTag(self, tag); });
    view->Define("setDrawsBackground:", [](const Id& self, bool on) { As<View>(self).drawsBackground = on; });
    view->Define("drawsBackground", [](const Id& self) { return As<View>(self).drawsBackground; });
    view->Define("superview", [](const Id& self) { return As<View>(self).superview.lock(); });
    // Plain views answer -1, and NSButton below overrides this with its stored field; ViewWithTag
    // reads the Control field directly, so a plain view never matches any tag.
    view->Define("tag", [](const Id&) { return std::int64_t(-1); });

    Class* button = rt.DefineClassOf<Control>("NSButton", view);
    button->Define("tag", [](const Id& self) { return As<Control>(self).tag; });
    button->Define("state", [](const Id& self) { return As<Control>(self).state; });
    button->Define("setState:", [](const Id& self, std::int64_t s) { As<Control>(self).state = s; });
    button->Define("title", [](const Id& self) { return As<Control>(self).title; });

    Class* item = rt.DefineClassOf<MenuItem>("NSMenuItem", rt.Root());
    item->Define("tag", [](const Id& self) { return As<MenuItem>(self).tag; });
    item->Define("title", [](const Id& self) { return As<MenuItem>(self).title; });

    Class* popup = rt.DefineClassOf<PopUpButton>("NSPopUpButton", button);
    // Picks the first item in array order whose tag matches and answers true; with no match the
    // previous selection stays and it answers false. For items tagged 98, 99, 98, tag 98 selects
    // index 0.
    popup->Define("selectItemWithTag:", [](const Id& self, std::int64_t tag) {
        auto& p = As<PopUpButton>(self);
        for (std::size_t i = 0; i < p.items.size(); ++i) {
            if (As<MenuItem>(p.items[i]).tag == tag) {
                p.selected = int(i);
                return true;
            }
        }
        return false;
    });
    // selected stays -1 until the popup has an item, so an empty popup answers a null Id.
    popup->Define("selectedItem", [](const Id& self) {
        auto& p = As<PopUpButton>(self);
        return p.selected >= 0 && std::size_t(p.selected) < p.items.size() ? p.items[p.selected] : Id{};
    });
    popup->Define("itemArray", [](const Id& self) { return As<PopUpButton>(self).items; });

    Class* storage = rt.DefineClassOf<TextStorage>("NSTextStorage", rt.Root());
    storage->Define("string", [](const Id& self) { return As<TextStorage>(self).text; });
    storage->Define("length", [](const Id& self) { return std::int64_t(As<TextStorage>(self).text.size()); });
    storage->Define("beginEditing", [](const Id& self) { ++As<TextStorage>(self).editingDepth; });
    // Only the endEditing that takes the depth from 1 to 0 counts as a closed edit, and an
    // unmatched one at depth 0 is ignored: begin, begin, end, end, end leaves depth 0 and
    // editsClosed 1.
    storage->Define("endEditing", [](const Id& self) {
        auto& s = As<TextStorage>(self);
        if (s.editingDepth > 0 && --s.editingDepth == 0) ++s.editsClosed;
    });
    storage->Define("addAttribute:value:location:length:",
                    [](const Id& self, const std::string& name, const PropertyValue& value, std::int64_t loc,
                       std::int64_t len) {
                        auto& s = As<TextStorage>(self);
                        std::int64_t size = std::int64_t(s.text.size());
                        // Comparing len with size - loc, rather than loc + len with size, keeps
                        // the sum from overflowing. With 10 characters, location 8 and length 3
                        // fails because 3 > 2, while location 10 and length 0 is accepted as an
                        // empty range at the end.
                        if (loc < 0 || len < 0 || loc > size || len > size - loc)
                            throw RuntimeError("attribute range outside the text");
                        // An attribute added while no beginEditing is open is still stored, but it
                        // is also counted.
                        if (s.editingDepth == 0) ++s.changesOutsideEditing;
                        s.attributes.push_back({name, value, loc, len});
                    });
    // The value of attribute `name` at a character index; false when there is none.
    storage->Define("attribute:atIndex:", [](const Id& self, const std::string& name, std::int64_t index) {
        auto& s = As<TextStorage>(self);
        // Walks newest first, so a later attribute over the same index hides an earlier one;
        // ranges are half open. With red on 0..5 and then blue on 2..3, index 2 gives blue, index
        // 0 gives red and index 5 gives nothing.
        for (auto it = s.attributes.rbegin(); it != s.attributes.rend(); ++it)
            if (it->name == name && index >= it->location && index < it->location + it->length) return it->value;
        return PropertyValue(false);
    });

    Class* text = rt.DefineClassOf<TextView>("NSTextView", view);
    text->Define("textStorage", [](const Id& self) { return As<TextView>(self).storage; });
    text->Define("string", [](const Id& self) { return As<TextStorage>(As<TextView>(self).storage).text; });
    text->Define("enclosingScrollView", [](const Id& self) {
        // Climbs the chain of weak superview references and returns the nearest ancestor of kind
        // NSScrollView; a layout's text view sits directly inside one, so it is found at the first
        // step.
        for (Id v = As<View>(self).superview.lock(); v; v = As<View>(v).superview.lock())
            if (IsKindOfClass(v, "NSScrollView")) return v;
        return Id{};
    });
    rt.DefineClassOf<View>("NSScrollView", view);

    rt.DefineClassOf<Image>("NSImage", rt.Root());

    Class* workspace = rt.DefineClass("NSWorkspace", rt.Root());
    // Answers the receiver, which is the class itself, so openURL: sent to the shared workspace
    // reaches the class method below.
    workspace->DefineClassMethod("sharedWorkspace", [](const Id& self) { return self; });
    // The host's desktop opens the address in the user's application for it; the simulated
    // desktop only records it, and only web and mail addresses are accepted.
    workspace->DefineClassMethod("openURL:", [](const Id&, const std::string& url) {
        bool ok = url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0 || url.rfind("mailto:", 0) == 0;
        if (!ok) {
            Log("refused to open \"" + url + "\"");
            return false;
        }
        ChatHost::Current().openedURLs.push_back(url);
        return true;
    });
}

namespace {

// Working state of one LoadLayout call: the owner for outlets and actions, each outlet name with
// its object in document order, every object Make created in creation order, and the message of
// the first failure.
struct LayoutBuild {
    Id owner;
    std::vector<std::pair<std::string, Id>> outlets;
    std::vector<Id> created;
    std::string error;
};

// A missing attribute gives def, so an element without x, y, width or height gets zero for that
// part of its frame.
double Num(pugi::xml_node n, const char* name, double def) { return n.attribute(name).as_double(def); }

// An empty className means the fallback class itself. A named class must exist and inherit from
// the fallback, so a popup element cannot name a plain view class; a failure leaves its reason in
// b.error and answers null. Only objects made here are recorded for awakeFromNib, so popup menu
// items and text storages never receive it.
Id Make(const std::string& className, const std::string& fallback, LayoutBuild& b) {
    ClassPtr cls = GetClass(className.empty() ? fallback : className);
    if (!cls) {
        b.error = "unknown class " + className;
        return {};
    }
    ClassPtr base = GetClass(fallback);
    if (!cls->IsSubclassOf(base.get())) {
        b.error = "class " + className + " is not a kind of " + fallback;
        return {};
    }
    Id obj = cls->CreateInstance();
    b.created.push_back(obj);
    return obj;
}

// The parent holds the child in its subviews, while the child keeps only a weak superview.
void AddSubview(const Id& parent, const Id& child) {
    As<View>(parent).subviews.push_back(child);
    As<View>(child).superview = parent;
}

Id Build(pugi::xml_node node, LayoutBuild& b);

// Text and whitespace nodes are skipped. The first child that fails stops the walk and answers
// false, and the children already built stay attached.
bool BuildChildren(pugi::xml_node node, const Id& parent, LayoutBuild& b) {
    for (auto c : node.children()) {
        if (c.type() != pugi::node_element) continue;
        Id child = Build(c, b);
        if (!child) return false;
        AddSubview(parent, child);
    }
    return true;
}

// Each element's object is made before its nested elements, so b.created lists a parent before
// everything inside it.
Id Build(pugi::xml_node node, LayoutBuild& b) {
    std::string kind = node.name();
    std::string cls = node.attribute("class").value();
    Id obj;
    Id outletTarget;
    if (kind == "view") {
        obj = Make(cls, "NSView", b);
        // Only view elements turn nested elements into subviews; elements nested in buttons,
        // checkboxes and labels are ignored.
        if (obj && !BuildChildren(node, obj, b)) return {};
    } else if (kind == "checkbox" || kind == "button" || kind == "label") {
        obj = Make(cls, "NSButton", b);
    } else if (kind == "popup") {
        obj = Make(cls, "NSPopUpButton", b);
        if (obj) {
            // Only <item> children become menu items, and a popup that has any items starts with
            // the first one selected.
            for (auto item : node.children("item")) {
                Id mi = GetClass("NSMenuItem")->CreateInstance();
                As<MenuItem>(mi).tag = item.attribute("tag").as_llong(0);
                As<MenuItem>(mi).title = item.attribute("title").value();
                As<PopUpButton>(obj).items.push_back(mi);
            }
            if (!As<PopUpButton>(obj).items.empty()) As<PopUpButton>(obj).selected = 0;
        }
    } else if (kind == "text") {
        // A text element becomes a text view inside a plain NSScrollView, and the class attribute
        // applies only to the text view. The frame below is set on the scroll view, while the
        // outlet goes to the text view.
        Id scroll = Make("", "NSScrollView", b);
        Id tv = scroll ? Make(cls, "NSTextView", b) : Id{};
        if (!tv) return {};
        Id storage = GetClass("NSTextStorage")->CreateInstance();
        As<TextStorage>(storage).text = node.attribute("text").value();
        As<TextView>(tv).storage = storage;
        AddSubview(scroll, tv);
        obj = scroll;
        outletTarget = tv;
    } else {
        b.error = "unknown element <" + kind + ">";
        return {};
    }
    // Make failed for a view, button or popup, and b.error already holds the reason.
    if (!obj) return {};
    auto& v = As<View>(obj);
    v.frame = Rect{Num(node, "x", 0), Num(node, "y", 0), Num(node, "width", 0), Num(node, "height", 0)};
    // These fields apply only when the made object is a Control, as the NSButton and NSPopUpButton
    // classes are. A missing state means NSOffState and a missing tag means 0.
    if (auto* c = dynamic_cast<Control*>(obj.get())) {
        c->kind = kind;
        c->tag = node.attribute("tag").as_llong(0);
        c->title = node.attribute("title").value();
        c->state = node.attribute("state").as_llong(NSOffState);
        c->action = node.attribute("action").value();
        // The owner becomes the target only when an action is named; otherwise the target stays
        // empty.
        if (!c->action.empty()) c->target = b.owner;
    }
    if (auto outlet = node.attribute("outlet")) b.outlets.emplace_back(outlet.value(), outletTarget ? outletTarget : obj);
    return obj;
}

}  // namespace

bool LoadLayout(const std::string& bundleIdentifier, const std::string& name, const Id& owner) {
    Bundle* bundle = Bundle::WithIdentifier(bundleIdentifier);
    auto text = bundle ? bundle->Resource(name, "layout") : std::nullopt;
    if (!text) {
        Log("layout " + name + " not found in bundle " + bundleIdentifier);
        return false;
    }
    pugi::xml_document doc;
    auto res = doc.load_buffer(text->data(), text->size());
    pugi::xml_node top = doc.child("layout");
    if (!res || !top) {
        Log("layout " + name + " is not readable: " + res.description());
        return false;
    }
    LayoutBuild b;
    b.owner = owner;
    for (auto c : top.children()) {
        if (c.type() != pugi::node_element) continue;
        // The first failing top-level element stops loading and logs b.error, before any outlet is
        // set or awakeFromNib is sent.
        if (!Build(c, b)) {
            Log("layout " + name + ": " + b.error);
            return false;
        }
    }
    // Outlets are set in document order, all of them before any awakeFromNib, so every object
    // wakes with the owner's outlets already in place.
    for (const auto& [outlet, obj] : b.outlets) Send(owner, "setValue:forKey:", obj, outlet);
    // Objects wake in creation order, parents before their contents, and the owner wakes last.
    for (const auto& obj : b.created)
        if (RespondsToSelector(obj, "awakeFromNib")) Send(obj, "awakeFromNib");
    if (RespondsToSelector(owner, "awakeFromNib")) Send(owner, "awakeFromNib");
    return true;
}

Id ImageFromBundle(const std::string& bundleIdentifier, const std::string& name) {
    Bundle* bundle = Bundle::WithIdentifier(bundleIdentifier);
    if (!bundle) return {};
    // Types are tried in this fixed order and the first resource found wins, so a png hides a jpg
    // of the same name.
    for (const char* type : {"png", "tiff", "icns", "ppm", "jpg", "gif"}) {
        if (auto bytes = bundle->Resource(name, type)) {
            Id img = GetClass("NSImage")->CreateInstance();
            As<Image>(img).type = type;
            As<Image>(img).bytes = *bytes;
            return img;
        }
    }
    return {};
}

Id ViewWithTag(const Id& root, std::int64_t tag) {
    // A root that is not a view answers null. Otherwise the root itself is checked first and then
    // each subview's subtree in order, so the first match in a parent-first, depth-first walk
    // wins.
    auto* v = dynamic_cast<View*>(root.get());
    if (!v) return {};
    if (auto* c = dynamic_cast<Control*>(root.get()); c && c->tag == tag) return root;
    for (const Id& sub : v->subviews)
        if (Id found = ViewWithTag(sub, tag)) return found;
    return {};
}

}  // namespace ch
