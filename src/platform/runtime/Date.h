#pragma once
// A calendar date and time in local time (or UTC where said), with the SQL text forms the
// project file stores, and a parser for the date forms HTTP uses.
#include <cstdint>
#include <optional>
#include <string>

namespace rt {

class Date {
public:
    // Now, in local time.
    Date();
    static Date Now() { return Date(); }
    static Date FromUnix(int64_t secondsUTC);
    // A local date at midnight; out-of-range fields roll over as mktime does.
    static Date FromParts(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

    int Year() const; int Month() const; int Day() const;
    int Hour() const; int Minute() const; int Second() const;
    int DayOfWeek() const;   // 1 Sunday .. 7 Saturday
    int DayOfYear() const;   // 1 ..

    void SetYear(int v); void SetMonth(int v); void SetDay(int v);
    void SetHour(int v); void SetMinute(int v); void SetSecond(int v);
    void AddDays(int days);
    void AddSeconds(int64_t seconds);

    int64_t UnixSeconds() const { return mUnix; }
    // Seconds since 1904-01-01 00:00 local, the framework's TotalSeconds.
    double TotalSeconds() const;
    void SetTotalSeconds(double total);

    // "YYYY-MM-DD" / "YYYY-MM-DD HH:MM:SS"
    std::string SQLDate() const;
    std::string SQLDateTime() const;
    // Reads "YYYY-MM-DD" (and an optional time); nullopt when the text is not one.
    static std::optional<Date> FromSQLDate(const std::string& text);
    std::string ShortDate() const;         // the user's short form, e.g. 12/31/2026 in C locale
    std::string AbbreviatedDate() const;   // e.g. Thu, Dec 31, 2026
    std::string LongDate() const;          // e.g. Thursday, December 31, 2026

    bool operator==(const Date& o) const { return mUnix == o.mUnix; }
    bool operator<(const Date& o) const { return mUnix < o.mUnix; }

private:
    void setFields(int y, int mo, int d, int h, int mi, int s);
    int64_t mUnix;
};

// Parses an HTTP date (IMF-fixdate "Sun, 06 Nov 1994 08:49:37 GMT", RFC 850
// "Sunday, 06-Nov-94 08:49:37 GMT", asctime "Sun Nov  6 08:49:37 1994") into seconds since
// 1970 UTC; nullopt when the text is none of them.
std::optional<int64_t> ParseHTTPDate(const std::string& text);
// The same date forms, read leniently as cookies' Expires are (RFC 6265 section 5.1.1).
std::optional<int64_t> ParseCookieDate(const std::string& text);
// Formats seconds since 1970 as an IMF-fixdate.
std::string FormatHTTPDate(int64_t unixSeconds);

}  // namespace rt
