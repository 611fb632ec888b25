/*
 * Keeps each preferences domain in memory as a dictionary of property values, loaded when the
 * object is built from "<domain>.prefs.xml" files in one folder. WriteValue turns values into XML
 * and ReadValue turns them back. Each element is named for its kind, data is stored as Base64
 * text, and each dictionary entry carries a "key" attribute. Every change copies the domain's
 * dictionary and writes the whole domain through Write. The in-memory copy is replaced only once
 * the file is in place, so memory and disk still agree after a failed write. The AppPreferences
 * calls forward to the standard instance, taking the key first and the identifier second.
 */
#include "platform/chathost/UserDefaults.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <pugixml.hpp>
#include <sstream>

#include "platform/chathost/Log.h"

namespace ch {
namespace fs = std::filesystem;

namespace {
const char* kSuffix = ".prefs.xml";

// The standard Base64 alphabet; a character's position in it is its six-bit value.
const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Encodes three bytes at a time into four characters and pads a short last group with '='. For one
// leftover byte 0x4D, v is 0x4D0000, which gives indexes 19 and 16 and so "TQ==".
std::string ToBase64(const Data& d) {
    std::string out;
    std::size_t i = 0;
    // The "i + 2 < size" test takes whole groups only, leaving 0, 1 or 2 bytes for the padding
    // branches below.
    while (i + 2 < d.size()) {
        unsigned v = (d[i] << 16) | (d[i + 1] << 8) | d[i + 2];
        out += kB64[v >> 18];
        out += kB64[(v >> 12) & 63];
        out += kB64[(v >> 6) & 63];
        out += kB64[v & 63];
        i += 3;
    }
    if (i + 1 == d.size()) {
        unsigned v = d[i] << 16;
        out += kB64[v >> 18];
        out += kB64[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == d.size()) {
        unsigned v = (d[i] << 16) | (d[i + 1] << 8);
        out += kB64[v >> 18];
        out += kB64[(v >> 12) & 63];
        out += kB64[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

// Shifts six bits per character into acc and emits a byte whenever eight or more are held;
// leftover bits under eight are dropped. Bytes are appended to out rather than replacing it.
bool FromBase64(const std::string& s, Data& out) {
    unsigned acc = 0;
    int bits = 0;
    for (char c : s) {
        // Padding, line breaks and spaces are skipped wherever they appear.
        if (c == '=' || c == '\n' || c == ' ') continue;
        const char* p = std::strchr(kB64, c);
        // For a '\0' character strchr finds the terminating NUL, so the *p test rejects it along
        // with any character outside the alphabet.
        if (!p || !*p) return false;
        // Unsigned wrap of acc does not matter, because only its low bits up to bits+7 are ever
        // read.
        acc = (acc << 6) | unsigned(p - kB64);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<unsigned char>((acc >> bits) & 0xFF));
        }
    }
    return true;
}

// Appends one element named for the value's kind. A key is passed only for dictionary entries, so
// array elements carry no key attribute; arrays and dictionaries recurse into the new element.
void WriteValue(pugi::xml_node parent, const std::string* key, const PropertyValue& v) {
    pugi::xml_node n;
    auto named = [&](const char* kind) {
        n = parent.append_child(kind);
        if (key) n.append_attribute("key") = key->c_str();
    };
    if (auto b = v.AsBool()) {
        named("bool");
        n.text() = *b ? "true" : "false";
    } else if (auto i = v.AsInteger()) {
        named("integer");
        n.text() = std::to_string(*i).c_str();
    } else if (auto d = v.AsReal()) {
        named("real");
        char buf[64];
        // %.17g prints enough digits for strtod to read back the same double.
        std::snprintf(buf, sizeof buf, "%.17g", *d);
        n.text() = buf;
    } else if (auto s = v.AsString()) {
        named("string");
        n.text() = s->c_str();
    } else if (auto data = v.AsData()) {
        named("data");
        n.text() = ToBase64(*data).c_str();
    } else if (auto a = v.AsArray()) {
        named("array");
        for (const auto& e : *a) WriteValue(n, nullptr, e);
    } else if (auto dict = v.AsDict()) {
        named("dict");
        for (const auto& [k, e] : *dict) WriteValue(n, &k, e);
    }
}

// Rebuilds a value from an element by its name. An unknown name, malformed text or a bad child
// fails the whole read, and LoadAll then treats the file as unreadable.
bool ReadValue(pugi::xml_node n, PropertyValue& out) {
    std::string kind = n.name();
    std::string text = n.text().get();
    if (kind == "bool") {
        if (text != "true" && text != "false") return false;
        out = PropertyValue(text == "true");
    } else if (kind == "integer") {
        char* end = nullptr;
        // errno is cleared first so an out-of-range number can be detected. Together with the end
        // check, this refuses "12x" and "".
        errno = 0;
        long long v = std::strtoll(text.c_str(), &end, 10);
        if (text.empty() || *end || errno) return false;
        out = PropertyValue(v);
    } else if (kind == "real") {
        char* end = nullptr;
        double v = std::strtod(text.c_str(), &end);
        if (text.empty() || *end) return false;
        out = PropertyValue(v);
    } else if (kind == "string") {
        out = PropertyValue(text);
    } else if (kind == "data") {
        Data d;
        if (!FromBase64(text, d)) return false;
        out = PropertyValue(std::move(d));
    } else if (kind == "array") {
        PropertyArray a;
        for (auto c : n.children()) {
            // Whitespace text and comments between elements are skipped; only element children
            // become values.
            if (c.type() != pugi::node_element) continue;
            PropertyValue e;
            if (!ReadValue(c, e)) return false;
            a.push_back(std::move(e));
        }
        out = PropertyValue(std::move(a));
    } else if (kind == "dict") {
        PropertyDict d;
        for (auto c : n.children()) {
            if (c.type() != pugi::node_element) continue;
            PropertyValue e;
            // An entry without a key fails the read; a repeated key keeps its last value.
            if (!c.attribute("key") || !ReadValue(c, e)) return false;
            d[c.attribute("key").value()] = std::move(e);
        }
        out = PropertyValue(std::move(d));
    } else {
        return false;
    }
    return true;
}
}  // namespace

// The folder is created if needed. A failure is only logged, and LoadAll then finds nothing to
// read.
UserDefaults::UserDefaults(fs::path folder) : mFolder(std::move(folder)) {
    std::error_code ec;
    fs::create_directories(mFolder, ec);
    if (ec) Log("cannot create preferences folder " + mFolder.string() + ": " + ec.message());
    LoadAll();
}

bool UserDefaults::IsValidDomainName(const std::string& domain) {
    // Only letters, digits, '.', '-' and '_' pass, so no path separator reaches DomainFile. The
    // leading-dot rule refuses "." and ".." and hidden names. For example, "com.example.app"
    // passes and "../x" does not.
    if (domain.empty() || domain.size() > 200 || domain[0] == '.') return false;
    for (char c : domain) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                  c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

fs::path UserDefaults::DomainFile(const std::string& domain) const { return mFolder / (domain + kSuffix); }

void UserDefaults::LoadAll() {
    std::error_code ec;
    // A directory read error ends the loop quietly, and the domains read so far are kept.
    for (fs::directory_iterator it(mFolder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string file = it->path().filename().string();
        std::string suffix = kSuffix;
        // Names no longer than the suffix are skipped, so a file named just ".prefs.xml" gives no
        // empty domain.
        if (file.size() <= suffix.size() || file.compare(file.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        std::string domain = file.substr(0, file.size() - suffix.size());
        if (!IsValidDomainName(domain)) continue;
        pugi::xml_document doc;
        auto res = doc.load_file(it->path().c_str());
        PropertyValue root;
        // The root must be a dict element inside a preferences element; if either is missing, top
        // is empty and the file is set aside.
        pugi::xml_node top = doc.child("preferences").child("dict");
        if (!res || !top || !ReadValue(top, root) || !root.AsDict()) {
            // The file is kept aside as it was, so nothing the user had is lost; the domain
            // starts empty.
            fs::path aside = it->path();
            // The ".unreadable" name no longer ends in the suffix, so later loads skip the file.
            aside += ".unreadable";
            std::error_code rec;
            fs::rename(it->path(), aside, rec);
            Log("preferences file " + it->path().string() + " cannot be read; kept as " + aside.string());
            continue;
        }
        mDomains[domain] = *root.AsDict();
    }
}

// Names come out in std::map order, sorted by byte value.
std::vector<std::string> UserDefaults::PersistentDomainNames() const {
    std::vector<std::string> names;
    for (const auto& [name, values] : mDomains) names.push_back(name);
    return names;
}

bool UserDefaults::HasPersistentDomain(const std::string& domain) const { return mDomains.count(domain) != 0; }

std::optional<PropertyValue> UserDefaults::Value(const std::string& domain, const std::string& key) const {
    auto d = mDomains.find(domain);
    if (d == mDomains.end()) return std::nullopt;
    auto v = d->second.find(key);
    if (v == d->second.end()) return std::nullopt;
    return v->second;
}

bool UserDefaults::SetValue(const std::string& domain, const std::string& key, const PropertyValue& value) {
    if (!IsValidDomainName(domain)) {
        Log("refused preferences domain name \"" + domain + "\"");
        return false;
    }
    // Works on a copy. mDomains[domain] is evaluated only when the domain exists, so a failed
    // write adds no empty entry.
    PropertyDict values = mDomains.count(domain) ? mDomains[domain] : PropertyDict{};
    values[key] = value;
    if (!Write(domain, values)) return false;
    mDomains[domain] = std::move(values);
    return true;
}

bool UserDefaults::RemoveValue(const std::string& domain, const std::string& key) {
    auto d = mDomains.find(domain);
    // Nothing to remove counts as success and writes nothing. Removing the last key leaves an
    // empty file, so the domain still appears in PersistentDomainNames.
    if (d == mDomains.end() || !d->second.count(key)) return true;
    PropertyDict values = d->second;
    values.erase(key);
    if (!Write(domain, values)) return false;
    d->second = std::move(values);
    return true;
}

bool UserDefaults::RemovePersistentDomain(const std::string& domain) {
    if (!mDomains.count(domain)) return true;
    std::error_code ec;
    // fs::remove reports an already missing file without an error, so the domain is still dropped
    // from memory in that case.
    fs::remove(DomainFile(domain), ec);
    if (ec) {
        Log("cannot remove " + DomainFile(domain).string() + ": " + ec.message());
        return false;
    }
    mDomains.erase(domain);
    return true;
}

// Serializes the domain as a preferences element with a domain attribute holding one dict element.
// It then writes a temporary file in the same folder and renames it over the target, so readers
// see either the old file or the new one.
bool UserDefaults::Write(const std::string& domain, const PropertyDict& values) {
    pugi::xml_document doc;
    auto top = doc.append_child("preferences");
    top.append_attribute("domain") = domain.c_str();
    WriteValue(top, nullptr, PropertyValue(values));
    std::ostringstream os;
    doc.save(os, "  ", pugi::format_default, pugi::encoding_utf8);
    std::string bytes = os.str();

    fs::path target = DomainFile(domain);
    // The temporary file sits in mFolder so the rename stays within one file system; mkstemp
    // replaces the XXXXXX in tmpl with a unique name.
    std::string tmpl = (mFolder / ("." + domain + ".XXXXXX")).string();
    int fd = mkstemp(tmpl.data());
    if (fd < 0) {
        Log("cannot write preferences for " + domain + " in " + mFolder.string());
        return false;
    }
    bool ok = true;
    std::size_t done = 0;
    // write may store fewer bytes than asked, so the loop resumes from done. It retries on EINTR
    // and treats a zero result as failure so it cannot spin.
    while (ok && done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        else done += std::size_t(n);
    }
    // fsync makes the content durable before the rename makes it visible under the real name.
    if (ok && ::fsync(fd) != 0) ok = false;
    // close runs even after a failed write, so the descriptor is released on every path.
    if (::close(fd) != 0) ok = false;
    if (ok && std::rename(tmpl.c_str(), target.c_str()) != 0) ok = false;
    // On any failure the temporary file is removed and the old file stays as it was.
    if (!ok) {
        ::unlink(tmpl.c_str());
        Log("cannot write preferences file " + target.string());
    }
    return ok;
}

namespace AppPreferences {
std::optional<PropertyValue> CopyValue(const std::string& key, const std::string& appId) {
    return UserDefaults::Standard().Value(appId, key);
}

// Strings, data, arrays and dictionaries count as invalid and give false; a number is true when it
// is nonzero.
bool GetBoolean(const std::string& key, const std::string& appId, bool* valid) {
    auto v = CopyValue(key, appId);
    bool ok = v && (v->AsBool() || v->AsInteger() || v->AsReal());
    if (valid) *valid = ok;
    return ok && v->IsTruthy();
}

std::int64_t GetInteger(const std::string& key, const std::string& appId, bool* valid) {
    auto v = CopyValue(key, appId);
    std::int64_t out = 0;
    bool ok = false;
    if (v) {
        if (auto i = v->AsInteger()) out = *i, ok = true;
        else if (auto d = v->AsReal(); d && std::isfinite(*d) && std::fabs(*d) < 9.0e18) out = std::int64_t(*d), ok = true;
        else if (auto b = v->AsBool()) out = *b ? 1 : 0, ok = true;
    }
    if (valid) *valid = ok;
    return out;
}

bool SetValue(const std::string& key, const PropertyValue& value, const std::string& appId) {
    return UserDefaults::Standard().SetValue(appId, key, value);
}
}  // namespace AppPreferences

}  // namespace ch
