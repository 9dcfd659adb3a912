/*
 * Turns a package into a workbook in one ordered pass over its parts. Both entry points probe the
 * input, open the archive and go on in readOpened, which gathers what later steps need in a
 * SheetReadContext, reads the sheets, and then moves them into the workbook. Parts read with
 * readPart let their errors out and end the read; parts read leniently or by optional readers cost
 * at most their own content. The set `consumed` grows along the way and decides at the end which
 * parts are still unread and can be kept.
 */
#include "SheetXLSX/Package/PackageReader.h"

#include "RazadUved/Container/OperationCancellation.h"
#include "RazadUved/Container/ZipEntryStream.h"
#include "RazadUved/IO/SheetError.h"
#include "RazadUved/IO/UnopenableInput.h"
#include "RazadUved/XML/SAXDriver.h"
#include "RazadUved/XML/UTF8Text.h"
#include "SheetXLSX/Package/PartExtraction.h"
#include "SheetXLSX/Package/ReadFinishing.h"
#include "SheetXLSX/Package/SheetReadContext.h"
#include "SheetXLSX/Reading/AttributeReading.h"
#include "SheetXLSX/Reading/PartPaths.h"
#include "SheetXLSX/Reading/PropertiesParts.h"
#include "SheetXLSX/Reading/Relationships.h"
#include "SheetXLSX/Reading/SharedStrings.h"
#include "SheetXLSX/Reading/SharedStringsRead.h"
#include "SheetXLSX/Reading/ThemePart.h"

#include <set>

namespace sheetxlsx {

using razad::ConversionWarning;
using razad::Relationship;
using razad::SheetError;

// Copies plain bytes through and joins the two hex digits of an escape into one byte, so "%41"
// gives "A". UTF-8 is checked on the finished text and not per escape, because one character may
// be spread over several: "%C3%A9" is a single letter.
std::optional<std::string> percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must lie inside the text: for "a%4" i is 1 and the size 3, so 1 + 2 >= 3
        // refuses it.
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hex(text[i + 1]), low = hex(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        // Together with the loop's own increment this passes all three characters, so a decoded
        // percent sign does not start another escape: "%2541" gives "%41", not "A".
        i += 2;
    }
    if (razad::firstInvalidUTF8(reinterpret_cast<const std::uint8_t*>(out.data()), out.size())) return std::nullopt;
    return out;
}

