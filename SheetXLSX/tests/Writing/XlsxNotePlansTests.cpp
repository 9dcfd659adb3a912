/*
 * Runs planNotes over small in-memory workbooks and checks which comment, drawing, thread and
 * person parts it plans, leaves alone or drops. A test fills a Book with cells, may record them as
 * the state read from a file, edits some, then calls plan(). The verdict is read both from the
 * returned plans and from the book's kept, taken and warnings, which planNotes changes in place.
 * Order matters: an edit counts as a change only when it is made after readWithNotes has taken its
 * snapshot. Stub writers return short predictable text, so the expected values can be spelled out
 * in full.
 */
#include "SheetXLSX/Writing/NotePlans.h"

#include "RazadUved/IO/PreservationStore.h"
#include "RazadUved/Sheet/Sheet.h"

#include <gtest/gtest.h>

using namespace sheetxlsx;
using namespace sheetxlsx::WorkbookWriter;
using razad::CellNote;
using razad::CellRef;

namespace {

razad::OpaquePart plain(std::string_view text) { return razad::OpaquePart::bytes(razad::copyBytes(razad::asBytes(text))); }

// Sets the whole cell, not just its note: a second call at the same place replaces the earlier
// note, and a thread already there is lost.
void note(razad::Sheet& sheet, std::int64_t row, std::int64_t column, CellNote value) {
    sheet.setCell(razad::Cell(razad::CellValue::text("x"), razad::CellStyle(), std::nullopt, std::move(value)), row,
                  column);
}

// Passes no note, so the cell ends up with a thread alone. A cell that needs both has to be built
// by hand.
void thread(razad::Sheet& sheet, std::int64_t row, std::int64_t column, std::string author, std::string text) {
    razad::CommentThread value;
    value.author = std::move(author);
    value.text = std::move(text);
    sheet.setCell(razad::Cell(razad::CellValue::text("x"), razad::CellStyle(), std::nullopt, std::nullopt,
                              std::nullopt, std::nullopt, value),
                  row, column);
}

// Stand-ins for the note writers that show what planning handed them.
struct Writers {
    // Gains one entry per personListXML call, so a test can check how often the list was written
    // as well as its text.
    std::vector<std::string> personLists;
    std::string shapesOf;  // the note drawing whose shapes are other than notes
    // Two of the lambdas capture this, so the Writers object must stay alive and in place for as
    // long as the returned NoteWriters is used.
    NoteWriters writers() {
        NoteWriters w;
        w.threadedCommentsXML = [](const auto& threads, std::map<std::string, std::string>& persons) {
            std::string text = "<ThreadedComments>";
            NoteList placeholders;
            for (const auto& [cell, thread] : threads) {
                // This map runs from author to id, the reverse of Book::persons. emplace leaves an
                // id already listed for the author untouched.
                persons.emplace(thread.author, "{P-" + thread.author + "}");
                text += "<threadedComment ref=\"" + cell.description() + "\"/>";
                // Every thread yields a placeholder, even where the cell has its own note;
                // choosing between the two is left to planNotes. A thread by Ann saying "hi" gives
                // the text "[Threaded comment] hi" with author "tc={Ann}".
                placeholders.emplace_back(cell, CellNote("[Threaded comment] " + thread.text, "tc={" + thread.author + "}"));
            }
            return std::pair{text + "</ThreadedComments>", placeholders};
        };
        w.hasNonNoteShapes = [this](razad::ByteView bytes) {
            return std::string(bytes.begin(), bytes.end()) == shapesOf;
        };
        w.personListXML = [this](const std::vector<std::pair<std::string, std::string>>& entries) {
            std::string text;
            for (const auto& [id, name] : entries) text += id + "=" + name + ";";
            personLists.push_back(text);
            return "<personList>" + text + "</personList>";
        };
        return w;
    }
};

struct Book {
    std::vector<razad::Sheet> sheets;
    // Runs parallel to sheets: index 0 is S1 with sheet1.xml, rId1 and id 1. The keys of bySheet
    // in the results are these zero-based indexes.
    std::vector<SheetPlan> plans;
    // Parts carried over from the source, by full path. Planning erases those that are to be
    // regenerated or dropped, so what remains here shows what survives.
    std::map<std::string, razad::OpaquePart> kept;
    std::set<std::string> taken;
    std::vector<razad::Relationship> workbookRelationships;
    std::map<std::string, std::string> persons;
    WarningSink warnings;
    Writers writers;

