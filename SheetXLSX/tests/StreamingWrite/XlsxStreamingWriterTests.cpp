/*
 * Runs the streaming writers against real files in scratch folders and then looks at what landed
 * on disk. The checks cover the XML inside the package, the moment the target file is replaced,
 * names and sizes that are refused, values that must come back, what openpyxl reads, and peak
 * memory. Some tests drive XLSXStreamingWriter directly, others go through the codec set as a
 * caller would. A writer takes rows in order, sheet after sheet, and the package can be read only
 * after close(), so the checks on content come after it.
 */
#include "RazadUved/Container/ZipArchive.h"
#include "RazadUved/IO/CodecSet.h"
#include "SheetCSV/CSVCodec.h"
#include "SheetXLSX/Package/XLSXSpreadsheetCodec.h"
#include "SheetXLSX/Package/XLSXStreamingWriter.h"
#include "SheetXLSX/Writing/PackageWriter.h"
#include "RazadUved/tests/IO/IOTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace razad;
using sheetxlsx::XLSXStreamingWriter;
using Values = std::vector<std::optional<CellValue>>;
using ScratchFolder = razad::testing::ScratchFolder;

// Made once and shared by the tests. Where a test passes no format, the file's extension decides
// between the codecs listed here.
const CodecSet& codecs() {
    static const CodecSet set({CSVCodec::shared(), sheetxlsx::XLSXSpreadsheetCodec::shared(),
                               sheetxlsx::XLSMSpreadsheetCodec::shared()});
    return set;
}

// Opens the archive afresh on each call, so the writer must have been closed before. The text is
// copied into a string because the extracted bytes end with this function.
std::string entryText(const std::filesystem::path& file, const std::string& name) {
    const ZipArchive archive = ZipArchive::open(std::make_shared<const FileByteSource>(file));
    const Bytes bytes = archive.extract(name);
    return std::string(asText(ByteView(bytes.data(), bytes.size())));
}

// Turns the expected error into a string that can be compared. If the call succeeds, the text "no
// failure" makes the comparison fail and says why; exceptions other than SheetError pass through
// and fail the test themselves.
std::string failure(const std::function<void()>& call) {
    try {
        call();
    } catch (const SheetError& e) {
        return e.what();
    }
    return "no failure";
}

// Differs from the standard style in one property, enough to give a cell a style index of its own:
// the s="1" on B2 in the first test.
CellStyle bold() {
    CellStyle style = CellStyle::standard();
    style.font.bold = true;
    return style;
}

