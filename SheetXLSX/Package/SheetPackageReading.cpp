// One sheet of a package: its part, the parts that hang from it, or the whole
// part kept when it is no worksheet or the read leaves it out.
#include "SheetXLSX/Package/SheetReadContext.h"

#include "RazadUved/Container/OperationCancellation.h"
#include "RazadUved/Container/ZipEntryStream.h"
#include "RazadUved/IO/SheetError.h"
#include "RazadUved/IO/SheetPreservation.h"
#include "RazadUved/XML/SAXDriver.h"
#include "RazadUved/XML/UTF8Text.h"
#include "SheetXLSX/Package/PartExtraction.h"
#include "SheetXLSX/Reading/PartPaths.h"
#include "SheetXLSX/Reading/SheetParser.h"
#include "SheetXLSX/Reading/TablePart.h"

#include <algorithm>
#include <iterator>

namespace sheetxlsx {

using razad::ConversionWarning;
using razad::Relationship;
using razad::SheetError;

namespace {

using Kind = ConversionWarning::Kind;
using Subject = ConversionWarning::Subject;

ConversionWarning sheetWarning(Kind kind, Subject subject, const std::string& sheet, std::string message) {
    return ConversionWarning{kind, subject, sheet, std::nullopt, std::move(message), std::nullopt};
}

// "what lies past column XFD or row 1,048,576 was dropped, as no sheet has
// room for it: XFE1, row 1048577, … (5 in all)".
ConversionWarning pastGridWarning(const std::string& sheet, const SheetParser& parser) {
    std::string message = "what lies past column XFD or row 1,048,576 was dropped, as no sheet has room for it: ";
    for (std::size_t i = 0; i < parser.droppedPastGridNames.size(); ++i) {
        if (i > 0) message += ", ";
        message += parser.droppedPastGridNames[i];
    }
    if (parser.droppedPastGrid > std::int64_t(parser.droppedPastGridNames.size()))
        message += ", \u2026 (" + std::to_string(parser.droppedPastGrid) + " in all)";
    return sheetWarning(Kind::dropped, Subject::other, sheet, std::move(message));
}

bool typeEndsWith(const Relationship& r, std::string_view suffix) { return std::string_view(r.type).ends_with(suffix); }

// A whole sheet part kept as it came, without cells.
void keepForeign(razad::Sheet& sheet, const std::string& path, const Relationship& relationship, std::string root,
                 const SheetReadContext& context, razad::Bytes body) {
    razad::ForeignSheet foreign;
    foreign.root = std::move(root);
    foreign.relationshipType = relationship.type;
    const auto contentType = context.contentTypes.find(path);
    foreign.contentType = contentType != context.contentTypes.end() ? contentType->second
                                                                    : std::string(worksheetContentType);
    foreign.body = std::move(body);
    sheet.preserved.foreignSheet = std::move(foreign);
}

void readTables(razad::Sheet& sheet, const std::vector<Relationship>& rels, const std::string& folder,
                SheetReadContext::Result& result, const SheetReadContext& context) {
    for (const Relationship& r : relationshipsWithTypeSuffix(rels, "/table")) {
        const std::string path = resolvePartPath(r.target, folder);
        const auto bytes = extractOptionalPart(context.zip, path);
        if (!bytes) continue;
        result.consumed.insert(path);
        result.consumed.insert(relationshipsPartPath(path));
        TablePartParser parser;
        try {
            razad::SAXDriver::parse(*bytes, path, parser);
        } catch (...) {
            passOnWhatIsNoFaultOfThePart();
            // What was read before the fault counts.
        }
        if (!parser.table) continue;
        for (const auto& [column, function] : parser.unknownTotalsRowFunctions) {
            result.warnings.push_back(sheetWarning(
                Kind::dropped, Subject::tables, sheet.name,
                "table \"" + parser.table->name + "\": totals-row function \"" + function + "\" of column \"" +
                    column + "\" is not one the schema names and was dropped"));
        }
        parser.table->partPath = path;
        parser.table->relationshipId = r.id;
        sheet.structuredTables.push_back(std::move(*parser.table));
    }
    if (!sheet.autoFilter && sheet.structuredTables.size() == 1 && sheet.structuredTables[0].autoFilter) {
        const razad::StructuredTable& table = sheet.structuredTables[0];
        sheet.autoFilter = table.autoFilter;
        sheet.filterColumns = table.filterColumns;
        sheet.sortState = table.autoFilterSortState;
    }
}

void readPivotTables(razad::Sheet& sheet, const std::vector<Relationship>& rels, const std::string& folder,
                     SheetReadContext::Result& result, const SheetReadContext& context) {
    const auto& reader = context.extensions->readPivotTable;
    if (!reader) return;
    for (const Relationship& r : relationshipsWithTypeSuffix(rels, "/pivotTable")) {
        const std::string path = resolvePartPath(r.target, folder);
        const auto bytes = extractOptionalPart(context.zip, path);
        if (!bytes) continue;
        result.consumed.insert(path);
        result.consumed.insert(relationshipsPartPath(path));
        PackageExtensions::PivotTableRead read;
        try {
            read = reader(*bytes, path);
        } catch (...) {
            passOnWhatIsNoFaultOfThePart();
            result.warnings.push_back(sheetWarning(Kind::dropped, Subject::objects, sheet.name,
                                                   path + " could not be parsed; the pivot table it describes was skipped"));
            continue;
        }
        if (!read.table) {
            result.warnings.push_back(sheetWarning(Kind::dropped, Subject::objects, sheet.name,
                                                   path + " holds no pivot table definition; it was skipped"));
            continue;
        }
        read.table->partPath = path;
        read.table->relationshipId = r.id;
        if (read.cacheId) {
            const auto cache = context.pivotCaches.find(*read.cacheId);
            if (cache != context.pivotCaches.end()) read.table->cache = cache->second;
        }
        sheet.pivotTables.push_back(std::move(*read.table));
    }
}

// Notes and comment threads, each one cell of the limit, asked as it is
// read. A part that names no part of the package has nothing to read; one
// that cannot be read (past the size read whole, damaged) loses its notes or
// threads, and the sheet says so.
void readNotesAndThreads(razad::Sheet& sheet, const std::vector<Relationship>& rels, const std::string& folder,
                         SheetReadContext::Result& result, const SheetReadContext& context,
                         razad::CellAllowance& allowance, std::int64_t& dropped) {
    const PackageExtensions& extensions = *context.extensions;
    const std::function<bool()> admit = [&allowance] { return allowance.admit(); };
    const auto lost = [&](const std::string& path, const char* what) {
        result.warnings.push_back(sheetWarning(Kind::dropped, Subject::objects, sheet.name,
                                               path + " could not be read; the sheet's " + what + " were dropped"));
    };
    if (extensions.readNotes) {
        if (const auto comments = relationshipWithTypeSuffix(rels, "/comments")) {
            const std::string path = resolvePartPath(comments->target, folder);
            if (context.zip.find(path)) {
                std::optional<razad::Bytes> shapes;
                if (const auto vml = relationshipWithTypeSuffix(rels, "/vmlDrawing")) {
                    shapes = extractOptionalPart(context.zip, resolvePartPath(vml->target, folder));
                }
                std::map<razad::CellRef, razad::CellNote> notes;
                try {
                    auto read = extensions.readNotes(wholePartFeed(context.zip, path), shapes, path, sheet.name, admit);
                    notes = std::move(read.notes);
                    dropped += read.refused;
                    for (auto& warning : read.warnings) result.warnings.push_back(std::move(warning));
                } catch (...) {
                    passOnWhatIsNoFaultOfThePart();
                    lost(path, "notes");
                }
                for (const auto& [ref, note] : notes) {
                    razad::Cell cell = sheet.cell(ref.row, ref.column).value_or(razad::Cell());
                    cell.setNote(note);
                    sheet.modifyPrimaryTable([&, at = ref](razad::Table& t) { t.setCell(cell, at); });
                }
                sheet.preserved.comments = std::move(notes);
            }
        }
    }
    if (extensions.readThreads) {
        if (const auto threads = threadedCommentsRelationship(rels)) {
            const std::string path = resolvePartPath(threads->target, folder);
            if (context.zip.find(path)) {
                std::map<razad::CellRef, razad::CommentThread> read;
                try {
                    auto threadsRead = extensions.readThreads(wholePartFeed(context.zip, path), path, context.persons,
                                                              sheet.name, admit);
                    read = std::move(threadsRead.threads);
                    dropped += threadsRead.refused;
                    for (auto& warning : threadsRead.warnings) result.warnings.push_back(std::move(warning));
                } catch (...) {
                    passOnWhatIsNoFaultOfThePart();
                    lost(path, "comment threads");
                }
                for (const auto& [ref, thread] : read) {
                    razad::Cell cell = sheet.cell(ref.row, ref.column).value_or(razad::Cell());
                    cell.setThread(thread);
                    if (cell.note() && cell.note()->isThreadedCommentPlaceholder()) cell.setNote(std::nullopt);
                    sheet.modifyPrimaryTable([&, at = ref](razad::Table& t) { t.setCell(cell, at); });
                }
                sheet.preserved.threads = std::move(read);
            }
        }
    }
}

// The drawing's objects, each one cell of the limit, asked as it is read,
// and its pictures from the parts the package read shares. A drawing that
// names no part has nothing to read; one whose part cannot be read (past the
// size read whole, damaged) or parsed is kept as it came, and the sheet says
// so.
void readDrawing(razad::Sheet& sheet, const std::vector<Relationship>& rels, const std::string& folder,
                 SheetReadContext::Result& result, const SheetReadContext& context, razad::CellAllowance& allowance,
                 std::int64_t& dropped) {
    const auto& reader = context.extensions->readDrawing;
    const auto drawing = relationshipWithTypeSuffix(rels, "/drawing");
    if (!reader || !drawing) return;
    const std::string path = resolvePartPath(drawing->target, folder);
    if (!context.zip.find(path)) return;
    PackageExtensions::DrawingRead read;
    try {
        read = reader(wholePartFeed(context.zip, path), path, readRelationships(context.zip, path), sheet, context.zip,
                      context.parts, [&allowance] { return allowance.admit(); });
    } catch (...) {
        passOnWhatIsNoFaultOfThePart();
        ConversionWarning warning = sheetWarning(
            Kind::degraded, Subject::objects, sheet.name,
            "the sheet's drawing could not be read (" + path + "); its pictures and charts are carried as bytes only");
        warning.context = ConversionWarning::Context{ConversionWarning::Code::drawingUnreadable(), path, std::nullopt,
                                                     ConversionWarning::Preservation::preserved};
        result.warnings.push_back(std::move(warning));
        return;
    }
    dropped += read.refused;
    sheet.preserved.images = read.images;
    sheet.preserved.charts = read.charts;
    sheet.preserved.shapes = read.shapes;
    sheet.images.insert(sheet.images.begin(), read.images.begin(), read.images.end());
    sheet.charts.insert(sheet.charts.begin(), read.charts.begin(), read.charts.end());
    sheet.shapes.insert(sheet.shapes.begin(), read.shapes.begin(), read.shapes.end());
    sheet.drawingInfo = std::move(read.info);
    sheet.preserved.drawingPath = path;
    sheet.preserved.drawingParts = std::move(read.referencedParts);
    sheet.preserved.drawingUnmodelled = std::move(read.unmodelled);
    for (auto& warning : read.warnings) result.warnings.push_back(std::move(warning));
}

}  // namespace

std::optional<std::string> rootElementName(razad::ByteView bytes) {
    const std::size_t size = std::min<std::size_t>(bytes.size(), 4096);
    if (razad::firstInvalidUTF8(bytes.data(), size)) return std::nullopt;
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), size);
    std::size_t at = 0;
    while (true) {
        const std::size_t open = text.find('<', at);
        if (open == std::string_view::npos) return std::nullopt;
        if (open + 1 < text.size() && (text[open + 1] == '?' || text[open + 1] == '!')) {
            const std::size_t close = text.find('>', open);
            if (close == std::string_view::npos) return std::nullopt;
            at = close + 1;
            continue;
        }
        std::size_t end = open + 1;
        while (end < text.size() && text[end] != '>' && text[end] != '/' && text[end] != ' ' && text[end] != '\t' &&
               text[end] != '\n' && text[end] != '\r') {
            ++end;
        }
        if (end == open + 1) return std::nullopt;
        return std::string(text.substr(open + 1, end - open - 1));
    }
}

