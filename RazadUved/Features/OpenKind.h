#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace razad {

// A kind that must admit texts the library does not name (a chart kind found
// in a file from a newer producer): one text, fixed at construction, that
// survives unchanged. Equality, hashing and the printed form are the text's.
// Each kind derives from this with itself as the parameter and names its
// known texts as static functions.
template <typename Derived>
class OpenKind {
public:
    explicit OpenKind(std::string rawValue) : rawValue_(std::move(rawValue)) {}

    const std::string& rawValue() const { return rawValue_; }
    const std::string& description() const { return rawValue_; }

    friend bool operator==(const Derived& a, const Derived& b) { return a.rawValue_ == b.rawValue_; }

private:
    std::string rawValue_;
};

template <typename Kind>
struct OpenKindHash {
    std::size_t operator()(const Kind& kind) const noexcept { return std::hash<std::string>{}(kind.rawValue()); }
};

}  // namespace razad
