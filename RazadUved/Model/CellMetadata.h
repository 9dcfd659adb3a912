#pragma once

#include "RazadUved/Model/Hashing.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace razad {

// The cm and vm attribute texts of one xlsx cell, kept verbatim for round trips.
struct XLSXCellMetadata {
    std::optional<std::string> cell;   // cm
    std::optional<std::string> value;  // vm
    bool operator==(const XLSXCellMetadata&) const = default;
};

// Which read of a metadata part a table's indices refer to. Never makes the
// values holding it unequal: all identities compare equal and hash alike;
// only matches() tells them apart.
class MetadataSourceIdentity {
public:
    using UUID = std::array<std::uint8_t, 16>;

    MetadataSourceIdentity() = default;  // without identifier
    // A new random (version 4) identifier.
    static MetadataSourceIdentity fresh();

    const std::optional<UUID>& identifier() const { return identifier_; }
    // Both have an identifier and the two are equal.
    bool matches(const MetadataSourceIdentity& other) const {
        return identifier_ && other.identifier_ && *identifier_ == *other.identifier_;
    }

    bool operator==(const MetadataSourceIdentity&) const { return true; }

private:
    std::optional<UUID> identifier_;
};

}  // namespace razad

template <>
struct std::hash<razad::XLSXCellMetadata> {
    std::size_t operator()(const razad::XLSXCellMetadata& m) const noexcept { return razad::hashing::all(m.cell, m.value); }
};
template <>
struct std::hash<razad::MetadataSourceIdentity> {
    std::size_t operator()(const razad::MetadataSourceIdentity&) const noexcept { return 0; }
};
