/*
 * Emulates the toolbox's toolbar objects (toolbars and their items) on top of Qt tool bars. Every
 * object is a record in one global map, keyed by an integer id that doubles as the ref handed to
 * callers, with a reference count; each public call looks the ref up again and checks its kind. A
 * toolbar's ordered item list is what matters: each change to it or to an item's looks calls
 * rebuild, which recreates the QToolBar's actions from that list. Item creation, the default and
 * allowed identifier lists, and item actions are answered by handlers on each object's event
 * target, so handlers can run in the middle of a call. Autosaving toolbars write their
 * identifiers, mode and size into preferences, and read them back once after SetWindowToolbar
 * attaches the toolbar to a window.
 */
#include "platform/carbon/HIToolbarHost.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>
#include <QIcon>
#include <QMainWindow>
#include <QPixmap>
#include <QPointer>
#include <QSizePolicy>
#include <QTimer>
#include <QToolBar>
#include <QVariant>
#include <QWidgetAction>
#include <algorithm>
#include <map>
#include <memory>

#include "platform/carbon/ToolboxPreferences.h"

namespace hitoolbox {

namespace {

// Dynamic property on the QMainWindow holding the id of the toolbar shown in it; GetWindowToolbar
// reads it back and checks that the id still names a live toolbar.
constexpr char kToolbarProperty[] = "hitoolbox.toolbar";
// Dynamic property holding only the flag from SetAutomaticControlDragTrackingEnabledForWindow; the
// code here just stores it and reads it back.
constexpr char kDragTrackingProperty[] = "hitoolbox.dragTracking";

// One record serves both kinds; kind decides which fields matter, and find refuses a ref of the
// other kind, so an item ref passed to a toolbar call gives errInvalidRef.
struct Object {
    enum Kind { Toolbar, Item } kind;
    // The id is also the ref: refOf casts it to the handle type, so refs are map keys, not
    // addresses of the record.
    uintptr_t id = 0;
    // Reference count, 1 for the creator; HIObjectRelease erases the record when it falls to zero.
    int count = 1;
    std::string identifier;
    uint32_t attributes = 0;
    // Created in make and disposed on last release; handlers installed on it answer toolbar events
    // and item actions.
    EventTargetRef target = nullptr;
    // toolbar
    std::vector<uintptr_t> items;
    // Kept as set; styleFor and the menus show the default mode as icon and label together.
    uint32_t displayMode = kHIToolbarDisplayModeDefault, displaySize = kHIToolbarDisplaySizeDefault;
    // A QPointer, so it reads as null once Qt destroys the tool bar, for instance with its window;
    // rebuild and the sheet stop early then.
    QPointer<QToolBar> bar;
    // Set the first time restoreSaved runs for this toolbar, so the saved arrangement is applied
    // at most once.
    bool restoreDone = false;
    // item
    std::string label, shortHelp, longHelp;
    bool enabled = true;
    MenuCommand command = 0;
    QImage image;
    // Id of the toolbar holding this item, 0 while free; HIToolbarInsertItemAtIndex refuses an
    // item that already has one.
    uintptr_t toolbar = 0;
};

// Single owner of every record; a record's raw pointer stays valid until HIObjectRelease erases
// it.
std::map<uintptr_t, std::unique_ptr<Object>>& objects() {
    // Kept to the very end of the program: toolbars may still be let go during exit.
    static auto* o = new std::map<uintptr_t, std::unique_ptr<Object>>;
    return *o;
}
// Ids start at 0x1000 and only grow, so a released id is not handed out again and a stale ref
// simply fails lookup.
uintptr_t gNextId = 0x1000;

// Null for an unknown ref or one of the other kind.
Object* find(HIObjectRef ref, Object::Kind kind) {
    auto it = objects().find(reinterpret_cast<uintptr_t>(ref));
    return it == objects().end() || it->second->kind != kind ? nullptr : it->second.get();
}
// Kind-blind lookup for the calls that work on both toolbars and items.
Object* findAny(HIObjectRef ref) {
    auto it = objects().find(reinterpret_cast<uintptr_t>(ref));
    return it == objects().end() ? nullptr : it->second.get();
}
HIObjectRef refOf(const Object& o) { return reinterpret_cast<HIObjectRef>(o.id); }

// Gives the string's bytes only when CFStringGetCStringPtr offers a direct UTF-8 pointer; a null,
// non-string or such a string gives an empty result.
std::string text(CFStringRef s) {
    if (!s || CFGetTypeID(s) != CFStringGetTypeID()) return {};
    if (const char* p = CFStringGetCStringPtr(s, kCFStringEncodingUTF8)) return p;
    return {};
}
// The caller owns the returned string and must CFRelease it.
CFStringRef makeString(const std::string& s) {
    return CFStringCreateWithCString(nullptr, s.c_str(), kCFStringEncodingUTF8);
}

// The new object starts with count 1, which belongs to the caller of the public create function.
Object* make(Object::Kind kind, const std::string& identifier) {
    auto o = std::make_unique<Object>();
    o->kind = kind;
    o->id = gNextId++;
    o->identifier = identifier;
    o->target = NewEventTarget();
    Object* raw = o.get();
    objects()[raw->id] = std::move(o);
    return raw;
}

// The four identifiers itemFor can make items for itself when the handler supplies none.
bool isStandard(const std::string& id) {
    return id == kHIToolbarSeparatorIdentifier || id == kHIToolbarSpaceIdentifier ||
           id == kHIToolbarFlexibleSpaceIdentifier || id == kHIToolbarCustomizeIdentifier;
}

QMenu* contextMenu(uintptr_t toolbarId, QWidget* parent);

// A notification only: the handler's status is ignored.
void sendToolbarEvent(Object& tb, uint32_t kind) {
    EventRef e = nullptr;
    CreateEvent(kEventClassToolbar, kind, &e);
    HIToolbarRef ref = refOf(tb);
    SetEventParameter(e, kEventParamToolbar, typeHIToolbarRef, sizeof ref, &ref);
    SendEventToEventTarget(e, tb.target);
    ReleaseEvent(e);
}

// Default and icon-and-label both fall through to text under icon.
Qt::ToolButtonStyle styleFor(uint32_t mode) {
    switch (mode) {
    case kHIToolbarDisplayModeIconOnly: return Qt::ToolButtonIconOnly;
    case kHIToolbarDisplayModeLabelOnly: return Qt::ToolButtonTextOnly;
    default: return Qt::ToolButtonTextUnderIcon;
    }
}

// Lays the toolbar's items out in its Qt tool bar again.
void rebuild(Object& tb) {
    // Without a bar (before SetWindowToolbar or after the window is gone) nothing is drawn; the
    // item list is kept as is.
    if (!tb.bar) return;
    QToolBar* bar = tb.bar;
    // The old actions may be running (a click whose handler changed the toolbar): they go
    // once the event is over, nameless from now on.
    const QList<QAction*> old = bar->actions();
    // clear only detaches actions; deletion is deferred, and only for actions the bar owns, which
    // is what addAction, addSeparator and addWidget give.
    bar->clear();
    for (QAction* a : old) {
        a->setObjectName(QString());
        if (auto* wa = qobject_cast<QWidgetAction*>(a); wa && bar->widgetForAction(wa))
            bar->widgetForAction(wa)->setObjectName(QString());
        if (a->parent() == bar) a->deleteLater();
    }
    bar->setToolButtonStyle(styleFor(tb.displayMode));
    // 24 pixels for small, 32 for normal and default.
    int side = tb.displaySize == kHIToolbarDisplaySizeSmall ? 24 : 32;
    bar->setIconSize(QSize(side, side));
    // Ids whose record is gone are skipped here but stay in the list.
    for (uintptr_t id : tb.items) {
        Object* item = find(reinterpret_cast<HIObjectRef>(id), Object::Item);
        if (!item) continue;
        const std::string& ident = item->identifier;
        if (ident == kHIToolbarSeparatorIdentifier) {
            // Every action or widget is named after its item's identifier, so the live layout can
            // be found by identifier.
            bar->addSeparator()->setObjectName(QString::fromStdString(ident));
        } else if (ident == kHIToolbarSpaceIdentifier || ident == kHIToolbarFlexibleSpaceIdentifier) {
            // A plain space has the icon's width (24 or 32), a flexible space takes the spare
            // room.
            auto* spacer = new QWidget(bar);
            spacer->setObjectName(QString::fromStdString(ident));
            if (ident == kHIToolbarFlexibleSpaceIdentifier)
                spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
            else
                spacer->setFixedWidth(side);
            bar->addWidget(spacer);
        } else if (ident == kHIToolbarCustomizeIdentifier && item->label.empty()) {
            QAction* a = bar->addAction(QObject::tr("Customize"));
            a->setObjectName(QString::fromStdString(ident));
            uintptr_t toolbarId = tb.id;
            // The lambdas capture ids, not pointers, so a click after the object is released just
            // fails lookup; the bar as context drops the connection with the bar.
            QObject::connect(a, &QAction::triggered, bar, [toolbarId] {
                HIToolbarShowCustomizationSheet(reinterpret_cast<HIObjectRef>(toolbarId));
            });
        } else {
            QAction* a = bar->addAction(QString::fromStdString(item->label));
            a->setObjectName(QString::fromStdString(ident));
            a->setEnabled(item->enabled);
            a->setToolTip(QString::fromStdString(item->shortHelp));
            a->setStatusTip(QString::fromStdString(item->longHelp));
            if (!item->image.isNull()) a->setIcon(QIcon(QPixmap::fromImage(item->image)));
            uintptr_t itemId = id;
            QObject::connect(a, &QAction::triggered, bar, [itemId] {
                HIToolbarItemPerformAction(reinterpret_cast<HIObjectRef>(itemId));
            });
        }
    }
}

// Lets item setters redraw the toolbar that holds the item; a free item redraws nothing.
void rebuildHolder(Object& item) {
    if (Object* tb = find(reinterpret_cast<HIObjectRef>(item.toolbar), Object::Toolbar)) rebuild(*tb);
}

// Identifiers in item order; duplicates kept.
std::vector<std::string> identifiersOf(const Object& tb) {
    std::vector<std::string> ids;
    for (uintptr_t id : tb.items)
        if (Object* item = find(reinterpret_cast<HIObjectRef>(id), Object::Item)) ids.push_back(item->identifier);
    return ids;
}

// Writes an autosaving toolbar's arrangement into the current application's domain.
void saveConfig(Object& tb) {
    // Non-autosaving toolbars are never written.
    if (!(tb.attributes & kHIToolbarAutoSavesConfig)) return;
    CFMutableArrayRef ids = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    for (const std::string& s : identifiersOf(tb)) {
        CFStringRef str = makeString(s);
        CFArrayAppendValue(ids, str);
        CFRelease(str);
    }
    CFMutableDictionaryRef config =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    // The same three keys restoreSaved reads back.
    CFDictionarySetValue(config, CFSTR("TB Item Identifiers"), ids);
    int32_t mode = int32_t(tb.displayMode), size = int32_t(tb.displaySize);
    CFNumberRef m = CFNumberCreate(nullptr, kCFNumberSInt32Type, &mode);
    CFNumberRef z = CFNumberCreate(nullptr, kCFNumberSInt32Type, &size);
    CFDictionarySetValue(config, CFSTR("TB Display Mode"), m);
    CFDictionarySetValue(config, CFSTR("TB Icon Size"), z);
    // With identifier "main" the key is "HIToolbar Config main".
    CFStringRef key = makeString(ToolbarConfigKey(tb.identifier));
    CFPreferencesSetAppValue(key, config, CurrentApplicationDomain());
    // The dictionary retained its values, so all five local references are dropped here.
    for (CFTypeRef r : {CFTypeRef(key), CFTypeRef(m), CFTypeRef(z), CFTypeRef(config), CFTypeRef(ids)}) CFRelease(r);
}

// An item for an identifier: the standard ones the toolbar makes itself, the others come
// from the toolbar's handler. The caller owns the count.
HIToolbarItemRef itemFor(Object& tb, const std::string& identifier) {
    EventRef e = nullptr;
    CreateEvent(kEventClassToolbar, kEventToolbarCreateItemWithIdentifier, &e);
    CFStringRef ident = makeString(identifier);
    SetEventParameter(e, kEventParamToolbarItemIdentifier, typeCFStringRef, sizeof ident, &ident);
    HIToolbarItemRef item = nullptr;
    // A handler's answer counts only when it handled the event and the ref names a live item;
    // anything else falls to the standard fallback.
    if (SendEventToEventTarget(e, tb.target) == noErr) {
        HIToolbarItemRef answered = nullptr;
        if (GetEventParameter(e, kEventParamToolbarItem, typeHIToolbarItemRef, nullptr, sizeof answered,
                              nullptr, &answered) == noErr && find(answered, Object::Item))
            item = answered;
    }
    ReleaseEvent(e);
    CFRelease(ident);
    // A non-standard identifier the handler did not answer gives null.
    if (!item && isStandard(identifier)) {
        CFStringRef standard = makeString(identifier);
        HIToolbarItemCreate(standard, 0, &item);
        CFRelease(standard);
    }
    return item;
}

// Drops the toolbar's count on the item, which frees it if nobody else holds one.
void detach(Object& tb, uintptr_t itemId) {
    if (Object* item = find(reinterpret_cast<HIObjectRef>(itemId), Object::Item)) {
        item->toolbar = 0;
        HIObjectRelease(refOf(*item));
    }
}

// Replaces the items by new ones for the identifiers, reusing items of the same identifier.
void arrange(Object& tb, const std::vector<std::string>& identifiers) {
    std::vector<uintptr_t> old = tb.items, next;
    for (const std::string& ident : identifiers) {
        auto reuse = std::find_if(old.begin(), old.end(), [&](uintptr_t id) {
            Object* item = find(reinterpret_cast<HIObjectRef>(id), Object::Item);
            return item && item->identifier == ident;
        });
        if (reuse != old.end()) {
            next.push_back(*reuse);
            old.erase(reuse);
            continue;
        }
        HIToolbarItemRef made = itemFor(tb, ident);
        if (Object* item = find(made, Object::Item)) {
            // The count the creation gave is now the toolbar's.
            if (item->toolbar) {
                HIObjectRelease(made);
                continue;
            }
            item->toolbar = tb.id;
            next.push_back(item->id);
        }
    }
    // The new list is in place before the leftovers are detached and the bar redrawn.
    tb.items = next;
    for (uintptr_t id : old) detach(tb, id);
    rebuild(tb);
}

// Takes an id because it runs from a timer, when the toolbar may already be released.
void restoreSaved(uintptr_t toolbarId) {
    Object* tb = find(reinterpret_cast<HIObjectRef>(toolbarId), Object::Toolbar);
    if (!tb || tb->restoreDone || !(tb->attributes & kHIToolbarAutoSavesConfig)) return;
    tb->restoreDone = true;
    CFStringRef key = makeString(ToolbarConfigKey(tb->identifier));
    CFPropertyListRef saved = CFPreferencesCopyAppValue(key, CurrentApplicationDomain());
    CFRelease(key);
    if (!saved) return;
    // A saved value that is not a dictionary is ignored.
    if (CFGetTypeID(saved) == CFDictionaryGetTypeID()) {
        auto dict = static_cast<CFDictionaryRef>(saved);
        auto ids = static_cast<CFArrayRef>(CFDictionaryGetValue(dict, CFSTR("TB Item Identifiers")));
        auto mode = static_cast<CFNumberRef>(CFDictionaryGetValue(dict, CFSTR("TB Display Mode")));
        auto size = static_cast<CFNumberRef>(CFDictionaryGetValue(dict, CFSTR("TB Icon Size")));
        int32_t v = 0;
        // Mode is taken only in 0..3 and size in 0..2; other or missing values leave the current
        // ones.
        if (mode && CFGetTypeID(mode) == CFNumberGetTypeID() && CFNumberGetValue(mode, kCFNumberSInt32Type, &v) && v >= 0 && v <= 3)
            tb->displayMode = uint32_t(v);
        if (size && CFGetTypeID(size) == CFNumberGetTypeID() && CFNumberGetValue(size, kCFNumberSInt32Type, &v) && v >= 0 && v <= 2)
            tb->displaySize = uint32_t(v);
        if (ids && CFGetTypeID(ids) == CFArrayGetTypeID()) {
            std::vector<std::string> list;
            for (CFIndex i = 0; i < CFArrayGetCount(ids); ++i) {
                auto s = static_cast<CFStringRef>(CFArrayGetValueAtIndex(ids, i));
                // Entries that are not strings are skipped, so the rest keep their order.
                if (s && CFGetTypeID(s) == CFStringGetTypeID()) list.push_back(text(s));
            }
            // arrange redraws; no save or change event follows a restore.
            arrange(*tb, list);
        } else {
            // No identifier list: only the restored mode and size are drawn.
            rebuild(*tb);
        }
    }
    CFRelease(saved);
}

// The handler fills the array passed in the event; with no handler the caller still gets an empty
// array and noErr. The caller owns the array.
OSStatus copyIdentifiers(HIToolbarRef toolbar, uint32_t kind, CFArrayRef* out) {
    Object* tb = find(toolbar, Object::Toolbar);
    if (!tb || !out) return tb ? paramErr : errInvalidRef;
    CFMutableArrayRef array = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    EventRef e = nullptr;
    CreateEvent(kEventClassToolbar, kind, &e);
    SetEventParameter(e, kEventParamMutableArray, typeCFMutableArrayRef, sizeof array, &array);
    SendEventToEventTarget(e, tb->target);
    ReleaseEvent(e);
    *out = array;
    return noErr;
}

// Sheet names for the standard identifiers; any other identifier is shown as itself.
std::string displayName(const std::string& identifier) {
    if (identifier == kHIToolbarSeparatorIdentifier) return "Separator";
    if (identifier == kHIToolbarSpaceIdentifier) return "Space";
    if (identifier == kHIToolbarFlexibleSpaceIdentifier) return "Flexible Space";
    if (identifier == kHIToolbarCustomizeIdentifier) return "Customize";
    return identifier;
}

// Returns a menu owned by parent, empty when the toolbar is gone.
QMenu* contextMenu(uintptr_t toolbarId, QWidget* parent) {
    auto* menu = new QMenu(parent);
    Object* tb = find(reinterpret_cast<HIObjectRef>(toolbarId), Object::Toolbar);
    if (!tb) return menu;
    const std::pair<const char*, uint32_t> modes[] = {{"Icon && Text", kHIToolbarDisplayModeIconAndLabel},
                                                      {"Icon Only", kHIToolbarDisplayModeIconOnly},
                                                      {"Text Only", kHIToolbarDisplayModeLabelOnly}};
    for (const auto& [title, mode] : modes) {
        QAction* a = menu->addAction(QObject::tr(title));
        a->setCheckable(true);
        // Default mode checks the icon-and-text entry.
        a->setChecked(tb->displayMode == mode || (mode == kHIToolbarDisplayModeIconAndLabel &&
                                                  tb->displayMode == kHIToolbarDisplayModeDefault));
        uint32_t m = mode;
        QObject::connect(a, &QAction::triggered, menu, [toolbarId, m] {
            HIToolbarSetDisplayMode(reinterpret_cast<HIObjectRef>(toolbarId), m);
        });
    }
    QAction* small = menu->addAction(QObject::tr("Use Small Size"));
    small->setCheckable(true);
    small->setChecked(tb->displaySize == kHIToolbarDisplaySizeSmall);
    // Connected after setChecked, so the initial state does not fire a change.
    QObject::connect(small, &QAction::toggled, menu, [toolbarId](bool on) {
        HIToolbarSetDisplaySize(reinterpret_cast<HIObjectRef>(toolbarId),
                                on ? kHIToolbarDisplaySizeSmall : kHIToolbarDisplaySizeNormal);
    });
    menu->addSeparator();
    // The customize entry appears only for configurable toolbars.
    if (tb->attributes & kHIToolbarIsConfigurable)
        QObject::connect(menu->addAction(QObject::tr("Customize Toolbar...")), &QAction::triggered, menu, [toolbarId] {
            HIToolbarShowCustomizationSheet(reinterpret_cast<HIObjectRef>(toolbarId));
        });
    // Hides whatever widget the menu was built for; SetWindowToolbar passes the tool bar.
    QObject::connect(menu->addAction(QObject::tr("Hide Toolbar")), &QAction::triggered, menu, [parent] {
        parent->hide();
    });
    return menu;
}

// The label an allowed identifier shows in the sheet: its item's, else one made for it.
std::string labelFor(Object& tb, const std::string& identifier) {
    for (uintptr_t id : tb.items)
        if (Object* item = find(reinterpret_cast<HIObjectRef>(id), Object::Item); item && item->identifier == identifier)
            return item->label.empty() ? displayName(identifier) : item->label;
    if (isStandard(identifier)) return displayName(identifier);
    std::string label;
    if (HIToolbarItemRef probe = itemFor(tb, identifier)) {
        if (Object* item = find(probe, Object::Item)) label = item->label;
        HIObjectRelease(probe);
    }
    return label.empty() ? identifier : label;
}

// Example: chosen [B] and allowed [A, B, C] give rows B (ticked), A, C (unticked); each row keeps
// its identifier under Qt::UserRole.
void fillSheetList(QListWidget* list, Object& tb, const std::vector<std::string>& allowed,
                   const std::vector<std::string>& chosen) {
    list->clear();
    std::vector<std::string> order = chosen;
    for (const std::string& id : allowed)
        if (std::find(order.begin(), order.end(), id) == order.end()) order.push_back(id);
    for (size_t i = 0; i < order.size(); ++i) {
        auto* row = new QListWidgetItem(QString::fromStdString(labelFor(tb, order[i])), list);
        row->setData(Qt::UserRole, QString::fromStdString(order[i]));
        row->setFlags(row->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsDragEnabled);
        row->setCheckState(i < chosen.size() ? Qt::Checked : Qt::Unchecked);
    }
}

// A null array gives an empty list; entries that are not usable strings become empty strings.
std::vector<std::string> stringsOf(CFArrayRef array) {
    std::vector<std::string> out;
    for (CFIndex i = 0; array && i < CFArrayGetCount(array); ++i)
        out.push_back(text(static_cast<CFStringRef>(CFArrayGetValueAtIndex(array, i))));
    return out;
}

}  // namespace

// Returns the non-modal-to-the-app sheet, or null when the toolbar is gone, not shown in a window
// or not configurable.
QDialog* HIToolbarShowCustomizationSheet(HIToolbarRef toolbar) {
    Object* tb = find(toolbar, Object::Toolbar);
    if (!tb || !tb->bar || !(tb->attributes & kHIToolbarIsConfigurable)) return nullptr;
    CFArrayRef allowedArray = nullptr, defaultArray = nullptr;
    HIToolbarCopyAllowedIdentifiers(toolbar, &allowedArray);
    HIToolbarCopyDefaultIdentifiers(toolbar, &defaultArray);
    std::vector<std::string> allowed = stringsOf(allowedArray), defaults = stringsOf(defaultArray);
    // The toolbar was found above, so both copies succeeded and gave arrays to release.
    CFRelease(allowedArray);
    CFRelease(defaultArray);
    tb = find(toolbar, Object::Toolbar);   // the handlers may have changed the world
    if (!tb || !tb->bar) return nullptr;

    // Parented to the toolbar's window and deleted when closed.
    auto* sheet = new QDialog(tb->bar->window());
    sheet->setObjectName("hitoolbox.customize");
    sheet->setWindowTitle(QObject::tr("Customize Toolbar"));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(sheet);
    layout->addWidget(new QLabel(QObject::tr("Tick the items to show and drag them into order."), sheet));
    auto* list = new QListWidget(sheet);
    list->setObjectName("items");
    list->setDragDropMode(QAbstractItemView::InternalMove);
    // Starts from the toolbar's current items, ticked and in order.
    fillSheetList(list, *tb, allowed, identifiersOf(*tb));
    layout->addWidget(list);
    auto* mode = new QComboBox(sheet);
    mode->setObjectName("mode");
    mode->addItems({QObject::tr("Icon & Text"), QObject::tr("Icon Only"), QObject::tr("Text Only")});
    // Combo entries sit one below their mode value: the accept handler writes index + 1 back.
    mode->setCurrentIndex(tb->displayMode == kHIToolbarDisplayModeDefault ? 0 : int(tb->displayMode) - 1);
    layout->addWidget(mode);
    auto* small = new QCheckBox(QObject::tr("Use small size"), sheet);
    small->setObjectName("small");
    small->setChecked(tb->displaySize == kHIToolbarDisplaySizeSmall);
    layout->addWidget(small);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, sheet);
    QPushButton* defaultSet = buttons->addButton(QObject::tr("Use Default Set"), QDialogButtonBox::ResetRole);
    defaultSet->setObjectName("default");
    QPushButton* done = buttons->addButton(QObject::tr("Done"), QDialogButtonBox::AcceptRole);
    done->setObjectName("done");
    layout->addWidget(buttons);

