/*
 * Checks that text is counted and cut by whole grapheme clusters, so an accent, an emoji sequence
 * or a flag is not split. The smaller tests compare counts, prefixes, suffixes and offsets with
 * values worked out by hand, many of them on the shared kMixed. The last test takes
 * graphemeBoundaries, which the offset test pins for kMixed and for empty text, as its reference
 * for graphemeSuffixStart on long and mixed texts.
 */
#include "OrvelBramil/Foundation/GraphemeText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

namespace orvel {
namespace {

// "e" + combining acute, a family emoji (ZWJ sequence), a flag (two regional
// indicators), a plain letter: four clusters in 1+1 + 11 + 4 + 1 units.
const QString kMixed = QStringLiteral("e\u0301") + QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466")
                       + QString::fromUtf8("\U0001F1E9\U0001F1EA") + QStringLiteral("x");

TEST(GraphemeText, CountsClustersNotCodeUnits) {
    EXPECT_EQ(graphemeClusterCount(u""), 0);
    EXPECT_EQ(graphemeClusterCount(u"abc"), 3);
    EXPECT_EQ(kMixed.size(), 2 + 11 + 4 + 1);
    EXPECT_EQ(graphemeClusterCount(kMixed), 4);
    EXPECT_EQ(graphemeClusterCount(u"a\r\nb"), 3);  // CR LF is one cluster
}

TEST(GraphemeText, SurrogatePairsAndSequencesCountOnce) {
    const QString combining = QStringLiteral("e\u0301x");
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80\xF0\x9F\x98\x80");  // two emoji, 4 units
    // Woman, joiner, girl and "z" take 2 + 1 + 2 + 1 = 6 units, so the first cluster is the
    // leftmost 5. The "z" is no hex digit, so the \xA7 escape before it ends where it should.
    const QString family = QString::fromUtf8("\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7z");
    EXPECT_EQ(graphemeClusterCount(combining), 2);
    EXPECT_EQ(graphemeClusterCount(emoji), 2);
    EXPECT_EQ(graphemeClusterCount(family), 2);
    EXPECT_EQ(graphemePrefix(emoji, 1).size(), 2);
    EXPECT_EQ(graphemePrefix(family, 1), family.left(family.size() - 1));
    EXPECT_EQ(graphemePrefix(combining, 5), combining);
}

TEST(GraphemeText, RegionalIndicatorsPairIntoFlags) {
    const QString de = QString::fromUtf8("\U0001F1E9\U0001F1EA");
    const QString single = QString::fromUtf8("\U0001F1FA");
    EXPECT_EQ(graphemeClusterCount(de), 1);
    // Four indicators in a row pair from the start, two and two, so the second flag begins at unit
    // 4.
    EXPECT_EQ(graphemeClusterCount(de + de), 2);
    EXPECT_EQ(graphemeClusterCount(de + single), 2);       // a lone third indicator stands alone
    EXPECT_EQ(graphemeClusterCount(QStringLiteral("a") + de + QStringLiteral("b")), 3);
    EXPECT_EQ(graphemeOffset(de + de, 1), 4);
    // Pairing from the end would join the last two indicators and return 4 units; the pairs
    // counted from the start leave the third one alone.
    EXPECT_EQ(graphemeSuffix(de + single, 1), single);
}

TEST(GraphemeText, CutsKeepClustersWhole) {
    struct Case { qsizetype count; QString prefix; QString suffix; };
    // These slices follow the layout of kMixed: the accented letter fills units 0 to 1, the family
    // 2 to 12, the flag 13 to 16 and "x" unit 17. A change to kMixed must move them too.
    const QString family = kMixed.mid(2, 11);
    const QString flag = kMixed.mid(13, 4);
    const Case cases[] = {
        {0, QString(), QString()},
        {1, QStringLiteral("e\u0301"), QStringLiteral("x")},
        {2, QStringLiteral("e\u0301") + family, flag + QStringLiteral("x")},
        {4, kMixed, kMixed},
        {9, kMixed, kMixed},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(graphemePrefix(kMixed, c.count), c.prefix) << "count " << c.count;
        EXPECT_EQ(graphemeSuffix(kMixed, c.count), c.suffix) << "count " << c.count;
    }
}

TEST(GraphemeText, OffsetOfClusterStart) {
    EXPECT_EQ(graphemeOffset(kMixed, 0), 0);
    EXPECT_EQ(graphemeOffset(kMixed, 1), 2);
    EXPECT_EQ(graphemeOffset(kMixed, 2), 13);
    EXPECT_EQ(graphemeOffset(kMixed, 3), 17);
    EXPECT_EQ(graphemeOffset(kMixed, 4), kMixed.size());
    // An index at or past the number of clusters gives the size of the text, so a caller can use
    // the result as a cut position.
    EXPECT_EQ(graphemeOffset(kMixed, 50), kMixed.size());
    EXPECT_EQ(graphemeOffset(u"", 3), 0);
    // The list holds one more entry than there are clusters, because the end of the text is
    // included; empty text still has its single 0.
    EXPECT_EQ(graphemeBoundaries(kMixed), (std::vector<qsizetype>{0, 2, 13, 17, 18}));
    EXPECT_EQ(graphemeBoundaries(u""), (std::vector<qsizetype>{0}));
}

// The end found from the end agrees with the clusters counted from the start,
// wherever its window begins: among combining marks, inside an emoji sequence,
// in a run of flags of either parity, or in a surrogate pair.
TEST(GraphemeText, TheEndFoundFromTheEndIsTheEndCountedFromTheStart) {
    const QString family = kMixed.mid(2, 11);
    const QString flag = kMixed.mid(13, 4);
    // One cluster of 301 units, long enough that a short look back from the end meets nothing but
    // marks.
    const QString marks = QStringLiteral("e") + QString(300, QChar(0x0301));
    const QString single = QString::fromUtf8("\U0001F1FA");
    const QString pieces[] = {QStringLiteral("a"), QStringLiteral("\r\n"), QStringLiteral("e\u0301"), family, flag,
                              marks, single, QString::fromUtf8("\U0001F600"), QStringLiteral("\u1100\u1161\u11A8")};
    std::vector<QString> texts = {QString(), QStringLiteral("abc"), kMixed, flag.repeated(200),
                                  single + flag.repeated(200), marks.repeated(3), family.repeated(100)};
    // Seeded mixtures of every piece.
    quint32 seed = 7;
    for (int t = 0; t < 40; ++t) {
        QString text;
        for (int i = 0; i < 30 + t * 7; ++i) {
            // Unsigned arithmetic wraps, so the sequence is the same on each run. The index comes
            // from the upper half because the low bits of such a generator repeat after few steps.
            seed = seed * 1103515245 + 12345;
            text += pieces[(seed >> 16) % std::size(pieces)];
        }
        texts.push_back(text);
    }
    for (const QString& text : texts) {
        // Neighbouring pieces may merge, as a lone indicator does with the flag after it, so the
        // expected clusters are taken from the finished text and not from the number of pieces.
        const std::vector<qsizetype> ends = graphemeBoundaries(text);
        const qsizetype total = qsizetype(ends.size()) - 1;
        for (const qsizetype count : {qsizetype(0), qsizetype(1), qsizetype(2), qsizetype(5), qsizetype(31), total - 1,
                                      total, total + 1}) {
            // Empty text has a total of 0, which makes total - 1 negative.
            if (count < 0)
                continue;
            qsizetype taken = -1;
            const qsizetype start = graphemeSuffixStart(text, count, &taken);
            const qsizetype expectedTaken = std::min(count, total);
            ASSERT_EQ(taken, expectedTaken) << "count " << count << " of " << total;
            // For kMixed and a count of 2, total is 4 and ends[2] is 13, where the flag starts. A
            // count past the total is cut to it, which gives ends[0], the whole text.
            ASSERT_EQ(start, count <= 0 ? text.size() : ends[std::size_t(total - expectedTaken)])
                << "count " << count << " of " << total;
            ASSERT_EQ(graphemeSuffix(text, count), text.mid(start));
        }
    }
}

}  // namespace
}  // namespace orvel
