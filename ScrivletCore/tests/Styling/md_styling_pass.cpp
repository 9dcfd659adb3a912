// The styling pass: base style, scope handling, flattening, applying entries to
// the storage (naive and indexed), both roads, and the shared entry builders.

#include "StylingTestSupport.h"

#include "ScrivletCore/Styling/TokenRanges.h"

#include <QFontMetricsF>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

using namespace scrivlet;
using namespace scrivlet::styletest;

namespace {

// Tests the styling pass from its parts up to whole documents. The first tests cover base style,
// scope cleaning, flattening and the writing of entries into a storage; the later ones drive
// DocumentView, where restyle() without ranges takes the whole-document road and restyle() with
// ranges the incremental one. Several compare two ways to the same result, such as both roads, or
// an index against a plain scan. The helper colour() builds attributes holding just a foreground
// colour, so a run can be recognised by its colour.
TextAttributes colour(const QColor& c) {
    TextAttributes a;
    a.foregroundColor = MarkdownColor(c);
    return a;
}

TEST(StylingPass, BaseFontAndParagraphStyle) {
    const MarkdownEditorConfiguration config = MarkdownEditorConfiguration::defaults();
    const MarkdownStyler::BaseStyle base = MarkdownStyler::baseFontAndParagraphStyle(QStringLiteral("system"), config, 14);
    const QFontMetricsF metrics(base.font);
    const double h = metrics.ascent() + metrics.descent() + metrics.leading();
    EXPECT_DOUBLE_EQ(MarkdownPlatform::pointSize(base.font), 14);
    // The line height counts the leading too and is rounded up before 2 is added; the paragraph
    // spacing is 0.3 of the unrounded height, rounded up by itself.
    EXPECT_DOUBLE_EQ(base.paragraphStyle->minimumLineHeight, std::ceil(h) + 2);
    EXPECT_DOUBLE_EQ(base.paragraphStyle->maximumLineHeight, 0);
    EXPECT_DOUBLE_EQ(base.paragraphStyle->paragraphSpacing, std::ceil(h * 0.3));
    EXPECT_DOUBLE_EQ(base.paragraphStyle->paragraphSpacingBefore, 0);
    EXPECT_DOUBLE_EQ(base.paragraphStyle->defaultTabInterval, 0);
    // The stops are evenly spaced, so the last of the 24 stands at 24 × 27.5 = 660.
    ASSERT_EQ(base.paragraphStyle->tabStops.size(), 24);
    EXPECT_DOUBLE_EQ(base.paragraphStyle->tabStops.front(), 27.5);
    EXPECT_DOUBLE_EQ(base.paragraphStyle->tabStops.back(), 24 * 27.5);

    MarkdownEditorConfiguration source = config;
    source.renderingMode = RenderingMode::source;
    const QFont mono = MarkdownStyler::baseFontAndParagraphStyle(QStringLiteral("system"), source, 14).font;
    EXPECT_TRUE(mono.fixedPitch());
    EXPECT_DOUBLE_EQ(MarkdownPlatform::pointSize(mono), 13);  // round(14 × 0.92)
    // A font named for source mode replaces the fixed-pitch default, even though "system" is still
    // passed in.
    source.source.fontName = QStringLiteral("DejaVu Serif");
    EXPECT_EQ(MarkdownStyler::baseFontAndParagraphStyle(QStringLiteral("system"), source, 14).font.family(),
              QStringLiteral("DejaVu Serif"));

    const TextAttributes attributes = MarkdownStyler::baseAttributes(base.font, base.paragraphStyle, config.theme);
    TextAttributes expected;
    expected.font = base.font;
    expected.foregroundColor = config.theme.bodyText;
    expected.paragraphStyle = base.paragraphStyle;
    EXPECT_TRUE(attributes == expected);
}

TEST(StylingPass, ScopeRangesAndBounds) {
    const TextRange none{TextRange::notFound, 3};
    // Ranges that are not found, empty or negative in length go, as does the second {4, 2}. The
    // rest keep their given order and are not sorted.
    EXPECT_EQ(MarkdownStyler::validScopeRanges({{4, 2}, none, {1, 0}, {2, -1}, {4, 2}, {0, 1}}),
              (QList<TextRange>{{4, 2}, {0, 1}}));
    EXPECT_EQ(MarkdownStyler::scopeBounds({}, 10), std::nullopt);
    // The bounds run from the lowest start to the highest end, here 1 to 6, and ignore the range
    // that was not found. Below, {8, 9} is cut at the text length of 10, and a range starting
    // beyond it leaves no bounds.
    EXPECT_EQ(MarkdownStyler::scopeBounds({{4, 2}, {1, 1}, none}, 10), TextRange(1, 5));
    EXPECT_EQ(MarkdownStyler::scopeBounds({{8, 9}}, 10), TextRange(8, 2));
    EXPECT_EQ(MarkdownStyler::scopeBounds({{12, 2}}, 10), std::nullopt);
}

TEST(StylingPass, FlattenMergesAbuttingEqualRunsAndDropsEntriesPastTheText) {
    const TextAttributes base = colour(Qt::black);
    // The two red entries meet at 3 and become one run from 0 to 5. Position 5 has no entry and so
    // no run. Green overrides the second half of blue, leaving blue at 6 alone. The entry from 8
    // to 13 ends past the length of 10 and is dropped whole, not cut, and the empty one adds
    // nothing.
    StyleEntries entries{{{0, 3}, colour(Qt::red)}, {{3, 2}, colour(Qt::red)}, {{6, 2}, colour(Qt::blue)},
                         {{7, 1}, colour(Qt::green)}, {{8, 5}, colour(Qt::red)}, {{2, 0}, colour(Qt::blue)}};
    const StyleEntries runs = MarkdownStyler::flattenStyleEntries(entries, base, 10);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].range, TextRange(0, 5));
    EXPECT_EQ(runs[1].range, TextRange(6, 1));
    EXPECT_EQ(runs[2].range, TextRange(7, 1));
    EXPECT_EQ(*runs[2].attributes.foregroundColor, MarkdownColor(Qt::green));  // the later entry wins
    // With different colours the first two entries no longer merge, which makes four runs.
    entries[1].attributes = colour(Qt::darkRed);
    EXPECT_EQ(MarkdownStyler::flattenStyleEntries(entries, base, 10).size(), 4u);
    EXPECT_TRUE(MarkdownStyler::flattenStyleEntries({}, base, 10).empty());
}

