#pragma once

#include "ScrivletCore/Document/CompactRange.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <limits>

namespace scrivlet {

// The marker ranges of one token or inline node: at most five (a link or image with its
// attribute block), stored inline so that tokens are plain values that copy and
// move without allocating. The slots in use come first, then unused slots marked by
// a length no range has, so that no count takes room beside them (tokens are held
// by the million).
class MarkerRanges {
public:
    static constexpr qsizetype capacity = 5;
    using value_type = CompactRange;
    using iterator = CompactRange*;
    using const_iterator = const CompactRange*;

    MarkerRanges() noexcept { ranges_.fill(unused); }
    MarkerRanges(std::initializer_list<CompactRange> ranges) : MarkerRanges() {
        for (const CompactRange& r : ranges)
            append(r);
    }
    template <typename Iterator>
    MarkerRanges(Iterator first, Iterator last) : MarkerRanges() {
        for (; first != last; ++first)
            append(*first);
    }

    // Ranges past the capacity are dropped (no token has more than five).
    void append(CompactRange range) {
        const qsizetype n = size();
        if (n < capacity)
            ranges_[n] = range;
    }
    qsizetype size() const {
        qsizetype n = 0;
        while (n < capacity && ranges_[n].length != unusedLength)
            ++n;
        return n;
    }
    bool isEmpty() const { return ranges_[0].length == unusedLength; }
    const CompactRange& operator[](qsizetype i) const { return ranges_[i]; }
    CompactRange& operator[](qsizetype i) { return ranges_[i]; }
    const CompactRange* begin() const { return ranges_.data(); }
    const CompactRange* end() const { return ranges_.data() + size(); }
    CompactRange* begin() { return ranges_.data(); }
    CompactRange* end() { return ranges_.data() + size(); }

    friend bool operator==(const MarkerRanges& a, const MarkerRanges& b) { return a.ranges_ == b.ranges_; }

private:
    static constexpr qint32 unusedLength = std::numeric_limits<qint32>::min();
    static constexpr CompactRange unused{0, unusedLength};
    std::array<CompactRange, capacity> ranges_;
};

static_assert(sizeof(MarkerRanges) == MarkerRanges::capacity * sizeof(CompactRange));

}  // namespace scrivlet