void refuseSharedAttachedParts(const std::vector<WorkbookXMLParser::SheetInfo>& sheets,
                               const SheetReadContext& context) {
    // Read once per relationship: a sheet naming one of these twice reads it twice.
    static constexpr std::string_view perRelationship[] = {"/table", "/pivotTable"};
    static constexpr std::string_view perSheet[] = {"/comments", "/drawing", "/vmlDrawing"};
    std::map<std::string, const std::string*> namedBy;  // part path -> the sheet naming it
    // Whether the part is named for the first time.
    const auto claim = [&](const std::string& path, const std::string& sheet, bool repeatable) {
        const auto [first, added] = namedBy.emplace(path, &sheet);
        if (added) return true;
        if (first->second == &sheet) {
            if (repeatable) return false;
            throw SheetError::malformedPart(context.workbookPath, "sheet \"" + sheet + "\" names the part " + path +
                                                                      " twice: each needs a part of its own");
        }
        throw SheetError::malformedPart(context.workbookPath, "sheets \"" + *first->second + "\" and \"" + sheet +
                                                                  "\" name the same part " + path +
                                                                  ": every sheet needs parts of its own");
    };
    for (std::size_t i = 0; i < sheets.size() && i < context.sheetParts.size(); ++i) {
        const std::optional<SheetPart>& part = context.sheetParts[i];
        if (!part || !typeEndsWith(part->relationship, "/worksheet") || !context.zip.find(part->path)) continue;
        const std::string& sheet = sheets[i].name;
        const std::string folder(folderOf(part->path));
        for (const Relationship& r : readRelationships(context.zip, part->path)) {
            if (r.targetMode == "External") continue;
            const bool once = std::any_of(std::begin(perRelationship), std::end(perRelationship),
                                          [&](std::string_view type) { return typeEndsWith(r, type); });
            const bool threads = r.type == threadedCommentRelationshipType;
            if (!once && !threads &&
                std::none_of(std::begin(perSheet), std::end(perSheet),
                             [&](std::string_view type) { return typeEndsWith(r, type); }))
                continue;
            const std::string path = resolvePartPath(r.target, folder);
            if (path.empty()) continue;
            // The reader takes the first relationship of a kind read once per sheet.
            if (!claim(path, sheet, !once) || !typeEndsWith(r, "/drawing") || !context.zip.find(path)) continue;
            const std::string drawingFolder(folderOf(path));
            for (const Relationship& chart : relationshipsWithTypeSuffix(readRelationships(context.zip, path), "/chart")) {
                if (chart.targetMode == "External") continue;
                if (const std::string chartPath = resolvePartPath(chart.target, drawingFolder); !chartPath.empty())
                    claim(chartPath, sheet, false);
            }
        }
    }
}

