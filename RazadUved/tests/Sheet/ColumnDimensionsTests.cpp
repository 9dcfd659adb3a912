// Column records kept as spans against a plain model of one record per
// column: random assignments, changes and shifts give every column the same
// record, and the spans stay few, ordered and joined.
#include "RazadUved/Sheet/ColumnDimensions.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

using namespace razad;

namespace {

// Fields other than the width keep their defaults, so two records made here are equal exactly when
// their widths are.
ColumnDimension widthOf(double width) {
    ColumnDimension record;
    record.width = width;
    return record;
}

// The plain model: one entry per column that has a record.
using Model = std::map<std::int64_t, ColumnDimension>;

// Checks the answers column by column first, then the shape of the spans. A failed ASSERT returns
// from this function only, so a caller that wants to stop has to ask for the failure itself.
void expectSame(const ColumnDimensions& spans, const Model& model, std::int64_t lastColumn, const std::string& step) {
    for (std::int64_t column = 1; column <= lastColumn; ++column) {
        const auto it = model.find(column);
        const ColumnDimension* record = spans.find(column);
        ASSERT_EQ(record != nullptr, it != model.end()) << step << ", column " << column;
        if (record) { ASSERT_EQ(*record, it->second) << step << ", column " << column; }
    }
    // The loop looks at columns 1 to lastColumn only. The count also catches records left outside
    // that range.
    ASSERT_EQ(spans.columnCount(), std::int64_t(model.size())) << step;
    // Ordered, apart, none default, and neighbours with equal records joined.
    const ColumnDimensions::Span* before = nullptr;
    for (const auto& [first, span] : spans.spans()) {
        // The map's key repeats the span's first column, so code that trims or moves a span must
        // change both.
        ASSERT_EQ(first, span.first) << step;
        ASSERT_LE(span.first, span.last) << step;
        ASSERT_FALSE(span.record.isDefault()) << step;
        if (before) {
            ASSERT_LT(before->last, span.first) << step;
            ASSERT_FALSE(before->last + 1 == span.first && before->record == span.record) << step;
        }
        before = &span;
    }
}

}  // namespace

