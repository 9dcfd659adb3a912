#pragma once

#include <string>
#include <string_view>

// The library's name and version, stamped into the files it writes.
namespace razad::GridwellInfo {

inline constexpr std::string_view name = "Gridwell";
inline constexpr std::string_view version = "2.1.1";
inline constexpr std::string_view identifier = "Gridwell/2.1.1";

// The first two non-empty dot-separated pieces of a version ("4..0.1" gives "4.0").
std::string shortVersionOf(std::string_view version);
// "2.1".
std::string shortVersion();

}  // namespace razad::GridwellInfo
