#pragma once

#include "RazadUved/Model/Cell.h"
#include "RazadUved/Model/CellAddress.h"
#include "RazadUved/Sheet/CopyOnWrite.h"
#include "RazadUved/Sheet/Precondition.h"
#include "RazadUved/Sheet/TileIndex.h"
#include "RazadUved/Sheet/TileMemory.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace razad {

// The cells of a table: a sparse map from 1-based positions to cells, held
// in tiles of 16 by 16 positions that copies share. Copying a store costs one
// reference count. The first change through a copy copies the index of tiles
// (one entry per tile, not per cell) and the one tile it touches, so an undo
// snapshot of a whole workbook costs almost nothing until one side changes,
// and then only what changes.
//
// Reading is safe from several threads at once, also on copies; changing a
// store is for its one holder. Iteration order is the storage order: tile by
// tile, cells within a tile in no fixed order; any change may reorder it and
// invalidates iterators and references.
class CellStore {
    struct Tile;
    using Index = TileIndex<Tile>;

public:
    using key_type = CellRef;
    using mapped_type = Cell;
    using value_type = std::pair<CellRef, Cell>;
    using size_type = std::size_t;

    // Reads as a map's iterator, but a stored cell keeps no position of its
    // own: `*it` is a pair made on the spot, the position by value and the
    // stored cell by reference, so bind it as `const auto&` or `auto`.
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = CellStore::value_type;
        using difference_type = std::ptrdiff_t;
        using reference = std::pair<CellRef, const Cell&>;
        struct pointer {
            reference entry;
            const reference* operator->() const { return &entry; }
        };

        const_iterator() = default;
        reference operator*() const { return {refOf(tile_->first, local_), tile_->second->cells[entry_]}; }
        pointer operator->() const { return {**this}; }
        const_iterator& operator++() {
            if (++entry_ == tile_->second->cells.size()) {
                ++tile_;
                entry_ = 0;
                local_ = firstOccupied();
            } else {
                local_ = tile_->second->nextOccupied(local_ + 1);
            }
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator old = *this;
            ++*this;
            return old;
        }
        bool operator==(const const_iterator& other) const { return tile_ == other.tile_ && entry_ == other.entry_; }