// A storage of 200 characters that carries junk everywhere, the way old styling would.
std::unique_ptr<MarkdownTextStorage> junkStorage() {
    auto storage = std::make_unique<MarkdownTextStorage>();
    storage->replaceCharacters(0, 0, 200);
    // The link and the custom key are there to show whether a reset replaces old attributes: if
    // the base were merely merged in, both would survive.
    TextAttributes junk = colour(Qt::magenta);
    junk.link = QUrl(QStringLiteral("https://old.example"));
    junk.custom.insert(MarkdownAttributeKey::thematicBreak, true);
    storage->setAttributes({0, 200}, junk);
    return storage;
}

TEST(StylingPass, ApplyResetsScopeToBaseAndAddsEntriesOnlyInside) {
    const TextAttributes base = colour(Qt::black);
    // The red entry runs from 5 to 35, across the gap between the two scope ranges and past the
    // end of the second at 30, so positions 15 and 32 show that nothing is written outside the
    // scope.
    const StyleEntries entries{{{5, 30}, colour(Qt::red)}, {{8, 2}, colour(Qt::blue)}};
    auto storage = junkStorage();
    MarkdownStyler::applyStyleEntries(entries, {{0, 10}, {20, 10}}, base, *storage);
    EXPECT_TRUE(storage->attributes(2) == base);  // in scope, no entry: exactly the base
    EXPECT_EQ(*storage->attributes(6).foregroundColor, MarkdownColor(Qt::red));
    EXPECT_EQ(*storage->attributes(9).foregroundColor, MarkdownColor(Qt::blue));
    EXPECT_EQ(*storage->attributes(15).foregroundColor, MarkdownColor(Qt::magenta));  // between the ranges
    EXPECT_EQ(*storage->attributes(25).foregroundColor, MarkdownColor(Qt::red));
    EXPECT_TRUE(storage->attributes(32).link.has_value());  // past the scope
}

