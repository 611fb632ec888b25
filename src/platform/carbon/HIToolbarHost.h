#pragma once
// HIToolbox toolbar stand-in over a Qt tool bar in a main window. Toolbars and items are
// toolbox objects with reference counts; a reference is a number that is never reused, and
// every call looks it up first, so a stale reference fails with errInvalidRef instead of
// touching freed memory.
//
// The toolbar asks its event target for what it needs ("tbar" events: default and allowed
// identifiers, an item for an identifier) and reports changes to it; an item's action goes
// to the item's target ("tbit", kind 8). A toolbar that saves its configuration keeps the
// arrangement the user made (identifiers, display mode and size) in the current
// application's preference domain, and brings it back the first time the toolbar appears
// in a window.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/carbon/CarbonEvents.h"
#include "platform/carbon/CoreGraphicsImages.h"
#include "platform/carbon/WindowManager.h"
#include "platform/cflite/CoreFoundation.h"

class QDialog;
class QToolBar;

namespace hitoolbox {

using HIObjectRef = struct OpaqueHIObjectRef*;
using HIToolbarRef = HIObjectRef;
using HIToolbarItemRef = HIObjectRef;
using MenuCommand = uint32_t;

// Toolbar attributes.
constexpr uint32_t kHIToolbarAutoSavesConfig = 1u << 0;
constexpr uint32_t kHIToolbarIsConfigurable = 1u << 1;
// Item attributes.
constexpr uint32_t kHIToolbarItemAllowDuplicates = 1u << 0;
constexpr uint32_t kHIToolbarItemCantBeRemoved = 1u << 1;
constexpr uint32_t kHIToolbarItemAnchoredLeft = 1u << 2;
constexpr uint32_t kHIToolbarItemSelected = 1u << 7;
// The window attribute of the toolbar button in the title bar.
constexpr uint32_t kWindowToolbarButtonAttribute = 1u << 6;

// Display modes and sizes.
constexpr uint32_t kHIToolbarDisplayModeDefault = 0, kHIToolbarDisplayModeIconAndLabel = 1,
                   kHIToolbarDisplayModeIconOnly = 2, kHIToolbarDisplayModeLabelOnly = 3;
constexpr uint32_t kHIToolbarDisplaySizeDefault = 0, kHIToolbarDisplaySizeNormal = 1,
                   kHIToolbarDisplaySizeSmall = 2;

// The standard identifiers; the toolbar makes their items itself.
constexpr char kHIToolbarSeparatorIdentifier[] = "com.apple.hitoolbox.toolbar.separator";
constexpr char kHIToolbarSpaceIdentifier[] = "com.apple.hitoolbox.toolbar.space";
constexpr char kHIToolbarFlexibleSpaceIdentifier[] = "com.apple.hitoolbox.toolbar.flexiblespace";
constexpr char kHIToolbarCustomizeIdentifier[] = "com.apple.hitoolbox.toolbar.customize";

// Events.
constexpr uint32_t kEventClassToolbar = FourCC("tbar");
constexpr uint32_t kEventToolbarGetDefaultIdentifiers = 1;
constexpr uint32_t kEventToolbarGetAllowedIdentifiers = 2;
constexpr uint32_t kEventToolbarCreateItemWithIdentifier = 3;
constexpr uint32_t kEventToolbarItemAdded = 5;
constexpr uint32_t kEventToolbarItemRemoved = 6;
constexpr uint32_t kEventToolbarDisplayModeChanged = 7;
constexpr uint32_t kEventToolbarDisplaySizeChanged = 8;
constexpr uint32_t kEventToolbarLayoutChanged = 9;
constexpr uint32_t kEventClassToolbarItem = FourCC("tbit");
constexpr uint32_t kEventToolbarItemPerformAction = 8;
// Parameters: every value is a reference.
constexpr EventParamName kEventParamMutableArray = FourCC("marr");
constexpr EventParamType typeCFMutableArrayRef = FourCC("cfma");
constexpr EventParamName kEventParamToolbarItemIdentifier = FourCC("tbii");
constexpr EventParamType typeCFStringRef = FourCC("cfst");
constexpr EventParamName kEventParamToolbarItem = FourCC("tbit");
constexpr EventParamType typeHIToolbarItemRef = FourCC("tbit");
constexpr EventParamName kEventParamToolbar = FourCC("tbar");
constexpr EventParamType typeHIToolbarRef = FourCC("tbar");

// The command that opens the customisation of a window's toolbar.
constexpr uint32_t kHICommandCustomizeToolbar = FourCC("tcfg");

// ---- objects ----------------------------------------------------------------------------
EventTargetRef HIObjectGetEventTarget(HIObjectRef object);
EventTargetRef GetControlEventTarget(HIObjectRef object);
void HIObjectRetain(HIObjectRef object);
void HIObjectRelease(HIObjectRef object);
// Toolbars and items alive now (for tests of who keeps what).
int HIObjectLiveCount();

// ---- toolbars ---------------------------------------------------------------------------
OSStatus HIToolbarCreate(CFStringRef identifier, uint32_t attributes, HIToolbarRef* outToolbar);
OSStatus HIToolbarCopyIdentifier(HIToolbarRef toolbar, CFStringRef* outIdentifier);
OSStatus HIToolbarGetAttributes(HIToolbarRef toolbar, uint32_t* outAttributes);
OSStatus HIToolbarChangeAttributes(HIToolbarRef toolbar, uint32_t setAttributes, uint32_t clearAttributes);
OSStatus HIToolbarGetDisplayMode(HIToolbarRef toolbar, uint32_t* outMode);
OSStatus HIToolbarSetDisplayMode(HIToolbarRef toolbar, uint32_t mode);
OSStatus HIToolbarGetDisplaySize(HIToolbarRef toolbar, uint32_t* outSize);
OSStatus HIToolbarSetDisplaySize(HIToolbarRef toolbar, uint32_t size);
// The items in their order, as a new array of bare item references (no counts taken).
OSStatus HIToolbarCopyItems(HIToolbarRef toolbar, CFArrayRef* outItems);
// The toolbar takes a count of its own on the item.
OSStatus HIToolbarAppendItem(HIToolbarRef toolbar, HIToolbarItemRef item);
OSStatus HIToolbarInsertItemAtIndex(HIToolbarRef toolbar, HIToolbarItemRef item, CFIndex index);
OSStatus HIToolbarRemoveItemAtIndex(HIToolbarRef toolbar, CFIndex index);

// What the customisation asks of the toolbar's handlers: new arrays of identifier strings.
OSStatus HIToolbarCopyDefaultIdentifiers(HIToolbarRef toolbar, CFArrayRef* outIdentifiers);
OSStatus HIToolbarCopyAllowedIdentifiers(HIToolbarRef toolbar, CFArrayRef* outIdentifiers);
// The user's new arrangement from the customisation: only a configurable toolbar takes it,
// only allowed identifiers are used, and an autosaving toolbar keeps it in the preferences.
OSStatus HIToolbarCustomize(HIToolbarRef toolbar, const std::vector<std::string>& identifiers);

// ---- items ------------------------------------------------------------------------------
OSStatus HIToolbarItemCreate(CFStringRef identifier, uint32_t options, HIToolbarItemRef* outItem);
OSStatus HIToolbarItemCopyIdentifier(HIToolbarItemRef item, CFStringRef* outIdentifier);
OSStatus HIToolbarItemSetLabel(HIToolbarItemRef item, CFStringRef label);
OSStatus HIToolbarItemCopyLabel(HIToolbarItemRef item, CFStringRef* outLabel);
OSStatus HIToolbarItemSetHelpText(HIToolbarItemRef item, CFStringRef shortText, CFStringRef longText);
OSStatus HIToolbarItemCopyHelpText(HIToolbarItemRef item, CFStringRef* outShort, CFStringRef* outLong);
bool HIToolbarItemIsEnabled(HIToolbarItemRef item);
OSStatus HIToolbarItemSetEnabled(HIToolbarItemRef item, bool enabled);
OSStatus HIToolbarItemGetAttributes(HIToolbarItemRef item, uint32_t* outAttributes);
OSStatus HIToolbarItemChangeAttributes(HIToolbarItemRef item, uint32_t setAttributes, uint32_t clearAttributes);
OSStatus HIToolbarItemGetCommandID(HIToolbarItemRef item, MenuCommand* outCommand);
OSStatus HIToolbarItemSetCommandID(HIToolbarItemRef item, MenuCommand command);
// The toolbar that holds the item; NULL when none.
HIToolbarRef HIToolbarItemGetToolbar(HIToolbarItemRef item);
// The item keeps a copy of the pixels; the image's count stays with the caller.
OSStatus HIToolbarItemSetImage(HIToolbarItemRef item, CGImageRef image);
OSStatus HIToolbarItemSetIconRef(HIToolbarItemRef item, IconRef icon);
// The item's picture now (null when it has none).
QImage HIToolbarItemImage(HIToolbarItemRef item);
// What the user's click does: the item's action event.
OSStatus HIToolbarItemPerformAction(HIToolbarItemRef item);

// ---- windows ----------------------------------------------------------------------------
// The window must be a main window; it keeps a count on the toolbar.
OSStatus SetWindowToolbar(WindowRef window, HIToolbarRef toolbar);
OSStatus GetWindowToolbar(WindowRef window, HIToolbarRef* outToolbar);
OSStatus ShowHideWindowToolbar(WindowRef window, bool show, bool animate);
bool IsWindowToolbarVisible(WindowRef window);
OSStatus SetAutomaticControlDragTrackingEnabledForWindow(WindowRef window, bool enabled);
bool IsAutomaticControlDragTrackingEnabledForWindow(WindowRef window);
// The Qt tool bar that shows a window's toolbar (nullptr when it has none).
QToolBar* WindowToolBarWidget(WindowRef window);

// The customisation sheet of a configurable toolbar in its window: the allowed items to tick
// and put in order, the default set, the display mode and size. It is shown window-modal
// and returned at once; "Done" applies it as HIToolbarCustomize does. The Qt tool bar's
// context menu offers it too, with the display modes and hiding the toolbar. nullptr when
// the toolbar is not configurable or shows in no window.
QDialog* HIToolbarShowCustomizationSheet(HIToolbarRef toolbar);

// The key under which an autosaving toolbar keeps its arrangement.
std::string ToolbarConfigKey(const std::string& toolbarIdentifier);

}  // namespace hitoolbox
