// ru-probe against the usual tools on the committed fixtures: zip-list against
// `zipinfo -1`, zip-cat (whole and streamed) against `unzip -p`, zip-write
// output through `unzip -t`, and sax against the corpus's expat events; detect
// and inspect on files LibreOffice and msoffcrypto-tool made.
#include "OutsidePeers.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The three fixture folders are set by the build and are only read; tests write to folders of
// their own under the temporary directory.
const fs::path containerData = CONTAINER_DATA_DIR;
const fs::path xmlData = XML_DATA_DIR;
const fs::path ioData = IO_DATA_DIR;

// Single-quotes a word for the shell, turning an inner quote into '\'' so that the word stays one
// argument. Spaces, tabs, brackets and dollar signs inside keep their plain meaning.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

// What a command printed and how it ended. A status of -1 means that it could not be started or
// did not exit normally, which matches none of the statuses the tests expect.
struct Outcome {
    std::string out;
    int status = -1;
};

// Runs a shell command line and collects its standard output.
Outcome run(const std::string& command) {
    Outcome result;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return result;
    std::array<char, 65536> buffer;
    // Reads until fread returns 0. Appending by count and not as a C string keeps zero bytes,
    // which extracted entries may contain.
    for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) result.out.append(buffer.data(), n);
    // Called after the output has been drained, since waiting earlier could block for good on a
    // command whose pipe is full.
    const int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Drops the error text. Tests that compare messages call run() themselves with 2>&1. The arguments
// go to the shell as given, so callers must quote paths.
Outcome probe(const std::string& arguments) { return run(std::string(RU_PROBE) + " " + arguments + " 2>/dev/null"); }

bool haveTool(const char* name) { return run(std::string("command -v ") + name + " >/dev/null 2>&1").status == 0; }

// Returns the bytes unchanged; a file that cannot be opened gives an empty string and no error.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Collects the fixtures by extension from two folders. The directory order is unspecified, so
// callers must not depend on it.
std::vector<fs::path> packages() {
    std::vector<fs::path> found;
    for (const auto* folder : {"zips", "libreoffice"}) {
        for (const auto& entry : fs::directory_iterator(containerData / folder)) {
            const std::string extension = entry.path().extension().string();
            if (extension == ".zip" || extension == ".xlsx" || extension == ".ods") found.push_back(entry.path());
        }
    }
    return found;
}

