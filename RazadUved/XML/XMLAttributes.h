#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace razad {

// The attributes of one start tag: qualified names (as written) to decoded
// values, each name once (a repeated name keeps its last value), in the order
// of first appearance. Reused from tag to tag, so its strings keep their
// capacity; valid only during the event that hands it out.
class XMLAttributes {
public:
    using Item = std::pair<std::string, std::string>;

    std::size_t size() const noexcept { return used_; }
    bool empty() const noexcept { return used_ == 0; }
    const Item* begin() const noexcept { return items_.data(); }
    const Item* end() const noexcept { return items_.data() + used_; }

    // The value under `name`, or none.
    const std::string* find(std::string_view name) const noexcept;
    std::optional<std::string_view> get(std::string_view name) const noexcept {
        const std::string* value = find(name);
        return value ? std::optional<std::string_view>(*value) : std::nullopt;
    }
    std::map<std::string, std::string> toMap() const;

    // Building (the scanner and tests).
    void clear() noexcept { used_ = 0; }
    // Appends without looking for the name; call removeRepeats() after the tag.
    void append(std::string_view name, std::string_view value);
    // Sets the value, replacing an existing one under the name.
    void set(std::string_view name, std::string_view value);
    void removeRepeats();

private:
    std::vector<Item> items_;
    std::size_t used_ = 0;
};

}  // namespace razad