    private:
        friend class CellStore;
        const_iterator(Index::const_iterator tile, Index::const_iterator end) : tile_(tile), end_(end) {
            local_ = firstOccupied();
        }
        std::size_t firstOccupied() const { return tile_ == end_ ? 0 : tile_->second->nextOccupied(0); }
        Index::const_iterator tile_, end_;
        std::size_t entry_ = 0;
        std::size_t local_ = 0;  // the position of the cell at entry_
    };
    using iterator = const_iterator;

    CellStore() = default;
    CellStore(std::initializer_list<value_type> cells);
    // Any range of (CellRef, Cell) pairs; a repeated position keeps the last cell.
    template <typename Iterator>
    CellStore(Iterator first, Iterator last) {
        for (; first != last; ++first) insert_or_assign(first->first, first->second);
    }

    size_type size() const noexcept { return root_ ? root_->count : 0; }
    bool empty() const noexcept { return size() == 0; }
    const_iterator begin() const;
    const_iterator end() const;

    // The cell stored at the position, or null. Any position may be asked.
    const Cell* get(const CellRef& ref) const;
    bool contains(const CellRef& ref) const { return get(ref) != nullptr; }
    size_type count(const CellRef& ref) const { return contains(ref) ? 1 : 0; }
    // The stored cell; refuses (SheetError) a position that holds none.
    const Cell& at(const CellRef& ref) const;

    // Stores or replaces the cell. Rows and columns must be at least 1.
    void insert_or_assign(const CellRef& ref, const Cell& cell) { insert_or_assign(ref, Cell(cell)); }
    void insert_or_assign(const CellRef& ref, Cell&& cell) {
        precondition::requirePositive(ref.row, "row");
        precondition::requirePositive(ref.column, "column");
        put(writableRoot(), ref, std::move(cell));
    }
    // As insert_or_assign; when the cell starts a tile, that tile's list gets
    // room for `tileCells` cells at once (at most a tile's positions). For a
    // writer that knows how many cells each tile will take: the lists then
    // neither grow nor keep room they never use.
    void insert_or_assign(const CellRef& ref, Cell&& cell, size_type tileCells) {
        precondition::requirePositive(ref.row, "row");
        precondition::requirePositive(ref.column, "column");
        Root& root = writableRoot();
        if (writableTile(root, keyOf(ref), tileCells).put(localOf(ref), std::move(cell))) ++root.count;
    }
    // The tile a position falls in, by which such a writer counts its cells.
    static TileKey tileOf(const CellRef& ref) noexcept { return keyOf(ref); }
    // Removes the cell; 1 when one was stored, else 0.
    size_type erase(const CellRef& ref);
    void clear() noexcept { root_.reset(); }
    // Prepares the index for about that many cells.
    void reserve(size_type cells);
    // Moves every cell of `other` in, as insert_or_assign in any order would,
    // and leaves `other` empty. A tile this store lacks is taken over whole:
    // cells built apart (on another thread) join at the cost of their tiles.
    void absorb(CellStore&& other);

    // Calls each(ref, cell) for the stored cells inside the area, in storage
    // order; tiles that lie outside it are skipped whole.
    template <typename Each>
    void forEachIn(const CellRange& area, Each&& each) const;

    // Calls change(ref, cell) for every stored cell; when it returns a cell,
    // that cell replaces the stored one. Only tiles with a replacement are
    // copied away from the copies that share them.
    template <typename Change>
    void update(Change&& change);

    // Moves cells along one axis. Tiles that lie wholly before line
    // `firstMoved` (a row when `rows`, else a column) stay where they are,
    // still shared with copies: each of their cells goes to revise(ref,
    // cell), and only a tile where it returns a replacement is copied. Every
    // other cell goes to place(ref, cell), which may change the cell and
    // returns its new position, or none to drop it; a later cell placed at a
    // taken position replaces the earlier one. Cells of tiles this store
    // alone holds are moved, the others copied.
    template <typename Place, typename Revise>
    void rekey(bool rows, std::int64_t firstMoved, Place&& place, Revise&& revise);

    // Same positions holding equal cells (Cell ==). Shared tiles compare
    // without looking at their cells.
    bool operator==(const CellStore& other) const;

    // Calls visit(row, column, cell) for the stored cells inside the area in
    // reading order: row by row, left to right. Walks each band of tiles once
    // instead of looking up every position, for writers that lay the cells
    // out as text.
    template <typename Visit>
    void forEachRowMajor(const CellRange& area, Visit&& visit) const {
        const CellRef first{std::max<std::int64_t>(area.minRow, 1), std::max<std::int64_t>(area.minColumn, 1)};
        if (!root_ || first.row > area.maxRow || first.column > area.maxColumn) return;
        const TileKey low = keyOf(first), high = keyOf(CellRef{area.maxRow, area.maxColumn});
        // The area's tiles in reading order: looked up one by one when the area
        // spans fewer tiles than the store holds, else picked from the index.
        std::vector<std::pair<TileKey, const Tile*>> tiles;
        const double spanned = (double(high.rowBand) - double(low.rowBand) + 1) *
                               (double(high.columnBand) - double(low.columnBand) + 1);
        if (spanned <= double(root_->tiles.size())) {
            for (std::int64_t band = low.rowBand; band <= high.rowBand; ++band)
                for (std::int64_t columnBand = low.columnBand; columnBand <= high.columnBand; ++columnBand)
                    if (const auto it = root_->tiles.find(TileKey{band, columnBand}); it != root_->tiles.end())
                        tiles.emplace_back(it->first, it->second.get());
        } else {
            for (const auto& [key, tile] : root_->tiles)
                if (key.rowBand >= low.rowBand && key.rowBand <= high.rowBand && key.columnBand >= low.columnBand &&
                    key.columnBand <= high.columnBand)
                    tiles.emplace_back(key, tile.get());
            std::sort(tiles.begin(), tiles.end(), [](const auto& a, const auto& b) {
                return a.first.rowBand != b.first.rowBand ? a.first.rowBand < b.first.rowBand
                                                          : a.first.columnBand < b.first.columnBand;
            });
        }
        const std::size_t lowColumn = std::size_t(first.column - 1) & (tileSide - 1);
        const std::size_t highColumn = std::size_t(area.maxColumn - 1) & (tileSide - 1);
        for (std::size_t begin = 0, end = 0; begin < tiles.size(); begin = end) {
            const std::int64_t band = tiles[begin].first.rowBand;
            while (end < tiles.size() && tiles[end].first.rowBand == band) ++end;
            const std::int64_t to = std::min(area.maxRow, lastLine(band));
            for (std::int64_t row = std::max(first.row, firstLine(band)); row <= to; ++row) {
                const std::size_t rowStart = std::size_t((row - 1) & (tileSide - 1)) << tileShift;
                for (std::size_t k = begin; k < end; ++k) {
                    const std::int64_t columnBand = tiles[k].first.columnBand;
                    const std::size_t from = columnBand == low.columnBand ? lowColumn : 0;
                    const std::size_t through = columnBand == high.columnBand ? highColumn : tileSide - 1;
                    const std::int64_t firstColumn = firstLine(columnBand);
                    for (std::size_t column = from; column <= through; ++column)
                        if (const Cell* cell = tiles[k].second->get(rowStart | column))
                            visit(row, firstColumn + std::int64_t(column), *cell);
                }
            }
        }
    }

