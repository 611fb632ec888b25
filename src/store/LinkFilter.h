#pragma once
// A filter rule: a condition on one column of a URL row (the full URL, its file name or its
// parent folder) and an action: "Do Not Add" during the crawl, or setting one sitemap
// attribute of the matching rows after it. A rule carries its condition and its action as SQL
// text, so the URL store and the post-scan step can use them without knowing how rules are
// made, and renders the two texts of the filter list.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/runtime/Database.h"

// The values of a rule's TypeID (the filters table's actionID).
namespace FilterAction {
enum : int32_t {
    DoNotAdd = 1,       // "Do Not Add"
    SetPriority = 2,    // "Set Priority"
    SetFrequency = 3,   // "Set Change Frequency"
    SetModified = 4,    // "Set Last Modified Date"
};
}  // namespace FilterAction

// The values of a rule's pFilterID (the filters table's filterID).
namespace FilterCondition {
enum : int32_t {
    Is = 1,
    IsNot = 2,
    Contains = 3,
    DoesNotContain = 4,
    StartsWith = 5,
    EndsWith = 6,
};
}  // namespace FilterCondition

class LinkFilter {
public:
    int32_t TypeID = 0;          // the FilterAction
    std::string ColumnName;      // "link", "filename" or "parentdir"
    std::string ActionSQL;       // e.g. "priority = '0.5'"; empty for "Do Not Add"
    std::string FilterString;    // the value as the user typed it
    int32_t pFilterID = 0;       // the FilterCondition
    std::string SQLExtension;    // the condition as SQL text, e.g. " link LIKE '%/blog%'"

    // Fills the rule. The assignment text is taken as it is; the condition is built here.
    // A column other than the three a rule can test gives an empty condition, which no
    // statement uses.
    void AddFilter(int32_t action, int32_t condition, const std::string& value,
                   const std::string& column, const std::string& assignment);
    // The filter list's "Action" column: "Do Not Add", or "Set priority To: '0.5'".
    std::string GetActionString() const;
    // The filter list's "Condition" column: "Full URL contains: /blog".
    std::string GetConditionString() const;

    // The same condition with its pattern bound: appends " column OP ?" to `sql` and the
    // pattern to `params`. False (and nothing appended) for a column a rule cannot test.
    bool BoundCondition(std::string& sql, rt::SqlParams& params) const;
    // The value of a set rule: the text between the first and the last single quote of
    // ActionSQL, with doubled quotes made single again.
    std::string ActionValue() const;
    // The column a set rule writes: "priority", "frequency" or "modified"; empty otherwise.
    std::string ActionColumn() const;

    // True for "link", "filename" and "parentdir", in any letter case.
    static bool IsKnownColumn(const std::string& column);
    // The text between two single quotes, every quote inside doubled.
    static std::string SQLLiteral(const std::string& text);
};

namespace mFilter {
// Empties GLOBALS.Filters and every row of the main window's filter list.
void RemoveAllFilters();
// The main window hands over how its filter list is emptied, so that list and rules always
// have the same length.
void SetFilterListClearer(std::function<void()> clearList);
}  // namespace mFilter
