#pragma once

// The ranges of one kind of token, in order of their start, for lookups by
// position in logarithmic time: the picture passes ask, for every formula or image
// in scope, whether it lies in code, a table, a quote or a heading, and a 1 MB
// document holds tens of thousands of each.

#include "ScrivletCore/Document/MarkdownToken.h"

#include <optional>
#include <vector>

namespace scrivlet {

class TokenRanges {
public:
    // Collects a token; finish() must follow the last one.
    void add(const MarkdownToken& token) {
        pending_.push_back({token.range, token.markerRanges.isEmpty() ? 0 : token.markerRanges[0].length});
    }
    void finish();

    // Whether some range holds `position` (location ≤ position < end).
    bool anyHolds(qsizetype position) const;
    // The index (in start order) of the range that starts last at or before
    // `position`, when it holds it.
    std::optional<qsizetype> lastHolding(qsizetype position) const;
    // Whether `range` overlaps some range: for an empty one, a range whose closed
    // span holds its location; else a range it shares a unit with.
    bool overlaps(TextRange range) const;

    const TextRange& operator[](qsizetype i) const { return ranges_[size_t(i)]; }
    // The length of the token's first marker (a heading's run of "#").
    qsizetype firstMarkerLength(qsizetype i) const { return firstMarkers_[size_t(i)]; }
    qsizetype size() const { return qsizetype(ranges_.size()); }

private:
    qsizetype lastStartingBy(qsizetype position) const;

    struct Pending {
        TextRange range;
        qsizetype firstMarker;
    };
    std::vector<Pending> pending_;
    std::vector<TextRange> ranges_;
    std::vector<qsizetype> firstMarkers_;
    std::vector<qsizetype> maxEnd_;  // the largest end among the ranges up to each one
};

}  // namespace scrivlet
