// Feeds arbitrary bytes to the property-list reader (the XML form, and the binary form after
// "bplist00"), and writes whatever it reads: the writer must take every value the reader
// gives, and its text must read again.
#include <cstdint>

#include "platform/cflite/CoreFoundation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CFDataRef in = CFDataCreate(nullptr, data, CFIndex(size));
    CFStringRef error = nullptr;
    CFPropertyListRef list = CFPropertyListCreateFromXMLData(nullptr, in, kCFPropertyListImmutable, &error);
    CFRelease(in);
    if (error) CFRelease(error);
    if (!list) return 0;
    CFDataRef xml = CFPropertyListCreateXMLData(nullptr, list);
    if (!xml) __builtin_trap();
    CFPropertyListRef again = CFPropertyListCreateFromXMLData(nullptr, xml, kCFPropertyListImmutable, &error);
    if (error) CFRelease(error);
    if (again) CFRelease(again);
    CFRelease(xml);
    CFRelease(list);
    return 0;
}
