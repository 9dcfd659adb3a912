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

namespace {

// A reader of the XML Schema date and time forms, one field at a time.
class ISOText {
public:
    explicit ISOText(std::string_view text) : text_(text) {}

    bool atEnd() const { return at_ == text_.size(); }
    bool take(char c) {
        if (at_ < text_.size() && text_[at_] == c) return ++at_, true;
        return false;
    }
    char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }

    // Exactly `count` digits.
    std::optional<std::int64_t> digits(std::size_t count) {
        std::int64_t value = 0;
        for (std::size_t i = 0; i < count; ++i, ++at_) {
            if (at_ >= text_.size() || text_[at_] < '0' || text_[at_] > '9') return std::nullopt;
            value = value * 10 + (text_[at_] - '0');
        }
        return value;
    }

    // An optional "-", then four digits or more without a leading zero past
    // the fourth. Year 0000, which the first schema has not, is refused as
    // LibreOffice refuses it; years past eight digits are no date any
    // calendar here counts in milliseconds.
    std::optional<std::int64_t> year() {
        const bool negative = take('-');
        const std::size_t from = at_;
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
        const std::size_t count = at_ - from;
        if (count < 4 || count > 8 || (count > 4 && text_[from] == '0')) return std::nullopt;
        std::int64_t value = 0;
        for (std::size_t i = from; i < at_; ++i) value = value * 10 + (text_[i] - '0');
        if (value == 0) return std::nullopt;
        return negative ? -value : value;
    }

    // hh:mm, then optionally :ss and a fraction of any length (read to the
    // nanosecond), as nanoseconds of the day; 24:00:00 is the end of the day.
    std::optional<std::int64_t> timeOfDay() {
        const auto hour = digits(2);
        if (!hour || !take(':')) return std::nullopt;
        const auto minute = digits(2);
        if (!minute) return std::nullopt;
        std::int64_t second = 0, nanosecond = 0;
        if (take(':')) {
            const auto s = digits(2);
            if (!s) return std::nullopt;
            second = *s;
            if (take('.')) {
                std::size_t count = 0;
                std::int64_t scale = 100'000'000;
                for (; at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9'; ++at_, ++count) {
                    nanosecond += (text_[at_] - '0') * scale;
                    scale /= 10;
                }
                if (count == 0) return std::nullopt;
            }
        }
        if (*minute > 59 || second > 59) return std::nullopt;
        if (*hour == 24 && (*minute != 0 || second != 0 || nanosecond != 0)) return std::nullopt;
        if (*hour > 24) return std::nullopt;
        return ((*hour * 60 + *minute) * 60 + second) * 1'000'000'000 + nanosecond;
    }

    // "Z", or "+hh:mm" or "-hh:mm" within 14 hours, as minutes east of UTC;
    // none at the end of the text. False for anything else.
    bool zone(std::int64_t& minutesEast) {
        minutesEast = 0;
        if (atEnd()) return true;
        if (take('Z')) return true;
        const bool west = peek() == '-';
        if (!take('+') && !take('-')) return false;
        const auto hours = digits(2);
        if (!hours || !take(':')) return false;
        const auto minutes = digits(2);
        if (!minutes || *minutes > 59 || *hours * 60 + *minutes > 14 * 60) return false;
        minutesEast = (west ? -1 : 1) * (*hours * 60 + *minutes);
        return true;
    }

private:
    std::string_view text_;
    std::size_t at_ = 0;
};

constexpr std::int64_t kDayNs = 86'400'000'000'000;

TimeOfDay timeOfNanoseconds(std::int64_t ns) {
    return TimeOfDay{ns / 3'600'000'000'000, ns / 60'000'000'000 % 60, ns / 1'000'000'000 % 60, ns % 1'000'000'000};
}

// A time alone, after an optional "T", with an optional zone: the time of
// day at UTC, around the clock.
std::optional<CellValue> isoTime(std::string_view text) {
    ISOText in(text);
    if (!in.take('T')) in.take('t');
    auto ns = in.timeOfDay();
    std::int64_t east = 0;
    if (!ns || !in.zone(east) || !in.atEnd()) return std::nullopt;
    std::int64_t utc = (*ns - east * 60'000'000'000) % kDayNs;
    if (utc < 0) utc += kDayNs;
    return CellValue::time(timeOfNanoseconds(utc));
}

// A date, optionally with a time after "T", then an optional zone: the
// moment at UTC, as LibreOffice places a zoned one (10:20:30+02:00 is
// 08:20:30); a date alone at midnight.
std::optional<CellValue> isoDate(std::string_view text) {
    ISOText in(text);
    const auto year = in.year();
    if (!year || !in.take('-')) return std::nullopt;
    const auto month = in.digits(2);
    if (!month || !in.take('-')) return std::nullopt;
    const auto day = in.digits(2);
    if (!day) return std::nullopt;
    const auto date = CivilDate::make(*year, *month, *day);
    if (!date) return std::nullopt;
    std::int64_t ns = 0;
    const bool hasTime = in.take('T') || in.take('t');
    if (hasTime) {
        const auto time = in.timeOfDay();
        if (!time) return std::nullopt;
        ns = *time;
    }
    std::int64_t east = 0;
    if (!in.zone(east) || !in.atEnd()) return std::nullopt;
    if (!hasTime && east == 0) return CellValue::date(*date);
    const std::int64_t moment = ns - east * 60'000'000'000;
    const std::int64_t days = moment >= 0 ? moment / kDayNs : -((-moment + kDayNs - 1) / kDayNs);
    return CellValue::date(CivilDateTime{CivilDate::fromDaysSince1970(date->daysSince1970() + days),
                                         timeOfNanoseconds(moment - days * kDayNs)});
}

}  // namespace

std::optional<CellValue> parseISOCellValue(std::string_view input) {
    const std::string_view trimmed = text::trimmedWhitespace(input);
    if (trimmed.empty()) return std::nullopt;
    if (trimmed.starts_with("PT")) return parseDuration(trimmed.substr(2));
    // hh: or T starts a time; anything else is read as a date.
    if (trimmed[0] == 'T' || trimmed[0] == 't' || (trimmed.size() > 2 && trimmed[2] == ':')) return isoTime(trimmed);
    return isoDate(trimmed);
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
