/*
 * Pins down the wording and the equality of SheetError values built through its factory functions.
 * One test walks a table that pairs an error with the exact text what() must return, the other
 * compares errors two at a time. The tests share no state, so either can run alone.
 */
#include "RazadUved/IO/SheetError.h"

#include <gtest/gtest.h>

using razad::SheetError;
using razad::SheetFormat;

namespace {

TEST(SheetError, MessagesSpliceTheirPayloads) {
    const struct {
        SheetError error;
        const char* message;
    } cases[] = {
        {SheetError::corruptedContainer("truncated"), "corrupted container: truncated"},
        {SheetError::malformedPart("xl/workbook.xml", ""), "malformed part xl/workbook.xml: "},
        {SheetError::unsupportedVersion("4", 1, 3), "unsupported version 4 (supported: 1\u20263)"},
        {SheetError::formulaSyntax(0, "unexpected end"), "formula syntax error at 0: unexpected end"},
        {SheetError::sheetNotFound("Data"), "no sheet named Data"},
        {SheetError::ioFailure("disk full"), "input/output failure: disk full"},
        {SheetError::unrecognizedFormat(), "unrecognized format"},
        {SheetError::wrongPassword(), "the password does not open this file"},
        {SheetError::noCodec(SheetFormat::csv),
         "no codec for .csv is in this CodecSet \u2014 link the SheetCSV product and name .csv in the set, or use the "
         "Gridwell product's CodecSet.all, which has every codec"},
        {SheetError::noCodec(SheetFormat::xlsm),
         "no codec for .xlsm is in this CodecSet \u2014 link the SheetXLSX product and name .xlsm in the set, or use "
         "the Gridwell product's CodecSet.all, which has every codec"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(c.error.what(), c.message);
}

TEST(SheetError, EqualityComparesCaseAndPayload) {
    EXPECT_EQ(SheetError::ioFailure("a"), SheetError::ioFailure("a"));
    EXPECT_FALSE(SheetError::ioFailure("a") == SheetError::ioFailure("b"));
    EXPECT_FALSE(SheetError::unrecognizedFormat() == SheetError::wrongPassword());
    // Both sides carry "a", so the case alone has to make them differ.
    EXPECT_FALSE(SheetError::ioFailure("a") == SheetError::corruptedContainer("a"));
}

}  // namespace
