/*
 * Supplies the note planning with its writers as a table of callbacks, each forwarding to the
 * threaded comment or VML code. The table is built on first use and shared from then on.
 */
#include "SheetXLSX/Comments/AttachedNoteWriters.h"

#include "SheetXLSX/Comments/ThreadedComments.h"
#include "SheetXLSX/Comments/VMLShapes.h"

namespace sheetxlsx {
namespace {

WorkbookWriter::NoteWriters makeWriters() {
    WorkbookWriter::NoteWriters writers;
    writers.threadedCommentsXML = [](const std::vector<std::pair<razad::CellRef, razad::CommentThread>>& threads,
                                     std::map<std::string, std::string>& persons) {
        // The caller keys persons by name, the directory by id, so the map is turned round here
        // and back after writing.
        std::map<std::string, std::string> byID;
        for (const auto& [name, id] : persons) byID.emplace(id, name);
        PersonDirectory directory = PersonDirectory::fromPersons(byID);
        auto written = threadedCommentsXML(threads, directory);
        // `emplace` leaves names already present with their ids and adds only new authors.
        for (const auto& [id, name] : directory.entries()) persons.emplace(name, id);
        return std::pair<std::string, NoteList>(std::move(written.xml), std::move(written.placeholderNotes));
    };
    writers.hasNonNoteShapes = [](razad::ByteView vml) { return VMLShapes::hasNonNoteShapes(vml); };
    writers.personListXML = [](const std::vector<std::pair<std::string, std::string>>& persons) {
        return personListXML(persons);
    };
    return writers;
}

}  // namespace

const WorkbookWriter::NoteWriters& attachedNoteWriters() {
    static const WorkbookWriter::NoteWriters writers = makeWriters();
    return writers;
}

}  // namespace sheetxlsx
