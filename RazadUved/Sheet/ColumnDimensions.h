#pragma once

#include "RazadUved/Sheet/SheetRecords.h"

#include <cstdint>
#include <functional>
#include <map>

namespace razad {

// A table's column records, kept as spans of consecutive columns that share
// one record: a file's <col min="1" max="16384"> is one entry, not 16,384,
// and every change costs the spans it touches, not the columns they cover.
// Only records that differ from the default are kept, and neighbouring spans
// with equal records are joined, so two sets that give every column the same
// record are equal. A plain value.
class ColumnDimensions {
public:
    struct Span {
        std::int64_t first = 1;
        std::int64_t last = 1;
        ColumnDimension record;
        bool operator==(const Span&) const = default;
    };

    // The spans by first column, ascending; they never overlap.
    const std::map<std::int64_t, Span>& spans() const noexcept { return spans_; }
    bool empty() const noexcept { return spans_.empty(); }
    // Columns that have a record.
    std::int64_t columnCount() const noexcept;

    // The record of the column; null when it has the default one.
    const ColumnDimension* find(std::int64_t column) const;
    // The record of the column; throws std::out_of_range when it has none.
    const ColumnDimension& at(std::int64_t column) const;

    // Gives every column from first to last the record (the default one
    // removes theirs). Nothing for last < first.
    void assign(std::int64_t first, std::int64_t last, const ColumnDimension& record);
    // Changes the record of every column from first to last, the default
    // record standing in for the columns that have none.
    void modify(std::int64_t first, std::int64_t last, const std::function<void(ColumnDimension&)>& transform);
    // Changes every stored record in place.
    void modifyEach(const std::function<void(ColumnDimension&)>& transform);
    void clear() noexcept { spans_.clear(); }

    // After `count` columns are inserted before `position` (count > 0) or
    // deleted from it (count < 0): records move with their columns, inserted
    // columns get none, and what is deleted or pushed past `lastColumn` goes.
    ColumnDimensions shifted(std::int64_t position, std::int64_t count, std::int64_t lastColumn) const;

    bool operator==(const ColumnDimensions&) const = default;

private:
    // Removes every record from first to last, cutting spans at the edges.
    void cut(std::int64_t first, std::int64_t last);
    // Joins the span at `first`, if any, with equal neighbours.
    void joinAround(std::int64_t first);

    std::map<std::int64_t, Span> spans_;
};

}  // namespace razad
