/*
 * Checks a set of codecs from the outside: how it picks a codec, detects a format, refuses input,
 * resolves the format to write and passes cancellation on. Two small fake codecs record how they
 * were called, and the real CSV codec is used where file content matters. Tests that touch files
 * work in a scratch folder, and several compare the folder's content afterwards to show that a
 * refused or failed write left nothing behind.
 */
#include "RazadUved/Container/OperationCancellation.h"
#include "RazadUved/IO/CodecSet.h"
#include "SheetCSV/CSVCodec.h"
#include "RazadUved/tests/IO/IOTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace {

using namespace razad;
using ScratchFolder = razad::testing::ScratchFolder;

// A codec that records what it was handed and reads nothing.
class RecordingCodec final : public SpreadsheetCodec {
public:
    explicit RecordingCodec(SheetFormat format, std::string tag) : format_(format), tag_(std::move(tag)) {}
    SheetFormat format() const noexcept override { return format_; }
    bool readsPackage(const ZipArchive&) const noexcept override { return false; }
    ReadResult read(ByteView, const ReadOptions& options) const override {
        // read is const, so the name it was given goes into a mutable member, where the test can
        // look at it after the call.
        lastFilename = options.filename;
        Workbook workbook;
        workbook.metadata.title = tag_;
        return ReadResult(std::move(workbook), {});
    }
    WriteResult write(const Workbook&, const WriteOptions&) const override {
        WriteResult result;
        result.data = {'o', 'k'};
        return result;
    }
    WorkbookSummary inspect(ByteView, const InspectOptions&) const override { return {}; }
    mutable std::optional<std::string> lastFilename;

private:
    SheetFormat format_;
    std::string tag_;
};

std::string contents(const std::filesystem::path& file) {
    // Binary mode keeps CR LF as it is in the file, since the tests compare exact bytes.
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// CSV is registered twice with XLSX between. The second CSV codec must answer, yet CSV stays ahead
// of XLSX in the list of formats. Comparing addresses tells the two CSV codecs apart.
TEST(CodecSet, LaterCodecWinsAndTheFormatKeepsItsFirstPlace) {
    const RecordingCodec first(SheetFormat::csv, "first"), xlsx(SheetFormat::xlsx, "x"), second(SheetFormat::csv, "second");
    const CodecSet set({Codec{&first}, Codec{&xlsx}, Codec{&second}});
    EXPECT_EQ(set.formats(), (std::vector<SheetFormat>{SheetFormat::csv, SheetFormat::xlsx}));
    EXPECT_EQ(&set.codec(SheetFormat::csv), &second);
    EXPECT_FALSE(set.supports(SheetFormat::ods));
    try {
        CodecSet().codec(SheetFormat::csv);
        // Reached when the call above did not throw; FAIL then ends the test.
        FAIL();
    } catch (const SheetError& error) {
        EXPECT_EQ(error.kind(), SheetError::Kind::noCodec);
    }
}

TEST(CodecSet, ReadingRefusesDetectsAndDispatches) {
    const CodecSet set({CSVCodec::shared()});
    // Empty bytes are text.
    EXPECT_EQ(set.readWorkbookData({}, std::nullopt, ReadOptions{}).workbook.sheets[0].name, "Sheet1");
    // A compound file is refused even with a format named.
    const Bytes ole = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1, 0, 0, 0, 0};
    try {
        set.readWorkbookData(ByteView(ole.data(), ole.size()), SheetFormat::csv, ReadOptions{});
        FAIL();
    } catch (const SheetError& error) {
        EXPECT_EQ(error.kind(), SheetError::Kind::unopenable);
    }
    // Binary bytes without a name are nothing known.
    const Bytes binary = {0x00, 0x01, 0x02, 0xFF};
    EXPECT_THROW(set.readWorkbookData(ByteView(binary.data(), binary.size()), std::nullopt, ReadOptions{}), SheetError);

    // A file's name reaches the codec unless the caller gave one.
    const RecordingCodec recorder(SheetFormat::csv, "r");
    const CodecSet recording({Codec{&recorder}});
    ScratchFolder folder("codec-set");
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // before it is read.
    std::ofstream(folder / "report.tsv") << "a\tb\n";
    recording.readWorkbookFile(folder / "report.tsv", std::nullopt, ReadOptions{});
    EXPECT_EQ(recorder.lastFilename, "report.tsv");
    ReadOptions named;
    named.filename = "given.csv";
    recording.readWorkbookFile(folder / "report.tsv", std::nullopt, named);
    EXPECT_EQ(recorder.lastFilename, "given.csv");
    // Through the real codec the .tsv name picks the tab.
    EXPECT_EQ(set.readWorkbookFile(folder / "report.tsv", std::nullopt, ReadOptions{}).workbook.sheets[0].value(1, 2),
              CellValue::text("b"));
}

