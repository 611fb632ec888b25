/*
 * Implements the toolbar over HIToolbox calls, plus the registry that the system's event handlers
 * go through. Create makes the system toolbar, installs four handlers whose user data is the
 * system toolbar, enters the object in the registry, attaches the toolbar to the window and syncs
 * preferences. The handlers map that user data back to the object with FindToolbar. They answer
 * from the identifiers added with RegisterToolbarItem and from the window's DefaultItems and
 * ItemCreated handlers. Every handler body runs inside contained, so no exception crosses into the
 * system's dispatch.
 */
#include "macos/HIToolbar.h"

#include <algorithm>

#include "macos/CFArray.h"
#include "macos/CFString.h"
#include "platform/carbon/HICommands.h"
#include "platform/carbon/ToolboxPreferences.h"
#include "platform/carbon/WindowManager.h"
#include "platform/runtime/EventLoop.h"
#include "platform/runtime/RuntimeException.h"

namespace macos {

namespace tb = hitoolbox;

namespace {

// ASCII letters only are folded, and the lengths must match: "Save" equals "sAVE", but "Save" does
// not equal "Saves".
bool sameIgnoringCase(const std::string& a, const std::string& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

tb::HIToolbarRef toolbarOf(void* userData) { return static_cast<tb::HIToolbarRef>(userData); }

// An error of the program's own handlers must not unwind through the system's dispatch: it
// goes to the program's unhandled-error path and the event counts as not handled.
template <typename Fn>
OSStatus contained(Fn&& fn) {
    try {
        return fn();
    } catch (...) {
        rt::ReportUnhandled(std::current_exception());
        return tb::eventNotHandledErr;
    }
}

// Steps 1 to 4 of the identifier requests: the system's array and the toolbar it is for.
OSStatus identifierRequest(tb::EventRef event, void* userData, std::shared_ptr<HIToolbar>& toolbar,
                           std::unique_ptr<CFMutableArray>& array) {
    if (tb::GetEventClass(event) != tb::kEventClassToolbar) return tb::eventNotHandledErr;
    CFMutableArrayRef raw = nullptr;
    if (tb::GetEventParameter(event, tb::kEventParamMutableArray, tb::typeCFMutableArrayRef, nullptr,
                              sizeof raw, nullptr, &raw) != 0)
        return tb::eventNotHandledErr;
    // A missing user data or a null array leaves the request to other handlers.
    if (!userData || !raw) return tb::eventNotHandledErr;
    toolbar = HIToolbarModule::FindToolbar(toolbarOf(userData));
    if (!toolbar) return tb::eventNotHandledErr;
    array = std::make_unique<CFMutableArray>(raw, true);
    return 0;
}

void appendIdentifier(CFMutableArray& array, const std::string& identifier) {
    array.Append(std::make_shared<CFString>(identifier));
}

}  // namespace

// Destroy syncs preferences and leaves the registry; if the toolbar has already left, Remove finds
// no entry and does nothing.
HIToolbar::~HIToolbar() { Destroy(); }

std::string HIToolbar::Identifier() {
    CFStringRef copied = nullptr;
    OSStatus status = tb::HIToolbarCopyIdentifier(pHandle, &copied);
    if (status != 0) {
        HandleError(status);
        return {};
    }
    return copied ? CFString(copied, false).Value() : std::string();
}

void HIToolbar::DisplayMode(int32_t mode) {
    OSStatus status = tb::HIToolbarSetDisplayMode(pHandle, uint32_t(mode));
    if (status != 0) HandleError(status);
}

int32_t HIToolbar::DisplayMode() {
    uint32_t mode = 0;
    OSStatus status = tb::HIToolbarGetDisplayMode(pHandle, &mode);
    if (status != 0) {
        HandleError(status);
        return 0;
    }
    return int32_t(mode);
}

void HIToolbar::DisplaySize(int32_t size) {
    OSStatus status = tb::HIToolbarSetDisplaySize(pHandle, uint32_t(size));
    if (status != 0) HandleError(status);
}

int32_t HIToolbar::DisplaySize() {
    uint32_t size = 0;
    OSStatus status = tb::HIToolbarGetDisplaySize(pHandle, &size);
    if (status != 0) {
        HandleError(status);
        return 0;
    }
    return int32_t(size);
}

// With no Error handler the status is dropped, and the caller still returns its failure value.
void HIToolbar::HandleError(int32_t code) {
    if (Error) Error(code);
}

void HIToolbar::IsCustomizable(bool value) {
    // The first mask passed to HIToolbarChangeAttributes sets bits and the second clears them, so
    // only the configurable bit (value 2) changes.
    uint32_t bit = uint32_t(kIsConfigurable());
    OSStatus status = value ? tb::HIToolbarChangeAttributes(pHandle, bit, 0) : tb::HIToolbarChangeAttributes(pHandle, 0, bit);
    if (status != 0) HandleError(status);
}

bool HIToolbar::IsCustomizable() {
    uint32_t attributes = 0;
    OSStatus status = tb::HIToolbarGetAttributes(pHandle, &attributes);
    if (status != 0) {
        HandleError(status);
        return false;
    }
    // True only when the configurable bit is set, whatever the other attribute bits hold.
    return (attributes & uint32_t(kIsConfigurable())) == uint32_t(kIsConfigurable());
}

bool HIToolbar::Create(QWidget* window, const std::string& identifier, const std::string& applicationIdentifier) {
    pWindow = window;
    pApplicationIdentifier = applicationIdentifier;
    {
        CFString ident(identifier);
        // The toolbar is created with the auto-save attribute (value 1), so the system keeps its
        // configuration in the preferences that SynchronizePreferences flushes.
        OSStatus status = tb::HIToolbarCreate(static_cast<CFStringRef>(ident.Handle()),
                                              uint32_t(kAutoSavesConfig()), &pHandle);
        if (status != 0) {
            // On failure the handle is cleared, so later calls work on a null handle.
            pHandle = nullptr;
            HandleError(status);
            return false;
        }
    }
    // A failure to make a handler routine returns false without calling Error; an installation
    // status goes through Error.
    if (!InstallCarbonEventsHandler()) return false;
    // The handlers find the toolbar only through the registry, so it goes there first.
    HIToolbarModule::Append(*this);
    // The steps run in order and stop at the first failure; earlier steps are not undone, and the
    // toolbar stays in the registry.
    const std::function<OSStatus()> steps[] = {
        [&] { return tb::SetWindowToolbar(window, pHandle); },
        [&] { return tb::ShowHideWindowToolbar(window, true, false); },
        [&] { return tb::ChangeWindowAttributes(window, tb::kWindowToolbarButtonAttribute, 0); },
        [&] { return tb::SetAutomaticControlDragTrackingEnabledForWindow(window, true); },
    };
    for (const auto& step : steps) {
        OSStatus status = step();
        if (status != 0) {
            HandleError(status);
            return false;
        }
    }
    // Create succeeds only when the preferences sync also succeeds.
    return SynchronizePreferences();
}

bool HIToolbar::InstallCarbonEventsHandler() {
    struct Install {
        tb::EventHandlerProcPtr routine;
        std::vector<tb::EventTypeSpec> types;
    };
    // ToolbarDelegate gets all five notification kinds; each of the other three routines gets one
    // request.
    const Install installs[] = {
        {&HIToolbarModule::GetDefaultIdentifiers, {{tb::kEventClassToolbar, tb::kEventToolbarGetDefaultIdentifiers}}},
        {&HIToolbarModule::GetAllowedIdentifiers, {{tb::kEventClassToolbar, tb::kEventToolbarGetAllowedIdentifiers}}},
        {&HIToolbarModule::CreateToolbarItem, {{tb::kEventClassToolbar, tb::kEventToolbarCreateItemWithIdentifier}}},
        {&HIToolbarModule::ToolbarDelegate,
         {{tb::kEventClassToolbar, tb::kEventToolbarDisplayModeChanged},
          {tb::kEventClassToolbar, tb::kEventToolbarDisplaySizeChanged},
          {tb::kEventClassToolbar, tb::kEventToolbarItemAdded},
          {tb::kEventClassToolbar, tb::kEventToolbarItemRemoved},
          {tb::kEventClassToolbar, tb::kEventToolbarLayoutChanged}}},
    };
    // Each handler gets the system toolbar as its user data, which is what identifierRequest and
    // FindToolbar look up.
    tb::EventTargetRef target = tb::GetControlEventTarget(pHandle);
    for (const Install& install : installs) {
        tb::EventHandlerUPP routine = tb::NewEventHandlerUPP(install.routine);
        if (!routine) return false;
        tb::EventHandlerRef handler = nullptr;
        OSStatus status = tb::InstallEventHandler(target, routine, uint32_t(install.types.size()),
                                                  install.types.data(), pHandle, &handler);
        if (status != 0) {
            HandleError(status);
            return false;
        }
    }
    return true;
}

bool HIToolbar::SynchronizePreferences() {
    CFString domain(pApplicationIdentifier);
    // The preference domain is the application identifier that Create was given.
    return tb::CFPreferencesAppSynchronize(static_cast<CFStringRef>(domain.Handle()));
}

void HIToolbar::RegisterToolbarItem(const std::string& identifier) {
    // Duplicates are dropped regardless of case: after "Save", registering "save" adds nothing.
    if (IndexOf(identifier) == -1) pIdentifiers.push_back(identifier);
}

int32_t HIToolbar::IndexOf(const std::string& identifier) const {
    for (size_t i = 0; i < pIdentifiers.size(); ++i)
        if (sameIgnoringCase(pIdentifiers[i], identifier)) return int32_t(i);
    return -1;
}

void HIToolbar::Destroy() {
    // Preferences are synced before the toolbar leaves the registry, so the saved configuration is
    // current.
    SynchronizePreferences();
    HIToolbarModule::Remove(*this);
}

std::vector<std::string> HIToolbar::GetDefaultItems() {
    std::vector<std::string> identifiers;
    // With no handler the list is empty, so the system is offered no defaults.
    if (DefaultItems) DefaultItems(identifiers);
    return identifiers;
}

bool HIToolbar::CreateItem(HIToolbarItem& item) { return ItemCreated ? ItemCreated(item) : false; }

std::string HIToolbar::Item(int32_t index) const {
    if (index < 0 || index >= Count()) throw rt::OutOfBoundsException();
    return pIdentifiers[size_t(index)];
}

// The toolbar is shown or hidden with animation, unlike the unanimated show in Create.
void HIToolbar::Visible(bool value) { tb::ShowHideWindowToolbar(pWindow, value, true); }
bool HIToolbar::Visible() const { return tb::IsWindowToolbarVisible(pWindow); }

void HIToolbar::ClickItem(const std::string& identifier) {
    if (ItemClicked) ItemClicked(identifier);
}

std::vector<std::shared_ptr<HIToolbarItem>> HIToolbar::Items() {
    std::vector<std::shared_ptr<HIToolbarItem>> items;
    CFArrayRef copied = nullptr;
    // A failing copy or a null array gives an empty list without calling Error.
    if (tb::HIToolbarCopyItems(pHandle, &copied) != 0 || !copied) return items;
    CFArray array(copied, false);
    for (CFIndex i = 0; i < array.Count(); ++i)
        items.push_back(std::make_shared<HIToolbarItem>(
            static_cast<tb::HIToolbarItemRef>(const_cast<void*>(array.RawValue(i)))));
    return items;
}

std::shared_ptr<HIToolbarItem> HIToolbar::Item(const std::string& identifier) {
    // Goes through the system's current items, not the registered identifiers, and returns the
    // first case-insensitive match.
    for (auto& item : Items())
        if (sameIgnoringCase(item->Identifier(), identifier)) return item;
    return nullptr;
}

void HIToolbar::ShowCustomizationSheet() {
    tb::HICommand command;
    command.attributes = 0;
    command.commandID = tb::kHICommandCustomizeToolbar;
    command.menuRef = 0;
    command.menuItemIndex = 0;
    // The command is handed to the system's command processing, which opens the customization
    // sheet.
    tb::ProcessHICommand(&command);
}

void HIToolbar::TriggerEvent(int32_t kind) {
    const std::function<void()>* event = nullptr;
    // Kinds 5 to 9 are the range that ToolbarDelegate forwards; any other kind returns without
    // raising anything.
    switch (kind) {
    case 5: event = &ItemAdded; break;
    case 6: event = &ItemRemoved; break;
    case 7: event = &DisplayModeChanged; break;
    case 8: event = &DisplaySizeChanged; break;
    case 9: event = &LayoutChanged; break;
    default: return;
    }
    if (*event) (*event)();
}

void HIToolbar::AddItem(const std::string& identifier,
                        const std::function<OSStatus(tb::HIToolbarItemRef)>& put) {
    HIToolbarItem item(identifier);
    // Our count from the creation goes back once the toolbar has (or has refused) the item.
    struct Release {
        // The guard releases the item on every path out: when CreateItem refuses, when put fails,
        // and when an exception leaves the method.
        tb::HIToolbarItemRef ref;
        ~Release() { tb::HIObjectRelease(ref); }
    } release{item.Handle()};
    // A refused item is never put in, and Error is not raised.
    if (!CreateItem(item)) return;
    OSStatus status = put(item.Handle());
    if (status != 0) HandleError(status);
}

void HIToolbar::AppendItem(const std::string& identifier) {
    AddItem(identifier, [&](tb::HIToolbarItemRef ref) { return tb::HIToolbarAppendItem(pHandle, ref); });
}

void HIToolbar::InsertItem(int32_t index, const std::string& identifier) {
    // The index goes to the system unchecked, and its status comes back through Error.
    AddItem(identifier, [&](tb::HIToolbarItemRef ref) { return tb::HIToolbarInsertItemAtIndex(pHandle, ref, index); });
}

void HIToolbar::RemoveItem(int32_t index) {
    // The index is not checked against Count(); a bad index comes back as a status through Error.
    OSStatus status = tb::HIToolbarRemoveItemAtIndex(pHandle, index);
    if (status != 0) HandleError(status);
}

namespace HIToolbarModule {

// The registry that FindToolbar searches; entries are added by Create and taken out by Destroy.
std::vector<std::shared_ptr<HIToolbar>> pToolbars;
std::vector<std::shared_ptr<HIToolbarItem>> pToolbarItems;

namespace {
// A toolbar that only the registry still holds leaves it while the list is let go; its
// destructor then looks at the registry, which must be whole (and empty) by then.
void dropLists() {
    // Moving out first leaves both globals empty before any toolbar destructor runs, so a Remove
    // during that release finds nothing to change.
    auto toolbars = std::move(pToolbars);
    auto items = std::move(pToolbarItems);
    pToolbars.clear();
    pToolbarItems.clear();
}
struct ListsAtExit {
    ~ListsAtExit() { dropLists(); }
} gListsAtExit;   // defined after the lists, so it runs before they go
}  // namespace

// Any toolbars still registered are let go as in dropLists.
void CreateLists() { dropLists(); }

int32_t IndexOf(const HIToolbar& toolbar) {
    for (size_t i = 0; i < pToolbars.size(); ++i)
        if (pToolbars[i]->Handle() == toolbar.Handle()) return int32_t(i);
    return -1;
}

void Append(HIToolbar& toolbar) {
    if (IndexOf(toolbar) != -1) return;
    // A toolbar owned through shared_ptr is held as one more owner, which keeps it alive while it
    // is registered.
    std::shared_ptr<HIToolbar> held = toolbar.weak_from_this().lock();
    // A toolbar that is a plain member of its window is held without owning it; its
    // destructor takes it out of the registry before it goes.
    if (!held) held = std::shared_ptr<HIToolbar>(&toolbar, [](HIToolbar*) {});
    pToolbars.push_back(std::move(held));
}

void Remove(HIToolbar& toolbar) {
    int32_t index = IndexOf(toolbar);
    if (index == -1) return;
    // The entry may be the last owner: let it go after the list is consistent again.
    std::shared_ptr<HIToolbar> entry = std::move(pToolbars[size_t(index)]);
    pToolbars.erase(pToolbars.begin() + index);
}

std::shared_ptr<HIToolbar> FindToolbar(tb::HIToolbarRef reference) {
    // A null reference never matches, even a registered toolbar that has no handle yet.
    if (!reference) return nullptr;
    for (auto& toolbar : pToolbars)
        if (toolbar->Handle() == reference) return toolbar;
    return nullptr;
}

OSStatus GetDefaultIdentifiers(tb::EventHandlerCallRef, tb::EventRef event, void* userData) {
    return contained([&]() -> OSStatus {
        std::shared_ptr<HIToolbar> toolbar;
        std::unique_ptr<CFMutableArray> array;
        if (identifierRequest(event, userData, toolbar, array) != 0) return tb::eventNotHandledErr;
        // Defaults the window did not register are skipped: with defaults "A" and "B" and only "a"
        // registered, just "A" is sent, in the default's own spelling.
        for (const std::string& identifier : toolbar->GetDefaultItems())
            if (toolbar->IndexOf(identifier) >= 0) appendIdentifier(*array, identifier);
        return 0;
    });
}

OSStatus GetAllowedIdentifiers(tb::EventHandlerCallRef, tb::EventRef event, void* userData) {
    return contained([&]() -> OSStatus {
        std::shared_ptr<HIToolbar> toolbar;
        std::unique_ptr<CFMutableArray> array;
        if (identifierRequest(event, userData, toolbar, array) != 0) return tb::eventNotHandledErr;
        // Every registered identifier is offered, in registration order.
        for (int32_t i = 0; i < toolbar->Count(); ++i) appendIdentifier(*array, toolbar->Item(i));
        return 0;
    });
}

OSStatus CreateToolbarItem(tb::EventHandlerCallRef, tb::EventRef event, void* userData) {
    return contained([&]() -> OSStatus {
        CFStringRef raw = nullptr;
        if (tb::GetEventParameter(event, tb::kEventParamToolbarItemIdentifier, tb::typeCFStringRef, nullptr,
                                  sizeof raw, nullptr, &raw) != 0 || !raw)
            return tb::eventNotHandledErr;
        // The identifier is copied into a string before the toolbar is looked up.
        std::string identifier = CFString(raw, true).Value();
        std::shared_ptr<HIToolbar> toolbar = FindToolbar(toolbarOf(userData));
        if (!toolbar) return tb::eventNotHandledErr;
        HIToolbarItem item(identifier);
        bool accepted = false;
        // The item is released before the exception goes on to contained, which reports it and
        // answers not handled.
        try {
            accepted = toolbar->CreateItem(item);
        } catch (...) {
            tb::HIObjectRelease(item.Handle());
            throw;
        }
        tb::HIToolbarItemRef ref = item.Handle();
        // The item goes to the system only when the window accepted it and the event parameter was
        // set; otherwise it is released here.
        if (!accepted || tb::SetEventParameter(event, tb::kEventParamToolbarItem, tb::typeHIToolbarItemRef,
                                               sizeof ref, &ref) != 0) {
            tb::HIObjectRelease(ref);   // refused: the system never gets it
            return tb::eventNotHandledErr;
        }
        return 0;   // the system takes over our count
    });
}

OSStatus ToolbarDelegate(tb::EventHandlerCallRef, tb::EventRef event, void* userData) {
    return contained([&]() -> OSStatus {
        uint32_t cls = tb::GetEventClass(event), kind = tb::GetEventKind(event);
        // Notification kinds 5 to 9 are the values TriggerEvent maps to ItemAdded, ItemRemoved,
        // DisplayModeChanged, DisplaySizeChanged and LayoutChanged.
        if (cls == tb::kEventClassToolbar && kind >= 5 && kind <= 9) {
            std::shared_ptr<HIToolbar> toolbar = FindToolbar(toolbarOf(userData));
            if (!toolbar) return tb::eventNotHandledErr;
            toolbar->TriggerEvent(int32_t(kind));
            return 0;
        }
        if (cls == tb::kEventClassToolbarItem && kind == tb::kEventToolbarItemPerformAction) {
            // For a click the user data is the item, and its toolbar is found through the item
            // rather than through the registry.
            HIToolbarItem item(static_cast<tb::HIToolbarItemRef>(userData));
            std::shared_ptr<HIToolbar> toolbar = item.Toolbar();
            if (!toolbar) return tb::eventNotHandledErr;
            toolbar->ClickItem(item.Identifier());
            return 0;
        }
        return tb::eventNotHandledErr;
    });
}

}  // namespace HIToolbarModule

}  // namespace macos
