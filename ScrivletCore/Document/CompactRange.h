#pragma once

#include "ScrivletCore/Document/TextRange.h"

#include <limits>

namespace scrivlet {

// A TextRange held in 32-bit positions, for what is kept by the million (tokens and
// their markers; a line of escapes gives a token per two characters). A
// QTextDocument, and so the editor, holds fewer than 2^31 units, and the Markdown
// model is given no longer text. It reads as a TextRange wherever one is asked for.
struct CompactRange {
    static constexpr qsizetype maxPosition = std::numeric_limits<qint32>::max();

    qint32 location = 0;
    qint32 length = 0;

    constexpr CompactRange() noexcept = default;
    constexpr CompactRange(qsizetype location, qsizetype length) noexcept
        : location(narrowed(location)), length(narrowed(length)) {}
    constexpr CompactRange(TextRange range) noexcept : CompactRange(range.location, range.length) {}
    constexpr operator TextRange() const noexcept { return {location, length}; }

    constexpr qsizetype end() const noexcept { return qsizetype(location) + length; }
    constexpr bool contains(qsizetype position) const noexcept {
        return position >= location && position < end();
    }
    // Moves the range by `offset` units.
    constexpr void moveBy(qsizetype offset) noexcept { location = narrowed(location + offset); }

    friend constexpr bool operator==(const CompactRange&, const CompactRange&) = default;
    // Written out so that a comparison with a TextRange picks neither conversion.
    friend constexpr bool operator==(const CompactRange& a, const TextRange& b) noexcept {
        return a.location == b.location && a.length == b.length;
    }

private:
    static constexpr qint32 narrowed(qsizetype value) noexcept {
        Q_ASSERT(value >= std::numeric_limits<qint32>::min() && value <= maxPosition);
        return qint32(value);
    }
};

static_assert(sizeof(CompactRange) == 8);

}  // namespace scrivlet
