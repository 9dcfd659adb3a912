#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace razad {

// The attributes of one start tag: qualified names (as written) to decoded
// values, each name once (a repeated name keeps its last value), in the order
// of first appearance. Names and values are views, mostly straight into the
// scanned bytes: valid only during the event that hands the map out (copy
// with toMap() to keep them).
class XMLAttributes {
public:
    using Item = std::pair<std::string_view, std::string_view>;

    std::size_t size() const noexcept { return used_; }
    bool empty() const noexcept { return used_ == 0; }
    const Item* begin() const noexcept { return items_.data(); }
    const Item* end() const noexcept { return items_.data() + used_; }

    // The value under `name`, or none.
    std::optional<std::string_view> get(std::string_view name) const noexcept {
        for (std::size_t i = 0; i < used_; ++i) {
            if (items_[i].first == name) return items_[i].second;
        }
        return std::nullopt;
    }
    std::map<std::string, std::string> toMap() const;

    // Building (the scanner and tests).
    void clear() noexcept {
        used_ = 0;
        ownedUsed_ = 0;
    }
    // Appends views that must outlive the event; no check for repeats.
    void append(std::string_view name, std::string_view value) {
        if (used_ == items_.size()) grow();
        items_[used_++] = Item(name, value);
    }
    // The value of the index-th attribute appended, and its replacement.
    std::string_view valueAt(std::size_t index) const noexcept { return items_[index].second; }
    void setValue(std::size_t index, std::string_view value) noexcept { items_[index].second = value; }
    // Keeps a copy of `text` for the life of the current tag and returns a view of it.
    std::string_view own(std::string_view text);
    // Keeps the last value of each repeated name (linear for any count).
    void removeRepeats() {
        if (used_ < 2) return;
        // Two attributes are the most common case with more than one: no call.
        if (used_ == 2 ? sameName(items_[0].first, items_[1].first) : hasRepeats()) keepLastOfRepeats();
    }

private:
    // The first bytes decide nearly every comparison, without a call to memcmp.
    static bool sameName(std::string_view a, std::string_view b) noexcept {
        return a.size() == b.size() && (a.empty() || (a[0] == b[0] && a == b));
    }
    void grow();
    bool hasRepeats() const noexcept;
    void keepLastOfRepeats();

    std::vector<Item> items_;
    std::size_t used_ = 0;
    std::deque<std::string> owned_;  // stable addresses; capacity reused from tag to tag
    std::size_t ownedUsed_ = 0;
};

}  // namespace razad