void readSheetPart(std::int64_t index, const WorkbookXMLParser::SheetInfo& info, SheetReadContext::Result& result,
                   const SheetReadContext& context) {
    const std::optional<SheetPart>& part = context.sheetParts.at(static_cast<std::size_t>(index));
    if (!part) throw SheetError::malformedPart(context.workbookPath, "sheet " + info.name + " has no relationship");
    const Relationship* relationship = &part->relationship;
    const std::string& path = part->path;
    const razad::ZipArchive::Entry* entry = context.zip.find(path);
    if (!entry) throw SheetError::malformedPart(path, "sheet part missing");
    const std::string folder(folderOf(path));
    const std::vector<Relationship> rels = readRelationships(context.zip, path);
    result.consumed.insert(path);
    result.consumed.insert(relationshipsPartPath(path));

    const bool selected = !context.options.sheets || context.options.sheets->includes(info.name, index);
    const bool isWorksheet = typeEndsWith(*relationship, "/worksheet");
    if (!isWorksheet || !selected) {
        razad::Bytes body = extractPart(context.zip, path);
        razad::Sheet sheet(info.name);
        sheet.state = info.state;
        sheet.preserved.partPath = path;
        sheet.preserved.relationshipId = relationship->id;
        sheet.preserved.sheetId = info.sheetId;
        if (isWorksheet) {
            sheet.preserved.relationships = rels;
            keepForeign(sheet, path, *relationship, "worksheet", context, std::move(body));
            sheet.preserved.isUnread = true;
            result.warnings.push_back(sheetWarning(
                Kind::degraded, Subject::sheets, info.name,
                "the sheet was not read (left out by ReadOptions.sheets); it has no cells here and is written back "
                "to .xlsx exactly as it arrived"));
        } else {
            sheet.preserved.relationships = withoutRelationshipTypes(rels, {"/hyperlink"});
            std::string root = rootElementName(body).value_or("sheet");
            keepForeign(sheet, path, *relationship, std::move(root), context, std::move(body));
            result.warnings.push_back(sheetWarning(
                Kind::degraded, Subject::objects, info.name,
                sheet.preserved.foreignSheet->kindPhrase() +
                    " has no grid the model can read; it has no cells here and is written back to .xlsx exactly as "
                    "it arrived"));
        }
        result.sheet = std::move(sheet);
        return;
    }

    SheetParser parser(info.name, context.sst, context.phonetics, *context.styles, context.epoch,
                       context.options.formulaCells == razad::FormulaCellReading::cachedValues, rels);
    parser.partSize = entry->uncompressedSize;
    if (context.sstIndices) parser.sharedStringIndices = &*context.sstIndices;
    if (context.cellBudget) parser.budget = [budget = context.cellBudget] { return budget->takeChunk(); };
    try {
        parsePartPieces(context.zip, path, parser);
    } catch (...) {
        if (!parser.stoppedAtCellLimit) {
            if (context.cellBudget) context.cellBudget->giveBack(parser.allowance);
            throw;
        }
        result.warnings.push_back(razad::cellLimitWarning(info.name, context.cellBudget->limit()));
    }
    if (context.cellBudget) {
        context.cellBudget->giveBack(parser.allowance);
        parser.allowance = 0;
    }
    if (parser.droppedPastGrid > 0) result.warnings.push_back(pastGridWarning(info.name, parser));
    using CellsWarning = razad::ConversionWarning (*)(const std::string&, std::int64_t, const std::vector<std::string>&);
    const auto cells = [&](std::int64_t count, const std::vector<std::string>& names, CellsWarning warning) {
        if (count > 0) result.warnings.push_back(warning(info.name, count, names));
    };
    cells(parser.numbersPastLargest, parser.numbersPastLargestNames, razad::numbersPastLargestWarning);
    cells(parser.numbersKeptAsText, parser.numbersKeptAsTextNames, razad::numbersKeptAsTextWarning);
    cells(parser.numbersNotFinite, parser.numbersNotFiniteNames, razad::numbersNotFiniteWarning);
    cells(parser.datesKeptAsText, parser.datesKeptAsTextNames, razad::datesKeptAsTextWarning);

    razad::Sheet sheet = std::move(parser.sheet);
    sheet.state = info.state;
    sheet.preserved.rootAttributes = parser.rootAttributes;
    sheet.preserved.partPath = path;
    sheet.preserved.relationshipId = relationship->id;
    sheet.preserved.sheetId = info.sheetId;
    // What the model reads again is made afresh by a writer; pivot tables only
    // when a reader of them is present.
    std::vector<std::string_view> remade{"/hyperlink", "/table"};
    if (context.extensions->readPivotTable) remade.push_back("/pivotTable");
    sheet.preserved.relationships = withoutRelationshipTypes(rels, remade);

    readTables(sheet, rels, folder, result, context);
    readPivotTables(sheet, rels, folder, result, context);
    // Notes, comment threads and the drawing's objects count toward the cell
    // limit, one each, after the cells.
    razad::CellAllowance records(context.cellBudget);
    std::int64_t droppedRecords = 0;
    readNotesAndThreads(sheet, rels, folder, result, context, records, droppedRecords);
    readDrawing(sheet, rels, folder, result, context, records, droppedRecords);
    records.finish(info.name);
    if (droppedRecords > 0) {
        result.warnings.push_back(sheetWarning(
            Kind::truncated, Subject::objects, info.name,
            std::to_string(droppedRecords) + " of the sheet's notes, comment threads and drawing objects were not read: "
                "they lie past ReadOptions.cellLimit (" + std::to_string(context.cellBudget->limit()) +
                " cells in the workbook), which counts each of them as a cell"));
    }
    if (context.extensions->readWorksheetExtensions) {
        try {
            sheet.preserved.unmatchedConditionalExtensions = context.extensions->readWorksheetExtensions(sheet);
        } catch (...) {
            passOnWhatIsNoFaultOfThePart();
        }
    }
    result.sheet = std::move(sheet);
}

std::vector<std::int64_t> sheetPartSizes(const std::vector<WorkbookXMLParser::SheetInfo>& sheets,
                                         const SheetReadContext& context) {
    std::vector<std::int64_t> sizes;
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        const std::optional<SheetPart>& part = context.sheetParts.at(i);
        if (!part || !typeEndsWith(part->relationship, "/worksheet")) continue;
        if (context.options.sheets && !context.options.sheets->includes(sheets[i].name, static_cast<std::int64_t>(i))) {
            continue;
        }
        const razad::ZipArchive::Entry* entry = context.zip.find(part->path);
        sizes.push_back(entry ? entry->uncompressedSize : 0);
    }
    return sizes;
}

std::int64_t sheetWorkerCount(const std::vector<std::int64_t>& sizes, const razad::ReadOptions& options,
                              std::int64_t activeProcessors) {
    std::int64_t total = 0;
    for (const std::int64_t size : sizes) {
        if (__builtin_add_overflow(total, size, &total)) total = INT64_MAX;
    }
    return options.workerCount(static_cast<std::int64_t>(sizes.size()), total, activeProcessors);
}

}  // namespace sheetxlsx