    uintptr_t toolbarId = tb->id;
    // Refills the list from the defaults without applying them; Done still decides. allowed and
    // defaults are captured by value.
    QObject::connect(defaultSet, &QPushButton::clicked, sheet, [list, toolbarId, allowed, defaults] {
        if (Object* t = find(reinterpret_cast<HIObjectRef>(toolbarId), Object::Toolbar))
            fillSheetList(list, *t, allowed, defaults);
    });
    QObject::connect(buttons, &QDialogButtonBox::rejected, sheet, &QDialog::reject);
    // Ticked rows are taken in their dragged order; mode and size are set first, each with its own
    // redraw, save and event, then the layout is applied, where HIToolbarCustomize filters against
    // the allowed list again.
    QObject::connect(buttons, &QDialogButtonBox::accepted, sheet, [sheet, list, mode, small, toolbarId] {
        std::vector<std::string> chosen;
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->checkState() == Qt::Checked)
                chosen.push_back(list->item(i)->data(Qt::UserRole).toString().toStdString());
        auto ref = reinterpret_cast<HIObjectRef>(toolbarId);
        HIToolbarSetDisplayMode(ref, uint32_t(mode->currentIndex() + 1));
        HIToolbarSetDisplaySize(ref, small->isChecked() ? kHIToolbarDisplaySizeSmall : kHIToolbarDisplaySizeNormal);
        HIToolbarCustomize(ref, chosen);
        sheet->accept();
    });
    // show returns at once; the result arrives through the Done handler.
    sheet->setWindowModality(Qt::WindowModal);
    sheet->show();
    return sheet;
}

