/*
 * Date keeps one instant, seconds since 1970 UTC in mUnix, and reads every calendar field by
 * converting it to local time again on each call. Setters rebuild the instant with mktime from the
 * local fields, so one changed field can roll the others over. The text forms are printed from
 * those local fields. The free functions parse the three HTTP date forms and cookie Expires text
 * into UTC seconds through timegm after range checks, and print UTC seconds as an IMF-fixdate.
 */
#include "Date.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

namespace rt {

namespace {
// localtime_r writes into the caller's tm, so concurrent calls do not share the result buffer that
// localtime uses.
std::tm localTm(int64_t unix) {
    std::time_t t = static_cast<std::time_t>(unix);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}
// The value is 66 years with 17 leap days (1904 to 1968): 24107 days × 86400 = 2082844800.
constexpr int64_t kUnixTo1904 = 2082844800;   // seconds from 1904-01-01 to 1970-01-01
}  // namespace

Date::Date() : mUnix(static_cast<int64_t>(std::time(nullptr))) {}

Date Date::FromUnix(int64_t s) {
    Date d;
    d.mUnix = s;
    return d;
}

Date Date::FromParts(int y, int mo, int da, int h, int mi, int s) {
    Date d;
    d.setFields(y, mo, da, h, mi, s);
    return d;
}

// With tm_isdst at -1, mktime decides whether daylight time applies at that local time.
// Out-of-range fields roll over: month 13 becomes January of the next year, and day 0 becomes the
// last day of the previous month.
void Date::setFields(int y, int mo, int d, int h, int mi, int s) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    tm.tm_isdst = -1;
    mUnix = static_cast<int64_t>(std::mktime(&tm));
}

// Each getter converts mUnix separately, and DayOfWeek and DayOfYear shift tm's 0-based values to
// start at 1.
int Date::Year() const { return localTm(mUnix).tm_year + 1900; }
int Date::Month() const { return localTm(mUnix).tm_mon + 1; }
int Date::Day() const { return localTm(mUnix).tm_mday; }
int Date::Hour() const { return localTm(mUnix).tm_hour; }
int Date::Minute() const { return localTm(mUnix).tm_min; }
int Date::Second() const { return localTm(mUnix).tm_sec; }
int Date::DayOfWeek() const { return localTm(mUnix).tm_wday + 1; }
int Date::DayOfYear() const { return localTm(mUnix).tm_yday + 1; }

// Each setter reads the other fields fresh and rebuilds the date. For example, SetMonth(2) on
// January 31 asks for February 31, which mktime rolls to March 3, or to March 2 in a leap year.
void Date::SetYear(int v) { setFields(v, Month(), Day(), Hour(), Minute(), Second()); }
void Date::SetMonth(int v) { setFields(Year(), v, Day(), Hour(), Minute(), Second()); }
void Date::SetDay(int v) { setFields(Year(), Month(), v, Hour(), Minute(), Second()); }
void Date::SetHour(int v) { setFields(Year(), Month(), Day(), v, Minute(), Second()); }
void Date::SetMinute(int v) { setFields(Year(), Month(), Day(), Hour(), v, Second()); }
void Date::SetSecond(int v) { setFields(Year(), Month(), Day(), Hour(), Minute(), v); }
// AddDays goes through the calendar fields, so across a daylight-saving change it keeps the
// wall-clock time. AddSeconds moves the instant exactly, so adding 86400 there shifts the local
// hour.
void Date::AddDays(int days) { setFields(Year(), Month(), Day() + days, Hour(), Minute(), Second()); }
void Date::AddSeconds(int64_t seconds) { mUnix += seconds; }

// tm_gmtoff is the local offset east of UTC at that instant. For example, mUnix 0 in a zone at
// UTC+1 gives 0 + 3600 + 2082844800 = 2082848400.
double Date::TotalSeconds() const {
    return static_cast<double>(mUnix + localTm(mUnix).tm_gmtoff + kUnixTo1904);
}

// The fractional part of total is dropped. The offset is looked up twice because it depends on the
// instant being sought. Tracing UTC+1 with total 2082848400: the local reading is 3600, the offset
// there is 3600, so the guess is 0; the offset at 0 is also 3600, so mUnix becomes 0.
void Date::SetTotalSeconds(double total) {
    int64_t localSince1970 = static_cast<int64_t>(total) - kUnixTo1904;
    // Find the UTC instant whose local reading is that: correct by the offset there.
    int64_t guess = localSince1970 - localTm(localSince1970).tm_gmtoff;
    mUnix = localSince1970 - localTm(guess).tm_gmtoff;
}

std::string Date::SQLDate() const {
    std::tm tm = localTm(mUnix);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    return buf;
}