TEST(ColumnDimensions, OneRecordOverManyColumnsIsOneSpan) {
    ColumnDimensions columns;
    for (int i = 0; i < 16'000; ++i) columns.assign(1, 16'384, widthOf(1 + i % 3));
    ASSERT_EQ(columns.spans().size(), 1u);
    EXPECT_EQ(columns.columnCount(), 16'384);
    // Each assignment replaces the whole range. The last has i = 15'999, which 3 divides, so the
    // width left is 1.
    EXPECT_EQ(columns.at(16'384).width, 1 + 15'999 % 3);
    EXPECT_EQ(columns.find(16'385), nullptr);
    // For a column without a record, find gives null while at throws.
    EXPECT_THROW(columns.at(16'385), std::out_of_range);

    // A column changed inside the span splits it; changed back, it joins again.
    const ColumnDimensions before = columns;
    columns.modify(7, 7, [](ColumnDimension& c) { c.hidden = true; });
    // The spans are now 1 to 6, 7 alone, and 8 to 16'384.
    EXPECT_EQ(columns.spans().size(), 3u);
    EXPECT_TRUE(columns.at(7).hidden);
    EXPECT_FALSE(columns.at(8).hidden);
    columns.modify(7, 7, [](ColumnDimension& c) { c.hidden = false; });
    EXPECT_EQ(columns, before);
    // The default record removes the columns' records.
    columns.assign(2, 16'383, ColumnDimension());
    // Only columns 1 and 16'384 still have a record.
    EXPECT_EQ(columns.columnCount(), 2);
    columns.assign(5, 4, widthOf(9));  // reversed: nothing
    EXPECT_EQ(columns.columnCount(), 2);
}

TEST(ColumnDimensions, ShiftsMoveRecordsWithTheirColumns) {
    ColumnDimensions columns;
    columns.assign(2, 6, widthOf(5));
    columns.assign(16'380, 16'384, widthOf(7));
    // Inserting inside a span splits it; the inserted columns get nothing,
    // and what is pushed past the last column goes.
    const ColumnDimensions inserted = columns.shifted(4, 3, 16'384);
    // Columns 2 to 6 split at 4: 2 and 3 stay, 4 to 6 move to 7 to 9. Columns 16'380 to 16'384
    // would move to 16'383 to 16'387, of which only the first two fit.
    EXPECT_EQ(inserted.at(3).width, 5);
    EXPECT_EQ(inserted.find(4), nullptr);
    EXPECT_EQ(inserted.find(6), nullptr);
    EXPECT_EQ(inserted.at(7).width, 5);
    EXPECT_EQ(inserted.at(9).width, 5);
    EXPECT_EQ(inserted.find(10), nullptr);
    EXPECT_EQ(inserted.at(16'383).width, 7);
    EXPECT_EQ(inserted.columnCount(), 5 + 2);
    // Deleting cuts the band out and closes the gap.
    const ColumnDimensions deleted = columns.shifted(3, -2, 16'384);
    // Columns 3 and 4 are deleted, so 5 and 6 move to 3 and 4 and follow on column 2. The far span
    // moves to 16'378 to 16'382, which gives 3 + 5 columns.
    EXPECT_EQ(deleted.at(2).width, 5);
    EXPECT_EQ(deleted.at(4).width, 5);
    EXPECT_EQ(deleted.find(5), nullptr);
    EXPECT_EQ(deleted.at(16'378).width, 7);
    EXPECT_EQ(deleted.columnCount(), 3 + 5);
    EXPECT_EQ(columns.shifted(1, 0, 16'384), columns);
    // Here 1 + INT64_MAX, the first column past the deleted band, does not fit in 64 bits, so the
    // bounds cannot be worked out by plain addition. The insertion below has the same trouble with
    // column + count.
    EXPECT_TRUE(columns.shifted(1, -INT64_MAX, 16'384).empty());
    EXPECT_TRUE(columns.shifted(1, INT64_MAX, 16'384).empty());
}

TEST(ColumnDimensions, AgreesWithARecordPerColumn) {
    // The fixed seed repeats the same steps with the same standard library, so a failing step can
    // be run again.
    std::mt19937 random(46);
    constexpr std::int64_t last = 60;
    // Of the ten values of op, four assign, three modify and three shift. A count may be 0, a
    // shift that must change nothing.
    std::uniform_int_distribution<std::int64_t> column(1, last), width(0, 3), op(0, 9), count(-5, 5);
    ColumnDimensions spans;
    Model model;
    for (int step = 0; step < 4'000; ++step) {
        const std::int64_t a = column(random), b = column(random);
        // Sorting the two ends means that a reversed range never comes up here; the first test
        // covers it.
        const std::int64_t first = std::min(a, b), to = std::max(a, b);
        std::string what;
        switch (op(random)) {
        case 0:
        case 1:
        case 2:
        case 3: {
            // Width 0 stands for the default record.
            const std::int64_t w = width(random);
            const ColumnDimension record = w == 0 ? ColumnDimension() : widthOf(double(w));
            spans.assign(first, to, record);
            for (std::int64_t c = first; c <= to; ++c) {
                // The model never stores a default record, since the spans keep none and the two
                // are compared by presence as well as content.
                if (record.isDefault()) model.erase(c);
                else model[c] = record;
            }
            what = "assign " + std::to_string(first) + ".." + std::to_string(to) + " width " + std::to_string(w);
            break;
        }
        case 4:
        case 5:
        case 6: {
            const auto change = [](ColumnDimension& c) {
                // The level runs 0, 1, 2 and back to 0, hidden only at 2, so a column without a
                // width returns to the default record after three changes and must then lose it.
                c.outlineLevel = (c.outlineLevel + 1) % 3;
                c.hidden = c.outlineLevel == 2;
            };
            spans.modify(first, to, change);
            for (std::int64_t c = first; c <= to; ++c) {
                // A column without a record is changed starting from the default one, so modify
                // can create records as well as alter them.
                ColumnDimension record = model.count(c) ? model[c] : ColumnDimension();
                change(record);
                if (record.isDefault()) model.erase(c);
                else model[c] = record;
            }
            what = "modify " + std::to_string(first) + ".." + std::to_string(to);
            break;
        }
        default: {
            const std::int64_t n = count(random);
            spans = spans.shifted(first, n, last);
            Model moved;
            for (const auto& [c, record] : model) {
                // Stays empty for a column inside the deleted band. With first = 10 and n = -3,
                // columns 10 to 12 vanish, and 13, equal to first - n, moves to 10.
                std::optional<std::int64_t> to;
                if (c < first) to = c;
                else if (n >= 0) to = c + n;
                else if (c >= first - n) to = c + n;
                // Drops what an insertion pushes past the last column.
                if (to && *to <= last) moved[*to] = record;
            }
            model = std::move(moved);
            what = "shift " + std::to_string(n) + " at " + std::to_string(first);
            break;
        }
        }
        expectSame(spans, model, last, "step " + std::to_string(step) + ": " + what);
        // Without this the loop would go on after a mismatch and report every later step too.
        if (::testing::Test::HasFatalFailure()) return;
    }
}
