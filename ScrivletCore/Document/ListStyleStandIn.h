#pragma once

// Stand-in for the list settings of the editor configuration, until the editor's
// configuration type exists: only the fields the typing rules read, with the
// configuration's default values. Replace with MarkdownEditorConfiguration::lists.

namespace scrivlet {

struct ListStyle {
    bool helpersEnabled = true;         // Tab nesting and Return continuation
    bool autoClosePairsEnabled = true;  // closing brackets typed with their opener
    int maximumNestingLevel = 3;        // deepest level Tab may nest to
    double indentPerLevel = 27.5;
    double extraLineHeight = 2;
};

}  // namespace scrivlet