// A package the ZIP reader refuses is refused with the reader's sentence,
// which names the limit, not as a format nothing recognises.
TEST(CodecSet, PackagesOverTheZipLimitsAreRefusedWithTheLimitsSentence) {
    const CodecSet set({CSVCodec::shared()});
    // 17 MiB of zeros deflate about 1030-fold, past the default limit of 1000.
    const Bytes bomb =
        razad::testing::zipOf({{"[Content_Types].xml", "<Types/>"}, {"xl/zeros.bin", std::string(17 << 20, '\0')}});
    const ByteView bytes(bomb.data(), bomb.size());
    ScratchFolder folder("codec-set-limits");
    std::ofstream(folder / "bomb.xlsx", std::ios::binary).write(reinterpret_cast<const char*>(bomb.data()),
                                                                std::streamsize(bomb.size()));
    // Turns a refusal into its sentence so that calls can be compared as text. A call that does
    // not throw gives "no refusal", which matches none of the expected sentences and shows up in
    // the failure message.
    const auto refusal = [](const std::function<void()>& call) {
        try {
            call();
        } catch (const SheetError& error) {
            return std::string(error.what());
        }
        return std::string("no refusal");
    };
    // The ways into the set that open a package: from memory and from a file, whole, inspected and
    // streamed. Each must report the same limit, so no path may lose the reader's sentence while
    // detecting the format.
    const std::vector<std::pair<const char*, std::function<void()>>> calls = {
        {"read", [&] { set.readWorkbookData(bytes, std::nullopt, ReadOptions{}); }},
        {"read a file", [&] { set.readWorkbookFile(folder / "bomb.xlsx", std::nullopt, ReadOptions{}); }},
        {"inspect", [&] { set.inspectWorkbookData(bytes, std::nullopt, InspectOptions{}); }},
        {"stream", [&] { set.streamingReader(bomb, std::nullopt, std::nullopt, ZipLimits{}, CSVReadOptions{}); }},
        {"stream a file", [&] { set.streamingReaderFile(folder / "bomb.xlsx", std::nullopt, ZipLimits{}, CSVReadOptions{}); }},
    };
    for (const auto& [what, call] : calls) {
        const std::string text = refusal(call);
        // The start and the end are compared, not the ratio between them, which depends on how
        // well the zeros were deflated.
        EXPECT_TRUE(text.starts_with("corrupted container: entry xl/zeros.bin claims to expand ")) << what << ": " << text;
        EXPECT_TRUE(text.ends_with("-fold, above the limit of 1000")) << what << ": " << text;
    }
    // Any limit of the reader, as the caller set it.
    ReadOptions fewEntries;
    // The package holds two entries and also still passes the expansion limit, so this sentence
    // shows that the entry count is reported first.
    fewEntries.limits.maxEntries = 1;
    EXPECT_EQ(refusal([&] { set.readWorkbookData(bytes, std::nullopt, fewEntries); }),
              "corrupted container: the package declares 2 entries, above the limit of 1");
    // A ZIP that opens but holds no spreadsheet is still unrecognised.
    const Bytes plain = razad::testing::zipOf({{"notes.txt", "hello"}});
    // The reader opens this package within its limits, so the refusal comes from detection: no
    // codec here claims it.
    EXPECT_EQ(refusal([&] { set.readWorkbookData(ByteView(plain.data(), plain.size()), std::nullopt, ReadOptions{}); }),
              "unrecognized format");
}

