/*
 * Checks the two codec front ends, one for xlsx and one for xlsm, over the same corpus files. A
 * full read reports the format found in the package, whichever codec was called, but inspection
 * and streaming report the codec's own format. Claiming a package is stricter, as each codec
 * accepts just its own kind. The remaining cases check that warnings reach the result unchanged
 * and that errors keep their kind through both codecs.
 */
#include "SheetXLSX/Package/XLSXCodec.h"
#include "SheetXLSX/tests/Package/PackageTestSupport.h"
#include "SheetXLSX/tests/XLSXTestSupport.h"

#include "RazadUved/IO/SheetError.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

using namespace sheetxlsx;
using namespace sheetxlsx::testing;
using razad::SheetFormat;

namespace {

// Opens in binary mode so that no byte is translated on platforms that treat line ends specially.
// A file that cannot be opened gives an empty buffer and no exception, so a wrong path shows up
// later, as a failure in the codec call.
razad::Bytes fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return razad::Bytes(std::istreambuf_iterator<char>(in), {});
}

razad::ZipArchive archiveOf(const std::map<std::string, std::string>& parts) {
    return razad::ZipArchive::open(packageOf(parts));
}

}  // namespace

TEST(Codecs, ReadingIgnoresWhichCodecWasAsked) {
    struct Case {
        const char* file;
        SheetFormat format;
    };
    for (const Case c : {Case{"lxw_macro.xlsm", SheetFormat::xlsm}, Case{"lxw_basic.xlsx", SheetFormat::xlsx},
                         Case{"lo_opx_basic.xlsx", SheetFormat::xlsx}}) {
        // Four routes for each file: either codec, from bytes or from a path. The braced list
        // holds all four results for as long as the loop runs, so the reference stays valid in the
        // body.
        for (const XLSXReadResult& result : {XLSXCodec::read(fileBytes(corpusPath(c.file))),
                                             XLSMCodec::read(fileBytes(corpusPath(c.file))),
                                             XLSXCodec::readFile(corpusPath(c.file)),
                                             XLSMCodec::readFile(corpusPath(c.file))}) {
            // ASSERT is needed here because the next line dereferences sourceInfo.
            ASSERT_TRUE(result.workbook.sourceInfo) << c.file;
            EXPECT_EQ(result.workbook.sourceInfo->format, c.format) << c.file;
            // The format is kept in two places, the source info and the preserved parts, and the
            // two must agree.
            EXPECT_EQ(result.workbook.preserved.sourceFormat, c.format) << c.file;
        }
    }
    EXPECT_EQ(XLSXCodec::format(), SheetFormat::xlsx);
    EXPECT_EQ(XLSMCodec::format(), SheetFormat::xlsm);
}

TEST(Codecs, ResultWarningsAreTheWorkbooksReadWarnings) {
    const XLSXReadResult none = XLSXCodec::readFile(corpusPath("lxw_basic.xlsx"));
    EXPECT_TRUE(none.warnings.empty());
    EXPECT_EQ(none.warnings, none.workbook.readWarnings);

    // A workbook with a chart sheet gives exactly one warning, so the equality below compares a
    // list that is not empty.
    const XLSXReadResult some = XLSMCodec::readFile(corpusPath("lxw_chartsheet.xlsx"));
    ASSERT_EQ(some.warnings.size(), 1u);
    EXPECT_EQ(some.warnings, some.workbook.readWarnings);

    razad::ReadOptions limited;
    // A limit of one cell cuts the read short. The read still succeeds and reports the cut as a
    // warning.
    limited.cellLimit = 1;
    const XLSXReadResult cut = XLSXCodec::read(fileBytes(corpusPath("lxw_basic.xlsx")), limited);
    ASSERT_FALSE(cut.warnings.empty());
    EXPECT_EQ(cut.warnings, cut.workbook.readWarnings);
}

