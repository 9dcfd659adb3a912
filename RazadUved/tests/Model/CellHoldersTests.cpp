// A stored cell names its style and annotations by a handle in the holder
// registry, kept in four bytes its value lends it. These hold the handles'
// rules: a handle lives exactly as long as a cell or holder of its node,
// goes back and is reused without a stale read, stays right when cells are
// copied and dropped on several threads, and never travels with a value
// taken out of a cell.
#include "RazadUved/Model/Cell.h"
#include "RazadUved/Model/HolderRegistry.h"
#include "RazadUved/Model/NumberFormat.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace razad;

namespace {

CellStyle styleNamed(const std::string& format) {
    CellStyle style;
    style.numberFormat = format;
    return style;
}

Cell styledCell(const std::string& format, bool annotated) {
    Cell cell(CellValue::integer(7), styleNamed(format));
    if (annotated) cell.setNote(CellNote{"note " + format, "ann"});
    return cell;
}

}  // namespace

// Styles and pairs built and dropped one after another reuse the handles
// given back: each cell reads its own style and annotations, never those of
// the holder that had its handle before, and nothing stays taken.
TEST(CellHolders, AHandleGoesWithItsLastHolderAndIsReusedWithoutAStaleRead) {
    const std::size_t before = holder_registry::liveHandles();
    for (int round = 0; round < 50; ++round) {
        const std::string format = "0.0" + std::string(std::size_t(round % 7), '0');
        const bool annotated = round % 3 == 0;
        Cell cell = styledCell(format, annotated);
        EXPECT_EQ(cell.numberFormat(), format);
        EXPECT_EQ(cell.note().has_value(), annotated);
        if (annotated) {
            EXPECT_EQ(cell.note()->text, "note " + format);
        }
        // A pair takes a handle of its own beside its style's.
        EXPECT_EQ(holder_registry::liveHandles(), before + (annotated ? 2 : 1));
        const StyleRef kept = cell.styleRef();
        cell = Cell(CellValue::integer(1));
        EXPECT_FALSE(cell.styleRef());
        // The holder alone keeps its handle, as a stored cell would need it again.
        EXPECT_EQ(holder_registry::liveHandles(), before + 1);
        Cell again;
        again.setStyleRef(kept);
        EXPECT_EQ(again.numberFormat(), format);
    }
    EXPECT_EQ(holder_registry::liveHandles(), before);
}

// The style and the annotations of a cell with both read back through
// every edit, copy and move; moved-from cells are empty and usable.
TEST(CellHolders, APairsStyleAndAnnotationsReadBackThroughEditsCopiesAndMoves) {
    const std::size_t before = holder_registry::liveHandles();
    {
        Cell cell = styledCell("0.00", true);
        cell.setHyperlink(Hyperlink{"https://example.com/a"});
        EXPECT_EQ(cell.numberFormat(), "0.00");
        EXPECT_EQ(cell.note()->text, "note 0.00");
        EXPECT_EQ(cell.hyperlink()->target, "https://example.com/a");

        cell.setNumberFormat("0.000");  // a new pair, the annotations kept
        EXPECT_EQ(cell.numberFormat(), "0.000");
        EXPECT_EQ(cell.note()->text, "note 0.00");

        Cell copy = cell;
        EXPECT_EQ(copy.styleRef(), cell.styleRef());
        EXPECT_EQ(copy.extras(), cell.extras());
        EXPECT_EQ(copy, cell);

        Cell moved = std::move(copy);
        EXPECT_EQ(moved, cell);
        EXPECT_TRUE(copy.isBlank());  // NOLINT(bugprone-use-after-move): the moved-from state is the point
        EXPECT_FALSE(copy.styleRef());
        EXPECT_FALSE(copy.extras());
        copy = moved;  // a moved-from cell takes a new content
        EXPECT_EQ(copy, cell);
        Cell& same = moved;
        moved = std::move(same);  // a move onto itself keeps the cell
        EXPECT_EQ(moved, cell);

        cell.setNote(std::nullopt);
        cell.setHyperlink(std::nullopt);  // no annotations left: the style alone
        EXPECT_FALSE(cell.extras());
        EXPECT_EQ(cell.numberFormat(), "0.000");
        EXPECT_EQ(copy.note()->text, "note 0.00");  // the copies keep theirs

        std::swap(cell, copy);
        EXPECT_EQ(cell.note()->text, "note 0.00");
        EXPECT_FALSE(copy.extras());
        EXPECT_EQ(copy.numberFormat(), "0.000");
    }
    EXPECT_EQ(holder_registry::liveHandles(), before);
}

// A value taken out of a styled cell, stored into another cell or set on
// one, carries no style: the bytes the cell lends are the cell's alone.
TEST(CellHolders, AValueTakenFromACellLeavesItsStyleBehind) {
    const std::size_t before = holder_registry::liveHandles();
    {
        const Cell source = styledCell("0.0", true);
        const Cell plain(source.value());
        EXPECT_EQ(plain.value(), source.value());
        EXPECT_FALSE(plain.styleRef());
        EXPECT_FALSE(plain.extras());

        Cell target = styledCell("0.00", false);
        target.setValue(source.value());
        EXPECT_EQ(target.numberFormat(), "0.00");
        EXPECT_FALSE(target.extras());
        target.setValue(std::nullopt);
        EXPECT_EQ(target.numberFormat(), "0.00");
        EXPECT_EQ(source.numberFormat(), "0.0");
        EXPECT_EQ(source.note()->text, "note 0.0");
    }
    EXPECT_EQ(holder_registry::liveHandles(), before);
}

// Reading threads store one new holder into their first cells at once
// (taking its handle), copy and drop cells of shared holders, permanent ones
// among them: the counts stay right, so every holder goes exactly when its
// last cell does and each cell reads its own style to the end.
TEST(CellHolders, CellsCopiedAndDroppedOnManyThreadsKeepTheirCountsRight) {
    const std::size_t before = holder_registry::liveHandles();
    for (int round = 0; round < 20; ++round) {
        const StyleRef fresh = StyleRef::make(styleNamed("0.0" + std::to_string(round)));
        const Cell annotated = styledCell("#,##0", true);
        std::vector<std::thread> threads;
        std::vector<int> wrong(6, 0);
        for (int t = 0; t < 6; ++t)
            threads.emplace_back([&, t] {
                std::vector<Cell> cells;
                for (int i = 0; i < 2000; ++i) {
                    Cell cell(CellValue::integer(i));
                    switch (i % 3) {
                    case 0: cell.setStyleRef(fresh); break;
                    case 1: cell = annotated; break;
                    default: cell = Cell(CellValue::date(CivilDate{2024, 1, 1 + i % 28})); break;
                    }
                    cells.push_back(cell);
                    if (i % 5 == 0) cells.erase(cells.begin() + (i * 7 % cells.size()));
                }
                for (const Cell& cell : cells) {
                    const std::string& format = cell.numberFormat();
                    if (cell.extras() ? format != "#,##0" || cell.note()->text != "note #,##0"
                                      : format != "0.0" + std::to_string(round) && format != NumberFormat::date)
                        ++wrong[std::size_t(t)];
                }
            });
        for (std::thread& thread : threads) thread.join();
        for (int t = 0; t < 6; ++t) EXPECT_EQ(wrong[std::size_t(t)], 0) << "thread " << t;
        EXPECT_EQ(annotated.note()->text, "note #,##0");
    }
    // Only the permanent holder of the dates' format keeps its handle.
    EXPECT_LE(holder_registry::liveHandles(), before + 1);
}
