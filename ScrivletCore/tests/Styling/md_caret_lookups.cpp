// The caret lookups of bullets, task boxes and rules.

#include "ScrivletCore/Styling/MarkdownStyler.h"

#include <gtest/gtest.h>

using namespace scrivlet;

namespace {

using Lookup = std::optional<TextRange> (*)(qsizetype, const QString&);

// One lookup and its answer. The location may lie before or past the text, and an empty `expected`
// means that nothing is found there.
struct Case {
    const char* name;
    QString text;
    qsizetype location;
    std::optional<TextRange> expected;
};

// A failed row prints its name and the remaining rows still run.
void check(Lookup lookup, const QList<Case>& cases) {
    for (const Case& c : cases)
        EXPECT_EQ(lookup(c.location, c.text), c.expected) << c.name;
}

// The range holds the marker and all blanks after it, but not the indentation: in "x\n  *   item"
// the star at 4 and three blanks give {4, 4}. The end is exclusive, so location 2 finds nothing in
// "- ". Task lines are left to the checkbox lookup.
TEST(CaretLookups, BulletMarkers) {
    check(MarkdownStyler::bulletMarkerRange,
          {
              {"on the hyphen", "- word", 0, TextRange{0, 2}},
              {"on the space", "- word", 1, TextRange{0, 2}},
              {"on the word", "- word", 2, std::nullopt},
              {"star and three spaces, indented", "x\n  *   item", 5, TextRange{4, 4}},
              {"unchecked task", "- [ ] task", 0, std::nullopt},
              {"checked task", "- [x] task", 1, std::nullopt},
              {"past the end", "- word", 40, std::nullopt},
              {"at the end", "- ", 2, std::nullopt},
              {"no space", "-word", 0, std::nullopt},
              {"ordered", "1. one", 0, std::nullopt},
              {"negative location", "- word", -3, std::nullopt},
          });
}

// The range runs from the marker to the closing bracket, and here its end counts: {2, 5} answers
// to location 7 but not to 8. A location past the text is drawn back to its end, so 99 becomes 9
// in "x\n- [ ] a", beyond the box that ends at 7.
TEST(CaretLookups, TaskCheckboxes) {
    check(MarkdownStyler::taskCheckboxRange,
          {
              {"box at the line end", "- [ ]", 0, std::nullopt},
              {"box then text", "- [ ] task", 0, TextRange{0, 5}},
              {"indented, on the indentation", "  - [x] done", 0, std::nullopt},
              {"indented, on the marker", "  - [x] done", 2, TextRange{2, 5}},
              {"right after the box", "  - [x] done", 7, TextRange{2, 5}},
              {"one further", "  - [x] done", 8, std::nullopt},
              {"ordered with a dot", "12. [ ] a", 1, TextRange{0, 7}},
              {"ordered with a parenthesis", "12) [ ] a", 1, std::nullopt},
              {"bullet dot", "• [X] a", 0, TextRange{0, 5}},
              {"no blank before the box", "-[ ] a", 0, std::nullopt},
              {"other character in the box", "- [o] a", 0, std::nullopt},
              {"second line", "text\n- [ ] a\n", 6, TextRange{5, 5}},
              {"far past the end is the last line", "x\n- [ ] a", 99, std::nullopt},
          });
}

// The range is the whole line with its break, so "---\n" at 2 gives {2, 4}, and a last line
// without a break is one shorter. Only the line itself is looked at, which is why a frontmatter
// delimiter counts as a rule.
TEST(CaretLookups, ThematicBreaks) {
    check(MarkdownStyler::thematicBreakRange,
          {
              {"hyphens", "a\n---\nb", 3, TextRange{2, 4}},
              {"stars with blanks", "  ***  \n", 0, TextRange{0, 8}},
              {"underscores", "___", 1, TextRange{0, 3}},
              {"spaced hyphens", "- - -\n", 0, std::nullopt},
              {"two hyphens", "--\n", 0, std::nullopt},
              {"mixed", "-*-\n", 0, std::nullopt},
              {"frontmatter delimiter", "---\ntitle: x\n---\n", 0, TextRange{0, 4}},
              {"past the end looks at the last line", "x\n***", 50, TextRange{2, 3}},
          });
    // An invalid pattern matches nothing, which the rows that expect no range could not tell from
    // a right answer.
    EXPECT_TRUE(MarkdownStyler::taskCheckboxRegex().isValid());
}

}  // namespace