TEST(Codecs, EachClaimsOnlyItsOwnPackage) {
    const auto xlsx = openCorpus("lxw_basic.xlsx");
    const auto xlsm = openCorpus("lxw_macro.xlsm");
    // These three stand for packages of other kinds: an OpenDocument spreadsheet, one with an iwa
    // index part, and a plain zip. Both codecs must refuse them by answering false.
    const auto ods = archiveOf({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                                {"content.xml", "<office:document-content/>"}});
    const auto numbers = archiveOf({{"Index/Document.iwa", "x"}});
    const auto other = archiveOf({{"readme.txt", "hello"}});
    EXPECT_TRUE(XLSXCodec::readsPackage(xlsx));
    EXPECT_FALSE(XLSXCodec::readsPackage(xlsm));
    EXPECT_TRUE(XLSMCodec::readsPackage(xlsm));
    EXPECT_FALSE(XLSMCodec::readsPackage(xlsx));
    for (const auto* archive : {&ods, &numbers, &other}) {
        EXPECT_FALSE(XLSXCodec::readsPackage(*archive));
        EXPECT_FALSE(XLSMCodec::readsPackage(*archive));
    }
}

TEST(Codecs, InspectionAndStreamingCarryTheCodecsFormat) {
    razad::InspectOptions counting;
    counting.countsCells = true;
    // An xlsx file is given to the xlsm codec on purpose. The summary says xlsm, so its format
    // comes from the codec called and not from the package.
    const razad::WorkbookSummary fromData = XLSMCodec::inspect(fileBytes(corpusPath("lxw_basic.xlsx")), counting);
    EXPECT_EQ(fromData.format, SheetFormat::xlsm);
    const razad::WorkbookSummary fromFile = XLSXCodec::inspectFile(corpusPath("lxw_basic.xlsx"), counting);
    EXPECT_EQ(fromFile.format, SheetFormat::xlsx);
    // Apart from the format, the two summaries must match, though one came from bytes through one
    // codec and the other from a path through the other.
    EXPECT_EQ(fromData.sheets, fromFile.sheets);
    EXPECT_EQ(fromData.expandedBytes, fromFile.expandedBytes);
    EXPECT_EQ(fromData.partCount, fromFile.partCount);
    ASSERT_FALSE(fromFile.sheets.empty());
    // The count is optional and is present here because countsCells was set for the inspection.
    EXPECT_TRUE(fromFile.sheets[0].countedCellCount.has_value());

    const razad::StreamingReader file = XLSMCodec::streamingReaderFile(corpusPath("lxw_basic.xlsx"));
    const razad::StreamingReader data = XLSXCodec::streamingReader(fileBytes(corpusPath("lxw_basic.xlsx")));
    EXPECT_EQ(file.format, SheetFormat::xlsm);
    EXPECT_EQ(data.format, SheetFormat::xlsx);
    // ASSERT comes first because the names are indexed just below, and rows are comparable only if
    // both readers list the same sheets.
    ASSERT_EQ(file.sheetNames(), data.sheetNames());
    std::vector<razad::StreamedRow> fileRows, dataRows;
    file.forEachRow(file.sheetNames()[0], 0, {}, [&](const razad::StreamedRow& row) { fileRows.push_back(row); });
    data.forEachRow(data.sheetNames()[0], 0, {}, [&](const razad::StreamedRow& row) { dataRows.push_back(row); });
    // Without this check, two readers that delivered no rows would compare equal and pass.
    EXPECT_FALSE(fileRows.empty());
    EXPECT_EQ(fileRows, dataRows);
}

TEST(Codecs, ErrorsPassThroughUnchanged) {
    // Reduces a failing call to the kind of its SheetError, so the cases below compare kinds and
    // not message text.
    const auto kindOf = [](const std::function<void()>& call) { return errorOf(call).kind(); };
    const razad::Bytes text = bytesOf("plain words, no package");
    EXPECT_EQ(kindOf([&] { XLSXCodec::inspect(text); }), razad::SheetError::Kind::corruptedContainer);
    EXPECT_EQ(kindOf([&] { XLSXCodec::read(text); }), razad::SheetError::Kind::corruptedContainer);
    EXPECT_EQ(kindOf([&] { XLSMCodec::streamingReader(text); }), razad::SheetError::Kind::corruptedContainer);
    // A path that cannot be opened is an ioFailure, kept apart from corruptedContainer, which
    // means that bytes were available but are no package.
    EXPECT_EQ(kindOf([] { XLSXCodec::readFile("/nonexistent/book.xlsx"); }), razad::SheetError::Kind::ioFailure);
    EXPECT_EQ(kindOf([] { XLSMCodec::inspectFile("/nonexistent/book.xlsm"); }), razad::SheetError::Kind::ioFailure);
}