// Shared by saveConfig and restoreSaved so both use one preferences key.
std::string ToolbarConfigKey(const std::string& toolbarIdentifier) {
    return "HIToolbar Config " + toolbarIdentifier;
}

// ---- objects ----------------------------------------------------------------------------
EventTargetRef HIObjectGetEventTarget(HIObjectRef object) {
    // Works for both kinds; null for an unknown ref.
    Object* o = findAny(object);
    return o ? o->target : nullptr;
}
EventTargetRef GetControlEventTarget(HIObjectRef object) { return HIObjectGetEventTarget(object); }

// An unknown ref is ignored.
void HIObjectRetain(HIObjectRef object) {
    if (Object* o = findAny(object)) ++o->count;
}

void HIObjectRelease(HIObjectRef object) {
    Object* o = findAny(object);
    // Only the last release tears down.
    if (!o || --o->count > 0) return;
    // A dying toolbar drops its counts on its items and schedules its Qt tool bar for deletion.
    if (o->kind == Object::Toolbar) {
        for (uintptr_t id : o->items) detach(*o, id);
        if (o->bar) o->bar->deleteLater();
    }
    DisposeEventTarget(o->target);
    // Destroys the record; o must not be used after this.
    objects().erase(o->id);
}

// Number of live toolbars and items together.
int HIObjectLiveCount() { return int(objects().size()); }

