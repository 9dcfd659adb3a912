// The table's cached extent and stored cells against a naive reference model,
// over random sequences of edits on a small grid.
#include "RazadUved/Sheet/Table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace razad;

namespace {

// The reference: an ordered map of cells, the merges and the append row,
// changed by the rules written out one position at a time.
struct Model {
    std::map<CellRef, Cell> cells;
    std::vector<CellRange> merges;
    // The row the next append writes to, counted from 1.
    std::int64_t nextAppendRow = 1;

    // Lifts the append row to just below the written row but does not lower it: with the append
    // row at 6, a write to row 2 leaves it at 6.
    void raise(std::int64_t row) { nextAppendRow = std::max(nextAppendRow, row + 1); }
    // The rule of the normalising stores: a blank cell takes the position out of the map. The
    // steps that model setCell bypass this function, because that call keeps a blank cell as
    // given.
    void storeOrRemove(const CellRef& ref, const Cell& cell) {
        if (cell.isBlank()) cells.erase(ref);
        else cells[ref] = cell;
    }
    // An absent position reads as a default cell. The result is a copy, so a step can change it
    // and then decide whether to store it back.
    Cell at(const CellRef& ref) const {
        const auto it = cells.find(ref);
        return it == cells.end() ? Cell() : it->second;
    }
    // Recomputed from all cells on each call, so it cannot go stale the way a cached extent can.
    // Starting from the first cell avoids any sentinel bounds.
    std::optional<CellRange> used() const {
        if (cells.empty()) return std::nullopt;
        CellRange r = CellRange::ofCell(cells.begin()->first);
        for (const auto& [ref, cell] : cells) {
            r.minRow = std::min(r.minRow, ref.row);
            r.maxRow = std::max(r.maxRow, ref.row);
            r.minColumn = std::min(r.minColumn, ref.column);
            r.maxColumn = std::max(r.maxColumn, ref.column);
        }
        return r;
    }
};

// Thirty positions against sixty steps a run, so edits keep landing on cells that earlier steps
// wrote. Moves, appends and inserts can still reach past these limits.
constexpr std::int64_t rows = 6, columns = 5;

class Runner {
public:
    // Every random choice, including the range drawn in check(), comes from this one generator.
    // Adding, removing or reordering a draw therefore changes all later steps of a seed. The
    // distribution's algorithm is left to the standard library, so a seed may give another
    // sequence on another platform.
    explicit Runner(unsigned seed) : random_(seed) {}

    // Both bounds are included.
    std::int64_t pick(std::int64_t low, std::int64_t high) {
        return std::uniform_int_distribution<std::int64_t>(low, high)(random_);
    }
    bool chance(int percent) { return pick(1, 100) <= percent; }

    // One draw in five gives no value, so clearing is exercised as often as each kind of value.
    // Text is empty in a fifth of its cases, which is a stored value and not the same as none.
    std::optional<CellValue> value() {
        switch (pick(0, 4)) {
        case 0: return std::nullopt;
        case 1: return CellValue::integer(pick(-3, 3));
        case 2: return CellValue::text(chance(20) ? "" : "t" + std::to_string(pick(0, 3)));
        case 3: return CellValue::date(CivilDate{2024, int(pick(1, 12)), 1});
        default: return CellValue::boolean(chance(50));
        }
    }

    // The result can be blank. Case 0 attaches a style holder that equals the default look: put
    // drops such a cell when it has no value, while setCell keeps it.
    Cell cell() {
        Cell c;
        c.setValue(value());
        switch (pick(0, 3)) {
        case 0: c.setStyleRef(StyleRef::make(CellStyle::standard())); break;
        case 1: c.setFont([] { Font f = Font::standard(); f.bold = true; return f; }()); break;
        case 2: c.setNote(CellNote("n", "a")); break;
        default: break;
        }
        return c;
    }

    CellRange range() {
        const std::int64_t r1 = pick(1, rows), r2 = pick(1, rows), c1 = pick(1, columns), c2 = pick(1, columns);
        // The two corners are drawn independently, so r1 may lie below r2 and c1 to the right of
        // c2; fromCorners has to put them in order.
        return CellRange::fromCorners({r1, c1}, {r2, c2});
    }

