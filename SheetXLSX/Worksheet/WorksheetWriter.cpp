/*
 * Turns one sheet of the model into a worksheet part plus the table, pivot, notes and drawing
 * parts attached to it. writeSheet gathers generated child elements beside working copies of the
 * kept fragments and relationships, prunes from those copies what it regenerates, and merges both
 * in schema order. The merged text is cut at a marker into head and tail, and the rows become a
 * callback that SheetPart::write runs between them. That callback borrows the grid, styles,
 * strings and warning sink, so these must outlive the write.
 */
#include "SheetXLSX/Worksheet/WorksheetWriter.h"

#include "SheetXLSX/Comments/Notes.h"
#include "SheetXLSX/Comments/VMLShapes.h"
#include "SheetXLSX/Extensions/ExtensionLists.h"
#include "SheetXLSX/Extensions/Sparklines.h"
#include "SheetXLSX/Extensions/X14ConditionalFormats.h"
#include "SheetXLSX/Pivots/PivotWriters.h"
#include "SheetXLSX/Reading/KeptElements.h"
#include "SheetXLSX/Reading/PartPaths.h"
#include "SheetXLSX/Worksheet/AutoFilter.h"
#include "SheetXLSX/Worksheet/ConditionalFormats.h"
#include "SheetXLSX/Worksheet/DataValidations.h"
#include "SheetXLSX/Worksheet/ElementText.h"
#include "SheetXLSX/Worksheet/KeptParts.h"
#include "SheetXLSX/Worksheet/SheetSettings.h"
#include "SheetXLSX/Worksheet/TablePart.h"
#include "SheetXLSX/Writing/NotePlans.h"
#include "SheetXLSX/Writing/PackageWriter.h"
#include "SheetXLSX/Writing/PartAssembly.h"
#include "SheetXLSX/Writing/WarningSink.h"
#include "SheetXLSX/Writing/WorkbookPart.h"
#include "SheetXLSX/Writing/WriterSupport.h"

#include "RazadUved/Sheet/Sheet.h"

#include <algorithm>
#include <array>

