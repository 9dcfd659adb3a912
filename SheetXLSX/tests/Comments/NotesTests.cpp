/*
 * Takes cell notes in through readSheetNotes and out through commentsPartXML and
 * VMLShapes::notesPartXML. Texts and authors come from the comments XML, sizes from the shapes of
 * the VML when it is given, so a full round trip needs both parts. A CellRef is row first and
 * counts from one: CellRef{3, 2} is B3. Input that cannot be kept must show in the warnings or in
 * the refused count, and shapes that are not notes must be told apart from notes.
 */
#include "SheetXLSX/Comments/Notes.h"
#include "SheetXLSX/Comments/VMLShapes.h"

#include "Fixtures.h"

#include <gtest/gtest.h>

namespace sheetxlsx {
namespace {

using razad::CellNote;
using razad::CellRef;

// Passes no VML, so notes read this way have the default size, and drops the warnings; tests that
// check those call readSheetNotes themselves.
std::map<CellRef, CellNote> parse(const std::string& xml) {
    return readSheetNotes(razad::asBytes(xml), "xl/comments1.xml", std::nullopt, "S").notes;
}

// The author list is fixed: authorId 0 is Ann, 1 is Bob, and 2 is already out of range.
std::string comments(const std::string& list) {
    return "<comments xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><authors><author>Ann</author>"
           "<author>Bob</author></authors><commentList>" +
           list + "</commentList></comments>";
}

TEST(XlsxNotes, LibxlsxwriterNotesReadWithTheirAuthorsTextsAndSizes) {
    const auto package = testing::openFixture("lxw-notes.xlsx");
    const auto commentsPart = package.extract("xl/comments1.xml");
    const auto vml = package.extract("xl/drawings/vmlDrawing1.vml");
    const auto read = readSheetNotes(commentsPart, "xl/comments1.xml", razad::ByteView(vml), "Notes");
    EXPECT_TRUE(read.warnings.empty());
    ASSERT_EQ(read.notes.size(), 3u);
    // 200 by 100 pixels asked for, stored as 150pt by 75pt.
    EXPECT_EQ(read.notes.at(CellRef{3, 2}), CellNote("  Sized note <&> ", "Ann", 200, 100));
    EXPECT_EQ(read.notes.at(CellRef{5, 3}).text, "two\nlines");
    EXPECT_EQ(read.notes.at(CellRef{5, 3}).author, "Bob");
    EXPECT_EQ(read.notes.at(CellRef{1, 1}).author, "");
    // Points become pixels at 96 to 72: 96 * 96 / 72 = 128.
    EXPECT_EQ(read.notes.at(CellRef{1, 1}).width, 128);  // 96pt
}

TEST(XlsxNotes, CellReferencesAndAuthorIndexesReadAsTheirCasesSay) {
    struct Case {
        std::string attributes;
        std::optional<CellRef> cell;
        std::string author;
    };
    // A range stands for its top left cell. An authorId that is missing, empty or no number counts
    // as 0 and names Ann, while a number outside the list, -1 included, gives an empty author.
    // Without a readable cell there is no note at all.
    const std::vector<Case> cases{
        {"ref=\"B2:C3\" authorId=\"1\"", CellRef{2, 2}, "Bob"},
        {"ref=\"A1\" authorId=\"2\"", CellRef{1, 1}, ""},  // one past the last of the two authors
        {"ref=\"A1\" authorId=\"5\"", CellRef{1, 1}, ""},
        {"ref=\"A1\" authorId=\"-1\"", CellRef{1, 1}, ""},
        {"ref=\"A1\" authorId=\"x\"", CellRef{1, 1}, "Ann"},
        {"ref=\"A1\" authorId=\"\"", CellRef{1, 1}, "Ann"},
        {"ref=\"A1\"", CellRef{1, 1}, "Ann"},
        {"ref=\"A1\" authorId=\"+1\"", CellRef{1, 1}, "Bob"},
        {"ref=\"nowhere\"", std::nullopt, ""},
        {"authorId=\"0\"", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        const auto notes = parse(comments("<comment " + c.attributes + "><text><t>x</t></text></comment>"));
        if (!c.cell) {
            EXPECT_TRUE(notes.empty()) << c.attributes;
            continue;
        }
        ASSERT_EQ(notes.size(), 1u) << c.attributes;
        EXPECT_EQ(notes.begin()->first, *c.cell) << c.attributes;
        // The default size of 144 by 79 pixels equals 108pt by 59.25pt.
        EXPECT_EQ(notes.begin()->second, CellNote("x", c.author, 144, 79)) << c.attributes;
    }
}

TEST(XlsxNotes, RunsAndPhoneticTextJoinAndTheLaterCommentOnACellWins) {
    // The second comment replaces text and author together. Its text joins the runs and the
    // phonetic run in document order without their formatting: "bo" + "ld " + "ph".
    const auto notes = parse(comments(
        "<comment ref=\"A1\" authorId=\"0\"><text><t>first</t></text></comment>"
        "<comment ref=\"A1\" authorId=\"1\"><text><r><rPr><b/></rPr><t>bo</t></r><r><t xml:space=\"preserve\">ld </t>"
        "</r><rPh sb=\"0\" eb=\"1\"><t>ph</t></rPh></text></comment>"));
    EXPECT_EQ(notes.at(CellRef{1, 1}), CellNote("bold ph", "Bob"));
}

// Under a limit each note of a cell not met before is asked for as it is
// read; one refused is counted and kept nowhere, a later note on a kept cell
// still replaces the earlier.
TEST(XlsxNotes, ANoteTheLimitRefusesIsKeptNowhereAndCounted) {
    const std::string part = comments(
        "<comment ref=\"A1\" authorId=\"0\"><text><t>first</t></text></comment>"
        "<comment ref=\"B1\" authorId=\"0\"><text><t>kept</t></text></comment>"
        "<comment ref=\"A1\" authorId=\"0\"><text><t>later</t></text></comment>"
        "<comment ref=\"C1\" authorId=\"0\"><text><t>past the limit</t></text></comment>");
    // A1 and B1 use up the two grants, and C1 finds 0 left and is refused. Were the second A1
    // comment to ask as well, it would be refused before C1: the text would stay "first" and the
    // count would be 2.
    int allowance = 2;
    const auto read = readSheetNotes(feedOf(razad::asBytes(part), "xl/comments1.xml"), "xl/comments1.xml",
                                     std::nullopt, "S", [&allowance] { return allowance-- > 0; });
    ASSERT_EQ(read.notes.size(), 2u);
    EXPECT_EQ(read.notes.at(CellRef{1, 1}).text, "later");
    EXPECT_EQ(read.notes.at(CellRef{1, 2}).text, "kept");
    EXPECT_EQ(read.refused, 1);
    EXPECT_TRUE(read.warnings.empty());
}

TEST(XlsxNotes, BadInputIsReportedNotSilentlyLost) {
    // The comment on B1 is never closed, so the end tag of the list does not match and the XML
    // fails there. What was complete by then still counts: A1 is kept, "?" is counted as dropped,
    // and the unfinished B1 gives no note.
    const std::string broken =
        comments("<comment ref=\"A1\"><text><t>kept</t></text></comment><comment ref=\"?\"><text><t>lost</t></text>"
                 "</comment><comment ref=\"B1\"><text><t>cut")
            .substr(0, 400);
    const auto read = readSheetNotes(razad::asBytes(broken), "xl/comments1.xml", std::nullopt, "S");
    ASSERT_EQ(read.notes.size(), 1u);
    EXPECT_EQ(read.notes.at(CellRef{1, 1}).text, "kept");
    ASSERT_EQ(read.warnings.size(), 2u);
    EXPECT_NE(read.warnings[0].message.find("xl/comments1.xml"), std::string::npos) << read.warnings[0].message;
    EXPECT_EQ(read.warnings[1].message, "1 note(s) without a readable cell reference were dropped");
    EXPECT_EQ(read.warnings[1].sheet, "S");
}

TEST(XlsxNotes, WrittenNotesShareTheirAuthorsAndReadBackUnchanged) {
    // These values are easily lost on the way: spaces and a newline at the ends, markup
    // characters, a width of no whole pixel, and a carriage return, which a conforming XML parser
    // folds into the newline when it stands raw.
    const NoteList notes{{CellRef{3, 2}, CellNote(" <lead & trail> \n", "Ann", 150.5, 60)},
                         {CellRef{5, 3}, CellNote("b", "Bob")},
                         {CellRef{6, 1}, CellNote("c\r\nd", "Ann")}};
    const std::string xml = commentsPartXML(notes);
    EXPECT_NE(xml.find("<authors><author>Ann</author><author>Bob</author></authors>"), std::string::npos);
    EXPECT_NE(xml.find("<comment ref=\"B3\" authorId=\"0\" shapeId=\"0\"><text><t xml:space=\"preserve\"> &lt;lead"),
              std::string::npos);
    EXPECT_NE(xml.find("<comment ref=\"A6\" authorId=\"0\""), std::string::npos);
    const std::string vml = VMLShapes::notesPartXML(notes);
    const auto read = readSheetNotes(razad::asBytes(xml), "c.xml", razad::asBytes(vml), "S");
    EXPECT_EQ(read.notes, (std::map<CellRef, CellNote>(notes.begin(), notes.end())));
    // With no notes the author list still holds one empty author.
    EXPECT_EQ(commentsPartXML({}),
              "<comments xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><authors><author>"
              "</author></authors><commentList></commentList></comments>");
}

TEST(XlsxNotes, VMLShapesSizeTheNotesOfTheirCells) {
    struct Case {
        std::string style;
        double width;
        double height;
    };
    // Points are converted, 108 * 96 / 72 = 144, but with px, in, em or no unit the bare number is
    // taken, so 2in gives 2. A side that is missing or has no number keeps the size the note had.
    const std::vector<Case> cases{{"width:108pt;height:59.25pt", 144, 79},
                                  {"width:200px;height:10", 200, 10},
                                  {"width:2in;height:3em", 2, 3},
                                  {"height:50pt", 144, 50 * 96.0 / 72},
                                  {"width:abc;height:", 144, 79}};
    for (const auto& c : cases) {
        // Row and Column count from zero in the VML, so 4 and 2 mean C5, the one cell with a note.
        // The other shapes must change nothing: the shapetype is only a template, the button on C5
        // would set a width of 12, and the shape for A1 must not create a note.
        std::map<CellRef, CellNote> notes{{CellRef{5, 3}, CellNote("n", "a")}};
        const std::string vml = "<xml><v:shapetype id=\"t\" style=\"width:1pt\"><x:ClientData ObjectType=\"Note\">"
                                "<x:Row>4</x:Row><x:Column>2</x:Column></x:ClientData></v:shapetype>"
                                "<v:shape id=\"s\" style=\"" +
                                c.style +
                                "\"><x:ClientData ObjectType=\"Note\"><x:Row>4</x:Row><x:Column>2</x:Column>"
                                "</x:ClientData></v:shape><v:shape style=\"width:9pt\"><x:ClientData ObjectType=\"Note\">"
                                "<x:Row>0</x:Row><x:Column>0</x:Column></x:ClientData></v:shape>"
                                "<v:shape style=\"width:9pt\"><x:ClientData ObjectType=\"Button\"><x:Row>4</x:Row>"
                                "<x:Column>2</x:Column></x:ClientData></v:shape></xml>";
        VMLShapes::readNotes(razad::asBytes(vml), notes);
        EXPECT_EQ(notes.size(), 1u);
        EXPECT_DOUBLE_EQ(notes.at(CellRef{5, 3}).width, c.width) << c.style;
        EXPECT_DOUBLE_EQ(notes.at(CellRef{5, 3}).height, c.height) << c.style;
    }
    // Digits of another script are numbers, but no row; a row that overflows names no cell.
    EXPECT_FALSE(VMLShapes::noteShape("<v:shape ObjectType=\"Note\"><x:Row>\u0663</x:Row><x:Column>1")[0].ref);
    // This is the largest signed 64-bit integer: it fits by itself and overflows only when one is
    // added for the one-based row.
    EXPECT_FALSE(
        VMLShapes::noteShape("<v:shape ObjectType=\"Note\"><x:Row>9223372036854775807</x:Row><x:Column>1")[0].ref);
}

TEST(XlsxNotes, OtherShapesAreToldFromNotes) {
    const std::string note = "<v:shape><x:ClientData ObjectType=\"Note\"></x:ClientData></v:shape>";
    const std::string button = "<v:shape><x:ClientData ObjectType=\"Button\"></x:ClientData></v:shape>";
    EXPECT_FALSE(VMLShapes::hasNonNoteShapes(razad::asBytes(note + note + note)));
    EXPECT_TRUE(VMLShapes::hasNonNoteShapes(razad::asBytes(note + note + note + button)));
    EXPECT_FALSE(VMLShapes::hasNonNoteShapes(razad::asBytes("<xml/>")));
    // Shapes are numbered in list order, not by cell, and the cell goes out zero-based: B3 becomes
    // Row 2, Column 1. The size is written in px, so 150.5 needs no conversion on reading.
    const std::string vml = VMLShapes::notesPartXML({{CellRef{3, 2}, CellNote("a", "b", 150.5, 79)},
                                                     {CellRef{1, 1}, CellNote("c", "d")}});
    EXPECT_NE(vml.find("<v:shape id=\"_x0000_s1026\" type=\"#_x0000_t202\" style=\"position:absolute;"
                       "margin-left:59.25pt;margin-top:1.5pt;width:150.5px;height:79px;z-index:1;visibility:hidden\""),
              std::string::npos);
    EXPECT_NE(vml.find("id=\"_x0000_s1027\""), std::string::npos);
    EXPECT_NE(vml.find("z-index:2;"), std::string::npos);
    EXPECT_NE(vml.find("<x:Row>2</x:Row><x:Column>1</x:Column>"), std::string::npos);
    EXPECT_FALSE(VMLShapes::hasNonNoteShapes(razad::asBytes(vml)));
    EXPECT_FALSE(VMLShapes::droppedShapesWarning(razad::asBytes(vml), "S"));
    const auto warning = VMLShapes::droppedShapesWarning(razad::asBytes(note + button), "S");
    ASSERT_TRUE(warning);
    EXPECT_EQ(warning->message, "legacy drawing shapes other than cell notes (form controls, buttons) were dropped: "
                                "the part had to be regenerated for the notes");
    EXPECT_EQ(warning->kind, razad::ConversionWarning::Kind::dropped);
}

}  // namespace
}  // namespace sheetxlsx
