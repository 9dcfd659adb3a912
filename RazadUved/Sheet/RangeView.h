#pragma once

#include "RazadUved/Sheet/Table.h"

#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace razad {

// A read-only window on a rectangle of one table, as it was when the view
// was made: later edits of the table are not seen through it. A sequence of
// rows, each a random-access collection of the values of the rectangle's
// columns, none where nothing is stored. The view and its rows share one
// snapshot of the table; an element is one lookup. Views can be read from
// any thread. A refused call (reversed range, a row outside the view, a
// position outside a row, a position below 1) throws SheetError.
class RangeView {
public:
    class Row {
    public:
        class Iterator {
        public:
            using iterator_category = std::random_access_iterator_tag;
            using value_type = std::optional<CellValue>;
            using difference_type = std::int64_t;
            using pointer = void;
            using reference = std::optional<CellValue>;

            Iterator() = default;
            reference operator*() const { return (*row_)[position_]; }
            reference operator[](difference_type n) const { return (*row_)[position_ + n]; }
            Iterator& operator++() { return *this += 1; }
            Iterator operator++(int) {
                Iterator old = *this;
                *this += 1;
                return old;
            }
            Iterator& operator--() { return *this -= 1; }
            Iterator operator--(int) {
                Iterator old = *this;
                *this -= 1;
                return old;
            }
            // Moving outside 0...width is refused.
            Iterator& operator+=(difference_type n);
            Iterator& operator-=(difference_type n) { return *this += -n; }
            friend Iterator operator+(Iterator it, difference_type n) { return it += n; }
            friend Iterator operator+(difference_type n, Iterator it) { return it += n; }
            friend Iterator operator-(Iterator it, difference_type n) { return it -= n; }
            friend difference_type operator-(const Iterator& a, const Iterator& b) { return a.position_ - b.position_; }
            bool operator==(const Iterator& other) const { return position_ == other.position_; }
            auto operator<=>(const Iterator& other) const { return position_ <=> other.position_; }

        private:
            friend class Row;
            Iterator(const Row* row, std::int64_t position) : row_(row), position_(position) {}
            const Row* row_ = nullptr;
            std::int64_t position_ = 0;
        };

        std::int64_t row() const { return row_; }
        std::int64_t firstColumn() const { return firstColumn_; }
        std::int64_t width() const { return width_; }
        std::int64_t size() const { return width_; }
        bool empty() const { return width_ == 0; }

        // The value at (row, firstColumn + position).
        std::optional<CellValue> operator[](std::int64_t position) const;
        CellRef ref(std::int64_t position) const;
        std::optional<Cell> cell(std::int64_t position) const;

        // Iterators point into this row object: keep it alive while iterating.
        Iterator begin() const { return Iterator(this, 0); }
        Iterator end() const { return Iterator(this, width_); }

    private:
        friend class RangeView;
        Row(std::shared_ptr<const Table> table, std::int64_t row, std::int64_t firstColumn, std::int64_t width)
            : table_(std::move(table)), row_(row), firstColumn_(firstColumn), width_(width) {}
        void checkPosition(std::int64_t position) const;

        std::shared_ptr<const Table> table_;
        std::int64_t row_;
        std::int64_t firstColumn_;
        std::int64_t width_;
    };

    class Iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = Row;
        using difference_type = std::int64_t;
        using pointer = void;
        using reference = Row;

        Iterator() = default;
        Row operator*() const;
        Iterator& operator++() {
            ++row_;
            return *this;
        }
        bool operator==(const Iterator& other) const { return row_ == other.row_; }

    private:
        friend class RangeView;
        Iterator(const RangeView* view, std::int64_t row) : view_(view), row_(row) {}
        const RangeView* view_ = nullptr;
        std::int64_t row_ = 0;
    };

    // Keeps the range (its sheet is kept, not used) and a snapshot of the table.
    RangeView(CellRange range, Table table);
    // The text must parse as a range.
    RangeView(std::string_view reference, Table table);

    const CellRange& range() const { return range_; }
    const Table& table() const { return *table_; }

    std::int64_t rowCount() const;
    // The row record of an absolute row inside the view.
    Row operator[](std::int64_t row) const;
    Iterator begin() const { return Iterator(this, range_.minRow); }
    Iterator end() const;

    // None outside the rectangle.
    std::optional<CellValue> value(std::int64_t row, std::int64_t column) const;
    std::optional<CellValue> value(std::string_view a1) const;  // none when the text does not parse
    std::optional<CellValue> relativeValue(std::int64_t rowOffset, std::int64_t columnOffset) const;

    // Every row's values, top to bottom (no lines when the view has no rows).
    ValueGrid values() const;
    // The stored cells inside the range by row, then column.
    std::vector<std::pair<CellRef, Cell>> storedCells() const;

private:
    std::int64_t width() const;

    CellRange range_;
    std::shared_ptr<const Table> table_;
};

}  // namespace razad