    // One random edit applied to both; returns its description for failures.
    std::string step() {
        std::ostringstream said;
        // Drawn for every step, though cases 0 to 3 and 10 are the ones that use it.
        const std::int64_t r = pick(1, rows), c = pick(1, columns);
        switch (pick(0, 11)) {
        case 0: {
            auto v = value();
            said << "setValue " << r << "," << c;
            table.setValue(v, r, c);
            // Clearing a position that holds no cell is no edit at all, so the append row must not
            // rise either. If a cell is stored there, even a cleared value raises the append row.
            if (!v && !model.cells.contains({r, c})) break;
            // Starts from the stored cell, so its style and note outlive the change of value.
            Cell cell = model.at({r, c});
            cell.setValue(v);
            model.storeOrRemove({r, c}, cell);
            model.raise(r);
            break;
        }
        case 1: {
            Cell given = cell();
            said << "put " << r << "," << c;
            table.put(given, r, c);
            model.storeOrRemove({r, c}, given);
            // put raises the append row even when the given cell was blank and nothing was stored.
            model.raise(r);
            break;
        }
        case 2: {
            std::optional<Cell> given;
            if (chance(70)) given = cell();
            said << "setCell " << r << "," << c << (given ? "" : " none");
            table.setCell(given, r, c);
            // The raw store: a blank cell is kept as it is and the append row does not move.
            if (given) model.cells[{r, c}] = *given;
            else model.cells.erase({r, c});
            break;
        }
        case 3:
            said << "removeCell " << r << "," << c;
            table.removeCell(r, c);
            model.cells.erase({r, c});
            break;
        case 4: {
            const CellRange area = range();
            const bool makeBold = chance(60), noChange = chance(20);
            said << "modifyStyles " << area.description()
                 << (noChange   ? " (unchanged)"
                     : makeBold ? " bold"
                                : " plain");
            // The same callable runs over the table and the model. It captures the two flags by
            // reference, which is fine because both uses end within this case.
            auto transform = [&](CellStyle& s) {
                if (!noChange) s.font.bold = makeBold;
            };
            table.modifyStyles(area, transform);
            // Visits empty positions too: making an area bold stores a cell at each of them, while
            // a change that leaves the default look stores none.
            for (const CellRef& ref : area.allRefs()) {
                Cell cell = model.at(ref);
                CellStyle s = cell.style();
                transform(s);
                cell.setStyle(s);
                // The position goes when value, extras and style holder are all missing. A cell
                // that has just a note therefore stays after its bold is cleared.
                if (!cell.value() && !cell.extras() && !cell.styleRef()) model.cells.erase(ref);
                else model.cells[ref] = cell;
            }
            break;
        }
        case 5: {
            // The list may have no values at all. Such an append writes nothing but still moves
            // the append row on by one.
            std::vector<std::optional<CellValue>> values(std::size_t(pick(0, columns)));
            for (auto& v : values) v = value();
            said << "appendRow of " << values.size() << " at " << model.nextAppendRow;
            const std::int64_t row = model.nextAppendRow;
            // An append at row 9 still runs and leaves the append row at 10; later appends are
            // skipped on both sides while it stays above 9. The step is still listed in the
            // history.
            if (row > rows + 3) break;  // keep the grid small
            table.appendRow(values);
            for (std::size_t i = 0; i < values.size(); ++i) {
                // A missing value neither writes nor clears, so a cell already stored in the
                // append row keeps its content.
                if (!values[i]) continue;
                Cell cell = model.at({row, std::int64_t(i) + 1});
                cell.setValue(values[i]);
                model.cells[{row, std::int64_t(i) + 1}] = cell;
            }
            model.nextAppendRow = row + 1;
            break;
        }
        case 6: {
            const CellRange area = range();
            // Half of the moves get no column offset by design, so purely vertical moves are
            // common.
            const std::int64_t dr = pick(-2, 2), dc = chance(50) ? 0 : pick(-2, 2);
            said << "moveRange " << area.description() << " by " << dr << "," << dc;
            const auto moved = table.moveRange(area, dr, dc);
            if (dr == 0 && dc == 0) {
                EXPECT_EQ(moved, area);
                break;
            }
            // A move that would pass row 1 or column 1 is refused as a whole and changes no cell.
            if (area.minRow + dr < 1 || area.minColumn + dc < 1) {
                EXPECT_FALSE(moved);
                break;
            }
            EXPECT_EQ(moved, area.offsetBy(dr, dc));
            // One position at a time, sources first, as the move is defined.
            std::vector<CellRef> order;
            // Sources are taken from the side the move heads for, so none is overwritten before it
            // is read. Moving A1:A3 down by one handles row 3, then 2, then 1. With a row offset
            // the order of rows is enough even for a diagonal move, because each target lies in
            // another row than its source.
            if (dr != 0) {
                auto lines = area.rowsOfRefs();
                if (dr > 0) std::reverse(lines.begin(), lines.end());
                for (const auto& line : lines) order.insert(order.end(), line.begin(), line.end());
            } else {
                auto lines = area.columnsOfRefs();
                if (dc > 0) std::reverse(lines.begin(), lines.end());
                for (const auto& line : lines) order.insert(order.end(), line.begin(), line.end());
            }
            for (const CellRef& p : order) {
                const auto it = model.cells.find(p);
                std::optional<Cell> taken;
                if (it != model.cells.end()) taken = it->second;
                model.cells.erase(p);
                const CellRef to{p.row + dr, p.column + dc};
                // An empty source clears its target as well, so the area lands as a whole, gaps
                // included.
                if (taken) model.cells[to] = *taken;
                else model.cells.erase(to);
            }
            break;
        }
        case 7: {
            const CellRange area = range();
            said << "mergeCells " << area.description();
            table.mergeCells(area);
            // What a merge does to the cells is checked on its own (TableMerge);
            // here only the extent it leaves matters.
            adoptCellsAndRecords();
            break;
        }
        case 8: {
            // Mostly picks a recorded merge, since a random range would seldom match one exactly.
            const bool listed = !model.merges.empty() && chance(70);
            const CellRange area =
                listed ? model.merges[std::size_t(pick(0, std::int64_t(model.merges.size()) - 1))] : range();
            said << "unmergeCells " << area.description();
            const bool found = table.unmergeCells(area);
            // The same range may be recorded more than once. The first match alone is removed, so
            // a second record stays in force.
            const auto it = std::find(model.merges.begin(), model.merges.end(), area);
            EXPECT_EQ(found, it != model.merges.end());
            if (it == model.merges.end()) break;
            model.merges.erase(it);
            // Everything but the top left position is cleared, including values written there
            // after the merge.
            for (const CellRef& ref : area.allRefs())
                if (ref != area.topLeft()) model.cells.erase(ref);
            break;
        }
        case 9: {
            // Position 0 and counts of zero or either sign are drawn on purpose, so calls with
            // nothing to do are mixed with real ones. Negating the count for the deletes keeps the
            // same spread.
            const std::int64_t position = pick(0, rows), count = pick(-2, 2);
            said << "insert/delete " << count << " at " << position;
            switch (pick(0, 3)) {
            case 0: table.insertRows(position, count, "S"); break;
            case 1: table.insertColumns(position, count, "S"); break;
            case 2: table.deleteRows(position, -count, "S"); break;
            default: table.deleteColumns(position, -count, "S"); break;
            }
            // The moves themselves are checked against their own model (TableShift).
            adoptCellsAndRecords();
            break;
        }
        case 10: {
            said << "modifyCells";
            const bool change = chance(50);
            table.modifyCells([&](Table::Storage& storage) {
                if (change) storage.erase({r, c});
            });
            if (change) model.cells.erase({r, c});
            // The callback gets the storage itself, so the table cannot tell what changed and
            // gives up its extent even when nothing was erased.
            EXPECT_EQ(table.extentState().kind, Table::ExtentState::Kind::unknown);
            break;
        }
        default: {
            said << "setCells";
            // Hands back the same cells, so the model needs no change. The append row must stay as
            // it was, which check() confirms.
            Table::Storage copy(model.cells.begin(), model.cells.end());
            table.setCells(copy);
            break;
        }
        }
        return said.str();
    }

