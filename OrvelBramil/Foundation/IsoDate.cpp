/*
 * Converts between instants and one fixed text layout. Reading checks length, then separators and
 * digits by position, then the calendar, and moves the result to UTC; writing floors to the second
 * first.
 */
#include "OrvelBramil/Foundation/IsoDate.h"

#include <QTimeZone>

namespace orvel {

namespace {

// Does no bounds check: the caller must know that `pos + count` fits in the text.
bool digitsAt(QStringView s, qsizetype pos, qsizetype count, int& value) {
    value = 0;
    for (qsizetype i = pos; i < pos + count; ++i) {
        const char16_t c = s[i].unicode();
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

}  // namespace

QDateTime wholeSeconds(const QDateTime& when) {
    const qint64 ms = when.toMSecsSinceEpoch();
    qint64 secs = ms / 1000;
    // Division truncates towards zero: -1500 ms gives -1, and the step down makes it -2.
    if (ms < 0 && ms % 1000 != 0)
        --secs;  // floor, so pre-1970 instants also lose their fraction downwards
    return QDateTime::fromSecsSinceEpoch(secs, Qt::UTC);
}

QString formatIsoDate(const QDateTime& when) {
    return wholeSeconds(when).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('Z');
}

std::optional<QDateTime> parseIsoDate(QStringView s) {
    // 19 units of date and time plus "Z" make 20, plus "+HH:MM" make 25; the fixed sizes keep
    // every index below in range.
    if (s.size() != 20 && s.size() != 25)
        return std::nullopt;
    int year, month, day, hour, minute, second;
    if (!digitsAt(s, 0, 4, year) || s[4] != u'-' || !digitsAt(s, 5, 2, month) || s[7] != u'-' ||
        !digitsAt(s, 8, 2, day) || s[10] != u'T' || !digitsAt(s, 11, 2, hour) || s[13] != u':' ||
        !digitsAt(s, 14, 2, minute) || s[16] != u':' || !digitsAt(s, 17, 2, second))
        return std::nullopt;
    int offsetSeconds = 0;
    if (s.size() == 20) {
        if (s[19] != u'Z')
            return std::nullopt;
    } else {
        int oh, om;
        const char16_t sign = s[19].unicode();
        if ((sign != u'+' && sign != u'-') || !digitsAt(s, 20, 2, oh) || s[22] != u':' ||
            !digitsAt(s, 23, 2, om) || oh > 23 || om > 59)
            return std::nullopt;
        // The sign covers hours and minutes together: "-03:30" is -12600 seconds, so 09:30 there
        // is 13:00 UTC.
        offsetSeconds = (oh * 3600 + om * 60) * (sign == u'-' ? -1 : 1);
    }
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    // Digits alone would let through 30 February or 24:00.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    const QDateTime local(date, time, Qt::OffsetFromUTC, offsetSeconds);
    return local.toUTC();
}

}  // namespace orvel