std::string Date::SQLDateTime() const {
    std::tm tm = localTm(mUnix);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

// Only 3 matched fields (date only) or 6 (date and time) are accepted, so a partial time is
// refused, and any text after the match is ignored. The day check does not look at month length:
// "2026-02-31" passes and rolls over to March 3 in FromParts.
std::optional<Date> Date::FromSQLDate(const std::string& text) {
    int y, mo, d, h = 0, mi = 0, s = 0;
    int n = std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s);
    if (n != 3 && n != 6) return std::nullopt;
    if (y < 1 || mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 || mi > 59 ||
        s < 0 || s > 60)
        return std::nullopt;
    return FromParts(y, mo, d, h, mi, s);
}

// Month and day are not zero-padded, e.g. 3/7/2026.
std::string Date::ShortDate() const {
    std::tm tm = localTm(mUnix);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d/%d/%04d", tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900);
    return buf;
}

// tm_wday (0 to 6) and tm_mon (0 to 11) from localtime_r index the name tables directly.
std::string Date::AbbreviatedDate() const {
    static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm tm = localTm(mUnix);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s, %s %d, %04d", days[tm.tm_wday], months[tm.tm_mon], tm.tm_mday,
                  tm.tm_year + 1900);
    return buf;
}

std::string Date::LongDate() const {
    static const char* days[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    static const char* months[] = {"January", "February", "March", "April", "May", "June", "July",
                                   "August", "September", "October", "November", "December"};
    std::tm tm = localTm(mUnix);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s, %s %d, %04d", days[tm.tm_wday], months[tm.tm_mon], tm.tm_mday,
                  tm.tm_year + 1900);
    return buf;
}

// ---------------------------------------------------------------------------------------

namespace {
const char* kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};

// Only the first three characters are compared, case-insensitively, so "Nov", "NOVEMBER" and
// "novxyz" all give 10.
int monthIndex(const std::string& s) {
    if (s.size() < 3) return -1;
    for (int i = 0; i < 12; ++i) {
        bool eq = true;
        for (int k = 0; k < 3; ++k)
            if (std::tolower(static_cast<unsigned char>(s[k])) != kMonths[i][k]) eq = false;
        if (eq) return i;
    }
    return -1;
}

