/*
 * Checks that counting and cutting text go by whole grapheme clusters rather than UTF-16 units.
 */
#include "OrvelBramil/Agent/Browser/GraphemeText.h"

#include <gtest/gtest.h>

using namespace orvel;

TEST(GraphemeText, CountsAndCutsUserPerceivedCharacters) {
    const QString combining = QStringLiteral("e\u0301x");          // é as e + accent, then x
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80\xF0\x9F\x98\x80");  // two emoji, 4 units
    const QString family = QString::fromUtf8("\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7z");  // ZWJ sequence + z
    EXPECT_EQ(graphemeClusterCount(QString()), 0);
    EXPECT_EQ(graphemeClusterCount(combining), 2);
    EXPECT_EQ(graphemeClusterCount(emoji), 2);
    EXPECT_EQ(graphemeClusterCount(family), 2);
    EXPECT_EQ(graphemePrefix(combining, 1), QStringLiteral("e\u0301"));
    EXPECT_EQ(graphemePrefix(emoji, 1).size(), 2);
    // The family is one cluster of five units (2 + 1 + 2), so only the z goes.
    EXPECT_EQ(graphemePrefix(family, 1), family.left(family.size() - 1));
    // A limit beyond the two clusters present returns the text whole.
    EXPECT_EQ(graphemePrefix(combining, 5), combining);
    EXPECT_EQ(graphemePrefix(combining, 0), QString());
}