TEST(CodecSet, WriteFormatResolutionAndOpenDocumentOnlyWarnings) {
    Workbook fresh;
    // The extension is matched without regard to case, and .tsv counts as CSV.
    EXPECT_EQ(CodecSet::resolveWriteFormat(fresh, "Out.TSV", std::nullopt), SheetFormat::csv);
    // With no extension and no source, the format falls back to XLSX.
    EXPECT_EQ(CodecSet::resolveWriteFormat(fresh, "noextension", std::nullopt), SheetFormat::xlsx);
    Workbook fromODS;
    fromODS.sourceInfo = SourceInfo{SheetFormat::ods, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    // With no extension to go by, the format the workbook was read from decides, ahead of the XLSX
    // fallback.
    EXPECT_EQ(CodecSet::resolveWriteFormat(fromODS, "noextension", std::nullopt), SheetFormat::ods);
    ScratchFolder folder("codec-set");
    try {
        // The set holds a CSV codec alone, so the ODS resolved from the source finds no codec. The
        // error must name ODS and not the format that is at hand.
        CodecSet({CSVCodec::shared()}).writeWorkbook(fromODS, folder / "noextension", std::nullopt, WriteOptions{});
        FAIL();
    } catch (const SheetError& error) {
        EXPECT_EQ(error.kind(), SheetError::Kind::noCodec);
        EXPECT_EQ(error.format(), SheetFormat::ods);
    }

    Workbook settings;
    settings.calculationSettings.usesWildcards = false;
    settings.labelRanges.resize(3);
    // One warning is expected for the changed setting and one for the label ranges, in that order;
    // the 3 in the second message is the size given above.
    const auto warnings = CodecSet::odfOnlyWarnings(SheetFormat::xlsx, settings);
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0].message,
              "a calculation setting is dropped — a search condition takes * and ? literally here, and uses * and ? as "
              "wildcards there; only OpenDocument keeps it in the file");
    EXPECT_EQ(warnings[1].message, "3 label range(s) — headings usable in formulas is dropped: only OpenDocument has it");
    // Writing OpenDocument drops neither, so the same workbook gives no warnings there.
    EXPECT_TRUE(CodecSet::odfOnlyWarnings(SheetFormat::ods, settings).empty());

    Workbook iteration;
    iteration.calculationSettings.precisionAsShown = true;
    iteration.calculationSettings.iterationEnabled = true;
    // The macro-enabled Excel format takes both settings without a warning, while CSV gives two.
    // The answer thus depends on the target as well as on the workbook.
    EXPECT_TRUE(CodecSet::odfOnlyWarnings(SheetFormat::xlsm, iteration).empty());
    EXPECT_EQ(CodecSet::odfOnlyWarnings(SheetFormat::csv, iteration).size(), 2u);
}

// A workbook cut short by the cell limit is never saved over a file without
// the caller saying the person agreed; the file keeps its bytes.
TEST(CodecSet, PartiallyReadWorkbookIsNotSavedWithoutConsent) {
    const CodecSet set({CSVCodec::shared()});
    ScratchFolder folder("codec-set");
    const std::filesystem::path original = folder / "big.csv";
    std::ofstream(original, std::ios::binary) << "a,b\r\nc,d\r\ne,f\r\n";
    ReadOptions limited;
    // The file has six cells in three rows. A limit of two stops the reading after "a,b", which
    // makes the result partial.
    limited.cellLimit = 2;
    const ReadResult read = set.readWorkbookFile(original, std::nullopt, limited);
    ASSERT_TRUE(read.isPartial());
    try {
        set.writeWorkbook(read.workbook, original, std::nullopt, WriteOptions{});
        FAIL() << "a partial workbook was saved";
    } catch (const SheetError& error) {
        EXPECT_EQ(error.kind(), SheetError::Kind::invalidWorkbook);
        // The detail is compared with the set's own sentence, so that this refusal is told from
        // other reasons for an invalid workbook.
        EXPECT_EQ(error.detail(), CodecSet::partialWorkbookRefusal());
    }
    EXPECT_EQ(contents(original), "a,b\r\nc,d\r\ne,f\r\n");
    // The listing shows that the refused save left no temporary file next to the original.
    EXPECT_EQ(folder.listing(), std::vector<std::string>{"big.csv"});
    // Copies of the workbook carry the mark with them.
    const Workbook copy = read.workbook;
    EXPECT_THROW(set.writeWorkbook(copy, folder / "elsewhere.csv", std::nullopt, WriteOptions{}), SheetError);
    // Converting reads and writes in one call, so the limit in its read options must lead to the
    // same refusal as a separate write.
    EXPECT_THROW(set.convertWorkbook(original, folder / "x.csv", SheetFormat::csv, limited, WriteOptions{}), SheetError);

    WriteOptions agreed;
    agreed.savesPartialWorkbook = true;
    set.writeWorkbook(read.workbook, original, std::nullopt, agreed);
    // With consent the two cells that were read replace the file, and the other two rows are gone
    // from it. This loss is what the refusal above guards against.
    EXPECT_EQ(contents(original), "a,b\r\n");
    EXPECT_EQ(folder.listing(), std::vector<std::string>{"big.csv"});
}

