#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// Hash feeding for the model's value types: equal values feed equal words.
// An optional feeds a presence marker before its value and a list its length
// before its elements, so that [a] + [b] and [a, b] feed different words;
// all() feeds a record's fields in declaration order.
namespace razad::hashing {

inline void combine(std::size_t& seed, std::size_t value) noexcept {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

// Reals compare numerically, so 0 and -0 must hash alike.
inline std::size_t ofDouble(double value) noexcept {
    if (value == 0) value = 0;
    return std::hash<double>{}(value);
}

template <typename T>
std::size_t of(const T& value);
template <typename T>
std::size_t of(const std::optional<T>& value);
template <typename T, typename A>
std::size_t of(const std::vector<T, A>& values);
template <typename K, typename V>
std::size_t of(const std::map<K, V>& values);

template <typename T>
std::size_t of(const T& value) {
    if constexpr (std::is_same_v<T, double>) return ofDouble(value);
    else return std::hash<T>{}(value);
}

template <typename T>
std::size_t of(const std::optional<T>& value) {
    std::size_t seed = value.has_value() ? 1 : 0;
    if (value) combine(seed, of(*value));
    return seed;
}

// Lists and maps feed their length first, so [a], [b] and [a, b] differ.
template <typename T, typename A>
std::size_t of(const std::vector<T, A>& values) {
    std::size_t seed = values.size();
    for (const auto& v : values) combine(seed, of(v));
    return seed;
}

template <typename K, typename V>
std::size_t of(const std::map<K, V>& values) {
    std::size_t seed = values.size();
    for (const auto& [k, v] : values) {
        combine(seed, of(k));
        combine(seed, of(v));
    }
    return seed;
}

template <typename... Ts>
std::size_t all(const Ts&... values) {
    std::size_t seed = 0;
    (combine(seed, of(values)), ...);
    return seed;
}

}  // namespace razad::hashing

// Declares std::hash for a model record whose .cpp defines the call operator.
#define RAZAD_DECLARE_HASH(Type)                                     \
    template <>                                                      \
    struct std::hash<razad::Type> {                                  \
        std::size_t operator()(const razad::Type& v) const noexcept; \
    };
