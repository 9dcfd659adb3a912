/*
 * Routes workbook reads, inspections, writes and streams to the codec registered for a format.
 * Byte input goes through dispatch, which probes it, settles the format and calls the codec; file
 * input is first sorted into folders, delimited text and the rest, which is loaded whole and takes
 * the byte route. Whole-workbook saves build their output in memory before an atomic target is
 * opened, while streaming writes go into such a target's temporary file. The InTask variants run
 * the same methods on the shared executor with their own copy of the set.
 */
#include "RazadUved/IO/CodecSet.h"

#include "RazadUved/Container/AtomicFileTarget.h"
#include "RazadUved/Container/OperationCancellation.h"
#include "RazadUved/Container/ByteSource.h"
#include "RazadUved/IO/BackgroundExecutor.h"
#include "RazadUved/IO/BorrowedByteSource.h"
#include "RazadUved/IO/FormatDetection.h"
#include "RazadUved/IO/UnopenableInput.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

namespace razad {

namespace {

constexpr const char* odfOnlyTail = " is dropped: only OpenDocument has it";

ConversionWarning odfOnlyWarning(std::string message) {
    return ConversionWarning{ConversionWarning::Kind::dropped, ConversionWarning::Subject::other, std::nullopt,
                             std::nullopt, std::move(message), std::nullopt};
}

// The package format of a ZIP input, refusing encrypted packages; none when
// the bytes are no ZIP, do not open (then `refusal` holds why), or hold no
// spreadsheet package.
std::optional<SheetFormat> packageFormatOf(ByteView bytes, const ZipLimits& limits,
                                           std::optional<SheetError>& refusal) {
    if (!ZipArchive::hasZipSignature(bytes)) return std::nullopt;
    std::optional<ZipArchive> archive;
    try {
        archive.emplace(ZipArchive::open(std::make_shared<const BorrowedByteSource>(bytes), limits));
    } catch (const SheetError& error) {
        // Kept rather than thrown, so that dispatch can still try detectFormat on the bytes; the
        // reason surfaces only when that finds nothing either.
        refusal = error;
        return std::nullopt;
    }
    const std::optional<SheetFormat> format = FormatProbe::packageFormat(*archive);
    if (!format) return std::nullopt;
    // This throw stands outside the try block on purpose: inside it, the error would be caught as
    // a mere refusal and detection would go on.
    if (const std::optional<UnopenableInput> kind = UnopenableProbe::probeArchive(*archive))
        throw SheetError::unopenable(*kind);
    return format;
}

// A read that ran out of memory is no fault of the input: it is refused in a
// sentence naming the input. The read's memory is given back by the time the
// sentence is built; were there still none, the allocation failure would go
// on as itself, never end the process.
template <typename Body>
auto refusingExhaustion(const std::optional<std::string>& filename, Body&& body) -> decltype(body()) {
    // Guards may nest: readWorkbookFile wraps readWorkbookData, which has its own. The inner one
    // turns the allocation failure into a SheetError, which the outer one lets through unchanged.
    try {
        return body();
    } catch (const std::bad_alloc&) {
        throw SheetError::ioFailure("there is not enough memory to read " +
                                    (filename ? "\"" + *filename + "\"" : std::string("the workbook")) +
                                    "; nothing was read");
    }
}

}  // namespace

CodecSet::CodecSet(const std::vector<Codec>& codecs) {
    for (const Codec& codec : codecs) {
        // Entries without an implementation are skipped, so a lookup never finds a null codec.
        if (!codec.implementation) continue;
        const SheetFormat format = codec.implementation->format();
        // When two codecs claim one format, the later one replaces the earlier in the table, but
        // the format keeps its first place in formats_ and is listed once.
        if (table_.count(format) == 0) formats_.push_back(format);
        table_[format] = codec.implementation;
    }
}

const SpreadsheetCodec& CodecSet::codec(SheetFormat format) const {
    const auto found = table_.find(format);
    if (found == table_.end()) throw SheetError::noCodec(format);
    return *found->second;
}

template <typename Result, typename Call>
Result CodecSet::dispatch(ByteView bytes, std::optional<SheetFormat> format, const ZipLimits& limits,
                          const std::optional<std::string>& filename, Call&& call) const {
    OperationCancellation::check();
    // Runs even when the caller names a format; only the detection steps below are skipped in that
    // case.
    if (const std::optional<UnopenableInput> kind = UnopenableProbe::probe(bytes)) throw SheetError::unopenable(*kind);
    // A package the ZIP reader refuses is refused with its reason: a limit's
    // sentence says more than that nothing was recognised.
    std::optional<SheetError> refusal;
    if (!format) format = packageFormatOf(bytes, limits, refusal);
    // Also reached after a ZIP that would not open. A match here drops the stored refusal, because
    // it is read only while the format is still empty.
    if (!format) format = detectFormat(bytes, filename);
    if (!format) throw refusal ? *refusal : SheetError::unrecognizedFormat();
    Result result = call(codec(*format));
    OperationCancellation::check();
    return result;
}

ReadResult CodecSet::readWorkbookData(ByteView bytes, std::optional<SheetFormat> format,
                                      const ReadOptions& options) const {
    return refusingExhaustion(options.filename, [&] {
        return dispatch<ReadResult>(bytes, format, options.limits, options.filename,
                                    [&](const SpreadsheetCodec& codec) { return codec.read(bytes, options); });
    });
}

WorkbookSummary CodecSet::inspectWorkbookData(ByteView bytes, std::optional<SheetFormat> format,
                                              const InspectOptions& options) const {
    return refusingExhaustion(options.filename, [&] {
        return dispatch<WorkbookSummary>(bytes, format, options.limits, options.filename,
                                         [&](const SpreadsheetCodec& codec) { return codec.inspect(bytes, options); });
    });
}

namespace {

// A folder is readable only as a Numbers document in a set with that codec.
const SpreadsheetCodec& folderCodec(const CodecSet& set, const std::filesystem::path& location,
                                    std::optional<SheetFormat> format) {
    // A genuine bundle is still refused when the caller names a format other than numbers. A set
    // without the numbers codec fails differently, with the noCodec error from codec().
    if (!NumbersBundle::isBundle(location) || (format && *format != SheetFormat::numbers))
        throw SheetError::unrecognizedFormat();
    return set.codec(SheetFormat::numbers);
}

// CSV when that is the format the file's bytes would be read in (named, or
// detected in a file that is no package), so that its codec may read the
// file itself; none for a compound file, a package or another format.
std::optional<SheetFormat> delimitedTextFormat(const std::filesystem::path& location, std::optional<SheetFormat> format,
                                               const std::optional<std::string>& filename) {
    const auto source = std::make_shared<const FileByteSource>(location);
    // An empty result is no refusal: readNamedFile then loads the file and dispatch probes it
    // again, which is where the error is raised.
    if (UnopenableProbe::probeSource(*source)) return std::nullopt;
    // A named format skips both the signature test and detection, so a file named as CSV is taken
    // as text even if it begins like a ZIP.
    if (!format) {
        // Four bytes cover a ZIP signature. The minimum keeps the range inside shorter files; an
        // empty file asks for 0 to 0.
        const Bytes head = source->data(0, std::min<std::int64_t>(source->count(), 4));
        if (ZipArchive::hasZipSignature(head)) return std::nullopt;
        format = detectFormat(source, filename);
    }
    return format == SheetFormat::csv ? format : std::nullopt;
}

template <typename Options>
Options withFilename(const Options& options, const std::filesystem::path& location) {
    Options copy = options;
    // A filename the caller has set wins over the one in the path. The name serves both format
    // detection and the out-of-memory message.
    if (!copy.filename) copy.filename = location.filename().string();
    return copy;
}

}  // namespace

ReadResult CodecSet::readWorkbookFile(const std::filesystem::path& location, std::optional<SheetFormat> format,
                                      const ReadOptions& options) const {
    // Made before the guarded call because the guard itself needs the filename for its message.
    const ReadOptions named = withFilename(options, location);
    return refusingExhaustion(named.filename, [&] { return readNamedFile(location, format, named); });
}

ReadResult CodecSet::readNamedFile(const std::filesystem::path& location, std::optional<SheetFormat> format,
                                   const ReadOptions& named) const {
    // Folders are settled first, since the steps after this branch open the location as a plain
    // file.
    if (isDirectory(location)) {
        ReadResult result = folderCodec(*this, location, format).readFile(location, named);
        OperationCancellation::check();
        return result;
    }
    // Delimited text need not be held whole while its workbook is built.
    if (const std::optional<SheetFormat> text = delimitedTextFormat(location, format, named.filename)) {
        // This branch already knows its format and calls the codec without dispatch, so it repeats
        // the cancellation checks dispatch would have made.
        OperationCancellation::check();
        ReadResult result = codec(*text).readFile(location, named);
        OperationCancellation::check();
        return result;
    }
    // Both the file's bytes and the workbook being built are in memory from here on. The format is
    // passed on as the caller gave it, so dispatch does its own detection.
    const Bytes bytes = readWholeFile(location);
    return readWorkbookData(ByteView(bytes.data(), bytes.size()), format, named);
}

WorkbookSummary CodecSet::inspectWorkbookFile(const std::filesystem::path& location, std::optional<SheetFormat> format,
                                              const InspectOptions& options) const {
    const InspectOptions named = withFilename(options, location);
    return refusingExhaustion(named.filename, [&] {
        if (isDirectory(location)) {
            WorkbookSummary summary = folderCodec(*this, location, format).inspectFile(location, named);
            OperationCancellation::check();
            return summary;
        }
        // Unlike readNamedFile, this has no separate path for delimited text: any location that is
        // not a folder is loaded whole and goes through dispatch.
        const Bytes bytes = readWholeFile(location);
        return inspectWorkbookData(ByteView(bytes.data(), bytes.size()), format, named);
    });
}

WriteResult CodecSet::writeWorkbookData(const Workbook& workbook, SheetFormat format,
                                        const WriteOptions& options) const {
    OperationCancellation::check();
    // Looked up before any encoding, so a format missing from the set fails at once.
    const SpreadsheetCodec& chosen = codec(format);
    WriteResult result = chosen.write(workbook, options);
    OperationCancellation::check();
    // These losses are worked out from the workbook here, not reported by the codec, and follow
    // the codec's own warnings in the list.
    for (ConversionWarning& warning : odfOnlyWarnings(format, workbook)) result.warnings.push_back(std::move(warning));
    return result;
}

const char* CodecSet::partialWorkbookRefusal() noexcept {
    // One sentence shared by writeWorkbook and convertWorkbook, so that both refuse in the same
    // words.
    return "this workbook holds only the part of its file read before the cell limit; saving it would lose the "
           "rest, so it is saved only when the person agrees";
}

WriteResult CodecSet::writeWorkbook(const Workbook& workbook, const std::filesystem::path& location,
                                    std::optional<SheetFormat> format, const WriteOptions& options) const {
    // A cut-down workbook saved without a word would replace a whole file
    // with its first part; the caller must ask the person first.
    if (holdsPartialRead(workbook) && !options.savesPartialWorkbook)
        throw SheetError::invalidWorkbook(partialWorkbookRefusal());
    WriteResult result = writeWorkbookData(workbook, resolveWriteFormat(workbook, location, format), options);
    // The last cancellation check before the destination is involved. The output is already
    // complete in memory, so an encoding failure or a cancellation up to here leaves an existing
    // file as it was.
    OperationCancellation::check();
    writeFileAtomically(location, ByteView(result.data.data(), result.data.size()));
    return result;
}

WriteResult CodecSet::convertWorkbook(const std::filesystem::path& source, const std::filesystem::path& destination,
                                      SheetFormat format, const ReadOptions& readOptions,
                                      const WriteOptions& writeOptions) const {
    // The format parameter describes the destination only; the source's format is always detected.
    ReadResult read = readWorkbookFile(source, std::nullopt, readOptions);
    // Asked here because writeWorkbookData makes no such check of its own, and before the encoding
    // so that a refused conversion does no needless work.
    if (read.isPartial() && !writeOptions.savesPartialWorkbook)
        throw SheetError::invalidWorkbook(partialWorkbookRefusal());
    WriteResult written = writeWorkbookData(read.workbook, format, writeOptions);
    OperationCancellation::check();
    writeFileAtomically(destination, ByteView(written.data.data(), written.data.size()));
    // Read warnings come first, then write warnings: with two from reading and one from writing,
    // the write warning is third in the result.
    std::vector<ConversionWarning> warnings = std::move(read.warnings);
    for (ConversionWarning& warning : written.warnings) warnings.push_back(std::move(warning));
    written.warnings = std::move(warnings);
    return written;
}

namespace {

// Runs the operation on the shared executor under the caller's task, with
// early stops enabled; an already cancelled task fails the future at once.
template <typename Operation>
auto inBackground(Operation operation) -> std::future<decltype(operation())> {
    using Result = decltype(operation());
    // Shared because std::function needs a copyable callable, while std::promise can only be
    // moved.
    auto promise = std::make_shared<std::promise<Result>>();
    std::future<Result> future = promise->get_future();
    // Taken on the calling thread and entered again in the worker through TaskScope. Only the
    // pointer travels, so the task object must stay alive until the queued work has ended.
    CancellableTask* task = OperationCancellation::currentTask();
    if (task && task->isCancelled()) {
        // Stored rather than thrown, so the caller meets this cancellation at get(), just like a
        // failure in the worker.
        promise->set_exception(std::make_exception_ptr(CancellationError()));
        return future;
    }
    BackgroundExecutor::shared().submit([task, promise, operation = std::move(operation)]() mutable {
        try {
            // Optional because no scope is entered when the caller had no current task.
            std::optional<TaskScope> scope;
            if (task) scope.emplace(*task);
            promise->set_value(OperationCancellation::run(operation));
        } catch (...) {
            // The executor's work must not throw, so whatever the operation throws, cancellation
            // included, is passed to the future.
            promise->set_exception(std::current_exception());
        }
    });
    return future;
}

}  // namespace

std::future<ReadResult> CodecSet::readWorkbookDataInTask(ByteView bytes, std::optional<SheetFormat> format,
                                                         const ReadOptions& options) const {
    // The set and options are copied into the job, but bytes is only a view: the caller must keep
    // the buffer alive and unchanged until the future is ready.
    return inBackground([set = *this, bytes, format, options] { return set.readWorkbookData(bytes, format, options); });
}

std::future<ReadResult> CodecSet::readWorkbookFileInTask(const std::filesystem::path& location,
                                                         std::optional<SheetFormat> format,
                                                         const ReadOptions& options) const {
    // The path and options are copied along with the set, so the caller's arguments may go out of
    // scope while the job waits in the queue.
    return inBackground(
        [set = *this, location, format, options] { return set.readWorkbookFile(location, format, options); });
}

std::future<WorkbookSummary> CodecSet::inspectWorkbookDataInTask(ByteView bytes, std::optional<SheetFormat> format,
                                                                 const InspectOptions& options) const {
    // The buffer behind bytes is borrowed here too and must last until the future is ready.
    return inBackground(
        [set = *this, bytes, format, options] { return set.inspectWorkbookData(bytes, format, options); });
}

std::future<WorkbookSummary> CodecSet::inspectWorkbookFileInTask(const std::filesystem::path& location,
                                                                 std::optional<SheetFormat> format,
                                                                 const InspectOptions& options) const {
    return inBackground(
        [set = *this, location, format, options] { return set.inspectWorkbookFile(location, format, options); });
}

std::future<WriteResult> CodecSet::writeWorkbookDataInTask(const Workbook& workbook, SheetFormat format,
                                                           const WriteOptions& options) const {
    // The workbook is captured by reference, not copied. It must outlive the job, and changing it
    // before the future is ready would race with the codec reading it.
    return inBackground([set = *this, &workbook, format, options] {
        return set.writeWorkbookData(workbook, format, options);
    });
}

std::future<WriteResult> CodecSet::writeWorkbookInTask(const Workbook& workbook, const std::filesystem::path& location,
                                                       std::optional<SheetFormat> format,
                                                       const WriteOptions& options) const {
    // The workbook is borrowed here as well. The refusal to save a partial workbook is raised
    // inside the job, so it arrives through the future and not from this call.
    return inBackground([set = *this, &workbook, location, format, options] {
        return set.writeWorkbook(workbook, location, format, options);
    });
}

std::future<WriteResult> CodecSet::convertWorkbookInTask(const std::filesystem::path& source,
                                                         const std::filesystem::path& destination, SheetFormat format,
                                                         const ReadOptions& readOptions,
                                                         const WriteOptions& writeOptions) const {
    // Reading, encoding and saving form one queued job on a single pool thread. Every capture is a
    // copy, so nothing of the caller's has to outlive this call.
    return inBackground([set = *this, source, destination, format, readOptions, writeOptions] {
        return set.convertWorkbook(source, destination, format, readOptions, writeOptions);
    });
}

namespace {

// The format of a source to stream: the named one after the compound-file
// probe, else the whole probe's verdict.
SheetFormat streamingFormat(const std::shared_ptr<const ByteSource>& source, std::optional<SheetFormat> format,
                            const std::optional<std::string>& filename, const ZipLimits& limits) {
    if (format) {
        if (const std::optional<UnopenableInput> kind = UnopenableProbe::probeSource(*source))
            throw SheetError::unopenable(*kind);
        return *format;
    }
    const FormatProbe verdict = FormatProbe::probe(source, filename, limits);
    // A verdict other than spreadsheet brings its own refusal, which is thrown as it is. Past this
    // line the verdict's format is taken to be present.
    if (verdict.kind() != FormatProbe::Kind::spreadsheet) throw verdict.refusal();
    return *verdict.format();
}

}  // namespace

StreamingReader CodecSet::streamingReaderFile(const std::filesystem::path& location, std::optional<SheetFormat> format,
                                              const ZipLimits& limits, const CSVReadOptions& csv) const {
    // The guard covers opening the reader only; rows pulled from it later run outside this call,
    // so an allocation failure there is not reworded.
    return refusingExhaustion(location.filename().string(), [&] {
        if (isDirectory(location)) return folderCodec(*this, location, format).streamingReaderFile(location, limits, csv);
        SheetFormat chosen;
        {
            // The probing source is released before the codec opens the file itself.
            const auto source = std::make_shared<const FileByteSource>(location);
            chosen = streamingFormat(source, format, location.filename().string(), limits);
        }
        return codec(chosen).streamingReaderFile(location, limits, csv);
    });
}

StreamingReader CodecSet::streamingReader(Bytes bytes, std::optional<SheetFormat> format,
                                          const std::optional<std::string>& filename, const ZipLimits& limits,
                                          const CSVReadOptions& csv) const {
    return refusingExhaustion(filename, [&] {
        // The choice has to be finished before the next statement moves the bytes away, because
        // the probing source only views this buffer.
        const SheetFormat chosen =
            streamingFormat(std::make_shared<const BorrowedByteSource>(ByteView(bytes.data(), bytes.size())), format,
                            filename, limits);
        return codec(chosen).streamingReader(std::move(bytes), limits, csv, filename);
    });
}

CodecSet::StreamingSink CodecSet::openStreamingSink(const std::filesystem::path& location,
                                                    std::optional<SheetFormat> format, const std::string& sheetName,
                                                    DateEpoch epoch, const CSVWriteOptions& csv) const {
    // No workbook exists yet whose source format could help, as it does in resolveWriteFormat, so
    // an unknown extension leads straight to xlsx.
    if (!format) format = formatForExtension(fileNameExtension(location.filename().string()));
    const SheetFormat chosen = format.value_or(SheetFormat::xlsx);
    // Looked up before the target is created, so a format without a codec fails before there is
    // any temporary file to clean up.
    const SpreadsheetCodec& chosenCodec = codec(chosen);
    auto target = std::make_unique<AtomicFileTarget>(location);
    std::shared_ptr<StreamingRowSink> sink;
    try {
        // Into the target's temporary file: the writer commits this target.
        sink = chosenCodec.streamingWriterInto(target->openForWriting(), location.filename().string(), sheetName,
                                               epoch, csv);
    } catch (...) {
        // If the codec cannot open its sink, the target is discarded here and the codec's own
        // error goes on to the caller.
        target->discardQuietly();
        throw;
    }
    // The sink writes into the target's temporary file, so the two are handed over together; the
    // StreamingWriter takes ownership of both.
    return StreamingSink{std::move(sink), chosen, std::move(target)};
}

std::unique_ptr<StreamingWriter> CodecSet::streamingWriter(const std::filesystem::path& location,
                                                           std::optional<SheetFormat> format,
                                                           const std::string& sheetName, DateEpoch epoch,
                                                           const CSVWriteOptions& csv) const {
    StreamingSink opened = openStreamingSink(location, format, sheetName, epoch, csv);
    return std::make_unique<StreamingWriter>(std::move(opened.sink), opened.format, std::move(opened.target));
}

StreamingWriteResult CodecSet::withStreamingWriter(const std::filesystem::path& location,
                                                   std::optional<SheetFormat> format, const std::string& sheetName,
                                                   DateEpoch epoch, const CSVWriteOptions& csv,
                                                   const std::function<void(StreamingWriter&)>& body) const {
    // The writer lives only as long as this call, so the body must not keep the reference it is
    // given.
    const std::unique_ptr<StreamingWriter> writer = streamingWriter(location, format, sheetName, epoch, csv);
    return writer->runManaged(body);
}

SheetFormat CodecSet::resolveWriteFormat(const Workbook& workbook, const std::filesystem::path& location,
                                         std::optional<SheetFormat> format) {
    if (format) return *format;
    // The extension outranks the workbook's origin: a workbook read from ods and saved under a
    // name recognised as xlsx is written as xlsx. The source format counts only when the extension
    // is not recognised.
    if (const std::optional<SheetFormat> byName = formatForExtension(fileNameExtension(location.filename().string())))
        return *byName;
    if (workbook.sourceInfo) return workbook.sourceInfo->format;
    return SheetFormat::xlsx;
}

std::vector<ConversionWarning> CodecSet::odfOnlyWarnings(SheetFormat format, const Workbook& workbook) {
    std::vector<ConversionWarning> warnings;
    if (format == SheetFormat::ods) return warnings;
    const CalculationSettings reference = CalculationSettings::odfDefaults();
    // A copy, since the branch below changes it; the caller's workbook stays as it was.
    CalculationSettings settings = workbook.calculationSettings;
    // Setting these fields to the reference values leaves no difference for odfOnlyPhrases to
    // report, so no loss is announced for settings the format keeps.
    if (format == SheetFormat::xlsx || format == SheetFormat::xlsm) {
        // xlsx keeps these four itself.
        settings.precisionAsShown = reference.precisionAsShown;
        settings.iterationEnabled = reference.iterationEnabled;
        settings.iterationSteps = reference.iterationSteps;
        settings.iterationMaximumDifference = reference.iterationMaximumDifference;
    }
    for (const std::string& phrase : settings.odfOnlyPhrases(reference))
        warnings.push_back(
            odfOnlyWarning("a calculation setting is dropped — " + phrase + "; only OpenDocument keeps it in the file"));
    if (!workbook.labelRanges.empty())
        warnings.push_back(odfOnlyWarning(std::to_string(workbook.labelRanges.size()) +
                                          " label range(s) — headings usable in formulas" + odfOnlyTail));
    if (workbook.consolidation)
        warnings.push_back(odfOnlyWarning(std::string("the stored consolidation definition") + odfOnlyTail));
    // Entries are added up over the tables of all sheets into a single warning: 2 in one table and
    // 3 in another give one message about 5 cells.
    std::size_t arrows = 0;
    for (const Sheet& sheet : workbook.sheets)
        for (const Table& table : sheet.tables) arrows += table.detective.size();
    if (arrows > 0)
        warnings.push_back(odfOnlyWarning(std::to_string(arrows) + " cell(s) with tracing arrows" + odfOnlyTail));
    return warnings;
}

void writeFileAtomically(const std::filesystem::path& location, ByteView bytes) {
    AtomicFileTarget target(location);
    try {
        // Failures name the file the caller asked for, not the temporary one.
        const auto failure = [&] {
            return SheetError::ioFailure("cannot write " + location.filename().string() + ": " + std::strerror(errno));
        };
        std::FILE* file = std::fopen(target.url().c_str(), "wb");
        if (!file) throw failure();
        // Empty output skips fwrite and leaves an empty file. Otherwise a count below the full
        // size is a failure.
        const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
        if (!written) {
            // The error is built before the file is closed, because fclose may change errno, which
            // failure() reads.
            const SheetError error = failure();
            std::fclose(file);
            throw error;
        }
        // Closing flushes what is still buffered, so a full disk may show up only here. The commit
        // has to wait until this has succeeded.
        if (std::fclose(file) != 0) throw failure();
        target.commit();
    } catch (...) {
        // A failure in any step above, the commit included, discards the target and then goes on
        // to the caller unchanged.
        target.discardQuietly();
        throw;
    }
}

}  // namespace razad
