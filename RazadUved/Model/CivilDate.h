#pragma once

#include "RazadUved/Model/TimeZone.h"

#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Zone-less dates and times of the proleptic Gregorian calendar and the date
// systems of workbooks. Plain values; the readers give nullopt for bad text.
// Day arithmetic is checked: far outside any real calendar (|year| beyond
// about 2.5e16) results saturate instead of overflowing.
namespace razad {

struct CivilDate {
    std::int64_t year = 1970;
    std::int64_t month = 1;
    std::int64_t day = 1;

    // nullopt unless month is 1..12 and day fits the month.
    static std::optional<CivilDate> make(std::int64_t year, std::int64_t month, std::int64_t day);
    static std::int64_t daysInMonth(std::int64_t month, std::int64_t year);
    static bool isLeapYear(std::int64_t year);

    // 0 for 1970-01-01. Invalid fields are counted on (2023-02-30 is 2023-03-02).
    std::int64_t daysSince1970() const;
    // nullopt only when the day number does not fit 64 bits.
    std::optional<std::int64_t> checkedDaysSince1970() const;
    static CivilDate fromDaysSince1970(std::int64_t days);
    CivilDate adding(std::int64_t days) const;
    // 1 Monday .. 7 Sunday.
    int isoWeekday() const;

    // "2024-01-02" exactly (4-2-2 digits).
    static std::optional<CivilDate> fromISO8601(std::string_view text);
    std::string iso8601Text() const;
    std::string description() const { return iso8601Text(); }

    // The instant this civil day starts in the zone, and back.
    Instant startInstant(const TimeZone& zone) const;
    static CivilDate fromInstant(Instant instant, const TimeZone& zone);

    bool operator==(const CivilDate&) const = default;
    // Ordered by day number.
    std::strong_ordering operator<=>(const CivilDate& other) const { return daysSince1970() <=> other.daysSince1970(); }
};

struct TimeOfDay {
    std::int64_t hour = 0;
    std::int64_t minute = 0;
    std::int64_t second = 0;
    std::int64_t nanosecond = 0;

    double fractionOfDay() const;
    // Millisecond precision, wrapped into one day: -0.25 is 18:00:00.
    // A NaN or infinite fraction gives 00:00:00.
    static TimeOfDay fromFractionOfDay(double fraction);
    // Milliseconds 0..86,399,999 into a time.
    static TimeOfDay fromMilliseconds(std::int64_t milliseconds);

    // "12:30", "12:34:56", "12:34:56.5" (1-3 fraction digits).
    static std::optional<TimeOfDay> fromISO8601(std::string_view text);
    std::string iso8601Text() const;  // ".%03d" truncated milliseconds when nanosecond != 0
    std::string description() const;  // "%02d:%02d:%02d"

    bool operator==(const TimeOfDay&) const = default;
};

struct CivilDateTime {
    CivilDate date;
    TimeOfDay time;

    bool isMidnight() const { return time == TimeOfDay{}; }
    // "2024-01-02T03:04:05", one optional trailing "Z"; no offsets, no lower-case t.
    static std::optional<CivilDateTime> fromISO8601(std::string_view text);
    std::string iso8601Text() const;
    std::string description() const;

    static CivilDateTime fromInstant(Instant instant, const TimeZone& zone);

    bool operator==(const CivilDateTime&) const = default;
};

struct DateEpoch {
    CivilDate origin{1899, 12, 30};  // the 1900 date system unless a file asks for 1904

    static DateEpoch system1900() { return {{1899, 12, 30}}; }
    static DateEpoch system1904() { return {{1904, 1, 1}}; }
    bool isSystem1900() const { return origin == CivilDate{1899, 12, 30}; }
    bool isSupported() const { return isSystem1900() || origin == CivilDate{1904, 1, 1}; }

    // Days since the origin plus the fraction of the day; the 1900 system
    // skips its phantom 1900-02-29 (1899-12-31 and 1899-12-30 are both 0).
    double serial(const CivilDateTime& dateTime) const;
    std::int64_t serialDay(const CivilDate& date) const;

    bool operator==(const DateEpoch&) const = default;
};

}  // namespace razad

template <>
struct std::hash<razad::CivilDate> {
    std::size_t operator()(const razad::CivilDate& d) const noexcept;
};
template <>
struct std::hash<razad::TimeOfDay> {
    std::size_t operator()(const razad::TimeOfDay& t) const noexcept;
};
template <>
struct std::hash<razad::CivilDateTime> {
    std::size_t operator()(const razad::CivilDateTime& dt) const noexcept;
};
template <>
struct std::hash<razad::DateEpoch> {
    std::size_t operator()(const razad::DateEpoch& e) const noexcept { return std::hash<razad::CivilDate>{}(e.origin); }
};