    explicit Book(std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            sheets.emplace_back("S" + std::to_string(i + 1));
            plans.push_back({"xl/worksheets/sheet" + std::to_string(i + 1) + ".xml", "rId" + std::to_string(i + 1),
                             std::int64_t(i) + 1});
        }
    }
    // As read: the sheet's kept note parts, linked from the sheet, and its notes as they were.
    void readWithNotes(std::size_t i, std::string_view vml = "<xml/>") {
        auto& sheet = sheets[i];
        const std::string n = std::to_string(i + 1);
        // Targets are relative to the sheet's folder, so "../comments1.xml" from xl/worksheets
        // means xl/comments1.xml, the key stored in kept below. The assignment replaces the whole
        // list, so further relationships must be added after this call.
        sheet.preserved.relationships = {
            {"rId1", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/comments",
             "../comments" + n + ".xml", std::nullopt},
            {"rId2", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/vmlDrawing",
             "../drawings/vmlDrawing" + n + ".vml", std::nullopt}};
        kept.insert_or_assign("xl/comments" + n + ".xml", plain("<comments/>"));
        kept.insert_or_assign("xl/drawings/vmlDrawing" + n + ".vml", plain(vml));
        // Copies the notes as they stand now. Later setCell calls leave this copy alone, and that
        // difference is what marks a note as changed.
        for (const auto& [cell, value] : sheet.cellNotes()) sheet.preserved.comments[cell] = value;
        for (const auto& [cell, value] : sheet.cellThreads()) sheet.preserved.threads[cell] = value;
    }
    NotePlans plan(bool keptSource = true) {
        // Every kept path must count as taken before planning starts, or a new part could be given
        // the name of an existing one.
        for (const auto& [path, part] : kept) taken.insert(path);
        std::vector<const razad::Sheet*> pointers;
        for (const auto& sheet : sheets) pointers.push_back(&sheet);
        return planNotes(pointers, plans, keptSource, persons, workbookRelationships, kept, taken, writers.writers(),
                         warnings);
    }
};

TEST(NotePlans, UnchangedNotesKeepTheirPartsAndGetNoPlan) {
    Book book(1);
    note(book.sheets[0], 2, 2, CellNote("hello", "Ann"));
    book.readWithNotes(0);
    const auto plans = book.plan();
    EXPECT_TRUE(plans.bySheet.empty());
    EXPECT_TRUE(book.kept.contains("xl/comments1.xml"));
    EXPECT_TRUE(book.kept.contains("xl/drawings/vmlDrawing1.vml"));
    EXPECT_FALSE(plans.personsPath);
    EXPECT_TRUE(book.warnings.warnings().empty());
}

TEST(NotePlans, AChangedNoteRegeneratesBothPartsUnderTheirOldPaths) {
    Book book(1);
    note(book.sheets[0], 2, 2, CellNote("hello", "Ann"));
    note(book.sheets[0], 1, 1, CellNote("first", "Bo"));
    book.readWithNotes(0, "<button/>");
    // Matches the drawing's content exactly, so the stub reports shapes other than notes and
    // regenerating the part has to raise the warning.
    book.writers.shapesOf = "<button/>";
    note(book.sheets[0], 2, 2, CellNote("changed", "Ann"));
    const auto plans = book.plan();
    ASSERT_TRUE(plans.bySheet.contains(0));
    const CommentPlan& plan = plans.bySheet.at(0);
    EXPECT_EQ(plan.commentsPath, "xl/comments1.xml");
    EXPECT_EQ(plan.vmlPath, "xl/drawings/vmlDrawing1.vml");
    // The plan lists all of the sheet's notes, not just the edited one, because the whole part is
    // rewritten. They come in cell order: A1 precedes B2 although it was added later.
    EXPECT_EQ(plan.notes, (NoteList{{CellRef{1, 1}, CellNote("first", "Bo")}, {CellRef{2, 2}, CellNote("changed", "Ann")}}));
    EXPECT_FALSE(plan.threadsPath);
    EXPECT_FALSE(book.kept.contains("xl/comments1.xml"));
    EXPECT_FALSE(book.kept.contains("xl/drawings/vmlDrawing1.vml"));
    ASSERT_EQ(book.warnings.warnings().size(), 1u);
    EXPECT_EQ(book.warnings.warnings()[0].message,
              "legacy drawing shapes other than cell notes (form controls, buttons) were dropped: the part had to be "
              "regenerated for the notes");
    EXPECT_EQ(book.warnings.warnings()[0].sheet, "S1");
}

TEST(NotePlans, DeletingTheLastNoteDropsThePartsWithoutAPlan) {
    Book book(1);
    note(book.sheets[0], 2, 2, CellNote("hello", "Ann"));
    book.readWithNotes(0);
    // The text stays but the note goes, leaving the sheet with no notes while its snapshot still
    // has one.
    book.sheets[0].setCell(razad::Cell(razad::CellValue::text("x")), 2, 2);
    const auto plans = book.plan();
    EXPECT_TRUE(plans.bySheet.empty());
    EXPECT_TRUE(book.kept.empty());
    // Dropped parts also give their paths back, so taken ends up empty along with kept.
    EXPECT_TRUE(book.taken.empty());
}