namespace sheetxlsx::WorkbookWriter {

// Neither head nor tail holds a sheetData tag, since the marker stood for the whole element. The
// rows callback therefore has to write that element, tags included.
void SheetPart::write(PieceBuffer& pieces) const {
    pieces.append(head);
    if (rows) rows(pieces);
    pieces.append(tail);
}

namespace {

using Kind = WarningSink::Kind;
using Subject = WarningSink::Subject;

// Stands in the body for the rows, which are written later straight into the entry.
const std::string sheetDataMarker = std::string(1, '\0') + "sheetData" + std::string(1, '\0');

std::string relationshipType(std::string_view suffix) { return std::string(officeRelationships) + std::string(suffix); }

// For optional elements, whose builders return empty text when there is nothing to say. Elements
// that are written in every case go through emplace_back directly.
void add(std::vector<GeneratedChild>& children, std::string name, std::string text) {
    if (!text.empty()) children.emplace_back(std::move(name), std::move(text));
}

// Widens the used range so that cells carrying only metadata are covered as well. A used range of
// B2:C3 and a metadata-only cell E1 give B1:E3. Without any cell the answer is A1:A1, and a single
// cell is written with both corners, as in D4:D4.
std::string dimensionRef(const razad::Table& table, const std::vector<razad::CellRef>& metadataOnly) {
    auto range = table.usedRange();
    for (const auto& ref : metadataOnly) {
        if (!range) {
            range = razad::CellRange::ofCell(ref);
            continue;
        }
        range =
            razad::CellRange{std::min(range->minRow, ref.row), std::min(range->minColumn, ref.column),
                             std::max(range->maxRow, ref.row), std::max(range->maxColumn, ref.column), std::nullopt};
    }
    if (!range) return "A1:A1";
    return razad::CellRef{range->minRow, range->minColumn}.a1Text() + ":" +
           razad::CellRef{range->maxRow, range->maxColumn}.a1Text();
}

// A kept filter element wins over the modelled filter; when the model no
// longer has a filter over the kept one's range, the change would be lost
// unseen.
bool keptFilterDiffers(const razad::Sheet& sheet, const std::vector<razad::XMLFragment>& fragments) {
    const auto kept = std::find_if(fragments.begin(), fragments.end(),
                                   [](const razad::XMLFragment& f) { return f.element == "autoFilter"; });
    if (kept == fragments.end()) return false;
    const std::string_view xml = kept->xml;
    const auto tagEnd = xml.find('>');
    // The search stops at the end of the start tag, so the ref of a nested element such as
    // sortState is not taken for the filter's. The leading space keeps out attributes whose names
    // merely end in ref.
    const auto at = xml.substr(0, tagEnd).find(" ref=\"");
    // A kept filter without a readable range cannot be matched to the model, so it counts as
    // different.
    if (at == std::string_view::npos) return true;
    // Skips the six characters of the search text, from the space to the opening quote.
    const auto start = at + 6;
    const auto end = xml.find('"', start);
    const auto ref = razad::CellRange::fromA1(xml.substr(start, end - start));
    // The kept range is parsed and printed again before comparing, so both sides are in the same
    // notation.
    return !sheet.autoFilter || !ref || ref->description() != sheet.autoFilter->description();
}

struct Link {
    razad::CellRef cell;
    razad::Hyperlink link;
};

// Picks one link per cell: the cell's own, else the first found on its text runs. Cells without
// either are skipped, and the links that lose out are summed into one warning for the whole sheet.
std::vector<Link> collectHyperlinks(const razad::Sheet& sheet, const razad::Table& table, WarningSink& warnings) {
    std::vector<Link> links;
    std::int64_t dropped = 0;
    for (const auto& [ref, cell] : table.cells()) {
        std::vector<razad::Hyperlink> runLinks;
        if (const auto& value = cell.value()) {
            if (const auto* runs = value->runs()) {
                for (const auto& run : *runs) {
                    if (run.hyperlink) runLinks.push_back(*run.hyperlink);
                }
            }
        }
        std::optional<razad::Hyperlink> own = cell.hyperlink();
        if (!own && !runLinks.empty()) own = runLinks.front();
        if (!own) continue;
        // Only links that differ from the chosen one are a loss. Runs linking to A, B and A in a
        // cell without its own link keep A and count one dropped.
        for (const auto& link : runLinks) dropped += link == *own ? 0 : 1;
        links.push_back({ref, *own});
    }
    if (dropped > 0) {
        warnings.add(Kind::degraded, Subject::other, sheet.name,
                     std::to_string(dropped) +
                         " link(s) on parts of a cell's text dropped: Excel holds one link per cell, and the first "
                         "was kept");
    }
    // Sorting by cell makes the element order, and the relationship ids handed out along it,
    // independent of how the table stores its cells.
    std::sort(links.begin(), links.end(), [](const Link& a, const Link& b) { return a.cell < b.cell; });
    return links;
}

// The baseline against which reportUnplanned compares the sheet's present notes. A placeholder
// note is left out when its thread was kept too, because the thread is compared separately. The
// comparison goes item by item, so order counts as well.
std::vector<std::pair<razad::CellRef, razad::CellNote>> notesAsRead(const razad::SheetPreservation& kept) {
    std::vector<std::pair<razad::CellRef, razad::CellNote>> out;
    for (const auto& [ref, note] : kept.comments) {
        if (note.isThreadedCommentPlaceholder() && kept.threads.contains(ref)) continue;
        out.emplace_back(ref, note);
    }
    return out;
}

// Notes and drawing objects of a sheet written without the package writer's
// plans: what the source's own parts do not carry unchanged is reported,
// never silently lost.
void reportUnplanned(const SheetWriteInputs& in,
                     const std::vector<std::pair<razad::CellRef, razad::CellNote>>& notes) {
    const auto& sheet = in.sheet;
    const auto& kept = sheet.preserved;
    const bool fromPackage = in.keptSource;
    auto warn = [&](Kind kind, std::string message) {
        in.warnings.add(kind, Subject::objects, sheet.name, std::move(message));
    };
    // Checked before the early return below, since pivot tables have plans of their own and
    // attachedPartsPlanned does not excuse a missing one.
    if (!sheet.pivotTables.empty() && in.pivots.empty()) {
        warn(Kind::dropped, std::to_string(sheet.pivotTables.size()) +
                                " pivot table(s) not written: no part was planned for them");
    }
    if (in.attachedPartsPlanned) return;

    const auto threads = sheet.cellThreads();
    // With no notes and no threads left there is nothing to report here; writeSheet then removes
    // the kept notes relationships itself.
    if (!in.comments && (!notes.empty() || !threads.empty())) {
        // Unchanged notes need no plan, because the source's own parts still carry them. The
        // four-iterator form of std::equal also compares lengths, so an added or removed thread
        // counts as a change.
        const bool unchanged =
            fromPackage && !kept.comments.empty() && notes == notesAsRead(kept) &&
            std::equal(threads.begin(), threads.end(), kept.threads.begin(), kept.threads.end(),
                       [](const auto& a, const auto& b) { return a.first == b.first && a.second == b.second; });
        if (!unchanged) {
            warn(Kind::dropped, std::to_string(notes.size() + threads.size()) +
                                    " note(s) and comment thread(s) not written: no notes part was planned for them");
        }
    }
    const bool hasObjects = !sheet.images.empty() || !sheet.charts.empty() || !sheet.shapes.empty();
    // Holds only if a source drawing exists and all three kinds of object equal what was read from
    // it.
    const bool objectsAsRead = fromPackage && kept.drawingPath && sheet.images == kept.images &&
                               sheet.charts == kept.charts && sheet.shapes == kept.shapes;
    if (!in.image && !objectsAsRead) {
        // This comes before the hasObjects test so that deletions are reported too: removing the
        // last picture leaves no objects, yet the old drawing would still be written back.
        if (fromPackage && kept.drawingPath) {
            warn(Kind::dropped,
                 "changes to the sheet's pictures, charts and shapes not written: the drawing is "
                 "written back as it was read");
        } else if (hasObjects) {
            warn(Kind::dropped, std::to_string(sheet.images.size() + sheet.charts.size() + sheet.shapes.size()) +
                                    " picture(s), chart(s) and shape(s) not written: no drawing was planned for them");
        }
    }
}

// The relationships of one worksheet: the kept ones first, ids unchanged,
// then each new one with the next free id.
class SheetRelationships {
public:
    // Every kept id is marked as used before any new one is given out, since kept fragments may
    // refer to those ids and they must not change meaning.
    explicit SheetRelationships(std::vector<razad::Relationship> kept) : list_(std::move(kept)) {
        for (const auto& relationship : list_) used_.insert(relationship.id);
        next_ = nextRelationshipNumber(list_);
    }
    // An id must count as used from the moment it is handed out, not from the later add call:
    // writeSheet takes the ids for comments and VML one after the other before adding either.
    std::string newID() { return newRelationshipID(used_, next_); }
    // The plan's id while it is free, else a new one.
    std::string planID(const std::string& planned) {
        // If the plan says rId3 and a kept relationship already has rId3, the new one gets another
        // id. Callers must therefore write the returned id into the XML, not the planned one.
        if (!planned.empty() && !used_.contains(planned)) {
            used_.insert(planned);
            return planned;
        }
        return newID();
    }
    // Does not check the id or mark it as used, so it has to come from newID or planID. External
    // targets get the target mode "External", without which the target would be read as a part
    // inside the package.
    void add(std::string id, std::string_view suffix, std::string target, bool external = false) {
        list_.push_back({std::move(id), relationshipType(suffix), std::move(target),
                         external ? std::optional<std::string>("External") : std::nullopt});
        written_ = true;
    }
    // For a type outside the office relationships namespace.
    std::vector<razad::Relationship>& list() {
        // The caller gets a reference it can append through, which cannot be observed here, so
        // asking for the list already counts as adding.
        written_ = true;
        return list_;
    }
    bool empty() const { return list_.empty(); }
    bool addedAny() const { return written_; }
    std::string xml() const { return relationshipsPartXML(list_); }

private:
    std::vector<razad::Relationship> list_;
    std::set<std::string> used_;
    std::int64_t next_ = 1;
    bool written_ = false;
};

// Puts the XML declaration in front, so the body must start at its root element and not bring a
// declaration of its own.
razad::Bytes partBytes(std::string_view body) {
    return razad::copyBytes(razad::asBytes(std::string(xmlDeclaration) + std::string(body)));
}

}  // namespace

// Pruning has to come before the relationships and attached parts are built, because new ids are
// chosen against the relationships that remain. The input sheet is not changed; the work is done
// on copies.
SheetPart writeSheet(const SheetWriteInputs& in) {
    const razad::Sheet& sheet = in.sheet;
    const bool fromPackage = in.keptSource;
    const auto& kept = sheet.preserved;
    WarningSink& warnings = in.warnings;

    // 1-3: grid, further tables, the owner of the sheet filter.
    const razad::Table& table = sheet.primaryTable();
    // Computed once and used both for the dimension and by the rows callback, so that the two
    // agree on which cells exist.
    auto metadataOnly = metadataOnlyCells(table, in.cellMetadata);
    if (sheet.tables.size() >= 2) {
        warnings.add(Kind::dropped, Subject::tables, sheet.name,
                     std::to_string(sheet.tables.size() - 1) +
                         " other table(s) not written: a worksheet holds a single grid (write .numbers to keep them)");
    }
    // The id of the table that takes over the sheet filter, if there is one. It suppresses the
    // worksheet's own autoFilter below and selects which table part receives the sheet's criteria.
    const auto owner = tableOwningAutoFilter(sheet, in.tables);

    std::vector<razad::XMLFragment> fragments = fromPackage ? kept.fragments : std::vector<razad::XMLFragment>{};
    std::vector<razad::Relationship> relationships =
        fromPackage ? kept.relationships : std::vector<razad::Relationship>{};
    if (!fromPackage && !kept.fragments.empty()) {
        // Kept XML only means something inside the package it came from.
        warnings.add(Kind::dropped, Subject::other, sheet.name,
                     std::to_string(kept.fragments.size()) +
                         " element(s) kept from the sheet's source file not written: the workbook no longer comes "
                         "from that xlsx package");
    }

    // 4-10: the head's elements and the rows' place.
    std::vector<GeneratedChild> children;
    // The order in this list is not the order in the file. Hyperlinks and table parts, for
    // example, are added before the page margins that precede them or follow them in the schema;
    // the merge at the end puts each in place.
    children.emplace_back("sheetPr", SheetSettings::sheetPropertiesXML(sheet));
    children.emplace_back("dimension", "<dimension ref=\"" + dimensionRef(table, metadataOnly) + "\"/>");
    children.emplace_back("sheetViews", SheetSettings::sheetViewsXML(sheet, in.isActiveSheet));
    children.emplace_back("sheetFormatPr", SheetSettings::sheetFormatXML(sheet));
    add(children, "cols", SheetSettings::columnsXML(table, in.styles));
    const auto links = collectHyperlinks(sheet, table, warnings);
    // The marker contains NUL characters, which XML does not allow, so it cannot be confused with
    // well-formed content when the document is cut.
    children.emplace_back("sheetData", sheetDataMarker);

    // 11-15: protection, filter, merges, conditional formats, validations.
    add(children, "sheetProtection", SheetSettings::sheetProtectionXML(sheet));
    add(children, "protectedRanges", SheetSettings::protectedRangesXML(sheet));
    add(children, "scenarios", SheetSettings::scenariosXML(sheet));
    // The filter goes into the owning table's part, so the kept worksheet element is removed
    // first. Left in, it would be written back beside the table's filter over the same range.
    if (owner && hasKeptAutoFilter(fragments)) {
        KeptParts::pruneFragments(fragments, "autoFilter");
        warnings.add(Kind::degraded, Subject::formatting, sheet.name,
                     "an unmodelled worksheet filter over a named table could not be merged; the table filter was "
                     "kept");
    }
    // The filter has one of three homes: the owning table's part, the kept element, or this
    // generated one. Testing for the other two keeps the worksheet from getting a second
    // autoFilter element.
    if (sheet.autoFilter && !owner && !hasKeptAutoFilter(fragments)) {
        const std::string start = "<autoFilter ref=\"" + sheet.autoFilter->description() + "\"";
        const auto inner = autoFilterXML(sheet.filterColumns, sheet.sortState, sheet.name, &warnings);
        children.emplace_back("autoFilter", inner.empty() ? start + "/>" : start + ">" + inner + "</autoFilter>");
    }
    if (!owner && keptFilterDiffers(sheet, fragments)) {
        warnings.add(Kind::degraded, Subject::formatting, sheet.name,
                     "the sheet's filter was changed, but the filter read from the file holds settings the model "
                     "cannot, and it is written back unchanged");
    }
    add(children, "mergeCells", SheetSettings::mergeCellsXML(table));
    // Filled by conditionalFormattingXML and used later for the extension list, so the rules must
    // be generated before that step.
    std::vector<X14ConditionalParts::Group> x14Groups;
    if (!sheet.conditionalFormatting.empty()) {
        // Kept rules win as a whole: no modelled rule is mixed with them, and the warning gives
        // the number of modelled formats that stay out.
        if (hasKeptConditionalFormatting(fragments)) {
            warnings.add(Kind::degraded, Subject::formatting, sheet.name,
                         std::to_string(sheet.conditionalFormatting.size()) +
                             " conditional format(s) not written: this sheet was read from a file whose own rules "
                             "the model could not say, and those are written back unchanged");
        } else {
            for (auto& text : conditionalFormattingXML(sheet.conditionalFormatting, in.styles,
                                                       in.sharedDifferentialStyleIDs, sheet.name, warnings,
                                                       x14Groups)) {
                // Each text becomes its own child under the same name, since a worksheet may hold
                // several conditionalFormatting elements.
                children.emplace_back("conditionalFormatting", std::move(text));
            }
        }
    }
    if (!sheet.dataValidations.empty()) {
        // Unlike conditional formatting, a worksheet may hold only one dataValidations element, so
        // the kept and the modelled one cannot stand side by side.
        if (hasKeptDataValidations(fragments)) {
            warnings.add(Kind::degraded, Subject::formatting, sheet.name,
                         std::to_string(sheet.dataValidations.size()) +
                             " data validation(s) not written: this sheet was read from a file that carries its own, "
                             "which is written back unchanged");
        } else {
            children.emplace_back("dataValidations", dataValidationsXML(sheet.dataValidations));
        }
    }

    // 16: kept copies of what is regenerated or was deleted.
    const auto notes = sheet.cellNotes();
    // True only when the source had notes and the model has none now. Without this case the kept
    // relationships would bring the deleted notes back.
    const bool notesDeleted = fromPackage && !kept.comments.empty() && notes.empty();
    if (in.comments || notesDeleted) {
        KeptParts::pruneNoteRelationships(relationships);
        // The legacyDrawing element refers to a relationship by id, so it has to go together with
        // the relationships pruned above; alone it would point at nothing.
        KeptParts::pruneFragments(fragments, "legacyDrawing");
    }
    // Independent of whether a new drawing follows: when the source drawing is replaced by none,
    // the old element and its relationships still have to go.
    if (in.image && in.image->replacesSourceDrawing) {
        KeptParts::pruneDrawingRelationships(relationships);
        KeptParts::pruneFragments(fragments, "drawing");
    }
    reportUnplanned(in, notes);

    // 17: the extension list: the kept one less what is regenerated, plus the new.
    std::vector<std::string_view> removals;
    std::vector<std::string> extensions;
    const auto& keptSparklines = fromPackage ? kept.sparklines : std::vector<razad::SparklineGroup>{};
    // Equal sparklines leave the kept extension untouched. A change removes it and adds a new one,
    // and deleting all sparklines removes it without a successor. For a sheet that is not from the
    // package the kept side is empty, so any sparkline counts as new.
    if (sheet.sparklines != keptSparklines) {
        removals.push_back(sparklineExtensionURI);
        if (!sheet.sparklines.empty()) extensions.push_back(sparklineExtensionXML(sheet.sparklines, sheet.name));
    }
    // Kept rules keep their extension, since the two belong together. Otherwise the old extension
    // is removed even when the sheet has no rules any more, so that none outlives the rules it
    // belonged to.
    if (!hasKeptConditionalFormatting(fragments)) {
        removals.push_back(conditionalFormattingExtensionURI);
        if (!x14Groups.empty()) extensions.push_back(X14ConditionalParts::extensionXML(x14Groups));
        if (fromPackage && kept.unmatchedConditionalExtensions > 0) {
            warnings.add(Kind::dropped, Subject::formatting, sheet.name,
                         std::to_string(kept.unmatchedConditionalExtensions) +
                             " conditional format(s) of Excel 2010's extension dropped: the rules were regenerated, "
                             "and those had no 2007 form the model could carry");
        }
    }
    if (!removals.empty() || !extensions.empty()) {
        std::optional<razad::XMLFragment> extensionList;
        // Copied before the prune below, because the pointer leads into the fragments, which are
        // about to change. The list is taken out, edited and put back as a single element.
        if (const auto* first = keptExtensionList(fragments)) extensionList = *first;
        KeptParts::pruneFragments(fragments, "extLst");
        for (const auto uri : removals) {
            // Tested again on each round, as removing one extension may leave no list for the next
            // to work on.
            if (extensionList) extensionList = removeExtElements(uri, *extensionList);
        }
        if (!extensions.empty()) {
            // New extensions join what is left of the kept list. If there are none, the next
            // branch puts the remainder back, and if nothing remains either, no extLst is written.
            fragments.push_back(spliceExtLst(extensions, extensionList));
        } else if (extensionList) {
            fragments.push_back(*extensionList);
        }
    }

    // 18: relationships and attached parts.
    SheetPart part;
    // Taken after pruning, so it tells whether any source relationship survives.
    const bool keptRelationshipsRemain = !relationships.empty();
    // Passes a copy on purpose: the page setup further down still needs the kept relationships by
    // themselves.
    SheetRelationships rels(relationships);
    // Relationship targets are worked out relative to this folder, so it must be the one the
    // worksheet is written to: the source part's folder if there is one, else the usual worksheet
    // folder.
    const std::string folder = fromPackage && kept.partPath ? std::string(folderOf(*kept.partPath)) : "xl/worksheets";
    if (!links.empty()) {
        std::string xml = "<hyperlinks>";
        for (const auto& [cell, link] : links) {
            xml += "<hyperlink";
            element::raw(xml, "ref", cell.a1Text());
            // An internal link needs only the location attribute and no relationship. An external
            // one puts its target into a relationship and refers to it by r:id, with location left
            // for the place inside that target.
            if (link.isInternal) {
                element::text(xml, "location", link.target);
            } else {
                const auto id = rels.newID();
                element::raw(xml, "r:id", id);
                rels.add(id, "/hyperlink", link.target, true);
                element::text(xml, "location", link.locationInTarget);
            }
            element::text(xml, "display", link.display);
            element::text(xml, "tooltip", link.tooltip);
            xml += "/>";
        }
        children.emplace_back("hyperlinks", xml + "</hyperlinks>");
    }
    if (!in.tables.empty()) {
        const SheetFilter sheetFilter{sheet.filterColumns, sheet.sortState};
        std::string xml = "<tableParts count=\"" + std::to_string(in.tables.size()) + "\">";
        for (const auto& plan : in.tables) {
            // The id is settled before the element and the relationship are written, so both carry
            // the same one even when the plan's id was taken.
            const auto id = rels.planID(plan.relationshipId);
            xml += "<tablePart r:id=\"" + id + "\"/>";
            rels.add(id, "/table", relationshipTarget(plan.path, folder));
            // Only the owning table gets the sheet's filter; the others receive null and write
            // just their own.
            const bool owns = owner && *owner == plan.id;
            part.parts.emplace_back(plan.path, partBytes(tablePartXML(plan.table, plan.id, sheet.name,
                                                                      owns ? &sheetFilter : nullptr, warnings)));
        }
        children.emplace_back("tableParts", xml + "</tableParts>");
    }
    // No child element is added for a pivot table: in this format the relationship alone ties it
    // to the worksheet.
    for (const auto& plan : in.pivots) {
        const auto id = rels.planID(plan.relationshipId);
        rels.add(id, "/pivotTable", relationshipTarget(plan.path, folder));
        part.parts.emplace_back(plan.path, partBytes(pivotTableDefinitionXML(plan.pivot, plan.cacheId)));
        // This relationship belongs to the pivot part's own list, which has a single entry, so the
        // fixed id cannot clash with the worksheet's. Its target is relative to the pivot part's
        // folder, not the worksheet's.
        const razad::Relationship cache{"rId1", relationshipType("/pivotCacheDefinition"),
                                        relationshipTarget(plan.cacheDefinitionPath, folderOf(plan.path)),
                                        std::nullopt};
        part.parts.emplace_back(relationshipsPartPath(plan.path), partBytes(relationshipsPartXML({cache})));
    }
    // Notes take two parts, the text and the VML shapes. Only the VML one is named by an element,
    // legacyDrawing; the comments part is found through its relationship.
    if (in.comments) {
        const auto commentsID = rels.newID();
        const auto drawingID = rels.newID();
        rels.add(commentsID, "/comments", relationshipTarget(in.comments->commentsPath, folder));
        rels.add(drawingID, "/vmlDrawing", relationshipTarget(in.comments->vmlPath, folder));
        children.emplace_back("legacyDrawing", "<legacyDrawing r:id=\"" + drawingID + "\"/>");
        part.parts.emplace_back(in.comments->commentsPath, partBytes(commentsPartXML(in.comments->notes)));
        part.parts.emplace_back(in.comments->vmlPath,
                                razad::copyBytes(razad::asBytes(VMLShapes::notesPartXML(in.comments->notes))));
        // Threads come in addition to the plain notes and need both path and text. Their
        // relationship type lies outside the office namespace that add puts in front, so the entry
        // is appended through list().
        if (in.comments->threadsPath && in.comments->threadsXML) {
            const auto threadsID = rels.newID();
            rels.list().push_back({threadsID, std::string(KeptParts::threadedCommentRelationshipType),
                                   relationshipTarget(*in.comments->threadsPath, folder), std::nullopt});
            part.parts.emplace_back(*in.comments->threadsPath, partBytes(*in.comments->threadsXML));
        }
    }
    if (in.image && in.image->newDrawing) {
        const auto& [path, drawing, drawingRels] = *in.image->newDrawing;
        const auto id = rels.newID();
        rels.add(id, "/drawing", relationshipTarget(path, folder));
        children.emplace_back("drawing", "<drawing r:id=\"" + id + "\"/>");
        part.parts.emplace_back(path, partBytes(drawing));
        part.parts.emplace_back(relationshipsPartPath(path), razad::copyBytes(razad::asBytes(drawingRels)));
    }
    // The replaced drawing is tested separately because pruning may have emptied the list with
    // nothing added since; the relationships are then still set, as an empty list.
    if (keptRelationshipsRemain || rels.addedAny() || !in.pivots.empty() ||
        (in.image && in.image->replacesSourceDrawing)) {
        part.rels = rels.xml();
    }

    // 19: the print settings.
    add(children, "printOptions", SheetSettings::printOptionsXML(sheet));
    children.emplace_back("pageMargins", SheetSettings::pageMarginsXML(sheet));
    // Receives the kept relationships after pruning, not the new ones, along with the id the
    // source's page setup used. Without a package source there is no such id.
    add(children, "pageSetup",
        SheetSettings::pageSetupXML(sheet, fromPackage ? kept.pageSetupRelationshipId : std::nullopt, relationships));
    add(children, "headerFooter", SheetSettings::headerFooterXML(sheet));
    add(children, "rowBreaks", SheetSettings::rowBreaksXML(sheet));
    add(children, "colBreaks", SheetSettings::columnBreaksXML(sheet));

    // 20-22: the root, the body in schema order, split around the rows.
    const std::map<std::string, std::string> generated{{"xmlns", std::string(spreadsheetNamespace)},
                                                       {"xmlns:r", std::string(officeRelationships)}};
    // The root must declare the r prefix, because the hyperlinks, table parts and drawings
    // generated above use r:id. Source root attributes are passed on only while the sheet still
    // belongs to its package.
    const std::string document =
        "<worksheet" +
        rootAttributesXML(fromPackage ? kept.rootAttributes : std::map<std::string, std::string>{}, generated) + ">" +
        mergeChildElementsInOrder(children, fragments, worksheetChildOrder) + "</worksheet>";
    // The marker was added as a child unconditionally, so the search relies on finding it. Head
    // ends just before it and tail starts just after it, so the marker itself never reaches the
    // file.
    const auto marker = document.find(sheetDataMarker);
    part.head = document.substr(0, marker);
    part.tail = document.substr(marker + sheetDataMarker.size());

    // The grid is borrowed, not copied: the package writer runs the step
    // within the same save, while the workbook it was handed stays alive.
    part.rows = [&table, &styles = in.styles, metadata = in.cellMetadata, &warnings, name = sheet.name,
                 epoch = in.epoch, &strings = in.strings, metadataOnly](PieceBuffer& pieces) {
        // Runs after writeSheet has returned. The list of metadata-only cells is local to it and
        // so is captured by value, while the table, styles, strings and warnings are references to
        // the caller's objects.
        writeSheetData(pieces, table, styles, metadata, warnings, name, epoch, strings, metadataOnly);
    };
    return part;
}

// Tells whether some cell holds text of the kind that calls for shared strings, stopping at the
// first one found. Plain and rich text both count.
bool sheetUsesSharedStrings(const razad::Sheet& sheet) {
    // A sheet kept as foreign answers no without its cells being looked at.
    if (sheet.preserved.foreignSheet) return false;
    auto isText = [](const razad::CellValue& value) {
        return value.kind() == razad::CellValue::Kind::text || value.kind() == razad::CellValue::Kind::richText;
    };
    for (const auto& [ref, cell] : sheet.cellStorage()) {
        const auto& value = cell.value();
        if (!value) continue;
        if (isText(*value)) return true;
        const auto* formula = value->formulaExpr();
        const auto* cached = value->cachedValue();
        // A formula counts only if its cached value is text and cachedOnlyReason gives a reason
        // for it. A formula with cached text but no such reason does not, and the search goes on.
        if (formula && cached && isText(*cached) && cachedOnlyReason(*formula)) return true;
    }
    return false;
}

}  // namespace sheetxlsx::WorkbookWriter