// ---- toolbars ---------------------------------------------------------------------------
OSStatus HIToolbarCreate(CFStringRef identifier, uint32_t attributes, HIToolbarRef* outToolbar) {
    // The new toolbar has count 1 for the caller and no bar until SetWindowToolbar.
    if (!outToolbar) return paramErr;
    std::string ident = text(identifier);
    if (ident.empty()) return paramErr;
    Object* tb = make(Object::Toolbar, ident);
    tb->attributes = attributes;
    *outToolbar = refOf(*tb);
    return noErr;
}

OSStatus HIToolbarCopyIdentifier(HIToolbarRef toolbar, CFStringRef* outIdentifier) {
    Object* tb = find(toolbar, Object::Toolbar);
    if (!tb) return errInvalidRef;
    if (!outIdentifier) return paramErr;
    *outIdentifier = makeString(tb->identifier);
    return noErr;
}

OSStatus HIToolbarGetAttributes(HIToolbarRef toolbar, uint32_t* outAttributes) {
    Object* tb = find(toolbar, Object::Toolbar);
    if (!tb) return errInvalidRef;
    if (!outAttributes) return paramErr;
    *outAttributes = tb->attributes;
    return noErr;
}

OSStatus HIToolbarChangeAttributes(HIToolbarRef toolbar, uint32_t setAttributes, uint32_t clearAttributes) {
    Object* tb = find(toolbar, Object::Toolbar);
    if (!tb) return errInvalidRef;
    // Set first, then clear, so a bit in both masks ends cleared; nothing redraws, the flags are
    // read on next use.
    tb->attributes = (tb->attributes | setAttributes) & ~clearAttributes;
    return noErr;
}