TEST(StylingPass, IndexedAndNaiveApplyEndInTheSameState) {
    // A fixed seed gives the same rounds in each run, so a failure can be repeated.
    std::mt19937 rng(5);
    for (int round = 0; round < 20; ++round) {
        StyleEntries entries;
        for (int i = 0; i < 60; ++i)
            entries.push_back({{qsizetype(rng() % 200), qsizetype(rng() % 25)},
                               colour(QColor::fromHsv(int(rng() % 360), 200, 200))});
        QList<TextRange> ranges;
        for (int i = 0; i < 32; ++i)
            ranges.append({qsizetype(rng() % 190), qsizetype(1 + rng() % 12)});
        const QList<TextRange> few = ranges.mid(0, 31);
        const MarkdownStyler::ScopeEntryIndex index = MarkdownStyler::scopeEntryIndex(entries, ranges);
        for (qsizetype r = 0; r < ranges.size(); ++r) {
            std::vector<qsizetype> naive;
            for (size_t e = 0; e < entries.size(); ++e) {
                const TextRange a = entries[e].range;
                // Ends are exclusive, so an entry that only touches a range does not count, nor
                // does an empty one. The numbers are collected in ascending order, which matters
                // because a later entry wins.
                if (std::max(a.location, ranges[r].location) < std::min(a.end(), ranges[r].end()))
                    naive.push_back(qsizetype(e));
            }
            // The index keeps one flat list: the entries of range r lie from offsets[r] up to, but
            // not including, offsets[r + 1].
            const std::vector<qsizetype> indexed(index.entries.begin() + index.offsets[size_t(r)],
                                                 index.entries.begin() + index.offsets[size_t(r + 1)]);
            EXPECT_EQ(indexed, naive) << "range " << r;
        }
        // 31 ranges take the naive road, 32 the index; the 32nd repeats the first.
        QList<TextRange> withDuplicate = few;
        // The repeated range changes the count, and with it the road, but not the text covered.
        // Both storages start from the same junk, so they must agree at each character.
        withDuplicate.append(few.front());
        auto naive = junkStorage();
        auto indexed = junkStorage();
        MarkdownStyler::applyStyleEntries(entries, few, colour(Qt::black), *naive);
        MarkdownStyler::applyStyleEntries(entries, withDuplicate, colour(Qt::black), *indexed);
        for (qsizetype i = 0; i < 200; ++i)
            ASSERT_TRUE(naive->attributes(i) == indexed->attributes(i)) << "round " << round << " at " << i;
    }
}

TEST(StylingPass, AnEmptyScopeOnlySetsTheTypingAttributes) {
    DocumentView view(QStringLiteral("**bold** text"));
    view.restyle();
    // A copy, not a reference, so it still holds the old state after the next restyle.
    const TextAttributes before = view.at(0);
    view.typing = TextAttributes();
    const int displays = view.displays;
    // Neither range is usable: one was not found, the other is empty. A scope like this must not
    // be taken for the missing scope that means the whole document.
    view.restyle(QList<TextRange>{{TextRange::notFound, 4}, {3, 0}});
    EXPECT_TRUE(view.at(0) == before);
    EXPECT_TRUE(view.typing.font.has_value());
    EXPECT_EQ(view.displays, displays + 1);
}

TEST(StylingPass, BothRoadsGiveTheSameFontsForEveryFontChoice) {
    for (const QString& name : {MarkdownFontName::system, MarkdownFontName::serif, MarkdownFontName::monospaced,
                                QStringLiteral("DejaVu Serif")}) {
        const QString text = QStringLiteral("# Head $x$\n\nSome **bold** and `code` <!-- c -->\n");
        DocumentView whole(text);
        whole.fontName = name;
        whole.restyle();
        DocumentView incremental(text);
        incremental.fontName = name;
        incremental.restyle();
        // The incremental road is given the full text as its range, over a document that is
        // already styled, and must arrive at the same attributes as the other view.
        incremental.restyle(QList<TextRange>{{0, text.size()}});
        for (qsizetype i = 0; i < text.size(); ++i)
            ASSERT_TRUE(whole.at(i) == incremental.at(i)) << qPrintable(name) << " at " << i;
        const QFont font = MarkdownPlatform::font(name, 14);
        // The name taken from a font has to lead back to an equivalent font; family and pitch are
        // compared, not the name itself.
        const QFont back = MarkdownPlatform::font(MarkdownStyler::fontNameOf(font), 14);
        EXPECT_EQ(back.family(), font.family()) << qPrintable(name);
        EXPECT_EQ(back.fixedPitch(), font.fixedPitch()) << qPrintable(name);
    }
}

