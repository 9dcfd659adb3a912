#pragma once

#include "ScrivletCore/Document/TextRange.h"

#include <algorithm>
#include <array>
#include <initializer_list>

namespace scrivlet {

// The marker ranges of one token or inline node: at most five (a link or image with its
// attribute block), stored inline so that tokens are plain values that copy and
// move without allocating.
class MarkerRanges {
public:
    static constexpr qsizetype capacity = 5;
    using value_type = TextRange;
    using iterator = TextRange*;
    using const_iterator = const TextRange*;

    MarkerRanges() = default;
    MarkerRanges(std::initializer_list<TextRange> ranges) {
        for (const TextRange& r : ranges)
            append(r);
    }
    template <typename Iterator>
    MarkerRanges(Iterator first, Iterator last) {
        for (; first != last; ++first)
            append(*first);
    }

    // Ranges past the capacity are dropped (no token has more than five).
    void append(TextRange range) {
        if (count_ < capacity)
            ranges_[count_++] = range;
    }
    qsizetype size() const { return count_; }
    bool isEmpty() const { return count_ == 0; }
    const TextRange& operator[](qsizetype i) const { return ranges_[i]; }
    TextRange& operator[](qsizetype i) { return ranges_[i]; }
    const TextRange* begin() const { return ranges_.data(); }
    const TextRange* end() const { return ranges_.data() + count_; }
    TextRange* begin() { return ranges_.data(); }
    TextRange* end() { return ranges_.data() + count_; }

    friend bool operator==(const MarkerRanges& a, const MarkerRanges& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    std::array<TextRange, capacity> ranges_{};
    qsizetype count_ = 0;
};

}  // namespace scrivlet