TEST(XlsxStreamingWriter, RowsBecomeWorksheetXMLAndThePackageIsCompletedAtClose) {
    ScratchFolder folder("xlsx-streaming-writer");
    const auto file = folder / "out.xlsx";
    {
        XLSXStreamingWriter writer(file, "R&D", DateEpoch::system1904(), false);
        writer.appendRow({Cell(CellValue::text("a")), Cell(), Cell(CellValue::integer(3))});
        writer.appendRow({Cell(CellValue::text(" lead")), Cell(std::nullopt, bold()), Cell(CellValue::text("x"))});
        // An empty row still takes a number: it becomes row 3, so the formulas land in row 4.
        writer.appendRow({});
        writer.appendRow({Cell(CellValue::formula("A1&\"b\"", SheetFormat::xlsx, CellValue::text("ab"))),
                          Cell(CellValue::formula("1+1", SheetFormat::xlsx, CellValue::integer(2))),
                          Cell(CellValue::formula("NOW()", SheetFormat::xlsx))});
        writer.beginSheet("Second");
        writer.appendValues({CellValue::boolean(true), std::nullopt, CellValue::text("tab\there")});
        writer.close();
        // Closing twice must be harmless, and so must the cancel() after it: the finished file is
        // opened again below, so neither may remove or rewrite it.
        writer.close();
        EXPECT_EQ(failure([&] { writer.appendValues({}); }),
                  "invalid workbook: this writer is finished; rows cannot be added to it");
        writer.cancel();
    }
    const std::string sheet1 = entryText(file, "xl/worksheets/sheet1.xml");
    // The empty, unstyled cell in the middle leaves no element, and C1 keeps its column through
    // its reference.
    EXPECT_NE(sheet1.find("<sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>a</t></is></c>"
                          "<c r=\"C1\"><v>3</v></c></row>"),
              std::string::npos)
        << sheet1;
    // An empty cell with a style is written, unlike the plain one in row 1. The leading blank
    // needs xml:space="preserve", or a reader could trim it; the tab in the second sheet gets the
    // same treatment.
    EXPECT_NE(sheet1.find("<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t xml:space=\"preserve\"> lead</t></is></c>"
                          "<c r=\"B2\" s=\"1\"/>"),
              std::string::npos)
        << sheet1;
    EXPECT_NE(sheet1.find("<row r=\"3\"></row>"), std::string::npos);
    // The kind of cached result decides the cell's form: text makes an inlineStr cell with the
    // formula beside it, a number goes into v, and a formula without a result has no value
    // element. Ampersands and quotes in the formula are escaped.
    EXPECT_NE(sheet1.find("<c r=\"A4\" t=\"inlineStr\"><f>A1&amp;&quot;b&quot;</f><is><t>ab</t></is></c>"
                          "<c r=\"B4\"><f>1+1</f><v>2</v></c><c r=\"C4\"><f>NOW()</f></c>"),
              std::string::npos)
        << sheet1;
    EXPECT_NE(entryText(file, "xl/worksheets/sheet2.xml").find("<t xml:space=\"preserve\">tab\there</t>"),
              std::string::npos);
    const std::string workbook = entryText(file, "xl/workbook.xml");
    EXPECT_NE(workbook.find("<workbookPr date1904=\"1\"/>"), std::string::npos);
    EXPECT_NE(workbook.find("<sheet name=\"R&amp;D\" sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"Second\" sheetId=\"2\" "
                            "r:id=\"rId2\"/></sheets><calcPr calcId=\"124519\" fullCalcOnLoad=\"1\"/>"),
              std::string::npos)
        << workbook;
    const std::string rels = entryText(file, "xl/_rels/workbook.xml.rels");
    // The ids continue after the sheets: two sheets take rId1 and rId2, so the styles get rId3 and
    // the theme rId4.
    EXPECT_NE(rels.find("Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\""),
              std::string::npos)
        << rels;
    EXPECT_NE(rels.find("Id=\"rId4\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/theme\""),
              std::string::npos);
    EXPECT_NE(entryText(file, "[Content_Types].xml").find("sheet.main+xml"), std::string::npos);
}