TEST(StylingPass, AReadOnlyViewHidesEveryMarker) {
    DocumentView view(QStringLiteral("# H **b** *i* ~~s~~ [l](u) \\* `c`"));
    view.restyle(-1);
    const QFont marker = MarkdownPlatform::font(QStringLiteral("system"), 0.1);
    // Some needles carry a letter to hit the right marker: a lone star would find the bold stars
    // first.
    for (const QString& needle : {QStringLiteral("# "), QStringLiteral("**"), QStringLiteral("*i"), QStringLiteral("~~"),
                                  QStringLiteral("[l"), QStringLiteral("\\*"), QStringLiteral("`c")})
        EXPECT_TRUE(collapsed(view.at(view.indexOf(needle)), marker)) << qPrintable(needle);
}

TEST(StylingPass, SpellingMarksAreClearedWhereTextCarriesNone) {
    DocumentView view(QStringLiteral("word `cdoe` wrod"));
    view.restyle();
    // The first mark covers "cdoe" inside the code span, the second "wrod" in plain text. Code
    // carries spelling state 0, which clears its mark; plain text carries no state at all, so its
    // mark stays.
    view.layout->addSpellingMark({6, 4});
    view.layout->addSpellingMark({12, 4});
    view.restyle(QList<TextRange>{{0, view.string().size()}});
    EXPECT_EQ(view.layout->spellingMarks(), (QList<TextRange>{{12, 4}}));
    EXPECT_EQ(view.at(7).spellingState, 0);
    EXPECT_FALSE(view.at(13).spellingState.has_value());
}

TEST(EntryBuilders, LeadingWhitespaceStopsAtSurrogates) {
    EXPECT_EQ(MarkdownStyler::leadingWhitespaceLength(u"\n  x"), 3);
    // The emoji takes two UTF-16 units, and neither may be read as whitespace. Behind two spaces
    // it ends the count at 2.
    EXPECT_EQ(MarkdownStyler::leadingWhitespaceLength(u"\U0001F600 x"), 0);
    EXPECT_EQ(MarkdownStyler::leadingWhitespaceLength(u"  \U0001F600"), 2);
    EXPECT_EQ(MarkdownStyler::leadingWhitespaceLength(u""), 0);
    EXPECT_EQ(MarkdownStyler::leadingWhitespaceLength(u" \u00a0\t\r\n"), 5);
}

TEST(EntryBuilders, EveryParagraphGetsOneStyleAndTheAnchorsParagraphTheAnchorStyle) {
    const QString text = QStringLiteral("one\ntwo\nthree\n");
    TextParagraphStyle tall;
    tall.minimumLineHeight = 40;
    TextParagraphStyle flat;
    flat.maximumLineHeight = 1;
    const SharedParagraphStyle anchor = shareParagraphStyle(tall);
    const SharedParagraphStyle collapsed = shareParagraphStyle(flat);
    // The paragraphs start at 0, 4 and 8. Anchor 4 is the first character of the second, anchor 3
    // the line break that still belongs to the first, and anchor 20 lies past the text, so no
    // paragraph gets the anchor style.
    const struct {
        qsizetype anchor;
        std::vector<bool> anchored;
    } cases[] = {{5, {false, true, false}}, {20, {false, false, false}}, {4, {false, true, false}}, {3, {true, false, false}}};
    for (const auto& c : cases) {
        StyleEntries entries;
        MarkdownStyler::lineParagraphStyleEntries(text, {0, text.size()}, c.anchor, anchor, collapsed, entries);
        ASSERT_EQ(entries.size(), 3u);
        // Each range takes in its line break, and the break at the very end does not open a fourth
        // paragraph.
        EXPECT_EQ(entries[0].range, TextRange(0, 4));
        EXPECT_EQ(entries[2].range, TextRange(8, 6));
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(entries[i].attributes.paragraphStyle == anchor, c.anchored[i]) << "anchor " << c.anchor << " paragraph " << i;
    }
    StyleEntries muted;
    MarkdownStyler::mutedMarkerEntries({{0, 2}, {5, 1}}, muted, MarkdownEditorTheme::defaults());
    ASSERT_EQ(muted.size(), 2u);
    EXPECT_EQ(muted[1].range, TextRange(5, 1));
    EXPECT_EQ(*muted[1].attributes.foregroundColor, MarkdownEditorTheme::defaults().mutedText);
}

}  // namespace