private:
    static constexpr int tileShift = 4;
    static constexpr std::int64_t tileSide = std::int64_t(1) << tileShift;

    // A tile keeps its cells in the order of their positions (row by row),
    // without the positions: a cell's place in `cells` is the count of
    // occupied positions before its own, and its position comes back from
    // the tile's key and that count. Readers store a tile's cells in that
    // order, so a new cell nearly always goes at the end.
    struct Tile {
        // A new tile's list takes chunk memory, a copy's list heap memory
        // (see TileAllocator).
        Tile() : cells(TileAllocator<Cell>(true)) {}
        Tile(const Tile&) = default;

        static constexpr std::size_t words = tileSide * tileSide / 64;
        std::array<std::uint64_t, words> occupied{};
        std::vector<Cell, TileAllocator<Cell>> cells;

        bool has(std::size_t local) const { return occupied[local >> 6] >> (local & 63) & 1; }
        // The set bits of a word. The library is built for x86-64 without
        // the popcnt instruction, where std::popcount is a call into the
        // compiler's runtime on every lookup; these few inline steps are
        // cheaper than that call.
        static std::size_t bitCount(std::uint64_t bits) noexcept {
            bits -= (bits >> 1) & 0x5555555555555555ULL;
            bits = (bits & 0x3333333333333333ULL) + ((bits >> 2) & 0x3333333333333333ULL);
            bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
            return std::size_t((bits * 0x0101010101010101ULL) >> 56);
        }
        // The occupied positions before `local`: the place of its cell.
        std::size_t rank(std::size_t local) const {
            std::size_t count = 0;
            for (std::size_t w = 0; w < (local >> 6); ++w) count += bitCount(occupied[w]);
            if (const std::size_t bit = local & 63)
                count += bitCount(occupied[local >> 6] & ((std::uint64_t(1) << bit) - 1));
            return count;
        }
        // No position from `local` on is occupied: a cell there goes last.
        bool beyondLast(std::size_t local) const {
            if (occupied[local >> 6] >> (local & 63)) return false;
            for (std::size_t w = (local >> 6) + 1; w < words; ++w)
                if (occupied[w]) return false;
            return true;
        }
        // The first occupied position from `local` on; the tile's size when none.
        std::size_t nextOccupied(std::size_t local) const {
            for (std::size_t w = local >> 6; w < words; ++w) {
                std::uint64_t bits = occupied[w];
                if (w == (local >> 6)) bits &= ~std::uint64_t(0) << (local & 63);
                if (bits) return (w << 6) + std::size_t(std::countr_zero(bits));
            }
            return tileSide * tileSide;
        }
        const Cell* get(std::size_t local) const { return has(local) ? &cells[rank(local)] : nullptr; }
        // True when the position was free.
        bool put(std::size_t local, Cell&& cell) {
            // Readers store a tile's cells in the order of their positions.
            if (beyondLast(local)) {
                occupied[local >> 6] |= std::uint64_t(1) << (local & 63);
                cells.push_back(std::move(cell));
                return true;
            }
            const std::size_t at = rank(local);
            if (has(local)) {
                cells[at] = std::move(cell);
                return false;
            }
            occupied[local >> 6] |= std::uint64_t(1) << (local & 63);
            if (at == cells.size()) cells.push_back(std::move(cell));
            else cells.insert(cells.begin() + std::ptrdiff_t(at), std::move(cell));
            return true;
        }
        void remove(std::size_t local) {
            cells.erase(cells.begin() + std::ptrdiff_t(rank(local)));
            occupied[local >> 6] &= ~(std::uint64_t(1) << (local & 63));
        }
        // Calls each(local, cell) for the cells in order; `Self` is Tile or const Tile.
        template <typename Self, typename Each>
        static void forEach(Self& tile, Each&& each) {
            std::size_t local = 0;
            for (auto& cell : tile.cells) {
                local = tile.nextOccupied(local);
                each(local, cell);
                ++local;
            }
        }
    };
    struct Root {
        Index tiles;
        size_type count = 0;
        // The slot last written through: readers fill a row across a tile or
        // two before moving on, so most writes skip the lookup. A copy
        // starts without it, as its slots are its own; anything that may
        // move the index's entries other than writableTile itself (an
        // erase, a reserve, a rekey) drops it.
        TileKey lastKey{-1, -1};
        std::shared_ptr<Tile>* lastSlot = nullptr;

        Root() = default;
        Root(const Root& other) : tiles(other.tiles), count(other.count) {}
        Root& operator=(const Root&) = delete;
    };

    static bool storable(const CellRef& ref) noexcept { return ref.row >= 1 && ref.column >= 1; }
    static TileKey keyOf(const CellRef& ref) noexcept {
        return {(ref.row - 1) >> tileShift, (ref.column - 1) >> tileShift};
    }
    static std::size_t localOf(const CellRef& ref) noexcept {
        return std::size_t((ref.row - 1) & (tileSide - 1)) << tileShift | std::size_t((ref.column - 1) & (tileSide - 1));
    }
    static CellRef refOf(const TileKey& key, std::size_t local) noexcept {
        return {firstLine(key.rowBand) + std::int64_t(local >> tileShift),
                firstLine(key.columnBand) + std::int64_t(local & std::size_t(tileSide - 1))};
    }
    // The first and last row (column) of a tile's band.
    static std::int64_t firstLine(std::int64_t band) noexcept { return (band << tileShift) + 1; }
    static std::int64_t lastLine(std::int64_t band) noexcept { return (band << tileShift) + tileSide; }

    // What an empty store iterates over.
    static const Index& noTiles();
    // The writing paths below are inline, their common case first: a reader
    // stores millions of cells, nearly all into the tile it wrote last, and
    // the calls around that case cost more than the case itself.
    Root& writableRoot() {
        if (root_ && isSoleOwner(root_)) return *root_;
        return ownRoot();
    }
    // Makes the root this store's own, or a new one.
    Root& ownRoot();
    // The tile, made this store's own; created when missing.
    // A new tile gets room for `room` cells, or, when 0, as newTile() judges.
    static Tile& writableTile(Root& root, const TileKey& key, size_type room = 0) {
        if (root.lastSlot && root.lastKey == key && *root.lastSlot && isSoleOwner(*root.lastSlot))
            return **root.lastSlot;
        return ownTile(root, key, room);
    }
    static Tile& ownTile(Root& root, const TileKey& key, size_type room);
    // A new tile for the key, with room for a little more than the tile above
    // it holds: a reader filling rows in order meets dense bands again and
    // again, and growing a tile's list one cell at a time (reallocating and
    // moving every cell each time) was most of the cost of reading.
    static std::shared_ptr<Tile> newTile(const Root& root, const TileKey& key);
    // Stores into a root this store alone holds.
    static void put(Root& root, const CellRef& ref, Cell&& cell) {
        if (writableTile(root, keyOf(ref)).put(localOf(ref), std::move(cell))) ++root.count;
    }

    std::shared_ptr<Root> root_;
};

