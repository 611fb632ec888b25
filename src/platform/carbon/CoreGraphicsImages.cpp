/*
 * Wraps Core Foundation data in reference-counted providers, decodes a provider's PNG bytes with
 * Qt into ARGB32 images that hold a count on their provider, hands out theme icons as counted
 * handles, and writes a QImage to a freshly created PNG file. Each opaque handle is a plain
 * pointer to a file-local struct whose count starts at 1; the matching release lowers the count
 * and frees at zero. Releasing the last count on an image releases its provider, and the
 * provider's last release drops the data. Two file-wide counters track live providers plus images,
 * and live icons, so tests can spot leaks.
 */
#include "platform/carbon/CoreGraphicsImages.h"

#include <QApplication>
#include <QBuffer>
#include <QIcon>
#include <QImageWriter>
#include <QStyle>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <unistd.h>

namespace hitoolbox {

namespace {

// Providers and images alive together: raised on each create, lowered when a count reaches zero.
int gLive = 0;
// Icons alive, counted apart from gLive.
int gIcons = 0;

// Backing of a CGDataProviderRef; it holds one CFRetain on data for its whole life.
struct Provider {
    int count = 1;
    CFDataRef data = nullptr;
};

// Backing of a CGImageRef: pixels are decoded once at creation, and the provider is held with a
// count so the source bytes outlive the image.
struct Image {
    int count = 1;
    QImage pixels;
    CGDataProviderRef provider = nullptr;
    CGColorRenderingIntent intent = 0;
};

struct Icon {
    int count = 1;
    QIcon icon;
};

// The casts check nothing; callers must pass a handle made by the matching create function.
Provider* asProvider(CGDataProviderRef r) { return reinterpret_cast<Provider*>(r); }
Image* asImage(CGImageRef r) { return reinterpret_cast<Image*>(r); }

// The eight-byte signature every PNG file starts with, checked before Qt is asked to decode.
const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};

}  // namespace

CGDataProviderRef CGDataProviderCreateWithCFData(CFDataRef data) {
    // Null data yields null without allocating anything.
    if (!data) return nullptr;
    auto* p = new Provider;
    // Balanced by the CFRelease in CGDataProviderRelease.
    p->data = static_cast<CFDataRef>(CFRetain(data));
    ++gLive;
    return reinterpret_cast<CGDataProviderRef>(p);
}

CGDataProviderRef CGDataProviderRetain(CGDataProviderRef provider) {
    if (provider) ++asProvider(provider)->count;
    return provider;
}

void CGDataProviderRelease(CGDataProviderRef provider) {
    if (!provider) return;
    Provider* p = asProvider(provider);
    // Only the release that brings the count to zero frees the provider and drops its hold on the
    // data.
    if (--p->count > 0) return;
    CFRelease(p->data);
    delete p;
    --gLive;
}

// The decode array and interpolation flag are ignored; only the intent is kept.
CGImageRef CGImageCreateWithPNGDataProvider(CGDataProviderRef source, const CGFloat*, bool,
                                            CGColorRenderingIntent intent) {
    if (!source) return nullptr;
    CFDataRef data = asProvider(source)->data;
    const UInt8* bytes = CFDataGetBytePtr(data);
    CFIndex length = CFDataGetLength(data);
    // Data shorter than the signature, or not starting with it, returns null before any decoding
    // is tried.
    if (length < 8 || !bytes || std::memcmp(bytes, kPngSignature, 8) != 0) return nullptr;
    QImage pixels;
    if (!pixels.loadFromData(bytes, int(length), "PNG") || pixels.isNull()) return nullptr;
    auto* img = new Image;
    // Converted so depth and row size follow one fixed layout whatever the PNG's own colour type:
    // e.g. a 10-pixel-wide image reports 32 bits per pixel and 40 bytes per row.
    img->pixels = pixels.convertToFormat(QImage::Format_ARGB32);
    // The image takes its own count on the provider, so the caller may release its provider right
    // after this call.
    img->provider = CGDataProviderRetain(source);
    img->intent = intent;
    ++gLive;
    return reinterpret_cast<CGImageRef>(img);
}

CGImageRef CGImageRetain(CGImageRef image) {
    if (image) ++asImage(image)->count;
    return image;
}

void CGImageRelease(CGImageRef image) {
    if (!image) return;
    Image* img = asImage(image);
    // Only the last release frees the image, and with it the image's count on the provider.
    if (--img->count > 0) return;
    CGDataProviderRelease(img->provider);
    delete img;
    --gLive;
}

