/*
 * Guards a row sink and the file target behind it with a small state machine, so that a file is
 * saved whole or not at all. Rows are forwarded while the writer is open, and the first failure
 * closes it to further rows. Closing finishes the sink and then commits the target; cancelling,
 * failing in commit or being dropped undoes both. A managed run lets a closure add rows but keeps
 * the ending to itself.
 */
#include "RazadUved/IO/StreamingWriting.h"

#include "RazadUved/IO/SheetError.h"

namespace razad {

namespace {

constexpr const char* finishedText =
    "this writer has finished: the file is saved, and rows cannot be added to a saved file";
constexpr const char* cancelledText = "this writer was cancelled and saved nothing; make another one";
constexpr const char* failedText = "this writer failed and saved nothing; make another one";
constexpr const char* managedText =
    "withStreamingWriter ends the writer itself; close() and cancel() are not the closure's to call";

}  // namespace

// The pointer must hold an exception, because rethrowing a null one is undefined.
std::string describeError(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "an unknown error";
    }
}

StreamingCleanupError::StreamingCleanupError(std::exception_ptr primaryError,
                                             std::vector<std::exception_ptr> cleanupErrors)
    : primaryError_(std::move(primaryError)), cleanupErrors_(std::move(cleanupErrors)) {
    description_ = describeError(primaryError_) + " \u2014 and cleaning up after it failed: ";
    for (std::size_t i = 0; i < cleanupErrors_.size(); ++i)
        description_ += (i ? "; " : "") + describeError(cleanupErrors_[i]);
}

StreamingWriter::StreamingWriter(std::shared_ptr<StreamingRowSink> sink, SheetFormat format,
                                 std::unique_ptr<AtomicFileTarget> target)
    : sink_(std::move(sink)), format_(format), target_(std::move(target)) {}

StreamingWriter::~StreamingWriter() {
    // A finished or cancelled writer has nothing left to undo. One that failed in commit was
    // cleaned up there and is cleaned up again here, so the sink has to accept a repeated cancel.
    if (state_ != State::open && state_ != State::failed) return;
    sink_->cancel();
    target_->discardQuietly();
}

void StreamingWriter::requireOpen() const {
    switch (state_) {
    case State::finished: throw SheetError::invalidWorkbook(finishedText);
    case State::cancelled: throw SheetError::invalidWorkbook(cancelledText);
    case State::failed: throw SheetError::invalidWorkbook(failedText);
    case State::open: break;
    }
}

template <typename Operation>
void StreamingWriter::forward(Operation&& operation) {
    // Checked outside the try, so a refused call does not replace the failure already recorded.
    requireOpen();
    try {
        operation();
    } catch (...) {
        state_ = State::failed;
        failure_ = std::current_exception();
        throw;
    }
}

void StreamingWriter::beginSheet(const std::string& name) {
    forward([&] { sink_->beginSheet(name); });
}

void StreamingWriter::appendRow(const std::vector<std::optional<CellValue>>& values) {
    requireOpen();
    std::vector<Cell> cells;
    cells.reserve(values.size());
    for (const auto& value : values) cells.emplace_back(value);
    appendRow(cells);
}

void StreamingWriter::appendRow(const std::vector<Cell>& cells) {
    forward([&] { sink_->appendRow(cells); });
}

void StreamingWriter::refuseWhileManaged() {
    const SheetError refusal = SheetError::invalidWorkbook(managedText);
    // Only an open writer is marked failed; an earlier failure keeps its own error. Recording the
    // refusal makes runManaged fail even when the body catches it.
    if (state_ == State::open) {
        state_ = State::failed;
        failure_ = std::make_exception_ptr(refusal);
    }
    throw refusal;
}

StreamingWriteResult StreamingWriter::close() {
    if (managed_) refuseWhileManaged();
    // A second close returns the stored result and does not touch the sink or target again.
    if (state_ == State::finished) return *result_;
    requireOpen();
    return commit();
}

void StreamingWriter::cancel() {
    if (managed_) refuseWhileManaged();
    if (state_ == State::finished) return;
    if (state_ != State::cancelled) {
        sink_->cancel();
        // Set before the discard, which may throw: the writer then already counts as cancelled,
        // and another cancel() retries only the discard.
        state_ = State::cancelled;
    }
    target_->discard();
}

std::vector<ConversionWarning> StreamingWriter::warnings() const {
    return state_ == State::finished ? result_->warnings : sink_->warnings();
}

StreamingWriteResult StreamingWriter::commit() {
    try {
        // The order matters: the sink must finish its output before the target is committed, and
        // the warnings are gathered after close so that those it adds are included.
        sink_->close();
        std::vector<ConversionWarning> gathered = sink_->warnings();
        target_->commit();
        result_ = StreamingWriteResult{format_, std::move(gathered)};
        state_ = State::finished;
        return *result_;
    } catch (...) {
        state_ = State::failed;
        failure_ = std::current_exception();
        std::rethrow_exception(cleanUpAfter(failure_));
    }
}

// Returns the error to throw: the given one when the discard succeeds, or a StreamingCleanupError
// carrying both when it fails too.
std::exception_ptr StreamingWriter::cleanUpAfter(std::exception_ptr error) noexcept {
    sink_->cancel();
    try {
        target_->discard();
        return error;
    } catch (...) {
        return std::make_exception_ptr(StreamingCleanupError(error, {std::current_exception()}));
    }
}

StreamingWriteResult StreamingWriter::runManaged(const std::function<void(StreamingWriter&)>& body) {
    // While this is set, close() and cancel() called from the body are refused.
    managed_ = true;
    std::exception_ptr bodyError;
    try {
        body(*this);
    } catch (...) {
        bodyError = std::current_exception();
    }
    managed_ = false;
    // A failure the body let through, or one it caught and left the writer
    // failed with: either way nothing is saved.
    if (!bodyError && state_ == State::failed) bodyError = failure_;
    // For example, a body that calls close() and swallows the refusal leaves the state failed, so
    // the refusal is thrown from here and nothing is committed.
    if (bodyError) {
        const std::exception_ptr outcome = cleanUpAfter(bodyError);
        // Cleanup has been done, and this state keeps the destructor from repeating it.
        state_ = State::cancelled;
        std::rethrow_exception(outcome);
    }
    switch (state_) {
    case State::finished: return *result_;
    case State::cancelled: throw SheetError::invalidWorkbook(cancelledText);
    case State::open:
    case State::failed: break;
    }
    // Only an open writer gets this far, since a failed one has already left through the error
    // branch.
    return commit();
}

}  // namespace razad
