#pragma once

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace orvel {

// The chat's fixed English date texts. Every text is formatted in en_US whatever
// the person's locale, in the current local time zone; day arithmetic counts
// calendar days of the Gregorian calendar in that zone. Pure functions, any thread.
namespace ChatTimeLabels {

// "9:05 AM": 12-hour clock, ASCII space before the marker.
QString timeOfDay(const QDateTime& date);

// "Today", "Yesterday", "Mar 4" (same year as now) or "Mar 4, 2025" (any other day,
// later days included).
QString dayLabel(const QDateTime& date, const QDateTime& now);

// "2026-03-04": the local calendar day of the date.
QString dayKey(const QDateTime& date);

// Whether a day separator goes before a message dated `date` that follows one
// dated `previous`. No date: false; no previous date: true.
bool startsNewDay(const std::optional<QDateTime>& date, const std::optional<QDateTime>& previous);

// The local calendar days of many dates, in the zone as it is when this is
// made: a long thread asks for every message's day each time it is drawn, and
// each conversion of the C library's looks the zone up on disk again. Keep
// one for one pass over the messages, never longer.
class LocalDays {
public:
    LocalDays();
    QDate of(const QDateTime& date) const;

private:
    QTimeZone zone_;
};

// "1m" … "59m", "1h" … "23h", "1d" and up; a future date reads "1m".
QString compactAge(const QDateTime& date, const QDateTime& now);

}  // namespace ChatTimeLabels
}  // namespace orvel
