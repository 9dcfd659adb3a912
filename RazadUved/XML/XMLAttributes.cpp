#include "RazadUved/XML/XMLAttributes.h"

#include <unordered_map>

namespace razad {

const std::string* XMLAttributes::find(std::string_view name) const noexcept {
    for (std::size_t i = 0; i < used_; ++i) {
        if (items_[i].first == name) return &items_[i].second;
    }
    return nullptr;
}

std::map<std::string, std::string> XMLAttributes::toMap() const {
    return std::map<std::string, std::string>(begin(), end());
}

void XMLAttributes::append(std::string_view name, std::string_view value) {
    if (used_ < items_.size()) {
        items_[used_].first.assign(name);
        items_[used_].second.assign(value);
    } else {
        items_.emplace_back(std::string(name), std::string(value));
    }
    ++used_;
}

void XMLAttributes::set(std::string_view name, std::string_view value) {
    for (std::size_t i = 0; i < used_; ++i) {
        if (items_[i].first == name) {
            items_[i].second.assign(value);
            return;
        }
    }
    append(name, value);
}

void XMLAttributes::removeRepeats() {
    if (used_ < 2) return;
    // Small tags (nearly all) are checked pairwise; a hostile tag with many
    // attributes goes through a hash table so that it stays linear.
    if (used_ <= 16) {
        bool repeated = false;
        for (std::size_t i = 1; i < used_ && !repeated; ++i) {
            for (std::size_t j = 0; j < i; ++j) {
                if (items_[i].first == items_[j].first) {
                    repeated = true;
                    break;
                }
            }
        }
        if (!repeated) return;
    }
    std::unordered_map<std::string_view, std::size_t> firstAt;
    firstAt.reserve(used_);
    std::vector<Item> result;
    result.reserve(used_);  // no reallocation: the keys view into result
    for (std::size_t i = 0; i < used_; ++i) {
        const auto it = firstAt.find(items_[i].first);
        if (it == firstAt.end()) {
            result.push_back(std::move(items_[i]));
            firstAt.emplace(result.back().first, result.size() - 1);
        } else {
            result[it->second].second = std::move(items_[i].second);
        }
    }
    const std::size_t kept = result.size();
    items_ = std::move(result);
    used_ = kept;
}

}  // namespace razad
