#pragma once
// One sitemap entry as the Edit Links tab and the Edit URL sheet pass it between them: the
// URL, the last-modified date (as SQL date text and as a date, always changed together),
// the priority and change-frequency texts, and the linksinfo row it stands for.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/runtime/Date.h"

class URLitem {
public:
    std::string URL;
    std::string ModifiedDate;   // "YYYY-MM-DD", or empty while the entry has no date
    std::string Priority;
    std::string Frequency;
    int64_t ID = 0;             // the linksinfo row; 0 for a new entry
    std::optional<rt::Date> InternalDate;

    // With a date: the entry takes it. Without one nothing changes.
    void Modified(const std::optional<rt::Date>& date);
    // Reads "YYYY-MM-DD": the first three fields split at "-", each a leading number. Only
    // when all three are above 0 does the entry take that date; "0" and "" change nothing.
    void SetModifiedFromString(const std::string& text);
    std::string GetModifiedString() const { return ModifiedDate; }
};
