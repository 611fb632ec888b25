#pragma once
// The host's console: every line goes to standard error and is kept for tests to read.
#include <string>
#include <vector>

namespace ch {

void Log(const std::string& line);
std::vector<std::string> LogLines();
void ClearLog();
// Whether any kept line contains `part`.
bool LogContains(const std::string& part);

}  // namespace ch
