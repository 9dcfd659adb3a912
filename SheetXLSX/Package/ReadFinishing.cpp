#include "SheetXLSX/Package/ReadFinishing.h"

#include "RazadUved/Container/OperationCancellation.h"
#include "SheetXLSX/Package/PartExtraction.h"
#include "SheetXLSX/Reading/AttributeReading.h"
#include "SheetXLSX/Reading/PartPaths.h"

namespace sheetxlsx {

using razad::ConversionWarning;

namespace {

ConversionWarning metadataWarning(std::optional<std::string> sheet, std::optional<razad::CellRef> location,
                                  std::string message, std::optional<std::string> part,
                                  ConversionWarning::Preservation preservation) {
    return ConversionWarning{ConversionWarning::Kind::degraded,
                             ConversionWarning::Subject::formulas,
                             std::move(sheet),
                             location,
                             std::move(message),
                             ConversionWarning::Context{ConversionWarning::Code::formulasDynamicArrayMetadata(),
                                                        std::move(part), std::nullopt, preservation}};
}

}  // namespace

void reconcileCellMetadata(std::vector<razad::Sheet>& sheets, razad::PreservationStore& preserved,
                           const SheetReadContext& context,
                           std::vector<ConversionWarning>& warnings) {
    using Preservation = ConversionWarning::Preservation;
    bool anyMetadata = false;
    for (const razad::Sheet& sheet : sheets) anyMetadata = anyMetadata || !sheet.primaryTable().xlsxCellMetadata.empty();
    if (!anyMetadata) return;
    const razad::MetadataSourceIdentity identity = razad::MetadataSourceIdentity::fresh();
    preserved.cellMetadataSourceID = identity;
    for (razad::Sheet& sheet : sheets) {
        if (sheet.tables.empty() || sheet.tables.front().xlsxCellMetadata.empty()) continue;
        sheet.tables.front().xlsxCellMetadataSourceID = identity;
    }
    const auto relationship = cellMetadataRelationship(context.rels);
    if (!relationship) {
        warnings.push_back(metadataWarning(
            std::nullopt, std::nullopt,
            "cell or value metadata has no internal workbook relationship; its indices cannot be retained on write",
            std::nullopt, Preservation::notPreserved));
        return;
    }
    const std::string path = resolvePartPath(relationship->target, context.base);
    preserved.cellMetadataPath = path;
    const auto& reader = context.extensions->readCellMetadata;
    // Without a reader of the part its blocks keep their meaning only as
    // bytes: the part is kept, the formulas stay ordinary arrays, and the
    // cells keep their indices for the next write.
    if (!reader) return;
    const bool preserves = context.options.preservesUnknownParts;
    PackageExtensions::CellMetadataSets sets;
    try {
        sets = reader(extractPart(context.zip, path), path);
    } catch (...) {
        passOnWhatIsNoFaultOfThePart();
        warnings.push_back(metadataWarning(
            std::nullopt, std::nullopt,
            "cell metadata could not be read; array kinds are unknown and source metadata is retained only when "
            "unknown-part preservation is enabled",
            path, preserves && context.zip.entry(path) ? Preservation::preserved : Preservation::notPreserved));
        return;
    }
    preserved.dynamicArrayMetadataIndices = sets.dynamic;
    preserved.pureDynamicArrayMetadataIndices = sets.pureDynamic;
    for (razad::Sheet& sheet : sheets) {
        if (sheet.tables.empty()) continue;
        razad::Table& table = sheet.tables.front();
        table.xlsxPureDynamicMetadataIndices = sets.pureDynamic;
        for (const auto& [anchor, range] : table.arrayFormulas) {
            const auto metadata = table.xlsxCellMetadata.find(anchor);
            if (metadata == table.xlsxCellMetadata.end()) continue;
            const auto index = metadata->second.cell ? parseInteger(*metadata->second.cell) : std::nullopt;
            if (index && sets.recognized.count(*index)) {
                if (sets.dynamic.count(*index)) table.dynamicArrayOrigins.insert(anchor);
                continue;
            }
            warnings.push_back(metadataWarning(
                sheet.name, anchor,
                "the array's cell metadata could not establish its kind; its range is read without a dynamic-origin "
                "marker",
                path, preserves ? Preservation::preserved : Preservation::notPreserved));
        }
    }
}

std::int64_t activeSheetIndexFor(const std::vector<razad::Sheet>& sheets, std::int64_t activeTab) {
    if (sheets.empty()) return 0;
    const std::int64_t wanted = std::min<std::int64_t>(static_cast<std::int64_t>(sheets.size()) - 1, activeTab);
    if (wanted < 0) return 0;
    return sheets[static_cast<std::size_t>(wanted)].state == razad::SheetState::visible ? wanted : 0;
}

void applyReservedNames(std::vector<razad::Sheet>& sheets,
                        const std::map<std::int64_t, std::map<std::string, std::string>>& localNames) {
    for (const auto& [index, names] : localNames) {
        if (index < 0 || index >= static_cast<std::int64_t>(sheets.size())) continue;
        razad::Sheet& sheet = sheets[static_cast<std::size_t>(index)];
        for (const auto& [name, text] : names) {
            if (name == "_xlnm.Print_Titles") {
                sheet.setPrintTitles(text);
            } else if (name == "_xlnm.Print_Area") {
                sheet.setPrintArea(text);
            } else if (name != "_xlnm._FilterDatabase") {
                sheet.definedNames[name] = text;
            }
        }
    }
}

void keepUnreadParts(razad::PreservationStore& store, const razad::ZipArchive& zip,
                     const std::set<std::string>& consumed, const std::string& workbookPath,
                     const std::vector<razad::Relationship>& workbookRels,
                     const std::vector<razad::Relationship>& packageRels,
                     const std::map<std::string, std::string>& contentTypeDefaults,
                     const std::map<std::string, std::string>& contentTypeOverrides,
                     const PackageExtensions& extensions, std::vector<ConversionWarning>& warnings) {
    // The writer makes these afresh; pivot caches only when they were read into the model.
    std::vector<std::string_view> remade{"/worksheet", "/sharedStrings", "/styles", "/calcChain"};
    if (extensions.readPivotCache) remade.push_back("/pivotCacheDefinition");
    store.relationships[workbookPath] = withoutRelationshipTypes(workbookRels, remade);
    store.relationships["_rels/.rels"] = withoutRelationshipTypes(
        packageRels, {"/officeDocument", "/core-properties", "/extended-properties", "/custom-properties"});
    store.contentTypeDefaults = contentTypeDefaults;
    for (const std::string& name : zip.names()) {
        if (consumed.count(name) || name.ends_with('/')) continue;
        razad::OperationCancellation::check();
        const razad::ZipArchive::Entry& entry = *zip.find(name);
        if (entry.method != 0 && entry.method != 8) {
            warnings.push_back(ConversionWarning{
                ConversionWarning::Kind::dropped, ConversionWarning::Subject::other, std::nullopt, std::nullopt,
                name + " is stored with compression method " + std::to_string(entry.method) +
                    ", which this library cannot carry; the part is not written back",
                ConversionWarning::Context{ConversionWarning::Code("part.unsupportedCompression"), name, std::nullopt,
                                           ConversionWarning::Preservation::notPreserved}});
            continue;
        }
        auto [payload, raw] = zip.rawEntry(name);
        store.parts.insert_or_assign(
            name, razad::OpaquePart::compressed(std::move(payload), raw.method, raw.crc32, raw.uncompressedSize));
    }
    for (const auto& [part, type] : contentTypeOverrides) {
        if (store.parts.count(part)) store.contentTypeOverrides[part] = type;
    }
}

}  // namespace sheetxlsx