namespace {

// Runs a part through a handler when it can; a fault leaves what was read.
template <typename Handler>
bool readLeniently(const razad::ZipArchive& zip, const std::string& path, Handler& handler) {
    // False means that the part could not be extracted and the handler saw nothing. A part that
    // breaks off in the middle of the parse still gives true.
    const auto bytes = extractOptionalPart(zip, path);
    if (!bytes) return false;
    try {
        razad::SAXDriver::parse(*bytes, path, handler);
    } catch (...) {
        // Cancellation and exhausted memory are thrown on from here; other faults end the parse
        // quietly.
        passOnWhatIsNoFaultOfThePart();
    }
    return true;
}

// Starts from the default settings and touches a setting only when its attribute is present, so an
// absent attribute leaves the default in force.
razad::CalculationSettings calculationSettingsOf(const std::map<std::string, std::string>& calcPr) {
    razad::CalculationSettings settings;
    const auto at = [&](const char* name) -> std::optional<std::string_view> {
        const auto found = calcPr.find(name);
        return found == calcPr.end() ? std::nullopt : std::optional<std::string_view>(found->second);
    };
    if (const auto iterate = at("iterate"); iterate && isTrueAttribute(iterate)) settings.iterationEnabled = true;
    if (const auto count = at("iterateCount")) settings.iterationSteps = parseInteger(*count);
    if (const auto delta = at("iterateDelta")) settings.iterationMaximumDifference = parseDouble(*delta);
    if (const auto precision = at("fullPrecision")) {
        std::string lowered(*precision);
        for (char& c : lowered) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        // The attribute says the opposite of the setting: fullPrecision="0" or "FALSE" turns
        // precisionAsShown on, and any other text turns it off.
        settings.precisionAsShown = lowered == "0" || lowered == "false";
    }
    if (const auto mode = at("calcMode")) settings.calcMode = token<razad::CalculationSettings::CalcMode>(*mode);
    return settings;
}

// Follows each id in the workbook's externalReferences fragment to its link part, and from that
// part's own relationships to the book it points at. Only the first such fragment is looked at;
// without one the list is empty.
std::vector<razad::ExternalLink> readExternalLinks(const WorkbookXMLParser& workbook, const SheetReadContext& context) {
    std::vector<razad::ExternalLink> links;
    const razad::XMLFragment* references = nullptr;
    for (const auto& fragment : workbook.fragments) {
        if (fragment.element == "externalReferences") {
            references = &fragment;
            break;
        }
    }
    if (!references) return links;
    // Every Id="..." or id="..." in order numbers one link, found or not.
    const std::string_view xml = references->xml;
    std::int64_t number = 0;
    // Searching for d=" and testing the letter before it finds both Id="rId3" and r:id="rId3"
    // while passing over attributes that merely end in d. The step of 3 moves past the opening
    // quote.
    for (std::size_t at = 0; (at = xml.find("d=\"", at)) != std::string_view::npos; at += 3) {
        if (at == 0 || (xml[at - 1] != 'I' && xml[at - 1] != 'i')) continue;
        const std::size_t start = at + 3;
        const std::size_t end = xml.find('"', start);
        if (end == std::string_view::npos || end == start) continue;
        // Counted before the relationship is looked up, because formulas name external books by
        // position, as in [3]Sheet1!A1. If the second of three references has no relationship, the
        // links returned are numbered 1 and 3.
        ++number;
        const auto relationship = relationshipWithID(context.rels, xml.substr(start, end - start));
        if (!relationship) continue;
        const std::string path = resolvePartPath(relationship->target, context.base);
        ExternalLinkParser parser;
        readLeniently(context.zip, path, parser);
        const auto linkRels = readRelationships(context.zip, path);
        std::optional<Relationship> book;
        if (parser.bookRelID) book = relationshipWithID(linkRels, *parser.bookRelID);
        // The relationship the link part names comes first; one found by type stands in when the
        // part names none or names an id that is not there.
        if (!book) book = relationshipWithTypeSuffix(linkRels, "/externalLinkPath");
        std::string target = book ? book->target : "";
        // A target that does not decode stays as written, and a link whose book was not found is
        // still listed.
        if (auto decoded = percentDecoded(target)) target = std::move(*decoded);
        links.emplace_back(number, std::move(target), parser.sheetNames);
    }
    return links;
}

// Reads the cache definitions into context.pivotCaches under their cache ids. Without a reader it
// returns before marking anything as consumed, which leaves the cache parts to be kept as they
// came.
void readPivotCaches(const WorkbookXMLParser& workbook, SheetReadContext& context, std::set<std::string>& consumed,
                     std::vector<ConversionWarning>& warnings) {
    const auto& reader = context.extensions->readPivotCache;
    if (!reader) return;
    std::map<std::string, std::int64_t> readFor;  // cache part -> the cache id that read it
    for (const auto& [cacheId, rId] : workbook.pivotCaches) {
        const auto relationship = relationshipWithID(context.rels, rId);
        if (!relationship) continue;
        const std::string path = resolvePartPath(relationship->target, context.base);
        // Pivot tables share a cache by its id; ids that share a part would
        // read it once each.
        if (const auto [first, added] = readFor.emplace(path, cacheId); !added) {
            throw SheetError::malformedPart(context.workbookPath, "pivot caches " + std::to_string(first->second) +
                                                                      " and " + std::to_string(cacheId) +
                                                                      " name the same part " + path +
                                                                      ": every pivot cache needs a part of its own");
        }
        if (!context.zip.find(path)) continue;
        // Marked before the parse, so a definition that then fails is dropped with a warning and
        // does not come back as a kept part.
        consumed.insert(path);
        consumed.insert(relationshipsPartPath(path));
        std::optional<razad::PivotCache> read;
        try {
            read = reader(wholePartFeed(context.zip, path), path);
        } catch (...) {
            // Comes before the warning so that cancellation and exhausted memory leave the
            // function and are not reported as a damaged cache.
            passOnWhatIsNoFaultOfThePart();
            warnings.push_back(ConversionWarning{ConversionWarning::Kind::dropped, ConversionWarning::Subject::objects,
                                                 std::nullopt, std::nullopt,
                                                 path + " could not be parsed; the pivot cache it describes was skipped",
                                                 std::nullopt});
            continue;
        }
        razad::PivotCache& cache = *read;
        cache.definitionPath = path;
        cache.relationshipId = rId;
        cache.cacheId = cacheId;
        if (const auto records = relationshipWithTypeSuffix(readRelationships(context.zip, path), "/pivotCacheRecords")) {
            // The records' target is relative to the definition's own folder, whereas the
            // definition's target was resolved from the workbook's folder.
            const std::string recordsPath = resolvePartPath(records->target, std::string(folderOf(path)));
            cache.recordsPath = recordsPath;
            // The records stay raw bytes, or none when they cannot be extracted; their path is
            // recorded and marked as consumed in either case.
            cache.recordsXML = extractOptionalPart(context.zip, recordsPath);
            consumed.insert(recordsPath);
            consumed.insert(relationshipsPartPath(recordsPath));
        }
        context.pivotCaches.insert_or_assign(cacheId, std::move(cache));
    }
}

// Package relationships are resolved from the package root, hence the empty base. An empty result
// means that no relationship of the type exists, which callers test before they look up the entry.
std::string packageTarget(const std::vector<Relationship>& rels, std::string_view suffix) {
    const auto found = relationshipWithTypeSuffix(rels, suffix);
    return found ? resolvePartPath(found->target, "") : std::string();
}

// Fills `read` step by step and hands it out only at the very end, so an exception at any point
// discards the whole workbook.
PackageRead readOpened(razad::ZipArchive zip, const razad::ReadOptions& options, const PackageExtensions& extensions) {
    if (const auto kind = razad::UnopenableProbe::probeArchive(zip)) throw SheetError::unopenable(*kind);
    PackageRead read;
    razad::Workbook& book = read.workbook;
    std::vector<ConversionWarning>& warnings = read.warnings;
    std::set<std::string> consumed;
    book.formulaCells = options.formulaCells;

    // The steps below both fill and read this context, so their order matters: base and
    // relationships come before the sheet parts, and styles, strings, persons and the cell budget
    // before readSheets.
    SheetReadContext context(zip, options, extensions);

    // Content types and relationships.
    ContentTypesParser contentTypes;
    // A package without content types is read on; when the entry exists, readPart lets its errors
    // end the read.
    if (zip.entry("[Content_Types].xml")) readPart(zip, "[Content_Types].xml", contentTypes);
    consumed.insert("[Content_Types].xml");
    context.contentTypes = contentTypes.overrides;
    // An empty part path stands for the package itself, whose relationships lie in _rels/.rels.
    const std::vector<Relationship> packageRels = readRelationships(zip, "");
    consumed.insert("_rels/.rels");

    // The workbook part.
    const auto main = relationshipWithTypeSuffix(packageRels, "/officeDocument");
    // The customary path serves when the package relationships name no workbook, and also when
    // they could not be read, since readRelationships then returns an empty list.
    const std::string workbookPath = main ? resolvePartPath(main->target, "") : "xl/workbook.xml";
    if (!zip.entry(workbookPath)) throw SheetError::malformedPart(workbookPath, "workbook part missing");
    const auto mainType = contentTypes.overrides.find(workbookPath);
    // Only an override for the workbook part itself is looked at; without one the package counts
    // as xlsx.
    const bool isMacroEnabled =
        mainType != contentTypes.overrides.end() && mainType->second.find("macroEnabled") != std::string::npos;
    WorkbookXMLParser workbook;
    readPart(zip, workbookPath, workbook);
    consumed.insert(workbookPath);
    book.epoch = workbook.date1904 ? razad::DateEpoch::system1904() : razad::DateEpoch::system1900();
    book.definedNames = workbook.definedNames;
    book.codeName = workbook.codeName;
    book.protection = workbook.protection;
    // Attributes and fragments are stored as read beside the parsed fields, so that a save has
    // them to write back.
    book.preserved.calcPrAttributes = workbook.calcPrAttributes;
    book.preserved.workbookFragments = workbook.fragments;
    book.preserved.workbookRootAttributes = workbook.rootAttributes;
    book.preserved.workbookPrAttributes = workbook.workbookPrAttributes;
    book.preserved.sourceFormat = isMacroEnabled ? razad::SheetFormat::xlsm : razad::SheetFormat::xlsx;
    book.calculationSettings = calculationSettingsOf(workbook.calcPrAttributes);
    for (const auto& [name, attributes] : workbook.namesWithUnkeptAttributes) {
        std::string list;
        for (const std::string& a : attributes) list += (list.empty() ? "" : ", ") + a;
        warnings.push_back(ConversionWarning{ConversionWarning::Kind::dropped, ConversionWarning::Subject::other,
                                             std::nullopt, std::nullopt,
                                             "defined name \"" + name + "\" loses its " + list +
                                                 " setting: the workbook keeps only its name and formula",
                                             std::nullopt});
    }

    context.workbookPath = workbookPath;
    // Targets in the workbook's relationships are relative to its folder: with the workbook at
    // xl/workbook.xml, worksheets/sheet1.xml means xl/worksheets/sheet1.xml.
    context.base = std::string(folderOf(workbookPath));
    context.rels = readRelationships(zip, workbookPath);
    consumed.insert(relationshipsPartPath(workbookPath));
    // Before anything else is read: a package whose sheets share a part is refused.
    context.sheetParts = sheetParts(workbook.sheets, context.rels, context.base, workbookPath);
    refuseSharedAttachedParts(workbook.sheets, context);
    // A relationship wins even if the part it names is absent, so callers still check the entry.
    // The fallback applies only when there is no relationship of the type; where one is passed,
    // the result always holds a path and may be dereferenced untested.
    const auto partFor = [&](std::string_view suffix, std::optional<std::string> fallback) -> std::optional<std::string> {
        const auto found = relationshipWithTypeSuffix(context.rels, suffix);
        if (found) return resolvePartPath(found->target, context.base);
        return fallback;
    };

    // Shared strings, styles, theme.
    SharedStringsRead strings;
    if (const auto path = partFor("/sharedStrings", "xl/sharedStrings.xml"); zip.entry(*path)) {
        std::vector<std::string> worksheets;
        for (const auto& part : context.sheetParts)
            if (part) worksheets.push_back(part->path);
        strings = readSharedStrings(zip, *path, worksheets);
        if (strings.warning) warnings.push_back(*strings.warning);
        consumed.insert(*path);
    }
    StylesParser styles;
    const auto stylesPath = partFor("/styles", "xl/styles.xml");
    const bool hasStyles = zip.entry(*stylesPath);
    if (hasStyles) {
        readPart(zip, *stylesPath, styles);
        consumed.insert(*stylesPath);
    }
    // Runs without a styles part too, because the sheets are given this parser in either case.
    styles.resolveNamedStyles();
    if (const auto path = partFor("/theme", std::nullopt); path && zip.entry(*path)) {
        ThemeParser theme;
        readPart(zip, *path, theme);
        if (auto read = theme.theme()) {
            // The copy has to come first, as the next line moves the value away.
            book.theme = read;
            book.preserved.theme = std::move(read);
        }
    }
    book.indexedColors = styles.indexedColors;
    book.differentialStyles = styles.dxfs;
    book.preserved.styleFragments = styles.fragments;
    // The tables are stored only if the package has a styles part, so their absence in the store
    // tells that there was none.
    if (hasStyles) {
        razad::StyleTables tables;
        tables.fonts = styles.fonts;
        tables.fills = styles.fills;
        tables.borders = styles.borders;
        tables.numberFormats = styles.customNumberFormats();
        tables.fontXML = styles.fontXML;
        tables.fillXML = styles.fillXML;
        tables.borderXML = styles.borderXML;
        tables.rootAttributes = styles.rootAttributes;
        tables.cellStyleXfXML = styles.cellStyleXfXML;
        tables.cellStyleXfs = styles.cellStyleXfs;
        tables.namedStyleXfIndex = styles.namedStyleXfIndex;
        tables.cellXfs = styles.cellXfs;
        tables.dxfs = styles.dxfs;
        tables.dxfXML = styles.dxfXML;
        book.preserved.styleTables = std::move(tables);
        // An empty list leaves the workbook the named styles it was constructed with.
        if (!styles.namedStyles.empty()) book.namedStyles = styles.namedStyles;
    }
    // The chain lists the formula cells of the file as it came. Marking it as consumed without
    // reading it keeps it out of the kept parts.
    if (const auto chain = partFor("/calcChain", std::nullopt)) consumed.insert(*chain);

    // External links, pivot caches, the prepared styles, persons.
    book.externalLinks = readExternalLinks(workbook, context);
    readPivotCaches(workbook, context, consumed, warnings);
    // Must be done before readSheets, whose workers share this one parser through context.styles.
    // The parser is a local, so that pointer must not be used after this function returns.
    styles.prepareSharedStyles();
    context.styles = &styles;
    // Called while `strings` is still whole; the next two lines move its texts and indices out.
    context.phonetics = strings.phonetics(styles.fonts);
    context.sst = std::move(strings.strings);
    context.sstIndices = std::move(strings.indices);
    context.epoch = book.epoch;
    if (const auto persons = personsRelationship(context.rels); persons && extensions.readPersons) {
        const std::string path = resolvePartPath(persons->target, context.base);
        if (const auto bytes = extractOptionalPart(zip, path)) {
            try {
                context.persons = extensions.readPersons(*bytes, path);
            } catch (...) {
                passOnWhatIsNoFaultOfThePart();
                warnings.push_back(ConversionWarning{
                    ConversionWarning::Kind::degraded, ConversionWarning::Subject::objects, std::nullopt,
                    std::nullopt,
                    "the persons part " + path + " could not be read; threaded comments name their authors by id",
                    std::nullopt});
            }
            // After a failed read the map is still empty, because the exception came before the
            // assignment.
            book.preserved.persons = context.persons;
        }
    }
    context.cellBudget = razad::CellBudget::make(options.cellLimit);

    // The sheets.
    std::vector<SheetReadContext::Result> results = readSheets(workbook.sheets, context);
    std::vector<razad::Sheet> sheets;
    for (SheetReadContext::Result& result : results) {
        // A sheet's error travels in its result and is thrown again here, so the first failing
        // sheet in order decides what the caller sees, whichever worker failed first.
        if (result.error) std::rethrow_exception(result.error);
        // A result may hold neither error nor sheet; its consumed parts and warnings are still
        // taken over.
        if (result.sheet) sheets.push_back(std::move(*result.sheet));
        consumed.insert(result.consumed.begin(), result.consumed.end());
        warnings.insert(warnings.end(), result.warnings.begin(), result.warnings.end());
    }
    if (sheets.empty()) throw SheetError::invalidWorkbook("workbook has no sheets");
    // Looks for a sheet whose cells were left unread. One is enough, since the strings are stored
    // once for the whole workbook, and the break ends the search. Texts and indices are copied
    // back from the context because they were moved there before the sheets were read.
    for (const razad::Sheet& sheet : sheets) {
        if (!sheet.preserved.isUnread) continue;
        // The sheet's cells name the strings by their indices in the part.
        strings.strings = context.sst;
        strings.indices = context.sstIndices;
        book.preserved.sharedStrings = strings.byIndex();
        book.preserved.sharedStringPhonetics = context.phonetics;
        // With indices present, position i of the phonetics belongs to string (*sstIndices)[i] of
        // the part. For indices 4 and 9, the second entry goes to slot 9 and the slots between
        // stay empty. Each index must lie below the size of the list byIndex() returned.
        if (context.sstIndices && !context.phonetics.empty()) {
            std::vector<std::optional<razad::PhoneticText>> byIndex(book.preserved.sharedStrings->size());
            for (std::size_t i = 0; i < context.phonetics.size(); ++i)
                byIndex[std::size_t((*context.sstIndices)[i])] = context.phonetics[i];
            book.preserved.sharedStringPhonetics = std::move(byIndex);
        }
        break;
    }

    // Finishing.
    reconcileCellMetadata(sheets, book.preserved, context, warnings);
    // The active sheet and the reserved names are settled while `sheets` is still filled; the move
    // into the workbook below empties it.
    const std::int64_t activeSheet = activeSheetIndexFor(sheets, workbook.activeTab);
    applyReservedNames(sheets, workbook.localNames);
    // Copied before the move, to be compared by position with the names the workbook settles on.
    std::vector<std::string> fileNames;
    for (const razad::Sheet& sheet : sheets) fileNames.push_back(sheet.name);
    book.sheets = razad::Sheets(std::move(sheets));
    // Set once the sheets are in place, since the index refers to them.
    book.setActiveSheetIndex(activeSheet);
    // A name the workbook cannot hold (empty, too long, a forbidden character,
    // taken by an earlier sheet) is changed by its naming rule; say so.
    for (std::size_t i = 0; i < fileNames.size(); ++i) {
        const std::string& now = book.sheets[std::int64_t(i)].name;
        if (now == fileNames[i]) continue;
        warnings.push_back(ConversionWarning{
            ConversionWarning::Kind::substituted, ConversionWarning::Subject::sheets, now, std::nullopt,
            "sheet \"" + fileNames[i] + "\" is named \"" + now +
                "\" here: a workbook's sheet names must be valid and unique; formulas naming the old name may "
                "now point elsewhere",
            std::nullopt});
    }

    // Document properties.
    if (const std::string path = packageTarget(packageRels, "/core-properties"); !path.empty() && zip.entry(path)) {
        // A core properties part that breaks off gives the properties read up to the fault,
        // without a warning, and is marked as consumed all the same. The two property parts below
        // are treated alike.
        CorePropertiesParser core;
        readLeniently(zip, path, core);
        book.metadata = core.props;
        consumed.insert(path);
    }
    razad::SourceInfo source;
    source.format = book.preserved.sourceFormat.value();
    if (const std::string path = packageTarget(packageRels, "/extended-properties"); !path.empty() && zip.entry(path)) {
        AppPropertiesParser app;
        readLeniently(zip, path, app);
        source.application = app.application;
        source.version = app.version;
        consumed.insert(path);
    }
    if (const std::string path = packageTarget(packageRels, "/custom-properties"); !path.empty() && zip.entry(path)) {
        CustomPropertiesParser custom;
        readLeniently(zip, path, custom);
        book.customProperties = custom.properties;
        consumed.insert(path);
    }
    book.preserved.application = source.application;
    book.sourceInfo = source;

    // Has to come after the steps that add to `consumed`: a part missing from it at this point
    // counts as unread.
    if (options.preservesUnknownParts) {
        keepUnreadParts(book.preserved, zip, consumed, workbookPath, context.rels, packageRels,
                        contentTypes.defaults, contentTypes.overrides, extensions, warnings);
    }
    return read;
}

}  // namespace

// Probes the source before opening it, so that recognised unopenable input is reported as such and
// not through an error of the ZIP reader. The source is dereferenced at once and must not be null.
PackageRead readPackage(std::shared_ptr<const razad::ByteSource> source, const razad::ReadOptions& options,
                        const PackageExtensions& extensions) {
    if (const auto kind = razad::UnopenableProbe::probeSource(*source)) throw SheetError::unopenable(*kind);
    return readOpened(razad::ZipArchive::open(std::move(source), options.limits), options, extensions);
}

// The bytes must be probed before the move hands them to the archive.
PackageRead readPackage(razad::Bytes data, const razad::ReadOptions& options, const PackageExtensions& extensions) {
    if (const auto kind = razad::UnopenableProbe::probe(data)) throw SheetError::unopenable(*kind);
    return readOpened(razad::ZipArchive::open(std::move(data), options.limits), options, extensions);
}

}  // namespace sheetxlsx
