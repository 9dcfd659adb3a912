#pragma once

#include "RazadUved/Container/AtomicFileTarget.h"
#include "RazadUved/IO/SpreadsheetCodec.h"

#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace razad {

// The door every workbook passes through: refuses inputs nothing can open,
// recognises the format when the caller names none, hands the work to the
// codec of that format, checks for cancellation before and after it, adds the
// warnings for what only OpenDocument keeps, and writes files atomically.
// Fixed once built; copies are cheap; any number of threads may use one set.
//
// An application registers each codec it links: CodecSet({CSVCodec::shared()})
// today, the xlsx codecs beside it when they land (each a SpreadsheetCodec
// constant whose format() is xlsx or xlsm).
class CodecSet {
public:
    // The later of two codecs for one format serves it; the format keeps the
    // position of its first occurrence.
    explicit CodecSet(const std::vector<Codec>& codecs = {});

    const std::vector<SheetFormat>& formats() const noexcept { return formats_; }
    bool supports(SheetFormat format) const noexcept { return table_.count(format) != 0; }
    // Throws SheetError::noCodec when the set has none.
    const SpreadsheetCodec& codec(SheetFormat format) const;

    // Every read, inspection and streaming reader below that runs out of
    // memory is refused with ioFailure, in a sentence naming the input (the
    // options' filename or the file's name).
    //
    // Refuses compound files (also with a named format), then the format
    // named, else a ZIP package's format (refusing encrypted packages), else
    // detection; the codec's read gets the bytes and the options unchanged.
    ReadResult readWorkbookData(ByteView bytes, std::optional<SheetFormat> format, const ReadOptions& options) const;
    // The same over a file; the options' filename defaults to the file's
    // name. Delimited text goes to its codec's readFile, which need not hold
    // the file whole. File failures are thrown unchanged.
    ReadResult readWorkbookFile(const std::filesystem::path& location, std::optional<SheetFormat> format,
                                const ReadOptions& options) const;
    WorkbookSummary inspectWorkbookData(ByteView bytes, std::optional<SheetFormat> format,
                                        const InspectOptions& options) const;
    WorkbookSummary inspectWorkbookFile(const std::filesystem::path& location, std::optional<SheetFormat> format,
                                        const InspectOptions& options) const;

    // The codec's write followed by the OpenDocument-only warnings.
    WriteResult writeWorkbookData(const Workbook& workbook, SheetFormat format, const WriteOptions& options) const;
    // Writes the file atomically in the format named, else the location's
    // extension's, else the one the workbook was read from, else xlsx. A
    // workbook whose read stopped early (holdsPartialRead) is refused with
    // invalidWorkbook unless options.savesPartialWorkbook says the person
    // knows; whatever was at the location stays after any failure.
    WriteResult writeWorkbook(const Workbook& workbook, const std::filesystem::path& location,
                              std::optional<SheetFormat> format, const WriteOptions& options) const;
    // Reads the source (detecting its format) and writes it to the
    // destination; the warnings are the read's, then the write's.
    WriteResult convertWorkbook(const std::filesystem::path& source, const std::filesystem::path& destination,
                                SheetFormat format, const ReadOptions& readOptions,
                                const WriteOptions& writeOptions) const;

    // The background forms: the same operations on the shared background
    // executor, away from the caller's thread, with early stops enabled. The
    // future fails at once (CancellationError, nothing touched) when the
    // caller's current task is already cancelled; the work runs under that
    // task, so cancelling it later stops the work at its next check. The
    // caller keeps the task, the bytes and the workbook alive until the
    // future is ready.
    std::future<ReadResult> readWorkbookDataInTask(ByteView bytes, std::optional<SheetFormat> format,
                                                   const ReadOptions& options) const;
    std::future<ReadResult> readWorkbookFileInTask(const std::filesystem::path& location,
                                                   std::optional<SheetFormat> format, const ReadOptions& options) const;
    std::future<WorkbookSummary> inspectWorkbookDataInTask(ByteView bytes, std::optional<SheetFormat> format,
                                                           const InspectOptions& options) const;
    std::future<WorkbookSummary> inspectWorkbookFileInTask(const std::filesystem::path& location,
                                                           std::optional<SheetFormat> format,
                                                           const InspectOptions& options) const;
    std::future<WriteResult> writeWorkbookDataInTask(const Workbook& workbook, SheetFormat format,
                                                     const WriteOptions& options) const;
    std::future<WriteResult> writeWorkbookInTask(const Workbook& workbook, const std::filesystem::path& location,
                                                 std::optional<SheetFormat> format, const WriteOptions& options) const;
    std::future<WriteResult> convertWorkbookInTask(const std::filesystem::path& source,
                                                   const std::filesystem::path& destination, SheetFormat format,
                                                   const ReadOptions& readOptions,
                                                   const WriteOptions& writeOptions) const;

