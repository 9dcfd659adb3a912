/*
 * Checks calendar dates, times of day and the serial numbers that stand for them. Day counts,
 * weekdays and serials are compared with the tables in OracleTables.h, while the edges, such as
 * overflow, malformed text and the first months of 1900, are spelled out by hand. Dates turn into
 * day counts and back, and an epoch turns a date with its time into a serial. The last test brings
 * in a time zone to go between dates and instants.
 */
#include "RazadUved/Model/CivilDate.h"

#include "OracleTables.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace razad;

// Both directions are held against the table, because a round trip alone would still pass if the
// two conversions were off by the same amount.
TEST(CivilDateDays, AgreeWithPythonOrdinals) {
    for (const auto& c : oracle::days) {
        const CivilDate date{c.year, c.month, c.day};
        EXPECT_EQ(date.daysSince1970(), c.daysSince1970) << date.iso8601Text();
        EXPECT_EQ(CivilDate::fromDaysSince1970(c.daysSince1970), date) << c.daysSince1970;
        EXPECT_EQ(date.isoWeekday(), c.isoWeekday) << date.iso8601Text();
    }
}

TEST(CivilDateDays, InvalidFieldsCountOnAndExtremesDoNotOverflow) {
    // Days past the end of a month count on into the next: February 2023 has 28 days, so its day
    // 30 is two days later, 2 March.
    EXPECT_EQ((CivilDate{2023, 2, 30}).daysSince1970(), (CivilDate{2023, 3, 2}).daysSince1970());
    EXPECT_EQ((CivilDate{1970, 1, 1}).isoWeekday(), 4);
    EXPECT_EQ((CivilDate{2024, 1, 1}).isoWeekday(), 1);
    const CivilDate huge{INT64_MAX, 12, 31};
    // The checked form reports overflow as nullopt, while the plain one stops at the nearest end
    // of the 64-bit range. The calls below that drop their result need only return.
    EXPECT_EQ(huge.checkedDaysSince1970(), std::nullopt);
    EXPECT_EQ(huge.daysSince1970(), INT64_MAX);
    EXPECT_EQ((CivilDate{INT64_MIN, INT64_MIN, INT64_MIN}).daysSince1970(), INT64_MIN);
    (void)CivilDate::fromDaysSince1970(INT64_MAX);
    (void)CivilDate::fromDaysSince1970(INT64_MIN);
    (void)huge.adding(INT64_MAX);
    (void)huge.isoWeekday();
    EXPECT_EQ((CivilDate{2024, 12, 31}).adding(1), (CivilDate{2025, 1, 1}));
}

// Text must hold exactly four, two and two digits joined by dashes, and the day must exist. 1900
// divides by 100 but not by 400, so it has no 29 February, whereas 2000 has one.
TEST(CivilDateValidation, Table) {
    struct Case { const char* text; bool reads; };
    const Case cases[] = {{"2024-02-29", true}, {"2023-02-29", false}, {"1900-02-29", false}, {"2024-13-01", false},
                          {"2024-00-10", false}, {"2024-1-05", false}, {"2024--01-05", false}, {"+024-01-05", false},
                          {"2000-02-29", true}, {"0000-01-01", true}, {"2024-01-5", false}, {"2024-01-050", false},
                          {"2024-01-0-", false}, {"2024/01/05", false}, {"", false}};
    for (const auto& c : cases) EXPECT_EQ(CivilDate::fromISO8601(c.text).has_value(), c.reads) << c.text;
    EXPECT_EQ(CivilDate::daysInMonth(13, 2024), 0);
    EXPECT_EQ(CivilDate::make(2024, 2, 30), std::nullopt);
}

TEST(DateEpochSerial, AgreesWithOpenpyxlInBothSystems) {
    for (const auto& c : oracle::serials) {
        const CivilDateTime dt{{c.year, c.month, c.day}, {c.hour, c.minute, c.second, 0}};
        EXPECT_DOUBLE_EQ(DateEpoch::system1900().serial(dt), c.serial1900) << dt.description();
        EXPECT_DOUBLE_EQ(DateEpoch::system1904().serial(dt), c.serial1904) << dt.description();
    }
}

TEST(DateEpochSerial, DocumentedSerials) {
    const auto e1900 = DateEpoch::system1900();
    const auto e1904 = DateEpoch::system1904();
    // The 1900 system counts a 29 February 1900 that never was, so serial 60 is skipped between 59
    // and 61. Dates before 1 March 1900 therefore come out one lower than their distance from
    // 1899-12-30, which is why 30 and 31 December both give 0.
    EXPECT_EQ(e1900.serialDay({1899, 12, 30}), 0);
    EXPECT_EQ(e1900.serialDay({1899, 12, 31}), 0);
    EXPECT_EQ(e1900.serialDay({1900, 1, 1}), 1);
    EXPECT_EQ(e1900.serialDay({1900, 2, 28}), 59);
    EXPECT_EQ(e1900.serialDay({1900, 3, 1}), 61);
    EXPECT_EQ(e1900.serialDay({1970, 1, 1}), 25569);
    EXPECT_EQ(e1900.serialDay({2024, 1, 1}), 45292);
    // The 1904 serial of a day is 1462 below its 1900 serial: 45292 - 1462 = 43830.
    EXPECT_EQ(e1904.serialDay({2024, 1, 1}), 43830);
    EXPECT_EQ(e1904.serialDay({1904, 1, 2}), 1);
    EXPECT_TRUE(e1900.isSupported());
    EXPECT_TRUE(e1904.isSupported());
    EXPECT_FALSE((DateEpoch{{1904, 1, 2}}).isSupported());
    EXPECT_FALSE(e1904.isSystem1900());
}

