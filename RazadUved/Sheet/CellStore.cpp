#include "RazadUved/Sheet/CellStore.h"

#include "RazadUved/Sheet/Precondition.h"

#include <algorithm>

namespace razad {
CellStore::CellStore(std::initializer_list<value_type> cells) {
    for (const auto& [ref, cell] : cells) insert_or_assign(ref, cell);
}

const CellStore::Index& CellStore::noTiles() {
    static const Index none;
    return none;
}

CellStore::const_iterator CellStore::begin() const {
    const Index& tiles = root_ ? root_->tiles : noTiles();
    return const_iterator(tiles.begin(), tiles.end());
}

CellStore::const_iterator CellStore::end() const {
    const Index& tiles = root_ ? root_->tiles : noTiles();
    return const_iterator(tiles.end(), tiles.end());
}

const Cell* CellStore::get(const CellRef& ref) const {
    if (!root_ || !storable(ref)) return nullptr;
    const auto it = root_->tiles.find(keyOf(ref));
    if (it == root_->tiles.end()) return nullptr;
    return it->second->get(localOf(ref));
}

const Cell& CellStore::at(const CellRef& ref) const {
    const Cell* cell = get(ref);
    if (!cell) precondition::fail("no cell is stored at " + ref.a1Text());
    return *cell;
}

CellStore::size_type CellStore::erase(const CellRef& ref) {
    if (!contains(ref)) return 0;  // nothing to copy away from the copies
    Root& root = writableRoot();
    const TileKey key = keyOf(ref);
    Tile& tile = writableTile(root, key);
    tile.remove(localOf(ref));
    if (tile.cells.empty()) {
        root.tiles.erase(key);
        root.lastSlot = nullptr;
    }
    if (--root.count == 0) root_.reset();
    return 1;
}

void CellStore::reserve(size_type cells) {
    Root& root = writableRoot();
    root.tiles.reserve(cells / std::size_t(tileSide * tileSide) + 1);
    root.lastSlot = nullptr;
}

void CellStore::absorb(CellStore&& other) {
    if (!other.root_) return;
    if (!root_ || root_->count == 0) {
        root_ = std::move(other.root_);
        return;
    }
    Root& root = writableRoot();
    const std::shared_ptr<Root> from = std::move(other.root_);
    const bool ownsFrom = isSoleOwner(from);
    for (const auto& entry : from->tiles) {
        const TileKey& key = entry.first;  // named: clang 14 lets no lambda capture a binding
        const std::shared_ptr<Tile>& tile = entry.second;
        std::shared_ptr<Tile>& slot = root.tiles[key];
        // The insertion may have moved the slots.
        root.lastSlot = nullptr;
        if (!slot) {
            slot = tile;
            root.count += tile->cells.size();
            continue;
        }
        const bool ownsTile = ownsFrom && isSoleOwner(tile);
        // Room for both at once: the cells of a tile split between two
        // stores (rows read on two threads) would otherwise grow the list
        // a cell at a time.
        Tile& mine = ownTile(root, key, 0);
        mine.cells.reserve(mine.cells.size() + tile->cells.size());
        Tile::forEach(*tile, [&](std::size_t local, Cell& cell) {
            put(root, refOf(key, local), ownsTile ? std::move(cell) : Cell(cell));
        });
    }
}

bool CellStore::operator==(const CellStore& other) const {
    if (root_ == other.root_) return true;
    if (size() != other.size()) return false;
    if (empty()) return true;
    // Equal counts, and each tile found with the same positions and equal
    // cells, which a tile keeps in the order of their positions.
    for (const auto& [key, tile] : root_->tiles) {
        const auto it = other.root_->tiles.find(key);
        if (it == other.root_->tiles.end()) return false;
        const Tile& theirs = *it->second;
        if (&theirs == tile.get()) continue;
        if (theirs.occupied != tile->occupied || !std::equal(theirs.cells.begin(), theirs.cells.end(), tile->cells.begin()))
            return false;
    }
    return true;
}

CellStore::Root& CellStore::ownRoot() {
    if (!root_) root_ = std::make_shared<Root>();
    else if (!isSoleOwner(root_)) root_ = std::make_shared<Root>(std::as_const(*root_));  // shares every tile
    return *root_;
}

std::shared_ptr<CellStore::Tile> CellStore::newTile(const Root& root, const TileKey& key) {
    auto tile = std::make_shared<Tile>();
    if (key.rowBand > 0) {
        const auto above = root.tiles.find(TileKey{key.rowBand - 1, key.columnBand});
        if (above != root.tiles.end()) {
            // An eighth more than above: rows of a band vary by a cell or two
            // (optional trailing fields), and one cell over the room doubles
            // the list and moves every cell.
            const std::size_t cells = above->second->cells.size();
            tile->cells.reserve(std::min<std::size_t>(cells + cells / 8 + 1, tileSide * tileSide));
        }
    }
    return tile;
}

CellStore::Tile& CellStore::ownTile(Root& root, const TileKey& key, size_type room) {
    if (!root.lastSlot || !(root.lastKey == key)) {
        root.lastSlot = &root.tiles[key];
        root.lastKey = key;
    }
    std::shared_ptr<Tile>& tile = *root.lastSlot;
    if (!tile && room > 0) {
        tile = std::make_shared<Tile>();
        tile->cells.reserve(std::min<size_type>(room, tileSide * tileSide));
    } else if (!tile) tile = newTile(root, key);
    else if (!isSoleOwner(tile)) tile = std::make_shared<Tile>(std::as_const(*tile));
    return *tile;
}

}  // namespace razad
