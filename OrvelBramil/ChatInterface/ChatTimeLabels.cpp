#include "OrvelBramil/ChatInterface/ChatTimeLabels.h"

#include <QLocale>

#include <cmath>

namespace orvel::ChatTimeLabels {

namespace {

const QLocale& englishLocale() {
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

QDate localDay(const QDateTime& date) {
    return date.toLocalTime().date();
}

}  // namespace

QString timeOfDay(const QDateTime& date) {
    // An explicit pattern: the locale's short format may carry U+202F before AM/PM.
    return englishLocale().toString(date.toLocalTime().time(), QStringLiteral("h:mm AP"));
}

QString dayLabel(const QDateTime& date, const QDateTime& now) {
    const QDate day = localDay(date);
    const QDate today = localDay(now);
    if (!day.isValid() || !today.isValid())
        return QStringLiteral("Today");
    const qint64 days = day.daysTo(today);
    if (days == 0)
        return QStringLiteral("Today");
    if (days == 1)
        return QStringLiteral("Yesterday");
    const QString pattern = day.year() == today.year() ? QStringLiteral("MMM d") : QStringLiteral("MMM d, yyyy");
    return englishLocale().toString(day, pattern);
}

QString dayKey(const QDateTime& date) {
    const QDate day = localDay(date);
    const int year = day.isValid() ? day.year() : 0;
    const int month = day.isValid() ? day.month() : 0;
    const int dayOfMonth = day.isValid() ? day.day() : 0;
    return QStringLiteral("%1-%2-%3")
        .arg(year, 4, 10, QLatin1Char('0'))
        .arg(month, 2, 10, QLatin1Char('0'))
        .arg(dayOfMonth, 2, 10, QLatin1Char('0'));
}

bool startsNewDay(const std::optional<QDateTime>& date, const std::optional<QDateTime>& previous) {
    if (!date)
        return false;
    if (!previous)
        return true;
    // The days themselves, not their keys: a long thread asks this of every
    // message each time it is drawn.
    return localDay(*date) != localDay(*previous);
}

LocalDays::LocalDays() : zone_(QTimeZone::systemTimeZone()) {}

QDate LocalDays::of(const QDateTime& date) const {
    // A zone the time zone database cannot name (a rule given in TZ) is left
    // to the C library.
    return zone_.isValid() ? date.toTimeZone(zone_).date() : localDay(date);
}

QString compactAge(const QDateTime& date, const QDateTime& now) {
    double seconds = date.msecsTo(now) / 1000.0;
    if (seconds < 0)
        seconds = 0;
    const auto minutes = static_cast<qint64>(std::trunc(seconds / 60));
    if (minutes <= 59)
        return QString::number(std::max<qint64>(minutes, 1)) + QLatin1Char('m');
    const auto hours = static_cast<qint64>(std::trunc(seconds / 3600));
    if (hours <= 23)
        return QString::number(hours) + QLatin1Char('h');
    const auto days = static_cast<qint64>(std::trunc(seconds / 86400));
    return QString::number(std::max<qint64>(days, 1)) + QLatin1Char('d');
}

}  // namespace orvel::ChatTimeLabels
