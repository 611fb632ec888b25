#include "app/VersionCheck.h"

#include <QString>
#include <memory>

#include "app/core/Preferences.h"
#include "platform/runtime/Alerts.h"
#include "platform/runtime/Desktop.h"
#include "platform/runtime/EventLoop.h"
#include "platform/runtime/Text.h"

namespace VersionCheck {

namespace {
std::string& HostOverride() {
    static std::string host;
    return host;
}
}  // namespace

std::string MakerHost() { return HostOverride().empty() ? std::string(kMakerHost) : HostOverride(); }
void SetMakerHost(const std::string& host) { HostOverride() = host; }
std::string DocumentURL() { return "http://" + MakerHost() + kDocumentPath; }

bool IsWebAddress(const std::string& url) {
    size_t scheme = 0;
    if (url.size() > 7 && rt::EqualsIgnoreCase(std::string_view(url).substr(0, 7), "http://")) {
        scheme = 7;
    } else if (url.size() > 8 && rt::EqualsIgnoreCase(std::string_view(url).substr(0, 8), "https://")) {
        scheme = 8;
    } else {
        return false;
    }
    for (char c : url)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return false;
    return url[scheme] != '/';
}

}  // namespace VersionCheck

namespace {

enum CharType { Number = 1, Text = 2, Period = 3 };

std::string Lower(const std::string& s) { return QString::fromUtf8(s).toLower().toStdString(); }

// Lets the event loop (and cooperative threads) run between passes of the long loops.
void YieldToLoop() { rt::DoEvents(0); }

std::string ReplaceAllIgnoreCase(const std::string& text, std::string_view what, std::string_view with) {
    std::string out;
    size_t from = 1;
    for (;;) {
        size_t p = rt::InStrIgnoreCase(from, text, what);
        if (p == 0) break;
        out.append(text, from - 1, p - from);
        out.append(with);
        from = p + what.size();
    }
    if (from - 1 < text.size()) out.append(text, from - 1, std::string::npos);
    return out;
}

// Compares two runs of digits by their value, however long they are.
int CompareDigits(const std::string& a, const std::string& b) {
    size_t i = a.find_first_not_of('0'), j = b.find_first_not_of('0');
    std::string_view x = i == std::string::npos ? std::string_view() : std::string_view(a).substr(i);
    std::string_view y = j == std::string::npos ? std::string_view() : std::string_view(b).substr(j);
    if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
    int c = x.compare(y);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// The characters of `text` from 1-based position a, up to (not including) e.
std::string Between(const std::string& text, size_t a, size_t e) {
    if (a < 1 || e <= a || a - 1 >= text.size()) return {};
    return text.substr(a - 1, e - a);
}

// The value of the string element after `key`, ending at the next "<"; false when the key,
// its "<string>" or the end is missing.
bool SingleValue(const std::string& t, std::string_view key, std::string& value) {
    size_t g = rt::InStrIgnoreCase(1, t, key);
    if (g == 0) return false;
    size_t h = rt::InStrIgnoreCase(g, t, "<string>");
    if (h == 0) return false;
    size_t a = h + 8;
    size_t e = rt::InStrIgnoreCase(a, t, "<");
    if (e == 0) return false;
    value = MacPADVersionCheckSocket::translateEntities(Between(t, a, e));
    return true;
}

}  // namespace

MacPADVersionCheckSocket::MacPADVersionCheckSocket() = default;
MacPADVersionCheckSocket::~MacPADVersionCheckSocket() = default;

void MacPADVersionCheckSocket::CheckVersion(const std::string& url, const std::string& currentVersion) {
    pCurrentVersion = Lower(currentVersion);
    pNewVersion.clear();
    pReleaseNotes.clear();
    pErrorMessage.clear();
    if (url.empty()) {
        returnError(1, "URL was not given");
        return;
    }
    if (currentVersion.empty()) {
        returnError(1, "Current version was not given");
        return;
    }
    // A new check replaces one still under way.
    Close();
    Get(url);
}

void MacPADVersionCheckSocket::returnError(int code, const std::string& message) {
    pErrorMessage = message;
    Close();
    Finished(code);
}

bool MacPADVersionCheckSocket::SendProgress(int64_t, int64_t) { return false; }

void MacPADVersionCheckSocket::Error(int code) {
    // 102: the server closed the connection. While the request is still under way that is
    // the close that goes with the reply, and the page follows; once the request has ended
    // with it, no page will come, and the check reports rather than waiting for ever.
    if (code == 102 && IsFetching()) return;
    returnError(2, "Socket error " + std::to_string(code));
}

void MacPADVersionCheckSocket::PageReceived(const std::string&, int httpStatus, const Headers&,
                                            const std::string& content) {
    if (httpStatus == 404) {
        returnError(3, "404 error returned from server");
        return;
    }
    size_t p = rt::InStrIgnoreCase(1, content, "<?xml");
    if (p == 0) {
        returnError(3, "File was not valid XML");
        return;
    }
    const std::string t = content.substr(p - 1);

    size_t k = rt::InStrIgnoreCase(1, t, ">productVersion<");
    if (k == 0) {
        returnError(4, "productVersion tag was not found");
        return;
    }
    k = rt::InStrIgnoreCase(k, t, "<string>");
    if (k == 0) {
        returnError(4, "string key after productVersion tag was not found");
        return;
    }
    size_t a = k + 8;
    size_t e = rt::InStrIgnoreCase(a, t, "<");
    if (e == 0) {
        returnError(4, "The closing tag for the version string was not found");
        return;
    }
    // No version is that long: such a text is a damaged or hostile document, not a version to
    // compare.
    if (e - a > VersionCheck::kMaxVersionLength) {
        returnError(4, "The version string is too long");
        return;
    }
    pNewVersion = Lower(translateEntities(Between(t, a, e)));

    if (!SingleValue(t, ">productReleaseNotes<", pReleaseNotes)) pReleaseNotes.clear();
    if (!SingleValue(t, ">productPageURL<", pProductPageURL)) pProductPageURL.clear();

    pDownloadURLs.clear();
    size_t u = rt::InStrIgnoreCase(1, t, ">productDownloadURL<");
    size_t arrayAt = u ? rt::InStrIgnoreCase(u, t, "<array>") : 0;
    if (arrayAt) {
        size_t v = arrayAt + 7;
        size_t w = rt::InStrIgnoreCase(v, t, "</array>");
        if (w) {
            const std::string block = Between(t, v, w);
            size_t open = rt::InStrIgnoreCase(1, block, "<string>");
            size_t from = open + 8;
            size_t close = open ? rt::InStrIgnoreCase(from, block, "</string>") : 0;
            while (open && close) {
                pDownloadURLs.push_back(translateEntities(Between(block, from, close)));
                open = rt::InStrIgnoreCase(close, block, "<string>");
                from = open + 8;
                close = open ? rt::InStrIgnoreCase(from, block, "</string>") : 0;
                YieldToLoop();
            }
        }
    }

    if (compareVersion(pNewVersion, pCurrentVersion)) {
        returnError(5, "New version found");
    } else {
        returnError(0, "No new version");
    }
}

bool MacPADVersionCheckSocket::compareVersion(const std::string& newVersion,
                                              const std::string& currentVersion) {
    std::vector<std::string> cur, nw;
    splitVersion(currentVersion, cur);
    splitVersion(newVersion, nw);
    size_t n = std::min(cur.size(), nw.size()) - 1;   // both hold at least one part
    for (size_t i = 0; i <= n; ++i) {
        const std::string& c = cur[i];
        const std::string& d = nw[i];
        int tc = getCharType(c), td = getCharType(d);
        if (tc == Number && td == Number) {
            int r = CompareDigits(d, c);
            if (r != 0) return r > 0;
        } else if (tc == Text && td == Text) {
            int r = QString::fromUtf8(d).compare(QString::fromUtf8(c));
            if (r != 0) return r > 0;
        } else if (tc == Period && td == Period) {
            continue;
        } else if (td == Text) {
            return false;        // a number or period beats text
        } else if (tc == Text) {
            return true;
        } else {
            return td == Number;  // a number beats a period
        }
    }
    if (cur.size() == nw.size()) return false;
    bool newIsLonger = nw.size() > cur.size();
    const std::string& next = newIsLonger ? nw[n + 1] : cur[n + 1];
    if (getCharType(next) == Text) return !newIsLonger;   // a pre-release tag: the shorter wins
    return newIsLonger;
}

void MacPADVersionCheckSocket::splitVersion(const std::string& version, std::vector<std::string>& parts) {
    parts.clear();
    if (version.empty()) {
        parts.emplace_back();
        return;
    }
    std::string current(1, version[0]);
    int currentType = getCharType(current);
    for (size_t i = 1; i < version.size(); ++i) {
        std::string c(1, version[i]);
        int type = getCharType(c);
        if (type != currentType || currentType == Period) {
            parts.push_back(current);
            current = c;
        } else {
            current += c;
        }
        currentType = type;
    }
    parts.push_back(current);
}

std::string MacPADVersionCheckSocket::translateEntities(const std::string& text) {
    std::string t = ReplaceAllIgnoreCase(text, "&lt;", "<");
    t = ReplaceAllIgnoreCase(t, "&gt;", ">");
    t = ReplaceAllIgnoreCase(t, "&quot;", "\"");
    return ReplaceAllIgnoreCase(t, "&amp;", "&");
}

int MacPADVersionCheckSocket::getCharType(const std::string& part) {
    if (part == ".") return Period;
    if (part == "0" || rt::Val(part) != 0) return Number;
    return Text;
}

std::string MacPADVersionCheckSocket::DownloadURL(int index) const {
    if (index < 0 || index >= DownloadURLCount()) return {};
    return pDownloadURLs[static_cast<size_t>(index)];
}

void MacPADVersionCheckSocket::Finished(int code) {
    if (OnFinished) OnFinished(code);
}

// ---------------------------------------------------------------------------------------------

namespace {
std::vector<std::unique_ptr<OnOpenVersionCheck>>& Started() {
    static std::vector<std::unique_ptr<OnOpenVersionCheck>> checks;
    return checks;
}
}  // namespace

void OnOpenVersionCheck::Finished(int code) {
    if (code == 5) {
        rt::AlertRequest request;
        request.Kind = rt::AlertKind::Dialog;
        request.Headline = VersionCheck::kHeadline;
        request.Explanation = VersionCheck::kExplanation;
        request.DefaultButton = VersionCheck::kMoreInfo;
        request.AlternateButton = VersionCheck::kRemindLater;
        request.CancelButton = VersionCheck::kDisable;
        rt::AlertAnswer answer = rt::Alerts::Dialog(request);
        if (answer == VersionCheck::kMoreInfo) {
            // The address comes from the downloaded document: only a web page goes to the
            // browser, never a file, a program or another kind of address.
            std::string page = ProductPageURL();
            if (VersionCheck::IsWebAddress(page)) rt::Desktop::OpenURL(page);
        } else if (answer == VersionCheck::kDisable) {
            Preferences::SetBooleanValue(Preferences::Keys::CheckVersion, false);
        }
        // "Remind Later": nothing; the check runs again at the next start.
    }
    MacPADVersionCheckSocket::Finished(code);

    // A check started by Start is released once this event is over.
    auto& checks = Started();
    for (auto& c : checks) {
        if (c.get() == this) {
            rt::PostToMainFlow([self = this]() {
                auto& list = Started();
                for (auto it = list.begin(); it != list.end(); ++it) {
                    if (it->get() == self) {
                        list.erase(it);
                        return;
                    }
                }
            });
            break;
        }
    }
}

void OnOpenVersionCheck::Start(const std::string& url, const std::string& currentVersion) {
    auto check = std::make_unique<OnOpenVersionCheck>();
    OnOpenVersionCheck* raw = check.get();
    Started().push_back(std::move(check));
    raw->CheckVersion(url, currentVersion);
}

int OnOpenVersionCheck::Running() { return static_cast<int>(Started().size()); }

void OnOpenVersionCheck::EndAll() {
    // Taken out of the list first: closing a connection may report, and a report looks in it.
    std::vector<std::unique_ptr<OnOpenVersionCheck>> ending;
    ending.swap(Started());
}