// A final newline adds no empty line: "a\nb\n" gives two lines. Empty lines in between are kept.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// unzip takes names as wildcard patterns.
std::string unzipPattern(const std::string& name) {
    // Puts a backslash before pattern characters and before the backslash itself:
    // [Content_Types].xml becomes \[Content_Types\].xml. Unescaped, the brackets would match one
    // character out of a set.
    std::string out;
    for (const char c : name) {
        if (c == '[' || c == ']' || c == '*' || c == '?' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

TEST(RuProbe, ListsAndExtractsEveryFixtureLikeZipinfoAndUnzip) {
    OB_REQUIRE_PEER(haveTool("zipinfo") && haveTool("unzip"), "zipinfo and unzip");
    const std::vector<fs::path> all = packages();
    // Guards against a moved or emptied fixture folder, with which the loop would pass without
    // checking much.
    ASSERT_GE(all.size(), 10u);
    for (const fs::path& package : all) {
        SCOPED_TRACE(package.filename().string());
        const Outcome listing = probe("zip-list " + quoted(package));
        ASSERT_EQ(0, listing.status);
        // Compares the full text, so the order of the names has to agree too.
        EXPECT_EQ(run("zipinfo -1 " + quoted(package)).out, listing.out);
        for (const std::string& name : lines(listing.out)) {
            // A name ending in a slash stands for a folder and has no bytes to extract.
            if (name.empty() || name.back() == '/') continue;
            SCOPED_TRACE(name);
            // The name is escaped twice here, first for unzip's patterns and then for the shell.
            // zip-cat looks up the name as it stands, so below it is quoted for the shell only.
            const std::string expected = run("unzip -p " + quoted(package) + " " + quoted(unzipPattern(name))).out;
            const Outcome whole = probe("zip-cat " + quoted(package) + " " + quoted(name));
            const Outcome streamed = probe("zip-cat --stream " + quoted(package) + " " + quoted(name));
            EXPECT_EQ(0, whole.status);
            EXPECT_EQ(0, streamed.status);
            // Compares inside EXPECT_TRUE, since EXPECT_EQ would print both contents, possibly
            // large and binary, when they differ.
            EXPECT_TRUE(expected == whole.out) << "zip-cat differs from unzip -p";
            EXPECT_TRUE(expected == streamed.out) << "zip-cat --stream differs from unzip -p";
        }
    }
}

TEST(RuProbe, WrittenPackagesPassUnzipTest) {
    OB_REQUIRE_PEER(haveTool("unzip"), "unzip");
    // The process id keeps test programs that run at the same time out of each other's folders.
    const fs::path folder = fs::path(::testing::TempDir()) / ("ru-probe-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path src = containerData / "src";
    // The shell joins the bare name and the quoted path into one NAME=FILE argument. The three
    // inputs cover a plain name, a name with a folder and an entry without bytes.
    const std::string files = "sheet.xml=" + quoted(src / "sheet.xml") + " docs/text.txt=" + quoted(src / "text.txt") +
                              " empty.txt=" + quoted(src / "empty.txt");
    // Both modes write to the same path, so the second run also replaces an existing package.
    for (const std::string mode : {"", "--stream "}) {
        SCOPED_TRACE(mode.empty() ? "whole" : "streamed");
        const fs::path out = folder / "out.zip";
        ASSERT_EQ(0, probe("zip-write " + mode + quoted(out) + " " + files).status);
        EXPECT_EQ(0, run("unzip -tq " + quoted(out) + " >/dev/null 2>&1").status);
        EXPECT_EQ(readText(src / "text.txt"), run("unzip -p " + quoted(out) + " docs/text.txt").out);
        // Entries are listed in the order of the arguments, and no separate entry appears for the
        // docs/ folder.
        EXPECT_EQ("sheet.xml\ndocs/text.txt\nempty.txt\n", probe("zip-list " + quoted(out)).out);
    }
    fs::remove_all(folder);
}

// A write that fails, before it starts or part way through the package (a
// file-size limit, as a full disk would), leaves the earlier package as it
// was and nothing beside it.
TEST(RuProbe, AFailedZipWriteLeavesTheEarlierPackage) {
    const fs::path folder = fs::path(::testing::TempDir()) / ("ru-probe-failed-" + std::to_string(::getpid()));
    // Removes what an earlier run with the same process id may have left, because the test later
    // demands an exact listing of this folder.
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path out = folder / "out.zip";
    const fs::path src = containerData / "src";
    ASSERT_EQ(0, probe("zip-write " + quoted(out) + " sheet.xml=" + quoted(src / "sheet.xml")).status);
    const std::string earlier = readText(out);
    // Bytes deflate cannot shrink, so the package outgrows the limit.
    const fs::path noise = folder.parent_path() / ("ru-probe-noise-" + std::to_string(::getpid()));
    {
        // The noise lies beside the test folder and not in it, so that the listing below can be
        // out.zip alone. The enclosing block closes the stream before any command reads the file.
        std::ofstream file(noise, std::ios::binary);
        // A fixed start value gives the same 300000 bytes in every run.
        std::uint32_t state = 12345;
        for (int i = 0; i < 300000; ++i) {
            // Unsigned arithmetic wraps at 32 bits by definition, so the sequence is the same on
            // every platform.
            state = state * 1664525u + 1013904223u;
            // Takes the top byte, as the low bits of such a generator repeat after short periods
            // and could be compressed.
            file.put(char(state >> 24));
        }
    }
    // In the first case a.xml is already added when b.bin turns out to be missing. In the second,
    // 16 blocks are 8 or 16 KiB depending on the shell, far below the 300000 bytes. Exceeding the
    // limit normally kills the process by signal; with XFSZ ignored, which exec passes on, the
    // write fails with an error instead and the program can clean up.
    const struct {
        const char* name;
        std::string command;
    } cases[] = {
        {"an input that is missing", std::string(RU_PROBE) + " zip-write " + quoted(out) + " a.xml=" +
                                         quoted(src / "sheet.xml") + " b.bin=" + quoted(folder / "missing.bin")},
        {"a file-size limit", "trap '' XFSZ; ulimit -f 16; exec " + std::string(RU_PROBE) + " zip-write --stream " +
                                  quoted(out) + " noise.bin=" + quoted(noise)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Exactly 1 shows that the program caught the failure and reported it; a process ended by
        // a signal would not give this status.
        EXPECT_EQ(1, run(c.command + " 2>/dev/null").status);
        EXPECT_TRUE(readText(out) == earlier) << "the earlier package changed";
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
        // The whole listing is compared, so a leftover temporary file fails the test whatever its
        // name.
        EXPECT_EQ(names, std::vector<std::string>{"out.zip"});
    }
    fs::remove(noise);
    fs::remove_all(folder);
}

TEST(RuProbe, SaxEventsEqualExpatOnTheCorpusWholeAndFromPackages) {
    std::size_t parts = 0;
    for (const auto& entry : fs::directory_iterator(xmlData / "corpus")) {
        // The .events files are the expected outputs stored next to the inputs, not inputs
        // themselves.
        if (entry.path().extension() == ".events") continue;
        SCOPED_TRACE(entry.path().filename().string());
        const Outcome events = probe("sax " + quoted(entry.path()));
        EXPECT_EQ(0, events.status);
        // The suffix is added to the full name and does not replace the extension: part.xml is
        // checked against part.xml.events.
        EXPECT_EQ(readText(entry.path().string() + ".events"), events.out);
        ++parts;
    }
    // Fails when the corpus is missing or has shrunk, since an empty loop would otherwise pass.
    EXPECT_GE(parts, 20u);
    // The LibreOffice parts again, read in pieces straight from their package.
    for (const char* extension : {"xlsx", "ods"}) {
        const fs::path package = containerData / "libreoffice" / (std::string("sample.") + extension);
        for (const std::string& name : lines(probe("zip-list " + quoted(package)).out)) {
            std::string flat = name;
            // Flattens the entry name the way the corpus names its files: xl/workbook.xml in the
            // xlsx sample leads to libreoffice-xlsx__xl__workbook.xml.events. The loop ends
            // because the replacement contains no slash.
            for (std::size_t at; (at = flat.find('/')) != std::string::npos;) flat.replace(at, 1, "__");
            const fs::path expected = xmlData / "corpus" / ("libreoffice-" + std::string(extension) + "__" + flat + ".events");
            // Entries without recorded events are passed over, so the corpus decides which parts
            // are compared.
            if (!fs::exists(expected)) continue;
            SCOPED_TRACE(name);
            EXPECT_EQ(readText(expected), probe("sax " + quoted(package) + " " + quoted(name)).out);
        }
    }
}

TEST(RuProbe, DetectAndInspectGiveTheLibrarysVerdict) {
    const fs::path folder = fs::path(::testing::TempDir()) / ("ru-probe-inspect-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    {
        // These are 13 + 15 + 6 = 34 bytes, the expandedBytes expected below. The quoted field
        // contains a line break, so there are three records on four lines, and the expected row
        // count is 4.
        std::ofstream(folder / "table.csv", std::ios::binary) << "Name,Amount\r\n\"two\nlines\",3\r\nlast,4";
        // The tab in the name also tests the quoting; the two control bytes match no known format.
        // The length is passed explicitly.
        std::ofstream(folder / "odd\tname.bin", std::ios::binary) << std::string("\x01\x02", 2);
    }
    const std::string encrypted =
        "ru-probe: the OOXML package is encrypted (ECMA-376 Part 2 / MS-OFFCRYPTO); the plain products carry no "
        "cipher \u2014 decrypt it with the SheetDecrypt product first (SheetDecrypt.decrypt, or "
        "Workbook(contentsOf:password:))\n";
    // The status belongs to inspect alone, as detect is expected to succeed for all these files.
    // The .ods sample shows the difference: its format is recognised, but inspecting it needs a
    // codec this program does not link.
    const struct {
        fs::path file;
        const char* verdict;
        int status;
        std::string inspection;  // standard output and error together
    } cases[] = {
        {containerData / "libreoffice" / "sample.xlsx", "xlsx\n", 0,
         "format\txlsx\napplication\tLibreOffice/7.4.7.2$Linux_X86_64 LibreOffice_project/40$Build-2\n"
         "version\t15.0000\npartCount\t9\nexpandedBytes\t12805\nsheet\tsample\tgrid\tA1:C4\t12\t-\t-\t1\t3213\n"},
        {containerData / "libreoffice" / "sample.ods", "ods\n", 1,
         "ru-probe: no codec for .ods is in this CodecSet \u2014 link the SheetODS product and name .ods in the set, "
         "or use the Gridwell product's CodecSet.all, which has every codec\n"},
        {ioData / "sample.xls", "unopenable(legacyCompoundFile)\n", 1,
         "ru-probe: an OLE compound file: the legacy .xls (BIFF) generation is out of scope \u2014 save it as .xlsx "
         "first\n"},
        {ioData / "encrypted.xlsx", "unopenable(encryptedOOXML)\n", 1, encrypted},
        {folder / "odd\tname.bin", "unrecognized\n", 1, "ru-probe: unrecognized format\n"},
        {folder / "table.csv", "csv\n", 0,
         "format\tcsv\napplication\t-\nversion\t-\npartCount\t1\nexpandedBytes\t34\n"
         "sheet\tSheet1\tgrid\t-\t-\t-\t4\t1\t-\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.filename().string());
        const Outcome verdict = probe("detect " + quoted(c.file));
        EXPECT_EQ(0, verdict.status);
        EXPECT_EQ(c.verdict, verdict.out);
        // Merges both streams, so that one expected string covers either the summary or the
        // failure message.
        const Outcome inspection = run(std::string(RU_PROBE) + " inspect " + quoted(c.file) + " 2>&1");
        EXPECT_EQ(c.status, inspection.status);
        EXPECT_EQ(c.inspection, inspection.out);
    }
    // For delimited text the counted cells stay "-" even when counting is asked for, so both
    // outputs are the same.
    EXPECT_EQ(probe("inspect --count-cells " + quoted(folder / "table.csv")).out,
              probe("inspect " + quoted(folder / "table.csv")).out);
    // A missing file is a failure with status 1, whereas an existing file that cannot be opened as
    // a workbook is a verdict with status 0.
    EXPECT_EQ(1, probe("detect " + quoted(folder / "missing.csv")).status);
    EXPECT_EQ(2, probe("inspect").status);
    fs::remove_all(folder);
}

TEST(RuProbe, CellsListsEverySheetsCellsInReadingOrder) {
    const fs::path folder = fs::path(::testing::TempDir()) / ("ru-probe-cells-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    // The first field of the second row is empty, so A2 is not listed. The quoted tab belongs to
    // the value of B1 and is printed as \t. A backslash escapes nothing in the input, so A3 holds
    // q and one backslash, which the output doubles.
    std::ofstream(folder / "t.tsv", std::ios::binary) << "b\t\"x\ty\"\r\n\t2\n\"q\\\"\n";
    const Outcome cells = probe("cells " + quoted(folder / "t.tsv"));
    EXPECT_EQ(0, cells.status);
    // The 2 comes out as text: the expected lines show no number type for delimited input.
    EXPECT_EQ(cells.out, "Sheet1\tA1\ttext\tb\nSheet1\tB1\ttext\tx\\ty\nSheet1\tB2\ttext\t2\nSheet1\tA3\ttext\tq\\\\\n");
    EXPECT_EQ(2, probe("cells").status);
    fs::remove_all(folder);

    // Packages of every producer, stored and ZIP64 included, read through the same codec set.
    const fs::path corpus = XLSX_CORPUS_DIR;
    // Checks only that each package can be read and yields some output; the exact cell lines are
    // compared for the formula workbook below.
    for (const char* file : {"lxw_basic.xlsx", "opx_basic.xlsx", "lo_opx_basic.xlsx", "zip_stored.xlsx",
                             "zip_zip64.xlsx", "lxw_macro.xlsm"}) {
        const Outcome whole = probe("cells " + quoted(corpus / file));
        EXPECT_EQ(0, whole.status) << file;
        EXPECT_FALSE(whole.out.empty()) << file;
    }
    const std::vector<std::string> formulas = lines(probe("cells " + quoted(corpus / "lxw_formulas.xlsx")).out);
    // Must stop the test here, because the next lines index the first two elements.
    ASSERT_GE(formulas.size(), 2u);
    EXPECT_EQ(formulas[0], "Formulas\tA1\tinteger\t1");
    // A formula cell has one field more than a value cell: the stored result, 10, comes first and
    // the formula text last.
    EXPECT_EQ(formulas[1], "Formulas\tB1\tformula\t10\tSUM(A1:A4)");
    const Outcome encrypted = run(std::string(RU_PROBE) + " cells " + quoted(ioData / "encrypted.xlsx") + " 2>&1");
    EXPECT_EQ(1, encrypted.status);
    EXPECT_NE(std::string::npos, encrypted.out.find("ru-probe: ")) << encrypted.out;
}

TEST(RuProbe, FailuresPrintTheLibraryMessage) {
    // The archive itself is sound and only the entry name is absent, so the message comes from the
    // lookup.
    const Outcome missing = run(std::string(RU_PROBE) + " zip-cat " + quoted(containerData / "zips" / "infozip-plain.zip") +
                            " no-such-entry 2>&1");
    EXPECT_EQ(1, missing.status);
    EXPECT_NE(std::string::npos, missing.out.find("ru-probe: ")) << missing.out;
    EXPECT_EQ(2, probe("zip-list").status);
    // An unknown command counts as wrong usage and exits with 2, like a command without its
    // arguments.
    EXPECT_EQ(2, probe("frobnicate x").status);
}

}  // namespace

// A package over the ZIP limits is refused with the limit's own sentence, as
// zip-list says it, and a binary workbook named .xlsx is named as such.
TEST(RuProbe, RefusalsNameWhatTheInputIs) {
    const fs::path folder = fs::path(::testing::TempDir()) / ("ru-probe-refusals-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    {
        // 17 MiB of zeros deflate about 1030-fold, past the limit of 1000.
        std::ofstream(folder / "types.xml", std::ios::binary) << "<Types/>";
        // 17 << 20 is 17825792 bytes.
        std::ofstream(folder / "zeros.bin", std::ios::binary) << std::string(17 << 20, '\0');
        std::ofstream(folder / "binary-types.xml", std::ios::binary)
            << "<Types><Override PartName=\"/xl/workbook.bin\" "
               "ContentType=\"application/vnd.ms-excel.sheet.binary.macroEnabled.main\"/></Types>";
    }
    // Quotes NAME=FILE as one word, which keeps the brackets of [Content_Types].xml from acting as
    // a shell pattern.
    const auto entry = [&](const std::string& name, const char* file) { return quoted(name + "=" + (folder / file).string()); };
    // Writing must succeed: the expansion limit is expected to act when the package is opened
    // again.
    ASSERT_EQ(0, probe("zip-write " + quoted(folder / "bomb.xlsx") + " " + entry("[Content_Types].xml", "types.xml") +
                       " " + entry("xl/zeros.bin", "zeros.bin"))
                     .status);
    // The workbook.bin entry holds just the small types.xml text, so the verdict cannot rest on
    // the content of that part.
    ASSERT_EQ(0, probe("zip-write " + quoted(folder / "binary.xlsx") + " " +
                       entry("[Content_Types].xml", "binary-types.xml") + " " + entry("xl/workbook.bin", "types.xml"))
                     .status);

    const Outcome listed = run(std::string(RU_PROBE) + " zip-list " + quoted(folder / "bomb.xlsx") + " 2>&1");
    const Outcome inspected = run(std::string(RU_PROBE) + " inspect " + quoted(folder / "bomb.xlsx") + " 2>&1");
    const Outcome copied =
        run(std::string(RU_PROBE) + " copy " + quoted(folder / "bomb.xlsx") + " " + quoted(folder / "out.xlsx") + " 2>&1");
    EXPECT_EQ(1, listed.status);
    EXPECT_NE(listed.out.find("claims to expand "), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("-fold, above the limit of 1000"), std::string::npos) << listed.out;
    // The same sentence however the package is read.
    const std::string sentence = listed.out.substr(listed.out.find("entry xl/zeros.bin"));
    EXPECT_EQ(1, inspected.status);
    EXPECT_EQ(inspected.out, "ru-probe: corrupted container: " + sentence);
    EXPECT_EQ(1, copied.status);
    EXPECT_EQ(copied.out, "ru-probe: corrupted container: " + sentence);
    // The read fails before the save begins, so no target may appear.
    EXPECT_FALSE(fs::exists(folder / "out.xlsx"));

    const std::string binary =
        "ru-probe: an Excel binary workbook (.xlsb): the binary generation is out of scope \u2014 save it as .xlsx first\n";
    // The file is named .xlsx, so this verdict has to come from what the package contains and not
    // from its extension.
    EXPECT_EQ(probe("detect " + quoted(folder / "binary.xlsx")).out, "unopenable(binaryWorkbook)\n");
    EXPECT_EQ(run(std::string(RU_PROBE) + " inspect " + quoted(folder / "binary.xlsx") + " 2>&1").out, binary);
    EXPECT_EQ(run(std::string(RU_PROBE) + " copy " + quoted(folder / "binary.xlsx") + " " + quoted(folder / "out.xlsx") +
                  " 2>&1")
                  .out,
              binary);
    fs::remove_all(folder);
}