// m is 0-based. The Gregorian leap rule gives February 28 days in 1900 and 29 in 2000.
bool validDay(int y, int m, int d) {
    static const int dm[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int max = dm[m];
    if (m == 1 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) max = 29;
    return d >= 1 && d <= max;
}

// mon is 0-based. timegm reads the fields as UTC and ignores the local zone, and a second of 60
// rolls into the next minute. Negative hours, minutes or seconds are not checked here; the callers
// pass only digit runs.
std::optional<int64_t> utc(int y, int mon, int d, int h, int mi, int s) {
    if (mon < 0 || mon > 11 || !validDay(y, mon, d) || h > 23 || mi > 59 || s > 60) return std::nullopt;
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mon;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    return static_cast<int64_t>(timegm(&tm));
}

// Runs of separators leave no empty words, so "a,,b " gives {"a","b"}. An embedded NUL also
// splits, because strchr matches the terminator.
std::vector<std::string> words(const std::string& t, const char* seps) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : t) {
        if (std::strchr(seps, c)) {
            if (!cur.empty()) out.push_back(cur), cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

bool allDigits(const std::string& s, size_t minLen, size_t maxLen) {
    if (s.size() < minLen || s.size() > maxLen) return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

bool parseTime(const std::string& s, int& h, int& m, int& sec) {
    auto parts = words(s, ":");
    if (parts.size() != 3) return false;
    for (auto& p : parts)
        if (!allDigits(p, 1, 2)) return false;
    h = std::stoi(parts[0]);
    m = std::stoi(parts[1]);
    sec = std::stoi(parts[2]);
    return true;
}
}  // namespace

// The form is chosen by word count after splitting on spaces and commas: 6 words for IMF-fixdate,
// 4 for RFC 850, 5 for asctime. The double space before a one-digit asctime day vanishes in the
// split, and the weekday word is never checked.
std::optional<int64_t> ParseHTTPDate(const std::string& text) {
    auto w = words(text, " ,");
    int h, mi, s;
    // IMF-fixdate: Sun, 06 Nov 1994 08:49:37 GMT
    if (w.size() == 6 && allDigits(w[1], 1, 2) && monthIndex(w[2]) >= 0 && w[2].size() == 3 &&
        allDigits(w[3], 4, 4) && parseTime(w[4], h, mi, s) && (w[5] == "GMT" || w[5] == "UTC"))
        return utc(std::stoi(w[3]), monthIndex(w[2]), std::stoi(w[1]), h, mi, s);
    // RFC 850: Sunday, 06-Nov-94 08:49:37 GMT
    if (w.size() == 4 && parseTime(w[2], h, mi, s) && w[3] == "GMT") {
        auto dmy = words(w[1], "-");
        if (dmy.size() == 3 && allDigits(dmy[0], 1, 2) && monthIndex(dmy[1]) >= 0 &&
            allDigits(dmy[2], 2, 4)) {
            int y = std::stoi(dmy[2]);
            // A two-digit year below 70 lands in 2000 to 2069 ("05" gives 2005), and 70 or above
            // in the 1900s ("94" gives 1994). A three-digit year is used as written.
            if (dmy[2].size() == 2) y += y < 70 ? 2000 : 1900;
            return utc(y, monthIndex(dmy[1]), std::stoi(dmy[0]), h, mi, s);
        }
    }
    // asctime: Sun Nov  6 08:49:37 1994
    if (w.size() == 5 && monthIndex(w[1]) >= 0 && allDigits(w[2], 1, 2) && parseTime(w[3], h, mi, s) &&
        allDigits(w[4], 4, 4))
        return utc(std::stoi(w[4]), monthIndex(w[1]), std::stoi(w[2]), h, mi, s);
    return std::nullopt;
}

std::optional<int64_t> ParseCookieDate(const std::string& text) {
    // Tokens are separated by delimiters; the first token that reads as each part wins.
    auto isDelim = [](unsigned char c) {
        // Tab, space through '/', ';' through '@', '[' through '`' and '{' through '~' separate
        // tokens. Digits, letters and ':' stay inside a token.
        return c == 0x09 || (c >= 0x20 && c <= 0x2F) || (c >= 0x3B && c <= 0x40) ||
               (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
    };
    std::vector<std::string> tokens;
    std::string cur;
    for (unsigned char c : text) {
        if (isDelim(c)) {
            if (!cur.empty()) tokens.push_back(cur), cur.clear();
        } else {
            cur += static_cast<char>(c);
        }
    }
    if (!cur.empty()) tokens.push_back(cur);

    bool haveTime = false, haveDay = false, haveMonth = false, haveYear = false;
    int h = 0, mi = 0, s = 0, day = 0, mon = 0, year = 0;
    auto leadingDigits = [](const std::string& t, size_t minD, size_t maxD, int& out) {
        size_t n = 0;
        while (n < t.size() && std::isdigit(static_cast<unsigned char>(t[n]))) ++n;
        if (n < minD || n > maxD) return false;
        out = std::stoi(t.substr(0, n));
        return true;
    };
    // For each token the time is tried first, then day, month and year, and a token fills the
    // first part it fits. In "Wed, 09 Jun 2021 10:18:14 GMT", "09" becomes the day, "Jun" the
    // month, "2021" (day already taken) the year, "10:18:14" the time, and "Wed" and "GMT" match
    // nothing.
    for (const auto& t : tokens) {
        if (!haveTime) {
            // hms-time: 1*2DIGIT ":" 1*2DIGIT ":" 1*2DIGIT ( non-digit *OCTET )
            auto parts = words(t, ":");
            // words drops empty fields, so "::" is refused here; otherwise "1::2:3" would read as
            // three parts.
            if (parts.size() == 3 && t.find("::") == std::string::npos) {
                int a, b, c;
                // The last part needs only leading digits, so "37GMT" reads as 37 seconds.
                if (allDigits(parts[0], 1, 2) && allDigits(parts[1], 1, 2) && leadingDigits(parts[2], 1, 2, c)) {
                    a = std::stoi(parts[0]);
                    b = std::stoi(parts[1]);
                    h = a, mi = b, s = c;
                    haveTime = true;
                    continue;
                }
            }
        }
        int v;
        // Trailing non-digits are allowed, so "09th" reads as 9. A four-digit token has too many
        // digits for a day and falls through to the year.
        if (!haveDay && leadingDigits(t, 1, 2, v)) {
            day = v;
            haveDay = true;
            continue;
        }
        if (!haveMonth && monthIndex(t) >= 0) {
            mon = monthIndex(t);
            haveMonth = true;
            continue;
        }
        if (!haveYear && leadingDigits(t, 2, 4, v)) {
            year = v;
            haveYear = true;
            continue;
        }
    }
    if (!haveTime || !haveDay || !haveMonth || !haveYear) return std::nullopt;
    // Two-digit years follow the same split at 70 as RFC 850. Any year still below 1601 after
    // this, such as a three-digit 999, is refused.
    if (year >= 70 && year <= 99) year += 1900;
    else if (year >= 0 && year <= 69) year += 2000;
    // Unlike utc, the cookie form refuses a second of 60.
    if (year < 1601 || day < 1 || day > 31 || h > 23 || mi > 59 || s > 59) return std::nullopt;
    return utc(year, mon, day, h, mi, s);
}

// Conversion uses gmtime_r and the text always ends in "GMT". For example, 784111777 gives "Sun,
// 06 Nov 1994 08:49:37 GMT".
std::string FormatHTTPDate(int64_t unixSeconds) {
    static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[tm.tm_wday], tm.tm_mday,
                  months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

}  // namespace rt
