#pragma once

#include "RazadUved/Container/ByteSource.h"
#include "RazadUved/IO/TextEncoding.h"
#include "RazadUved/IO/ConversionWarning.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace razad::csvread {

// The text of a UTF-8 or UTF-16 file, decoded to UTF-8 a read at a time from
// its bytes, from the body's start (past a byte-order mark) to its end, so
// that the file's bytes are never all in memory. A character cut by a read's
// end waits for the next read, so that the text appended over all reads is
// the whole body's. Bad bytes fail (SheetError::malformedPart("offset N",
// reason)), or, when lossy, are replaced with U+FFFD and named once by
// warning(), as decoding the whole file at once would: at the first of them,
// N counted from the file's start; in UTF-16 of odd length, at its cut-off
// last byte whatever else is wrong. The source must outlive the decoder. One
// thread at a time.
class FileDecoder {
public:
    // `skipped` is the length of the marks before the body.
    FileDecoder(const ByteSource& source, TextEncoding encoding, std::size_t skipped, bool lossy)
        : source_(source), encoding_(encoding), bodyStart_(std::int64_t(skipped)), position_(bodyStart_),
          rawStart_(bodyStart_), lossy_(lossy) {}

    // Reads up to `want` more bytes and appends what they decode to onto
    // `text` (less when a character is cut, more when the last read finishes
    // one); false, appending nothing, once every byte was decoded.
    bool readMore(std::string& text, std::size_t want);
    // Every byte of the file is read and decoded.
    bool atEnd() const { return position_ >= source_.count() && raw_.empty(); }
    // The file's length in bytes, marks included.
    std::int64_t fileBytes() const { return source_.count(); }
    // The one warning of a lossy decoding that replaced bytes.
    std::optional<ConversionWarning> warning() const;

private:
    void noteBad(std::int64_t offset, std::string reason);

    const ByteSource& source_;
    const TextEncoding encoding_;
    const std::int64_t bodyStart_;
    std::int64_t position_;  // the next byte to read
    std::int64_t rawStart_;  // the offset of raw_'s first byte
    const bool lossy_;
    Bytes raw_;   // read, not yet decoded: what a read gave, then a cut character
    Bytes read_;  // a read's bytes, for one after a cut character
    std::optional<std::pair<std::int64_t, std::string>> bad_;
};

}  // namespace razad::csvread
