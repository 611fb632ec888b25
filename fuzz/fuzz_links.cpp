// Reading a page's links, and the normal form of the addresses they give. The input's first
// line is the charset the reply names (often empty); the rest is the page.
#include <cstdint>
#include <string>

#include "crawler/core/NormalURL.h"
#include "crawler/core/PageLinks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t nl = input.find('\n');
    std::string charset, page = input;
    if (nl != std::string::npos && nl <= 40) {
        charset = input.substr(0, nl);
        page = input.substr(nl + 1);
    }

    const PageLinks::Links links(page, charset, "http://www.a.b/dir/page.html");
    size_t last = 0;
    for (size_t i = 0; i < links.Count(); ++i) {
        // Each link stands at its own anchor's "<a", in page order: in bytes, or in UTF-16
        // code units of either order.
        const size_t at = links.Position(i);
        auto unitIs = [&page](size_t k, size_t width, bool bigEndian, char c) {
            if (k + width > page.size()) return false;
            if (width == 1) return (page[k] | 0x20) == (c | 0x20);
            const char low = page[bigEndian ? k + 1 : k], high = page[bigEndian ? k : k + 1];
            return high == 0 && (low | 0x20) == (c | 0x20);
        };
        bool anchor = unitIs(at, 1, false, '<') && unitIs(at + 1, 1, false, 'a');
        // In ISO-2022-JP an escape back to ASCII or the Roman set may stand between the two.
        anchor = anchor || (unitIs(at, 1, false, '<') && page.compare(at + 1, 2, "\x1B(") == 0 &&
                            (unitIs(at + 3, 1, false, 'B') || unitIs(at + 3, 1, false, 'J')) &&
                            unitIs(at + 4, 1, false, 'a'));
        for (bool bigEndian : {false, true})
            anchor = anchor || (unitIs(at, 2, bigEndian, '<') && unitIs(at + 2, 2, bigEndian, 'a'));
        if (!anchor) __builtin_trap();
        if (i > 0 && at <= last) __builtin_trap();
        last = at;
        const std::string url = links.URL(i);
        // Tabs and line ends never reach an address, nor a fragment.
        if (url.find_first_of("\t\r\n#") != std::string::npos) __builtin_trap();
        // The normal form is plain ASCII, and its own normal form.
        const std::string normal = mURLs::NormalForm(url);
        for (unsigned char c : normal)
            if (c <= 0x20 || c >= 0x7F) __builtin_trap();
        if (mURLs::NormalForm(normal) != normal) __builtin_trap();
    }
    return 0;
}