namespace {

TEST(TokenRanges, LookupsByPositionAgreeWithAScan) {
    std::mt19937 rng(9);
    QList<MarkdownToken> tokens;
    for (int i = 0; i < 300; ++i) {
        MarkdownToken token;
        token.kind = rng() % 2 ? MarkdownTokenKind::blockquote : MarkdownTokenKind::bold;
        // Tokens overlap, come unsorted and may be empty. They can reach up to 1028, so the
        // positions probed below go past the last possible end.
        token.range = {qsizetype(rng() % 1000), qsizetype(rng() % 30)};
        tokens.append(token);
    }
    TokenRanges ranges;
    QList<TextRange> quotes;
    for (const MarkdownToken& token : tokens) {
        if (token.kind == MarkdownTokenKind::blockquote) {
            ranges.add(token);
            quotes.append(token.range);
        }
    }
    // All tokens are added first and finish() is called once, before the first lookup.
    ranges.finish();
    for (qsizetype p = 0; p < 1040; ++p) {
        const bool holds = std::any_of(quotes.begin(), quotes.end(), [&](const TextRange& r) { return r.contains(p); });
        ASSERT_EQ(ranges.anyHolds(p), holds) << p;
        for (const qsizetype length : {qsizetype(0), qsizetype(1), qsizetype(7)}) {
            const TextRange probe{p, length};
            const bool overlaps = std::any_of(quotes.begin(), quotes.end(), [&](const TextRange& c) {
                // An empty probe also counts at both ends of a quote, a longer one only where they
                // share a character. For a quote from 10 to 15, the empty probe at 15 overlaps but
                // {15, 1} does not.
                return length == 0 ? (c.location <= p && p <= c.end()) : (p < c.end() && c.location < probe.end());
            });
            ASSERT_EQ(ranges.overlaps(probe), overlaps) << p << "+" << length;
        }
    }
}

}  // namespace

