#pragma once
// The ordered header fields of one HTTP message: two parallel lists of names and values.
// Entries are numbered from 1; slot 0 of each list holds an empty text and is never used, so
// the number of entries is the last index. Several entries may share a name (a reply may carry
// several "Set-Cookie" fields). Names are compared ignoring ASCII case; values are kept as they
// arrived.
#include <string>
#include <string_view>
#include <vector>

class HTTPHeaders {
public:
    HTTPHeaders() = default;

    std::vector<std::string> Field{std::string()};
    std::vector<std::string> Value{std::string()};

    // The number of entries.
    int Count() const { return static_cast<int>(Field.size()) - 1; }

    // Appends one entry, name and value stripped of surrounding white space.
    void Add(const std::string& name, const std::string& value);
    // "Name: value" CR LF for each entry; empty for an empty list.
    std::string Data() const;
    void Clear();
    // The value of the first entry with that name; empty when there is none.
    std::string Get(const std::string& name) const;
    // Appends the entries of a reply header block whose lines end with separator. A line that
    // begins with a blank or a tab continues the value of the entry before it.
    void Parse(std::string_view block, const std::string& separator);
    // Removes the first entry with that name.
    void Remove(const std::string& name);
    // Appends every entry of other exactly as it is.
    void Combine(const HTTPHeaders& other);
};