TEST(NotePlans, NewWorkbooksNumberTheirNotePartsFromOne) {
    Book book(3);
    note(book.sheets[0], 1, 1, CellNote("a", "A"));
    note(book.sheets[2], 1, 1, CellNote("c", "C"));
    book.sheets[0].preserved.relationships = {
        {"rId1", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/comments", "../comments9.xml",
         std::nullopt}};  // ignored: not kept source
    const auto plans = book.plan(false);
    ASSERT_EQ(plans.bySheet.size(), 2u);
    EXPECT_EQ(plans.bySheet.at(0).commentsPath, "xl/comments/comment1.xml");
    EXPECT_EQ(plans.bySheet.at(0).vmlPath, "xl/drawings/commentsDrawing1.vml");
    // Numbers count the sheets that have notes, not sheet positions: the third sheet, index 2,
    // gets comment2 because the second has none.
    EXPECT_EQ(plans.bySheet.at(2).commentsPath, "xl/comments/comment2.xml");
    EXPECT_EQ(plans.bySheet.at(2).vmlPath, "xl/drawings/commentsDrawing2.vml");
}

TEST(NotePlans, ThreadPlaceholdersFillOnlyCellsWithoutANoteAndPersonsAreListedAnew) {
    Book book(1);
    auto& sheet = book.sheets[0];
    thread(sheet, 1, 1, "Ann", "only a thread");
    thread(sheet, 3, 1, "Bo", "a thread beside a note");
    note(sheet, 2, 1, CellNote("a note", "Cy"));
    // A cell can hold a note and a thread together.
    razad::CommentThread both;
    both.author = "Bo";
    both.text = "thread";
    // Replaces the thread-only cell set at A3 above, so that cell now has its own note and must
    // not receive a placeholder.
    sheet.setCell(razad::Cell(razad::CellValue::text("x"), razad::CellStyle(), std::nullopt, CellNote("own", "Cy"),
                              std::nullopt, std::nullopt, both),
                  3, 1);
    book.persons = {{"{P-OLD}", "Old"}};
    book.kept.insert_or_assign("xl/persons/person.xml", plain("<personList/>"));
    book.workbookRelationships = {{"rId9", "http://schemas.microsoft.com/office/2017/10/relationships/person",
                                   "persons/person.xml", std::nullopt}};
    const auto plans = book.plan();
    ASSERT_TRUE(plans.bySheet.contains(0));
    const CommentPlan& plan = plans.bySheet.at(0);
    EXPECT_EQ(plan.notes, (NoteList{{CellRef{1, 1}, CellNote("[Threaded comment] only a thread", "tc={Ann}")},
                                    {CellRef{2, 1}, CellNote("a note", "Cy")},
                                    {CellRef{3, 1}, CellNote("own", "Cy")}}));
    EXPECT_EQ(plan.threadsPath, "xl/threadedComments/threadedComment1.xml");
    EXPECT_EQ(plan.threadsXML, "<ThreadedComments><threadedComment ref=\"A1\"/><threadedComment ref=\"A3\"/>"
                               "</ThreadedComments>");
    EXPECT_EQ(plans.personsPath, "xl/persons/person.xml");
    // One entry means the list was written once for the workbook. The earlier person is retained
    // beside the two new authors, and the entries are in id order.
    EXPECT_EQ(book.writers.personLists, (std::vector<std::string>{"{P-Ann}=Ann;{P-Bo}=Bo;{P-OLD}=Old;"}));
    EXPECT_FALSE(book.kept.contains("xl/persons/person.xml"));
    // The person list is rewritten under its old path, so the path stays reserved although the old
    // part has left kept.
    EXPECT_TRUE(book.taken.contains("xl/persons/person.xml"));
}

TEST(NotePlans, ASourcePlaceholderAtAThreadedCellIsNotTheSheetsOwnNote) {
    Book book(1);
    auto& sheet = book.sheets[0];
    thread(sheet, 1, 1, "Ann", "hi");
    book.readWithNotes(0);
    // Added after readWithNotes because the sheet itself holds only a thread at A1, so the
    // snapshot loop finds no note there. If this placeholder were compared as a real note, it
    // would look deleted and force the parts to be regenerated.
    sheet.preserved.comments[CellRef{1, 1}] = CellNote("[Threaded comment] hi", "tc={1}");
    sheet.preserved.relationships.push_back(
        {"rId3", "http://schemas.microsoft.com/office/2017/10/relationships/threadedComment",
         "../threadedComments/threadedComment1.xml", std::nullopt});
    book.kept.insert_or_assign("xl/threadedComments/threadedComment1.xml", plain("<ThreadedComments/>"));
    book.kept.insert_or_assign("xl/persons/person.xml", plain("<personList/>"));
    const auto plans = book.plan();
    EXPECT_TRUE(plans.bySheet.empty());
    EXPECT_EQ(book.kept.size(), 4u) << "comments, note drawing, threads and persons stay as they came";
    EXPECT_FALSE(plans.personsPath);
    // Both calls pass the same note, so the text prefix alone does not decide. B2 has no thread
    // and the note counts as the sheet's own; A1 has one, so there it is a placeholder.
    EXPECT_TRUE(isOwnNote(CellRef{2, 2}, CellNote("[Threaded comment] x", "a"), sheet));
    EXPECT_FALSE(isOwnNote(CellRef{1, 1}, CellNote("[Threaded comment] x", "a"), sheet));
}

}  // namespace
