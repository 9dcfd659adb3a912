#pragma once

#include "RazadUved/Container/Bytes.h"
#include "RazadUved/Container/ZipArchive.h"
#include "RazadUved/IO/Inspection.h"
#include "RazadUved/IO/ReadResult.h"
#include "RazadUved/IO/ReadWriteOptions.h"
#include "RazadUved/IO/SheetFormat.h"
#include "RazadUved/IO/StreamingReading.h"
#include "RazadUved/IO/StreamingWriting.h"
#include "RazadUved/Model/CivilDate.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace razad {

// One file format's reader and writer. A codec holds no state: each is one
// process-wide constant (CSVCodec::shared(), the xlsx codecs'), handed around
// as a Codec and called from any thread at once. Failures are SheetError
// (or the file errors of reading a file, unchanged).
class SpreadsheetCodec {
public:
    virtual ~SpreadsheetCodec() = default;

    // The one format this codec serves.
    virtual SheetFormat format() const noexcept = 0;
    // Whether this codec reads that package (a ZIP codec: the package probe
    // names its format). The codec set itself does not ask.
    virtual bool readsPackage(const ZipArchive& archive) const noexcept = 0;
    virtual ReadResult read(ByteView bytes, const ReadOptions& options) const = 0;
    virtual WriteResult write(const Workbook& workbook, const WriteOptions& options) const = 0;
    virtual WorkbookSummary inspect(ByteView bytes, const InspectOptions& options) const = 0;

    // The whole file's bytes through read(); they are released when read
    // returns or throws. A codec reading files in its own way overrides it.
    virtual ReadResult readFile(const std::filesystem::path& location, const ReadOptions& options) const {
        return readContents(location, options);
    }
    virtual WorkbookSummary inspectFile(const std::filesystem::path& location, const InspectOptions& options) const {
        return inspectContents(location, options);
    }

    // Row by row, without a workbook. The reader over bytes owns them. The
    // sheet name and epoch serve formats with sheets and dates. A codec that
    // cannot stream refuses with unsupportedFeature.
    //
    // The writer given `location` writes beside it through an AtomicFileTarget
    // of its own: `location` is replaced by the whole file when the sink
    // closes, and keeps what it held when the sink fails, is cancelled or
    // dropped. streamingWriterInto writes into the empty file open as
    // `descriptor` instead, for a caller that manages its own target (a
    // CodecSet's streaming writer): it takes the descriptor, closed when the
    // sink ends or at once when no sink is made, and `name` names the file in
    // errors.
    virtual StreamingReader streamingReaderFile(const std::filesystem::path& location, const ZipLimits& limits,
                                                const CSVReadOptions& csv) const;
    virtual StreamingReader streamingReader(Bytes bytes, const ZipLimits& limits, const CSVReadOptions& csv,
                                            const std::optional<std::string>& filename) const;
    virtual std::shared_ptr<StreamingRowSink> streamingWriter(const std::filesystem::path& location,
                                                              const std::string& sheetName, DateEpoch epoch,
                                                              const CSVWriteOptions& csv) const;
    virtual std::shared_ptr<StreamingRowSink> streamingWriterInto(int descriptor, const std::string& name,
                                                                  const std::string& sheetName, DateEpoch epoch,
                                                                  const CSVWriteOptions& csv) const;

    ReadResult readContents(const std::filesystem::path& location, const ReadOptions& options) const;
    WorkbookSummary inspectContents(const std::filesystem::path& location, const InspectOptions& options) const;
};

// A codec as a value: what a CodecSet is built from.
struct Codec {
    const SpreadsheetCodec* implementation = nullptr;
};

// The whole file in memory; failures are SheetError::ioFailure from the file source.
Bytes readWholeFile(const std::filesystem::path& location);

}  // namespace razad