// A stored cell is the cell alone; growth here is growth of every sheet in
// memory.
static_assert(sizeof(Cell) == 16);

template <typename Each>
void CellStore::forEachIn(const CellRange& area, Each&& each) const {
    if (!root_) return;
    // Named, not bound: clang 14 lets no lambda capture a structured binding.
    for (const auto& entry : root_->tiles) {
        const TileKey& key = entry.first;
        const auto& tile = entry.second;
        if (lastLine(key.rowBand) < area.minRow || firstLine(key.rowBand) > area.maxRow ||
            lastLine(key.columnBand) < area.minColumn || firstLine(key.columnBand) > area.maxColumn)
            continue;
        Tile::forEach(std::as_const(*tile), [&](std::size_t local, const Cell& cell) {
            const CellRef ref = refOf(key, local);
            if (area.contains(ref.row, ref.column)) each(ref, cell);
        });
    }
}

template <typename Change>
void CellStore::update(Change&& change) {
    if (!root_) return;
    // Collected first: replacing may copy the index being walked.
    std::vector<value_type> replacements;
    for (const auto& entry : root_->tiles) {
        const TileKey& key = entry.first;
        Tile::forEach(std::as_const(*entry.second), [&](std::size_t local, const Cell& cell) {
            const CellRef ref = refOf(key, local);
            if (std::optional<Cell> replaced = change(ref, cell)) replacements.emplace_back(ref, std::move(*replaced));
        });
    }
    if (replacements.empty()) return;
    Root& root = writableRoot();
    for (auto& [ref, cell] : replacements) put(root, ref, std::move(cell));
}

