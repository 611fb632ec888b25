/*
 * Wraps one Carbon toolbar item reference and carries a picture to it through small Core Graphics
 * wrappers. The constructor that takes an identifier creates the system item and installs a
 * handler that sends its perform-action event to HIToolbarModule::ToolbarDelegate, with the item
 * reference as user data. Setters pass each value straight to the HIToolbox call and give any
 * nonzero status to HandleError. Getters that copy a CFString hand it to takeText, which adopts
 * the copy and releases it. SetImage encodes the picture as PNG through AsMemoryBlock, wraps the
 * bytes in a data provider, decodes a CGImage and gives it to the item.
 */
#include "macos/HIToolbarItem.h"

#include <unistd.h>

#include "macos/CFString.h"
#include "macos/HIToolbar.h"
#include "platform/runtime/FolderItem.h"
#include "platform/runtime/RuntimeException.h"

namespace macos {

namespace tb = hitoolbox;

namespace {

// The copied string belongs to us: the wrapper takes it over and releases it once.
std::string takeText(CFStringRef copied) {
    // A null copy gives "" without building a wrapper at all.
    if (!copied) return {};
    CFString wrapper(copied, false);
    return wrapper.Value();
}

// Four characters in Mac Roman, first in the most significant byte; shorter texts are
// filled with spaces.
uint32_t fourCharCode(const std::string& text) {
    // Example: "ab" becomes "ab  " after the resize and gives 0x61622020. Text longer than four
    // characters is cut to its first four bytes by the same resize.
    std::string bytes = CFString(text).Value(kCFStringEncodingMacRoman);
    bytes.resize(4, ' ');
    // Each byte goes through uint8_t first, so a byte above 0x7F cannot sign-extend into the
    // higher bits.
    return (uint32_t(uint8_t(bytes[0])) << 24) | (uint32_t(uint8_t(bytes[1])) << 16) |
           (uint32_t(uint8_t(bytes[2])) << 8) | uint32_t(uint8_t(bytes[3]));
}

}  // namespace

HIToolbarItem::HIToolbarItem(const std::string& identifier) {
    CFString ident(identifier);
    // The item is created with no attributes, and the call writes the new reference into pHandle.
    OSStatus status = tb::HIToolbarItemCreate(static_cast<CFStringRef>(ident.Handle()), 0, &pHandle);
    if (status != 0) {
        // After a failed create the object holds null, installs no handler and does not throw.
        pHandle = nullptr;
        HandleError(status);
        return;
    }
    // Only items created here get the handler. Objects built from an existing reference skip it.
    InstallCarbonEventsHandler();
}

bool HIToolbarItem::InstallCarbonEventsHandler() {
    // One routine serves every item, so the delegate tells items apart by the user data given
    // below.
    tb::EventHandlerUPP routine = tb::NewEventHandlerUPP(&HIToolbarModule::ToolbarDelegate);
    if (!routine) return false;
    // There is one event type, which is why the count passed below is 1.
    const tb::EventTypeSpec types[] = {{tb::kEventClassToolbarItem, tb::kEventToolbarItemPerformAction}};
    tb::EventHandlerRef handler = nullptr;
    // The item reference is the user data. The handler reference is not kept, so nothing in this
    // class removes the handler.
    return tb::InstallEventHandler(tb::HIObjectGetEventTarget(pHandle), routine, 1, types, pHandle, &handler) == 0;
}

std::string HIToolbarItem::Identifier() const {
    CFStringRef copied = nullptr;
    // A failed copy gives "" rather than an error, as the class promises for getters.
    if (tb::HIToolbarItemCopyIdentifier(pHandle, &copied) != 0) return {};
    return takeText(copied);
}

void HIToolbarItem::HelpTag(const std::string& text) {
    // The system takes both tags in one call, so each setter caches its text and resends both.
    pShortHelpTag = text;
    SetHelpTags();
}

void HIToolbarItem::LongHelpTag(const std::string& text) {
    // This resends the cached short tag along with the new long one.
    pLongHelpTag = text;
    SetHelpTags();
}

void HIToolbarItem::SetHelpTags() {
    CFString shortText(pShortHelpTag);
    OSStatus status;
    // The short tag is always sent, even when empty. An empty long tag is sent as null rather than
    // as an empty string.
    if (pLongHelpTag.empty()) {
        status = tb::HIToolbarItemSetHelpText(pHandle, static_cast<CFStringRef>(shortText.Handle()), nullptr);
    } else {
        CFString longText(pLongHelpTag);
        status = tb::HIToolbarItemSetHelpText(pHandle, static_cast<CFStringRef>(shortText.Handle()),
                                              static_cast<CFStringRef>(longText.Handle()));
    }
    if (status != 0) HandleError(status);
}

void HIToolbarItem::Caption(const std::string& text) {
    CFString label(text);
    OSStatus status = tb::HIToolbarItemSetLabel(pHandle, static_cast<CFStringRef>(label.Handle()));
    if (status != 0) HandleError(status);
}

std::string HIToolbarItem::Caption() const {
    CFStringRef copied = nullptr;
    if (tb::HIToolbarItemCopyLabel(pHandle, &copied) != 0) return {};
    return takeText(copied);
}

// The system answer is returned directly, with no status to check.
bool HIToolbarItem::Enabled() const { return tb::HIToolbarItemIsEnabled(pHandle); }

void HIToolbarItem::Enabled(bool value) {
    OSStatus status = tb::HIToolbarItemSetEnabled(pHandle, value);
    if (status != 0) HandleError(status);
}

// In one call, the bits in setMask are turned on and those in clearMask off. SetAttribute always
// passes exactly one nonzero mask.
void HIToolbarItem::ChangeAttributes(uint32_t setMask, uint32_t clearMask) {
    OSStatus status = tb::HIToolbarItemChangeAttributes(pHandle, setMask, clearMask);
    if (status != 0) HandleError(status);
}

uint32_t HIToolbarItem::GetAttributes() const {
    uint32_t attributes = 0;
    // A failed read gives 0, so every HasAttribute then reports false.
    return tb::HIToolbarItemGetAttributes(pHandle, &attributes) == 0 ? attributes : 0;
}

tb::HIToolbarRef HIToolbarItem::ToolbarHandle() const { return tb::HIToolbarItemGetToolbar(pHandle); }

std::shared_ptr<HIToolbar> HIToolbarItem::Toolbar() const {
    tb::HIToolbarRef holder = ToolbarHandle();
    // Only toolbars that HIToolbarModule has registered are found. A null reference skips the
    // lookup.
    return holder ? HIToolbarModule::FindToolbar(holder) : nullptr;
}

std::string HIToolbarItem::CommandID() const {
    tb::MenuCommand command = 0;
    if (tb::HIToolbarItemGetCommandID(pHandle, &command) != 0) return {};
    // Most significant byte first, the reverse of fourCharCode. A code set from "ab" reads back as
    // "ab  ", spaces included.
    const UInt8 bytes[4] = {UInt8(command >> 24), UInt8(command >> 16), UInt8(command >> 8), UInt8(command)};
    // The created string is owned here and may be null. takeText handles both cases.
    CFStringRef text = CFStringCreateWithBytes(nullptr, bytes, 4, kCFStringEncodingMacRoman, false);
    return takeText(text);
}

void HIToolbarItem::CommandID(const std::string& code) {
    OSStatus status = tb::HIToolbarItemSetCommandID(pHandle, fourCharCode(code));
    if (status != 0) HandleError(status);
}

void HIToolbarItem::SetImageFromIcon(const std::string& creator, const std::string& type) {
    tb::IconRef icon = nullptr;
    // Creator and type are packed like command codes. A failed lookup leaves the item's image as
    // it was, without a report.
    if (tb::GetIconRef(tb::kOnSystemDisk, fourCharCode(creator), fourCharCode(type), &icon) != 0 || !icon) return;
    tb::HIToolbarItemSetIconRef(pHandle, icon);
    // The lookup's count is given back once the item has been handed the icon.
    tb::ReleaseIconRef(icon);
}

void HIToolbarItem::SetImage(const PicturePtr& picture) {
    // A null picture throws here, before the item is touched.
    std::string png = HIToolbarModule::AsMemoryBlock(picture);
    std::unique_ptr<CGDataProvider> provider;
    {
        // The CFData wrapper lives only in this block, so it is gone before decoding starts.
        CFData data(png);
        provider = std::make_unique<CGDataProvider>(data);
    }   // the provider keeps the data it reads from
    // The decode uses no decode array, no interpolation and the default rendering intent.
    tb::CGImageRef decoded = tb::CGImageCreateWithPNGDataProvider(provider->Handle(), nullptr, false,
                                                                 tb::kCGRenderingIntentDefault);
    if (!decoded) return;   // the item keeps the image it had
    // The wrapper adopts the decoded image's count and releases it at the end of the function,
    // after the item has been given it.
    CGImage image(decoded);
    OSStatus status = tb::HIToolbarItemSetImage(pHandle, image.Handle());
    if (status != 0) HandleError(status);
}

CGDataProvider::CGDataProvider(const CFData& data)
    : pHandle(tb::CGDataProviderCreateWithCFData(static_cast<CFDataRef>(data.Handle()))) {}

std::unique_ptr<CGDataProvider> CGImage::DataProvider() const {
    tb::CGDataProviderRef lent = tb::CGImageGetDataProvider(pHandle);
    // The image's provider is only borrowed. The retain adds the count that the wrapper's
    // destructor releases.
    return std::make_unique<CGDataProvider>(tb::CGDataProviderRetain(lent));
}

namespace HIToolbarModule {

std::string AsMemoryBlock(const PicturePtr& picture) {
    // This throws before any file is written.
    if (!picture) throw rt::NilObjectException();
    // Calls come one at a time from the event loop, so one name serves this process; the
    // process number keeps two running copies of the program off each other's file.
    rt::FolderItem file =
        rt::SpecialFolder::Temporary().Child("TempIcon-" + std::to_string(::getpid()) + ".jpg");
    tb::PNGWriterSavePicture(file.Path(), picture->Image(), 0.0);
    auto stream = rt::BinaryStream::Open(file, false);
    if (!stream) throw rt::NilObjectException();
    std::string bytes;
    // The reserve uses the stream's length, clamped to zero in case a negative length comes back.
    bytes.reserve(size_t(std::max<int64_t>(stream->Length(), 0)));
    while (!stream->EOF_()) {
        std::string chunk = stream->Read(4096);
        // An empty read ends the loop even before end of file, so a stream that stops giving bytes
        // cannot spin forever.
        if (chunk.empty()) break;
        bytes += chunk;
    }
    stream->Close();
    // The file is closed before it is deleted.
    file.Delete();
    return bytes;
}

}  // namespace HIToolbarModule

}  // namespace macos
