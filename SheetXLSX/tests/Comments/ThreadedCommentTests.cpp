/*
 * Carries comment threads from XML to CommentThread and back, with the two things they depend on:
 * the person list, which turns ids into author names, and the placeholder notes, which stand in
 * for threads in programs that show only notes. On writing, threadedCommentsXML adds the authors
 * it meets to the person directory, so the person list must be written after it. On reading, the
 * persons come first, then the threads, and dropThreadPlaceholders then clears the placeholders
 * from the notes.
 */
#include "SheetXLSX/Comments/AttachedNoteWriters.h"
#include "SheetXLSX/Comments/Notes.h"
#include "SheetXLSX/Comments/ThreadedComments.h"
#include "SheetXLSX/Comments/VMLShapes.h"

#include "Fixtures.h"
#include "OutsidePeers.h"

#include <gtest/gtest.h>

namespace sheetxlsx {
namespace {

using razad::CellRef;
using razad::CivilDateTime;
using razad::CommentThread;

const std::string ns = "xmlns=\"http://schemas.microsoft.com/office/spreadsheetml/2018/threadedcomments\"";

// The persons map goes from id to name; an author whose id is not in it keeps the id as the name.
ThreadsRead importPart(const std::string& comments, const std::map<std::string, std::string>& persons) {
    const std::string xml = "<ThreadedComments " + ns + ">" + comments + "</ThreadedComments>";
    return importThreadedComments(razad::asBytes(xml), "xl/threadedComments/threadedComment1.xml", persons, "S");
}

TEST(XlsxThreadedComments, ThreadsGatherTheirRepliesAndNameTheirAuthors) {
    // T2 replaces T1 on B2, yet replies to either end up in the one thread there. A reply is
    // placed by its parentId and not by its ref, so R1 lands on B2 despite saying C9. R2 answers a
    // reply, which is no thread, and is dropped with a warning. T4 is dropped for its range,
    // although a note's range reads as its first cell.
    const auto read = importPart(
        "<threadedComment ref=\"B2\" dT=\"2024-03-05T14:07:09.25\" personId=\"{P1}\" id=\"{T1}\" done=\"True\">"
        "<text>first</text></threadedComment>"
        "<threadedComment ref=\"B2\" personId=\"{P2}\" id=\"{T2}\" done=\"true\"><text>second wins</text>"
        "</threadedComment>"
        "<threadedComment ref=\"C9\" personId=\"{P1}\" id=\"{R1}\" parentId=\"{T1}\" done=\"1\"><text>to the first"
        "</text></threadedComment>"
        "<threadedComment ref=\"B2\" personId=\"{P1}\" id=\"{R2}\" parentId=\"{R1}\"><text>reply to reply</text>"
        "</threadedComment>"
        "<threadedComment ref=\"B2\" personId=\"{P2}\" id=\"{R3}\" parentId=\"{T2}\"><text>to the second</text>"
        "</threadedComment>"
        "<threadedComment ref=\"D1\" personId=\"{P1}\" id=\"{T3}\" done=\"0\"><text>open</text></threadedComment>"
        "<threadedComment ref=\"D1:D2\" id=\"{T4}\"><text>range</text></threadedComment>",
        {{"{P1}", "Ann"}});
    ASSERT_EQ(read.threads.size(), 2u);
    const CommentThread& b2 = read.threads.at(CellRef{2, 2});
    EXPECT_EQ(b2.author, "{P2}");  // a person the part does not know stands by its id
    EXPECT_EQ(b2.text, "second wins");
    EXPECT_TRUE(b2.resolved);
    ASSERT_EQ(b2.replies.size(), 2u);
    EXPECT_EQ(b2.replies[0], (CommentThread::Reply{"Ann", "to the first", std::nullopt}));
    EXPECT_EQ(b2.replies[1].text, "to the second");
    EXPECT_FALSE(read.threads.at(CellRef{1, 4}).resolved);
    ASSERT_EQ(read.warnings.size(), 2u);
    EXPECT_EQ(read.warnings[0].message, "1 threaded comment(s) without a readable cell reference were dropped");
    EXPECT_NE(read.warnings[1].message.find("1 threaded comment repl"), std::string::npos);
}

// Under a limit each thread is asked for as its first comment is read: one
// the limit refuses is counted and kept nowhere, its replies neither; a later
// first comment on a cell already kept and a reply to a kept thread cost
// nothing more.
TEST(XlsxThreadedComments, AThreadTheLimitRefusesIsKeptNowhereAndCounted) {
    const std::string xml =
        "<ThreadedComments " + ns + ">"
        "<threadedComment ref=\"B2\" id=\"{T1}\"><text>first</text></threadedComment>"
        "<threadedComment ref=\"B2\" id=\"{T2}\"><text>second on B2</text></threadedComment>"
        "<threadedComment ref=\"C3\" id=\"{T3}\"><text>kept</text></threadedComment>"
        "<threadedComment ref=\"D4\" id=\"{T4}\"><text>past the limit</text></threadedComment>"
        "<threadedComment ref=\"D4\" id=\"{R1}\" parentId=\"{T4}\"><text>its reply</text></threadedComment>"
        "<threadedComment ref=\"B2\" id=\"{R2}\" parentId=\"{T1}\"><text>a reply kept</text></threadedComment>"
        "<threadedComment ref=\"E5\" id=\"{T5}\"><text>past too</text></threadedComment></ThreadedComments>";
    // T1 takes the first grant and T3 the second; T2 asks for nothing because B2 is already kept.
    // T4 and T5 are refused, which makes the count 2. R2 still finds its thread through T1, whose
    // own text T2 has replaced.
    int allowance = 2;
    const auto read = importThreadedComments(feedOf(razad::asBytes(xml), "t.xml"), "t.xml", {}, "S",
                                             [&allowance] { return allowance-- > 0; });
    ASSERT_EQ(read.threads.size(), 2u);
    EXPECT_EQ(read.threads.at(CellRef{2, 2}).text, "second on B2");
    ASSERT_EQ(read.threads.at(CellRef{2, 2}).replies.size(), 1u);
    EXPECT_EQ(read.threads.at(CellRef{2, 2}).replies[0].text, "a reply kept");
    EXPECT_EQ(read.threads.at(CellRef{3, 3}).text, "kept");
    EXPECT_EQ(read.refused, 2);
    // The reply to the refused T4 must not be reported as one without a parent. The message after
    // << is evaluated only when the check fails, so front() is not called on an empty list.
    EXPECT_TRUE(read.warnings.empty()) << read.warnings.front().message;
}

TEST(XlsxThreadedComments, WrittenThreadsCarryPlaceholdersAndReadBack) {
    CommentThread thread;
    thread.author = "Ann";
    thread.text = "Is <this> & that right?";
    thread.created = CivilDateTime{{2024, 3, 5}, {14, 7, 9, 0}};
    thread.resolved = true;
    // The fraction of a second is in nanoseconds: 250'000'000 is written as .250, while a zero
    // fraction is written as .00.
    thread.replies.push_back({"Bob", "Yes", CivilDateTime{{2024, 3, 5}, {14, 7, 9, 250'000'000}}});
    CommentThread later;
    later.author = "Bob";
    later.text = "no time";
    // Only Ann is known beforehand and keeps {X}; Bob gets an id derived from his name and is
    // added to the directory during the write.
    auto persons = PersonDirectory::fromPersons({{"{X}", "Ann"}});
    const CivilDateTime now{{2026, 1, 2}, {3, 4, 5, 0}};
    const auto out = threadedCommentsXML({{CellRef{3, 2}, thread}, {CellRef{5, 3}, later}}, persons, now);
    EXPECT_NE(out.xml.find("<threadedComment ref=\"B3\" dT=\"2024-03-05T14:07:09.00\" personId=\"{X}\" id=\"{"),
              std::string::npos);
    EXPECT_NE(out.xml.find("dT=\"2024-03-05T14:07:09.250\" personId=\"" + threadedCommentID("Bob") + "\""),
              std::string::npos);
    EXPECT_NE(out.xml.find("<threadedComment ref=\"C5\" dT=\"2026-01-02T03:04:05.00\""), std::string::npos);
    EXPECT_NE(out.xml.find(" done=\"1\"><text>Is &lt;this&gt; &amp; that right?</text>"), std::string::npos);
    ASSERT_EQ(out.placeholderNotes.size(), 2u);
    const auto& note = out.placeholderNotes[0].second;
    EXPECT_TRUE(note.isThreadedCommentPlaceholder());
    // The placeholder's author is "tc=" and a braced id made afresh by each write, so two writes
    // of the same thread give different authors.
    EXPECT_EQ(note.author.substr(0, 4), "tc={");
    // The note holds plain text, with < and & as they are; they are escaped only when the comments
    // part is written. Each comment is indented by four spaces under its heading.
    EXPECT_NE(note.text.find("Learn more: https://go.microsoft.com/fwlink/?linkid=870924\n\nComment:\n    Is <this>"),
              std::string::npos);
    EXPECT_NE(note.text.find("right?\nReply:\n    Yes"), std::string::npos);
    // Read back: the threads come back whole, the ids of the write name their authors.
    std::map<std::string, std::string> byID;
    // The directory lists pairs of id and name, while the import looks names up by id.
    for (const auto& [id, name] : persons.entries()) byID[id] = name;
    const auto read = importThreadedComments(razad::asBytes(out.xml), "t.xml", byID, "S");
    EXPECT_TRUE(read.warnings.empty());
    EXPECT_EQ(read.threads.at(CellRef{3, 2}), thread);
    // The thread had no time of its own and was written with the time of the write, so that is
    // what comes back.
    later.created = now;
    EXPECT_EQ(read.threads.at(CellRef{5, 3}), later);
    // The thread ids are new on every write.
    auto again = PersonDirectory::fromPersons({{"{X}", "Ann"}});
    EXPECT_NE(threadedCommentsXML({{CellRef{3, 2}, thread}}, again, now).placeholderNotes[0].second.author,
              note.author);
}

TEST(XlsxThreadedComments, PersonsAreOnePerNameSortedAndKeepTheirSourceIds) {
    // Names are compared by canonical equivalence, so an e followed by a combining diaeresis finds
    // the entry for "Zoë". Asking for Bob twice adds him once, and the entries come out sorted by
    // name, not in the order they were added.
    auto persons = PersonDirectory::fromPersons({{"{X}", "Ann"}, {"{Y}", "Zoë"}});
    EXPECT_EQ(persons.idFor("Ann"), "{X}");
    EXPECT_EQ(persons.idFor("Zo\u0065\u0308"), "{Y}");  // canonically the same name
    EXPECT_EQ(persons.idFor("Bob"), threadedCommentID("Bob"));
    EXPECT_EQ(persons.idFor("Bob"), threadedCommentID("Bob"));
    EXPECT_EQ(persons.entries(), (std::vector<std::pair<std::string, std::string>>{
                                     {"{X}", "Ann"}, {threadedCommentID("Bob"), "Bob"}, {"{Y}", "Zoë"}}));
    const std::string list = personListXML({{"{X}", "A&B"}});
    EXPECT_EQ(list, "<personList " + ns +
                        " xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><person"
                        " displayName=\"A&amp;B\" id=\"{X}\" userId=\"A&amp;B\" providerId=\"None\"/></personList>");
    EXPECT_EQ(readPersons(razad::asBytes(list), "xl/persons/person.xml"),
              (std::map<std::string, std::string>{{"{X}", "A&B"}}));
    // Without a displayName the userId serves as the name, and without either the name is empty. A
    // person with no id is left out, as no comment could refer to it.
    const std::string fallbacks = "<personList><person id=\"1\" userId=\"u\"/><person id=\"2\"/><person/></personList>";
    EXPECT_EQ(readPersons(razad::asBytes(fallbacks), "p.xml"),
              (std::map<std::string, std::string>{{"1", "u"}, {"2", ""}}));
    std::optional<razad::ConversionWarning> warning;
    EXPECT_TRUE(readPersons(razad::asBytes("<personList><person"), "p.xml", &warning).empty());
    ASSERT_TRUE(warning);
    EXPECT_NE(warning->message.find("p.xml"), std::string::npos);
}

// The hand-made thread of a sheet: a first comment by Ann with a reply by
// Bob on B2, and Ann's own note on C3 beside a thread of its own.
TEST(XlsxThreadedComments, ThreadsWrittenIntoALibreOfficeFileShowAsPlaceholdersAndReadBackAsThreads) {
    const auto package = testing::openFixture("lo-sparklines.xlsx");
    CommentThread first;
    first.author = "Ann";
    first.text = "Is this right?";
    first.replies.push_back({"Bob", "Yes & no", std::nullopt});
    CommentThread second;
    second.author = "Bob";
    second.text = "Second thread";
    const std::vector<std::pair<CellRef, CommentThread>> threads{{CellRef{2, 2}, first}, {CellRef{3, 3}, second}};
    PersonDirectory persons;
    const auto written = threadedCommentsXML(threads, persons);
    const NoteList sheetNotes{{CellRef{3, 3}, razad::CellNote("Ann's own note", "Ann")}};
    // C3 has both a note of its own and a placeholder, and a cell can hold one note, so its own
    // wins. Only B2 is written with a placeholder; the thread on C3 lives in the threaded comments
    // part alone.
    const NoteList notes = commentPlanNotes(sheetNotes, written.placeholderNotes);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[1].second.text, "Ann's own note");
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
    const std::string rels = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    // A new part is found only through a relationship, and its type is given by a content type
    // override. Targets are relative to the part that owns the relationships, hence "../" from the
    // sheet but not from the workbook, while the override takes an absolute name. The id rId9 must
    // not already be in use in either file.
    std::string sheetRels = testing::text(package.extract("xl/worksheets/_rels/sheet1.xml.rels"));
    sheetRels.insert(sheetRels.find("</Relationships>"),
                     "<Relationship Id=\"rId9\" Type=\"" + std::string(threadedCommentRelationshipType) +
                         "\" Target=\"../threadedComments/threadedComment1.xml\"/>");
    std::string workbookRels = testing::text(package.extract("xl/_rels/workbook.xml.rels"));
    workbookRels.insert(workbookRels.find("</Relationships>"), "<Relationship Id=\"rId9\" Type=\"" +
                                                                   std::string(personRelationshipType) +
                                                                   "\" Target=\"persons/person.xml\"/>");
    std::string types = testing::text(package.extract("[Content_Types].xml"));
    types.insert(types.find("</Types>"),
                 "<Override PartName=\"/xl/threadedComments/threadedComment1.xml\" ContentType=\"application/"
                 "vnd.ms-excel.threadedcomments+xml\"/><Override PartName=\"/xl/persons/person.xml\" ContentType=\"" +
                     std::string(personContentType) + "\"/>");
    // No relationship or override is added for the comments and VML parts: those rest on what the
    // fixture already declares.
    const auto rewritten = testing::rewritePackage(
        package, {{"xl/comments1.xml", declaration + commentsPartXML(notes)},
                  {"xl/drawings/vmlDrawing1.vml", VMLShapes::notesPartXML(notes)},
                  {"xl/threadedComments/threadedComment1.xml", declaration + written.xml},
                  {"xl/persons/person.xml", declaration + personListXML(persons.entries())},
                  {"xl/worksheets/_rels/sheet1.xml.rels", sheetRels},
                  {"xl/_rels/workbook.xml.rels", workbookRels},
                  {"[Content_Types].xml", types}});
    // A second read restores the threads and keeps only the cell's own note.
    const auto archive = razad::ZipArchive::open(rewritten);
    const auto personsRead = readPersons(archive.extract("xl/persons/person.xml"), "xl/persons/person.xml");
    // The view points into the temporary bytes of extract, which last until the end of this
    // statement. Kept in a variable of its own, the view would dangle.
    auto notesRead = readSheetNotes(archive.extract("xl/comments1.xml"), "xl/comments1.xml",
                                    razad::ByteView(archive.extract("xl/drawings/vmlDrawing1.vml")), "Trend");
    const auto threadsRead = importThreadedComments(archive.extract("xl/threadedComments/threadedComment1.xml"),
                                                    "xl/threadedComments/threadedComment1.xml", personsRead, "Trend");
    // B2's placeholder goes, but the note on C3 stays although a thread sits on the same cell: a
    // note is dropped for being a placeholder, not for sharing a cell with a thread.
    dropThreadPlaceholders(notesRead.notes, threadsRead.threads);
    EXPECT_EQ(notesRead.notes, (std::map<CellRef, razad::CellNote>{{CellRef{3, 3}, razad::CellNote("Ann's own note", "Ann")}}));
    ASSERT_EQ(threadsRead.threads.size(), 2u);
    EXPECT_EQ(threadsRead.threads.at(CellRef{2, 2}).author, "Ann");
    ASSERT_EQ(threadsRead.threads.at(CellRef{2, 2}).replies.size(), 1u);
    EXPECT_EQ(threadsRead.threads.at(CellRef{2, 2}).replies[0].author, "Bob");
    EXPECT_EQ(threadsRead.threads.at(CellRef{2, 2}).replies[0].text, "Yes & no");
    EXPECT_TRUE(threadsRead.threads.at(CellRef{2, 2}).replies[0].created);  // the time of the write
    EXPECT_EQ(threadsRead.threads.at(CellRef{3, 3}).text, "Second thread");
    // The checks above need no outside program; only those below open the package in LibreOffice.
    OB_REQUIRE_PEER(testing::hasLibreOffice(), "LibreOffice");
    const auto content = testing::libreOfficeContent(rewritten, "threads");
    ASSERT_TRUE(content);
    // The content is XML, so the texts are looked for in their escaped form.
    EXPECT_NE(content->find("[Threaded comment]"), std::string::npos) << *content;
    EXPECT_NE(content->find("Yes &amp; no"), std::string::npos) << *content;
    EXPECT_NE(content->find("Ann&apos;s own note"), std::string::npos) << *content;
}

TEST(XlsxThreadedComments, TheNotePlanningWritersKeepTheWritesPersons) {
    const auto& writers = attachedNoteWriters();
    CommentThread thread;
    thread.author = "Ann";
    thread.text = "t";
    thread.replies.push_back({"Bob", "r", std::nullopt});
    // This map goes from name to id, the reverse of what readPersons returns. The writer also
    // changes it: Ann's id is used as given, and Bob, met in the reply, is added with his derived
    // id, so a later write with the same map would name him alike.
    std::map<std::string, std::string> persons{{"Ann", "{X}"}};
    const auto [xml, placeholders] = writers.threadedCommentsXML({{CellRef{1, 1}, thread}}, persons);
    EXPECT_NE(xml.find("personId=\"{X}\""), std::string::npos);
    EXPECT_EQ(persons, (std::map<std::string, std::string>{{"Ann", "{X}"}, {"Bob", threadedCommentID("Bob")}}));
    ASSERT_EQ(placeholders.size(), 1u);
    EXPECT_TRUE(placeholders[0].second.isThreadedCommentPlaceholder());
    EXPECT_FALSE(writers.hasNonNoteShapes(razad::asBytes("<xml/>")));
    EXPECT_NE(writers.personListXML({{"{X}", "Ann"}}).find("displayName=\"Ann\""), std::string::npos);
}

}  // namespace
}  // namespace sheetxlsx
