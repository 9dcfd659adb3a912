/*
 * Decides for one sheet whether its source note parts can stay as they are or must be written
 * anew. It compares the live notes and threads with those read, and otherwise picks paths and
 * builds the parts.
 */
#include "SheetXLSX/Comments/CommentPlanning.h"

#include "SheetXLSX/Comments/VMLShapes.h"
#include "SheetXLSX/Extensions/PartText.h"

namespace sheetxlsx {

CommentPartsPlan planCommentParts(const razad::Sheet& sheet, const SourceCommentParts& source,
                                  std::set<std::string>& taken, PersonDirectory& persons) {
    CommentPartsPlan plan;
    const auto notes = sheet.cellNotes();
    const auto threads = sheet.cellThreads();
    const auto& preserved = sheet.preserved;
    if (source.commentsPath) {
        // As read: the notes less the placeholders of threaded cells, and the threads.
        std::map<razad::CellRef, razad::CellNote> readNotes = preserved.comments;
        // Placeholders stand for threads and are not notes of the sheet, so leaving them in would
        // make an untouched sheet look changed.
        dropThreadPlaceholders(readNotes, preserved.threads);
        const std::map<razad::CellRef, razad::CellNote> liveNotes(notes.begin(), notes.end());
        const std::map<razad::CellRef, razad::CommentThread> liveThreads(threads.begin(), threads.end());
        if (liveNotes == readNotes && liveThreads == preserved.threads) {
            plan.keepSourceParts = true;
            return plan;
        }
    }
    if (source.vml) {
        if (auto warning = VMLShapes::droppedShapesWarning(*source.vml, sheet.name)) plan.warnings.push_back(*warning);
    }
    // Comes after the warning, so a sheet whose notes were all removed still reports the shapes
    // lost with its drawing.
    if (notes.empty() && threads.empty()) return plan;
    auto place = [&](const std::optional<std::string>& sourcePath, const std::string& stem, const std::string& extension) {
        std::string path = sourcePath ? *sourcePath : freeNumberedPartPath(stem, extension, taken);
        // Recording the path keeps a later sheet from being given the same number.
        taken.insert(path);
        return path;
    };
    plan.commentsPath = place(source.commentsPath, "xl/comments/comment", ".xml");
    plan.vmlPath = place(source.vmlPath, "xl/drawings/commentsDrawing", ".vml");
    NoteList planNotes(notes.begin(), notes.end());
    if (!threads.empty()) {
        auto written = threadedCommentsXML(threads, persons);
        plan.threadsXML = std::move(written.xml);
        plan.threadsPath = place(source.threadsPath, "xl/threadedComments/threadedComment", ".xml");
        // Placeholders are merged before both parts are written, so the comments and the drawing
        // cover the same cells.
        planNotes = commentPlanNotes(planNotes, written.placeholderNotes);
    }
    plan.commentsXML = commentsPartXML(planNotes);
    plan.vmlXML = VMLShapes::notesPartXML(planNotes);
    return plan;
}

}  // namespace sheetxlsx
