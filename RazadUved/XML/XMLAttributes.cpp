/*
 * Holds the less frequent steps of a start tag's attribute store: growing the item array, keeping
 * decoded text alive for the tag, and folding repeated names into their first slot.
 */
#include "RazadUved/XML/XMLAttributes.h"

#include <algorithm>
#include <unordered_map>

namespace razad {

std::map<std::string, std::string> XMLAttributes::toMap() const {
    std::map<std::string, std::string> map;
    for (const auto& [name, value] : *this) map[std::string(name)] = std::string(value);
    return map;
}

std::string_view XMLAttributes::own(std::string_view text) {
    // Slots from ownedUsed_ on are strings left by earlier tags; they are overwritten before the
    // deque grows.
    if (ownedUsed_ == owned_.size()) owned_.emplace_back();
    std::string& slot = owned_[ownedUsed_++];
    slot.assign(text);
    return slot;
}

void XMLAttributes::grow() { items_.resize(std::max<std::size_t>(8, items_.size() * 2)); }

bool XMLAttributes::hasRepeats() const noexcept {
    // Small tags (nearly all) are checked pairwise; a hostile tag with many
    // attributes goes through a hash table so that it stays linear.
    if (used_ > 16) return true;
    for (std::size_t i = 1; i < used_; ++i) {
        const std::string_view a = items_[i].first;
        for (std::size_t j = 0; j < i; ++j) {
            const std::string_view b = items_[j].first;
            if (a.size() == b.size() && a[0] == b[0] && a == b) return true;
        }
    }
    return false;
}

void XMLAttributes::keepLastOfRepeats() {
    std::unordered_map<std::string_view, std::size_t> firstAt;
    firstAt.reserve(used_);
    std::size_t kept = 0;
    // For a=1, b=2, a=3 the map sends a to slot 0, so the third item replaces the value there and
    // used_ drops to 2. kept never passes i, so no unread item is overwritten.
    for (std::size_t i = 0; i < used_; ++i) {
        const auto [it, inserted] = firstAt.try_emplace(items_[i].first, kept);
        if (inserted) {
            items_[kept++] = items_[i];
        } else {
            items_[it->second].second = items_[i].second;
        }
    }
    used_ = kept;
}

}  // namespace razad