namespace {

// A line too long to style in the time of a key shows plain, by both roads: its
// markers show, nothing in it is styled or spell-checked, and the short lines
// around it are styled as ever. Only the lines the scope meets are looked at.
TEST(StylingPass, ALineTooLongToStyleShowsPlainAndItsNeighboursStyled) {
    QString longLine;
    while (longLine.size() < 60000)
        longLine += QStringLiteral("plain words *em* and [l](u) wrod ");
    const QString text = QStringLiteral("Before *em* wrod\n") + longLine + QStringLiteral("\nAfter *em* wrod\n");
    const qsizetype longStart = text.indexOf(u'\n') + 1;
    // The search starts halfway along the long line, so the marker checked lies far from either
    // end.
    const qsizetype inLong = text.indexOf(QStringLiteral("*em*"), longStart + longLine.size() / 2);
    const qsizetype after = text.indexOf(QStringLiteral("After"));
    // The last scope touches the long line with a single character and lists its ranges out of
    // text order; the result must match the other two.
    const struct {
        const char* road;
        QList<TextRange> scope;  // empty: the whole-document road
    } roads[] = {
        {"whole document", {}},
        {"incremental, every line", {{0, text.size()}}},
        {"incremental, a key in the long line and the short lines", {{inLong, 1}, {0, longStart}, {after, 10}}},
    };
    const QFont markerFont = MarkdownPlatform::font(QStringLiteral("system"), 0.1);
    // Formatted text can lose a character in two ways, and a line shown plain must use neither.
    const auto concealed = [&](const TextAttributes& a) { return hidden(a) || collapsed(a, markerFont); };
    for (const auto& road : roads) {
        DocumentView view(text);
        if (road.scope.isEmpty())
            view.restyle();
        else
            view.restyle(road.scope);
        const TextAttributes& marker = view.at(inLong);
        EXPECT_FALSE(concealed(marker)) << road.road;
        EXPECT_FALSE(view.at(inLong + 1).font && view.at(inLong + 1).font->italic()) << road.road;
        EXPECT_EQ(marker.spellingState, 0) << road.road;
        EXPECT_FALSE(concealed(view.at(text.indexOf(QStringLiteral("[l"), inLong)))) << road.road;
        for (const qsizetype line : {qsizetype(0), after}) {
            const qsizetype em = text.indexOf(QStringLiteral("*em*"), line);
            EXPECT_TRUE(concealed(view.at(em))) << road.road;
            EXPECT_TRUE(view.at(em + 1).font && view.at(em + 1).font->italic()) << road.road;
        }
    }
}

// Nothing on a line too long to style is asked of the providers, by either road
// and in either mode: its images are not fetched nor its formulas typeset, while
// those of the short lines around it are.
TEST(StylingPass, ALineTooLongToStyleAsksTheProvidersNothing) {
    QString longLine;
    while (longLine.size() < 60000)
        longLine += QStringLiteral("words ![far](far.png) and $y_far$ with [l](u) ");
    // The words near, far and after are unique to their lines, so a recorded request tells which
    // line it came from.
    const QString text = QStringLiteral("Before ![near](near.png) $x_near$\n") + longLine +
                         QStringLiteral("\nAfter ![after](after.png) $z_after$\n");
    const qsizetype inLong = text.indexOf(u'\n') + 1 + longLine.size() / 2;
    for (const RenderingMode mode : {RenderingMode::formatted, RenderingMode::source}) {
        // An empty scope stands for the whole-document road. The pair of ranges touches the long
        // line and the start of the first line, but not the last line.
        const QList<QList<TextRange>> roads{{}, {{0, text.size()}}, {{inLong, 1}, {0, 10}}};
        for (const QList<TextRange>& scope : roads) {
            SCOPED_TRACE(testing::Message() << (mode == RenderingMode::source ? "source" : "formatted")
                                            << (scope.isEmpty() ? ", whole road" : ", incremental road")
                                            << ", scope ranges " << scope.size());
            DocumentView view(text);
            view.config.renderingMode = mode;
            // Each combination gets fresh recorders, set before the restyle, so the counts below
            // belong to one pass only.
            const auto images = std::make_shared<RecordingImageProvider>();
            const auto math = std::make_shared<RecordingLatexRenderer>();
            view.config.services.images = images;
            view.config.services.latex = math;
            if (scope.isEmpty())
                view.restyle();
            else
                view.restyle(scope);
            EXPECT_EQ(std::count_if(images->requests.begin(), images->requests.end(),
                                    [](const ImageRequest& r) { return r.source == QStringLiteral("far.png"); }),
                      0);
            EXPECT_EQ(std::count_if(math->calls.begin(), math->calls.end(),
                                    [](const LatexCall& c) { return c.latex.contains(QStringLiteral("far")); }),
                      0);
            EXPECT_EQ(view.string(), text);
            // Finding no requests for the long line would prove little if nothing were requested
            // at all, so the last line must have asked for its image and formula. That is checked
            // only in formatted mode and where the scope reaches that line, which the pair of
            // ranges does not.
            if (mode == RenderingMode::formatted && scope.size() != 2) {
                EXPECT_TRUE(std::any_of(images->requests.begin(), images->requests.end(), [](const ImageRequest& r) {
                    return r.source == QStringLiteral("after.png");
                }));
                EXPECT_TRUE(std::any_of(math->calls.begin(), math->calls.end(),
                                        [](const LatexCall& c) { return c.latex.contains(QStringLiteral("after")); }));
            }
        }
    }
}

}  // namespace