TEST(TimeOfDayFraction, WrapsAndRounds) {
    // Whole days are dropped downwards, so -0.25 becomes 0.75 of a day, 18:00, and 1.0 becomes
    // midnight. Values that are not finite also give midnight.
    EXPECT_EQ(TimeOfDay::fromFractionOfDay(-0.25), (TimeOfDay{18, 0, 0, 0}));
    EXPECT_EQ(TimeOfDay::fromFractionOfDay(1.0), (TimeOfDay{}));
    EXPECT_EQ(TimeOfDay::fromFractionOfDay(0.5), (TimeOfDay{12, 0, 0, 0}));
    EXPECT_EQ(TimeOfDay::fromFractionOfDay(NAN), (TimeOfDay{}));
    EXPECT_EQ(TimeOfDay::fromFractionOfDay(INFINITY), (TimeOfDay{}));
    EXPECT_EQ(TimeOfDay::fromFractionOfDay(1e300).hour >= 0, true);
    EXPECT_DOUBLE_EQ((TimeOfDay{12, 0, 0, 0}).fractionOfDay(), 0.5);
}

// A fraction of a second has one to three digits and fills up from the left: ".5" is 500
// milliseconds, ".05" is 50. A fourth digit is refused, not rounded.
TEST(TimeOfDayISO, Table) {
    struct Case { const char* text; std::optional<TimeOfDay> expected; };
    const Case cases[] = {
        {"12:30", TimeOfDay{12, 30, 0, 0}}, {"12:34:56.5", TimeOfDay{12, 34, 56, 500'000'000}},
        {"12:34:56.05", TimeOfDay{12, 34, 56, 50'000'000}}, {"12:34:56.123", TimeOfDay{12, 34, 56, 123'000'000}},
        {"12:34:56.1234", std::nullopt}, {"12:34:56.", std::nullopt}, {"12:34:56.1.2", std::nullopt},
        {"24:00", std::nullopt}, {"12:60", std::nullopt}, {"12:34:60", std::nullopt}, {"1:30", std::nullopt},
        {"", std::nullopt}, {"12:345", std::nullopt}, {"12:34:", std::nullopt}, {"12:34:5", std::nullopt},
        {"12:34:56:00", std::nullopt}, {"12-34", std::nullopt}, {"12:34:56.-1", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(TimeOfDay::fromISO8601(c.text), c.expected) << c.text;
    EXPECT_EQ((TimeOfDay{9, 5, 7, 123'456'789}).iso8601Text(), "09:05:07.123");
    // 500'000 nanoseconds are half a millisecond, too little for the three digits written, yet the
    // ".000" still appears. The description leaves the fraction out.
    EXPECT_EQ((TimeOfDay{9, 5, 7, 500'000}).iso8601Text(), "09:05:07.000");
    EXPECT_EQ((TimeOfDay{9, 5, 7, 500'000}).description(), "09:05:07");
}

TEST(CivilDateTimeISO, Table) {
    EXPECT_TRUE(CivilDateTime::fromISO8601("2024-01-02T03:04:05Z"));
    for (const char* bad : {"2024-01-02T03:04:05+01:00", "2024-01-02 03:04:05", "2024-01-02t03:04:05", "2024-01-02",
                            "2024-01-02T03:04:05ZZ"})
        EXPECT_EQ(CivilDateTime::fromISO8601(bad), std::nullopt) << bad;
    const CivilDateTime dt{{2024, 1, 2}, {3, 4, 5, 250'000'000}};
    EXPECT_EQ(dt.iso8601Text(), "2024-01-02T03:04:05.250");
    EXPECT_EQ(dt.description(), "2024-01-02 03:04:05");
    EXPECT_EQ((CivilDate{5, 1, 2}).iso8601Text(), "0005-01-02");
}

TEST(CivilDateZones, ThroughTheZoneInterface) {
    const FixedOffsetTimeZone plusTwo(2 * 3600);
    const Instant start = CivilDate{2024, 1, 2}.startInstant(plusTwo);
    // Midnight at two hours east of UTC comes 7200 seconds before midnight UTC, so the same
    // instant read in UTC falls on the day before.
    EXPECT_EQ(start.secondsSince1970, (CivilDate{2024, 1, 2}).daysSince1970() * 86400 - 7200);
    EXPECT_EQ(CivilDate::fromInstant(start, plusTwo), (CivilDate{2024, 1, 2}));
    EXPECT_EQ(CivilDate::fromInstant(start, utcTimeZone()), (CivilDate{2024, 1, 1}));
    // Nanoseconds count forward from the second even before 1970, so {-1, 5} is five nanoseconds
    // after 23:59:59.
    const auto dt = CivilDateTime::fromInstant({-1, 5}, utcTimeZone());
    EXPECT_EQ(dt.description(), "1969-12-31 23:59:59");
    EXPECT_EQ(dt.time.nanosecond, 5);
}
