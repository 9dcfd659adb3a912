#pragma once

#include <array>
#include <cstddef>
#include <vector>

namespace razad::formula {

// A last-in first-out work list for walking trees without recursion. The
// first few entries live inside the object, so walks over ordinary formulas
// allocate nothing; deeper walks spill into a vector.
template <typename T, std::size_t Inline = 32>
class WorkStack {
public:
    bool empty() const noexcept { return size_ == 0; }

    void push(T value) {
        if (size_ < Inline) inline_[size_] = value;
        else spill_.push_back(value);
        ++size_;
    }

    T pop() {
        --size_;
        if (size_ < Inline) return inline_[size_];
        T value = spill_.back();
        spill_.pop_back();
        return value;
    }

private:
    std::array<T, Inline> inline_;  // left uninitialised: only [0, size_) is read
    std::vector<T> spill_;
    std::size_t size_ = 0;
};

}  // namespace razad::formula
