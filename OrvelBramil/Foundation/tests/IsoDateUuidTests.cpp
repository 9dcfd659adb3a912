/*
 * Checks the text forms of dates and identifiers: writing gives one fixed form, and reading
 * refuses near misses. Accepted dates are formatted again for the comparison, so a change in
 * formatIsoDate shows in the reading test too.
 */
#include "OrvelBramil/Foundation/IsoDate.h"
#include "OrvelBramil/Foundation/Uuid.h"

#include <gtest/gtest.h>

#include <QTimeZone>

namespace {

TEST(IsoDate, WritesUtcWithWholeSecondsDroppingTheFraction) {
    const QDateTime when(QDate(2025, 3, 1), QTime(9, 30, 0, 750), Qt::UTC);
    EXPECT_EQ(orvel::formatIsoDate(when), "2025-03-01T09:30:00Z");
    // Berlin is one hour ahead of UTC on this winter date, so 10:30 there is 09:30Z.
    const QDateTime berlin(QDate(2025, 3, 1), QTime(10, 30, 0), QTimeZone("Europe/Berlin"));
    EXPECT_EQ(orvel::formatIsoDate(berlin), "2025-03-01T09:30:00Z");
}

TEST(IsoDate, ReadsOnlyTheStoredForms) {
    struct Case {
        const char* text;
        const char* utc;  // nullptr: refused
    } cases[] = {
        {"2025-03-01T09:30:00Z", "2025-03-01T09:30:00Z"},
        {"2025-03-01T11:30:00+02:00", "2025-03-01T09:30:00Z"},
        {"2025-03-01T09:30:00.750Z", nullptr},
        {"2025-03-01T09:30:00", nullptr},
        {"2025-03-01 09:30:00Z", nullptr},
        {"2025-02-30T09:30:00Z", nullptr},
        {"2025-03-01T24:00:00Z", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        const auto parsed = orvel::parseIsoDate(QString::fromLatin1(c.text));
        if (c.utc) {
            // Stops the test here, since the next line dereferences the parsed value.
            ASSERT_TRUE(parsed.has_value()) << c.text;
            EXPECT_EQ(orvel::formatIsoDate(*parsed), c.utc) << c.text;
        } else {
            EXPECT_FALSE(parsed.has_value()) << c.text;
        }
    }
}

TEST(Uuid, WrittenUpperCaseAndReadStrictly) {
    const auto id = orvel::parseUuid(u"3f2b8c1a-7d4e-4a9b-8c6d-1e2f3a4b5c6d");
    ASSERT_TRUE(id);
    EXPECT_EQ(orvel::uuidText(*id), "3F2B8C1A-7D4E-4A9B-8C6D-1E2F3A4B5C6D");
    // The refused forms include a path, braces, a text one digit short, a "G" and a slash in place
    // of a hyphen.
    for (const char* bad : {"../x", "{3F2B8C1A-7D4E-4A9B-8C6D-1E2F3A4B5C6D}", "3F2B8C1A-7D4E-4A9B-8C6D-1E2F3A4B5C6",
                            "3F2B8C1A-7D4E-4A9B-8C6D-1E2F3A4B5C6G", "3F2B8C1A/7D4E-4A9B-8C6D-1E2F3A4B5C6D", ""}) {
        EXPECT_FALSE(orvel::parseUuid(QString::fromLatin1(bad))) << bad;
    }
    // 32 hex digits and 4 hyphens.
    EXPECT_EQ(orvel::uuidText(orvel::makeUuid()).size(), 36);
}

}  // namespace
