// Every sentence of the library's error type and the printed forms of
// conversion warnings, byte for byte (the dashes are U+2014, the ellipsis
// U+2026, the section sign U+00A7).
#include "RazadUved/IO/ConversionWarning.h"
#include "RazadUved/IO/SheetError.h"
#include "RazadUved/IO/XMLFragment.h"

#include <gtest/gtest.h>

namespace razad {
namespace {

using Warning = ConversionWarning;

TEST(SheetErrorText, EveryCaseSpeaksItsSentence) {
    // The numbers are printed as given, without a range check: a version range of -2 to -1 and a
    // formula offset of -7 appear with their signs. The malformed part is listed with and without
    // a detail, because the separator stays in place when the detail is empty.
    const struct {
        SheetError error;
        const char* message;
    } cases[] = {
        {SheetError::corruptedContainer("truncated"), "corrupted container: truncated"},
        {SheetError::malformedPart("xl/workbook.xml", "bad"), "malformed part xl/workbook.xml: bad"},
        {SheetError::malformedPart("xl/workbook.xml", ""), "malformed part xl/workbook.xml: "},
        {SheetError::unopenable(UnopenableInput::encryptedOOXML),
         "the OOXML package is encrypted (ECMA-376 Part 2 / MS-OFFCRYPTO); the plain products carry no cipher \u2014 "
         "decrypt it with the SheetDecrypt product first (SheetDecrypt.decrypt, or Workbook(contentsOf:password:))"},
        {SheetError::unopenable(UnopenableInput::legacyCompoundFile),
         "an OLE compound file: the legacy .xls (BIFF) generation is out of scope \u2014 save it as .xlsx first"},
        {SheetError::unopenable(UnopenableInput::encryptedODF),
         "the ODF package is encrypted (ODF 1.3 \u00a74.3); the plain products carry no cipher \u2014 decrypt it with "
         "the SheetDecrypt product first (SheetDecrypt.decrypt, or Workbook(contentsOf:password:))"},
        {SheetError::unopenable(UnopenableInput::encryptedNumbers),
         "the Numbers document is password-protected (an .iwph package); Gridwell does not decrypt Numbers documents "
         "\u2014 remove the password in Numbers first"},
        {SheetError::noCodec(SheetFormat::xlsx),
         "no codec for .xlsx is in this CodecSet \u2014 link the SheetXLSX product and name .xlsx in the set, or use "
         "the Gridwell product's CodecSet.all, which has every codec"},
        {SheetError::noCodec(SheetFormat::xlsm),
         "no codec for .xlsm is in this CodecSet \u2014 link the SheetXLSX product and name .xlsm in the set, or use "
         "the Gridwell product's CodecSet.all, which has every codec"},
        {SheetError::noCodec(SheetFormat::ods),
         "no codec for .ods is in this CodecSet \u2014 link the SheetODS product and name .ods in the set, or use the "
         "Gridwell product's CodecSet.all, which has every codec"},
        {SheetError::noCodec(SheetFormat::numbers),
         "no codec for .numbers is in this CodecSet \u2014 link the SheetNumbers product and name .numbers in the "
         "set, or use the Gridwell product's CodecSet.all, which has every codec"},
        {SheetError::noCodec(SheetFormat::csv),
         "no codec for .csv is in this CodecSet \u2014 link the SheetCSV product and name .csv in the set, or use the "
         "Gridwell product's CodecSet.all, which has every codec"},
        {SheetError::unsupportedEncryption("RC4"), "unsupported protection: RC4"},
        {SheetError::unsupportedFeature("a second sheet"), "unsupported: a second sheet"},
        {SheetError::unsupportedVersion("4", 1, 3), "unsupported version 4 (supported: 1\u20263)"},
        {SheetError::unsupportedVersion("x", -2, -1), "unsupported version x (supported: -2\u2026-1)"},
        {SheetError::formulaSyntax(0, "unexpected end"), "formula syntax error at 0: unexpected end"},
        {SheetError::formulaSyntax(-7, "x"), "formula syntax error at -7: x"},
        {SheetError::invalidWorkbook("no sheets"), "invalid workbook: no sheets"},
        {SheetError::sheetNotFound("Data"), "no sheet named Data"},
        {SheetError::ioFailure("disk full"), "input/output failure: disk full"},
        {SheetError::unrecognizedFormat(), "unrecognized format"},
        {SheetError::wrongPassword(), "the password does not open this file"},
    };
    for (const auto& c : cases) {
        // Wrapping what() in a std::string makes gtest compare characters; EXPECT_EQ on two C
        // strings would compare their addresses. message() has to agree with what() for the same
        // row.
        EXPECT_EQ(std::string(c.error.what()), c.message);
        EXPECT_EQ(c.error.message(), c.message);
    }
}

TEST(SheetErrorText, EqualityComparesCaseAndPayload) {
    EXPECT_EQ(SheetError::ioFailure("a"), SheetError::ioFailure("a"));
    EXPECT_FALSE(SheetError::ioFailure("a") == SheetError::ioFailure("b"));
    EXPECT_FALSE(SheetError::unrecognizedFormat() == SheetError::wrongPassword());
    EXPECT_FALSE(SheetError::ioFailure("a") == SheetError::corruptedContainer("a"));
    // The same two strings in swapped places, so a comparison that ignored which field holds which
    // string would fail here.
    EXPECT_FALSE(SheetError::malformedPart("a", "b") == SheetError::malformedPart("b", "a"));
    // The payload is an enumerator here, not text; two inputs of the same case must still differ.
    EXPECT_FALSE(SheetError::unopenable(UnopenableInput::encryptedODF) ==
                 SheetError::unopenable(UnopenableInput::encryptedNumbers));
    EXPECT_FALSE(SheetError::noCodec(SheetFormat::xlsx) == SheetError::noCodec(SheetFormat::xlsm));
    // The version text and the lower bound match and just the upper bound differs, 3 against 4,
    // which shows that the last field takes part in the comparison.
    EXPECT_FALSE(SheetError::unsupportedVersion("4", 1, 3) == SheetError::unsupportedVersion("4", 1, 4));
}

TEST(SheetErrorText, WarningsPrintWhereThenTheMessage) {
    // Fixes the kind, the subject and the message, so that the expected texts below vary with the
    // place alone.
    const auto warning = [](std::optional<std::string> sheet, std::optional<CellRef> location) {
        return Warning{Warning::Kind::dropped, Warning::Subject::objects, std::move(sheet), location, "lost", std::nullopt};
    };
    // CellRef takes the row first: row 7, column 2 is B7. The sheet and the cell are joined by
    // "!", and ": " sets the place off from the message.
    EXPECT_EQ(warning("Data", CellRef{7, 2}).description(), "Data!B7: lost");
    EXPECT_EQ(warning(std::nullopt, CellRef{7, 2}).description(), "B7: lost");
    EXPECT_EQ(warning("Data", std::nullopt).description(), "Data: lost");
    // With no place at all the ": " goes too, leaving the bare message.
    EXPECT_EQ(warning(std::nullopt, std::nullopt).description(), "lost");
    // A sheet name that is there but empty still joins with "!".
    EXPECT_EQ(warning("", CellRef{7, 2}).description(), "!B7: lost");
    // An empty sheet name without a cell makes an empty place, which prints like no place: no ": "
    // in front of the message.
    EXPECT_EQ(warning("", std::nullopt).description(), "lost");
}

TEST(SheetErrorText, WarningEqualityHashingAndCodes) {
    // The context carries a code, the part's path, an empty optional and how much was preserved.
    // It takes part in equality below but not in the printed text.
    const Warning::Context context{Warning::Code::drawingSimplified(), "xl/drawings/drawing1.xml", std::nullopt,
                                   Warning::Preservation::partial};
    const struct {
        Warning::Code code;
        const char* raw;
    } codes[] = {
        {Warning::Code::drawingUnreadable(), "drawing.unreadable"},
        {Warning::Code::drawingUnmodelled(), "drawing.unmodelled"},
        {Warning::Code::drawingRebuilt(), "drawing.rebuilt"},
        {Warning::Code::drawingSimplified(), "drawing.simplified"},
        {Warning::Code::formulasDynamicArrayMetadata(), "formulas.dynamicArrayMetadata"},
    };
    for (const auto& c : codes) {
        EXPECT_EQ(c.code.rawValue(), c.raw);
        EXPECT_EQ(c.code.description(), c.raw);
        // A code built from its raw text must equal the one from the named function and hash
        // alike, since unordered containers need equal keys to have equal hashes.
        EXPECT_EQ(Warning::Code(c.raw), c.code);
        EXPECT_EQ(std::hash<Warning::Code>{}(Warning::Code(c.raw)), std::hash<Warning::Code>{}(c.code));
    }
    // Codes are an open set: text outside the named ones is accepted and kept as it is.
    EXPECT_EQ(Warning::Code("any text at all").rawValue(), "any text at all");

    const Warning a{Warning::Kind::degraded, Warning::Subject::formatting, "S", std::nullopt, "m", context};
    // b starts as a full copy and is then changed one field at a time, so an inequality below can
    // be pinned on that field.
    Warning b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<Warning>{}(a), std::hash<Warning>{}(b));
    // Changes a field nested inside b's own context. The copy must be deep: if a and b shared the
    // context, a would change as well and the two would still be equal.
    b.context->preservation.reset();
    EXPECT_NE(a, b);
    // Restores b first, so that the missing sheet is the sole difference in the next check.
    b = a;
    b.sheet.reset();
    EXPECT_NE(a, b);
    EXPECT_EQ(a.description(), "S: m");  // kind, subject and context are not printed

    EXPECT_EQ(rawValue(Warning::Kind::truncated), "truncated");
    // The counts are written out, so adding or removing an enumerator, or leaving one out of
    // allCases, means updating these two lines.
    EXPECT_EQ(allCases<Warning::Kind>().size(), 4u);
    EXPECT_EQ(allCases<Warning::Subject>().size(), 7u);
    // The reverse of rawValue: the text is looked up and gives the enumerator back.
    EXPECT_EQ(fromRawValue<Warning::Preservation>("notPreserved"), Warning::Preservation::notPreserved);

    const XMLFragment fragment{"extLst", "<extLst/>"};
    EXPECT_EQ(fragment, (XMLFragment{"extLst", "<extLst/>"}));
    // Fragments are compared as text, not as parsed XML. The extra space makes them unequal
    // although both spell the same empty element.
    EXPECT_NE(fragment, (XMLFragment{"extLst", "<extLst />"}));
}

}  // namespace
}  // namespace razad