OSStatus HIToolbarGetDisplayMode(HIToolbarRef toolbar, uint32_t* outMode) {
    Object* tb = find(toolbar, Object::Toolbar);
    if (!tb) return errInvalidRef;
    if (!outMode) return paramErr;
    *outMode = tb->displayMode;
    return noErr;
}

OSStatus HIToolbarSetDisplayMode(HIToolbarRef toolbar, uint32_t mode) {
    Object* tb = find(toolbar, Object::Toolbar);
    if (!tb) return errInvalidRef;
    // Only values up to label-only are accepted.
    if (mode > kHIToolbarDisplayModeLabelOnly) return paramErr;
    // An unchanged mode saves nothing and sends no event.
    if (mode == tb->displayMode) return noErr;
    tb->displayMode = mode;
    // Order: redraw, save if autosaving, then notify handlers.
    rebuild(*tb);
    saveConfig(*tb);
    sendToolbarEvent(*tb, kEventToolbarDisplayModeChanged);
    return noErr;
}

OSStatus HIToolbarGetDisplaySize(HIToolbarRef toolbar, uint32_t* outSize) {
    Object* tb = find(toolbar, Object::Toolbar);
    if (!tb) return errInvalidRef;
    if (!outSize) return paramErr;
    *outSize = tb->displaySize;
    return noErr;
}

