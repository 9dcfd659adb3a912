/*
 * Checks the built-in number format table and the functions that classify a format code by its
 * text. Lookups go from id to code and from code to id, and the first two tests pin both ways as
 * well as the table sizes. The later tests ask whether a code shows a date or time, an elapsed
 * time or a percentage, first over the built-in codes and then over hand-picked awkward ones.
 */
#include "RazadUved/Model/NumberFormat.h"

#include "OracleTables.h"

#include <gtest/gtest.h>

using namespace razad;
namespace NF = razad::NumberFormat;

TEST(BuiltinFormats, AgreeWithOpenpyxlOnSharedIds) {
    for (const auto& c : oracle::builtinFormats) EXPECT_EQ(NF::builtinCode(c.id), c.code) << c.id;
    EXPECT_EQ(NF::builtinCodes().size(), 55u);
    // There are fewer codes than ids because 55 - 44 = 11 ids repeat the code of a lower one.
    EXPECT_EQ(NF::builtinIDsByCode().size(), 44u);
    EXPECT_EQ(NF::builtinDateIDs().size(), 19u);
}

TEST(BuiltinFormats, Lookups) {
    EXPECT_EQ(NF::builtinID("0.00"), 2);
    EXPECT_EQ(NF::builtinID("General"), 0);
    // Code lookup is an exact match, so letter case counts.
    EXPECT_EQ(NF::builtinID("general"), std::nullopt);
    EXPECT_EQ(NF::builtinID("m/d/yy"), 30);
    EXPECT_EQ(NF::builtinCode(49), "@");
    EXPECT_EQ(NF::builtinCode(23), std::nullopt);
    // Ids from firstCustomID, 164, upwards belong to custom formats and have no built-in code.
    EXPECT_EQ(NF::builtinCode(164), std::nullopt);
    EXPECT_EQ(NF::builtinCode(-1), std::nullopt);
    // Shared codes take their lowest id, each one of the locale date ids.
    EXPECT_EQ(NF::builtinID("[$-404]e/m/d"), 27);
    EXPECT_EQ(NF::builtinID("[$-404]e\"年\"m\"月\"d\"日\""), 28);
    EXPECT_EQ(NF::builtinID("yyyy\"年\"m\"月\""), 34);
    EXPECT_EQ(NF::builtinID("m\"月\"d\"日\""), 35);
    for (auto id : {27, 28, 34, 35}) EXPECT_TRUE(NF::builtinDateIDs().count(id));
    EXPECT_EQ(NF::firstCustomID, 164);
    EXPECT_EQ(NF::date, "yyyy-mm-dd");
    EXPECT_EQ(NF::elapsedTime, "[hh]:mm:ss");
}

TEST(BuiltinFormats, ClassificationOfEveryBuiltin) {
    // Both ends of a range are included.
    auto inRange = [](std::int64_t id, std::initializer_list<std::pair<int, int>> ranges) {
        for (auto [lo, hi] : ranges)
            if (id >= lo && id <= hi) return true;
        return false;
    };
    for (const auto& [id, code] : NF::builtinCodes()) {
        EXPECT_EQ(NF::isTemporalCode(code), inRange(id, {{14, 22}, {27, 36}, {45, 47}, {50, 58}})) << id;
        EXPECT_EQ(NF::isElapsedTimeCode(code), id == 46) << id;
        EXPECT_EQ(NF::isPercentCode(code), id == 9 || id == 10) << id;
    }
}

// Pins how each classifier treats quotes, brackets and sections. Only the first section decides,
// so "0.00;[h]" is not temporal. The kind goes by the raw text of a temporal code: the d of
// "[Red]h:mm" or of a quoted "days" makes it datetime, and the capitals of "DD/MM/YYYY" do not
// count as date letters, which leaves time. The elapsed test likewise sees "[h]" inside quotes,
// but needs the closing bracket.
TEST(FormatCodeTests, TrickyCodes) {
    struct Case { const char* code; bool temporal; bool elapsed; std::optional<NF::Kind> kind; };
    const Case cases[] = {
        {"[Red]0.00", false, false, std::nullopt},
        {"0 \"days\"", false, false, std::nullopt},
        {"\\d0", false, false, std::nullopt},
        {"_d0", false, false, std::nullopt},
        {"0 \"h", true, false, NF::Kind::time},
        {"[h]:mm:ss", true, true, NF::Kind::time},
        {"[Red][mm]:ss", true, true, NF::Kind::datetime},
        {"0.00;[h]", false, false, std::nullopt},
        {"[h", true, false, NF::Kind::time},
        {"[hhh]", false, false, std::nullopt},
        {"\"[h]\"", false, true, std::nullopt},
        {"yyyy-mm-dd", true, false, NF::Kind::date},
        {"h:mm AM/PM", true, false, NF::Kind::time},
        {"m/d/yy h:mm", true, false, NF::Kind::datetime},
        {"mmm", true, false, NF::Kind::time},
        {"DD/MM/YYYY", true, false, NF::Kind::time},
        {"h:mm \"days\"", true, false, NF::Kind::datetime},
        {"[Red]h:mm", true, false, NF::Kind::datetime},
        {"General", false, false, std::nullopt},
        {"", false, false, std::nullopt},
        {";;;@", false, false, std::nullopt},
        {"d", true, false, NF::Kind::date},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NF::isTemporalCode(c.code), c.temporal) << c.code;
        EXPECT_EQ(NF::isElapsedTimeCode(c.code), c.elapsed) << c.code;
        EXPECT_EQ(NF::temporalKind(c.code), c.kind) << c.code;
    }
    EXPECT_TRUE(NF::isPercentCode("0%"));
    EXPECT_TRUE(NF::isPercentCode("0.0%;[Red]-0.0%"));
    // A quoted percent sign is plain text and does not scale the value.
    EXPECT_FALSE(NF::isPercentCode("0\"%\""));
    EXPECT_EQ(fromRawValue<NF::Kind>("datetime"), NF::Kind::datetime);
    // Raw values match exactly, including case.
    EXPECT_EQ(fromRawValue<NF::Kind>("Date"), std::nullopt);
}
