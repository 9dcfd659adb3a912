#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <type_traits>
#include <utility>

namespace razad {

// The place of a tile of cells: its band of rows and its band of columns,
// both counted from 0.
struct TileKey {
    std::int64_t rowBand = 0;
    std::int64_t columnBand = 0;
    bool operator==(const TileKey&) const = default;
};

// The tiles of a cell store by key, in one open-addressed array (linear
// probing, never more than half full). Finding a tile reads that array
// rather than a chain of nodes allocated one by one among the cells, and
// dropping the index frees one block instead of a node per tile. Entries
// read as a map's do: `first` the key, `second` the tile. Inserting or
// erasing may move entries, so references into the index last until the
// next insertion or erase; iteration order is no order. Plain value; one
// writer at a time.
template <typename Tile>
class TileIndex {
public:
    struct Entry {
        TileKey first{-1, -1};  // a band below 0 marks a free place
        std::shared_ptr<Tile> second;
        bool used() const { return first.rowBand >= 0; }
    };

    template <typename E>
    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Entry;
        using difference_type = std::ptrdiff_t;
        using pointer = E*;
        using reference = E&;

        Iterator() = default;
        Iterator(E* at, E* end) : at_(at), end_(end) { skipFree(); }
        // A writable position reads as a read-only one, as a map's does.
        template <typename Other, typename = std::enable_if_t<std::is_same_v<E, const Other>>>
        Iterator(const Iterator<Other>& other) : at_(other.at_), end_(other.end_) {}
        E& operator*() const { return *at_; }
        E* operator->() const { return at_; }
        Iterator& operator++() {
            ++at_;
            skipFree();
            return *this;
        }
        Iterator operator++(int) {
            Iterator old = *this;
            ++*this;
            return old;
        }
        bool operator==(const Iterator& other) const { return at_ == other.at_; }

    private:
        template <typename>
        friend class Iterator;
        void skipFree() {
            while (at_ != end_ && !at_->used()) ++at_;
        }
        E* at_ = nullptr;
        E* end_ = nullptr;
    };
    using iterator = Iterator<Entry>;
    using const_iterator = Iterator<const Entry>;

    TileIndex() = default;
    TileIndex(const TileIndex& other) : entries_(other.capacity_ ? new Entry[other.capacity_] : nullptr),
                                        capacity_(other.capacity_), size_(other.size_) {
        std::copy_n(other.entries_.get(), capacity_, entries_.get());
    }
    TileIndex(TileIndex&&) noexcept = default;
    TileIndex& operator=(TileIndex other) noexcept {
        std::swap(entries_, other.entries_);
        std::swap(capacity_, other.capacity_);
        std::swap(size_, other.size_);
        return *this;
    }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    iterator begin() { return iterator(entries_.get(), entries_.get() + capacity_); }
    iterator end() { return iterator(entries_.get() + capacity_, entries_.get() + capacity_); }
    const_iterator begin() const { return const_iterator(entries_.get(), entries_.get() + capacity_); }
    const_iterator end() const { return const_iterator(entries_.get() + capacity_, entries_.get() + capacity_); }

    iterator find(const TileKey& key) {
        const std::size_t at = placeOf(key);
        return at == capacity_ ? end() : iterator(entries_.get() + at, entries_.get() + capacity_);
    }
    const_iterator find(const TileKey& key) const {
        const std::size_t at = placeOf(key);
        return at == capacity_ ? end() : const_iterator(entries_.get() + at, entries_.get() + capacity_);
    }

    // The tile under the key; a new entry holding none when it is missing.
    std::shared_ptr<Tile>& operator[](const TileKey& key) {
        if ((size_ + 1) * 2 > capacity_) rebuild(std::max<std::size_t>(16, capacity_ * 2));
        for (std::size_t at = home(key);; at = (at + 1) & (capacity_ - 1)) {
            Entry& entry = entries_[at];
            if (entry.first == key) return entry.second;
            if (!entry.used()) {
                entry.first = key;
                ++size_;
                return entry.second;
            }
        }
    }

    // 1 when the key was there, else 0.
    std::size_t erase(const TileKey& key) {
        std::size_t gap = placeOf(key);
        if (gap == capacity_) return 0;
        // Entries after the gap in the same run move back into it when the
        // gap lies between their home and where they stand, so that every
        // entry stays reachable from its home without a free place between.
        const std::size_t mask = capacity_ - 1;
        for (std::size_t at = (gap + 1) & mask; entries_[at].used(); at = (at + 1) & mask) {
            if (((at - home(entries_[at].first)) & mask) >= ((at - gap) & mask)) {
                entries_[gap] = std::move(entries_[at]);
                gap = at;
            }
        }
        entries_[gap] = Entry{};
        --size_;
        return 1;
    }

    // Room for that many tiles without growing.
    void reserve(std::size_t tiles) {
        std::size_t capacity = 16;
        while (capacity < tiles * 2) capacity *= 2;
        if (capacity > capacity_) rebuild(capacity);
    }

private:
    std::size_t home(const TileKey& key) const {
        std::uint64_t h = std::uint64_t(key.rowBand) * 0x9E3779B97F4A7C15ULL ^
                          std::uint64_t(key.columnBand) * 0xC2B2AE3D27D4EB4FULL;
        h ^= h >> 29;
        return std::size_t(h) & (capacity_ - 1);
    }

    // The place of the key's entry, or capacity_ when there is none.
    std::size_t placeOf(const TileKey& key) const {
        if (size_ == 0) return capacity_;
        for (std::size_t at = home(key);; at = (at + 1) & (capacity_ - 1)) {
            if (entries_[at].first == key) return at;
            if (!entries_[at].used()) return capacity_;
        }
    }

    void rebuild(std::size_t capacity) {
        std::unique_ptr<Entry[]> old(new Entry[capacity]);
        std::swap(old, entries_);
        const std::size_t oldCapacity = std::exchange(capacity_, capacity);
        for (std::size_t i = 0; i < oldCapacity; ++i) {
            if (!old[i].used()) continue;
            std::size_t at = home(old[i].first);
            while (entries_[at].used()) at = (at + 1) & (capacity_ - 1);
            entries_[at] = std::move(old[i]);
        }
    }

    std::unique_ptr<Entry[]> entries_;
    std::size_t capacity_ = 0;  // 0 or a power of two
    std::size_t size_ = 0;
};

}  // namespace razad
