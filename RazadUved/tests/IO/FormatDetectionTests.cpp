// Format detection: one table of inputs (bytes made here, or files other
// programs wrote) with a file name, and the verdict of every form of the
// probe and of detection on them.
#include "RazadUved/Container/ByteSource.h"
#include "RazadUved/IO/FormatDetection.h"
#include "RazadUved/IO/SheetError.h"
#include "RazadUved/IO/TextEncodingSniffer.h"

#include "IOTestSupport.h"

#include <gtest/gtest.h>

namespace razad {
namespace {

using namespace razad::testing;

constexpr const char* odsType = "application/vnd.oasis.opendocument.spreadsheet";
// A workbook's content types without the macro marker, which the table expects to be read as xlsx.
constexpr const char* plainTypes =
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Override "
    "PartName=\"/xl/workbook.xml\" ContentType=\"application/"
    "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/></Types>";
// The macro-enabled type is what turns the verdict from xlsx into xlsm; everything else about the
// package may stay the same.
constexpr const char* macroTypes =
    "<Types><Override PartName=\"/xl/workbook.xml\" "
    "ContentType=\"application/vnd.ms-excel.sheet.macroEnabled.main+xml\"/></Types>";
// Names no spreadsheet at all, yet the table expects xlsx: the presence of a content types part
// decides, and its text only separates out special kinds.
constexpr const char* wordTypes =
    "<Types><Override PartName=\"/word/document.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>";
// The encryption-data element makes an ODS package unopenable; the table's plain manifest lacks it
// and stays ods.
constexpr const char* encryptingManifest =
    "<manifest:manifest><manifest:file-entry manifest:full-path=\"content.xml\"><manifest:encryption-data/>"
    "</manifest:file-entry></manifest:manifest>";

Bytes repeated(std::size_t count, char c) { return Bytes(count, static_cast<std::uint8_t>(c)); }

// The left side is taken by value and returned, so the rows below can chain several pieces of
// input in one expression.
Bytes operator+(Bytes a, std::string_view b) {
    appendBytes(a, asBytes(b));
    return a;
}

// UTF-16 code units with a little-endian mark.
Bytes utf16LE(const std::vector<std::uint16_t>& units, bool mark = true) {
    Bytes out;
    if (mark) out = {0xFF, 0xFE};
    for (const std::uint16_t u : units) {
        // The low byte goes first: the unit 0x0061 becomes 61 00. Units are written unchecked, so
        // callers can build lone surrogates on purpose.
        out.push_back(static_cast<std::uint8_t>(u & 0xFF));
        out.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    return out;
}

// Widens each character to one unit, which is right for ASCII only.
std::vector<std::uint16_t> unitsOf(std::string_view ascii) { return std::vector<std::uint16_t>(ascii.begin(), ascii.end()); }

// 70,000 bytes of UTF-16LE whose 64 KiB sample ends between the two halves of a pair.
Bytes utf16PairCutBySample() {
    // 34,999 units of two bytes and the two-byte mark make 70,000 bytes. Unit n starts at byte 2 +
    // 2n, so the high half sits in the last two bytes of the 65,536-byte sample and the low half
    // starts just past it.
    std::vector<std::uint16_t> units(34'999, 'a');
    units[32'766] = 0xD83D;  // bytes 65,534 and 65,535 (after the mark)
    units[32'767] = 0xDE00;
    return utf16LE(units);
}

// The first `size` bytes of the compound-file signature.
Bytes oleSignature(std::size_t size) {
    // The size must not exceed the signature's length, since the end iterator is computed without
    // a check.
    return Bytes(UnopenableProbe::compoundFileSignature.begin(), UnopenableProbe::compoundFileSignature.begin() + size);
}

struct Case {
    // Shown with each failure, so it should tell one row from the others.
    const char* what;
    Bytes input;
    // Without a name the row is tried as bytes and as a byte source, but not as a file on disk.
    std::optional<std::string> fileName;
    // The text printed by the verdict's description, including the reason in brackets for an
    // unopenable input.
    const char* probe;   // FormatProbe::probe on every input form
    // May differ from the probe's verdict: an encrypted workbook is unopenable to the probe, while
    // detection still says xlsx from its name.
    const char* detect;  // detectFormat on every input form ("none" for nothing)
};

// Content types of about 2.5 MB, read in pieces of at most 1 MiB, with the
// macro-enabled marker placed `before` bytes ahead of the first 1 MiB mark.
std::string largeContentTypes(std::size_t before) {
    const std::string marker = "application/vnd.ms-excel.sheet.macroEnabled.main+xml";
    // The 52-byte marker starts `before` bytes ahead of the mark: with 20, the first piece ends
    // after 20 of its bytes and 32 fall into the second; with 0 it starts exactly at the second
    // piece. A value above 1,048,576 would wrap the unsigned subtraction.
    std::string text(1'048'576 - before, ' ');
    text += marker;
    text.append(1'500'000, ' ');
    return text;
}

// Each row gives an input, a name and the two expected answers. The name "p" has no extension, so
// in those rows the verdict must come from the contents. Where a row has a telling name but the
// answer is "unrecognized", as for a package of other things named data.xlsx, the row shows that a
// ZIP package does not fall back on its name.
std::vector<Case> cases() {
    // Used under three names: the probe's verdict stays the same, while detection follows the
    // extension and finds nothing for xls.
    const Bytes xls = readFile(ioData / "sample.xls");
    const Bytes encrypted = readFile(ioData / "encrypted.xlsx");
    const Bytes lo = readFile(containerData / "libreoffice" / "sample.xlsx");
    const Bytes los = readFile(containerData / "libreoffice" / "sample.ods");
    // In the text rows, string views with a length keep NUL bytes that a plain literal would end
    // at, and some literals are split so that a hex escape does not swallow the next letter. The
    // character cut by the sample's end starts at byte 65,535, the last one sampled, and is
    // completed after it. The one cut by the file's end lies in a 60,000-byte input, shorter than
    // the sample, so nothing can complete it. The UTF-32 row fails because its mark reads as a
    // UTF-16LE mark followed by a zero unit.
    return {
        // Files other programs wrote.
        {"LibreOffice xlsx", lo, "sample.xlsx", "xlsx", "xlsx"},
        {"LibreOffice ods", los, "sample.ods", "ods", "ods"},
        {"LibreOffice xls", xls, "sample.xls", "unopenable(legacyCompoundFile)", "none"},
        {"LibreOffice xls named csv", xls, "sample.csv", "unopenable(legacyCompoundFile)", "csv"},
        {"LibreOffice xls named xlsx", xls, "sample.xlsx", "unopenable(legacyCompoundFile)", "xlsx"},
        {"encrypted xlsx", encrypted, "encrypted.xlsx", "unopenable(encryptedOOXML)", "xlsx"},
        // The package probe, in its order.
        {"ods mimetype with a line break", zipOf({{"mimetype", std::string(odsType) + "\r\n"}}), "p", "ods", "ods"},
        {"ods mimetype padded with spaces", zipOf({{"mimetype", std::string(" \t") + odsType + " "}}), "p", "ods",
         "ods"},
        {"text document mimetype alone", zipOf({{"mimetype", "application/vnd.oasis.opendocument.text"}}),
         "data.ods", "unrecognized", "none"},
        {"mimetype asked before content types",
         zipOf({{"[Content_Types].xml", macroTypes}, {"mimetype", odsType}}), "p", "ods", "ods"},
        {"text mimetype then content types",
         zipOf({{"mimetype", "application/vnd.oasis.opendocument.text"}, {"[Content_Types].xml", plainTypes}}), "p",
         "xlsx", "xlsx"},
        {"content types of a workbook", zipOf({{"[Content_Types].xml", plainTypes}}), "p", "xlsx", "xlsx"},
        {"content types of a macro workbook", zipOf({{"[Content_Types].xml", macroTypes}}), "p", "xlsm", "xlsm"},
        {"content types of a word document", zipOf({{"[Content_Types].xml", wordTypes}}), "p", "xlsx", "xlsx"},
        {"content types beat the Numbers index",
         zipOf({{"[Content_Types].xml", "<Types/>"}, {"Index.zip", "x"}}), "p", "xlsx", "xlsx"},
        {"a large content types part, marker across pieces", zipOf({{"[Content_Types].xml", largeContentTypes(20)}}),
         "p", "xlsm", "xlsm"},
        {"a large content types part, marker in the second piece", zipOf({{"[Content_Types].xml", largeContentTypes(0)}}),
         "p", "xlsm", "xlsm"},
        // A "mimetype" past 64 KiB is not inflated: it cannot be the one-line type.
        {"a huge mimetype", zipOf({{"mimetype", std::string(70'000, ' ') + odsType}}), "p", "unrecognized", "none"},
        {"Numbers document index", zipOf({{"Index/Document.iwa", "x"}}), "p", "numbers", "numbers"},
        {"Numbers index archive", zipOf({{"Index.zip", "x"}}), "p", "numbers", "numbers"},
        {"index folder in capitals", zipOf({{"index/Document.iwa", "x"}}), "p", "unrecognized", "none"},
        {"package of other things named xlsx", zipOf({{"a.txt", "a,b"}}), "data.xlsx", "unrecognized", "none"},
        {"ZIP signature over garbage", bytesOf("PK\x03\x04 not really a package"), "x.csv", "unrecognized", "none"},
        // The package encryption probe runs after a package format only.
        {"encrypted ODF", zipOf({{"mimetype", odsType}, {"META-INF/manifest.xml", encryptingManifest}}), "p",
         "unopenable(encryptedODF)", "ods"},
        {"plain ODF manifest", zipOf({{"mimetype", odsType}, {"META-INF/manifest.xml", "<manifest:manifest/>"}}),
         "p", "ods", "ods"},
        {"password-protected Numbers", zipOf({{"Index.zip", "x"}, {".iwph", ""}}), "p",
         "unopenable(encryptedNumbers)", "numbers"},
        {".iwph inside a folder", zipOf({{"Index.zip", "x"}, {"Data/.iwph", ""}}), "p", "numbers", "numbers"},
        {"binary workbook named xlsx",
         zipOf({{"[Content_Types].xml", "<Types><Override PartName=\"/xl/workbook.bin\" ContentType=\"application/"
                                         "vnd.ms-excel.sheet.binary.macroEnabled.main\"/></Types>"}}),
         "book.xlsx", "unopenable(binaryWorkbook)", "xlsx"},
        {".iwph tested before the manifest",
         zipOf({{"mimetype", odsType}, {".iwph", ""}, {"META-INF/manifest.xml", encryptingManifest}}), "p",
         "unopenable(encryptedNumbers)", "ods"},
        {"encryption marker in a non-spreadsheet package", zipOf({{"META-INF/manifest.xml", encryptingManifest}}),
         "p", "unrecognized", "none"},
        // Compound files, whatever their name says.
        {"eight signature bytes", oleSignature(8), "report.csv", "unopenable(legacyCompoundFile)", "csv"},
        {"seven signature bytes", oleSignature(7), "a.xls",
         "unrecognized", "none"},
        // The text test.
        {"empty input", Bytes(), std::nullopt, "csv", "csv"},
        {"two lines, CR LF and LF", bytesOf("a,b\r\n1,2\n"), std::nullopt, "csv", "csv"},
        {"tab-separated", bytesOf("a\tb\n"), "t.tsv", "csv", "csv"},
        {"a NUL in the text", bytesOf(std::string_view("a,b\n1,\0", 7)), std::nullopt, "unrecognized", "none"},
        {"a form feed in the text", bytesOf("a,b\f\n"), std::nullopt, "unrecognized", "none"},
        {"DEL and Latin letters", bytesOf("\x7f Gr\xc3\xbc\xc3\x9f""e\n"), std::nullopt, "csv", "csv"},
        {"Latin-1 bytes", bytesOf("Gr\xfc\xdf""e\n"), std::nullopt, "unrecognized", "none"},
        {"overlong UTF-8", bytesOf("\xc0\xaf"), std::nullopt, "unrecognized", "none"},
        {"UTF-8 surrogate", bytesOf("\xed\xa0\x80"), std::nullopt, "unrecognized", "none"},
        {"UTF-8 mark then text", bytesOf("\xef\xbb\xbf" "a;b\n"), std::nullopt, "csv", "csv"},
        {"UTF-8 mark then NUL", bytesOf(std::string_view("\xef\xbb\xbf\0", 4)), std::nullopt, "unrecognized", "none"},
        {"character cut by the sample's end", repeated(65'535, 'a') + "\xe2\x82\xac" + std::string(4'462, 'b'),
         std::nullopt, "csv", "csv"},
        {"character cut by the file's end", repeated(59'998, 'a') + "\xe2\x82", std::nullopt, "unrecognized", "none"},
        {"bad byte early in a long file", repeated(100, 'a') + "\xff" + std::string(70'000, 'b'), std::nullopt,
         "unrecognized", "none"},
        {"UTF-16LE mark alone", utf16LE({}), std::nullopt, "csv", "csv"},
        {"UTF-16LE mark and one byte", bytesOf("\xff\xfe" "a"), std::nullopt, "unrecognized", "none"},
        {"UTF-16LE text with its mark", utf16LE(unitsOf("a,b\r\n")), std::nullopt, "csv", "csv"},
        {"UTF-16LE text without a mark", utf16LE(unitsOf("a,b\r\n"), false), std::nullopt, "unrecognized", "none"},
        {"UTF-16BE text with its mark", bytesOf(std::string_view("\xfe\xff\0a\0,\0b", 8)), std::nullopt, "csv",
         "csv"},
        {"UTF-16 pair", utf16LE({'x', 0xD83D, 0xDE00}), std::nullopt, "csv", "csv"},
        {"UTF-16 pair unfinished at the end", utf16LE({'x', 0xD83D}), std::nullopt, "unrecognized", "none"},
        {"UTF-16 low surrogate alone", utf16LE({'x', 0xDE00, 'y'}), std::nullopt, "unrecognized", "none"},
        {"UTF-16 high surrogate then a letter", utf16LE({0xD83D, 'y'}), std::nullopt, "unrecognized", "none"},
        {"UTF-16 control unit", utf16LE({'a', 0x0001}), std::nullopt, "unrecognized", "none"},
        {"UTF-16 text with an odd byte over", utf16LE(unitsOf("ab")) + "c", std::nullopt, "unrecognized", "none"},
        {"UTF-16 pair cut by the sample's end", utf16PairCutBySample(), std::nullopt, "csv", "csv"},
        {"UTF-32 mark reads as UTF-16LE", bytesOf(std::string_view("\xff\xfe\0\0a\0\0\0", 8)), std::nullopt,
         "unrecognized", "none"},
        // Neither a package nor text: the file name's extension.
        {"binary named xlsx", bytesOf(std::string_view("\x01\x02\x03", 3)), "data.xlsx", "xlsx", "xlsx"},
        {"binary named Numbers", bytesOf(std::string_view("\x01", 1)), "data.Numbers", "numbers", "numbers"},
        {"binary named TSV", bytesOf(std::string_view("\x01", 1)), "dir/data.TSV", "csv", "csv"},
        {"binary without extension", bytesOf(std::string_view("\x01\x02\x03", 3)), "data", "unrecognized", "none"},
        {"binary named xls", bytesOf(std::string_view("\x01", 1)), "old.xls", "unrecognized", "none"},
        {"binary named .csv only", bytesOf(std::string_view("\x01", 1)), ".csv", "unrecognized", "none"},
        {"binary without a name", bytesOf(std::string_view("\x01", 1)), std::nullopt, "unrecognized", "none"},
    };
}

// Turns an absent format into the word the table uses, so both outcomes compare as plain strings.
std::string text(std::optional<SheetFormat> format) { return format ? std::string(rawValue(*format)) : "none"; }

// Runs each row through the in-memory bytes, a byte source and, where the name allows it, a real
// file. All forms must agree, so a change to one reading path alone shows up here.
TEST(FormatDetection, EveryFormOfEveryInputGivesTheVerdict) {
    ScratchFolder folder("format-detection");
    for (const Case& c : cases()) {
        // Adds the row's label to any failure below, which would otherwise show only the loop's
        // line.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FormatProbe::probe(ByteView(c.input), c.fileName).description(), c.probe);
        EXPECT_EQ(text(detectFormat(ByteView(c.input), c.fileName)), c.detect);
        const auto source = std::make_shared<const DataByteSource>(c.input);
        EXPECT_EQ(FormatProbe::probe(source, c.fileName, ZipLimits{}).description(), c.probe);
        EXPECT_EQ(text(detectFormat(source, c.fileName)), c.detect);
        // The file form takes its name from the path, so a row needs a name, and one without a
        // folder: "dir/data.TSV" would point into a folder that was not created.
        if (!c.fileName || c.fileName->find('/') != std::string::npos) continue;
        const auto path = folder / *c.fileName;
        writeFile(path, c.input);
        EXPECT_EQ(FormatProbe::probe(path).description(), c.probe);
        EXPECT_EQ(text(detectFormat(path)), c.detect);
        // Many rows share the name "p"; removing the file lets each row start from an empty
        // folder.
        std::filesystem::remove(path);
    }
}

TEST(FormatDetection, ExtensionsNameFormats) {
    // Letter case is ignored, but nothing is trimmed: a trailing space or a leading dot makes the
    // extension unknown. The old xls is unknown too, which is why compound files named .xls are
    // detected as nothing.
    const struct {
        const char* extension;
        const char* format;
    } extensions[] = {
        {"xlsx", "xlsx"}, {"XLSM", "xlsm"}, {"ods", "ods"},  {"Numbers", "numbers"}, {"csv", "csv"},
        {"TSV", "csv"},   {"Txt", "csv"},   {"xls", "none"}, {"json", "none"},       {"", "none"},
        {"xlsx ", "none"}, {".xlsx", "none"},
    };
    for (const auto& e : extensions) EXPECT_EQ(text(formatForExtension(e.extension)), e.format) << e.extension;

    // Only a dot in the last path component counts, and not one that starts the name: "a/b.c/data"
    // and ".csv" have no extension. Of several dots the last one wins, and the letter case is
    // kept, since the format lookup ignores it.
    const struct {
        const char* name;
        const char* extension;
    } names[] = {
        {"report.tsv", "tsv"}, {"a/b.c/data", ""}, {".csv", ""}, {"a.", ""}, {"archive.tar.gz", "gz"},
        {"/x/Out.TSV", "TSV"},
    };
    for (const auto& n : names) EXPECT_EQ(fileNameExtension(n.name), n.extension) << n.name;
}

TEST(FormatDetection, RefusalsSayWhyAnInputIsRefused) {
    ZipLimits strict;
    // Both settings are tightened so that even this small package is held to a ratio of 2; the
    // default limits used further down accept the same bytes.
    strict.ratioFloor = 0;
    strict.maxCompressionRatio = 2;
    // A run of 4,096 equal characters compresses far better than 2 to 1, which is all the refusal
    // needs.
    const Bytes squeezed = zipOf({{"[Content_Types].xml", std::string(4096, ' ')}});
    const FormatProbe refused = FormatProbe::probe(std::make_shared<const DataByteSource>(squeezed), "a.xlsx", strict);
    // The broken limit does not escape as an exception: the verdict is the ordinary unrecognized
    // one, and the cause is kept for refusal() to report.
    EXPECT_EQ(refused.description(), "unrecognized");
    const std::string sentence = refused.refusal().message();
    // Only the two ends are compared, because the ratio in between depends on how well the
    // compressor did.
    EXPECT_TRUE(sentence.starts_with("corrupted container: entry [Content_Types].xml claims to expand ")) << sentence;
    EXPECT_TRUE(sentence.ends_with("-fold, above the limit of 2")) << sentence;
    EXPECT_EQ(FormatProbe::probe(std::make_shared<const DataByteSource>(squeezed), "a.xlsx", ZipLimits{}).refusal(),
              SheetError::unrecognizedFormat());  // opened: a spreadsheet verdict refuses nothing better
    // A verdict made without a recorded cause falls back to the general error.
    EXPECT_EQ(FormatProbe::unrecognized().refusal(), SheetError::unrecognizedFormat());
    // The refusal carries the kind of input along, so a caller can tell a binary workbook from an
    // encrypted one.
    EXPECT_EQ(FormatProbe::unopenable(UnopenableInput::binaryWorkbook).refusal(),
              SheetError::unopenable(UnopenableInput::binaryWorkbook));
}

TEST(FormatDetection, FormatsAndVerdictsAsValues) {
    // Every listed format must survive the trip to its raw value and back, and its file extension
    // must equal that raw value.
    for (const SheetFormat format : allSheetFormats) {
        EXPECT_EQ(sheetFormatFromRawValue(rawValue(format)), format);
        EXPECT_EQ(fileExtension(format), rawValue(format));
    }
    // Raw values are matched exactly, unlike extensions: capitals are refused, and "tsv" is an
    // extension read as csv, not a format of its own.
    EXPECT_EQ(sheetFormatFromRawValue("XLSX"), std::nullopt);
    EXPECT_EQ(sheetFormatFromRawValue("tsv"), std::nullopt);
    // The macro-enabled format has no product of its own name but goes to the XLSX one.
    EXPECT_EQ(codecProduct(SheetFormat::xlsm), "SheetXLSX");
    EXPECT_EQ(codecProduct(SheetFormat::numbers), "SheetNumbers");

    EXPECT_EQ(FormatProbe::spreadsheet(SheetFormat::csv).format(), SheetFormat::csv);
    EXPECT_EQ(FormatProbe::unrecognized().format(), std::nullopt);
    // An unopenable verdict gives no format even where its kind implies one, so callers must not
    // take an empty format to mean unrecognized.
    EXPECT_EQ(FormatProbe::unopenable(UnopenableInput::encryptedODF).format(), std::nullopt);
    EXPECT_NE(FormatProbe::unopenable(UnopenableInput::encryptedODF),
              FormatProbe::unopenable(UnopenableInput::encryptedNumbers));
    // Two verdicts built separately must hash alike, as unordered containers require of equal
    // keys.
    EXPECT_EQ(std::hash<FormatProbe>{}(FormatProbe::spreadsheet(SheetFormat::ods)),
              std::hash<FormatProbe>{}(FormatProbe::spreadsheet(SheetFormat::ods)));
}

TEST(FormatDetection, FoldersAreNumbersDocumentsOrNothing) {
    ScratchFolder folder("format-folders");
    const auto plain = folder / "plain";
    const auto archive = folder / "archive.numbers";
    // Has no .numbers extension on purpose: the folder must be recognised by what it holds.
    const auto indexed = folder / "indexed";
    std::filesystem::create_directories(plain);
    std::filesystem::create_directories(archive);
    std::filesystem::create_directories(indexed / "Index");
    // A single letter is not a valid archive, so these checks pass only while the index files are
    // looked for and not parsed.
    writeFile(archive / "Index.zip", bytesOf("x"));
    writeFile(indexed / "Index" / "Document.iwa", bytesOf("x"));
    EXPECT_TRUE(isDirectory(plain));
    EXPECT_FALSE(isDirectory(archive / "Index.zip"));
    EXPECT_FALSE(NumbersBundle::isBundle(plain));
    // Two layouts count as a Numbers document: Index.zip at the top of the folder, or Document.iwa
    // inside an Index folder.
    EXPECT_TRUE(NumbersBundle::isBundle(archive));
    EXPECT_TRUE(NumbersBundle::isBundle(indexed));
    // A folder that is no document gets a verdict, not an error; only a location that cannot be
    // opened throws.
    EXPECT_EQ(FormatProbe::probe(plain), FormatProbe::unrecognized());
    EXPECT_EQ(FormatProbe::probe(archive), FormatProbe::spreadsheet(SheetFormat::numbers));
    EXPECT_EQ(text(detectFormat(indexed)), "numbers");
    EXPECT_EQ(text(detectFormat(plain)), "none");
}

TEST(FormatDetection, LocationsThatCannotBeOpenedFail) {
    // The test relies on no file of this name lying in the temporary folder.
    const auto missing = std::filesystem::temp_directory_path() / "no-such-spreadsheet.xlsx";
    try {
        FormatProbe::probe(missing);
        // Reached only if the probe returns normally, so a silent verdict for a missing file fails
        // the test.
        FAIL() << "expected a failure";
    } catch (const SheetError& error) {
        EXPECT_EQ(error.kind(), SheetError::Kind::ioFailure);
        // Looks for the bare file name within the message, leaving any further detail after it
        // free to vary.
        EXPECT_NE(error.message().find("cannot open no-such-spreadsheet.xlsx"), std::string::npos);
    }
    // Detection must not fall back on the .xlsx extension when the file itself cannot be opened.
    EXPECT_THROW(detectFormat(missing), SheetError);
}

TEST(FormatDetection, TextTestLooksAtTheSampleOnly) {
    // Past the first 64 KiB nothing is read: a NUL there does not count.
    const Bytes late = repeated(TextEncodingSniffer::textSampleSize, 'a') + std::string_view("\0", 1);
    EXPECT_TRUE(TextEncodingSniffer::looksLikeText(late.data(), late.size()));
    // The counterpart: the NUL is the very first byte of an equally long input, well inside the
    // sample.
    const Bytes early = bytesOf(std::string_view("\0", 1)) + std::string(70'000, 'a');
    EXPECT_FALSE(TextEncodingSniffer::looksLikeText(early.data(), early.size()));
    // The same cut character fails when the sample is the whole input.
    const Bytes cut = bytesOf("ab\xe2\x82");
    EXPECT_TRUE(TextEncodingSniffer::isPlainText(cut.data(), cut.size(), false));
    EXPECT_FALSE(TextEncodingSniffer::isPlainText(cut.data(), cut.size(), true));
    // Only a cut within the last three bytes is allowed.
    const Bytes earlier = bytesOf("a\xe2\x82" "bcd");
    EXPECT_FALSE(TextEncodingSniffer::isPlainText(earlier.data(), earlier.size(), false));
}

}  // namespace
}  // namespace razad