    // Row streaming (no background forms, no cancellation checks of their
    // own). A reader over a file: the format named (only compound files are
    // refused), else the probe's verdict on the file; the codec opens the
    // file itself. Byte-source and codec failures pass on unchanged.
    StreamingReader streamingReaderFile(const std::filesystem::path& location, std::optional<SheetFormat> format,
                                        const ZipLimits& limits = {}, const CSVReadOptions& csv = {}) const;
    // The same over bytes the reader keeps; the name serves the probe and the codec.
    StreamingReader streamingReader(Bytes bytes, std::optional<SheetFormat> format,
                                    const std::optional<std::string>& filename, const ZipLimits& limits = {},
                                    const CSVReadOptions& csv = {}) const;

    // What a streaming write starts from: the codec's sink writing the
    // temporary file of the destination's atomic target.
    struct StreamingSink {
        std::shared_ptr<StreamingRowSink> sink;
        SheetFormat format = SheetFormat::xlsx;
        std::unique_ptr<AtomicFileTarget> target;
    };
    // The format named, else the location's extension's, else xlsx; a codec
    // that fails to make its sink leaves no temporary file behind.
    StreamingSink openStreamingSink(const std::filesystem::path& location, std::optional<SheetFormat> format,
                                    const std::string& sheetName, DateEpoch epoch = {},
                                    const CSVWriteOptions& csv = {}) const;
    // An open writer the caller closes or cancels itself.
    std::unique_ptr<StreamingWriter> streamingWriter(const std::filesystem::path& location,
                                                     std::optional<SheetFormat> format, const std::string& sheetName,
                                                     DateEpoch epoch = {}, const CSVWriteOptions& csv = {}) const;
    // Hands a writer to the body and ends it itself: saved when the body
    // returns, nothing saved when it fails (see StreamingWriter::runManaged).
    StreamingWriteResult withStreamingWriter(const std::filesystem::path& location, std::optional<SheetFormat> format,
                                             const std::string& sheetName, DateEpoch epoch,
                                             const CSVWriteOptions& csv,
                                             const std::function<void(StreamingWriter&)>& body) const;

    // The format a file write resolves to (see writeWorkbook).
    static SheetFormat resolveWriteFormat(const Workbook& workbook, const std::filesystem::path& location,
                                          std::optional<SheetFormat> format);
    // What a write to the format drops that only OpenDocument keeps, in order:
    // calculation settings, label ranges, consolidation, tracing arrows.
    static std::vector<ConversionWarning> odfOnlyWarnings(SheetFormat format, const Workbook& workbook);
    // The sentence a write of a partially read workbook is refused with.
    static const char* partialWorkbookRefusal() noexcept;

private:
    template <typename Result, typename Call>
    Result dispatch(ByteView bytes, std::optional<SheetFormat> format, const ZipLimits& limits,
                    const std::optional<std::string>& filename, Call&& call) const;
    ReadResult readNamedFile(const std::filesystem::path& location, std::optional<SheetFormat> format,
                             const ReadOptions& named) const;

    std::map<SheetFormat, const SpreadsheetCodec*> table_;
    std::vector<SheetFormat> formats_;
};

// Writes the bytes to the location through an auxiliary file that replaces
// it in one step; on failure the location keeps what it held.
void writeFileAtomically(const std::filesystem::path& location, ByteView bytes);

}  // namespace razad
