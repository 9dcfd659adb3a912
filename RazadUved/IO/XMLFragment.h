#pragma once

#include "RazadUved/Model/Hashing.h"

#include <string>

namespace razad {

// One element of a package part that the model does not hold, kept verbatim
// so that a round trip writes it back: the element's name and its whole XML
// text. The text is untrusted file content; writers put it back unchanged.
struct XMLFragment {
    std::string element;
    std::string xml;
    bool operator==(const XMLFragment&) const = default;
};

}  // namespace razad

template <>
struct std::hash<razad::XMLFragment> {
    std::size_t operator()(const razad::XMLFragment& f) const noexcept { return razad::hashing::all(f.element, f.xml); }
};
