#pragma once

#include "RazadUved/Container/ByteSource.h"

namespace razad {

// A byte source over bytes someone else owns, so that probing a buffer the
// caller already holds copies nothing. The bytes must outlive the source and
// every archive opened over it; the probes release both before they return.
class BorrowedByteSource final : public ByteSource {
public:
    explicit BorrowedByteSource(ByteView bytes) noexcept : bytes_(bytes) {}
    std::int64_t count() const noexcept override { return static_cast<std::int64_t>(bytes_.size()); }

protected:
    void visitBytes(std::int64_t lo, std::int64_t hi, const Visitor& visitor) const override {
        checkRange(lo, hi);
        visitor(bytes_.subspan(static_cast<std::size_t>(lo), static_cast<std::size_t>(hi - lo)));
    }

private:
    ByteView bytes_;
};

}  // namespace razad
