#pragma once

#include "SheetXLSX/Writing/PartPlans.h"
#include "SheetXLSX/Writing/WarningSink.h"

#include "RazadUved/Container/Bytes.h"
#include "RazadUved/Model/Annotations.h"
#include "RazadUved/Model/CellAddress.h"

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace razad {
class Sheet;
class OpaquePart;
struct Relationship;
}  // namespace razad

namespace sheetxlsx::WorkbookWriter {

using NoteList = std::vector<std::pair<razad::CellRef, razad::CellNote>>;

// The note parts of a sheet written anew: the comments part and its note
// drawing, with the notes to write in cell order (the sheet's own notes and
// the placeholder notes of its threads), and the threaded-comments part
// when the sheet has threads.
struct CommentPlan {
    std::string commentsPath;
    std::string vmlPath;
    NoteList notes;
    std::optional<std::string> threadsPath;
    std::optional<std::string> threadsXML;
    bool operator==(const CommentPlan&) const = default;
};

// What planning asks of the note and thread writers, handed in so that the
// plans stand apart from them.
struct NoteWriters {
    // The threaded-comments text of the threads and one placeholder note per
    // thread; authors missing from `persons` (display name → person id) are added.
    std::function<std::pair<std::string, NoteList>(const std::vector<std::pair<razad::CellRef, razad::CommentThread>>&,
                                                   std::map<std::string, std::string>& persons)>
        threadedCommentsXML;
    // Whether a legacy drawing holds shapes other than cell notes.
    std::function<bool(razad::ByteView)> hasNonNoteShapes;
    // The persons part of (person id, display name) pairs.
    std::function<std::string(const std::vector<std::pair<std::string, std::string>>&)> personListXML;
};

struct NotePlans {
    std::map<std::size_t, CommentPlan> bySheet;  // a sheet without an entry writes no note parts of its own
    std::optional<std::string> personsPath;      // "xl/persons/person.xml" when threads were regenerated
    std::optional<std::string> personsXML;
};

// Per sheet, in order: a sheet whose notes and threads are those it was read
// with keeps its kept note parts untouched and gets no plan; any other sheet
// loses its source note parts (kept parts and taken paths) and, when it has
// notes or threads, gets a plan whose paths reuse the source ones where
// there were some. When threads were regenerated, a kept persons part that
// the workbook relationships name is dropped and a new one is planned.
// Never fails; a regenerated note drawing that held other shapes is a warning.
NotePlans planNotes(const std::vector<const razad::Sheet*>& sheets, const std::vector<SheetPlan>& sheetPlans,
                    bool keptSource, const std::map<std::string, std::string>& sourcePersons,
                    const std::vector<razad::Relationship>& workbookRelationships,
                    std::map<std::string, razad::OpaquePart>& keptParts, std::set<std::string>& takenPaths,
                    const NoteWriters& writers, WarningSink& warnings);

// Whether the note is the sheet's own: not a threaded comment's placeholder
// at a cell where the sheet was read with a thread.
bool isOwnNote(const razad::CellRef& cell, const razad::CellNote& note, const razad::Sheet& sheet);

}  // namespace sheetxlsx::WorkbookWriter
