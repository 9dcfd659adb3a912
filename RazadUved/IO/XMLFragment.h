#pragma once

#include "RazadUved/Model/Hashing.h"

#include <string>

namespace razad {

// One element of a package part kept verbatim so that a read and a write
// give it back: its name as written in the source ("extLst", "x14:slicerList")
// and its whole XML text, start tag to end tag.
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
