#pragma once
// Core Graphics stand-in for the road from PNG bytes to an image: data providers over
// Core Foundation data and images decoded from a provider's PNG bytes; Icon Services for
// the few system icons the desktop theme has; and the framework's PNG writer that turns a
// picture into a PNG file.
#include <QImage>
#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "platform/carbon/ToolboxTypes.h"
#include "platform/cflite/CoreFoundation.h"

namespace hitoolbox {

using CGDataProviderRef = struct OpaqueCGDataProvider*;
using CGImageRef = struct OpaqueCGImage*;
using CGFloat = double;
using CGColorRenderingIntent = int32_t;
constexpr CGColorRenderingIntent kCGRenderingIntentDefault = 0;

// The provider keeps its own count on the data.
CGDataProviderRef CGDataProviderCreateWithCFData(CFDataRef data);
CGDataProviderRef CGDataProviderRetain(CGDataProviderRef provider);
void CGDataProviderRelease(CGDataProviderRef provider);   // accepts NULL

// NULL when the provider's bytes are not a PNG image.
CGImageRef CGImageCreateWithPNGDataProvider(CGDataProviderRef source, const CGFloat* decode,
                                            bool shouldInterpolate, CGColorRenderingIntent intent);
CGImageRef CGImageRetain(CGImageRef image);
void CGImageRelease(CGImageRef image);   // accepts NULL
size_t CGImageGetWidth(CGImageRef image);
size_t CGImageGetHeight(CGImageRef image);
size_t CGImageGetBitsPerComponent(CGImageRef image);
size_t CGImageGetBitsPerPixel(CGImageRef image);
size_t CGImageGetBytesPerRow(CGImageRef image);
CGColorRenderingIntent CGImageGetRenderingIntent(CGImageRef image);
bool CGImageIsMask(CGImageRef image);
// Lent: the image keeps the count.
CGDataProviderRef CGImageGetDataProvider(CGImageRef image);

// The decoded pixels (ARGB), for the toolbar host.
QImage CGImageToQImage(CGImageRef image);

// Providers and images alive now, so that tests can see leaks.
int CGLiveObjectCount();

// ---- Icon Services ----------------------------------------------------------------------
using IconRef = struct OpaqueIconRef*;
constexpr int16_t kOnSystemDisk = -32767;
constexpr OSType kSystemIconsCreator = FourCC("macs");
constexpr OSErr noSuchIconErr = -2582;

// The theme's icon for a system icon type ("fold", "docu", "trsh", "help", "hdsk", "pref",
// "cnct", "stop", "caut", "note"); noSuchIconErr for any other creator or type.
OSErr GetIconRef(int16_t vRefNum, OSType creator, OSType iconType, IconRef* outIcon);
OSErr ReleaseIconRef(IconRef icon);
QImage IconRefToQImage(IconRef icon, int size);
int IconRefLiveCount();

// ---- the framework's PNG writer ---------------------------------------------------------
// Writes the picture (its alpha carries the mask) as a PNG file. An existing entry of that
// name is removed first and the file is made afresh, readable by its owner only, without
// following a link planted under the name. gamma 0.0 writes no gamma of its own.
bool PNGWriterSavePicture(const std::filesystem::path& file, const QImage& picture, double gamma);

}  // namespace hitoolbox
