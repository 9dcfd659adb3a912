/*
 * Stores column records as spans in an ordered map keyed by first column, and does every edit by
 * cutting and rejoining those spans. Writes go through assign: cut clears the target columns, a
 * non-default record goes in as one span, and joinAround merges it with equal neighbours that
 * touch it. modify, modifyEach and shifted end in assign too, so they keep the same rules: no
 * overlaps, no default records, no equal neighbours side by side. Lookups lean on the first of
 * these, since one step back from upper_bound finds the only span that can hold a column.
 */
#include "RazadUved/Sheet/ColumnDimensions.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace razad {

std::int64_t ColumnDimensions::columnCount() const noexcept {
    std::int64_t count = 0;
    // Both ends are inclusive, so a span 3 to 5 counts 5 - 3 + 1 = 3 columns.
    for (const auto& [first, span] : spans_) count += span.last - span.first + 1;
    return count;
}

const ColumnDimension* ColumnDimensions::find(std::int64_t column) const {
    // With spans 1 to 3 and 7 to 9, column 5 lands on the span at 7, steps back to 1 to 3, and
    // fails the test as 3 < 5. The pointer returned points into the map, so a later edit of the
    // spans may leave it dangling.
    auto it = spans_.upper_bound(column);
    if (it == spans_.begin()) return nullptr;
    --it;
    return it->second.last >= column ? &it->second.record : nullptr;
}

const ColumnDimension& ColumnDimensions::at(std::int64_t column) const {
    if (const ColumnDimension* record = find(column)) return *record;
    throw std::out_of_range("no record for column " + std::to_string(column));
}

void ColumnDimensions::cut(std::int64_t first, std::int64_t last) {
    auto it = spans_.lower_bound(first);
    if (it != spans_.begin()) {
        // A span from before `first` keeps its head, and its tail past `last`.
        Span& before = std::prev(it)->second;
        if (before.last >= first) {
            // Cutting 4 to 6 out of 1 to 10 adds the tail 7 to 10 here, then shortens the head to
            // 1 to 3. The tail must be made first, as it needs the old last column. last + 1
            // cannot overflow, because a larger column exists.
            if (before.last > last) spans_.emplace_hint(it, last + 1, Span{last + 1, before.last, before.record});
            before.last = first - 1;
        }
    }
    for (it = spans_.lower_bound(first); it != spans_.end() && it->first <= last;) {
        if (it->second.last > last) {
            // A map key cannot change in place, so the part past the cut is re-entered under its
            // new first column. The record is moved out before the erase destroys its span.
            Span rest{last + 1, it->second.last, std::move(it->second.record)};
            it = spans_.erase(it);
            spans_.emplace_hint(it, rest.first, std::move(rest));
            break;
        }
        it = spans_.erase(it);
    }
}

void ColumnDimensions::joinAround(std::int64_t first) {
    auto it = spans_.find(first);
    if (it == spans_.end()) return;
    if (it != spans_.begin()) {
        // Joining backwards keeps the earlier key and moves `it` there, so the check on the
        // following span can extend the already joined one.
        auto before = std::prev(it);
        if (before->second.last + 1 == it->second.first && before->second.record == it->second.record) {
            before->second.last = it->second.last;
            spans_.erase(it);
            it = before;
        }
    }
    auto after = std::next(it);
    if (after != spans_.end() && it->second.last + 1 == after->second.first &&
        it->second.record == after->second.record) {
        it->second.last = after->second.last;
        spans_.erase(after);
    }
}

void ColumnDimensions::assign(std::int64_t first, std::int64_t last, const ColumnDimension& record) {
    if (last < first) return;
    cut(first, last);
    // A default record leaves the cut columns as a gap, and spans on either side of a gap do not
    // touch, so there is nothing to join.
    if (record.isDefault()) return;
    spans_.emplace(first, Span{first, last, record});
    joinAround(first);
}

void ColumnDimensions::modify(std::int64_t first, std::int64_t last,
                              const std::function<void(ColumnDimension&)>& transform) {
    if (last < first) return;
    // The pieces of [first, last] as they stand: stored spans and the gaps
    // between them, each with the record it will get.
    std::vector<Span> pieces;
    std::int64_t next = first;
    // Runs transform once on a default record for all the columns from `next` to `end`. Does
    // nothing when the gap is empty.
    const auto gapTo = [&](std::int64_t end) {
        if (next > end) return;
        ColumnDimension record;
        transform(record);
        pieces.push_back(Span{next, end, std::move(record)});
    };
    auto it = spans_.upper_bound(first);
    if (it != spans_.begin() && std::prev(it)->second.last >= first) --it;
    // For columns 1 to 10 with one span 3 to 5, the pieces are 1 to 2 from the default, 3 to 5
    // from the stored record, and 6 to 10 from the default after the loop.
    for (; it != spans_.end() && it->second.first <= last; ++it) {
        const Span& span = it->second;
        gapTo(std::min(last, span.first - 1));
        ColumnDimension record = span.record;
        transform(record);
        const std::int64_t to = std::min(last, span.last);
        pieces.push_back(Span{std::max(first, span.first), to, std::move(record)});
        if (to == last) {
            next = last + 1;
            break;
        }
        next = to + 1;
    }
    gapTo(last);
    for (const Span& piece : pieces) assign(piece.first, piece.last, piece.record);
}

void ColumnDimensions::modifyEach(const std::function<void(ColumnDimension&)>& transform) {
    std::map<std::int64_t, Span> spans = std::move(spans_);
    // A moved-from map has no guaranteed content, so it is emptied before assign refills it. Going
    // through assign drops records that became default and joins those that became equal.
    spans_.clear();
    for (auto& [first, span] : spans) {
        transform(span.record);
        assign(span.first, span.last, span.record);
    }
}

ColumnDimensions ColumnDimensions::shifted(std::int64_t position, std::int64_t count, std::int64_t lastColumn) const {
    // A zero count returns the spans as they are, without trimming them to lastColumn.
    if (count == 0) return *this;
    ColumnDimensions out;
    const auto keep = [&](std::int64_t first, std::int64_t last, const ColumnDimension& record) {
        last = std::min(last, lastColumn);
        if (first <= last) out.assign(first, last, record);
    };
    // 128-bit arithmetic: positions and counts may be anywhere in the 64-bit range.
    const __int128 p = position, c = count;
    for (const auto& [first, span] : spans_) {
        const __int128 a = span.first, b = span.last;
        if (a < p) keep(span.first, std::int64_t(std::min(b, p - 1)), span.record);
        if (b < p) continue;
        // The part from the position on: moved right past the inserted
        // columns, or, for a deletion, what lies past the deleted band moved left.
        const __int128 from = c > 0 ? std::max(a, p) : std::max(a, p - c);
        if (from > b) continue;
        const __int128 movedFirst = from + c, movedLast = b + c;
        // Checked before narrowing, so a first column beyond the 64-bit range never reaches the
        // cast.
        if (movedFirst > lastColumn) continue;
        keep(std::int64_t(movedFirst), std::int64_t(std::min<__int128>(movedLast, lastColumn)), span.record);
    }
    return out;
}

}  // namespace razad