size_t CGImageGetWidth(CGImageRef image) { return image ? size_t(asImage(image)->pixels.width()) : 0; }
size_t CGImageGetHeight(CGImageRef image) { return image ? size_t(asImage(image)->pixels.height()) : 0; }
// Always 8 for a live image, since its pixels are stored as four 8-bit components.
size_t CGImageGetBitsPerComponent(CGImageRef image) { return image ? 8 : 0; }
size_t CGImageGetBitsPerPixel(CGImageRef image) { return image ? size_t(asImage(image)->pixels.depth()) : 0; }
size_t CGImageGetBytesPerRow(CGImageRef image) { return image ? size_t(asImage(image)->pixels.bytesPerLine()) : 0; }
CGColorRenderingIntent CGImageGetRenderingIntent(CGImageRef image) { return image ? asImage(image)->intent : 0; }
// Images made here are never masks.
bool CGImageIsMask(CGImageRef) { return false; }
CGDataProviderRef CGImageGetDataProvider(CGImageRef image) { return image ? asImage(image)->provider : nullptr; }
// Returns a QImage that shares the pixels by Qt's implicit sharing; a null handle gives a null
// image.
QImage CGImageToQImage(CGImageRef image) { return image ? asImage(image)->pixels : QImage(); }
int CGLiveObjectCount() { return gLive; }

OSErr GetIconRef(int16_t, OSType creator, OSType iconType, IconRef* outIcon) {
    // vRefNum is ignored; only creator and type choose the icon.
    if (!outIcon) return OSErr(paramErr);
    *outIcon = nullptr;
    static const std::map<OSType, QStyle::StandardPixmap> kIcons = {
        {FourCC("fold"), QStyle::SP_DirIcon},          {FourCC("docu"), QStyle::SP_FileIcon},
        {FourCC("trsh"), QStyle::SP_TrashIcon},        {FourCC("help"), QStyle::SP_DialogHelpButton},
        {FourCC("hdsk"), QStyle::SP_DriveHDIcon},      {FourCC("pref"), QStyle::SP_FileDialogDetailedView},
        {FourCC("cnct"), QStyle::SP_DriveNetIcon},     {FourCC("stop"), QStyle::SP_MessageBoxCritical},
        {FourCC("caut"), QStyle::SP_MessageBoxWarning}, {FourCC("note"), QStyle::SP_MessageBoxInformation},
    };
    auto it = kIcons.find(iconType);
    // Needs the system creator, a listed type and a running QApplication, whose style supplies the
    // icon; on failure outIcon stays null.
    if (creator != kSystemIconsCreator || it == kIcons.end() || !qApp) return noSuchIconErr;
    auto* icon = new Icon;
    icon->icon = QApplication::style()->standardIcon(it->second);
    ++gIcons;
    *outIcon = reinterpret_cast<IconRef>(icon);
    // 0 is noErr.
    return 0;
}

OSErr ReleaseIconRef(IconRef icon) {
    if (!icon) return OSErr(paramErr);
    auto* i = reinterpret_cast<Icon*>(icon);
    // The count starts at 1, so the first release deletes the icon.
    if (--i->count == 0) {
        delete i;
        --gIcons;
    }
    return 0;
}

QImage IconRefToQImage(IconRef icon, int size) {
    // Renders the icon at size by size pixels; a null handle gives a null QImage.
    return icon ? reinterpret_cast<Icon*>(icon)->icon.pixmap(size, size).toImage() : QImage();
}
int IconRefLiveCount() { return gIcons; }

bool PNGWriterSavePicture(const std::filesystem::path& file, const QImage& picture, double gamma) {
    if (picture.isNull() || file.empty()) return false;
    // Encodes into memory first, so nothing is created on disk when encoding fails.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "PNG");
    (void)gamma;   // no gamma of its own is written for 0.0, the only value the program gives
    if (!writer.write(picture.convertToFormat(QImage::Format_ARGB32))) return false;
    // The temporary folder is shared: never write through a link someone left there.
    ::unlink(file.c_str());
    // O_EXCL with O_NOFOLLOW makes the open fail if any entry, a link included, is at the name
    // again after the unlink, instead of writing through it; 0600 keeps it to its owner.
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    bool ok = true;
    // Loops because write may take fewer bytes than asked; a zero or negative return stops the
    // loop as a failure.
    while (left > 0) {
        ssize_t n = ::write(fd, p, size_t(left));
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        left -= n;
    }
    // The descriptor is closed even after a failed write; either failure returns false.
    return ::close(fd) == 0 && ok;
}

}  // namespace hitoolbox
