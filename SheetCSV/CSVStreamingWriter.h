#pragma once

#include "RazadUved/IO/CSVOptions.h"
#include "RazadUved/IO/StreamingWriting.h"
#include "SheetCSV/CSVCodec.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace razad {

// Delimited text written row by row: each row becomes one line at once,
// rendered and quoted as the whole-sheet write does, encoded on its own and
// gathered in a small buffer that goes to the file once it holds more than
// 65,535 bytes, and at close. Lines are not padded to a common width; styles
// and other cell extras are dropped. One sheet ("Sheet1" in warnings). One
// owner, one thread.
class CSVStreamingWriter final : public StreamingRowSink {
public:
    static constexpr std::size_t flushThreshold = 65'535;

    // Writes beside `file` through an AtomicFileTarget of its own: `file` is
    // replaced by the whole text at close() and keeps what it held when the
    // writer fails, is cancelled or dropped. Fails as the target does. A
    // byte-order mark, when asked for, is the first pending bytes.
    CSVStreamingWriter(const std::filesystem::path& file, const CSVWriteOptions& options);
    // The same written into the file open as `descriptor`, which it takes and
    // closes, for a caller that manages its own target; `name` names the file
    // in errors.
    CSVStreamingWriter(int descriptor, std::string name, const CSVWriteOptions& options);
    // Closes the file when neither closed nor cancelled; pending bytes are
    // dropped, and a target of its own is discarded.
    ~CSVStreamingWriter() override;
    CSVStreamingWriter(const CSVStreamingWriter&) = delete;
    CSVStreamingWriter& operator=(const CSVStreamingWriter&) = delete;

    // One line of the values (an absent value is an empty field). A line the
    // encoding cannot hold fails with unsupportedFeature ("text in row N
    // cannot be represented in NAME") and leaves the row number unchanged,
    // unless lossy, which replaces and warns once for the row.
    void appendValues(const std::vector<std::optional<CellValue>>& values);

    // Always refused: delimited text holds one sheet.
    void beginSheet(const std::string& name) override;
    void appendRow(const std::vector<Cell>& cells) override;
    // Writes what is pending and closes the file (committing a target of its
    // own); nothing once closed or cancelled.
    void close() override;
    // Drops what is pending and closes the file: a target of its own is
    // discarded, a descriptor's file stays as written so far.
    void cancel() noexcept override;
    std::vector<ConversionWarning> warnings() const override { return warnings_; }

    // Writes the pending bytes; fails with the file's write error.
    void flush();
    std::size_t pendingByteCount() const noexcept { return pending_.size(); }

private:
    std::unique_ptr<AtomicFileTarget> target_;  // null for a descriptor given
    int descriptor_ = -1;
    std::string name_;
    CSVWriteOptions options_;
    CSVCodec::FieldRenderer renderer_;
    std::string delimiter_;
    std::int64_t row_ = 1;
    bool closed_ = false;
    bool cancelled_ = false;
    Bytes pending_;
    std::string line_;
    std::vector<ConversionWarning> warnings_;
};

}  // namespace razad