// Reads in binary so that no byte is translated. A file that cannot be opened gives an empty
// string, which does not equal "old".
std::string contents(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Counts everything directly in the folder, so a result of 1 means the target has no temporary
// file next to it.
std::size_t entriesIn(const std::filesystem::path& folder) {
    return std::size_t(std::distance(std::filesystem::directory_iterator(folder), {}));
}

// A writer given a path replaces the file only once it is closed whole:
// open, cancelled or dropped, the file holds what it held and nothing is
// left beside it, however many bytes were written meanwhile.
TEST(XlsxStreamingWriter, EveryWriterGivenAPathReplacesTheFileOnlyWhenClosed) {
    ScratchFolder folder("streaming-writers-by-path");
    const std::string wide(2'000, 'w');
    for (const SheetFormat format : {SheetFormat::csv, SheetFormat::xlsx}) {
        SCOPED_TRACE(std::string(rawValue(format)));
        const auto file = folder / ("kept." + std::string(rawValue(format)));
        const SpreadsheetCodec& codec = codecs().codec(format);
        // Runs the two ways of not finishing: an explicit cancel, and a writer simply destroyed at
        // the end of the inner block. The checks after that block therefore see the state once the
        // destructor is done.
        for (const bool cancelled : {true, false}) {
            {
                // The unnamed stream closes at the end of this statement, so "old" is on disk
                // before the writer is made.
                std::ofstream(file, std::ios::binary) << "old";
                const std::shared_ptr<StreamingRowSink> sink = codec.streamingWriter(file, "Sheet1", DateEpoch{}, {});
                for (int row = 0; row < 200; ++row) sink->appendRow({Cell(CellValue::text(wide))});
                // Compared inside EXPECT_TRUE so that a failure does not print the whole file,
                // which may be a binary package.
                EXPECT_TRUE(contents(file) == "old") << "the file was written into";
                if (cancelled) sink->cancel();
            }
            EXPECT_TRUE(contents(file) == "old") << "the file was written into";
            EXPECT_EQ(entriesIn(folder.path()), 1u) << "a temporary file is left";
        }
        const std::shared_ptr<StreamingRowSink> sink = codec.streamingWriter(file, "Sheet1", DateEpoch{}, {});
        sink->appendRow({Cell(CellValue::text("new"))});
        sink->close();
        EXPECT_TRUE(contents(file) != "old");
        EXPECT_EQ(entriesIn(folder.path()), 1u);
        // Cleared for the next format and for the package test below, both of which expect a
        // single entry in the folder.
        std::filesystem::remove(file);
    }

    // The package written straight into a file, stopped part way by a
    // file-size limit in a child: the file as it was, nothing beside it.
    const auto book = folder / "book.xlsx";
    std::ofstream(book, std::ios::binary) << "old";
    Workbook workbook;
    // A new Workbook already has a sheet at index 0, so none has to be added first.
    workbook.sheets.modify(0, [&](Sheet& sheet) {
        // Text that does not compress, so the package outgrows the limit.
        std::uint32_t state = 7;
        // The text comes from a fixed seed and unsigned arithmetic that wraps, so it is the same
        // on every run. 200 rows of 500 letters make 100,000; even at half a byte a letter that is
        // 50,000 bytes, well past the 20,000 allowed.
        for (int row = 1; row <= 200; ++row) {
            std::string text(500, ' ');
            for (char& c : text) c = char('a' + (state = state * 1664525u + 1013904223u) % 26);
            sheet.setValue(CellValue::text(text), row, 1);
        }
    });
    // The file-size limit holds for a whole process, and a lowered hard limit cannot normally be
    // raised again, so it is set in a child and the tests that follow keep writing freely.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // By default SIGXFSZ would kill the child at the limit. With the signal ignored the write call
    // fails with an error instead, which the writer can report and clean up after.
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{20'000, 20'000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // The exit codes are turned round: 0 means the write failed with a SheetError as expected,
        // 1 that it went through. _exit leaves without running exit handlers or flushing stdio
        // buffers copied from the parent.
        try {
            sheetxlsx::WorkbookWriter::writeWorkbookPackageFile(workbook, false, {}, book);
        } catch (const SheetError&) {
            ::_exit(0);
        }
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // WIFEXITED comes first because the exit status means something only if the child ended by
    // itself; a child killed by a signal fails here too.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the write did not fail";
    EXPECT_TRUE(contents(book) == "old") << "the file was written into";
    EXPECT_EQ(entriesIn(folder.path()), 1u);
}

TEST(XlsxStreamingWriter, NamesAndSizesOtherReadersRefuseAreRefusedHere) {
    ScratchFolder folder("xlsx-streaming-writer-refusals");
    EXPECT_EQ(failure([&] { XLSXStreamingWriter(folder / "a.xlsx", "A[1]", DateEpoch{}, false); }),
              "invalid workbook: sheet name \"A[1]\" cannot be used: Invalid character [ found in sheet title");
    XLSXStreamingWriter writer(folder / "b.xlsx", "Data", DateEpoch{}, false);
    // Sheet names are compared without regard to case, so "DATA" clashes with "Data". The refusal
    // leaves the writer usable, as the later calls on it show.
    EXPECT_EQ(failure([&] { writer.beginSheet("DATA"); }),
              "invalid workbook: sheet name \"DATA\" is already in use in this file");
    EXPECT_EQ(failure([&] { writer.beginSheet(std::string(32, 'n')); }),
              "invalid workbook: sheet name \"" + std::string(32, 'n') +
                  "\" cannot be used: this format holds at most 31 characters in a sheet name");
    // Exactly 31 characters pass, one below the length refused just above.
    writer.beginSheet(std::string(31, 'n'));
    // One value past the last column, and it is not empty: 16384 + 1 = 16385, the column named in
    // the message.
    Values wide(std::size_t(XLSXStreamingWriter::maximumColumns) + 1);
    wide.back() = CellValue::integer(1);
    EXPECT_EQ(failure([&] { writer.appendValues(wide); }),
              "invalid workbook: a row holds at most 16384 columns; this one reaches column 16385");
    // Empty cells past the last column cost nothing.
    Values trailing(std::size_t(XLSXStreamingWriter::maximumColumns) + 5);
    trailing.front() = CellValue::integer(1);
    writer.appendValues(trailing);
    writer.cancel();
}

// Values the format cannot hold are written in a form it can, with a warning
// per cell; doubles and escaped texts come back exactly.
TEST(XlsxStreamingWriter, ValuesComeBackOrAreWarnedAbout) {
    ScratchFolder folder("xlsx-streaming-writer-values");
    const auto file = folder / "values.xlsx";
    // The first two are the smallest positive double and a very large negative one. Control
    // characters are not allowed in XML and need the _xHHHH_ form, so the literal "_x0041_" must
    // be escaped itself or it would come back as "A". The last three cannot be kept as they are:
    // an error code, a date before the 1900 system starts and a text over the length limit.
    const Values written{CellValue::fromDouble(5e-324), CellValue::fromDouble(-1e300),
                         CellValue::text("\x01_x0041_\x1f"), CellValue::error("#SPILL!"),
                         CellValue::date(CivilDate{1899, 12, 1}), CellValue::text(std::string(40'000, 'z'))};
    XLSXStreamingWriter writer(file, "V", DateEpoch::system1900(), false);
    writer.appendValues(written);
    writer.close();
    const auto warnings = writer.warnings();
    // Three of the six values may warn, in column order. The assertion guards the indexing that
    // follows.
    ASSERT_EQ(warnings.size(), 3u);
    EXPECT_EQ(warnings[0].location, (CellRef{1, 4}));
    EXPECT_EQ(warnings[0].sheet, "V");
    EXPECT_EQ(warnings[1].location, (CellRef{1, 5}));
    EXPECT_EQ(warnings[2].kind, ConversionWarning::Kind::truncated);

    const ReadResult read = codecs().readWorkbookFile(file, std::nullopt, ReadOptions{});
    const Sheet& sheet = read.workbook.sheets[0];
    EXPECT_EQ(sheet.value(1, 1), written[0]);
    EXPECT_EQ(sheet.value(1, 2), written[1]);
    EXPECT_EQ(sheet.value(1, 3), written[2]);
    // The error comes back as plain text with the same characters, no longer as an error value.
    EXPECT_EQ(sheet.value(1, 4), CellValue::text("#SPILL!"));
    EXPECT_EQ(sheet.value(1, 5)->dateValue(), (CivilDateTime{{1899, 12, 1}, {}}));
    // Of the 40,000 characters the first 32,767 remain, the most a cell holds; this is the warning
    // of kind truncated.
    EXPECT_EQ(sheet.value(1, 6), CellValue::text(std::string(32'767, 'z')));
}

// The codec set's writer saves at close, openpyxl reads the same cells, and
// the xlsm codec marks its workbook macro-enabled.
TEST(XlsxStreamingWriter, OpenpyxlReadsTheCellsTheWriterWrote) {
    ScratchFolder folder("xlsx-streaming-writer-openpyxl");
    const auto file = folder / "stream.xlsx";
    // The callback writes rows and sheets but does not close the writer: the file is complete once
    // this call returns, and the result names the format taken from the extension.
    const StreamingWriteResult result = codecs().withStreamingWriter(
        file, std::nullopt, "Values", DateEpoch{}, CSVWriteOptions{}, [](StreamingWriter& writer) {
            writer.appendRow(Values{CellValue::text("name"), CellValue::text("count"), CellValue::text("when")});
            writer.appendRow(Values{CellValue::text("é😀 <&>"), CellValue::integer(-12),
                                    CellValue::date(CivilDateTime{CivilDate{2024, 2, 29}, TimeOfDay{12, 30, 0, 0}})});
            writer.appendRow(Values{CellValue::boolean(false), CellValue::number(*Decimal::parse("0.125")),
                                    CellValue::formula("B2*2", SheetFormat::xlsx, CellValue::integer(-24))});
            writer.beginSheet("Other");
            writer.appendRow(Values{std::nullopt, CellValue::text("b2")});
        });
    EXPECT_EQ(result.format, SheetFormat::xlsx);
    // The workbook is loaded twice, because openpyxl gives either a cell's formula (data_only
    // False) or its cached result (True), not both at once.
    const std::string script =
        "import openpyxl,sys\n"
        "for data_only in (False, True):\n"
        "  wb = openpyxl.load_workbook(sys.argv[1], data_only=data_only)\n"
        "  for ws in wb.worksheets:\n"
        "    for row in ws.iter_rows():\n"
        "      for c in row:\n"
        "        if c.value is not None: print(ws.title, c.coordinate, repr(c.value), c.number_format)\n";
    std::ofstream(folder / "dump.py") << script;
    // The redirect sends Python's error output into the same pipe, so a traceback ends up in the
    // failure message.
    std::FILE* pipe = popen((OB_PYTHON " " + (folder / "dump.py").string() + " " + file.string() + " 2>&1").c_str(), "r");
    ASSERT_TRUE(pipe);
    std::string out;
    char buffer[4096];
    // The pipe is read to its end before pclose, so the script is not left blocked on a full pipe
    // and its exit status can be checked.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    ASSERT_EQ(pclose(pipe), 0) << out;
    const std::string cells =
        "Values A1 'name' General\n"
        "Values B1 'count' General\n"
        "Values C1 'when' General\n"
        "Values A2 'é😀 <&>' General\n"
        "Values B2 -12 General\n"
        "Values C2 datetime.datetime(2024, 2, 29, 12, 30) yyyy-mm-dd h:mm:ss\n"
        "Values A3 False General\n"
        "Values B3 0.125 General\n";
    // The two passes print the same cells except C3: its formula first, then the cached -24, which
    // is B2's -12 times 2. "Other" has no A1 line because that cell was given no value, and b2
    // still sits in column B.
    EXPECT_EQ(out, cells + "Values C3 '=B2*2' General\nOther B1 'b2' General\n" + cells +
                       "Values C3 -24 General\nOther B1 'b2' General\n");

    // xlsm: the macro-enabled main part, and our own reader agrees on the cells.
    const auto macro = folder / "stream.xlsm";
    std::unique_ptr<StreamingWriter> writer = codecs().streamingWriter(macro, std::nullopt, "Sheet1");
    writer->appendRow(Values{CellValue::integer(1)});
    // Until close the target name does not exist, even though a row has been appended.
    EXPECT_FALSE(std::filesystem::exists(macro));
    writer->close();
    EXPECT_NE(entryText(macro, "[Content_Types].xml").find("application/vnd.ms-excel.sheet.macroEnabled.main+xml"),
              std::string::npos);
    const ReadResult read = codecs().readWorkbookFile(macro, std::nullopt, ReadOptions{});
    EXPECT_EQ(read.workbook.sourceInfo->format, SheetFormat::xlsm);
    EXPECT_EQ(read.workbook.sheets[0].value(1, 1), CellValue::integer(1));
}

// Reads the peak resident size that Linux reports for this process, in kB. "VmHWM:" is six
// characters long, so substr(6) leaves the figure; stoll skips the blanks before it and stops at
// the unit. Returns -1 if there is no such line.
std::int64_t peakKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6));
    return -1;
}

// A million cells go to the file with the peak memory a few buffers above
// where it started (a workbook of them would take well over 100 MB).
TEST(XlsxStreamingWriter, MemoryStaysFlatWhileWritingALargeSheet) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "sanitizers keep freed memory in quarantine";
#endif
    ScratchFolder folder("xlsx-streaming-writer-large");
    const auto file = folder / "large.xlsx";
    // Writing 5 here resets the peak to the present resident size. Without it, an earlier test
    // that used more memory would hide any growth from this one.
    std::ofstream("/proc/self/clear_refs") << "5";
    const std::int64_t before = peakKilobytes();
    ASSERT_GT(before, 0) << "no peak memory figure in /proc/self/status";
    constexpr std::int64_t rows = 100'000;
    {
        std::unique_ptr<StreamingWriter> writer = codecs().streamingWriter(file, std::nullopt, "Big");
        // One vector of ten values is refilled for each row: 10 * 100,000 rows make the million
        // cells. Even columns hold text that repeats after 5,000 rows, odd ones hold integers.
        Values values(10);
        for (std::int64_t row = 1; row <= rows; ++row) {
            for (std::size_t column = 0; column < values.size(); ++column)
                values[column] = column % 2 ? CellValue::integer(row * 10 + std::int64_t(column))
                                            : CellValue::text("text " + std::to_string(row % 5000));
            writer->appendRow(values);
        }
        writer->close();
    }
    // Taken after the writer is gone and before the file is read back, so the reader's memory does
    // not count. The bound of 16 * 1024 KiB is 16 MiB.
    const std::int64_t growth = peakKilobytes() - before;
    EXPECT_LT(growth, 16 * 1024) << "peak grew by " << growth << " KiB";
    // Streamed back: every row is there.
    std::int64_t seen = 0;
    codecs().streamingReaderFile(file, std::nullopt).forEachRow("Big", 0, StreamingReadOptions{},
                                                               [&](const StreamedRow&) { ++seen; });
    EXPECT_EQ(seen, rows);
}

}  // namespace
