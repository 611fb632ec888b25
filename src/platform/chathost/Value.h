#pragma once
// Plain values the chat host hands around: property-list values (preference values,
// notification user info) and window geometry.
#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace ch {

// A rectangle in screen coordinates, y growing upwards.
struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Rect&) const = default;
};

using Data = std::vector<unsigned char>;

struct PropertyValue;
using PropertyArray = std::vector<PropertyValue>;
using PropertyDict = std::map<std::string, PropertyValue>;

// One property-list value: Boolean, integer, real, string, data, array or dictionary.
struct PropertyValue {
    std::variant<bool, std::int64_t, double, std::string, Data, PropertyArray, PropertyDict> v;

    PropertyValue() : v(false) {}
    PropertyValue(bool b) : v(b) {}
    PropertyValue(int i) : v(std::int64_t(i)) {}
    PropertyValue(long i) : v(std::int64_t(i)) {}
    PropertyValue(long long i) : v(std::int64_t(i)) {}
    PropertyValue(double d) : v(d) {}
    PropertyValue(const char* s) : v(std::string(s)) {}
    PropertyValue(std::string s) : v(std::move(s)) {}
    PropertyValue(Data d) : v(std::move(d)) {}
    PropertyValue(PropertyArray a) : v(std::move(a)) {}
    PropertyValue(PropertyDict d) : v(std::move(d)) {}

    const bool* AsBool() const { return std::get_if<bool>(&v); }
    const std::int64_t* AsInteger() const { return std::get_if<std::int64_t>(&v); }
    const double* AsReal() const { return std::get_if<double>(&v); }
    const std::string* AsString() const { return std::get_if<std::string>(&v); }
    const Data* AsData() const { return std::get_if<Data>(&v); }
    const PropertyArray* AsArray() const { return std::get_if<PropertyArray>(&v); }
    const PropertyDict* AsDict() const { return std::get_if<PropertyDict>(&v); }

    // A Boolean or a number read as a truth value; anything else is not one.
    bool IsTruthy() const {
        if (auto b = AsBool()) return *b;
        if (auto i = AsInteger()) return *i != 0;
        if (auto d = AsReal()) return *d != 0.0;
        return false;
    }

    bool operator==(const PropertyValue&) const = default;
};

}  // namespace ch
