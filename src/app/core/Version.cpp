/*
 * Returns the build-set version string whole, or cut before its second dot.
 */
#include "app/core/Version.h"

#ifndef MS_VERSION
#error "MS_VERSION is set by the build from the project version"
#endif

namespace AppVersion {

std::string Long() { return MS_VERSION; }

std::string Short() {
    std::string v = Long();
    size_t first = v.find('.');
    if (first == std::string::npos) return v;
    size_t second = v.find('.', first + 1);
    // "2.3.1" has its second dot at 3, giving "2.3"; a version with one dot or none stays whole.
    return second == std::string::npos ? v : v.substr(0, second);
}

}  // namespace AppVersion
