#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Text comparison for formula trees: two texts are equal when they are
// canonically equivalent (NFC of both agree), letter case included. ASCII
// texts take a byte comparison. Pure; thread-safe.
namespace razad::formula {

bool canonicallyEqual(std::string_view a, std::string_view b);
// Agrees with canonicallyEqual: equivalent texts hash alike.
std::size_t canonicalHash(std::string_view text);
// The canonically composed form (NFC) of valid UTF-8; ill-formed text unchanged.
std::string canonicalComposition(std::string_view text);

}  // namespace razad::formula
