#pragma once
// The program's version, fixed by the build (the project version in the top CMakeLists.txt)
// and read everywhere through here: the HTTP user agent, the about box, the error report and
// the version check.
#include <string>

namespace AppVersion {
// "1.0": major and minor (the HTTP user agent's version).
std::string Short();
// "1.0.0": the whole project version (about box, error report, version check).
std::string Long();
}  // namespace AppVersion