OSStatus HIToolbarSetDisplaySize(HIToolbarRef toolbar, uint32_t size) {
    Object* tb = find(toolbar, Object::Toolbar);
    if (!tb) return errInvalidRef;
    if (size > kHIToolbarDisplaySizeSmall) return paramErr;
    if (size == tb->displaySize) return noErr;
    tb->displaySize = size;
    rebuild(*tb);
    saveConfig(*tb);
    sendToolbarEvent(*tb, kEventToolbarDisplaySizeChanged);
    return noErr;
}

// Null callbacks mean the array retains nothing: its refs stay valid only while the toolbar keeps
// its items.
OSStatus HIToolbarCopyItems(HIToolbarRef toolbar, CFArrayRef* outItems) {
    Object* tb = find(toolbar, Object::Toolbar);
    if (!tb) return errInvalidRef;
    if (!outItems) return paramErr;
    std::vector<const void*> refs;
    for (uintptr_t id : tb->items) refs.push_back(reinterpret_cast<const void*>(id));
    *outItems = CFArrayCreate(nullptr, refs.data(), CFIndex(refs.size()), nullptr);
    return noErr;
}

OSStatus HIToolbarInsertItemAtIndex(HIToolbarRef toolbar, HIToolbarItemRef item, CFIndex index) {
    Object* tb = find(toolbar, Object::Toolbar);
    Object* it = find(item, Object::Item);
    if (!tb || !it) return errInvalidRef;
    if (it->toolbar) return paramErr;   // an item lives in one toolbar
    // An out-of-range index appends; with 3 items, -1 or 9 becomes 3.
    if (index < 0 || index > CFIndex(tb->items.size())) index = CFIndex(tb->items.size());
    // The toolbar takes its own count; the caller keeps theirs and should release it.
    ++it->count;
    it->toolbar = tb->id;
    tb->items.insert(tb->items.begin() + index, it->id);
    rebuild(*tb);
    sendToolbarEvent(*tb, kEventToolbarItemAdded);
    return noErr;
}

OSStatus HIToolbarAppendItem(HIToolbarRef toolbar, HIToolbarItemRef item) {
    Object* tb = find(toolbar, Object::Toolbar);
    // Appends at the current end through the insert path.
    return tb ? HIToolbarInsertItemAtIndex(toolbar, item, CFIndex(tb->items.size())) : errInvalidRef;
}

OSStatus HIToolbarRemoveItemAtIndex(HIToolbarRef toolbar, CFIndex index) {
    Object* tb = find(toolbar, Object::Toolbar);
    if (!tb) return errInvalidRef;
    // Unlike insert, an out-of-range index is refused.
    if (index < 0 || index >= CFIndex(tb->items.size())) return paramErr;
    uintptr_t id = tb->items[size_t(index)];
    tb->items.erase(tb->items.begin() + index);
    // May free the item if the toolbar held its last count.
    detach(*tb, id);
    rebuild(*tb);
    sendToolbarEvent(*tb, kEventToolbarItemRemoved);
    return noErr;
}

