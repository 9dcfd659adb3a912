// Text widths through the shared cache: keys, sharing, bounds and threads.

#include "ScrivletCore/Platform/MarkdownPlatform.h"
#include "ScrivletCore/Services/TextMeasuring.h"

#include <QFontMetricsF>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace scrivlet;

namespace {

// Checks text measuring against Qt's own font metrics and checks the cache behind it. A
// measurement builds a key from face, size and text, and the width is kept under that key. The
// tests that count entries in the shared cache clear it first, since it carries over from test to
// test; the eviction order is checked on a small cache of its own.
QFont sans(double points) { return MarkdownPlatform::font(QStringLiteral("DejaVu Sans"), points); }

TEST(TextMeasuring, KeyIsFaceSizeAndText) {
    EXPECT_EQ(measuredTextWidthKey(QStringLiteral("Hello"), sans(13)), QStringLiteral("DejaVu Sans|13.0|Hello"));
    // The text comes last and is not escaped, so a bar inside it does not disturb the face and
    // size before it.
    EXPECT_EQ(measuredTextWidthKey(QStringLiteral("a|b"), sans(12.5)), QStringLiteral("DejaVu Sans|12.5|a|b"));
    EXPECT_EQ(measuredTextWidthKey(QString(), sans(13)), QStringLiteral("DejaVu Sans|13.0|"));
    QFont bold = sans(13);
    bold.setBold(true);
    // Weight belongs to the face, so bold and regular must not share a width.
    EXPECT_NE(measuredTextWidthKey(QStringLiteral("x"), bold), measuredTextWidthKey(QStringLiteral("x"), sans(13)));
}

TEST(TextMeasuring, SameFaceAndSizeShareEntriesAndSizesDoNot) {
    TextWidthCache::shared().clear();
    const double width = measuredTextWidth(QStringLiteral("Markers"), sans(13));
    EXPECT_NEAR(width, QFontMetricsF(sans(13)).horizontalAdvance(QStringLiteral("Markers")), 1e-9);
    EXPECT_GT(width, 0);
    measuredTextWidth(QStringLiteral("Markers"), sans(13));
    EXPECT_EQ(TextWidthCache::shared().count(), 1);
    measuredTextWidth(QStringLiteral("Markers"), sans(13.5));
    EXPECT_EQ(TextWidthCache::shared().count(), 2);
    EXPECT_EQ(measuredTextWidth(QString(), sans(13)), 0);
    // An empty text has width 0 and is cached like any other, under a key that ends in the bar.
    EXPECT_TRUE(TextWidthCache::shared().find(QStringLiteral("DejaVu Sans|13.0|")).has_value());
}

TEST(TextMeasuring, CacheStaysWithinItsEntryAndByteBounds) {
    TextWidthCache& cache = TextWidthCache::shared();
    cache.clear();
    for (int i = 0; i < 10000; ++i)
        measuredTextWidth(QString::number(i), sans(13));
    EXPECT_EQ(cache.count(), TextWidthCache::defaultMaxEntries);
    EXPECT_LE(cache.bytes(), TextWidthCache::defaultMaxBytes);
    // The oldest went first.
    EXPECT_FALSE(cache.find(measuredTextWidthKey(QStringLiteral("0"), sans(13))).has_value());
    EXPECT_TRUE(cache.find(measuredTextWidthKey(QStringLiteral("9999"), sans(13))).has_value());

    // Long texts are measured like any other, but their keys cannot grow the cache
    // past its byte bound, and one larger than the bound is not kept at all.
    for (int i = 0; i < 50; ++i)
        measuredTextWidth(QString(40000, QChar(u'a' + i % 26)) + QString::number(i), sans(13));
    EXPECT_LE(cache.bytes(), TextWidthCache::defaultMaxBytes);
    // A QString takes two bytes per character, so this text alone needs at least four times the
    // byte bound.
    const QString huge(2 * TextWidthCache::defaultMaxBytes, u'w');
    EXPECT_GT(measuredTextWidth(huge, sans(13)), 0);
    EXPECT_FALSE(cache.find(measuredTextWidthKey(huge, sans(13))).has_value());
    EXPECT_LE(cache.bytes(), TextWidthCache::defaultMaxBytes);
}

TEST(TextMeasuring, RecentlyUsedEntriesSurviveEviction) {
    // Room for three entries with a generous byte bound, so the entry count alone decides what is
    // evicted.
    TextWidthCache cache(3, 1 << 20);
    cache.insert(QStringLiteral("a"), 1);
    cache.insert(QStringLiteral("b"), 2);
    cache.insert(QStringLiteral("c"), 3);
    // Finding an entry also renews it. The order from oldest turns from a, b, c into b, c, a, so
    // inserting d evicts b.
    EXPECT_EQ(cache.find(QStringLiteral("a")), 1.0);
    cache.insert(QStringLiteral("d"), 4);
    EXPECT_TRUE(cache.find(QStringLiteral("a")).has_value());
    EXPECT_FALSE(cache.find(QStringLiteral("b")).has_value());
    EXPECT_EQ(cache.count(), 3);
    // Inserting a known key replaces its value and evicts nothing.
    cache.insert(QStringLiteral("a"), 10);
    EXPECT_EQ(cache.find(QStringLiteral("a")), 10.0);
    EXPECT_EQ(cache.count(), 3);
}

// Four threads measuring overlapping texts at once get the widths one thread gets.
TEST(TextMeasuring, ThreadsShareTheCacheSafely) {
    TextWidthCache::shared().clear();
    const QFont font = sans(13);
    QList<double> expected;
    for (int i = 0; i < 600; ++i)
        expected.append(QFontMetricsF(font).horizontalAdvance(QStringLiteral("w") + QString::number(i % 300)));
    std::vector<std::thread> threads;
    // One slot per thread, sized up front, so the threads count without a lock and the results are
    // read after joining.
    std::vector<int> mismatches(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 5; ++round) {
                for (int i = 0; i < 600; ++i) {
                    // Each thread walks with its own stride and a shifted start: for t = 1, round
                    // = 2 and i = 299, k is 600 % 600 = 0. Thread 0 has stride 1 and covers all
                    // 600 indices.
                    const int k = (i * (t + 1) + round) % 600;
                    if (measuredTextWidth(QStringLiteral("w") + QString::number(k % 300), font) != expected[k])
                        ++mismatches[t];
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
    // The 600 indices name 300 different texts, since k % 300 folds them in two.
    EXPECT_EQ(TextWidthCache::shared().count(), 300);
}

}  // namespace
