#pragma once

#include "RazadUved/Container/AtomicFileTarget.h"
#include "RazadUved/IO/ConversionWarning.h"
#include "RazadUved/IO/SheetFormat.h"
#include "RazadUved/Model/Cell.h"
#include "RazadUved/Model/CellValue.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace razad {

// What a finished streaming write gives back.
struct StreamingWriteResult {
    SheetFormat format = SheetFormat::xlsx;
    std::vector<ConversionWarning> warnings;  // gathered by the sink
    bool operator==(const StreamingWriteResult&) const = default;
};

// The row sink of a writable streaming format, writing into the temporary
// file of an atomic target as rows come. Used through a shared reference by
// one writer on one thread.
class StreamingRowSink {
public:
    virtual ~StreamingRowSink() = default;
    // Starts the next sheet (the first one is named when the sink is made); a
    // format that holds one sheet refuses it.
    virtual void beginSheet(const std::string& name) = 0;
    // One row of the current sheet, one cell per column from column 1.
    virtual void appendRow(const std::vector<Cell>& cells) = 0;
    // Writes out what is pending and finishes the file; a closed sink refuses rows.
    virtual void close() = 0;
    // Stops and drops what is pending; the file's content is abandoned.
    virtual void cancel() noexcept = 0;
    virtual std::vector<ConversionWarning> warnings() const = 0;
};

// A write that failed, and the errors of cleaning up after it. Prints as the
// first error's text, " — and cleaning up after it failed: " and the others'
// texts joined with "; ".
class StreamingCleanupError : public std::exception {
public:
    StreamingCleanupError(std::exception_ptr primaryError, std::vector<std::exception_ptr> cleanupErrors);
    const std::exception_ptr& primaryError() const noexcept { return primaryError_; }
    const std::vector<std::exception_ptr>& cleanupErrors() const noexcept { return cleanupErrors_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    std::exception_ptr primaryError_;
    std::vector<std::exception_ptr> cleanupErrors_;
    std::string description_;
};

// Writes a spreadsheet file row by row. Rows go to the sink, which writes the
// target's temporary file; the file replaces its destination only when the
// writer closes successfully. A writer that fails or is cancelled discards
// the temporary file and leaves the destination as it was; one released open
// saves nothing. Refused calls fail with invalidWorkbook and a fixed sentence.
// One owner, one thread; not copyable.
class StreamingWriter {
public:
    enum class State { open, finished, failed, cancelled };

    StreamingWriter(std::shared_ptr<StreamingRowSink> sink, SheetFormat format,
                    std::unique_ptr<AtomicFileTarget> target);
    // An open or failed writer cancels its sink and discards its temporary
    // file, dropping a failure of the discard.
    ~StreamingWriter();
    StreamingWriter(const StreamingWriter&) = delete;
    StreamingWriter& operator=(const StreamingWriter&) = delete;

    // Forwarded to the sink while open; a sink failure passes on and leaves
    // the writer failed (the target untouched until cancel or release).
    void beginSheet(const std::string& name);
    // Each value becomes a cell without style (dates, times and durations
    // taking the default format of their kind).
    void appendRow(const std::vector<std::optional<CellValue>>& values);
    void appendRow(const std::vector<Cell>& cells);

    // Closes the sink and commits the target: the same result again once
    // finished. A failure leaves the writer failed with its temporary file
    // discarded and passes on (as a StreamingCleanupError when the discard
    // failed too).
    StreamingWriteResult close();
    // Cancels the sink and discards the temporary file (again, when already
    // cancelled); nothing once finished. A failed discard passes on.
    void cancel();

    // The finished result's warnings, else the sink's so far.
    std::vector<ConversionWarning> warnings() const;
    State state() const noexcept { return state_; }
    bool managed() const noexcept { return managed_; }
    SheetFormat format() const noexcept { return format_; }
    const AtomicFileTarget& target() const noexcept { return *target_; }

    // The run of withStreamingWriter: the body gets the writer, which may not
    // be closed or cancelled from inside; afterwards the writer ends itself,
    // committing when the body returned with the writer open, cleaning up and
    // failing when the body failed or left the writer failed.
    StreamingWriteResult runManaged(const std::function<void(StreamingWriter&)>& body);

private:
    void requireOpen() const;
    template <typename Operation>
    void forward(Operation&& operation);
    [[noreturn]] void refuseWhileManaged();
    StreamingWriteResult commit();
    // Cancels the sink and discards the target after `error`; the error to
    // report: `error` itself, or a StreamingCleanupError with the discard's.
    std::exception_ptr cleanUpAfter(std::exception_ptr error) noexcept;

    std::shared_ptr<StreamingRowSink> sink_;
    SheetFormat format_;
    std::unique_ptr<AtomicFileTarget> target_;
    State state_ = State::open;
    std::optional<StreamingWriteResult> result_;  // finished
    std::exception_ptr failure_;                  // failed
    bool managed_ = false;
};

// The printed form of an error: its what(), or a fixed text for anything else.
std::string describeError(const std::exception_ptr& error);

}  // namespace razad
