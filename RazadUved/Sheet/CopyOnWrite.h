#pragma once

#include <atomic>
#include <memory>
#include <utility>

namespace razad {

// True when `holder` is the value's only owner, so the value may change in
// place. The fence orders that change after the last read of every owner
// that let go of it on another thread.
template <typename T>
bool isSoleOwner(const std::shared_ptr<T>& holder) noexcept {
    if (holder.use_count() != 1) return false;
    std::atomic_thread_fence(std::memory_order_acquire);
    return true;
}

// A value held behind a shared pointer: copies share it, and the first
// change through a copy that is not the only owner copies the value first.
// Reading is safe from several threads; changing is for the one holder.
template <typename T>
class CopyOnWrite {
public:
    explicit CopyOnWrite(T value) : held_(std::make_shared<T>(std::move(value))) {}

    const T& operator*() const noexcept { return *held_; }
    const T* operator->() const noexcept { return held_.get(); }
    // The value, made this holder's own.
    T& write() {
        if (!isSoleOwner(held_)) held_ = std::make_shared<T>(std::as_const(*held_));
        return *held_;
    }
    // Both hold the very same value (a cheap "unchanged" test).
    bool sharesValueWith(const CopyOnWrite& other) const noexcept { return held_ == other.held_; }

private:
    std::shared_ptr<T> held_;
};

}  // namespace razad
