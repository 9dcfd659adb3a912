#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace razad {

// The registry of holder handles (HolderRegistry.h): a holder's node takes
// one the first time a cell stores it and gives it back when it goes.
namespace holder_registry {
// Handles with this bit are of permanent holders, which copies never count.
inline constexpr std::uint32_t uncounted = std::uint32_t(1) << 31;
std::uint32_t take(std::uintptr_t word);
void giveBack(std::uint32_t handle) noexcept;
}  // namespace holder_registry

// A pointer to an immutable value that copies share, counted beside the
// value: one word where std::shared_ptr takes two, for the holders that
// every stored cell carries. Copying, comparing and dropping holders is safe
// from several threads at once. A permanent holder (see permanent()) is never
// counted, so the many cells that share one from several reading threads
// never write to a common counter.
template <typename T>
class SharedHolder {
public:
    SharedHolder() noexcept = default;
    SharedHolder(std::nullptr_t) noexcept {}

    // A new holder of T built from the arguments.
    template <typename... Args>
    static SharedHolder make(Args&&... args) {
        return SharedHolder(new Node(false, std::forward<Args>(args)...));
    }
    // A holder whose value lives until the process ends; for values built
    // once and shared process-wide.
    template <typename... Args>
    static SharedHolder permanent(Args&&... args) {
        return SharedHolder(new Node(true, std::forward<Args>(args)...));
    }

    SharedHolder(const SharedHolder& other) noexcept : node_(other.node_) { retain(); }
    SharedHolder(SharedHolder&& other) noexcept : node_(std::exchange(other.node_, nullptr)) {}
    SharedHolder& operator=(const SharedHolder& other) noexcept {
        SharedHolder copy(other);
        std::swap(node_, copy.node_);
        return *this;
    }
    SharedHolder& operator=(SharedHolder&& other) noexcept {
        SharedHolder taken(std::move(other));
        std::swap(node_, taken.node_);
        return *this;
    }
    ~SharedHolder() { release(); }

    // The value, or null for an empty holder.
    const T* get() const noexcept { return node_ ? &node_->value : nullptr; }
    const T& operator*() const noexcept { return node_->value; }
    const T* operator->() const noexcept { return &node_->value; }
    explicit operator bool() const noexcept { return node_ != nullptr; }

    // For an owner that packs a holder into one word beside a tag in its
    // lowest bit (a node is aligned to at least 8 bytes): the node as a word,
    // taking over this holder's count, and a holder taking it back.
    static std::uintptr_t toWord(SharedHolder holder) noexcept {
        return reinterpret_cast<std::uintptr_t>(std::exchange(holder.node_, nullptr));
    }
    static SharedHolder fromWord(std::uintptr_t word) noexcept { return SharedHolder(reinterpret_cast<Node*>(word)); }
    // The value behind a word from toWord(), read without counting.
    static const T& valueAt(std::uintptr_t word) noexcept { return reinterpret_cast<const Node*>(word)->value; }
    // One more owner of a word from toWord().
    static void retainWord(std::uintptr_t word) noexcept {
        const Node* node = reinterpret_cast<const Node*>(word);
        if (!node->permanent) node->count.fetch_add(1, std::memory_order_relaxed);
    }

    // The node's handle in the holder registry, whose entry holds the
    // node's word with `tag` (the same tag every time); taken on the first
    // call, the same ever after, given back when the last holder goes. It
    // has the uncounted bit when the holder is permanent. Null holders have
    // none: not to be called on them.
    std::uint32_t handle(std::uintptr_t tag = 0) const {
        std::uint32_t held = node_->handle.load(std::memory_order_acquire);
        if (held) return held;
        // Several threads may store one holder's first cells at once: one
        // handle wins, the others go back.
        const std::uint32_t taken = holder_registry::take(reinterpret_cast<std::uintptr_t>(node_) | tag) |
                                    (node_->permanent ? holder_registry::uncounted : 0);
        if (node_->handle.compare_exchange_strong(held, taken, std::memory_order_acq_rel)) return taken;
        holder_registry::giveBack(taken & ~holder_registry::uncounted);
        return held;
    }

    // The very same value (not equal contents).
    friend bool operator==(const SharedHolder& a, const SharedHolder& b) noexcept { return a.node_ == b.node_; }
    friend bool operator==(const SharedHolder& a, std::nullptr_t) noexcept { return a.node_ == nullptr; }

private:
    struct Node {
        template <typename... Args>
        explicit Node(bool lasting, Args&&... args) : permanent(lasting), value(std::forward<Args>(args)...) {}
        mutable std::atomic<std::size_t> count{1};
        const bool permanent;
        mutable std::atomic<std::uint32_t> handle{0};  // in the room `permanent` leaves
        const T value;
    };

    explicit SharedHolder(Node* node) noexcept : node_(node) {}
    void retain() const noexcept {
        if (node_ && !node_->permanent) node_->count.fetch_add(1, std::memory_order_relaxed);
    }
    void release() noexcept {
        if (!node_ || node_->permanent) return;
        if (node_->count.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
        if (const std::uint32_t held = node_->handle.load(std::memory_order_relaxed)) holder_registry::giveBack(held);
        delete node_;
    }

    Node* node_ = nullptr;
};

}  // namespace razad