OSStatus HIToolbarCopyDefaultIdentifiers(HIToolbarRef toolbar, CFArrayRef* outIdentifiers) {
    return copyIdentifiers(toolbar, kEventToolbarGetDefaultIdentifiers, outIdentifiers);
}
OSStatus HIToolbarCopyAllowedIdentifiers(HIToolbarRef toolbar, CFArrayRef* outIdentifiers) {
    return copyIdentifiers(toolbar, kEventToolbarGetAllowedIdentifiers, outIdentifiers);
}

// Keeps only allowed identifiers, in the requested order and with duplicates; it does not check
// the bar, so it works on a toolbar not yet in a window.
OSStatus HIToolbarCustomize(HIToolbarRef toolbar, const std::vector<std::string>& identifiers) {
    Object* tb = find(toolbar, Object::Toolbar);
    if (!tb) return errInvalidRef;
    if (!(tb->attributes & kHIToolbarIsConfigurable)) return paramErr;
    CFArrayRef allowed = nullptr;
    copyIdentifiers(toolbar, kEventToolbarGetAllowedIdentifiers, &allowed);
    std::vector<std::string> use;
    for (const std::string& id : identifiers) {
        bool ok = false;
        for (CFIndex i = 0; i < CFArrayGetCount(allowed) && !ok; ++i)
            ok = text(static_cast<CFStringRef>(CFArrayGetValueAtIndex(allowed, i))) == id;
        if (ok) use.push_back(id);
    }
    CFRelease(allowed);
    arrange(*tb, use);
    // arrange ran handlers that may have released the toolbar, so it is looked up again before
    // saving.
    tb = find(toolbar, Object::Toolbar);
    if (!tb) return errInvalidRef;
    saveConfig(*tb);
    sendToolbarEvent(*tb, kEventToolbarLayoutChanged);
    return noErr;
}

// ---- items ------------------------------------------------------------------------------
OSStatus HIToolbarItemCreate(CFStringRef identifier, uint32_t options, HIToolbarItemRef* outItem) {
    // The options are kept as the item's attributes; the caller owns the single count.
    if (!outItem) return paramErr;
    std::string ident = text(identifier);
    if (ident.empty()) return paramErr;
    Object* item = make(Object::Item, ident);
    item->attributes = options;
    *outItem = refOf(*item);
    return noErr;
}

OSStatus HIToolbarItemCopyIdentifier(HIToolbarItemRef item, CFStringRef* outIdentifier) {
    Object* it = find(item, Object::Item);
    if (!it) return errInvalidRef;
    if (!outIdentifier) return paramErr;
    *outIdentifier = makeString(it->identifier);
    return noErr;
}

OSStatus HIToolbarItemSetLabel(HIToolbarItemRef item, CFStringRef label) {
    Object* it = find(item, Object::Item);
    if (!it) return errInvalidRef;
    it->label = text(label);
    // A label change redraws the holding toolbar at once.
    rebuildHolder(*it);
    return noErr;
}

OSStatus HIToolbarItemCopyLabel(HIToolbarItemRef item, CFStringRef* outLabel) {
    Object* it = find(item, Object::Item);
    if (!it) return errInvalidRef;
    if (!outLabel) return paramErr;
    *outLabel = makeString(it->label);
    return noErr;
}

OSStatus HIToolbarItemSetHelpText(HIToolbarItemRef item, CFStringRef shortText, CFStringRef longText) {
    Object* it = find(item, Object::Item);
    if (!it) return errInvalidRef;
    it->shortHelp = text(shortText);
    it->longHelp = text(longText);
    rebuildHolder(*it);
    return noErr;
}

OSStatus HIToolbarItemCopyHelpText(HIToolbarItemRef item, CFStringRef* outShort, CFStringRef* outLong) {
    Object* it = find(item, Object::Item);
    if (!it) return errInvalidRef;
    if (outShort) *outShort = makeString(it->shortHelp);
    // The long text is null when empty, while the short text is always a new string.
    if (outLong) *outLong = it->longHelp.empty() ? nullptr : makeString(it->longHelp);
    return noErr;
}

bool HIToolbarItemIsEnabled(HIToolbarItemRef item) {
    Object* it = find(item, Object::Item);
    // An unknown ref counts as disabled.
    return it && it->enabled;
}

OSStatus HIToolbarItemSetEnabled(HIToolbarItemRef item, bool enabled) {
    Object* it = find(item, Object::Item);
    if (!it) return errInvalidRef;
    it->enabled = enabled;
    rebuildHolder(*it);
    return noErr;
}

OSStatus HIToolbarItemGetAttributes(HIToolbarItemRef item, uint32_t* outAttributes) {
    Object* it = find(item, Object::Item);
    if (!it) return errInvalidRef;
    if (!outAttributes) return paramErr;
    *outAttributes = it->attributes;
    return noErr;
}

OSStatus HIToolbarItemChangeAttributes(HIToolbarItemRef item, uint32_t setAttributes, uint32_t clearAttributes) {
    Object* it = find(item, Object::Item);
    if (!it) return errInvalidRef;
    it->attributes = (it->attributes | setAttributes) & ~clearAttributes;
    return noErr;
}

OSStatus HIToolbarItemGetCommandID(HIToolbarItemRef item, MenuCommand* outCommand) {
    Object* it = find(item, Object::Item);
    if (!it) return errInvalidRef;
    if (!outCommand) return paramErr;
    *outCommand = it->command;
    return noErr;
}

OSStatus HIToolbarItemSetCommandID(HIToolbarItemRef item, MenuCommand command) {
    Object* it = find(item, Object::Item);
    if (!it) return errInvalidRef;
    // Stored and returned only; no action in this code reads it.
    it->command = command;
    return noErr;
}

