/*
 * Checks the XML text of the styles part, both as a whole from the registry and element by element
 * from the helpers for colours, fills, borders, fonts and differential formats. Most tests
 * register styles first and render afterwards, because the rendered part reflects what the
 * registry holds at that moment. Expected texts are compared exactly or searched for, so attribute
 * order, element order and number spelling are part of the contract. The last test feeds awkward
 * text and numbers through the same path and asks for well-formed XML.
 */
#include "SheetXLSX/Writing/StyleElements.h"
#include "SheetXLSX/Writing/StyleRegistry.h"

#include "WritingTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace sheetxlsx;
using razad::CellStyle;
using razad::Color;
using razad::DifferentialStyle;
using razad::Fill;
using razad::Font;

namespace {

// The styles part of a registry that styled nothing, written out by hand.
const char* const freshStylesText =
    "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><fonts count=\"1\"><font>"
    "<sz val=\"11\"/><color theme=\"1\"/><name val=\"Calibri\"/><family val=\"2\"/><scheme val=\"minor\"/></font>"
    "</fonts><fills count=\"2\"><fill><patternFill/></fill><fill><patternFill patternType=\"gray125\"/></fill>"
    "</fills><borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
    "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
    "<cellXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/></cellXfs>"
    "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles></styleSheet>";

// Returns the text from the first open through the following close, both included. It is empty
// when open is missing and runs to the end of the text when close is missing, so a failed
// comparison shows what was there.
std::string between(const std::string& text, const std::string& open, const std::string& close) {
    const auto start = text.find(open);
    if (start == std::string::npos) return {};
    const auto end = text.find(close, start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end + close.size() - start);
}

TEST(StylesPart, AFreshRegistryRendersTheMinimalStyleSheet) {
    StyleRegistry registry;
    // Compares the whole text, so sections with nothing in them, such as custom number formats and
    // differential formats, must be left out and not written with a count of zero.
    EXPECT_EQ(registry.stylesXML(), freshStylesText);
}

TEST(StylesPart, ABoldCellAddsAFontAndAFormat) {
    StyleRegistry registry;
    CellStyle bold;
    bold.font.bold = true;
    EXPECT_EQ(registry.cellFormatIndex(bold), 1);
    const std::string xml = registry.stylesXML();
    EXPECT_NE(xml.find("<fonts count=\"2\">"), std::string::npos);
    // Index 0 is the default format and the bold one follows at 1. It points at font 1 and carries
    // applyFont, while the unchanged fill and border add no such flag.
    EXPECT_NE(xml.find("<cellXfs count=\"2\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
                       "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\"/>"
                       "</cellXfs>"),
              std::string::npos)
        << xml;
}

TEST(StylesPart, AlignmentAndProtectionChildren) {
    StyleRegistry registry;
    CellStyle unlocked;
    // Changing one flag is enough for a protection element, which then states both locked and
    // hidden.
    unlocked.protection.locked = false;
    CellStyle both = unlocked;
    both.alignment.horizontal = razad::Alignment::Horizontal::center;
    both.alignment.wrapsText = true;
    both.alignment.indent = 2;
    registry.cellFormatIndex(unlocked);
    registry.cellFormatIndex(both);
    const std::string xml = registry.stylesXML();
    EXPECT_NE(xml.find("xfId=\"0\" applyProtection=\"1\"><protection locked=\"0\" hidden=\"0\"/></xf>"),
              std::string::npos);
    // With both children present, alignment comes before protection, in the attributes as well as
    // in the elements.
    EXPECT_NE(xml.find(" applyAlignment=\"1\" applyProtection=\"1\"><alignment horizontal=\"center\" wrapText=\"1\" "
                       "indent=\"2\"/><protection locked=\"0\" hidden=\"0\"/></xf>"),
              std::string::npos);
}

TEST(StylesPart, CustomFormatsAreListedByID) {
    razad::StyleTables tables;
    // Two fills are needed here, since the registry ignores source tables with fewer and the
    // number formats below would be lost with them.
    tables.fills = {Fill::none(), Fill::solid(Color::rgb("FF112233"))};
    // Given out of order so the output shows sorting by id. The new code then gets 166, one past
    // the highest source id.
    tables.numberFormats = {{165, "0.0"}, {164, "0.000"}};
    StyleRegistry registry(&tables, false);
    CellStyle custom;
    custom.numberFormat = "0.00000";
    registry.cellFormatIndex(custom);
    EXPECT_EQ(between(registry.stylesXML(), "<numFmts", "</numFmts>"),
              "<numFmts count=\"3\"><numFmt numFmtId=\"164\" formatCode=\"0.000\"/>"
              "<numFmt numFmtId=\"165\" formatCode=\"0.0\"/><numFmt numFmtId=\"166\" formatCode=\"0.00000\"/>"
              "</numFmts>");
}

TEST(StylesPart, KeptFragmentsTakeTheirSectionAndUnknownOnesAreDropped) {
    razad::StyleTables tables;
    tables.fills = {Fill::none(), Fill::solid(Color::rgb("FF112233"))};
    // The prefixed attribute comes first and the namespaces are in reverse order. In the output
    // the default namespace leads, the declarations follow sorted by prefix, and mc:Ignorable
    // comes last.
    tables.rootAttributes = {{"mc:Ignorable", "x14ac"},
                             {"xmlns:x14ac", "http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac"},
                             {"xmlns:mc", "http://schemas.openxmlformats.org/markup-compatibility/2006"}};
    StyleRegistry registry(&tables, false);
    // Eight digits are kept, six get an opaque alpha in front, and text that is no colour becomes
    // black. The bad entry is replaced and not dropped, because cells refer to this palette by
    // position and later entries would shift.
    registry.indexedColors = {"FF000000", "FFFFFF", "#nonsense"};
    // A kept fragment is placed by its name: tableStyles goes right after cellStyles, whatever its
    // place in this list. No section takes mruColors, so it is left out.
    registry.fragments = {{"tableStyles", "<tableStyles count=\"0\"/>"}, {"mruColors", "<mruColors/>"}};
    const std::string xml = registry.stylesXML();
    EXPECT_EQ(xml.find("<mruColors"), std::string::npos);
    EXPECT_NE(xml.find("</cellStyles><tableStyles count=\"0\"/><colors><indexedColors><rgbColor rgb=\"FF000000\"/>"
                       "<rgbColor rgb=\"FFFFFFFF\"/><rgbColor rgb=\"FF000000\"/></indexedColors></colors></styleSheet>"),
              std::string::npos);
    EXPECT_EQ(xml.find("<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                       "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
                       "xmlns:x14ac=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac\" "
                       "mc:Ignorable=\"x14ac\">"),
              0u);
    EXPECT_EQ(writingtest::xmlProblem(xml), std::nullopt);
}

TEST(StylesPart, NamedStylesKeepSourceFormatsUntilChanged) {
    razad::StyleTables tables;
    tables.fills = {Fill::none(), Fill::solid(Color::rgb("FF112233"))};
    CellStyle good;
    good.font.color = Color::rgb("FF006100");
    tables.cellStyleXfs = {CellStyle::standard(), good};
    // The marker attributes tell whether a source text was passed on or the format was rendered
    // anew.
    tables.cellStyleXfXML = {"<xf kept=\"normal\"/>", "<xf kept=\"good\"/>"};
    tables.namedStyleXfIndex = {{"Normal", 0}, {"Good", 1}};
    StyleRegistry registry(&tables, false);
    CellStyle changed = good;
    changed.font.bold = true;
    // Normal is unchanged and keeps its text. Good now has a bold font, so position 1 is rendered
    // anew but stays where it is. Mine equals the source version of Good, yet as a style of its
    // own it gets a new position, 2.
    registry.registerNamedStyles({razad::NamedStyle::normal(), {"Good", changed, 26, false}, {"Mine", good, {}, true}});
    CellStyle cell = good;
    // The cell refers to its named style through xfId, so the name must lead to position 2 where
    // Mine was placed.
    cell.namedStyle = "Mine";
    registry.cellFormatIndex(cell);
    const std::string xml = registry.stylesXML();
    EXPECT_NE(xml.find("<cellStyleXfs count=\"3\"><xf kept=\"normal\"/><xf numFmtId=\"0\" fontId="),
              std::string::npos);
    // The built-in id is written when the style has one; Mine has none and carries hidden instead.
    EXPECT_NE(xml.find("<cellStyles count=\"3\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/>"
                       "<cellStyle name=\"Good\" xfId=\"1\" builtinId=\"26\"/>"
                       "<cellStyle name=\"Mine\" xfId=\"2\" hidden=\"1\"/></cellStyles>"),
              std::string::npos);
    EXPECT_NE(xml.find("xfId=\"2\" applyFont=\"1\"/></cellXfs>"), std::string::npos) << xml;
}

TEST(StyleElements, Colours) {
    EXPECT_EQ(colorXMLElement("color", Color::theme(4, -0.25)), "<color theme=\"4\" tint=\"-0.25\"/>");
    // A tint of zero changes nothing and is left out.
    EXPECT_EQ(colorXMLElement("color", Color::theme(1, 0)), "<color theme=\"1\"/>");
    // Tints use the shortest digits that give the same double back, but a whole value keeps its
    // ".0" and very small ones switch to an exponent. So 0.39997558519241921 ends in ...4192.
    EXPECT_EQ(colorXMLElement("color", Color::theme(1, 1.0)), "<color theme=\"1\" tint=\"1.0\"/>");
    EXPECT_EQ(colorXMLElement("color", Color::theme(1, 0.00001)), "<color theme=\"1\" tint=\"1e-05\"/>");
    EXPECT_EQ(colorXMLElement("color", Color::theme(1, 0.39997558519241921)),
              "<color theme=\"1\" tint=\"0.3999755851924192\"/>");
    // XML has no valid number for NaN, so the tint is dropped and the theme colour stays.
    EXPECT_EQ(colorXMLElement("color", Color::theme(1, std::nan(""))), "<color theme=\"1\"/>");
    EXPECT_EQ(colorXMLElement("fgColor", Color::indexed(64)), "<fgColor indexed=\"64\"/>");
    EXPECT_EQ(colorXMLElement("fgColor", Color::automatic()), "<fgColor auto=\"1\"/>");
    EXPECT_EQ(colorXMLElement("bgColor", Color::rgb("FF00AA00")), "<bgColor rgb=\"FF00AA00\"/>");
    // Six digits are taken as opaque, so FF is put in front.
    EXPECT_EQ(colorXMLElement("bgColor", Color::rgb("00AA00")), "<bgColor rgb=\"FF00AA00\"/>");
    // Text that is not six or eight hex digits becomes an automatic colour. Its characters never
    // reach the attribute, so a quote in it cannot close the attribute early; a three-digit short
    // form is treated likewise.
    EXPECT_EQ(colorXMLElement("bgColor", Color::rgb("\"/><x a=\"")), "<bgColor auto=\"1\"/>");
    EXPECT_EQ(colorXMLElement("bgColor", Color::rgb("FFF")), "<bgColor auto=\"1\"/>");
    EXPECT_EQ(colorXMLElement("color", std::nullopt), "");
}

TEST(StyleElements, FillsAndBorders) {
    razad::PatternFill none;
    // The colour is written although no pattern type is set; the missing type just leaves out its
    // attribute.
    none.foregroundColor = Color::rgb("FFFF0000");
    EXPECT_EQ(fillContentXML(Fill(none)), "<patternFill><fgColor rgb=\"FFFF0000\"/></patternFill>");
    EXPECT_EQ(fillContentXML(Fill::solid(Color::theme(4))),
              "<patternFill patternType=\"solid\"><fgColor theme=\"4\"/><bgColor theme=\"4\"/></patternFill>");
    // One centre value of 0.5 is written to the four edges, and the two colours become stops at 0
    // and 1.
    EXPECT_EQ(fillContentXML(Fill(razad::GradientFill::path(Color::rgb("FF000000"), Color::rgb("FFFFFFFF"), 0.5))),
              "<gradientFill type=\"path\" left=\"0.5\" right=\"0.5\" top=\"0.5\" bottom=\"0.5\">"
              "<stop position=\"0\"><color rgb=\"FF000000\"/></stop><stop position=\"1\"><color rgb=\"FFFFFFFF\"/>"
              "</stop></gradientFill>");
    razad::Border border;
    border.diagonalDown = true;
    border.outline = false;
    border.left = {razad::Side::Style::thin, Color::rgb("FF000000")};
    // A side with a colour but no style draws no line, so it is written as an empty top element
    // and the colour is dropped. The bottom side is the reverse: a style without a colour gives an
    // element with no child.
    border.top.color = Color::rgb("FF00FF00");
    border.bottom.style = razad::Side::Style::double_;
    EXPECT_EQ(borderElementXML(border),
              "<border diagonalDown=\"1\" outline=\"0\"><left style=\"thin\"><color rgb=\"FF000000\"/></left><right/>"
              "<top/><bottom style=\"double\"></bottom><diagonal/></border>");
}

TEST(StyleElements, FontsInSchemaOrder) {
    // The fields are set in a different order from the output, because the element order must be
    // fixed by the writer and not by the caller.
    Font font;
    font.name = "A&B";
    font.size = 10.5;
    font.bold = font.italic = font.strikethrough = true;
    font.underline = Font::Underline::double_;
    font.verticalAlignment = Font::VerticalAlignment::superscript;
    font.color = Color::theme(1);
    font.family = 2;
    font.charset = 128;
    font.scheme = Font::Scheme::major;
    // The outer and name elements are parameters, since rich text uses rPr and rFont where the
    // styles part uses font and name. The ampersand in the name is escaped.
    EXPECT_EQ(fontPropertiesXML(font, "rPr", "rFont"),
              "<rPr><b val=\"1\"/><i val=\"1\"/><strike val=\"1\"/><u val=\"double\"/>"
              "<vertAlign val=\"superscript\"/><sz val=\"10.5\"/><color theme=\"1\"/><rFont val=\"A&amp;B\"/>"
              "<family val=\"2\"/><charset val=\"128\"/><scheme val=\"major\"/></rPr>");
    // A default Font sets no property, unlike Font::standard(), so the element stays but is empty.
    EXPECT_EQ(fontPropertiesXML(Font{}, "font", "name"), "<font></font>");
}

TEST(StyleElements, DifferentialFormats) {
    DifferentialStyle notBold;
    notBold.font = razad::DifferentialFont{};
    // In a differential font false differs from unset: it turns bold off in the cell and must be
    // written as 0.
    notBold.font->bold = false;
    EXPECT_EQ(dxfElementXML(notBold), "<dxf><font><b val=\"0\"/></font></dxf>");
    DifferentialStyle custom;
    custom.numberFormat = "0.0\" units\"";
    // An empty differential font changes nothing and produces no font element. The format code
    // gets id 164 here, as no registry takes part, and its quotes are escaped.
    custom.font = razad::DifferentialFont{};
    EXPECT_EQ(dxfElementXML(custom), "<dxf><numFmt numFmtId=\"164\" formatCode=\"0.0&quot; units&quot;\"/></dxf>");
    DifferentialStyle full;
    // A locale date takes its built-in id 27 in a differential format, whereas the registry gives
    // the same code a custom id for cells.
    full.numberFormat = "[$-404]e/m/d";
    full.fill = Fill::solid(Color::rgb("FFFFC7CE"));
    // An alignment that is present but holds no settings still gives an empty element. Children
    // come in the order number format, fill, alignment, border, protection.
    full.alignment = razad::Alignment{};
    full.border = razad::Border::standard();
    full.protection = razad::Protection{false, true};
    EXPECT_EQ(dxfElementXML(full),
              "<dxf><numFmt numFmtId=\"27\" formatCode=\"[$-404]e/m/d\"/><fill><patternFill patternType=\"solid\">"
              "<fgColor rgb=\"FFFFC7CE\"/><bgColor rgb=\"FFFFC7CE\"/></patternFill></fill><alignment/>"
              "<border><left/><right/><top/><bottom/><diagonal/></border>"
              "<protection locked=\"0\" hidden=\"1\"/></dxf>");
}

// Any text or number a file or a caller can put into the style model gives a
// well-formed, namespace-clean styles part.
TEST(StylesPart, HostileStyleTextsAlwaysGiveWellFormedParts) {
    // A fixed seed makes each run produce the same inputs, so a failure can be repeated. The
    // arithmetic relies on unsigned 32-bit wraparound. Adding or removing a draw changes the
    // inputs that come after it.
    std::uint32_t state = 2024;
    const auto next = [&] { return state = state * 1664525u + 1013904223u; };
    const auto text = [&] {
        // Mixes markup characters, control characters, broken UTF-8, a noncharacter, an encoded
        // surrogate and text that already looks escaped. The zero byte needs the explicit string
        // constructor, since a literal would end at it.
        static const std::string pieces[] = {"\"", "'", "<", ">", "&", "&amp;", "]]>", "\x01", "\x1f", "\r",
                                             "\t", "\n", "\xff", "\xc3", "\xef\xbf\xbf", "\xed\xa0\x80", "A",
                                             "0", "_x0001_", "<!--", "\xe2\x82\xac", std::string(1, '\0')};
        std::string out;
        // Joins 0 to 7 pieces, so empty text occurs as well, and neighbouring pieces can form new
        // sequences.
        for (int k = int(next() % 8); k > 0; --k) out += pieces[next() % std::size(pieces)];
        return out;
    };
    // Covers random text as a hex value, large theme numbers, NaN tints and indexed colours at or
    // below zero.
    const auto color = [&]() -> Color {
        switch (next() % 4) {
        case 0: return Color::rgb(text());
        case 1: return Color::theme(std::int64_t(next()) - 100, (next() % 3 == 0) ? std::nan("") : double(next()) / 1e9);
        case 2: return Color::indexed(-std::int64_t(next() % 100));
        default: return Color::automatic();
        }
    };
    for (int round = 0; round < 60; ++round) {
        razad::StyleTables tables;
        tables.fills = {Fill::none(), Fill::solid(color())};
        tables.numberFormats = {{164, text()}, {200, text()}};
        // The attribute names are random too, and the second entry declares a namespace with a
        // random value.
        tables.rootAttributes = {{text(), text()}, {"xmlns:x", text()}};
        // Odd rounds start from the source tables and even rounds from none, so both ways of
        // building a registry are covered.
        StyleRegistry registry(round % 2 ? &tables : nullptr, false);
        registry.indexedColors = {text(), text()};
        registry.registerNamedStyles({razad::NamedStyle::normal(), {text(), CellStyle::standard(), {}, true}});
        for (int i = 0; i < 20; ++i) {
            CellStyle style;
            style.font.name = text();
            // About one size in five is infinite, which has no valid spelling in XML; the others
            // are fractions of seven with long decimals.
            style.font.size = (next() % 5 == 0) ? std::numeric_limits<double>::infinity() : double(next() % 400) / 7;
            style.font.color = color();
            style.numberFormat = text();
            style.namedStyle = text();
            style.fill = Fill(razad::GradientFill(razad::GradientFill::Kind::path, double(next()), 0, 1, 0, 1,
                                                  {{0, color()}, {1, color()}}));
            style.border.left = {razad::Side::Style::thin, color()};
            registry.cellFormatIndex(style);
            DifferentialStyle dxf;
            dxf.font = razad::DifferentialFont{text(), 11.0, true, {}, {}, {}, color(), {}};
            dxf.numberFormat = text();
            // Without an earlier position the style is looked up by value and appended when it is
            // new.
            registry.differentialStyleID(dxf, std::nullopt);
        }
        const std::string xml = registry.stylesXML();
        // Stops at the first bad part and prints it, since later rounds would add little to that.
        ASSERT_EQ(writingtest::xmlProblem(xml), std::nullopt) << xml;
    }
}

}  // namespace
