#include "SheetCSV/CSVFileDecoder.h"

#include "RazadUved/IO/SheetError.h"
#include "RazadUved/XML/UTF8Text.h"
#include "SheetCSV/CSVReadStages.h"
#include "SheetCSV/CSVStreamingReader.h"

#include <algorithm>

namespace razad::csvread {

bool FileDecoder::readMore(std::string& text, std::size_t want) {
    const std::int64_t size = source_.count();
    if (position_ < size) {
        const std::int64_t to = position_ + std::min<std::int64_t>(std::int64_t(want), size - position_);
        // Straight into the bytes waiting, when none do (a character cut by
        // the last read's end): a copy of every read, and a fresh block for
        // it, cost more than decoding it.
        if (raw_.empty()) {
            source_.dataInto(position_, to, raw_);
        } else {
            source_.dataInto(position_, to, read_);
            raw_.insert(raw_.end(), read_.begin(), read_.end());
        }
        position_ = to;
    } else if (raw_.empty()) {
        return false;
    }
    const bool final = position_ >= size;
    const std::size_t tail = final ? 0 : CSVStreamingReader::Walk::incompleteTailLength(encoding_, raw_);
    const ByteView body(raw_.data(), raw_.size() - tail);
    if (encoding_ == TextEncoding::utf8) {
        if (const std::optional<std::size_t> bad = firstInvalidUTF8(body.data(), body.size())) {
            noteBad(rawStart_ + std::int64_t(*bad), "invalid UTF-8 sequence");
            appendRepairedUTF8(text, asText(body));
        } else {
            text.append(asText(body));
        }
    } else {
        Decoding decoding = decodeUTF16(body, encoding_ == TextEncoding::utf16LittleEndian);
        if (decoding.badOffset) noteBad(rawStart_ + std::int64_t(*decoding.badOffset), decoding.reason);
        text += decoding.text;
    }
    rawStart_ += std::int64_t(body.size());
    raw_.erase(raw_.begin(), raw_.begin() + std::ptrdiff_t(body.size()));
    return true;
}

std::optional<ConversionWarning> FileDecoder::warning() const {
    if (!bad_) return std::nullopt;
    return undecodableWarning(std::size_t(bad_->first), bad_->second);
}

void FileDecoder::noteBad(std::int64_t offset, std::string reason) {
    // The cut-off byte is the one problem named, even after a bad surrogate.
    if (encoding_ != TextEncoding::utf8 && (source_.count() - bodyStart_) % 2 != 0) {
        offset = source_.count() - 1;
        reason = "truncated UTF-16 code unit";
    }
    if (!lossy_) throw SheetError::malformedPart("offset " + std::to_string(offset), reason);
    if (!bad_) bad_.emplace(offset, std::move(reason));
}

}  // namespace razad::csvread
