#pragma once
// A window's native toolbar: creates the system toolbar, keeps the identifiers the window
// offers, answers the system's requests for default and allowed identifiers and for new
// items, and turns the system's notifications and item clicks into events of its own. The
// module HIToolbarModule keeps the registry of live toolbars, through which the system
// handlers find the toolbar object of a system toolbar.
//
// A failing toolbox call of the toolbar's own operations raises Error with the status; the
// operation then gives 0, "" or false where it has a result, and stops.
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "macos/HIToolbarItem.h"
#include "platform/carbon/CarbonEvents.h"
#include "platform/carbon/HIToolbarHost.h"

namespace macos {

class HIToolbar : public std::enable_shared_from_this<HIToolbar> {
public:
    HIToolbar() = default;
    // Destroys again: the toolbar leaves the registry if it is still there.
    ~HIToolbar();
    HIToolbar(const HIToolbar&) = delete;
    HIToolbar& operator=(const HIToolbar&) = delete;

    // Events; one without a handler does nothing, ItemCreated without one counts as false.
    std::function<void(std::vector<std::string>& identifiers)> DefaultItems;
    std::function<bool(HIToolbarItem& item)> ItemCreated;
    std::function<void(int32_t code)> Error;
    std::function<void(const std::string& identifier)> ItemClicked;
    std::function<void()> DisplayModeChanged;
    std::function<void()> DisplaySizeChanged;
    std::function<void()> LayoutChanged;
    std::function<void()> ItemAdded;
    std::function<void()> ItemRemoved;

    hitoolbox::HIToolbarRef Handle() const { return pHandle; }
    std::string Identifier();
    QWidget* Parent() const { return pWindow; }
    void DisplayMode(int32_t mode);
    int32_t DisplayMode();
    void DisplaySize(int32_t size);
    int32_t DisplaySize();
    void HandleError(int32_t code);
    void IsCustomizable(bool value);
    bool IsCustomizable();
    static int32_t kIsConfigurable() { return 1 << 1; }
    static int32_t kAutoSavesConfig() { return 1 << 0; }
    bool Create(QWidget* window, const std::string& identifier, const std::string& applicationIdentifier);
    void RegisterToolbarItem(const std::string& identifier);
    int32_t IndexOf(const std::string& identifier) const;
    void Destroy();
    int32_t Count() const { return int32_t(pIdentifiers.size()); }
    std::vector<std::string> GetDefaultItems();
    bool CreateItem(HIToolbarItem& item);
    // Index from 0 to Count() - 1; outside raises rt::OutOfBoundsException.
    std::string Item(int32_t index) const;
    void Visible(bool value);
    bool Visible() const;
    void ClickItem(const std::string& identifier);
    std::vector<std::shared_ptr<HIToolbarItem>> Items();
    std::shared_ptr<HIToolbarItem> Item(const std::string& identifier);
    void ShowCustomizationSheet();
    void TriggerEvent(int32_t kind);
    void AppendItem(const std::string& identifier);
    void InsertItem(int32_t index, const std::string& identifier);
    void RemoveItem(int32_t index);

private:
    bool InstallCarbonEventsHandler();
    bool SynchronizePreferences();
    // Makes the item, lets the window dress it, and puts it in with `put` when accepted.
    void AddItem(const std::string& identifier,
                 const std::function<OSStatus(hitoolbox::HIToolbarItemRef)>& put);

    hitoolbox::HIToolbarRef pHandle = nullptr;
    QPointer<QWidget> pWindow;
    std::vector<std::string> pIdentifiers;
    std::string pApplicationIdentifier;
};

namespace HIToolbarModule {

// The live toolbars in the order of their creation, and a list of items nothing fills.
extern std::vector<std::shared_ptr<HIToolbar>> pToolbars;
extern std::vector<std::shared_ptr<HIToolbarItem>> pToolbarItems;
// Makes both lists empty (program start, before any window).
void CreateLists();

int32_t IndexOf(const HIToolbar& toolbar);
void Append(HIToolbar& toolbar);
void Remove(HIToolbar& toolbar);
std::shared_ptr<HIToolbar> FindToolbar(hitoolbox::HIToolbarRef reference);

// The system's handlers; the user data is the system toolbar (or, for clicks, the item).
OSStatus GetDefaultIdentifiers(hitoolbox::EventHandlerCallRef call, hitoolbox::EventRef event, void* userData);
OSStatus GetAllowedIdentifiers(hitoolbox::EventHandlerCallRef call, hitoolbox::EventRef event, void* userData);
OSStatus CreateToolbarItem(hitoolbox::EventHandlerCallRef call, hitoolbox::EventRef event, void* userData);
OSStatus ToolbarDelegate(hitoolbox::EventHandlerCallRef call, hitoolbox::EventRef event, void* userData);

}  // namespace HIToolbarModule

}  // namespace macos
