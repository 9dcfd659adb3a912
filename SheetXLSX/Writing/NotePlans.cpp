/*
 * Decides for each sheet whether its notes and threads go back as they were read or are written
 * anew, and gathers the paths and texts of the new parts. For a changed sheet the source parts are
 * released first, then paths are allocated and thread placeholders are merged into the notes. The
 * map of persons is shared by all sheets, so the persons part is planned after the last of them.
 * The actual text comes from the functions in `writers`.
 */
#include "SheetXLSX/Writing/NotePlans.h"

#include "SheetXLSX/Reading/PartPaths.h"
#include "SheetXLSX/Writing/PackageLayout.h"

#include "RazadUved/IO/PreservationStore.h"
#include "RazadUved/IO/PreservationSummary.h"
#include "RazadUved/Sheet/Sheet.h"

#include <algorithm>
#include <tuple>

namespace sheetxlsx::WorkbookWriter {

namespace {

constexpr std::string_view threadedCommentRelationshipType =
    "http://schemas.microsoft.com/office/2017/10/relationships/threadedComment";

// The part the first relationship of that type (by suffix) points at.
std::optional<std::string> relationshipTargetPath(const std::vector<razad::Relationship>& relationships,
                                                  std::string_view typeSuffix, const std::string& folder) {
    for (const auto& relationship : relationships) {
        // Matching the ending accepts the relationship types of both the transitional and the
        // strict form of the format, whose URIs begin differently.
        if (std::string_view(relationship.type).ends_with(typeSuffix)) {
            return razad::resolvePartTarget(folder, relationship.target);
        }
    }
    return std::nullopt;
}

bool notesUnchanged(const razad::Sheet& sheet, const NoteList& notes,
                    const std::vector<std::pair<razad::CellRef, razad::CommentThread>>& threads) {
    std::map<razad::CellRef, razad::CellNote> source;
    for (const auto& [cell, note] : sheet.preserved.comments) {
        // Placeholders of threads are left out of the comparison, since the threads themselves are
        // compared below.
        if (isOwnNote(cell, note, sheet)) source.emplace(cell, note);
    }
    // Maps make the comparison independent of the order in which notes and threads are listed.
    const std::map<razad::CellRef, razad::CellNote> current(notes.begin(), notes.end());
    const std::map<razad::CellRef, razad::CommentThread> currentThreads(threads.begin(), threads.end());
    return current == source && currentThreads == sheet.preserved.threads;
}

std::string numbered(std::string_view stem, std::int64_t n, std::string_view extension) {
    return std::string(stem) + std::to_string(n) + std::string(extension);
}

}  // namespace

bool isOwnNote(const razad::CellRef& cell, const razad::CellNote& note, const razad::Sheet& sheet) {
    // Both conditions are needed: a note that looks like a placeholder, at a cell read without a
    // thread, counts as the sheet's own.
    return !(note.isThreadedCommentPlaceholder() && sheet.preserved.threads.contains(cell));
}

NotePlans planNotes(const std::vector<const razad::Sheet*>& sheets, const std::vector<SheetPlan>& sheetPlans,
                    bool keptSource, const std::map<std::string, std::string>& sourcePersons,
                    const std::vector<razad::Relationship>& workbookRelationships,
                    std::map<std::string, razad::OpaquePart>& keptParts, std::set<std::string>& takenPaths,
                    const NoteWriters& writers, WarningSink& warnings) {
    NotePlans plans;
    std::map<std::string, std::string> persons;  // display name → person id
    if (keptSource) {
        // When two ids carry one display name, the first in id order wins, as emplace does not
        // overwrite.
        for (const auto& [id, name] : sourcePersons) persons.emplace(name, id);
    }
    bool anyThreads = false;
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        const razad::Sheet& sheet = *sheets[i];
        const NoteList notes = sheet.cellNotes();
        const auto threads = sheet.cellThreads();
        const std::string folder(folderOf(sheetPlans[i].path));
        const std::vector<razad::Relationship> none;
        // Without a kept source the list is empty, so no source path is found and a sheet with
        // notes gets wholly new parts.
        const auto& relationships = keptSource ? sheet.preserved.relationships : none;
        const auto sourceComments = relationshipTargetPath(relationships, "/comments", folder);
        const auto sourceDrawing = relationshipTargetPath(relationships, "/vmlDrawing", folder);
        const auto sourceThreads = relationshipTargetPath(relationships, threadedCommentRelationshipType, folder);

        // Unchanged notes leave the kept parts and the worksheet's links to them as they came.
        if (sourceComments && notesUnchanged(sheet, notes, threads)) continue;

        // The source parts go before any path is allocated, which frees their paths for the new
        // parts.
        for (const auto* source : {&sourceComments, &sourceDrawing, &sourceThreads}) {
            if (!*source) continue;
            // Comparing addresses tells which of the three is at hand. The drawing has to be
            // looked into here, before it is erased below.
            if (source == &sourceDrawing && writers.hasNonNoteShapes) {
                if (const auto kept = keptParts.find(**source);
                    kept != keptParts.end() && writers.hasNonNoteShapes(kept->second.data())) {
                    warnings.add(WarningSink::Kind::dropped, WarningSink::Subject::objects, sheet.name,
                                 "legacy drawing shapes other than cell notes (form controls, buttons) were dropped: "
                                 "the part had to be regenerated for the notes");
                }
            }
            keptParts.erase(**source);
            takenPaths.erase(**source);
        }
        // A sheet whose notes were all removed ends here: its source parts are gone and it gets no
        // plan.
        if (notes.empty() && threads.empty()) continue;

        CommentPlan plan;
        plan.commentsPath = allocatePartPath(sourceComments, takenPaths,
                                             [](std::int64_t n) { return numbered("xl/comments/comment", n, ".xml"); });
        plan.vmlPath = allocatePartPath(sourceDrawing, takenPaths, [](std::int64_t n) {
            return numbered("xl/drawings/commentsDrawing", n, ".vml");
        });
        plan.notes = notes;
        if (!threads.empty()) {
            // `persons` grows from sheet to sheet, so an author already met keeps the same id in
            // later threads.
            auto [text, placeholders] = writers.threadedCommentsXML(threads, persons);
            std::set<razad::CellRef> noted;
            for (const auto& note : notes) noted.insert(note.first);
            for (auto& placeholder : placeholders) {
                // A cell that already has a note gets no placeholder beside it.
                if (!noted.contains(placeholder.first)) plan.notes.push_back(std::move(placeholder));
            }
            // The placeholders were appended at the end, so cell order has to be restored: notes
            // at A1 and C3 with a placeholder at B2 become A1, B2, C3.
            std::stable_sort(plan.notes.begin(), plan.notes.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            plan.threadsPath = allocatePartPath(sourceThreads, takenPaths, [](std::int64_t n) {
                return numbered("xl/threadedComments/threadedComment", n, ".xml");
            });
            plan.threadsXML = std::move(text);
            anyThreads = true;
        }
        // The key is the sheet's position in `sheets`, not a number taken from its path.
        plans.bySheet.emplace(i, std::move(plan));
    }

    // New threads need their people listed anew; otherwise a kept persons
    // part goes back as it came, with its relationship and content type.
    if (anyThreads) {
        if (keptSource) {
            const auto person = std::find_if(
                workbookRelationships.begin(), workbookRelationships.end(),
                [](const razad::Relationship& r) { return r.type == PackageLayout::personRelationshipType; });
            if (person != workbookRelationships.end()) {
                // The relationship belongs to the workbook, so its target is resolved from "xl"
                // and not from a worksheet's folder. The old part may lie at another path than the
                // new one and would otherwise remain beside it.
                const std::string path = razad::resolvePartTarget("xl", person->target);
                keptParts.erase(path);
                takenPaths.erase(path);
            }
        }
        std::vector<std::pair<std::string, std::string>> entries;  // (person id, display name) by display name
        // Persons read from a kept source stay listed even if no regenerated thread names them,
        // because the map was seeded with them.
        for (const auto& [name, id] : persons) entries.emplace_back(id, name);
        plans.personsXML = writers.personListXML(entries);
        plans.personsPath = "xl/persons/person.xml";
        // Marked as taken so that planning done later with the same set does not reuse the path.
        takenPaths.insert(*plans.personsPath);
    }
    return plans;
}

}  // namespace sheetxlsx::WorkbookWriter
