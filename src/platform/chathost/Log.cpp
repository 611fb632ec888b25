/*
 * Writes every line to standard error with a "chathost: " prefix and keeps it in one
 * function-local list, which LogLines copies, ClearLog empties and LogContains searches.
 */
#include "platform/chathost/Log.h"

#include <cstdio>

namespace ch {
namespace {
std::vector<std::string>& Lines() {
    static std::vector<std::string> lines;
    return lines;
}
}  // namespace

void Log(const std::string& line) {
    std::fprintf(stderr, "chathost: %s\n", line.c_str());
    Lines().push_back(line);
}

std::vector<std::string> LogLines() { return Lines(); }

void ClearLog() { Lines().clear(); }

bool LogContains(const std::string& part) {
    for (const auto& l : Lines())
        if (l.find(part) != std::string::npos) return true;
    return false;
}

}  // namespace ch
