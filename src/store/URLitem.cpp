#include "store/URLitem.h"

#include <algorithm>
#include <climits>

#include "platform/runtime/Text.h"

void URLitem::Modified(const std::optional<rt::Date>& date) {
    if (!date) return;
    InternalDate = *date;
    ModifiedDate = date->SQLDate();
}

void URLitem::SetModifiedFromString(const std::string& text) {
    int64_t parts[3] = {0, 0, 0};
    size_t start = 0;
    for (int i = 0; i < 3 && start <= text.size(); ++i) {
        size_t dash = text.find('-', start);
        std::string field = text.substr(start, dash == std::string::npos ? std::string::npos : dash - start);
        parts[i] = rt::ValInt(field);
        if (dash == std::string::npos) break;
        start = dash + 1;
    }
    if (parts[0] <= 0 || parts[1] <= 0 || parts[2] <= 0) return;
    // A month or day beyond its range rolls over into the following ones; the project file
    // only holds dates the program wrote, so this does not arise from it.
    auto field = [&](int i) { return int(std::min<int64_t>(parts[i], INT_MAX)); };
    Modified(rt::Date::FromParts(field(0), field(1), field(2)));
}