TEST(CodecSet, ConvertKeepsReadWarningsFirstAndWritesAtomically) {
    const CodecSet set({CSVCodec::shared()});
    ScratchFolder folder("codec-set");
    // 0xC3 opens a two-byte sequence but "(" cannot continue it. The bad byte stands at offset 4,
    // after "a;b" and the line feed, which is the offset the warning must name.
    std::ofstream(folder / "in.csv", std::ios::binary) << "a;b\n\xC3(\n";
    std::ofstream(folder / "out.csv", std::ios::binary) << "old";
    ReadOptions lossy;
    lossy.csv.lossy = true;
    const WriteResult result = set.convertWorkbook(folder / "in.csv", folder / "out.csv", SheetFormat::csv, lossy, WriteOptions{});
    ASSERT_EQ(result.warnings.size(), 1u);
    EXPECT_NE(result.warnings[0].message.find("undecodable bytes from offset 4"), std::string::npos);
    // The semicolon is found while reading and the default comma is written. The bad byte has
    // become U+FFFD, and the second row gets an empty second field to match the width of the
    // first.
    EXPECT_EQ(contents(folder / "out.csv"), "a,b\r\n\xEF\xBF\xBD(,\r\n");

    CancellableTask task;
    task.cancel();
    TaskScope scope(task);
    // The error arrives through get(), since the background form takes on the task current at the
    // call.
    EXPECT_THROW(set.readWorkbookFileInTask(folder / "in.csv", std::nullopt, lossy).get(), CancellationError);
    // The direct form completes under the same cancelled task.
    EXPECT_NO_THROW(set.readWorkbookFile(folder / "in.csv", std::nullopt, lossy));
}

}  // namespace

namespace {

// A codec whose read notes its thread and, when asked, waits for its task to
// be cancelled and then reaches a cancellation check.
class WaitingCodec final : public SpreadsheetCodec {
public:
    SheetFormat format() const noexcept override { return SheetFormat::csv; }
    bool readsPackage(const ZipArchive&) const noexcept override { return false; }
    ReadResult read(ByteView, const ReadOptions&) const override {
        // Counted before any waiting, because the test watches this number to learn that the read
        // has begun.
        ++reads;
        thread = std::this_thread::get_id();
        if (waitForCancel) {
            // The task is looked up from inside the codec, so the read can be cancelled this way
            // only if the background thread runs under the caller's task. With no task the wait is
            // skipped, and the test fails instead of hanging.
            CancellableTask* task = OperationCancellation::currentTask();
            while (task && !task->isCancelled()) std::this_thread::yield();
            OperationCancellation::check();
        }
        return ReadResult(Workbook(), {});
    }
    WriteResult write(const Workbook&, const WriteOptions&) const override { return {}; }
    WorkbookSummary inspect(ByteView, const InspectOptions&) const override { return {}; }
    std::shared_ptr<StreamingRowSink> streamingWriter(const std::filesystem::path&, const std::string&, DateEpoch,
                                                      const CSVWriteOptions&) const override {
        // Stands for a codec that fails after the set has begun to prepare a streamed write.
        throw SheetError::ioFailure("no sink today");
    }
    // Atomic, because the test polls it from its own thread while the codec runs on another.
    mutable std::atomic<int> reads{0};
    mutable std::thread::id thread;
    bool waitForCancel = false;
};

}  // namespace

// Runs one read to the end, then cancels a second one in the middle, and last makes a sink fail.
// The order matters, since the count of reads carries over from one step to the next.
TEST(CodecSet, BackgroundFormsRunOffTheCallersThreadUnderItsTask) {
    WaitingCodec codec;
    const CodecSet set({Codec{&codec}});
    const Bytes text = {'a'};
    const ByteView bytes(text.data(), text.size());
    // get() waits for the read to finish, so the thread id below is compared after it was written.
    EXPECT_NO_THROW(set.readWorkbookDataInTask(bytes, SheetFormat::csv, ReadOptions{}).get());
    EXPECT_NE(codec.thread, std::this_thread::get_id());

    // Cancelling the task while the codec works stops it at its next check.
    codec.waitForCancel = true;
    CancellableTask task;
    {
        TaskScope scope(task);
        std::future<ReadResult> running = set.readWorkbookDataInTask(bytes, SheetFormat::csv, ReadOptions{});
        while (codec.reads < 2) std::this_thread::yield();
        // The first read left the count at 1, so a count of 2 means the second read is inside the
        // codec. Cancelling earlier could stop it before it got there and test something else.
        task.cancel();
        EXPECT_THROW(running.get(), CancellationError);
        // An already cancelled task fails before the codec is reached.
        EXPECT_THROW(set.inspectWorkbookDataInTask(bytes, SheetFormat::csv, InspectOptions{}).get(), CancellationError);
        EXPECT_THROW(set.writeWorkbookDataInTask(Workbook(), SheetFormat::csv, WriteOptions{}).get(), CancellationError);
    }
    // One for the completed read and one for the cancelled read; the later calls added no read.
    EXPECT_EQ(codec.reads, 2);

    // A codec that cannot make its sink leaves no temporary file beside the destination.
    ScratchFolder folder("codec-set-sink");
    // The destination is in an empty folder, so whatever the failed call leaves there is seen by
    // the next check.
    EXPECT_THROW(set.streamingWriter(folder / "out.csv", std::nullopt, "Sheet1"), SheetError);
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}
