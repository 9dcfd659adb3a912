#include "OrvelBramil/ChatInterface/LongText.h"
#include "OrvelBramil/Foundation/GraphemeText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace orvel;

namespace {

// A cut never falls inside a character (a surrogate pair, a letter with its
// combining marks, an emoji sequence), prefers a line break in the second
// half of the limit, and leaves a text that fits whole.
TEST(LongText, TheShownStartEndsAtALineBreakOrACharacterBoundary) {
    const QString emoji = QStringLiteral("\U0001F469\u200D\U0001F4BB");  // one character, five code units
    const struct {
        const char* name;
        QString text;
        qsizetype limit;
        qsizetype expected;  // -1: any character boundary within the limit
    } cases[] = {
        {"fits", QStringLiteral("short"), 10, 5},
        {"exactly fits", QStringLiteral("0123456789"), 10, 10},
        {"empty", QString(), 10, 0},
        {"line break in the second half", QStringLiteral("aaaaaa\nbbbbbbbbbb"), 10, 7},
        {"line break too early", QStringLiteral("aa\nbbbbbbbbbbbbbbbb"), 10, 10},
        {"no line break", QStringLiteral("x").repeated(30), 10, 10},
        {"surrogate pair across the limit", QStringLiteral("abcdefghi") + QStringLiteral("\U0001F600") + QStringLiteral("z"), 10, 9},
        {"emoji sequence across the limit", QStringLiteral("abcdefg") + emoji + QStringLiteral("zz"), 10, 7},
        {"combining marks across the limit", QStringLiteral("abcdefgh") + QStringLiteral("e\u0301\u0301\u0301") + QStringLiteral("z"), 10, 8},
        {"a first character longer than the limit", emoji + emoji, 3, 5},
        {"large, far from the start", QStringLiteral("word ").repeated(100000) + QStringLiteral("\U0001F600").repeated(1000), 400001, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype cut = LongText::shownLength(c.text, c.limit);
        if (c.expected >= 0) {
            EXPECT_EQ(cut, c.expected);
        } else {
            EXPECT_LE(cut, c.limit);
            EXPECT_GT(cut, c.limit - 8);
        }
        const std::vector<qsizetype> boundaries = graphemeBoundaries(c.text);
        EXPECT_TRUE(std::binary_search(boundaries.begin(), boundaries.end(), cut)) << cut;
    }
}

}  // namespace
