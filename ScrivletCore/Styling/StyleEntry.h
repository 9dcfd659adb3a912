#pragma once

// The result unit of every styling pass: attributes to add over a range of the
// document text. Entries may overlap; in a list, a later entry wins where two set
// the same member over the same characters.

#include "ScrivletCore/Layout/TextAttributes.h"

#include <vector>

namespace scrivlet {

struct StyleEntry {
    TextRange range;
    TextAttributes attributes;
};

using StyleEntries = std::vector<StyleEntry>;

}  // namespace scrivlet
