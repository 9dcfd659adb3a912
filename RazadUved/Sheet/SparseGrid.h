#pragma once

#include "RazadUved/Model/CellAddress.h"
#include "RazadUved/Sheet/Precondition.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace razad {

// The result of a bulk read: a rectangle that reads as a list of lines (rows
// or columns), each a list of `width` elements, where a position without
// content reads as Element{} (none, or the empty cell). Only the positions
// with content are held, so reading a rectangle that reaches far out over a
// sparse table costs what the table stores inside it, not its area: one cell
// at XFD1048576 makes a grid of 1,048,576 lines holding one element.
// Immutable; lines share the grid's content and may outlive it.
template <typename Element>
class SparseGrid {
    struct Content {
        std::int64_t lines = 0;
        std::int64_t width = 0;
        std::unordered_map<CellRef, Element> held;  // {line, position}, both 0-based

        Element at(std::int64_t line, std::int64_t position) const {
            const auto it = held.find(CellRef{line, position});
            return it == held.end() ? Element{} : it->second;
        }
    };

public:
    class Line {
    public:
        class Iterator {
        public:
            using iterator_category = std::input_iterator_tag;
            using value_type = Element;
            using difference_type = std::int64_t;
            using pointer = void;
            using reference = Element;

            Iterator() = default;
            Element operator*() const { return content_->at(line_, position_); }
            Iterator& operator++() {
                ++position_;
                return *this;
            }
            Iterator operator++(int) {
                Iterator old = *this;
                ++position_;
                return old;
            }
            bool operator==(const Iterator& other) const { return position_ == other.position_; }

        private:
            friend class Line;
            Iterator(std::shared_ptr<const Content> content, std::int64_t line, std::int64_t position)
                : content_(std::move(content)), line_(line), position_(position) {}
            std::shared_ptr<const Content> content_;
            std::int64_t line_ = 0;
            std::int64_t position_ = 0;
        };

        std::int64_t size() const { return content_->width; }
        bool empty() const { return size() == 0; }
        // Refuses (SheetError) a position outside 0..<size().
        Element operator[](std::int64_t position) const {
            precondition::require(position >= 0 && position < size(), "the position lies outside the line");
            return at(position);
        }
        Iterator begin() const { return Iterator(content_, line_, 0); }
        Iterator end() const { return Iterator(content_, line_, size()); }

        // Every element; costs the line's width.
        std::vector<Element> list() const { return std::vector<Element>(begin(), end()); }
        bool operator==(const std::vector<Element>& other) const {
            if (std::int64_t(other.size()) != size()) return false;
            for (std::int64_t i = 0; i < size(); ++i)
                if (!(at(i) == other[std::size_t(i)])) return false;
            return true;
        }

    private:
        friend class SparseGrid;
        Line(std::shared_ptr<const Content> content, std::int64_t line) : content_(std::move(content)), line_(line) {}
        Element at(std::int64_t position) const { return content_->at(line_, position); }

        std::shared_ptr<const Content> content_;
        std::int64_t line_ = 0;
    };

    class Builder {
    public:
        Builder(std::int64_t lines, std::int64_t width) : content_(std::make_shared<Content>()) {
            content_->lines = std::max<std::int64_t>(lines, 0);
            content_->width = content_->lines == 0 ? 0 : std::max<std::int64_t>(width, 0);
        }
        void put(std::int64_t line, std::int64_t position, Element element) {
            content_->held.insert_or_assign(CellRef{line, position}, std::move(element));
        }
        SparseGrid finish() { return SparseGrid(std::move(content_)); }

    private:
        std::shared_ptr<Content> content_;
    };

    class Iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = Line;
        using difference_type = std::int64_t;
        using pointer = void;
        using reference = Line;

        Iterator() = default;
        Line operator*() const { return Line(content_, line_); }
        Iterator& operator++() {
            ++line_;
            return *this;
        }
        bool operator==(const Iterator& other) const { return line_ == other.line_; }

    private:
        friend class SparseGrid;
        Iterator(std::shared_ptr<const Content> content, std::int64_t line)
            : content_(std::move(content)), line_(line) {}
        std::shared_ptr<const Content> content_;
        std::int64_t line_ = 0;
    };

    SparseGrid() : content_(std::make_shared<const Content>()) {}

    std::int64_t size() const { return content_->lines; }
    bool empty() const { return size() == 0; }
    // The length of every line (0 when there are no lines).
    std::int64_t width() const { return content_->width; }
    // How many positions have content: what the grid costs.
    std::int64_t storedCount() const { return std::int64_t(content_->held.size()); }

    // Refuses (SheetError) a line outside 0..<size().
    Line operator[](std::int64_t line) const {
        precondition::require(line >= 0 && line < size(), "the line lies outside the grid");
        return Line(content_, line);
    }
    Iterator begin() const { return Iterator(content_, 0); }
    Iterator end() const { return Iterator(content_, size()); }

    // Every element as plain lists; costs the grid's area.
    std::vector<std::vector<Element>> lists() const {
        std::vector<std::vector<Element>> out;
        out.reserve(std::size_t(size()));
        for (const Line& line : *this) out.push_back(line.list());
        return out;
    }
    bool operator==(const std::vector<std::vector<Element>>& other) const {
        if (std::int64_t(other.size()) != size()) return false;
        for (std::int64_t i = 0; i < size(); ++i)
            if (!(Line(content_, i) == other[std::size_t(i)])) return false;
        return true;
    }

private:
    explicit SparseGrid(std::shared_ptr<const Content> content) : content_(std::move(content)) {}
    std::shared_ptr<const Content> content_;
};

}  // namespace razad
