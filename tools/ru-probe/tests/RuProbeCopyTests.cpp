// ru-probe copy over packages other producers made (libxlsxwriter, LibreOffice):
// each copy passes unzip -t and xmllint, reads the same in openpyxl and
// LibreOffice as the original (values under merged ranges included), and carries the parts the library does not
// model (a macro project, an external link) byte for byte. A copy that fails
// exits non-zero and leaves its target as it was.
#include "WritingTestSupport.h"

#include "RazadUved/Container/ZipArchive.h"
#include "RazadUved/Container/ZipWriter.h"
#include "OutsidePeers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace sheetxlsx::writingtest;

// The build defines this folder; originals are read from it, while copies go to scratchFolder().
const fs::path data = WRITING_DATA_DIR;

// Wraps a path in single quotes for the shell. A quote inside closes the string, adds an escaped
// quote and opens it again: it's becomes 'it'\''s'. Without this, targets such as "a folder.xlsx"
// would split into two arguments.
std::string quoted(const fs::path& path) {
    std::string out = "'";
    for (const char c : path.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// What one run of the copy command left behind. The two streams are kept apart so that a test can
// demand an empty report and still show the failure message.
struct Copy {
    int status = -1;
    std::string out;  // standard output
    std::string err;  // standard error
};

Copy probeCopy(const fs::path& in, const fs::path& out) {
    const fs::path err = scratchFolder() / "stderr";
    // Standard error goes to a file, so that run.output can be compared with the expected report
    // without messages mixed in. The redirection truncates the file, so a run does not see the
    // message of an earlier one.
    const auto run = runCommand("(" + std::string(RU_PROBE) + " copy " + quoted(in) + " " + quoted(out) + " 2>" +
                                quoted(err) + ")");
    std::ifstream errors(err, std::ios::binary);
    return {run.status, run.output, std::string(std::istreambuf_iterator<char>(errors), {})};
}

// Loads the whole package in binary mode and opens the archive over those bytes in memory rather
// than over the path.
razad::ZipArchive openArchive(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    return razad::ZipArchive::open(razad::Bytes(bytes.begin(), bytes.end()));
}

std::string entryText(const razad::ZipArchive& archive, const std::string& name) {
    const razad::Bytes bytes = archive.extract(name);
    return std::string(bytes.begin(), bytes.end());
}

// One copy to make, with what must hold for its result. Both round-trip tests use the same cases,
// the first also checking the parts and the content type.
struct RoundTrip {
    const char* source;
    const char* target;
    // Entry names whose stored bytes must be the same before and after. They must begin with
    // "xl/", because the relationship check cuts off that prefix.
    std::vector<std::string> keptParts;
    // The type the copy must declare for /xl/workbook.xml; a macro workbook has a different one
    // from a plain workbook.
    const char* mainContentType;
};

// The list is built on the first call and lives until the program ends, so the returned reference
// stays valid.
const std::vector<RoundTrip>& roundTrips() {
    static const std::vector<RoundTrip> cases{
        {"libxlsxwriter-plain.xlsx", "plain.xlsx", {},
         "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"},
        {"libxlsxwriter-macros.xlsm", "macros.xlsm", {"xl/vbaProject.bin"},
         "application/vnd.ms-excel.sheet.macroEnabled.main+xml"},
        {"libreoffice-external-link.xlsx", "external-link.xlsx",
         {"xl/externalLinks/externalLink1.xml", "xl/externalLinks/_rels/externalLink1.xml.rels"},
         "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"},
        // Merged ranges over cells that keep values (2, "left", 4 under A1:B2, 7 under C3:D4).
        {"libreoffice-merged.xlsx", "merged.xlsx", {},
         "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"},
    };
    return cases;
}

TEST(RuProbeCopy, PackagesFromOtherProducersComeBackWithTheirContentsAndKeptParts) {
    OB_REQUIRE_PEER(haveProgram("unzip") && haveProgram("xmllint") && haveOpenpyxl(), "unzip, xmllint and openpyxl");
    for (const RoundTrip& trip : roundTrips()) {
        SCOPED_TRACE(trip.source);
        const fs::path out = scratchFolder() / trip.target;
        const Copy result = probeCopy(data / trip.source, out);
        // Stops the test at a failed copy, as the checks below would otherwise open a package that
        // was not written.
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, "") << "a copy into its own format loses nothing";
        keepForInspection(out);
        EXPECT_EQ(packageProblems(out), std::vector<std::string>{});
        // The original is dumped by the same peer and serves as the expectation, so no cell values
        // need to be kept in this test.
        EXPECT_EQ(openpyxlDump(out), openpyxlDump(data / trip.source));

        const auto before = openArchive(data / trip.source);
        const auto after = openArchive(out);
        for (const std::string& part : trip.keptParts) {
            // Must hold before the raw entries are fetched: with the part gone there is nothing to
            // compare.
            ASSERT_TRUE(after.entry(part)) << part;
            // The CRC covers the uncompressed content, the method and raw bytes show how it is
            // stored. All three together tell a part carried over as it was from one that was
            // unpacked and compressed anew.
            const auto [oldBytes, oldEntry] = before.rawEntry(part);
            const auto [newBytes, newEntry] = after.rawEntry(part);
            EXPECT_EQ(newEntry.crc32, oldEntry.crc32) << part;
            EXPECT_EQ(newEntry.method, oldEntry.method) << part;
            EXPECT_TRUE(newBytes == oldBytes) << part << " is not carried byte for byte";
        }
        const std::string types = entryText(after, "[Content_Types].xml");
        // This is a plain text search, so it also depends on the writer putting PartName before
        // ContentType with one space between them.
        EXPECT_NE(types.find(std::string("PartName=\"/xl/workbook.xml\" ContentType=\"") + trip.mainContentType),
                  std::string::npos)
            << types;
        const std::string relationships = entryText(after, "xl/_rels/workbook.xml.rels");
        for (const std::string& part : trip.keptParts) {
            // A .rels part is found by its place beside the part it belongs to, so the workbook's
            // relationships do not list it.
            if (part.find("/_rels/") != std::string::npos) continue;
            // For example, xl/externalLinks/externalLink1.xml is looked for as
            // externalLinks/externalLink1.xml.
            const std::string target = part.substr(3);  // relative to "xl/"
            EXPECT_NE(relationships.find("Target=\"" + target + "\""), std::string::npos) << relationships;
        }
    }
}

TEST(RuProbeCopy, LibreOfficeReadsTheCopiesAsTheOriginals) {
    OB_REQUIRE_PEER(haveProgram("soffice"), "LibreOffice");
    // Holds pairs: an original at an even index and its copy right after it. The comparing loop
    // relies on this order.
    std::vector<fs::path> packages;
    for (const RoundTrip& trip : roundTrips()) {
        const fs::path out = scratchFolder() / trip.target;
        const Copy result = probeCopy(data / trip.source, out);
        ASSERT_EQ(result.status, 0) << result.err;
        packages.push_back(data / trip.source);
        packages.push_back(out);
    }
    const auto sheets = libreOfficeSheets(packages);
    // Steps over the pairs: four cases give eight paths, so i takes the values 0, 2, 4 and 6.
    for (std::size_t i = 0; i < packages.size(); i += 2) {
        SCOPED_TRACE(packages[i].filename().string());
        // Checked first because at() throws for a path that has no result, which would hide which
        // of the two files failed to convert.
        ASSERT_TRUE(sheets.contains(packages[i])) << "LibreOffice did not convert the original";
        ASSERT_TRUE(sheets.contains(packages[i + 1])) << "LibreOffice did not convert the copy";
        EXPECT_EQ(sheets.at(packages[i + 1]), sheets.at(packages[i]));
    }
}

TEST(RuProbeCopy, AMacroWorkbookCopiedToXlsxLosesItsProjectWithOneWarning) {
    const fs::path out = scratchFolder() / "macros.xlsx";
    const Copy result = probeCopy(data / "libxlsxwriter-macros.xlsm", out);
    ASSERT_EQ(result.status, 0) << result.err;
    // The whole output is compared, so a second warning would fail the test as well as a changed
    // one.
    EXPECT_EQ(result.out,
              "dropped\tmacros\tVBA project dropped: macros cannot be kept in .xlsx (write .xlsm to keep them)\n"
              "suggestion\txlsm\t1 element(s) cannot be represented in XLSX; writing XLSM would keep them.\n");
    const auto archive = openArchive(out);
    // The project must be gone in three places: the entry, the workbook's relationship to it and
    // its content type. A reference left over would point to a part that does not exist.
    EXPECT_FALSE(archive.entry("xl/vbaProject.bin"));
    EXPECT_EQ(entryText(archive, "xl/_rels/workbook.xml.rels").find("vbaProject"), std::string::npos);
    const std::string types = entryText(archive, "[Content_Types].xml");
    EXPECT_EQ(types.find("/xl/vbaProject.bin"), std::string::npos) << types;
    // The workbook part itself must also change to the plain type, since the macro-enabled type
    // does not fit an .xlsx file.
    EXPECT_EQ(types.find("macroEnabled"), std::string::npos) << types;
}

// One record over the columns from B to the last, as other producers write a
// sheet's default width, stays one record: not one per column.
TEST(RuProbeCopy, AColumnRecordOverManyColumnsStaysOneRecord) {
    OB_REQUIRE_PEER(haveOpenpyxl(), "openpyxl");
    // Column 1 is A, and 2 to 16384 runs from B to XFD, the last column of a sheet. The text is
    // later compared literally with the copy, so attribute order and number format must be those
    // the writer produces.
    const std::string cols =
        "<cols><col min=\"1\" max=\"1\" width=\"20\" customWidth=\"1\"/>"
        "<col min=\"2\" max=\"16384\" width=\"9.5\" customWidth=\"1\" hidden=\"1\"/></cols>";
    // Serves both as the r: namespace and as the stem of the relationship types, which add
    // /officeDocument or /worksheet to it.
    const std::string rels = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    // Builds the package by hand from five parts: content types, package relationships, workbook,
    // workbook relationships and one sheet with a single cell.
    razad::ZipWriter zip;
    zip.add("[Content_Types].xml",
            razad::asBytes(std::string(
                "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                "<Override PartName=\"/xl/workbook.xml\" "
                "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
                "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
                "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/></Types>")));
    zip.add("_rels/.rels",
            razad::asBytes("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                           "<Relationship Id=\"rId1\" Type=\"" + rels +
                           "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"));
    zip.add("xl/workbook.xml",
            razad::asBytes("<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" xmlns:r=\"" +
                           rels + "\"><sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"));
    zip.add("xl/_rels/workbook.xml.rels",
            razad::asBytes("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                           "<Relationship Id=\"rId1\" Type=\"" + rels +
                           "/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>"));
    zip.add("xl/worksheets/sheet1.xml",
            razad::asBytes("<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">" + cols +
                           "<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row></sheetData></worksheet>"));
    const fs::path in = writeFile(scratchFolder() / "columns.xlsx", zip.finish());
    const fs::path out = scratchFolder() / "columns-copy.xlsx";
    const Copy result = probeCopy(in, out);
    ASSERT_EQ(result.status, 0) << result.err;

    const std::string sheet = entryText(openArchive(out), "xl/worksheets/sheet1.xml");
    const auto start = sheet.find("<cols>");
    ASSERT_NE(start, std::string::npos) << sheet;
    // The 7 is the length of "</cols>", so the cut runs from the opening tag through the closing
    // one.
    EXPECT_EQ(sheet.substr(start, sheet.find("</cols>") + 7 - start), cols);
    const auto columns = [](const fs::path& package) {
        return runCommand(OB_PYTHON " " + quoted(OPENPYXL_COLUMNS) + " " + quoted(package)).output;
    };
    const std::string read = columns(in);
    // Makes sure the peer really reported the wide record, hidden and 9.5 wide. Without this, two
    // equal but empty outputs would satisfy the comparison below.
    EXPECT_NE(read.find("B 2 16384 9.5 True"), std::string::npos) << read;
    EXPECT_EQ(columns(out), read);
}

TEST(RuProbeCopy, AFailedCopyExitsNonZeroAndLeavesTheTargetAsItWas) {
    const fs::path folder = scratchFolder();
    const fs::path notAPackage = folder / "text.xlsx";
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // copy reads it.
    std::ofstream(notAPackage) << "just text\n";
    const fs::path noWorkbook = folder / "no-workbook.xlsx";
    // Makes a readable ZIP archive whose only entry is a shell script under the name of the
    // content types, so the failure comes from the missing workbook and not from the container.
    const auto made = runCommand(std::string(RU_PROBE) + " zip-write " + quoted(noWorkbook) +
                                 " '[Content_Types].xml=" + (data / "make_roundtrip_fixtures.sh").string() + "'");
    ASSERT_EQ(made.status, 0) << made.output;
    fs::create_directory(folder / "a folder.xlsx");
    const fs::path good = data / "libxlsxwriter-plain.xlsx";
    const struct {
        fs::path in;
        fs::path out;
    } cases[] = {
        {good, folder / "old.ods"},             // no writer for the format
        {good, folder / "old.unknown"},         // no format at all
        {folder / "missing.xlsx", folder / "old.xlsx"},
        {notAPackage, folder / "old.xlsx"},
        {noWorkbook, folder / "old.xlsx"},
        {good, folder / "a folder.xlsx"},       // the target is a folder
        {good, folder / "no such folder" / "old.xlsx"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in.filename().string() + " -> " + c.out.string());
        // True where an old file can be placed: the parent folder exists and the target is not
        // itself a folder. The last two cases have no earlier file to protect.
        const bool existed = fs::exists(c.out.parent_path()) && !fs::is_directory(c.out);
        // Written anew for each such case, so old.xlsx starts with known content although several
        // cases share it.
        if (existed) std::ofstream(c.out) << "old";
        const Copy result = probeCopy(c.in, c.out);
        // Status 1 means the library refused the copy; wrong usage would give 2, so a badly quoted
        // command line does not pass for a refusal.
        EXPECT_EQ(result.status, 1) << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(result.err.starts_with("ru-probe: ")) << result.err;
        if (existed) {
            std::ifstream in(c.out);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");
        }
    }
    // Looks once after all the cases. A temporary file is made beside its target, and the targets
    // whose parent exists lie directly in this folder, so a flat listing is enough.
    for (const auto& entry : fs::directory_iterator(folder)) {
        EXPECT_EQ(entry.path().filename().string().find(".gridwell-"), std::string::npos)
            << "a temporary file was left behind: " << entry.path();
    }
}

}  // namespace
