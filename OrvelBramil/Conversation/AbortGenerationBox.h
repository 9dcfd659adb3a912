#pragma once

// Plain C++ on purpose: the abort check runs on whatever thread the model request
// uses, and this file is also built alone under ThreadSanitizer.

#include <cstdint>
#include <memory>
#include <mutex>

namespace orvel {

// The highest aborted turn generation. Every generation at or below it counts as
// aborted; the number never decreases. Safe to use from any thread.
class AbortGenerationBox {
public:
    bool isAborted(std::uint64_t generation) const;
    std::uint64_t abortedGeneration() const;
    // Raises the aborted generation to `generation` unless it is already higher.
    void abortThrough(std::uint64_t generation);

private:
    mutable std::mutex lock_;
    std::uint64_t abortedGeneration_ = 0;
};

// The generation numbers of the streaming state. current() is touched by one
// thread only (the main thread); box() may be shared with any thread.
class TurnGenerations {
public:
    TurnGenerations();

    std::uint64_t current() const { return current_; }
    const std::shared_ptr<AbortGenerationBox>& box() const { return box_; }

    // A new turn: the number goes up by one (wrapping) and every earlier one
    // counts as aborted. Returns the new number.
    std::uint64_t begin();
    // No turn: the current number is aborted and replaced by the next one.
    void abandon();

private:
    std::uint64_t current_ = 0;
    std::shared_ptr<AbortGenerationBox> box_;
};

}  // namespace orvel