    // Takes the table's own result as the new reference. After such a step the comparison of cells
    // and merges is met by construction, but the extent is still tested, because used() derives it
    // afresh from the adopted cells.
    void adoptCellsAndRecords() {
        model.cells = std::map<CellRef, Cell>(table.cells().begin(), table.cells().end());
        model.merges = table.merges;
        model.nextAppendRow = table.nextAppendRow;
    }

    void check(const std::string& history) {
        SCOPED_TRACE(history);
        // With equal counts, finding every model cell in the table also proves that the table
        // holds no extra one. A failed ASSERT leaves this function only, which is why the test
        // loop looks for failures itself.
        ASSERT_EQ(table.cells().size(), model.cells.size());
        for (const auto& [ref, cell] : model.cells) {
            const auto stored = table.cell(ref.row, ref.column);
            ASSERT_TRUE(stored) << ref.a1Text();
            EXPECT_EQ(*stored, cell) << ref.a1Text();
        }
        const auto used = model.used();
        EXPECT_EQ(table.usedRange(), used);
        EXPECT_EQ(table.maxRow(), used ? used->maxRow : 0);
        EXPECT_EQ(table.maxColumn(), used ? used->maxColumn : 0);
        EXPECT_EQ(table.dimensionReference(),
                  used ? used->topLeft().a1Text() + ":" + used->bottomRight().a1Text() : "A1:A1");
        EXPECT_EQ(table.nextAppendRow, model.nextAppendRow);
        EXPECT_EQ(table.merges, model.merges);
        // A known extent is exactly tight; an empty one means nothing is stored.
        if (table.extentState().kind == Table::ExtentState::Kind::range) {
            EXPECT_EQ(table.extentState().bounds, used);
        }
        if (table.extentState().kind == Table::ExtentState::Kind::empty) {
            EXPECT_TRUE(model.cells.empty());
        }

        // This draw is part of the random sequence, so leaving check() out would alter the steps
        // that follow.
        const CellRange area = range();
        std::vector<CellRef> expected;
        for (const auto& [ref, cell] : model.cells)
            if (area.contains(ref.row, ref.column)) expected.push_back(ref);
        std::vector<CellRef> got = table.storedRefs(area);
        const auto [h, w] = area.size();
        // Order is promised when the area is probed position by position, not when the storage is
        // walked. Twelve stored cells and an area of 2 rows by 5 columns give 12 / 5 = 2, which is
        // at least 2, so the result must be sorted; nine cells give 1 and leave the order open.
        // The condition has to follow the one storedRefs uses.
        if (std::int64_t(table.cells().size()) / w >= h) {
            EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
        }
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, expected) << area.description();
    }

