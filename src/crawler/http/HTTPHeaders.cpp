/*
 * Holds header entries in two parallel vectors, Field and Value, numbered from 1 with slot 0
 * unused. Parse splits a block at the given separator into entries and appends folded lines to the
 * previous value. Get and Remove act only on the first entry whose name matches without regard to
 * case. Data writes every entry back out with CR LF endings.
 */
#include "crawler/http/HTTPHeaders.h"

#include "platform/runtime/Text.h"
#include "platform/runtime/Thread.h"

// Both parts are trimmed here, but Parse keeps the name exactly as it stands before the colon.
void HTTPHeaders::Add(const std::string& name, const std::string& value) {
    Field.push_back(rt::TrimASCII(name));
    Value.push_back(rt::TrimASCII(value));
}

// Each line ends in CR LF whatever separator Parse used, and no blank line follows the last entry.
std::string HTTPHeaders::Data() const {
    std::string out;
    for (size_t i = 1; i < Field.size(); ++i) {
        out += Field[i];
        out += ": ";
        out += Value[i];
        out += "\r\n";
    }
    return out;
}

void HTTPHeaders::Clear() {
    Field.resize(1);
    Value.resize(1);
}

// An absent field and a field with an empty value both give an empty string.
std::string HTTPHeaders::Get(const std::string& name) const {
    for (size_t i = 1; i < Field.size(); ++i) {
        if (rt::EqualsIgnoreCase(Field[i], name)) return Value[i];
        rt::Thread::Yield();
    }
    return std::string();
}

void HTTPHeaders::Parse(std::string_view block, const std::string& separator) {
    if (block.empty()) return;
    size_t start = 0;
    for (;;) {
        // With an empty separator the whole block becomes a single line.
        size_t end = separator.empty() ? std::string_view::npos : block.find(separator, start);
        std::string_view line = block.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) {
            // A folded line continues the value of the entry before it.
            if (Count() > 0) {
                std::string more = rt::TrimASCII(line);
                Value.back() += " ";
                Value.back() += more;
            }
        } else {
            size_t colon = line.find(':');
            // A line without a colon, including an empty line left by a trailing separator,
            // becomes a name with an empty value.
            if (colon == std::string_view::npos) {
                Field.emplace_back(line);
                Value.emplace_back();
            } else {
                Field.emplace_back(line.substr(0, colon));
                Value.push_back(rt::TrimASCII(line.substr(colon + 1)));
            }
        }
        rt::Thread::Yield();
        if (end == std::string_view::npos) break;
        start = end + separator.size();
    }
}

void HTTPHeaders::Remove(const std::string& name) {
    for (size_t i = 1; i < Field.size(); ++i) {
        if (rt::EqualsIgnoreCase(Field[i], name)) {
            Field.erase(Field.begin() + static_cast<std::ptrdiff_t>(i));
            Value.erase(Value.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
        rt::Thread::Yield();
    }
}

void HTTPHeaders::Combine(const HTTPHeaders& other) {
    // Appending to its own vectors would keep growing the loop bound, so a copy is read; combining
    // a list with itself doubles its entries.
    if (&other == this) {
        HTTPHeaders copy = other;
        Combine(copy);
        return;
    }
    for (size_t i = 1; i < other.Field.size(); ++i) {
        Field.push_back(other.Field[i]);
        Value.push_back(other.Value[i]);
    }
}
