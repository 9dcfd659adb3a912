/*
 * Reads text into civil dates and prints them back through an ICU formatter and calendar, both set
 * up once in the constructor. The two are stored together at the end, so a null formatter is the
 * sign of a refused pattern, and both directions test it first. Parsing goes from text to an
 * instant and then through the calendar to single fields; printing computes the instant and hands
 * it to the formatter. Both run in GMT, so no daylight shift moves a value.
 */
#include "SheetCSV/DatePattern.h"

#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <cmath>

namespace razad {

struct DatePattern::State {
    std::unique_ptr<icu::SimpleDateFormat> format;
    std::unique_ptr<icu::Calendar> calendar;
};

DatePattern::DatePattern(const std::string& pattern) : state_(std::make_unique<State>()) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale posix("en_US_POSIX");
    auto format = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString::fromUTF8(pattern), posix, status);
    if (U_FAILURE(status)) return;
    auto calendar = std::make_unique<icu::GregorianCalendar>(icu::TimeZone::getGMT()->clone(), posix, status);
    if (U_FAILURE(status)) return;
    format->adoptTimeZone(icu::TimeZone::getGMT()->clone());
    format->setCalendar(*calendar);
    // Leniency belongs to the calendar the formatter holds, so it is set after setCalendar has put
    // in its own copy. Strict parsing makes a day such as February 30 fail instead of rolling into
    // March.
    format->setLenient(false);
    state_->format = std::move(format);
    state_->calendar = std::move(calendar);
}

DatePattern::~DatePattern() = default;
DatePattern::DatePattern(DatePattern&&) noexcept = default;
DatePattern& DatePattern::operator=(DatePattern&&) noexcept = default;

std::optional<CivilDateTime> DatePattern::parse(std::string_view text) const {
    if (!state_->format) return std::nullopt;
    const icu::UnicodeString input = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    icu::ParsePosition position(0);
    const UDate instant = state_->format->parse(input, position);
    // ICU stops without an error after the part that matches, so the end is compared too:
    // "2024-03-05x" with "yyyy-MM-dd" stops at 10 of 11.
    if (position.getErrorIndex() >= 0 || position.getIndex() != input.length()) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    icu::Calendar& calendar = *state_->calendar;
    calendar.setTime(instant, status);
    const auto field = [&](UCalendarDateFields which) { return std::int64_t(calendar.get(which, status)); };
    std::int64_t year = field(UCAL_EXTENDED_YEAR);
    // ICU counts months from 0, so March arrives as 2.
    const std::optional<CivilDate> date = CivilDate::make(year, field(UCAL_MONTH) + 1, field(UCAL_DATE));
    const TimeOfDay time{field(UCAL_HOUR_OF_DAY), field(UCAL_MINUTE), field(UCAL_SECOND),
                         field(UCAL_MILLISECOND) * 1'000'000};
    // ICU calls do nothing once the status holds a failure, so one check covers the calls above.
    if (U_FAILURE(status) || !date) return std::nullopt;
    return CivilDateTime{*date, time};
}

std::string DatePattern::format(const CivilDateTime& value) const {
    if (!state_->format) return value.iso8601Text();
    const double seconds = double(value.date.daysSince1970()) * 86400.0 + double(value.time.hour * 3600 +
                                                                                 value.time.minute * 60 + value.time.second);
    // Digits below a millisecond are cut, not rounded: 1,999,999 ns gives 1 ms.
    const UDate instant = seconds * 1000.0 + std::floor(double(value.time.nanosecond) / 1e6);
    icu::UnicodeString out;
    state_->format->format(instant, out);
    std::string text;
    out.toUTF8String(text);
    return text;
}

}  // namespace razad
