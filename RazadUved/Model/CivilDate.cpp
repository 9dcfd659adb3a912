/*
 * Converts between calendar dates, times of day, instants and day serials, and reads and writes
 * their ISO 8601 text. Dates meet everything else through one count of days since 1970-01-01:
 * weekdays, day arithmetic, instants and serials are all worked out from it. That count is
 * computed in 128 bits and then pinned to the 64-bit range, or refused by the checked variant.
 * Parsers return nullopt for malformed or out-of-range text, whereas the conversions from numbers
 * always give a result.
 */
#include "RazadUved/Model/CivilDate.h"

#include "RazadUved/Model/Hashing.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

namespace razad {
namespace {

using Wide = __int128;

// Pins an out-of-range result to the nearest 64-bit limit, so extreme years and instants stop at
// the end of the range instead of wrapping to the other sign.
std::int64_t saturate(Wide value) {
    if (value > Wide(std::numeric_limits<std::int64_t>::max())) return std::numeric_limits<std::int64_t>::max();
    if (value < Wide(std::numeric_limits<std::int64_t>::min())) return std::numeric_limits<std::int64_t>::min();
    return std::int64_t(value);
}

// Division that truncates toward zero, as the calendar formulas expect.
Wide daysFromCivil(Wide y, Wide m, Wide d) {
    // Years start in March here, so January and February count with the year before and a leap day
    // falls at the very end. For 1970-01-01, y becomes 1969.
    if (m <= 2) y -= 1;
    // Subtracting 399 first makes the truncating division round down for negative years: -1 gives
    // era -1 and yoe 399, so yoe stays within 0..399.
    const Wide era = (y >= 0 ? y : y - 399) / 400;
    const Wide yoe = y - era * 400;
    const Wide mp = m > 2 ? m - 3 : m + 9;
    // Days since 1 March. The fraction reproduces the 31 and 30 day pattern: April (mp 1) starts
    // at 31, May (mp 2) at 61.
    const Wide doy = (153 * mp + 2) / 5 + d - 1;
    const Wide doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days. 1970-01-01 gives 4 * 146097 + 135080 = 719468, which
    // the last term brings to 0.
    return era * 146097 + doe - 719468;
}

// Digits only, exactly `length` of them.
std::optional<std::int64_t> digitsOf(std::string_view text, std::size_t length) {
    // Callers ask for at most four digits, so the sum below cannot overflow. A sign or a space
    // fails like any other non-digit.
    if (text.size() != length) return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::string formatted(const char* format, long long a, long long b, long long c) {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, format, a, b, c);
    return buffer;
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    // C++ division truncates, so a negative inexact quotient needs one less: -1 / 86400 gives -1,
    // not 0.
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

}  // namespace

const TimeZone& utcTimeZone() {
    // Built on first use and kept until the program ends, so the reference may be held.
    static const FixedOffsetTimeZone utc(0);
    return utc;
}

std::optional<CivilDate> CivilDate::make(std::int64_t year, std::int64_t month, std::int64_t day) {
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(month, year)) return std::nullopt;
    return CivilDate{year, month, day};
}

std::int64_t CivilDate::daysInMonth(std::int64_t month, std::int64_t year) {
    switch (month) {
    case 1: case 3: case 5: case 7: case 8: case 10: case 12: return 31;
    case 4: case 6: case 9: case 11: return 30;
    case 2: return isLeapYear(year) ? 29 : 28;
    default: return 0;
    }
}

bool CivilDate::isLeapYear(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

std::int64_t CivilDate::daysSince1970() const { return saturate(daysFromCivil(year, month, day)); }

// For callers that must tell a date beyond the 64-bit day count from one at its edge, which
// daysSince1970 cannot show.
std::optional<std::int64_t> CivilDate::checkedDaysSince1970() const {
    const Wide days = daysFromCivil(year, month, day);
    if (days > Wide(std::numeric_limits<std::int64_t>::max()) || days < Wide(std::numeric_limits<std::int64_t>::min()))
        return std::nullopt;
    return std::int64_t(days);
}

CivilDate CivilDate::fromDaysSince1970(std::int64_t days) {
    // The inverse of daysFromCivil: shifts the count so that day 0 is 1 March of year 0, then
    // peels off era, year and month.
    Wide z = Wide(days) + 719468;
    const Wide era = (z >= 0 ? z : z - 146096) / 146097;
    const Wide doe = z - era * 146097;
    // Takes out the leap days before dividing by 365. The last day of an era, 146096, gives
    // (146096 - 100 + 4 - 1) / 365 = 399, not 400.
    const Wide yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const Wide y = yoe + era * 400;
    const Wide doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const Wide mp = (5 * doy + 2) / 153;
    const Wide d = doy - (153 * mp + 2) / 5 + 1;
    const Wide m = mp < 10 ? mp + 3 : mp - 9;
    return CivilDate{saturate(m <= 2 ? y + 1 : y), std::int64_t(m), std::int64_t(d)};
}

CivilDate CivilDate::adding(std::int64_t days) const {
    return fromDaysSince1970(saturate(Wide(daysSince1970()) + days));
}

int CivilDate::isoWeekday() const {
    // Day 0 was a Thursday, so remainders 0..3 are Thursday to Sunday (4..7) and 4..6 are Monday
    // to Wednesday (1..3). The remainder of an earlier day is negative and is lifted first.
    std::int64_t r = daysSince1970() % 7;
    if (r < 0) r += 7;
    return int(r <= 3 ? r + 4 : r - 3);
}

std::optional<CivilDate> CivilDate::fromISO8601(std::string_view text) {
    // "yyyy-mm-dd" and nothing else; read in place, as readers call this
    // for every field that might be a date.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    auto y = digitsOf(text.substr(0, 4), 4), m = digitsOf(text.substr(5, 2), 2), d = digitsOf(text.substr(8, 2), 2);
    if (!y || !m || !d) return std::nullopt;
    // The digits may still name no day: 2023-02-29 is turned down here.
    return make(*y, *m, *d);
}

std::string CivilDate::iso8601Text() const {
    // A year before 1 keeps four digits after its sign, as ISO 8601 writes -0001.
    if (year >= 0) return formatted("%04lld-%02lld-%02lld", year, month, day);
    char buffer[64];
    // Negating as unsigned gives the right magnitude even for the smallest 64-bit year, which has
    // no positive counterpart.
    std::snprintf(buffer, sizeof buffer, "-%04llu-%02lld-%02lld", 0ull - static_cast<unsigned long long>(year),
                  static_cast<long long>(month), static_cast<long long>(day));
    return buffer;
}

Instant CivilDate::startInstant(const TimeZone& zone) const {
    // Local midnight as if it were UTC, then corrected by the zone's offset at
    // the instant found (twice, so a day that starts near a shift settles).
    const std::int64_t local = saturate(Wide(daysSince1970()) * 86400);
    Instant guess{saturate(Wide(local) - zone.utcOffsetSeconds({local, 0})), 0};
    // Subtracts from local again, not from the first guess, so the offset is applied once: at
    // +7200 both passes give local - 7200.
    guess.secondsSince1970 = saturate(Wide(local) - zone.utcOffsetSeconds(guess));
    return guess;
}

CivilDate CivilDate::fromInstant(Instant instant, const TimeZone& zone) {
    return CivilDateTime::fromInstant(instant, zone).date;
}

double TimeOfDay::fractionOfDay() const {
    return ((double(hour) * 3600 + double(minute) * 60) + double(second) + double(nanosecond) / 1e9) / 86400;
}

TimeOfDay TimeOfDay::fromMilliseconds(std::int64_t ms) {
    // Expects 0 up to but not including 86'400'000, since the hour is not wrapped. 3'723'004 gives
    // 01:02:03 and 4'000'000 nanoseconds.
    return TimeOfDay{ms / 3'600'000, (ms / 60'000) % 60, (ms / 1000) % 60, (ms % 1000) * 1'000'000};
}

TimeOfDay TimeOfDay::fromFractionOfDay(double fraction) {
    double ms = std::round(fraction * 86'400'000.0);  // halves away from zero
    // Must come before the integer cast, which is undefined for NaN and infinity.
    if (!std::isfinite(ms)) return TimeOfDay{};
    // Keeps only the time within the day, with no carry to a date: a fraction that rounds up to a
    // full day becomes 00:00, and -0.25 becomes 18:00.
    ms = std::fmod(ms, 86'400'000.0);
    if (ms < 0) ms += 86'400'000.0;
    return fromMilliseconds(std::int64_t(ms) % 86'400'000);
}

std::optional<TimeOfDay> TimeOfDay::fromISO8601(std::string_view text) {
    // "hh:mm", then optionally ":ss", then optionally "." and one to three
    // digits; read in place.
    if (text.size() < 5 || text[2] != ':') return std::nullopt;
    auto h = digitsOf(text.substr(0, 2), 2), m = digitsOf(text.substr(3, 2), 2);
    if (!h || !m) return std::nullopt;
    std::int64_t second = 0, nanosecond = 0;
    if (text.size() > 5) {
        if (text[5] != ':') return std::nullopt;
        const std::string_view rest = text.substr(6);
        const std::size_t point = rest.find('.');
        auto s = digitsOf(rest.substr(0, point), 2);
        if (!s) return std::nullopt;
        second = *s;
        if (point != std::string_view::npos) {
            const auto fraction = rest.substr(point + 1);
            if (fraction.empty() || fraction.size() > 3) return std::nullopt;
            auto f = digitsOf(fraction, fraction.size());
            if (!f) return std::nullopt;
            std::int64_t scale = 1;
            // Scales by the digits given, so leading zeros count: "5" becomes 500'000'000
            // nanoseconds and "05" becomes 50'000'000.
            for (std::size_t i = fraction.size(); i < 9; ++i) scale *= 10;
            nanosecond = *f * scale;
        }
    }
    // Hour 24 and a leap second 60 are refused.
    if (*h > 23 || *m > 59 || second > 59) return std::nullopt;
    return TimeOfDay{*h, *m, second, nanosecond};
}

std::string TimeOfDay::description() const { return formatted("%02lld:%02lld:%02lld", hour, minute, second); }

std::string TimeOfDay::iso8601Text() const {
    std::string out = description();
    if (nanosecond != 0) {
        char buffer[32];
        // Cuts to milliseconds without rounding, keeping within the three digits fromISO8601
        // accepts: 1'500'000 nanoseconds writes ".001".
        std::snprintf(buffer, sizeof buffer, ".%03lld", static_cast<long long>(nanosecond / 1'000'000));
        out += buffer;
    }
    return out;
}

std::optional<CivilDateTime> CivilDateTime::fromISO8601(std::string_view text) {
    // The Z is dropped and shifts nothing; the fields are taken as written. A numeric offset such
    // as +02:00 makes the time unreadable.
    if (!text.empty() && text.back() == 'Z') text.remove_suffix(1);
    const std::size_t t = text.find('T');
    if (t == std::string_view::npos) return std::nullopt;
    auto date = CivilDate::fromISO8601(text.substr(0, t));
    auto time = TimeOfDay::fromISO8601(text.substr(t + 1));
    if (!date || !time) return std::nullopt;
    return CivilDateTime{*date, *time};
}

std::string CivilDateTime::iso8601Text() const { return date.iso8601Text() + "T" + time.iso8601Text(); }
std::string CivilDateTime::description() const { return date.description() + " " + time.description(); }

CivilDateTime CivilDateTime::fromInstant(Instant instant, const TimeZone& zone) {
    const std::int64_t local = saturate(Wide(instant.secondsSince1970) + zone.utcOffsetSeconds(instant));
    // Rounding down keeps rest within 0..86399 before 1970 too: local second -1 is day -1 at
    // 23:59:59.
    const std::int64_t days = floorDiv(local, 86400);
    const std::int64_t rest = local - days * 86400;
    return CivilDateTime{CivilDate::fromDaysSince1970(days),
                         TimeOfDay{rest / 3600, (rest / 60) % 60, rest % 60, instant.nanosecond}};
}

double DateEpoch::serial(const CivilDateTime& dateTime) const {
    return double(serialDay(dateTime.date)) + dateTime.time.fractionOfDay();
}

std::int64_t DateEpoch::serialDay(const CivilDate& date) const {
    std::int64_t n = saturate(Wide(date.daysSince1970()) - origin.daysSince1970());
    // The 1900 system counts a 29 February 1900 that never existed. Day 60 after the origin
    // becomes 59 while day 61 stays 61, so no date yields serial 60.
    if (isSystem1900() && n >= 1 && n <= 60) n -= 1;
    return n;
}

}  // namespace razad

std::size_t std::hash<razad::CivilDate>::operator()(const razad::CivilDate& d) const noexcept {
    return razad::hashing::all(d.year, d.month, d.day);
}
std::size_t std::hash<razad::TimeOfDay>::operator()(const razad::TimeOfDay& t) const noexcept {
    // Nanoseconds take part, although description() leaves them out.
    return razad::hashing::all(t.hour, t.minute, t.second, t.nanosecond);
}
std::size_t std::hash<razad::CivilDateTime>::operator()(const razad::CivilDateTime& dt) const noexcept {
    return razad::hashing::all(dt.date, dt.time);
}
