/*
 * Writes a workbook model as an xlsx or xlsm package, to memory or to a file. A save first checks
 * the sheets, then fills one Save record through planning steps that settle paths, relationship
 * ids and dropped content, and only then adds parts to the archive. The style registry and the
 * shared string table are passed to the sheet writers, so the parts made from them come after the
 * sheets. Parts preserved from an xlsx or xlsm source go in last, where no generated part has the
 * same path. The workbook-level entry points shorten long sheet names before any of this begins.
 */
#include "SheetXLSX/Writing/PackageWriter.h"

#include "SheetXLSX/Comments/AttachedNoteWriters.h"
#include "SheetXLSX/Extensions/DynamicArrayMetadata.h"
#include "SheetXLSX/Pivots/PivotWriters.h"
#include "SheetXLSX/Reading/PartPaths.h"
#include "SheetXLSX/Writing/DrawingPlans.h"
#include "SheetXLSX/Writing/GridLimit.h"
#include "SheetXLSX/Writing/NotePlans.h"
#include "SheetXLSX/Writing/PackageLayout.h"
#include "SheetXLSX/Writing/PartAssembly.h"
#include "SheetXLSX/Writing/PartPlans.h"
#include "SheetXLSX/Writing/PieceBuffer.h"
#include "SheetXLSX/Writing/StyleRegistry.h"
#include "SheetXLSX/Writing/ThemePart.h"
#include "SheetXLSX/Writing/WarningSink.h"
#include "SheetXLSX/Writing/WorkbookPart.h"
#include "SheetXLSX/Worksheet/DocumentPropertyParts.h"
#include "SheetXLSX/Worksheet/SharedStringTable.h"
#include "SheetXLSX/Worksheet/WorksheetWriter.h"
#include "SheetXLSX/Writing/WriterSupport.h"

#include "RazadUved/Container/ZipWriter.h"
#include "RazadUved/IO/PreservationSummary.h"
#include "RazadUved/IO/SheetError.h"
#include "RazadUved/Model/UnicodeText.h"
#include "RazadUved/Sheet/Sheet.h"
#include "RazadUved/Sheet/Workbook.h"

#include <algorithm>
#include <array>
#include <functional>
#include <utility>

#include <unistd.h>

namespace sheetxlsx::WorkbookWriter {

namespace CT = PackageLayout::ContentType;
using Kind = WarningSink::Kind;
using Subject = WarningSink::Subject;

namespace {

// The parts this writer always makes itself: a kept part under one of these
// names (possible only in an odd source) gives way to the generated one.
constexpr std::array<std::string_view, 9> generatedPaths{
    "[Content_Types].xml", "_rels/.rels",         "docProps/app.xml",   "docProps/core.xml",
    "docProps/custom.xml", "xl/workbook.xml",     "xl/_rels/workbook.xml.rels", "xl/styles.xml",
    "xl/sharedStrings.xml"};

// Compared with the end of a part's path, so the folder the VBA part sits in does not matter.
constexpr std::array<std::string_view, 3> vbaPathEndings{"vbaProject.bin", "vbaProjectSignature.bin", "vbaData.xml"};
// The relationship types that belong to the dropped VBA parts; planWorkbookRelationships removes
// them so that the workbook does not point at parts that are gone.
constexpr std::array<std::string_view, 2> vbaRelationshipSuffixes{"/vbaProject", "/vbaProjectSignature"};

std::string part(std::string_view body) { return std::string(xmlDeclaration) + std::string(body); }

// Counts over every table of the sheet. A cell's extras can be null, which is why they are tested
// before the control is.
std::int64_t controlCellCount(const razad::Sheet& sheet) {
    std::int64_t count = 0;
    for (const auto& table : sheet.tables) {
        for (const auto& [ref, cell] : table.cells()) {
            if (cell.extras() && cell.extras()->control) ++count;
        }
    }
    return count;
}

// A part still held in compressed form is copied as it is, with its method, CRC and size, and is
// not packed a second time. The other parts go through the normal path, which relies on plainBytes
// having a value whenever compressedEntry has none.
void addKeptPart(razad::ZipFrontEnd& archive, const std::string& path, const razad::OpaquePart& kept) {
    if (const auto* compressed = kept.compressedEntry()) {
        archive.addRaw(path, compressed->payload, compressed->method, compressed->crc32,
                       compressed->uncompressedSize);
    } else {
        archive.add(path, *kept.plainBytes());
    }
}

// Tells whether a preserved relationship still leads somewhere. An external target lies outside
// the package and passes; an internal one is resolved against the folder of its owner ("xl" for
// the workbook, empty for the package root) and must name a part in keptParts. This also removes
// old links to parts the writer makes itself, since planKeptContent erases those from keptParts.
bool isKept(const std::map<std::string, razad::OpaquePart>& keptParts, const std::string& folder,
            const razad::Relationship& relationship) {
    if (relationship.targetMode && *relationship.targetMode == "External") return true;
    return keptParts.contains(razad::resolvePartTarget(folder, relationship.target));
}

// Everything one save decides before writing a byte.
struct Save {
    // Held by reference, like the store below, so both must outlive the save.
    const PackageSource& source;
    bool macroEnabled;
    WarningSink warnings;
    bool keptSource = false;
    const razad::PreservationStore& store;
    // A copy of the store's parts, because planning erases and replaces entries while the caller's
    // workbook must stay unchanged.
    std::map<std::string, razad::OpaquePart> keptParts;
    // Paths already in use, starting with the kept parts; the planners get this set so that a new
    // part does not land on an existing path.
    std::set<std::string> takenPaths;
    std::vector<razad::Relationship> workbookRelationships;
    std::set<std::string> usedRelationshipIDs;
    std::int64_t nextRelationshipNumber = 1;
    // Views into vbaRelationshipSuffixes, which is a constant and so lives long enough. Empty when
    // no VBA part was dropped.
    std::vector<std::string_view> droppedSuffixes;
    std::vector<SheetPlan> sheetPlans;
    NotePlans notePlans;
    DrawingPlans drawingPlans;
    std::map<std::size_t, std::vector<TablePlan>> tablePlans;
    PivotPlans pivotPlans;
    std::set<std::int64_t> sharedDxfIDs;
    // One entry for each sheet, in sheet order; the sheet loop in writeParts indexes it directly.
    std::vector<CellMetadataEntry> cellMetadata;
    std::optional<std::string> newMetadataPath;
    razad::DateEpoch epoch = razad::DateEpoch::system1900();
    // Runs parallel to the source's sheets: entry i is the output of sheet i, with raw sheets
    // included so that the index holds.
    std::vector<SheetPart> sheetParts;
    std::string themePath = "xl/theme/theme1.xml";
    bool newTheme = true;
    std::string stylesID;
    std::optional<std::string> themeID;
    std::optional<std::string> sharedStringsID;
    std::optional<std::string> personsID;
    bool writesSharedStrings = false;