HIToolbarRef HIToolbarItemGetToolbar(HIToolbarItemRef item) {
    Object* it = find(item, Object::Item);
    // Null while the item is in no toolbar.
    return it ? reinterpret_cast<HIToolbarRef>(it->toolbar) : nullptr;
}

OSStatus HIToolbarItemSetImage(HIToolbarItemRef item, CGImageRef image) {
    Object* it = find(item, Object::Item);
    if (!it) return errInvalidRef;
    if (!image) return paramErr;
    // The item keeps a converted copy, so later changes to the image do not show.
    it->image = CGImageToQImage(image);
    rebuildHolder(*it);
    return noErr;
}

OSStatus HIToolbarItemSetIconRef(HIToolbarItemRef item, IconRef icon) {
    Object* it = find(item, Object::Item);
    if (!it) return errInvalidRef;
    if (!icon) return paramErr;
    // Converted at 32 pixels.
    it->image = IconRefToQImage(icon, 32);
    rebuildHolder(*it);
    return noErr;
}

QImage HIToolbarItemImage(HIToolbarItemRef item) {
    Object* it = find(item, Object::Item);
    return it ? it->image : QImage();
}

OSStatus HIToolbarItemPerformAction(HIToolbarItemRef item) {
    Object* it = find(item, Object::Item);
    if (!it) return errInvalidRef;
    // The retain keeps the record alive through the event; after the release the item may be gone,
    // so only status is used.
    HIObjectRetain(item);   // the item stays while its action runs
    EventRef e = nullptr;
    CreateEvent(kEventClassToolbarItem, kEventToolbarItemPerformAction, &e);
    OSStatus status = SendEventToEventTarget(e, it->target);
    ReleaseEvent(e);
    HIObjectRelease(item);
    return status;
}

// ---- windows ----------------------------------------------------------------------------
OSStatus SetWindowToolbar(WindowRef window, HIToolbarRef toolbar) {
    // Only QMainWindow windows can carry a toolbar.
    auto* main = qobject_cast<QMainWindow*>(window);
    Object* tb = find(toolbar, Object::Toolbar);
    if (!main) return paramErr;
    if (!tb) return errInvalidRef;
    HIToolbarRef old = nullptr;
    GetWindowToolbar(window, &old);
    // Setting the toolbar a window already has changes nothing.
    if (old == toolbar) return noErr;
    // A toolbar already shown in some window is refused.
    if (tb->bar) return paramErr;   // a toolbar shows in one window
    if (Object* previous = find(old, Object::Toolbar)) {
        // The previous tool bar is deleted at once and the window's count on the old toolbar
        // dropped.
        if (previous->bar) delete previous->bar.data();
        HIObjectRelease(old);
    }
    // The window holds one count for as long as the toolbar is shown in it.
    HIObjectRetain(toolbar);
    auto* bar = new QToolBar(QString::fromStdString(tb->identifier), main);
    bar->setObjectName(QString::fromStdString(tb->identifier));
    bar->setMovable(false);
    bar->setFloatable(false);
    // Starts hidden; ShowHideWindowToolbar shows it.
    bar->hide();
    bar->setContextMenuPolicy(Qt::CustomContextMenu);
    uintptr_t toolbarId = tb->id;
    // Each right-click builds a fresh menu from the current state and deletes it when closed.
    QObject::connect(bar, &QWidget::customContextMenuRequested, bar, [bar, toolbarId](const QPoint& at) {
        QMenu* menu = contextMenu(toolbarId, bar);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(bar->mapToGlobal(at));
    });
    main->addToolBar(Qt::TopToolBarArea, bar);
    tb->bar = bar;
    main->setProperty(kToolbarProperty, QVariant::fromValue<qulonglong>(tb->id));
    rebuild(*tb);
    // The saved arrangement comes back once the window's own set-up is over.
    uintptr_t id = tb->id;
    // The bar as context means the restore never runs if the bar is destroyed first.
    QTimer::singleShot(0, bar, [id] { restoreSaved(id); });
    return noErr;
}

OSStatus GetWindowToolbar(WindowRef window, HIToolbarRef* outToolbar) {
    if (!window || !outToolbar) return paramErr;
    QVariant v = window->property(kToolbarProperty);
    *outToolbar = v.isValid() ? reinterpret_cast<HIToolbarRef>(uintptr_t(v.toULongLong())) : nullptr;
    if (*outToolbar && !find(*outToolbar, Object::Toolbar)) *outToolbar = nullptr;
    return noErr;
}

OSStatus ShowHideWindowToolbar(WindowRef window, bool show, bool) {
    // The third argument, animation, is ignored.
    QToolBar* bar = WindowToolBarWidget(window);
    if (!bar) return paramErr;
    bar->setVisible(show);
    return noErr;
}

bool IsWindowToolbarVisible(WindowRef window) {
    QToolBar* bar = WindowToolBarWidget(window);
    // isHidden reflects an explicit hide, so a shown bar in a window not yet visible still counts
    // as visible.
    return bar && !bar->isHidden();
}

OSStatus SetAutomaticControlDragTrackingEnabledForWindow(WindowRef window, bool enabled) {
    if (!window) return paramErr;
    // Only stored for reading back.
    window->setProperty(kDragTrackingProperty, enabled);
    return noErr;
}

bool IsAutomaticControlDragTrackingEnabledForWindow(WindowRef window) {
    return window && window->property(kDragTrackingProperty).toBool();
}

QToolBar* WindowToolBarWidget(WindowRef window) {
    HIToolbarRef ref = nullptr;
    if (GetWindowToolbar(window, &ref) != noErr) return nullptr;
    Object* tb = find(ref, Object::Toolbar);
    // Null when the window has no toolbar or its bar is gone.
    return tb ? tb->bar.data() : nullptr;
}

}  // namespace hitoolbox
