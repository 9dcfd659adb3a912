/*
 * Turns collected tokens into parallel arrays sorted by start, then answers position lookups by
 * binary search. finish() fills the arrays and empties pending_, so tokens added after it stay
 * unseen until it runs again. anyHolds() and overlaps() walk back from the last candidate and stop
 * once the running maximum of ends shows no earlier range can reach.
 */
#include "ScrivletCore/Styling/TokenRanges.h"

#include <algorithm>

namespace scrivlet {

void TokenRanges::finish() {
    const auto byStart = [](const Pending& a, const Pending& b) { return a.range.location < b.range.location; };
    // Tokens come in text order: the sort is only for those that do not.
    if (!std::is_sorted(pending_.begin(), pending_.end(), byStart))
        std::stable_sort(pending_.begin(), pending_.end(), byStart);
    // Rebuilt from pending_ alone: another finish() replaces the earlier ranges instead of
    // extending them.
    ranges_.clear();
    firstMarkers_.clear();
    maxEnd_.clear();
    ranges_.reserve(pending_.size());
    firstMarkers_.reserve(pending_.size());
    maxEnd_.reserve(pending_.size());
    for (const Pending& token : pending_) {
        ranges_.push_back(token.range);
        firstMarkers_.push_back(token.firstMarker);
        // Ends 10, 4, 12 give 10, 10, 12: the values never fall, which lets a backward walk stop
        // early.
        maxEnd_.push_back(std::max(maxEnd_.empty() ? 0 : maxEnd_.back(), token.range.end()));
    }
    pending_.clear();
    pending_.shrink_to_fit();
}

qsizetype TokenRanges::lastStartingBy(qsizetype position) const {
    // One before the first range that starts after position; -1 when none starts by it.
    const auto it = std::upper_bound(ranges_.begin(), ranges_.end(), position,
                                     [](qsizetype p, const TextRange& r) { return p < r.location; });
    return qsizetype(it - ranges_.begin()) - 1;
}

bool TokenRanges::anyHolds(qsizetype position) const {
    const qsizetype i = lastStartingBy(position);
    if (i < 0 || maxEnd_[size_t(i)] <= position)
        return false;
    // Some range that starts by the position reaches past it; find one that holds it.
    for (qsizetype j = i; j >= 0 && maxEnd_[size_t(j)] > position; --j) {
        if (ranges_[size_t(j)].contains(position))
            return true;
    }
    return false;
}

std::optional<qsizetype> TokenRanges::lastHolding(qsizetype position) const {
    const qsizetype i = lastStartingBy(position);
    // Earlier ranges are not tried: with 0–10 and 2–4, position 5 gives nothing, though anyHolds()
    // is true.
    if (i >= 0 && ranges_[size_t(i)].contains(position))
        return i;
    return std::nullopt;
}

bool TokenRanges::overlaps(TextRange range) const {
    // Candidates start before the range's end (at its end, for an empty range).
    const qsizetype last = range.length == 0 ? lastStartingBy(range.location) : lastStartingBy(range.end() - 1);
    for (qsizetype j = last; j >= 0; --j) {
        // An end equal to the location still touches an empty range, but shares no unit with a
        // longer one.
        if (range.length == 0 ? maxEnd_[size_t(j)] < range.location : maxEnd_[size_t(j)] <= range.location)
            break;
        const TextRange& c = ranges_[size_t(j)];
        if (range.length == 0 ? (c.location <= range.location && range.location <= c.end())
                              : (range.location < c.end() && c.location < range.end()))
            return true;
    }
    return false;
}

}  // namespace scrivlet
