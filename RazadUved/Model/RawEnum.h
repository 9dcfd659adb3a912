#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

// Enumerations whose cases carry the words of the file format. Each enum
// specialises EnumNames with its raw strings in declaration order; reading a
// case from text is an exact, case-sensitive match.
namespace razad {

template <typename E>
struct EnumNames;

template <typename E>
constexpr std::string_view rawValue(E value) {
    return EnumNames<E>::values[static_cast<std::size_t>(value)];
}

template <typename E>
constexpr std::optional<E> fromRawValue(std::string_view raw) {
    const auto& names = EnumNames<E>::values;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == raw) return static_cast<E>(i);
    return std::nullopt;
}

template <typename E>
constexpr auto allCases() {
    std::array<E, EnumNames<E>::values.size()> out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<E>(i);
    return out;
}

}  // namespace razad
