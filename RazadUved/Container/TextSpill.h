#pragma once

#include "RazadUved/Container/Bytes.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace razad {

// Accumulates text (serialised rows) in memory up to 0x7FFFFF bytes, then in a
// temporary file "gridwell-spill-UUID" in $TMPDIR (or /tmp); hands it back in
// chunks of at most 1 MiB; deletes the file when destroyed. A spill that cannot
// make its file keeps the text in memory. One thread at a time; not copyable.
class TextSpill {
public:
    static constexpr std::int64_t memoryLimit = 0x7FFFFF;
    static constexpr std::size_t chunkSize = 0x100000;

    TextSpill() = default;
    ~TextSpill();
    TextSpill(const TextSpill&) = delete;
    TextSpill& operator=(const TextSpill&) = delete;

    // Never fails: a failed write to the spill file is kept and reported by forEachChunk.
    void append(std::string_view text);

    // Delivers the whole text in order. Fails with the operation's failure or
    // SheetError::ioFailure ("cannot read the spilled rows back", "reading the
    // spilled rows back failed", or a spill write that failed earlier).
    void forEachChunk(const std::function<void(ByteView)>& operation) const;

    std::int64_t count() const noexcept { return count_; }
    bool spilled() const noexcept { return descriptor_ >= 0; }
    const std::optional<std::filesystem::path>& url() const noexcept { return url_; }

private:
    void spill();
    void writeToFile(ByteView bytes);

    std::vector<std::string> pieces_;
    std::int64_t held_ = 0;
    int descriptor_ = -1;
    std::optional<std::filesystem::path> url_;
    std::int64_t count_ = 0;
    std::optional<std::string> writeFailure_;
};

}  // namespace razad
