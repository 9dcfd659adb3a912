/*
 * Turns rows into delimited lines and gets them into a file through one pending buffer. appendRow
 * reduces cells to values for appendValues, which builds the line as UTF-8, encodes it if needed
 * and queues the bytes; flush alone writes to the descriptor. A writer ends by close, cancel or
 * destruction, and the closed_ and cancelled_ flags with a descriptor_ of -1 keep these from
 * releasing the file twice.
 */
#include "SheetCSV/CSVStreamingWriter.h"

#include "RazadUved/XML/UTF8Text.h"
#include "SheetCSV/TextConversion.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace razad {

namespace {

constexpr const char* finishedText = "this writer is finished; rows cannot be added to it";

// An encoding outside the five cases yields no bytes, so asking for a mark then leaves the buffer
// empty.
Bytes byteOrderMark(TextEncoding encoding) {
    switch (encoding) {
    case TextEncoding::utf8: return {0xEF, 0xBB, 0xBF};
    case TextEncoding::utf16LittleEndian: return {0xFF, 0xFE};
    case TextEncoding::utf16BigEndian: return {0xFE, 0xFF};
    case TextEncoding::utf32LittleEndian: return {0xFF, 0xFE, 0x00, 0x00};
    case TextEncoding::utf32BigEndian: return {0x00, 0x00, 0xFE, 0xFF};
    default: return {};
    }
}

}  // namespace

CSVStreamingWriter::CSVStreamingWriter(const std::filesystem::path& file, const CSVWriteOptions& options)
    : CSVStreamingWriter(-1, file.filename().string(), options) {
    target_ = std::make_unique<AtomicFileTarget>(file);
    try {
        // The delegated constructor has already completed, so a throw from here also runs the
        // destructor; descriptor_ is still -1 then, and nothing is closed.
        descriptor_ = target_->openForWriting();
    } catch (...) {
        target_->discardQuietly();
        throw;
    }
}

CSVStreamingWriter::CSVStreamingWriter(int descriptor, std::string name, const CSVWriteOptions& options)
    : descriptor_(descriptor), name_(std::move(name)), options_(options), renderer_(options) {
    appendUTF8(delimiter_, options_.dialect.delimiter);
    // Queued rather than written, so a writer closed without rows still produces the mark.
    if (options_.includesBOM) pending_ = byteOrderMark(options_.encoding);
}

CSVStreamingWriter::~CSVStreamingWriter() {
    if (closed_ || cancelled_) return;
    if (descriptor_ >= 0) ::close(descriptor_);
    if (target_) target_->discardQuietly();
}

void CSVStreamingWriter::appendValues(const std::vector<std::optional<CellValue>>& values) {
    if (closed_ || cancelled_) throw SheetError::invalidWorkbook(finishedText);
    line_.clear();
    std::int64_t column = 0;
    for (const std::optional<CellValue>& value : values) {
        // Counted before the absent check, so warnings name the true column: with a comma, the
        // values a, absent, c give "a,,c" and c is column 3.
        ++column;
        if (column > 1) line_ += delimiter_;
        if (!value) continue;
        if (const std::optional<std::string_view> plain = value->textPayload())
            CSVCodec::appendQuotedField(line_, *plain, options_.dialect.delimiter, options_.dialect.quote);
        else
            CSVCodec::appendQuotedField(line_, renderer_.render(*value, row_, column, "Sheet1", warnings_),
                                        options_.dialect.delimiter, options_.dialect.quote);
    }
    line_ += options_.newline == CSVNewline::crlf ? "\r\n" : "\n";

    const std::string name(encodingName(options_.encoding));
    if (options_.encoding == TextEncoding::utf8) {
        // The library's texts are UTF-8 already: no conversion, no copy.
        pending_.insert(pending_.end(), line_.begin(), line_.end());
    } else {
        std::optional<Bytes> bytes = csvtext::encode(options_.encoding, line_);
        bool replaced = false;
        if (!bytes && options_.lossy) {
            bytes = csvtext::encodeLossily(options_.encoding, line_);
            replaced = bytes.has_value();
        }
        // Thrown before anything is queued or row_ advances, so the buffer holds whole rows only
        // and the next row accepted takes this number.
        if (!bytes)
            throw SheetError::unsupportedFeature("text in row " + std::to_string(row_) + " cannot be represented in " +
                                                 name);
        // The line is encoded as a whole, so the field at fault is not known and the warning
        // points at column 1.
        if (replaced)
            warnings_.push_back(ConversionWarning{ConversionWarning::Kind::degraded, ConversionWarning::Subject::other,
                                                  std::string("Sheet1"), CellRef{row_, 1},
                                                  "text cannot be represented in " + name +
                                                      "; unencodable characters replaced",
                                                  std::nullopt});
        pending_.insert(pending_.end(), bytes->begin(), bytes->end());
    }
    ++row_;
    // The row is already queued and counted here: if this flush throws, appending the same row
    // again would write it twice.
    if (pending_.size() > flushThreshold) flush();
}

void CSVStreamingWriter::beginSheet(const std::string& name) {
    throw SheetError::unsupportedFeature("delimited text holds one sheet; a second sheet (" + name +
                                         ") has nowhere to go");
}

void CSVStreamingWriter::appendRow(const std::vector<Cell>& cells) {
    std::vector<std::optional<CellValue>> values;
    values.reserve(cells.size());
    for (const Cell& cell : cells) values.push_back(cell.value());
    appendValues(values);
}

// One write may take only part of the buffer. With 100 bytes pending, a write of 60 followed by a
// failure leaves the last 40, so a later flush resumes where the file stopped.
void CSVStreamingWriter::flush() {
    std::size_t written = 0;
    while (written < pending_.size()) {
        const ssize_t n = ::write(descriptor_, pending_.data() + written, pending_.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // What did reach the file stays out of the buffer.
            pending_.erase(pending_.begin(), pending_.begin() + std::ptrdiff_t(written));
            throw SheetError::ioFailure("cannot write " + name_ + ": " + std::strerror(errno));
        }
        written += std::size_t(n);
    }
    pending_.clear();
}

void CSVStreamingWriter::close() {
    if (closed_ || cancelled_) return;
    flush();
    if (::close(descriptor_) != 0) {
        // Saved at once, because building the message may change errno.
        const int error = errno;
        descriptor_ = -1;
        throw SheetError::ioFailure("cannot close " + name_ + ": " + std::strerror(error));
    }
    descriptor_ = -1;
    // A failed commit leaves the target for the destructor or cancel() to discard.
    if (target_) target_->commit();
    // Set last, so that a failure in any earlier step leaves cancel() and the destructor still
    // able to clean up.
    closed_ = true;
}

void CSVStreamingWriter::cancel() noexcept {
    if (closed_ || cancelled_) return;
    cancelled_ = true;
    pending_.clear();
    // Already -1 when close() got past closing the file and then failed; only the target is left
    // to discard.
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = -1;
    if (target_) target_->discardQuietly();
}

}  // namespace razad
