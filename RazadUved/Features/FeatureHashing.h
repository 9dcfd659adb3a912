#pragma once

#include "RazadUved/Model/Hashing.h"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Hash feeding for the feature records, on top of the model's: an optional
// feeds a presence marker before its value and a list its length before its
// elements, so that [a] + [b] and [a, b] feed different words.
namespace razad::hashing {

// All declared first, so that nested forms (an optional list) find each other.
template <typename T>
std::size_t ofField(const T& value);
template <typename T>
std::size_t ofField(const std::optional<T>& value);
template <typename T, typename A>
std::size_t ofField(const std::vector<T, A>& list);
template <typename K, typename V>
std::size_t ofField(const std::map<K, V>& map);

template <typename T>
std::size_t ofField(const std::optional<T>& value) {
    std::size_t seed = value ? 1 : 0;
    if (value) combine(seed, ofField(*value));
    return seed;
}

template <typename T, typename A>
std::size_t ofField(const std::vector<T, A>& list) {
    std::size_t seed = list.size();
    for (const auto& element : list) combine(seed, ofField(element));
    return seed;
}

template <typename K, typename V>
std::size_t ofField(const std::map<K, V>& map) {
    std::size_t seed = map.size();
    for (const auto& [key, value] : map) {
        combine(seed, ofField(key));
        combine(seed, ofField(value));
    }
    return seed;
}

template <typename T>
std::size_t ofField(const T& value) {
    return of(value);
}

// Every field in declaration order.
template <typename... Ts>
std::size_t fields(const Ts&... values) {
    std::size_t seed = 0;
    (combine(seed, ofField(values)), ...);
    return seed;
}

}  // namespace razad::hashing
