/*
 * Checks the text labels a chat derives from dates: a short age, a day name, a time of day, a
 * sortable day key, and whether a message opens a new day. Where a label is relative, the test
 * passes its own now, so the clock does not matter. Dates are built in the machine's local zone,
 * so the expected values must hold in whichever zone the tests run.
 */
#include "OrvelBramil/ChatInterface/ChatTimeLabels.h"

#include <gtest/gtest.h>

#include <QTimeZone>

using namespace orvel;

namespace {

// QDateTime takes a date and time without a zone as local time.
QDateTime local(int y, int mo, int d, int h, int mi, int s = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

}  // namespace

// Ages are cut down, not rounded: 119 s is still 1m. Anything under a minute, a future date
// included, gives 1m, and days are the largest unit, so a year reads 365d.
TEST(ChatTimeLabels, CompactAgeCountsWholeUnits) {
    const QDateTime now = local(2026, 3, 4, 12, 0);
    const struct {
        qint64 seconds;
        const char* expected;
    } cases[] = {
        {0, "1m"},      {59, "1m"},     {119, "1m"},      {120, "2m"},       {3599, "59m"},     {3600, "1h"},
        {86399, "23h"}, {86400, "1d"},  {172800, "2d"},   {-300, "1m"},      {365LL * 86400, "365d"},
    };
    for (const auto& c : cases) {
        // A negative count puts the date after now: -300 means five minutes ahead.
        EXPECT_EQ(ChatTimeLabels::compactAge(now.addSecs(-c.seconds), now).toStdString(), c.expected)
            << c.seconds << " s";
    }
}

// Now is five past midnight, so 23:58 is only seven minutes back and still Yesterday. The year
// appears only when it differs from now's, and tomorrow gets a plain date.
TEST(ChatTimeLabels, DayLabelCountsCalendarDays) {
    const QDateTime now = local(2026, 3, 10, 0, 5);
    const struct {
        QDateTime date;
        const char* expected;
    } cases[] = {
        {local(2026, 3, 10, 0, 1), "Today"},
        {local(2026, 3, 9, 23, 58), "Yesterday"},
        {local(2026, 3, 9, 0, 0), "Yesterday"},
        {local(2026, 3, 4, 9, 0), "Mar 4"},
        {local(2025, 3, 4, 9, 0), "Mar 4, 2025"},
        {local(2026, 3, 11, 9, 0), "Mar 11"},
        {local(2027, 3, 4, 9, 0), "Mar 4, 2027"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChatTimeLabels::dayLabel(c.date, now).toStdString(), c.expected) << c.date.toString().toStdString();
    // Two days back, yet the year is shown because the calendar year changed; one day back,
    // Yesterday takes precedence over the year.
    EXPECT_EQ(ChatTimeLabels::dayLabel(local(2025, 12, 30, 10, 0), local(2026, 1, 1, 9, 0)).toStdString(),
              "Dec 30, 2025");
    EXPECT_EQ(ChatTimeLabels::dayLabel(local(2025, 12, 31, 23, 0), local(2026, 1, 1, 0, 10)).toStdString(),
              "Yesterday");
}

TEST(ChatTimeLabels, StartsNewDayOnCalendarDayChange) {
    const QDateTime evening = local(2026, 3, 4, 23, 59);
    // Both DST change days of the zones the tests run in; each day is 23 hours long.
    const QDateTime dstMorning = QDateTime(QDate(2026, 3, 8), QTime(0, 30));
    const QDateTime dstNight = QDateTime(QDate(2026, 3, 8), QTime(23, 30));
    const QDateTime euMorning = QDateTime(QDate(2026, 3, 29), QTime(0, 30));
    const QDateTime euNight = QDateTime(QDate(2026, 3, 29), QTime(23, 30));
    // A missing date never starts a day, while a date with nothing before it does. In the last
    // row, an hour after 23:30 is 00:30 on the next day.
    const struct {
        std::optional<QDateTime> date;
        std::optional<QDateTime> previous;
        bool expected;
    } cases[] = {
        {std::nullopt, evening, false},
        {std::nullopt, std::nullopt, false},
        {evening, std::nullopt, true},
        {local(2026, 3, 5, 0, 0), evening, true},
        {local(2026, 3, 4, 20, 0), local(2026, 3, 4, 8, 0), false},
        {dstNight, dstMorning, false},
        {euNight, euMorning, false},
        {dstNight.addSecs(3600), dstNight, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ChatTimeLabels::startsNewDay(c.date, c.previous), c.expected)
            << (c.date ? c.date->toString().toStdString() : "none") << " after "
            << (c.previous ? c.previous->toString().toStdString() : "none");
    }
}

// Hours have no leading zero but minutes do, and both midnight and noon read as 12.
TEST(ChatTimeLabels, TimeOfDayIsTwelveHourEnglish) {
    EXPECT_EQ(ChatTimeLabels::timeOfDay(local(2026, 3, 4, 9, 5)).toStdString(), "9:05 AM");
    EXPECT_EQ(ChatTimeLabels::timeOfDay(local(2026, 3, 4, 12, 0)).toStdString(), "12:00 PM");
    EXPECT_EQ(ChatTimeLabels::timeOfDay(local(2026, 3, 4, 0, 7)).toStdString(), "12:07 AM");
    EXPECT_EQ(ChatTimeLabels::timeOfDay(local(2026, 3, 4, 23, 59)).toStdString(), "11:59 PM");
    // A UTC date is shown in local time.
    const QDateTime utc = local(2026, 3, 4, 15, 30).toUTC();
    // Converting to UTC and back cancels out, so 15:30 is expected in any zone.
    EXPECT_EQ(ChatTimeLabels::timeOfDay(utc).toStdString(), "3:30 PM");
}

// Padding makes the keys sort as text in date order. An invalid date gives a key of zeros instead
// of an empty string.
TEST(ChatTimeLabels, DayKeyIsZeroPadded) {
    EXPECT_EQ(ChatTimeLabels::dayKey(local(2026, 3, 4, 9, 0)).toStdString(), "2026-03-04");
    EXPECT_EQ(ChatTimeLabels::dayKey(QDateTime()).toStdString(), "0000-00-00");
}
