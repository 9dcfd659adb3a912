/*
 * Fills a PackageExtensions with callbacks that run a part reader and repack its result in the
 * type the package reader expects. Callbacks given a part as bytes drive a SAX parser over it
 * themselves, while those given a PartFeed let the feed supply the events. None of them catches an
 * error, so whatever a parser or reader throws reaches the caller. The worksheet callback differs
 * in that it changes the sheet it is given.
 */
#include "SheetXLSX/Extensions/AttachedPartReaders.h"

#include "SheetXLSX/Comments/Notes.h"
#include "SheetXLSX/Comments/ThreadedComments.h"
#include "SheetXLSX/Drawings/DrawingReader.h"
#include "SheetXLSX/Extensions/DynamicArrayMetadata.h"
#include "SheetXLSX/Extensions/Sparklines.h"
#include "SheetXLSX/Extensions/X14ConditionalFormats.h"
#include "SheetXLSX/Pivots/PivotCacheParser.h"
#include "SheetXLSX/Pivots/PivotTableParser.h"

#include "RazadUved/XML/SAXDriver.h"

namespace sheetxlsx {
namespace {

PackageExtensions makeReaders() {
    PackageExtensions readers;
    readers.readPersons = [](razad::ByteView part, const std::string& path) {
        PersonParser parser;
        razad::SAXDriver::parse(part, path, parser);
        // persons is a member of the local parser, so a plain return would copy it.
        return std::move(parser.persons);
    };
    readers.readPivotCache = [](const PartFeed& part, const std::string&) {
        PivotCacheParser parser;
        part(parser);
        return std::move(parser.cache);
    };
    readers.readPivotTable = [](razad::ByteView part, const std::string& path) {
        PivotTableParser parser;
        razad::SAXDriver::parse(part, path, parser);
        return PackageExtensions::PivotTableRead{std::move(parser.table), parser.cacheId};
    };
    readers.readNotes = [](const PartFeed& comments, const std::optional<razad::Bytes>& legacyDrawing,
                           const std::string& path, const std::string& sheetName, const std::function<bool()>& admit) {
        // Only views the bytes of legacyDrawing, which must stay alive during the call below;
        // empty when there is no such part.
        std::optional<razad::ByteView> vml;
        if (legacyDrawing) vml = razad::ByteView(*legacyDrawing);
        // A part cut short keeps the notes finished before the fault.
        NotesRead read = readSheetNotes(comments, path, vml, sheetName, admit);
        return PackageExtensions::NotesRead{std::move(read.notes), std::move(read.warnings), read.refused};
    };
    readers.readThreads = [](const PartFeed& part, const std::string& path,
                             const std::map<std::string, std::string>& persons, const std::string& sheetName,
                             const std::function<bool()>& admit) {
        ThreadsRead read = importThreadedComments(part, path, persons, sheetName, admit);
        return PackageExtensions::ThreadsRead{std::move(read.threads), std::move(read.warnings), read.refused};
    };
    readers.readDrawing = [](const PartFeed& part, const std::string& path,
                             const std::vector<razad::Relationship>& relationships, const razad::Sheet& sheet,
                             const razad::ZipArchive& archive, const SharedParts& parts,
                             const std::function<bool()>& admit) {
        DrawingContents contents = importDrawing(part, path, relationships, sheet, archive, {&parts, admit});
        // Fields are set by position, so their order must follow the declaration of DrawingRead;
        // the empty braces are the warnings, filled below.
        PackageExtensions::DrawingRead read{std::move(contents.images),          std::move(contents.charts),
                                            std::move(contents.shapes),          std::move(contents.unmodelled),
                                            std::move(contents.referencedParts), std::move(contents.info),
                                            {},                                  contents.anchorsRefused};
        // contents.unmodelled has been moved from by now, so the warning is drawn from
        // read.unmodelled.
        if (auto warning = unmodelledDrawingWarning(sheet.name, path, read.unmodelled)) {
            read.warnings.push_back(std::move(*warning));
        }
        return read;
    };
    readers.readCellMetadata = [](razad::ByteView part, const std::string& path) {
        DynamicArrayMetadata::MetadataParser parser(path);
        razad::SAXDriver::parse(part, path, parser);
        // Runs after the whole parse, since a block's records point into the types and future
        // blocks gathered during it.
        const auto sets = DynamicArrayMetadata::classifyBlocks(parser);
        return PackageExtensions::CellMetadataSets{sets.dynamicIndices, sets.pureDynamicIndices, sets.recognizedIndices};
    };
    readers.readWorksheetExtensions = [](razad::Sheet& sheet) {
        // The groups are appended to sheet.sparklines but replace preserved.sparklines. A second
        // call on the same sheet would therefore append them again.
        const auto groups = readSparklineGroups(sheet.preserved.fragments);
        sheet.sparklines.insert(sheet.sparklines.end(), groups.begin(), groups.end());
        sheet.preserved.sparklines = groups;
        return applyConditionalExtensions(sheet.preserved.fragments, sheet.conditionalFormatting);
    };
    return readers;
}

}  // namespace

const PackageExtensions& attachedPartReaders() {
    // Built on the first call, once even when threads race, then shared by reference.
    static const PackageExtensions readers = makeReaders();
    return readers;
}

}  // namespace sheetxlsx
