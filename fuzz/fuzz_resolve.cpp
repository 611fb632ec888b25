// URL resolution and the other URL functions, and the client's URL parsing and encoding. The
// input holds the link and the page URL separated by a line end.
#include <QCoreApplication>
#include <cstdint>
#include <string>

#include "PostedEvents.h"
#include "crawler/http/BasicHTTP.h"
#include "crawler/core/mURLs.h"
#include "platform/runtime/Text.h"

namespace {
class Client : public BasicHTTP {};
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    size_t nl = input.find('\n');
    std::string link = input.substr(0, nl);
    std::string page = nl == std::string::npos ? std::string("http://www.a.b/dir/page.html") : input.substr(nl + 1);

    std::string resolved = mURLs::ResolveRelativeURL(link, page);
    // Resolving puts together parts of the link and of the page, and adds at most one "/".
    if (resolved.size() > link.size() + page.size() + 1) __builtin_trap();
    // An address cut for its length is no address at all, never another one; an address is
    // cut when it is longer than the limit, and only then.
    const std::string limited = mURLs::LinkBase(page).Resolve(link, 40);
    if (!limited.empty() && (limited != resolved || rt::UTF8Length(limited) > 40)) __builtin_trap();
    if (limited.empty() && !resolved.empty() && rt::UTF8Length(resolved) <= 40) __builtin_trap();
    mURLs::IsWebAddress(page);
    // A path worked out has no "." or ".." segment left, and working it out again changes nothing.
    if (!link.empty() && link[0] == '/') {
        const std::string path = mURLs::RemoveDotSegments(link);
        if (path.size() > link.size() || mURLs::RemoveDotSegments(path) != path) __builtin_trap();
        for (const char* segment : {"/./", "/../"})
            if (path.find(segment) != std::string::npos) __builtin_trap();
        const std::string end = path.substr(path.size() - std::min<size_t>(path.size(), 3));
        if (end == "/.." || end.substr(end.size() - std::min<size_t>(end.size(), 2)) == "/.") __builtin_trap();
    }
    mURLs::AsciiHostURL(page);
    mURLs::GetURLTypeID(link);
    mURLs::GetBaseName(page);
    mURLs::GetURLPath(page);
    std::string www = mURLs::AddWWWToURL(page);
    mURLs::ProperURL(www);
    mURLs::GoToRoot(page);
    mURLs::ReplaceWholeBase(page);

    {
        Client client;
        if (client.ParseURL(resolved)) {
            // What goes into the request line and the "Host" line is free of blanks and line ends.
            if (client.Path.find_first_of(" \r\n") != std::string::npos) __builtin_trap();
            if (client.ServerAddress.find_first_of(" \r\n") != std::string::npos) __builtin_trap();
        }
    }
    std::string encoded = BasicHTTP::URLEncode(link, true, true);
    if (encoded.find_first_of(" \r\n") != std::string::npos) __builtin_trap();
    DeletePostedObjects();   // the client's timer
    return 0;
}
