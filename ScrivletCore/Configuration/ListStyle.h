#pragma once

namespace scrivlet {

// How lists are drawn and typed: the styling reads the indents, the typing
// rules read the helpers switch, the nesting limit and the pair closing.
struct ListStyle {
    bool helpersEnabled = true;         // hanging indents, bullets, Tab nesting and Return continuation
    bool autoClosePairsEnabled = true;  // closing brackets typed with their opener
    double indentPerLevel = 27.5;
    int maximumNestingLevel = 3;  // deepest level Tab may nest to
    double extraLineHeight = 2;

    bool operator==(const ListStyle&) const = default;
};

}  // namespace scrivlet
