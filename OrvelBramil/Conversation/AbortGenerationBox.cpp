/*
 * Numbers turns and keeps a locked high-water mark of aborted ones, which other threads can check.
 */
#include "OrvelBramil/Conversation/AbortGenerationBox.h"

#include <algorithm>

namespace orvel {

bool AbortGenerationBox::isAborted(std::uint64_t generation) const {
    std::lock_guard guard(lock_);
    // The mark starts at 0, so generation 0 always reads as aborted.
    return abortedGeneration_ >= generation;
}

std::uint64_t AbortGenerationBox::abortedGeneration() const {
    std::lock_guard guard(lock_);
    return abortedGeneration_;
}

void AbortGenerationBox::abortThrough(std::uint64_t generation) {
    std::lock_guard guard(lock_);
    abortedGeneration_ = std::max(abortedGeneration_, generation);
}

TurnGenerations::TurnGenerations() : box_(std::make_shared<AbortGenerationBox>()) {}

std::uint64_t TurnGenerations::begin() {
    ++current_;
    box_->abortThrough(current_ - 1);
    return current_;
}

void TurnGenerations::abandon() {
    const std::uint64_t stopped = current_;
    ++current_;
    // From 3, the mark becomes 3 and current_ 4; the next begin() returns 5.
    box_->abortThrough(stopped);
}

}  // namespace orvel
