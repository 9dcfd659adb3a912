/*
 * Checks the two document property parts as whole strings: the core properties and the custom
 * ones. For the core part the tests cover which date is used when one is unset, the fixed order of
 * the elements and the escaping of texts. For the custom part they cover how the kind and size of
 * a value choose its element, and how property ids are numbered.
 */
#include "SheetXLSX/Worksheet/DocumentPropertyParts.h"

#include <gtest/gtest.h>

namespace {

using razad::CustomDocumentProperty;
using razad::Instant;
using Value = razad::CustomDocumentProperty::Value;

// The opening tag with its namespaces, shared by the tests that compare the entire core part.
const std::string coreOpen =
    "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\""
    " xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\""
    " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">";

// Both dates appear together in each expected text, created first, so one helper builds the pair.
std::string dates(const std::string& created, const std::string& modified) {
    return "<dcterms:created xsi:type=\"dcterms:W3CDTF\">" + created +
           "</dcterms:created><dcterms:modified xsi:type=\"dcterms:W3CDTF\">" + modified + "</dcterms:modified>";
}

// With neither date set, both take the same fixed timestamp and not the current time, which keeps
// the output the same from run to run.
TEST(XlsxDocumentProperties, OnlyACreatorWritesTheCreatorAndTheFixedDates) {
    razad::DocumentProperties properties;
    properties.creator = "Ana";
    EXPECT_EQ(sheetxlsx::corePropertiesXML(properties), coreOpen + "<dc:creator>Ana</dc:creator>" +
                                                            dates("2026-01-01T00:00:00Z", "2026-01-01T00:00:00Z") +
                                                            "</cp:coreProperties>");
}

TEST(XlsxDocumentProperties, EveryFieldComesInSchemaOrderAndTextsAreEscaped) {
    razad::DocumentProperties p;
    // An empty creator differs from an unset one: it must give an empty element. It is also
    // assigned first but written after title and subject, as the order comes from the schema.
    p.creator = "";
    p.title = "R&D <plan>";
    p.subject = "s";
    p.description = "d";
    p.identifier = "i";
    p.language = "en";
    // The second field, just under a full second, is dropped and not rounded: the expected time
    // ends in 20 seconds, not 21. Modified is unset here and takes the created date.
    p.created = Instant{1'700'000'000, 999'000'000};
    p.lastModifiedBy = "m";
    p.category = "c";
    p.contentStatus = "st";
    p.version = "1";
    p.revision = "2";
    p.keywords = "k";
    // Zero is a real instant, the start of 1970, and must not be mistaken for an unset date.
    p.lastPrinted = Instant{0, 0};
    EXPECT_EQ(sheetxlsx::corePropertiesXML(p),
              coreOpen +
                  "<dc:title>R&amp;D &lt;plan&gt;</dc:title><dc:subject>s</dc:subject><dc:creator></dc:creator>"
                  "<dc:description>d</dc:description><dc:identifier>i</dc:identifier><dc:language>en</dc:language>" +
                  dates("2023-11-14T22:13:20Z", "2023-11-14T22:13:20Z") +
                  "<cp:lastModifiedBy>m</cp:lastModifiedBy><cp:category>c</cp:category>"
                  "<cp:contentStatus>st</cp:contentStatus><cp:version>1</cp:version><cp:revision>2</cp:revision>"
                  "<cp:keywords>k</cp:keywords><cp:lastPrinted>1970-01-01T00:00:00Z</cp:lastPrinted>"
                  "</cp:coreProperties>");
}

TEST(XlsxDocumentProperties, ModifiedDateStandsAloneWhenSet) {
    razad::DocumentProperties p;
    p.created = Instant{86'400, 0};
    // Two days and 61 seconds after the epoch, so the expected time is 00:01:01 on the third of
    // January.
    p.modified = Instant{2 * 86'400 + 61, 0};
    EXPECT_NE(sheetxlsx::corePropertiesXML(p).find(dates("1970-01-02T00:00:00Z", "1970-01-03T00:01:01Z")),
              std::string::npos);
}

TEST(XlsxDocumentProperties, CustomPropertiesTakeTheirFormByCase) {
    // An integer takes the 32-bit form if it fits: -7 does, while 5,000,000,000 exceeds
    // 2,147,483,647 and needs the 64-bit one. A number stays a floating-point property even when
    // whole, so 3.0 is written as 3 but keeps the r8 element. A link puts its target in an
    // attribute and leaves its value empty.
    const razad::CustomDocumentProperties properties{
        CustomDocumentProperty("A", Value::text("x<y")),
        CustomDocumentProperty("B", Value::boolean(true)),
        CustomDocumentProperty("C", Value::integer(-7)),
        CustomDocumentProperty("D", Value::integer(5'000'000'000)),
        CustomDocumentProperty("E", Value::number(3.0)),
        CustomDocumentProperty("F", Value::number(2.5)),
        CustomDocumentProperty("G", Value::date(Instant{0, 0})),
        CustomDocumentProperty("H \"q\"", Value::link("Sheet1!$A$1")),
    };
    // Ids follow list order and begin at 2, so the eight properties run from 2 to 9.
    const std::string p = "<property fmtid=\"{D5CDD505-2E9C-101B-9397-08002B2CF9AE}\" pid=\"";
    EXPECT_EQ(sheetxlsx::customPropertiesXML(properties),
              "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/custom-properties\""
              " xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">" +
                  p + "2\" name=\"A\"><vt:lpwstr>x&lt;y</vt:lpwstr></property>" + p +
                  "3\" name=\"B\"><vt:bool>1</vt:bool></property>" + p + "4\" name=\"C\"><vt:i4>-7</vt:i4></property>" +
                  p + "5\" name=\"D\"><vt:i8>5000000000</vt:i8></property>" + p +
                  "6\" name=\"E\"><vt:r8>3</vt:r8></property>" + p + "7\" name=\"F\"><vt:r8>2.5</vt:r8></property>" +
                  p + "8\" name=\"G\"><vt:filetime>1970-01-01T00:00:00Z</vt:filetime></property>" + p +
                  "9\" name=\"H &quot;q&quot;\" linkTarget=\"Sheet1!$A$1\"><vt:lpwstr/></property>" + "</Properties>");
}

}  // namespace
