#pragma once
// One item of a window's native toolbar, and the small Core Graphics wrappers that carry a
// picture to it. An item object never releases its system reference: objects made on an
// existing item are views, and several may stand for the same item. Item-level toolbox
// failures are not reported; getters then give "", 0 or False.
#include <cstdint>
#include <memory>
#include <string>

#include "controls/Pictures.h"
#include "macos/CFData.h"
#include "platform/carbon/HIToolbarHost.h"

namespace macos {

class HIToolbar;

class HIToolbarItem {
public:
    // A new system item with the identifier and the handler that turns its action into the
    // toolbar's ItemClicked.
    explicit HIToolbarItem(const std::string& identifier);
    // A view on an item that exists already: no count, no handler.
    explicit HIToolbarItem(hitoolbox::HIToolbarItemRef reference) : pHandle(reference) {}

    std::string Identifier() const;
    hitoolbox::HIToolbarItemRef Handle() const { return pHandle; }
    void HelpTag(const std::string& text);
    std::string HelpTag() const { return pShortHelpTag; }
    void Caption(const std::string& text);
    std::string Caption() const;
    bool Enabled() const;
    void Enabled(bool value);
    void LongHelpTag(const std::string& text);
    std::string LongHelpTag() const { return pLongHelpTag; }

    static int32_t kAllowDuplicates() { return 1 << 0; }
    static int32_t kCantBeRemoved() { return 1 << 1; }
    static int32_t kAnchoredLeft() { return 1 << 2; }
    static int32_t kSelected() { return 1 << 7; }
    bool CantBeRemoved() const { return HasAttribute(kCantBeRemoved()); }
    void CantBeRemoved(bool value) { SetAttribute(kCantBeRemoved(), value); }
    bool AllowDuplicates() const { return HasAttribute(kAllowDuplicates()); }
    void AllowDuplicates(bool value) { SetAttribute(kAllowDuplicates(), value); }
    bool AnchoredLeft() const { return HasAttribute(kAnchoredLeft()); }
    void AnchoredLeft(bool value) { SetAttribute(kAnchoredLeft(), value); }
    bool Selected() const { return HasAttribute(kSelected()); }
    void Selected(bool value) { SetAttribute(kSelected(), value); }

    // The registered toolbar that holds the item; nullptr when none.
    std::shared_ptr<HIToolbar> Toolbar() const;
    // The command as four characters (Mac Roman); "" when it cannot be read.
    std::string CommandID() const;
    void CommandID(const std::string& code);
    hitoolbox::HIToolbarRef ToolbarHandle() const;
    // A system icon by creator and type (four characters each).
    void SetImageFromIcon(const std::string& creator, const std::string& type);
    void HandleError(int32_t) {}
    // The picture, with its mask as transparency, as the item's image. A missing picture
    // raises rt::NilObjectException; bytes that do not decode leave the image as it was.
    void SetImage(const PicturePtr& picture);

private:
    void SetHelpTags();
    void ChangeAttributes(uint32_t setMask, uint32_t clearMask);
    uint32_t GetAttributes() const;
    bool HasAttribute(int32_t bit) const { return (GetAttributes() & uint32_t(bit)) == uint32_t(bit); }
    void SetAttribute(int32_t bit, bool value) {
        value ? ChangeAttributes(uint32_t(bit), 0) : ChangeAttributes(0, uint32_t(bit));
    }
    bool InstallCarbonEventsHandler();

    std::string pShortHelpTag;
    std::string pLongHelpTag;
    hitoolbox::HIToolbarItemRef pHandle = nullptr;
};

// Owns one data provider count and gives it back once.
class CGDataProvider {
public:
    explicit CGDataProvider(const CFData& data);
    explicit CGDataProvider(hitoolbox::CGDataProviderRef owned) : pHandle(owned) {}
    ~CGDataProvider() { hitoolbox::CGDataProviderRelease(pHandle); }
    CGDataProvider(const CGDataProvider&) = delete;
    CGDataProvider& operator=(const CGDataProvider&) = delete;
    hitoolbox::CGDataProviderRef Handle() const { return pHandle; }

private:
    hitoolbox::CGDataProviderRef pHandle = nullptr;
};

// Owns one image count and gives it back once.
class CGImage {
public:
    explicit CGImage(hitoolbox::CGImageRef owned) : pHandle(owned) {}
    ~CGImage() { hitoolbox::CGImageRelease(pHandle); }
    CGImage(const CGImage&) = delete;
    CGImage& operator=(const CGImage&) = delete;
    hitoolbox::CGImageRef Handle() const { return pHandle; }
    int32_t BitsPerComponent() const { return int32_t(hitoolbox::CGImageGetBitsPerComponent(pHandle)); }
    int32_t BitsPerPixel() const { return int32_t(hitoolbox::CGImageGetBitsPerPixel(pHandle)); }
    int32_t BytesPerRow() const { return int32_t(hitoolbox::CGImageGetBytesPerRow(pHandle)); }
    // A provider wrapper with a count of its own (the image only lends its provider).
    std::unique_ptr<CGDataProvider> DataProvider() const;
    int32_t Height() const { return int32_t(hitoolbox::CGImageGetHeight(pHandle)); }
    int32_t RenderingIntent() const { return hitoolbox::CGImageGetRenderingIntent(pHandle); }
    int32_t Width() const { return int32_t(hitoolbox::CGImageGetWidth(pHandle)); }
    bool IsMask() const { return hitoolbox::CGImageIsMask(pHandle); }

private:
    hitoolbox::CGImageRef pHandle = nullptr;
};

namespace HIToolbarModule {
// The picture's PNG encoding, passed through the temporary file "TempIcon-<process>.jpg",
// which is deleted as soon as it has been read back. A file that cannot be read back raises
// rt::NilObjectException.
std::string AsMemoryBlock(const PicturePtr& picture);
}  // namespace HIToolbarModule

}  // namespace macos