    Table table;
    Model model;

private:
    std::mt19937 random_;
};

}  // namespace

TEST(TableExtent, RandomEditsAgreeWithTheReferenceModel) {
    for (unsigned seed = 1; seed <= 300; ++seed) {
        Runner runner(seed);
        std::string history = "seed " + std::to_string(seed);
        for (int i = 0; i < 60; ++i) {
            // The history gathers all steps since the seed, so a failure shows the full path to
            // the state that broke.
            history += "\n" + runner.step();
            runner.check(history);
            // Once table and model differ, later comparisons would mostly repeat the same failure,
            // so the whole test ends here.
            if (::testing::Test::HasFailure()) return;
        }
    }
}

TEST(TableExtent, StateMachine) {
    using Kind = Table::ExtentState::Kind;
    Table t;
    EXPECT_EQ(t.extentState().kind, Kind::empty);
    t.setValue(CellValue::integer(1), 2, 2);
    t.setValue(CellValue::integer(2), 5, 4);
    // The cells at row 2, column 2 and row 5, column 4 span B2:D5.
    EXPECT_EQ(t.extentState(), Table::ExtentState::known(*CellRange::fromReference("B2:D5")));
    // This cell touches the edge of the extent, so the bounds may shrink and are no longer known.
    t.removeCell(5, 4);
    EXPECT_EQ(t.extentState().kind, Kind::unknown);
    EXPECT_EQ(t.usedRange(), CellRange::fromReference("B2:B2"));
    EXPECT_EQ(t.extentState().kind, Kind::unknown);  // the scan is not remembered
    // With the last cell gone the state is certain again without a scan, even though it was
    // unknown before.
    t.removeCell(2, 2);
    EXPECT_EQ(t.extentState().kind, Kind::empty);

    Table diagonal;
    for (int i = 1; i <= 3; ++i) diagonal.setValue(CellValue::integer(i), i, i);
    // The middle cell touches no side of A1:C3, so removing it cannot shrink the bounds and they
    // stay known.
    diagonal.removeCell(2, 2);
    EXPECT_EQ(diagonal.extentState(), Table::ExtentState::known(*CellRange::fromReference("A1:C3")));

    Table touched = diagonal;
    touched.modifyCells([](Table::Storage&) {});
    EXPECT_EQ(touched.extentState().kind, Kind::unknown);
    EXPECT_EQ(touched.usedRange(), CellRange::fromReference("A1:C3"));
    touched.setValue(CellValue::integer(9), 9, 9);  // unknown stays unknown
    EXPECT_EQ(touched.extentState().kind, Kind::unknown);
    EXPECT_EQ(touched.usedRange(), CellRange::fromReference("A1:I9"));
    Table replaced;
    replaced.setCells(diagonal.cells());
    // setCells leaves the append row alone, and that row counts in equality, so it is copied
    // separately.
    replaced.nextAppendRow = diagonal.nextAppendRow;
    EXPECT_EQ(replaced.extentState().kind, Kind::unknown);
    EXPECT_EQ(replaced, diagonal);  // the extent takes no part in equality
}
