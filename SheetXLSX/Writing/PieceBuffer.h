#pragma once

#include "RazadUved/Container/Bytes.h"

#include <functional>
#include <string>
#include <string_view>

namespace sheetxlsx {

// Gathers the pieces of a large part (rows, shared-string items) and hands
// them on in runs of at least 64 KiB, so a part of any size is never held
// whole. One writing thread; belongs to one part of one save.
class PieceBuffer {
public:
    // Receives a run of bytes; may throw, and the error reaches the caller of
    // append or flush with the run still pending.
    using Sink = std::function<void(razad::ByteView)>;

    static constexpr std::size_t threshold = 0x10000;

    explicit PieceBuffer(Sink sink) : sink_(std::move(sink)) {}

    // Adds the text's bytes; once 65,536 or more are pending, flushes.
    void append(std::string_view text);
    // Hands every pending byte to the sink; nothing when none is pending.
    void flush();

    std::string_view pending() const noexcept { return pending_; }

private:
    std::string pending_;
    Sink sink_;
};

}  // namespace sheetxlsx
