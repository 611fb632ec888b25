/*
 * Turns a filter rule's fields into SQL and into the filter list's two texts. AddFilter stores the
 * fields and builds SQLExtension with the pattern quoted inline. BoundCondition builds the same
 * test with a placeholder, and conditionParts supplies the operator and pattern to both.
 * ActionValue and ActionColumn split a set rule's stored assignment back into its column and its
 * value. mFilter empties the global rule list, along with the window's list once a clearer has
 * been handed over.
 */
#include "LinkFilter.h"

#include "crawler/core/GLOBALS.h"
#include "platform/runtime/Text.h"

namespace {

// The operator and the pattern of a condition; false for a condition outside 1 to 6.
bool conditionParts(int32_t condition, const std::string& value, std::string& op, std::string& pattern) {
    // Example: Contains with "/blog" gives op "LIKE" and pattern "%/blog%", while StartsWith gives
    // "/blog%".
    switch (condition) {
        case FilterCondition::Is: op = "="; pattern = value; return true;
        case FilterCondition::IsNot: op = "!="; pattern = value; return true;
        case FilterCondition::Contains: op = "LIKE"; pattern = "%" + value + "%"; return true;
        case FilterCondition::DoesNotContain: op = "NOT LIKE"; pattern = "%" + value + "%"; return true;
        case FilterCondition::StartsWith: op = "LIKE"; pattern = value + "%"; return true;
        case FilterCondition::EndsWith: op = "LIKE"; pattern = "%" + value; return true;
        default: return false;
    }
}

}  // namespace

bool LinkFilter::IsKnownColumn(const std::string& column) {
    return rt::EqualsIgnoreCase(column, "link") || rt::EqualsIgnoreCase(column, "filename") ||
           rt::EqualsIgnoreCase(column, "parentdir");
}

std::string LinkFilter::SQLLiteral(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        // Each quote is doubled, so "it's" becomes 'it''s' and the text cannot end the literal
        // early.
        if (c == '\'') out += '\'';
        out += c;
    }
    out += '\'';
    return out;
}

void LinkFilter::AddFilter(int32_t action, int32_t condition, const std::string& value,
                           const std::string& column, const std::string& assignment) {
    TypeID = action;
    pFilterID = condition;
    FilterString = value;
    ColumnName = column;
    ActionSQL = assignment;
    SQLExtension.clear();
    // The column name goes into statements as it is; only the three known names may.
    if (!IsKnownColumn(column)) return;
    SQLExtension = " " + column;
    std::string op, pattern;
    if (conditionParts(condition, value, op, pattern)) SQLExtension += " " + op + " " + SQLLiteral(pattern);
}

bool LinkFilter::BoundCondition(std::string& sql, rt::SqlParams& params) const {
    // This is checked again because the fields are public, so ColumnName may no longer be what
    // AddFilter saw.
    if (!IsKnownColumn(ColumnName)) return false;
    sql += " " + ColumnName;
    std::string op, pattern;
    if (conditionParts(pFilterID, FilterString, op, pattern)) {
        sql += " " + op + " ?";
        params.emplace_back(pattern);
    }
    return true;
}

std::string LinkFilter::GetActionString() const {
    if (TypeID == FilterAction::DoNotAdd) return "Do Not Add";
    std::string text = ActionSQL;
    // Only the first " =" is replaced, so "priority = '0.5'" becomes "Set priority To: '0.5'".
    size_t at = text.find(" =");
    if (at != std::string::npos) text.replace(at, 2, " To:");
    return "Set " + text;
}

std::string LinkFilter::GetConditionString() const {
    std::string out;
    if (rt::EqualsIgnoreCase(ColumnName, "link"))
        out = "Full URL ";
    else if (rt::EqualsIgnoreCase(ColumnName, "filename"))
        out = "Filename ";
    else if (rt::EqualsIgnoreCase(ColumnName, "parentdir"))
        out = "Parent Folder ";
    switch (pFilterID) {
        case FilterCondition::Is: out += "is: "; break;
        case FilterCondition::IsNot: out += "is not: "; break;
        case FilterCondition::Contains: out += "contains: "; break;
        case FilterCondition::DoesNotContain: out += "does not contain: "; break;
        case FilterCondition::StartsWith: out += "begins with: "; break;
        case FilterCondition::EndsWith: out += "ends with: "; break;
        default: break;
    }
    return out + FilterString;
}

std::string LinkFilter::ActionValue() const {
    size_t first = ActionSQL.find('\'');
    size_t last = ActionSQL.rfind('\'');
    // With no quote, or only one, there is no enclosed value and the result is empty.
    if (first == std::string::npos || last == first) return {};
    std::string inner = ActionSQL.substr(first + 1, last - first - 1);
    std::string out;
    for (size_t i = 0; i < inner.size(); ++i) {
        out += inner[i];
        // The second quote of a doubled pair is skipped, so "priority = 'it''s'" yields "it's",
        // undoing SQLLiteral.
        if (inner[i] == '\'' && i + 1 < inner.size() && inner[i + 1] == '\'') ++i;
    }
    return out;
}

std::string LinkFilter::ActionColumn() const {
    switch (TypeID) {
        case FilterAction::SetPriority: return "priority";
        case FilterAction::SetFrequency: return "frequency";
        case FilterAction::SetModified: return "modified";
        default: return {};
    }
}

namespace mFilter {

namespace {
// The function-local static stays empty until SetFilterListClearer stores a clearer.
std::function<void()>& listClearer() {
    static std::function<void()> f;
    return f;
}
}  // namespace

void RemoveAllFilters() {
    GLOBALS::Filters.clear();
    // With no clearer handed over yet, only the rules are emptied.
    if (listClearer()) listClearer()();
}

void SetFilterListClearer(std::function<void()> clearList) { listClearer() = std::move(clearList); }

}  // namespace mFilter
