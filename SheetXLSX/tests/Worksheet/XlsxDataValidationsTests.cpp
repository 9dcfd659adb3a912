/*
 * Fixes the exact XML that dataValidationsXML returns for a list of rules. Each test builds rules
 * from a range list and a few fields, then compares the complete string, which covers the count,
 * the attribute order, the escaping and the choice between a self-closed element and one with
 * formula children. Unset fields must leave no trace in the output.
 */
#include "SheetXLSX/Worksheet/DataValidations.h"

#include <gtest/gtest.h>

namespace {

using razad::DataValidation;

// The parse result is dereferenced unchecked, so the list must be valid.
razad::MultiCellRange ranges(std::string_view sqref) { return *razad::MultiCellRange::parseRanges(sqref); }

TEST(XlsxDataValidations, PromptOnlyRuleHasNoTypeAndClosesAtOnce) {
    DataValidation v;
    v.ranges = ranges("B2");
    v.prompt = "Type a name";
    EXPECT_EQ(sheetxlsx::dataValidationsXML({v}),
              "<dataValidations count=\"1\"><dataValidation prompt=\"Type a name\" sqref=\"B2\"/></dataValidations>");
}

TEST(XlsxDataValidations, EveryAttributeInOrderWithFormulasAsChildren) {
    DataValidation v;
    v.kind = DataValidation::Kind::whole;
    // Given out of order on purpose: the expected sqref lists A1 before C1:C9.
    v.ranges = ranges("C1:C9 A1");
    v.formula1 = "1";
    v.formula2 = "A1<10";
    v.op = DataValidation::Operator::between;
    // Stop and between are the schema's defaults, yet they are written because the rule sets them
    // explicitly.
    v.errorStyle = DataValidation::ErrorStyle::stop;
    v.allowsBlank = true;
    v.hidesDropDown = true;
    v.showsInputMessage = true;
    v.showsErrorMessage = true;
    v.errorTitle = "Bad";
    v.error = "No";
    v.promptTitle = "Pick";
    v.imeMode = "off";
    // Line feed, tab and carriage return must become character references. A parser turns raw ones
    // inside an attribute into spaces, so the prompt would lose its line breaks on reading.
    v.prompt = "line one\nline two\tend\r";
    EXPECT_EQ(sheetxlsx::dataValidationsXML({v}),
              "<dataValidations count=\"1\"><dataValidation type=\"whole\" errorStyle=\"stop\" imeMode=\"off\""
              " operator=\"between\" allowBlank=\"1\" showDropDown=\"1\" showInputMessage=\"1\" showErrorMessage=\"1\""
              " errorTitle=\"Bad\" error=\"No\" promptTitle=\"Pick\" prompt=\"line one&#10;line two&#9;end&#13;\""
              " sqref=\"A1 C1:C9\"><formula1>1</formula1><formula2>A1&lt;10</formula2></dataValidation>"
              "</dataValidations>");
}

TEST(XlsxDataValidations, ListChoicesKeepTheirQuotesEscapedAndRulesKeepTheirOrder) {
    // The quotes are part of the formula, since they mark a literal list instead of a reference.
    // They come out escaped even though element text would allow them bare.
    const auto list = DataValidation::listValidation("\"Yes,No\"", ranges("A1:A5"), false, false);
    DataValidation second;
    second.kind = DataValidation::Kind::custom;
    second.ranges = ranges("D4");
    second.formula1 = "ISNUMBER(D4)";
    EXPECT_EQ(sheetxlsx::dataValidationsXML({list, second}),
              "<dataValidations count=\"2\"><dataValidation type=\"list\" sqref=\"A1:A5\">"
              "<formula1>&quot;Yes,No&quot;</formula1></dataValidation><dataValidation type=\"custom\" sqref=\"D4\">"
              "<formula1>ISNUMBER(D4)</formula1></dataValidation></dataValidations>");
}

}  // namespace