template <typename Place, typename Revise>
void CellStore::rekey(bool rows, std::int64_t firstMoved, Place&& place, Revise&& revise) {
    if (!root_) return;
    std::shared_ptr<Root> old = std::move(root_);
    const bool ownsRoot = isSoleOwner(old);
    auto fresh = std::make_shared<Root>();
    fresh->tiles.reserve(old->tiles.size());
    std::vector<value_type> revised;
    for (auto& entry : old->tiles) {
        const TileKey& key = entry.first;
        std::shared_ptr<Tile>& tile = entry.second;
        if (lastLine(rows ? key.rowBand : key.columnBand) < firstMoved) {
            fresh->count += tile->cells.size();
            fresh->tiles[key] = tile;
            Tile::forEach(std::as_const(*tile), [&](std::size_t local, const Cell& cell) {
                const CellRef ref = refOf(key, local);
                if (std::optional<Cell> replaced = revise(ref, cell)) revised.emplace_back(ref, std::move(*replaced));
            });
        }
    }
    for (auto& [ref, cell] : revised) put(*fresh, ref, std::move(cell));
    for (auto& entry : old->tiles) {
        const TileKey& key = entry.first;
        std::shared_ptr<Tile>& tile = entry.second;
        if (lastLine(rows ? key.rowBand : key.columnBand) < firstMoved) continue;
        const bool ownsTile = ownsRoot && isSoleOwner(tile);
        // A tile's cells land in a few tiles at most (two for most shifts):
        // the last one is remembered rather than looked up per cell, and a
        // new one is given room for the source's cells at once, sparing the
        // growth of its list one cell at a time.
        TileKey lastKey{-1, -1};
        Tile* last = nullptr;
        Tile::forEach(*tile, [&](std::size_t local, Cell& stored) {
            Cell cell = ownsTile ? std::move(stored) : stored;
            const CellRef from = refOf(key, local);
            const std::optional<CellRef> to = place(from, cell);
            if (!to) return;
            const TileKey toKey = keyOf(*to);
            if (!last || !(toKey == lastKey)) {
                std::shared_ptr<Tile>& slot = fresh->tiles[toKey];
                if (!slot) {
                    slot = std::make_shared<Tile>();
                    slot->cells.reserve(tile->cells.size());
                } else if (!isSoleOwner(slot)) {
                    slot = std::make_shared<Tile>(std::as_const(*slot));
                }
                last = slot.get();
                lastKey = toKey;
            }
            if (last->put(localOf(*to), std::move(cell))) ++fresh->count;
        });
    }
    fresh->lastSlot = nullptr;  // the insertions above may have moved it
    if (fresh->count > 0) root_ = std::move(fresh);
}

}  // namespace razad
