// Recognition of inputs no codec opens: compound files (encrypted OOXML or a
// legacy workbook, found by a windowed scan) and encrypted packages.
#include "RazadUved/Container/ByteSource.h"
#include "RazadUved/Container/CRC32.h"
#include "RazadUved/Container/ZipArchive.h"
#include "RazadUved/IO/SheetError.h"
#include "RazadUved/IO/UnopenableInput.h"

#include "IOTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace razad {
namespace {

using namespace razad::testing;

// The name in UTF-16 with the low byte first: 16 letters, each followed by a zero byte, 32 bytes
// in all. It has to stay a std::string, since a C string would end at the first zero.
const std::string encryptedPackageUTF16 = [] {
    std::string out;
    // The braces build a string of two characters. With parentheses the letter would be taken as a
    // repeat count.
    for (const char c : std::string("EncryptedPackage")) out += std::string{c, '\0'};
    return out;
}();

// The signature (cut to `size` when shorter) followed by spaces up to `size` bytes.
Bytes compoundFile(std::size_t size) {
    // The buffer starts with at least 8 bytes so that the whole signature can be copied in; the
    // resize afterwards cuts it again, so compoundFile(7) ends up with seven signature bytes.
    Bytes out(std::max<std::size_t>(size, 8), 0x20);
    std::copy(UnopenableProbe::compoundFileSignature.begin(), UnopenableProbe::compoundFileSignature.end(),
              out.begin());
    out.resize(size);
    return out;
}

// Overwrites bytes in place without growing the buffer, so the offset plus the text's length must
// stay within its size. The buffer is taken by value, and the caller's own copy is left alone.
Bytes withTextAt(Bytes bytes, std::size_t offset, std::string_view text) {
    std::copy(text.begin(), text.end(), bytes.begin() + offset);
    return bytes;
}

// Records every read; fails every read that reaches past `failFrom`.
class WatchedSource final : public ByteSource {
public:
    // With the default limit no read fails and the source merely keeps its log.
    explicit WatchedSource(Bytes data, std::int64_t failFrom = INT64_MAX) : data_(std::move(data)), failFrom_(failFrom) {}
    std::int64_t count() const noexcept override { return static_cast<std::int64_t>(data_.size()); }
    // Mutable because visitBytes is const yet has to log; entries are half-open ranges in the
    // order of the reads.
    mutable std::vector<std::pair<std::int64_t, std::int64_t>> reads;

protected:
    void visitBytes(std::int64_t lo, std::int64_t hi, const Visitor& visitor) const override {
        checkRange(lo, hi);
        // Logged before the failure check, so a read that throws appears in the list too.
        reads.emplace_back(lo, hi);
        // The limit itself is still readable: with 8, a read of [0, 8) passes and one of [0, 9)
        // throws.
        if (hi > failFrom_) throw SheetError::ioFailure("the disk went away");
        // The visitor gets the requested range in one call, as a view into data_ that is not a
        // copy.
        visitor(ByteView(data_.data() + lo, static_cast<std::size_t>(hi - lo)));
    }

private:
    Bytes data_;
    std::int64_t failFrom_;
};

// Turns a result into text, with "none" for no finding, so that the tables can hold plain strings
// as expected values.
std::string verdict(std::optional<UnopenableInput> input) { return input ? std::string(rawValue(*input)) : "none"; }

TEST(Unopenable, CompoundFilesByTheirBytes) {
    // The first window ends at 1,048,576, which is 16 bytes into the name. Neither side of that
    // edge holds it whole, so it is found only if the next window reaches back.
    const std::size_t straddle = 1'048'560;  // the name's 32 bytes end at 1,048,591
    // The signature decides whether the input is a compound file at all, and the UTF-16 name then
    // decides its kind. Without the signature the name counts for nothing; with it, an ASCII name
    // or 30 of the 32 bytes still leave the input a legacy file.
    const struct {
        const char* what;
        Bytes input;
        const char* expected;
    } cases[] = {
        {"empty", Bytes(), "none"},
        {"seven signature bytes", compoundFile(7), "none"},
        {"the signature alone", compoundFile(8), "legacyCompoundFile"},
        {"a changed signature byte", withTextAt(compoundFile(64), 7, "\xe0"), "none"},
        {"the name after the header", withTextAt(compoundFile(4096), 1024, encryptedPackageUTF16), "encryptedOOXML"},
        {"the name across the first window", withTextAt(compoundFile(2'000'000), straddle, encryptedPackageUTF16),
         "encryptedOOXML"},
        {"the name at the very end", withTextAt(compoundFile(3'000'000), 3'000'000 - 32, encryptedPackageUTF16),
         "encryptedOOXML"},
        {"the name in ASCII only", withTextAt(compoundFile(4096), 1024, "EncryptedPackage"), "legacyCompoundFile"},
        {"half the name", withTextAt(compoundFile(4096), 1024, encryptedPackageUTF16.substr(0, 30)),
         "legacyCompoundFile"},
        {"the name without the signature", withTextAt(Bytes(4096, 0), 1024, encryptedPackageUTF16), "none"},
        {"a legacy workbook by LibreOffice", readFile(ioData / "sample.xls"), "legacyCompoundFile"},
        {"an encrypted package", readFile(ioData / "encrypted.xlsx"), "encryptedOOXML"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(verdict(UnopenableProbe::probe(c.input)), c.expected);
        // The same input goes through both entry points, which must agree whether the bytes lie in
        // memory or come from a source.
        const WatchedSource source(c.input);
        EXPECT_EQ(verdict(UnopenableProbe::probeSource(source)), c.expected);
        // A compound file is read in windows of 1 MiB at most, never whole.
        for (const auto& [lo, hi] : source.reads) EXPECT_LE(hi - lo, UnopenableProbe::scanWindow);
    }
}

// A window that starts 31 bytes before the end of the last one cannot miss a 32-byte name across
// the edge. The starts are therefore 1,048,576 - 31 = 1,048,545 apart: 0, 1,048,545 and 2,097,090,
// with the last window shortened to the input's end.
TEST(Unopenable, WindowsOverlapByTheNameLessOneByte) {
    const WatchedSource source(compoundFile(2'500'000));
    EXPECT_FALSE(UnopenableProbe::containsUTF16Name(source, "EncryptedPackage"));
    const std::vector<std::pair<std::int64_t, std::int64_t>> expected{
        {0, 1'048'576}, {1'048'545, 2'097'121}, {2'097'090, 2'500'000}};
    EXPECT_EQ(source.reads, expected);

    // Braces are needed here, because parentheses around Bytes() would declare a function. An
    // empty source must be answered without a single read.
    const WatchedSource empty{Bytes()};
    EXPECT_FALSE(UnopenableProbe::containsUTF16Name(empty, "EncryptedPackage"));
    EXPECT_TRUE(empty.reads.empty());

    // The scan stops at the first window that holds the name.
    const WatchedSource early(withTextAt(compoundFile(3'000'000), 100, encryptedPackageUTF16));
    // The name at offset 100 lies in the first window, so one read settles the kind although two
    // more windows would follow.
    EXPECT_EQ(UnopenableProbe::compoundFileKind(early), UnopenableInput::encryptedOOXML);
    EXPECT_EQ(early.reads.size(), 1u);
}

TEST(Unopenable, ReadFailuresOfASourcePassOn) {
    // The limit of 8 lets the signature be read and fails the scan for the name. The error must
    // come through, since answering legacyCompoundFile would claim that the name had been looked
    // for.
    const WatchedSource failing(compoundFile(4096), 8);
    EXPECT_THROW(UnopenableProbe::probeSource(failing), SheetError);
    EXPECT_THROW(UnopenableProbe::compoundFileKind(failing), SheetError);
    // A source that is no compound file is not read past its signature.
    const WatchedSource plain(Bytes(4096, 'a'), 8);
    EXPECT_EQ(UnopenableProbe::probeSource(plain), std::nullopt);
}

// A package entry stored with a compression method the reader does not know.
Bytes packageWithUnknownMethod(const std::string& name, std::string_view content) {
    ZipWriter writer;
    writer.add("mimetype", asBytes("application/vnd.oasis.opendocument.spreadsheet"));
    // The content is stored as it is, with its own checksum and length, so the method number is
    // what keeps the reader from the manifest.
    writer.addRaw(name, asBytes(content), 12, CRC32::checksum(asBytes(content)), static_cast<std::int64_t>(content.size()));
    return writer.finish();
}

TEST(Unopenable, EncryptedPackagesByTheirEntries) {
    const std::string encrypting = "<manifest><file-entry><encryption-data/></file-entry></manifest>";
    // Both content types contain "macroEnabled.main"; they differ in the "binary" part, so
    // matching on the shared words would wrongly reject macro-enabled workbooks.
    const std::string binaryTypes =
        "<Types><Override PartName=\"/xl/workbook.bin\" "
        "ContentType=\"application/vnd.ms-excel.sheet.binary.macroEnabled.main\"/></Types>";
    const std::string macroTypes =
        "<Types><Override PartName=\"/xl/workbook.xml\" "
        "ContentType=\"application/vnd.ms-excel.sheet.macroEnabled.main+xml\"/></Types>";
    // Entry names must match exactly, so .iwph in a folder does not count, and with both marks
    // present it wins over the manifest. The manifest is searched as raw bytes, without regard to
    // its encoding, and one that cannot be inflated gives "none" and not an error. The literal
    // with \xfe is split in two because the following "e" would otherwise be read as another hex
    // digit.
    const struct {
        const char* what;
        Bytes package;
        const char* expected;
    } cases[] = {
        {"a plain workbook", readFile(containerData / "libreoffice" / "sample.xlsx"), "none"},
        {"a plain OpenDocument", readFile(containerData / "libreoffice" / "sample.ods"), "none"},
        {".iwph at the top", zipOf({{"Index.zip", ""}, {".iwph", ""}}), "encryptedNumbers"},
        {".iwph in a folder", zipOf({{"Index.zip", ""}, {"Metadata/.iwph", ""}}), "none"},
        {"a manifest with encryption data", zipOf({{"META-INF/manifest.xml", encrypting}}), "encryptedODF"},
        {"a manifest without it", zipOf({{"META-INF/manifest.xml", "<manifest/>"}}), "none"},
        {"the marker in another letter case", zipOf({{"META-INF/manifest.xml", "<Encryption-Data/>"}}), "none"},
        {"the marker among ill-formed bytes", zipOf({{"META-INF/manifest.xml", "\xff\xfe" "encryption-data\xc3"}}),
         "encryptedODF"},
        {"a manifest the reader cannot inflate", packageWithUnknownMethod("META-INF/manifest.xml", encrypting),
         "none"},
        {"both marks", zipOf({{"META-INF/manifest.xml", encrypting}, {".iwph", ""}}), "encryptedNumbers"},
        // The binary generation shares the package with .xlsx; its main part's type tells it.
        {"a binary workbook", zipOf({{"[Content_Types].xml", binaryTypes}, {"xl/workbook.bin", ""}}), "binaryWorkbook"},
        {"a macro-enabled workbook", zipOf({{"[Content_Types].xml", macroTypes}}), "none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(verdict(UnopenableProbe::probeArchive(ZipArchive::open(c.package))), c.expected);
    }
}

TEST(Unopenable, KindsNameTheirSentences) {
    for (const UnopenableInput input : {UnopenableInput::encryptedOOXML, UnopenableInput::legacyCompoundFile,
                                        UnopenableInput::encryptedODF, UnopenableInput::encryptedNumbers,
                                        UnopenableInput::binaryWorkbook}) {
        // The kind must survive inside the error, so that a caller can branch on it without
        // parsing the message.
        const SheetError error = SheetError::unopenable(input);
        EXPECT_EQ(error.kind(), SheetError::Kind::unopenable);
        EXPECT_EQ(error.unopenableInput(), input);
    }
    // The tables above compare these raw names, so renaming one changes their expected values as
    // well.
    EXPECT_EQ(rawValue(UnopenableInput::legacyCompoundFile), "legacyCompoundFile");
    EXPECT_EQ(SheetError::unopenable(UnopenableInput::binaryWorkbook).message(),
              "an Excel binary workbook (.xlsb): the binary generation is out of scope \u2014 save it as .xlsx first");
}

}  // namespace
}  // namespace razad