    Save(const PackageSource& source, bool macroEnabled, const razad::PreservationStore& store)
        : source(source), macroEnabled(macroEnabled), store(store) {}

    // A raw sheet has no worksheet grid and goes back with its original body. That needs a kept
    // source; in other saves the same sheet becomes an ordinary, empty worksheet.
    bool isRawSheet(std::size_t i) const { return keptSource && source.sheets[i]->preserved.foreignSheet; }
    // The planners and this method draw on the same set and counter. Ids must be unique within the
    // workbook's relationships, so a new id should come from here and not be made by hand.
    std::string newID() { return newRelationshipID(usedRelationshipIDs, nextRelationshipNumber); }
};

// Settles which preserved parts survive. It needs keptSource to be set already and must run before
// the other planning steps, which read keptParts and droppedSuffixes.
void planKeptContent(Save& save) {
    const auto& store = save.store;
    const auto& sheets = save.source.sheets;
    // With a source of another format keptParts stays empty, and the later lookups in it find
    // nothing.
    if (save.keptSource) save.keptParts = store.parts;
    for (const auto path : generatedPaths) save.keptParts.erase(std::string(path));

    if (!save.macroEnabled) {
        // The paths are collected first and erased afterwards, since erasing inside the range loop
        // would invalidate its iterator.
        std::vector<std::string> vba;
        for (const auto& entry : save.keptParts) {
            const std::string& path = entry.first;
            if (std::any_of(vbaPathEndings.begin(), vbaPathEndings.end(),
                            [&](std::string_view ending) { return std::string_view(path).ends_with(ending); })) {
                vba.push_back(path);
            }
        }
        // The relationship types are dropped and the warning given only when a VBA part was really
        // there; a plain .xlsx source passes through silently.
        if (!vba.empty()) {
            for (const auto& path : vba) save.keptParts.erase(path);
            save.droppedSuffixes.assign(vbaRelationshipSuffixes.begin(), vbaRelationshipSuffixes.end());
            save.warnings.add(Kind::dropped, Subject::macros, std::nullopt,
                              "VBA project dropped: macros cannot be kept in .xlsx (write .xlsm to keep them)");
        }
    }

    // Parts from another format mean nothing inside an xlsx package. One warning stands for all of
    // them, with their number and a summary of what they held; "source" fills in when the format
    // is not recorded.
    if (!save.keptSource && !store.parts.empty()) {
        std::vector<const razad::SheetPreservation*> records;
        for (const auto* sheet : sheets) records.push_back(&sheet->preserved);
        const bool hasTheme = save.source.theme && save.source.theme->has_value();
        const std::string format = store.sourceFormat ? std::string(razad::rawValue(*store.sourceFormat)) : "source";
        save.warnings.add(Kind::dropped, Subject::objects, std::nullopt,
                          std::to_string(store.parts.size()) + " part(s) preserved from the " + format +
                              " file cannot be carried into XLSX" +
                              razad::holdingsText(razad::preservationCounts(store, records, hasTheme)));
    }
    for (const auto* sheet : sheets) {
        // An unread sheet that has its foreign body in a kept source loses nothing, because that
        // body is written back. In the other cases there is no content to write, hence the
        // warning.
        if (sheet->preserved.isUnread && !(save.keptSource && sheet->preserved.foreignSheet)) {
            save.warnings.add(Kind::dropped, Subject::sheets, sheet->name,
                              "the sheet was never read (ReadOptions.sheets left it out) and is written empty");
        }
    }
    for (const auto* sheet : sheets) {
        if (const auto count = controlCellCount(*sheet); count > 0) {
            save.warnings.add(Kind::dropped, Subject::other, sheet->name,
                              std::to_string(count) +
                                  " cell control(s) (checkbox, stepper, slider, rating) dropped: Excel has no cell "
                                  "controls \xE2\x80\x94 the value is kept (write .numbers to keep the control)");
        }
    }
}

// Starts from the workbook relationships of a kept source, minus the VBA ones, and brings the
// sheet metadata relationship in line with the cells. It runs after planKeptContent because it
// uses and may extend keptParts.
void planWorkbookRelationships(Save& save) {
    if (save.keptSource) {
        if (const auto kept = save.store.relationships.find("xl/workbook.xml"); kept != save.store.relationships.end()) {
            save.workbookRelationships = removingRelationshipTypes(kept->second, save.droppedSuffixes);
        }
    }
    // The kept ids have to be registered and the counter set past them before the first newID
    // call, or a new id could repeat a kept one.
    for (const auto& relationship : save.workbookRelationships) save.usedRelationshipIDs.insert(relationship.id);
    save.nextRelationshipNumber = nextRelationshipNumber(save.workbookRelationships);

    // The cells' metadata markers for this save; a rewrite that cannot keep
    // them right ends the save with its error.
    auto rewritten =
        DynamicArrayMetadata::rewrite(save.source.sheets, save.store, save.keptSource, save.keptParts);
    save.cellMetadata = std::move(rewritten.sheets);
    const auto& metadataPath = save.store.cellMetadataPath;
    if (rewritten.newPartPath) {
        const std::string& path = *rewritten.newPartPath;
        // The new metadata part replaces the old link. Without this step the workbook could have
        // two sheet metadata relationships.
        removeSheetMetadataRelationships(save.workbookRelationships);
        // Putting the generated part among the kept ones saves a separate write: it passes the
        // isKept check for relationships, its path is counted as taken, and the closing loop of
        // writeParts adds it to the archive.
        save.keptParts.insert_or_assign(
            path, razad::OpaquePart::bytes(razad::copyBytes(razad::asBytes(DynamicArrayMetadata::newPartXML()))));
        save.newMetadataPath = path;
        save.workbookRelationships.push_back(
            {save.newID(), std::string(sheetMetadataRelationshipType), relationshipTarget(path, "xl"), std::nullopt});
    } else if (save.keptSource && metadataPath && save.keptParts.contains(*metadataPath) &&
               !hasInternalSheetMetadataRelationship(save.workbookRelationships)) {
        save.workbookRelationships.push_back({save.newID(), std::string(sheetMetadataRelationshipType),
                                              relationshipTarget(*metadataPath, "xl"), std::nullopt});
    }
}

// Assigns paths and ids to what the sheets bring along: notes, drawings, tables and pivot tables.
// The planners share takenPaths, so it is filled from keptParts first, and keptParts must have its
// metadata part by then.
void planSheetsAndParts(Save& save) {
    const auto& sheets = save.source.sheets;
    for (const auto& [path, kept] : save.keptParts) save.takenPaths.insert(path);
    std::vector<SheetIdentity> identities;
    for (const auto* sheet : sheets) {
        identities.push_back({sheet->preserved.partPath, sheet->preserved.relationshipId, sheet->preserved.sheetId});
    }
    // The resulting plans are in the order of the sheets; later code uses one index for the sheet,
    // its plan and its written part.
    save.sheetPlans = planSheets(identities, save.keptSource, save.takenPaths, save.usedRelationshipIDs,
                                 save.nextRelationshipNumber);
    save.notePlans = planNotes(sheets, save.sheetPlans, save.keptSource, save.store.persons,
                               save.workbookRelationships, save.keptParts, save.takenPaths, attachedNoteWriters(),
                               save.warnings);
    // Gives the conditional below a lasting vector to refer to when the source has no indexed
    // colors, so neither branch makes a copy.
    static const std::vector<std::string> noColors;
    const auto* theme = save.source.theme && save.source.theme->has_value() ? &**save.source.theme : nullptr;
    save.drawingPlans = planDrawings(sheets, save.keptSource, save.keptParts, save.takenPaths, theme,
                                     save.source.indexedColors ? *save.source.indexedColors : noColors, save.warnings);
    save.tablePlans = planTables(sheets, save.keptSource, save.takenPaths, save.warnings);
    save.pivotPlans = planPivotTables(sheets, save.keptSource, save.takenPaths, save.usedRelationshipIDs,
                                      save.nextRelationshipNumber, save.warnings);
    save.sharedDxfIDs = sharedDifferentialStyleIDs(sheets);

    for (std::size_t i = 0; i < sheets.size(); ++i) {
        const auto& foreign = sheets[i]->preserved.foreignSheet;
        if (!foreign) continue;
        // Something is lost either way. Without a kept source the foreign body cannot be used and
        // the sheet comes out empty; with one the body is written back and cells added to the
        // model have no place in it, which deserves a warning only if there are such cells.
        if (!save.keptSource) {
            save.warnings.add(Kind::dropped, Subject::objects, sheets[i]->name,
                              foreign->kindPhrase() +
                                  " cannot be rebuilt from the model; the sheet is written as an empty worksheet");
        } else if (const auto cells = sheets[i]->cellStorage().size(); cells > 0) {
            save.warnings.add(Kind::dropped, Subject::objects, sheets[i]->name,
                              std::to_string(cells) + " cell(s) written into " + foreign->kindPhrase() +
                                  " are not saved: it has no grid, and the sheet is written back as it arrived");
        }
    }

    // The sheets are written with this epoch. An unsupported origin falls back to the 1900 system,
    // after a warning that names the original origin.
    save.epoch = save.source.epoch;
    if (!save.epoch.isSupported()) {
        save.warnings.add(Kind::degraded, Subject::formatting, std::nullopt,
                          "the date origin " + save.epoch.origin.iso8601Text() +
                              " is written as the 1900 system: Excel knows only 1899-12-30 and 1904-01-01 (dates "
                              "keep their day; a raw serial formatted as a date shifts)");
        save.epoch = razad::DateEpoch::system1900();
    }
}

// Runs after every writeSheet call, because whether a shared strings part is needed depends on
// what the string table holds by then. It also gives out the last workbook relationship ids:
// styles, then theme, shared strings and persons where they apply.
void planThemeAndStrings(Save& save, const SharedStringTable& strings) {
    std::optional<std::string> keptTheme;
    for (const auto& [path, kept] : save.keptParts) {
        if (path.starts_with("xl/theme/")) {
            keptTheme = path;
            break;
        }
    }
    const auto* theme = save.source.theme && save.source.theme->has_value() ? &**save.source.theme : nullptr;
    if (keptTheme) {
        save.newTheme = false;
        save.themePath = *keptTheme;
        // The kept theme bytes are replaced only when the model's theme differs from the one the
        // store recorded, or when the store recorded none. An unchanged theme therefore goes back
        // byte for byte, including details the model does not hold.
        if (theme && (!save.store.theme || *theme != *save.store.theme)) {
            save.keptParts.insert_or_assign(*keptTheme,
                                            razad::OpaquePart::bytes(razad::copyBytes(razad::asBytes(
                                                part(defaultThemeXML(*theme))))));
        }
        save.stylesID = save.newID();
    } else {
        // A new theme needs its path reserved and an id of its own. With a kept theme themeID
        // stays empty, and no new theme relationship is asked for.
        save.takenPaths.insert(save.themePath);
        save.stylesID = save.newID();
        save.themeID = save.newID();
    }

    save.writesSharedStrings = !strings.empty();
    // Even with an empty table the part is written if a sheet that is not raw reports using shared
    // strings. Raw sheets are passed over, and the loop stops at the first hit.
    for (std::size_t i = 0; i < save.source.sheets.size() && !save.writesSharedStrings; ++i) {
        if (!save.isRawSheet(i) && sheetUsesSharedStrings(*save.source.sheets[i])) save.writesSharedStrings = true;
    }
    // An id is drawn only for a part that will be written, so that no relationship points at
    // nothing.
    if (save.writesSharedStrings) save.sharedStringsID = save.newID();
    if (save.notePlans.personsPath) save.personsID = save.newID();
}

// Lists types for what the plans and sheet parts say will be in the package, so it can run only
// after both are complete. Order matters: a plain assignment replaces an earlier entry for the
// same path, while try_emplace leaves it alone.
std::string contentTypes(const Save& save) {
    std::map<std::string, std::string> defaults{{"rels", std::string(CT::relationships)}, {"xml", std::string(CT::xml)}};
    std::map<std::string, std::string> overrides;
    if (save.keptSource) {
        // The writer's own entries for "rels" and "xml" win over the source's; the source can only
        // add extensions.
        for (const auto& [extension, type] : save.store.contentTypeDefaults) defaults.try_emplace(extension, type);
    }
    overrides["xl/workbook.xml"] = save.macroEnabled ? CT::macroWorkbook : CT::workbook;
    for (std::size_t i = 0; i < save.sheetPlans.size(); ++i) {
        // A raw sheet, such as a chart sheet, keeps the content type it arrived with, because its
        // body is not a worksheet.
        overrides[save.sheetPlans[i].path] =
            save.isRawSheet(i) ? save.source.sheets[i]->preserved.foreignSheet->contentType : std::string(CT::worksheet);
    }
    overrides["xl/styles.xml"] = CT::styles;
    if (save.writesSharedStrings) overrides["xl/sharedStrings.xml"] = CT::sharedStrings;
    overrides[save.themePath] = CT::theme;
    overrides["docProps/core.xml"] = CT::coreProperties;
    overrides["docProps/app.xml"] = CT::extendedProperties;
    if (save.source.customProperties && !save.source.customProperties->empty()) {
        overrides["docProps/custom.xml"] = CT::customProperties;
    }
    if (save.newMetadataPath) overrides[*save.newMetadataPath] = CT::sheetMetadata;
    if (save.keptSource) {
        for (const auto& [path, type] : save.store.contentTypeOverrides) {
            // The source's overrides count only for parts that are still kept. An entry for a
            // dropped part would name something the package does not contain. For a kept part, the
            // recorded type replaces the one set above.
            if (save.keptParts.contains(path)) overrides[path] = type;
        }
    }
    for (const auto& sheetPart : save.sheetParts) {
        for (const auto& [path, bytes] : sheetPart.parts) {
            // Relationship parts are covered by the "rels" default and need no entry of their own.
            if (path.find("/_rels/") != std::string::npos) continue;
            // VML drawings are typed by extension: one default serves however many there are, and
            // continue keeps them away from sheetPartContentType, which would call them by folder.
            if (path.ends_with(".vml")) {
                defaults["vml"] = CT::vmlDrawing;
                continue;
            }
            overrides[path] = PackageLayout::sheetPartContentType(path);
        }
    }
    if (save.notePlans.personsPath) overrides[*save.notePlans.personsPath] = CT::persons;
    for (const auto& extension : save.drawingPlans.imageExtensions) {
        // An extension the source already declared keeps its declared type; the image format
        // supplies one only for a new extension.
        defaults.try_emplace(extension, razad::SheetImage::Format(extension).mimeType());
    }
    for (const auto& path : save.drawingPlans.chartPaths) overrides[path] = CT::chart;
    for (const auto& plan : save.pivotPlans.caches) {
        overrides[plan.definitionPath] = CT::pivotCacheDefinition;
        if (plan.recordsPath) overrides[*plan.recordsPath] = CT::pivotCacheRecords;
    }
    return PackageLayout::contentTypesXML(defaults, overrides);
}

// A part that can be large (a worksheet, the shared strings), compressed as
// its text is made instead of being held whole.
void writeStreamedPart(razad::ZipFrontEnd& archive, const std::string& path,
                       const std::function<void(PieceBuffer&)>& body) {
    archive.beginEntry(path);
    // The buffer hands its text to the open entry in pieces, so it must be used between beginEntry
    // and endEntry.
    PieceBuffer pieces([&archive](razad::ByteView bytes) { archive.write(bytes); });
    pieces.append(xmlDeclaration);
    body(pieces);
    // The last piece may still sit in the buffer; it has to go out before the entry is closed.
    pieces.flush();
    archive.endEntry();
}

}  // namespace

namespace {

// Every part of the package into `archive`, which the caller then finishes;
// the result's warnings and suggestion, without data.
razad::WriteResult writeParts(const PackageSource& source, bool macroEnabled, const razad::WriteOptions& options,
                              razad::ZipFrontEnd& archive) {
    // The checks come before any planning or archive call, so an error here leaves no half-written
    // entries behind.
    if (source.sheets.empty()) throw razad::SheetError::invalidWorkbook("a workbook needs at least one sheet");
    for (const razad::Sheet* sheet : source.sheets) {
        // Length is counted in UTF-16 units, not bytes or code points: a character outside the
        // basic plane, such as most emoji, counts as two. Names that come through
        // writeWorkbookPackage have been shortened already; direct callers of writePackage get the
        // error.
        if (razad::text::utf16Length(sheet->name) > maximumSheetNameLength)
            throw razad::SheetError::invalidWorkbook("sheet name \"" + sheet->name +
                                                     "\" cannot be used: this format holds at most " +
                                                     std::to_string(maximumSheetNameLength) +
                                                     " characters in a sheet name");
    }
    // A cell past the grid would be written where no reader looks for it
    // (one drops it, another refuses the file): nothing is written.
    for (const razad::Sheet* sheet : source.sheets) {
        if (sheet->preserved.foreignSheet) continue;  // its cells are not written
        if (const auto past = cellsPastGrid(*sheet))
            throw razad::SheetError::invalidWorkbook(pastGridSentence(past->first, sheet->name));
    }
    // Static because Save keeps a reference to the store beyond this statement.
    static const razad::PreservationStore emptyStore;
    Save save(source, macroEnabled, source.preserved ? *source.preserved : emptyStore);
    const auto& store = save.store;
    // The switch for the whole save: preserved content is reused only if it came from xlsx or
    // xlsm. A store without a source format compares unequal to both. It must be set before the
    // planning calls, which read it.
    save.keptSource = store.sourceFormat == razad::SheetFormat::xlsx || store.sourceFormat == razad::SheetFormat::xlsm;

    const razad::StyleTables* tables = save.keptSource && store.styleTables ? &*store.styleTables : nullptr;
    bool keepCellFormats = false;
    if (save.keptSource) {
        // One unread kept sheet is enough to ask the registry to keep the source's cell formats
        // for the whole workbook.
        for (const auto* sheet : source.sheets) keepCellFormats = keepCellFormats || isUnreadKeptSheet(*sheet);
    }
    StyleRegistry registry(tables, keepCellFormats);
    if (source.indexedColors) registry.indexedColors = *source.indexedColors;
    if (source.namedStyles) registry.registerNamedStyles(*source.namedStyles);
    // Differential styles are merged in every save; without a kept source or a list to take them
    // from, the list is empty.
    registry.mergeDifferentialStyles(save.keptSource && source.differentialStyles
                                         ? *source.differentialStyles
                                         : std::vector<razad::DifferentialStyle>{});
    if (save.keptSource) registry.fragments = store.styleFragments;

    // A kept source's strings, with their phonetic texts, are the starting content of the table;
    // otherwise it starts empty.
    SharedStringTable strings =
        save.keptSource && store.sharedStrings
            ? SharedStringTable(*store.sharedStrings,
                                store.sharedStringPhonetics.value_or(std::vector<std::optional<razad::PhoneticText>>{}))
            : SharedStringTable();

    // The order of these three is fixed: the first decides what is kept, the second needs that for
    // the relationships, and the third needs both the remaining paths and the used ids.
    planKeptContent(save);
    planWorkbookRelationships(save);
    planSheetsAndParts(save);

    for (std::size_t i = 0; i < source.sheets.size(); ++i) {
        // The plans are keyed by sheet index and hold entries only where a sheet has something. A
        // missing entry becomes an empty list or a null pointer below.
        const auto tablesOfSheet = save.tablePlans.find(i);
        const auto pivotsOfSheet = save.pivotPlans.bySheet.find(i);
        const auto notesOfSheet = save.notePlans.bySheet.find(i);
        const auto drawingOfSheet = save.drawingPlans.bySheet.find(i);
        SheetWriteInputs inputs{*source.sheets[i],
                                save.epoch,
                                registry,
                                strings,
                                save.keptSource,
                                static_cast<std::int64_t>(i) == source.activeSheetIndex,
                                notesOfSheet == save.notePlans.bySheet.end() ? nullptr : &notesOfSheet->second,
                                tablesOfSheet == save.tablePlans.end() ? std::vector<TablePlan>{} : tablesOfSheet->second,
                                pivotsOfSheet == save.pivotPlans.bySheet.end() ? std::vector<PivotPlan>{}
                                                                               : pivotsOfSheet->second,
                                drawingOfSheet == save.drawingPlans.bySheet.end() ? nullptr : &drawingOfSheet->second,
                                save.sharedDxfIDs,
                                save.cellMetadata[i],
                                save.warnings,
                                true};
        // The parts are collected here but enter the archive further down, because the content
        // types and relationships that go in before them depend on what this loop finds out.
        save.sheetParts.push_back(writeSheet(inputs));
    }
    planThemeAndStrings(save, strings);

    archive.add("[Content_Types].xml", razad::asBytes(contentTypes(save)));

    std::vector<razad::Relationship> packageRelationships;
    if (save.keptSource) {
        // Old links to the workbook, core, app and custom properties parts fall out here, as those
        // paths were erased from keptParts. packageRelationshipsXML then adds them anew, so they
        // do not appear twice.
        if (const auto kept = store.relationships.find("_rels/.rels"); kept != store.relationships.end()) {
            for (const auto& relationship : kept->second) {
                if (isKept(save.keptParts, "", relationship)) packageRelationships.push_back(relationship);
            }
        }
    }
    // An empty property list counts as none: no part, no relationship and no content type entry.
    const bool custom = source.customProperties && !source.customProperties->empty();
    if (custom) archive.add("docProps/custom.xml", razad::asBytes(part(customPropertiesXML(*source.customProperties))));
    archive.add("_rels/.rels", razad::asBytes(PackageLayout::packageRelationshipsXML(packageRelationships, custom)));
    archive.add("docProps/app.xml", razad::asBytes(PackageLayout::extendedPropertiesXML()));
    static const razad::DocumentProperties defaultProperties;
    archive.add("docProps/core.xml",
                razad::asBytes(part(corePropertiesXML(source.metadata ? *source.metadata : defaultProperties))));

    WorkbookPartInputs workbookInputs;
    workbookInputs.sheets = source.sheets;
    workbookInputs.sheetPlans = save.sheetPlans;
    workbookInputs.tablePlans = save.tablePlans;
    workbookInputs.cachePlans = save.pivotPlans.caches;
    workbookInputs.epoch = source.epoch;
    workbookInputs.codeName = source.codeName;
    if (source.protection) workbookInputs.protection = *source.protection;
    if (source.definedNames) workbookInputs.definedNames = *source.definedNames;
    if (source.calculationSettings) workbookInputs.calculation = *source.calculationSettings;
    workbookInputs.activeSheetIndex = source.activeSheetIndex;
    // Attributes and fragments of the old workbook.xml are carried over only from a kept source;
    // otherwise these inputs keep their initial values.
    if (save.keptSource) {
        workbookInputs.keptRootAttributes = store.workbookRootAttributes;
        workbookInputs.keptWorkbookPrAttributes = store.workbookPrAttributes;
        workbookInputs.keptCalcPrAttributes = store.calcPrAttributes;
        workbookInputs.keptFragments = store.workbookFragments;
    }
    archive.add("xl/workbook.xml", razad::asBytes(workbookPartXML(workbookInputs)));
    if (save.notePlans.personsPath && save.notePlans.personsXML) {
        archive.add(*save.notePlans.personsPath, razad::asBytes(part(*save.notePlans.personsXML)));
    }

    WorkbookRelationshipsInputs relationshipsInputs;
    relationshipsInputs.sheetPlans = save.sheetPlans;
    for (std::size_t i = 0; i < source.sheets.size(); ++i) {
        if (save.isRawSheet(i)) {
            // Raw sheets need their original relationship type, since the workbook's link must say
            // what kind of sheet it leads to.
            relationshipsInputs.rawSheetTypes[i] = source.sheets[i]->preserved.foreignSheet->relationshipType;
        }
    }
    relationshipsInputs.newThemeID = save.themeID;
    relationshipsInputs.themePath = save.themePath;
    relationshipsInputs.stylesID = save.stylesID;
    relationshipsInputs.sharedStringsID = save.sharedStringsID;
    relationshipsInputs.cachePlans = save.pivotPlans.caches;
    relationshipsInputs.personsID = save.personsID;
    for (const auto& relationship : save.workbookRelationships) {
        // Kept links to styles and shared strings fall out here because their parts are generated;
        // their new ids are passed separately above.
        if (isKept(save.keptParts, "xl", relationship)) relationshipsInputs.keptRelationships.push_back(relationship);
    }
    archive.add("xl/_rels/workbook.xml.rels", razad::asBytes(workbookRelationshipsXML(relationshipsInputs)));

    // Paths the archive already has. The set grows with each part below and in the end keeps a
    // preserved part from being added under a name that is already used.
    std::set<std::string> written{"[Content_Types].xml", "_rels/.rels", "docProps/app.xml", "docProps/core.xml",
                                  "xl/workbook.xml", "xl/_rels/workbook.xml.rels"};
    if (custom) written.insert("docProps/custom.xml");
    if (save.notePlans.personsPath) written.insert(*save.notePlans.personsPath);
    for (std::size_t i = 0; i < source.sheets.size(); ++i) {
        const auto& path = save.sheetPlans[i].path;
        // A raw sheet's body goes in unchanged. An ordinary sheet is streamed, so its XML does not
        // have to be held whole.
        if (save.isRawSheet(i)) {
            archive.add(path, source.sheets[i]->preserved.foreignSheet->body);
        } else {
            writeStreamedPart(archive, path, [&](PieceBuffer& pieces) { save.sheetParts[i].write(pieces); });
        }
        written.insert(path);
        if (const auto& rels = save.sheetParts[i].rels) {
            const auto relsPath = relationshipsPartPath(path);
            // Written for raw sheets as well when they have relationships, for without this part
            // the ids inside the body would lead nowhere.
            archive.add(relsPath, razad::asBytes(part(*rels)));
            written.insert(relsPath);
        }
    }
    for (const auto& sheetPart : save.sheetParts) {
        for (const auto& [path, bytes] : sheetPart.parts) {
            archive.add(path, bytes);
            written.insert(path);
        }
    }
    for (const auto& plan : save.pivotPlans.caches) {
        // Records count only when both a path and their XML exist. The definition gets the id
        // "rId1" in that case alone, and it must match the id of the link made below.
        const bool records = plan.recordsPath && plan.cache.recordsXML;
        archive.add(plan.definitionPath,
                    razad::asBytes(part(pivotCacheDefinitionXML(
                        plan.cache, records ? std::optional<std::string>("rId1") : std::nullopt))));
        written.insert(plan.definitionPath);
        if (!records) continue;
        // The link's target is relative to the definition's folder: for "xl/pivotCache/a.xml" the
        // part before the last slash is "xl/pivotCache".
        const std::string folder = plan.definitionPath.substr(0, plan.definitionPath.rfind('/'));
        const razad::Relationship link{"rId1", std::string(officeRelationships) + "/pivotCacheRecords",
                                       relationshipTarget(*plan.recordsPath, folder), std::nullopt};
        const auto relsPath = relationshipsPartPath(plan.definitionPath);
        archive.add(relsPath, razad::asBytes(part(relationshipsPartXML({link}))));
        archive.add(*plan.recordsPath, *plan.cache.recordsXML);
        written.insert({relsPath, *plan.recordsPath});
    }
    // A kept theme is not written here; it goes in with the kept parts at the end, with its bytes
    // replaced beforehand if the theme changed.
    if (save.newTheme) {
        const auto* theme = source.theme && source.theme->has_value() ? &**source.theme : nullptr;
        archive.add(save.themePath, razad::asBytes(part(theme ? defaultThemeXML(*theme) : defaultThemePartText())));
        written.insert(save.themePath);
    }
    if (save.writesSharedStrings) {
        writeStreamedPart(archive, "xl/sharedStrings.xml",
                          [&](PieceBuffer& pieces) { strings.write(pieces, registry); });
    }
    // The styles part waits until the sheets and the shared strings are written, because the
    // registry is passed to both and has to be complete when its XML is made.
    archive.add("xl/styles.xml", razad::asBytes(part(registry.stylesXML())));
    written.insert({"xl/sharedStrings.xml", "xl/styles.xml"});
    for (const auto& [path, kept] : save.keptParts) {
        // On a shared path the generated part wins. A second entry of the same name would leave it
        // to the reader which one counts.
        if (!written.contains(path)) addKeptPart(archive, path, kept);
    }

    razad::WriteResult result;
    // Taken at the very end, so that warnings added while planning and while writing sheets are
    // included. The suggestion is worked out from the final list.
    result.warnings = save.warnings.take();
    result.suggestion = razad::WriteResult::makeSuggestion(
        result.warnings, macroEnabled ? razad::SheetFormat::xlsm : razad::SheetFormat::xlsx, options);
    return result;
}

}  // namespace

// The in-memory form: the finished archive becomes the result's data. The file forms below leave
// data unset, as their bytes go to the file.
razad::WriteResult writePackage(const PackageSource& source, bool macroEnabled, const razad::WriteOptions& options) {
    razad::ZipWriter archive;
    razad::WriteResult result = writeParts(source, macroEnabled, options, archive);
    result.data = archive.finish();
    return result;
}

namespace {

// Shared by both file forms. An error from writeParts or from finish itself closes the archive
// before it is passed on, so the file does not stay open.
razad::WriteResult writePackageInto(razad::ZipFileWriter& archive, const PackageSource& source, bool macroEnabled,
                                    const razad::WriteOptions& options) {
    try {
        razad::WriteResult result = writeParts(source, macroEnabled, options, archive);
        archive.finish();
        return result;
    } catch (...) {
        archive.close();
        throw;
    }
}

}  // namespace

razad::WriteResult writePackageFile(const PackageSource& source, bool macroEnabled, const razad::WriteOptions& options,
                                    const std::filesystem::path& path) {
    razad::ZipFileWriter archive(path);
    return writePackageInto(archive, source, macroEnabled, options);
}

// Writes through a descriptor that is already open, which is given over to the archive;
// writeWorkbookPackageFile relies on that and does not close it afterwards.
razad::WriteResult writePackageFile(const PackageSource& source, bool macroEnabled, const razad::WriteOptions& options,
                                    int descriptor, const std::string& name) {
    razad::ZipFileWriter archive(descriptor, name);
    return writePackageInto(archive, source, macroEnabled, options);
}

// Collects pointers into the workbook instead of copying its contents, so the workbook must stay
// alive and unchanged until the write has ended.
PackageSource packageSource(const razad::Workbook& workbook) {
    PackageSource source;
    for (const razad::Sheet& sheet : workbook.sheets) source.sheets.push_back(&sheet);
    source.metadata = &workbook.metadata;
    source.customProperties = &workbook.customProperties;
    source.epoch = workbook.epoch;
    source.definedNames = &workbook.definedNames;
    source.calculationSettings = &workbook.calculationSettings;
    source.indexedColors = &workbook.indexedColors;
    source.theme = &workbook.theme;
    source.codeName = workbook.codeName;
    source.protection = &workbook.protection;
    source.namedStyles = &workbook.namedStyles;
    source.differentialStyles = &workbook.differentialStyles;
    source.preserved = &workbook.preserved;
    source.activeSheetIndex = workbook.activeSheetIndex();
    return source;
}

namespace {

// The workbook with sheet names the format holds, when some are longer: each
// such name is cut (and numbered when the cut name is taken) by a rename in a
// copy, which takes the formulas and names that point at the sheet along.
std::optional<razad::Workbook> withShortSheetNames(const razad::Workbook& workbook,
                                                   std::vector<razad::ConversionWarning>& warnings) {
    // Stays empty while the names fit, so a workbook without long names is not copied. The caller
    // then writes the original.
    std::optional<razad::Workbook> renamed;
    for (std::int64_t i = 0; i < workbook.sheets.size(); ++i) {
        // Read from the original workbook, not the copy, so the reference stays good through the
        // rename and still gives the full old name for the warning.
        const std::string& name = workbook.sheets[i].name;
        if (razad::text::utf16Length(name) <= maximumSheetNameLength) continue;
        if (!renamed) renamed = workbook;
        // Names come from the copy, so names shortened in earlier rounds count as taken. The
        // sheet's own name is removed next, or it could clash with itself.
        std::vector<std::string> others = renamed->sheets.names();
        others.erase(others.begin() + i);
        std::string shorter(prefixWithinUTF16(name, maximumSheetNameLength));
        // The cut name is free once uniqueName returns it unchanged. With a limit of 31, a taken
        // name is tried as its first 30 units plus "2", then plus "3"; from 10 on only 29 units
        // remain before the number. Each try cuts the full name again, so digits do not pile up,
        // and a digit is one UTF-16 unit, so the length fits.
        for (std::int64_t n = 2; razad::Sheets::uniqueName(shorter, others) != shorter; ++n) {
            const std::string number = std::to_string(n);
            shorter = std::string(prefixWithinUTF16(name, maximumSheetNameLength - std::int64_t(number.size()))) + number;
        }
        const std::string final = renamed->renameSheet(name, shorter).value_or(name);
        warnings.push_back({Kind::substituted, Subject::sheets, final, std::nullopt,
                            "sheet \"" + name + "\" is written as \"" + final + "\": this format holds at most " +
                                std::to_string(maximumSheetNameLength) +
                                " characters in a sheet name; the formulas and names of the workbook follow the new "
                                "name",
                            std::nullopt});
    }
    return renamed;
}

// The workbook through `write` (writePackage or writePackageFile), its long
// sheet names shortened first with a warning each.
template <typename Write>
razad::WriteResult writeWithFittedNames(const razad::Workbook& workbook, bool macroEnabled,
                                        const razad::WriteOptions& options, Write&& write) {
    std::vector<razad::ConversionWarning> renames;
    // Must live until the write is over, because the package source made from it points into it.
    const std::optional<razad::Workbook> shortened = withShortSheetNames(workbook, renames);
    razad::WriteResult result = write(packageSource(shortened ? *shortened : workbook));
    if (renames.empty()) return result;
    // The renames happened before the write, so their warnings go in front. The suggestion from
    // the inner write did not know them and is worked out again over the whole list.
    result.warnings.insert(result.warnings.begin(), renames.begin(), renames.end());
    result.suggestion = razad::WriteResult::makeSuggestion(
        result.warnings, macroEnabled ? razad::SheetFormat::xlsm : razad::SheetFormat::xlsx, options);
    return result;
}

}  // namespace

// Unlike writePackage, this accepts sheet names beyond the limit, since they are shortened first.
razad::WriteResult writeWorkbookPackage(const razad::Workbook& workbook, bool macroEnabled,
                                        const razad::WriteOptions& options) {
    return writeWithFittedNames(workbook, macroEnabled, options, [&](const PackageSource& source) {
        return writePackage(source, macroEnabled, options);
    });
}

razad::WriteResult writeWorkbookPackageFile(const razad::Workbook& workbook, bool macroEnabled,
                                            const razad::WriteOptions& options, const std::filesystem::path& path) {
    return writeWithFittedNames(workbook, macroEnabled, options, [&](const PackageSource& source) {
        return writePackageFile(source, macroEnabled, options, path);
    });
}

razad::WriteResult writeWorkbookPackageFile(const razad::Workbook& workbook, bool macroEnabled,
                                            const razad::WriteOptions& options, int descriptor,
                                            const std::string& name) {
    try {
        return writeWithFittedNames(workbook, macroEnabled, options, [&](const PackageSource& source) {
            // The exchange marks the descriptor as handed over before the archive is opened. From
            // then on the handler below sees -1 and leaves it alone; closing it twice could hit an
            // unrelated file that has been given the same number.
            return writePackageFile(source, macroEnabled, options, std::exchange(descriptor, -1), name);
        });
    } catch (...) {
        // Taken whatever happens: closed here when the write never began.
        if (descriptor >= 0) ::close(descriptor);
        throw;
    }
}

}  // namespace sheetxlsx::WorkbookWriter
