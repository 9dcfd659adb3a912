#include "RazadUved/Model/DateCellValues.h"

#include "RazadUved/Model/UnicodeText.h"

#include <unicode/uchar.h>

#include <charconv>
#include <cmath>

namespace razad {
namespace {

constexpr std::int64_t kDayMs = 86'400'000;

// Rounds half away from zero to an integer when the result fits 64 bits.
std::optional<std::int64_t> roundedToInt64(double value) {
    const double r = std::round(value);
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    if (!std::isfinite(r) || r >= 9223372036854775808.0 || r < -9223372036854775808.0) return std::nullopt;
    return std::int64_t(r);
}

std::optional<CellValue> parseDuration(std::string_view body) {
    // Components: a number (Unicode numerics and ".") then a unit H, M or S.
    const auto chars = text::scalars(body);
    double total = 0;
    std::string number;
    bool any = false;
    for (char32_t c : chars) {
        if (c == U'.' || u_getNumericValue(UChar32(c)) != U_NO_NUMERIC_VALUE) {
            // Only ASCII digits read as a decimal number below; other numerics
            // make the number malformed, as a C-locale reader would.
            if (c < 0x80) number.push_back(char(c));
            else number.push_back('?');
            continue;
        }
        double factor;
        if (c == U'H') factor = 3600;
        else if (c == U'M') factor = 60;
        else if (c == U'S') factor = 1;
        else return std::nullopt;
        if (number.empty()) return std::nullopt;
        double value = 0;
        auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value, std::chars_format::fixed);
        if (ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
        total += value * factor;
        number.clear();
        any = true;
    }
    if (!any || !number.empty()) return std::nullopt;
    auto ms = roundedToInt64(total * 1000);
    if (!ms) return std::nullopt;
    return CellValue::duration(Duration::fromMilliseconds(*ms));
}

}  // namespace

std::optional<CellValue> dateTimeFromSerial(const DateEpoch& epoch, double x) {
    if (!std::isfinite(x)) return std::nullopt;
    const double floored = std::floor(x);
    auto whole = roundedToInt64(floored);
    if (!whole) return std::nullopt;
    auto ms = roundedToInt64((x - floored) * double(kDayMs));
    if (!ms) return std::nullopt;
    const std::int64_t carry = *ms / kDayMs;
    const std::int64_t rest = *ms - carry * kDayMs;
    if (x >= 0 && x < 1 && *ms < kDayMs) return CellValue::time(TimeOfDay::fromMilliseconds(rest));
    std::int64_t days = *whole;
    if (epoch.isSystem1900() && x > 0 && x < 60) days += 1;
    auto originDay = epoch.origin.checkedDaysSince1970();
    std::int64_t day;
    if (!originDay || __builtin_add_overflow(*originDay, days, &day) || __builtin_add_overflow(day, carry, &day))
        return std::nullopt;
    return CellValue::date(CivilDateTime{CivilDate::fromDaysSince1970(day), TimeOfDay::fromMilliseconds(rest)});
}

std::optional<CivilDate> dateFromSerial(const DateEpoch& epoch, double serial) {
    auto value = dateTimeFromSerial(epoch, serial);
    if (!value || value->kind() != CellValue::Kind::date) return std::nullopt;
    return value->dateValue()->date;
}

namespace {

// The serial a temporal value was read from, while it still reads as that
// value in this date system.
std::optional<double> keptSerialNaming(const DateEpoch& epoch, const CellValue& value) {
    const auto kept = value.keptSerial();
    if (!kept) return std::nullopt;
    if (value.kind() == CellValue::Kind::duration) {
        const auto read = durationFromSerial(*kept);
        return read && *read == *value.durationValue() ? kept : std::nullopt;
    }
    const auto read = dateTimeFromSerial(epoch, *kept);
    if (!read) return std::nullopt;
    if (*read == value) return kept;
    // The 1904 system's first day reads as a date where the format shows one.
    if (value.kind() == CellValue::Kind::date && read->kind() == CellValue::Kind::time && !epoch.isSystem1900() &&
        value.dateValue()->date == epoch.origin && *read->timeValue() == value.dateValue()->time)
        return kept;
    return std::nullopt;
}

}  // namespace

std::optional<double> serialOfCellValue(const DateEpoch& epoch, const CellValue& value) {
    if (const auto kept = keptSerialNaming(epoch, value)) return kept;
    switch (value.kind()) {
    case CellValue::Kind::date: return epoch.serial(*value.dateValue());
    case CellValue::Kind::time: return value.timeValue()->fractionOfDay();
    case CellValue::Kind::duration: return serialOfDuration(*value.durationValue());
    default: return std::nullopt;
    }
}

bool serialInCalendar(const DateEpoch& epoch, double serial) {
    // 10000-01-01 at midnight: the first moment past the calendar.
    const double end = double(epoch.serialDay(CivilDate{10000, 1, 1}));
    return serial >= 0 && serial < end;
}

std::optional<Duration> durationFromSerial(double days) {
    if (!std::isfinite(days)) return std::nullopt;
    auto ms = roundedToInt64(days * double(kDayMs));
    if (!ms) return std::nullopt;
    return Duration::fromMilliseconds(*ms);
}

double serialOfDuration(const Duration& duration) { return duration.totalSeconds() / 86400; }

std::optional<CellValue> parseISOCellValue(std::string_view input) {
    const std::string_view trimmed = text::trimmedWhitespace(input);
    if (trimmed.empty()) return std::nullopt;
    if (auto dt = CivilDateTime::fromISO8601(trimmed)) return CellValue::date(*dt);
    std::string_view noZ = trimmed;
    if (noZ.back() == 'Z') noZ.remove_suffix(1);
    if (auto d = CivilDate::fromISO8601(noZ)) return CellValue::date(*d);
    if (auto t = TimeOfDay::fromISO8601(noZ)) return CellValue::time(*t);
    if (trimmed.starts_with("PT")) return parseDuration(trimmed.substr(2));
    return std::nullopt;
}

std::optional<std::string> isoCellValueText(const CellValue& value) {
    if (auto t = value.timeValue()) return t->iso8601Text();
    if (value.kind() == CellValue::Kind::date) {
        const auto dt = *value.dateValue();
        return dt.isMidnight() ? dt.date.iso8601Text() : dt.iso8601Text();
    }
    return std::nullopt;
}

}  // namespace razad
