// The configuration's defaults, presets, lookups and derived colours.

#include "ScrivletCore/Configuration/MarkdownEditorConfiguration.h"

#include <gtest/gtest.h>

using namespace scrivlet;

namespace {

// Compares table rows exactly, without a tolerance, which works as long as a default is stored as
// the same literal and not computed. A new numeric or boolean setting needs only a new row; lists,
// enums, colours and nested styles are checked one by one after the tables.
TEST(Configuration, DefaultsAreTheDocumentedValues) {
    const MarkdownEditorConfiguration c = MarkdownEditorConfiguration::defaults();
    // Every number is held as a double so that one loop can check them all. Brace initialisation
    // refuses to narrow a non-constant integer to double, hence the explicit conversion in the
    // nesting level row.
    const struct {
        const char* field;
        double actual;
        double expected;
    } numbers[] = {
        {"markers.hiddenMarkerFontSize", c.markers.hiddenMarkerFontSize, 0.1},
        {"markers.inlineCodeMarkerAlpha", c.markers.inlineCodeMarkerAlpha, 0.5},
        {"markers.findMatchHighlightAlpha", c.markers.findMatchHighlightAlpha, 0.65},
        {"codeBlock.fontSizeScale", c.codeBlock.fontSizeScale, 0.85},
        {"codeBlock.paragraphSpacing", c.codeBlock.paragraphSpacing, 2},
        {"codeBlock.horizontalIndent", c.codeBlock.horizontalIndent, 12},
        {"inlineCode.fontSizeScale", c.inlineCode.fontSizeScale, 0.85},
        {"lists.indentPerLevel", c.lists.indentPerLevel, 27.5},
        {"lists.maximumNestingLevel", double(c.lists.maximumNestingLevel), 3},
        {"lists.extraLineHeight", c.lists.extraLineHeight, 2},
        {"images.minimumWidth", c.images.minimumWidth, 50},
        {"images.fallbackMaxWidth", c.images.fallbackMaxWidth, 650},
        {"images.unreasonableMaxWidth", c.images.unreasonableMaxWidth, 1e6},
        {"images.paragraphSpacing", c.images.paragraphSpacing, 8},
        {"images.imageGap", c.images.imageGap, 8},
        {"images.smallWidth", c.images.smallWidth, 160},
        {"images.mediumWidth", c.images.mediumWidth, 320},
        {"images.largeWidth", c.images.largeWidth, 640},
        {"linkPreviews.smallWidth", c.linkPreviews.smallWidth, 360},
        {"linkPreviews.mediumWidth", c.linkPreviews.mediumWidth, 480},
        {"linkPreviews.largeWidth", c.linkPreviews.largeWidth, 640},
        {"linkPreviews.mediumHeight", c.linkPreviews.mediumHeight, 96},
        {"linkPreviews.padding", c.linkPreviews.padding, 10},
        {"linkPreviews.cornerRadius", c.linkPreviews.cornerRadius, 8},
        {"linkPreviews.paragraphSpacing", c.linkPreviews.paragraphSpacing, 8},
        {"blockLatex.paragraphSpacingBefore", c.blockLatex.paragraphSpacingBefore, 16},
        {"blockLatex.paragraphSpacing", c.blockLatex.paragraphSpacing, 20},
        {"blockLatex.singleLetterPaddingBottom", c.blockLatex.singleLetterPaddingBottom, 1},
        {"checkbox.minimumExtraSpacing", c.checkbox.minimumExtraSpacing, 2},
        {"checkbox.extraSpacingPerFontPointFraction", c.checkbox.extraSpacingPerFontPointFraction, 0.18},
        {"checkbox.sizeFromFontHeightFactor", c.checkbox.sizeFromFontHeightFactor, 1.2},
        {"checkbox.sizeFromMarkerWidthFactor", c.checkbox.sizeFromMarkerWidthFactor, 1.2},
        {"checkbox.iconInsetFraction", c.checkbox.iconInsetFraction, 0.01},
        {"checkbox.cornerRadiusFactor", c.checkbox.cornerRadiusFactor, 0.22},
        {"link.activeLinkAlpha", c.link.activeLinkAlpha, 0.55},
        {"link.incompleteLinkAlpha", c.link.incompleteLinkAlpha, 0.7},
        {"paragraph.spacingFactor", c.paragraph.spacingFactor, 0.3},
        {"paragraph.lineHeightExtraSpacing", c.paragraph.lineHeightExtraSpacing, 2},
        {"overscroll.percent", c.overscroll.percent, 0.5},
        {"overscroll.maxPoints", c.overscroll.maxPoints, 450},
        {"overscroll.minPoints", c.overscroll.minPoints, 40},
        {"overscroll.activationStartFraction", c.overscroll.activationStartFraction, 0.15},
        {"overscroll.activationRangeFraction", c.overscroll.activationRangeFraction, 0.85},
        {"dragSelection.movementThreshold", c.dragSelection.movementThreshold, 5},
        {"dragSelection.edgeTriggerDistance", c.dragSelection.edgeTriggerDistance, 5},
        {"dragSelection.scrollStepPerTick", c.dragSelection.scrollStepPerTick, 12},
        {"dragSelection.ticksPerSecond", c.dragSelection.ticksPerSecond, 60},
        {"safeAreaInsets.top", c.safeAreaInsets.top, 0},
        {"safeAreaInsets.leading", c.safeAreaInsets.leading, 0},
        {"safeAreaInsets.trailing", c.safeAreaInsets.trailing, 0},
        {"safeAreaInsets.bottom", c.safeAreaInsets.bottom, 0},
        {"textInsets.horizontal", c.textInsets.horizontal, 0},
        {"textInsets.vertical", c.textInsets.vertical, 0},
        {"source.fontScale", c.source.fontScale, 0.92},
        {"theme.tableCornerRadius", c.theme.tableCornerRadius, 0},
    };
    // EXPECT rather than ASSERT keeps the loop going, so one run lists each default that differs,
    // by its field name.
    for (const auto& n : numbers)
        EXPECT_EQ(n.actual, n.expected) << n.field;

    // Kept apart from the numbers so that a failure prints true or false.
    const struct {
        const char* field;
        bool actual;
        bool expected;
    } flags[] = {
        {"lists.helpersEnabled", c.lists.helpersEnabled, true},
        {"lists.autoClosePairsEnabled", c.lists.autoClosePairsEnabled, true},
        {"checkbox.movesCheckedToBottom", c.checkbox.movesCheckedToBottom, false},
        {"spellChecking.continuousSpellChecking", c.spellChecking.continuousSpellChecking, true},
        {"spellChecking.grammarChecking", c.spellChecking.grammarChecking, true},
        {"spellChecking.automaticSpellingCorrection", c.spellChecking.automaticSpellingCorrection, true},
    };
    for (const auto& f : flags)
        EXPECT_EQ(f.actual, f.expected) << f.field;

    // Comparing whole lists also fixes their length at six and their order: the first entry
    // belongs to heading level 1, the last to level 6.
    EXPECT_EQ(c.headings.fontMultipliers, QList<double>({2.0, 1.5, 1.17, 1.0, 0.83, 0.67}));
    EXPECT_EQ(c.headings.topSpacingEm, QList<double>({0.35, 0.3, 0.25, 0.2, 0.15, 0.1}));
    EXPECT_EQ(c.checkbox.shape, CheckboxStyle::Shape::square);
    // Tied to the preset rather than to single flags; PresetsAndRawValues checks which flags that
    // preset sets.
    EXPECT_EQ(c.scrollers, ScrollersPolicy::vertical());
    EXPECT_EQ(c.renderingMode, RenderingMode::formatted);
    EXPECT_EQ(c.appearanceRevision, QString());
    EXPECT_FALSE(c.readingWidth.has_value());
    // The three single checks tell which colour differs; the whole-value comparison after them
    // also covers the font scale and the two optional members that stay unset.
    EXPECT_EQ(c.source.codeColor, MarkdownColor::systemPinkColor());
    EXPECT_EQ(c.source.keyColor, MarkdownColor::systemOrangeColor());
    EXPECT_EQ(c.source.attributeColor, MarkdownColor::systemPurpleColor());
    EXPECT_EQ(c.source, SourceModeStyle({std::nullopt, 0.92, std::nullopt, MarkdownColor::systemPinkColor(),
                                         MarkdownColor::systemOrangeColor(), MarkdownColor::systemPurpleColor()}));
    // Compared with the theme's own defaults, so the colour values themselves are checked in the
    // next test.
    EXPECT_EQ(c.theme, MarkdownEditorTheme::defaults());
    EXPECT_EQ(c.services.bus, MarkdownEditorBus());
    // The public checkbox initialiser leaves the last three fields at their defaults.
    EXPECT_EQ(CheckboxStyle(2, 0.18, 1.2, 1.2, 0.01), CheckboxStyle::defaults());
}

// An unset optional means that the theme makes no choice and the code that draws the element picks
// a colour. For the caret and the table header fill, DerivedThemeColours shows what is picked.
// Giving one of these a default value would switch off such a fallback.
TEST(Configuration, DefaultThemeLeavesOptionalColoursToTheirConsumers) {
    const MarkdownEditorTheme t = MarkdownEditorTheme::defaults();
    const std::optional<MarkdownColor> optionals[] = {t.background,    t.headingText,   t.inlineCodeText,
                                                      t.blockquoteBar, t.blockquoteText, t.rule,
                                                      t.tableBorder,   t.tableHeaderBackground, t.selection,
                                                      t.caret,         t.chipBackground, t.tagChip,
                                                      t.cardBackground, t.cardBorder};
    for (const auto& colour : optionals)
        EXPECT_FALSE(colour.has_value());
    EXPECT_FALSE(t.headingFontName.has_value());
    // These colours are not optional, so the theme has to supply a value for each.
    EXPECT_EQ(t.bodyText, MarkdownColor::labelColor());
    EXPECT_EQ(t.link, MarkdownColor::linkColor());
    // Two fixed colours, one for each appearance, instead of a single colour that adapts.
    EXPECT_EQ(t.latexLightModeText, MarkdownColor::blackColor());
    EXPECT_EQ(t.latexDarkModeText, MarkdownColor::whiteColor());
}

// Checks the fallbacks first and the overrides second, on the same theme object. The order
// matters: once the two optional colours are set, the fallbacks can no longer be seen.
TEST(Configuration, DerivedThemeColours) {
    MarkdownEditorTheme t = MarkdownEditorTheme::defaults();
    EXPECT_EQ(t.caretColor(), MarkdownColor::labelColor());
    // The link colour may resolve differently in light and dark, so the derived fill has to follow
    // it in both.
    for (const Appearance a : {Appearance::light, Appearance::dark}) {
        const QColor fill = t.tableHeaderFill().resolved(a);
        const QColor link = t.link.resolved(a);
        // QColor stores alpha as an integer, so 0.12 does not come back exactly. The tolerance is
        // still tight: rounding to 8 bits would give 31/255 = 0.1216 and fail.
        EXPECT_NEAR(fill.alphaF(), 0.12, 0.001);
        // rgb() reports full opacity whatever the alpha is, so this compares only the red, green
        // and blue parts.
        EXPECT_EQ(fill.rgb(), link.rgb());
    }
    // The alpha of 200 shows that an explicit colour is returned as given, without the 0.12 of the
    // fallback.
    t.tableHeaderBackground = MarkdownColor(QColor(10, 20, 30, 200));
    t.caret = MarkdownColor(Qt::red);
    EXPECT_EQ(t.tableHeaderFill(), MarkdownColor(QColor(10, 20, 30, 200)));
    EXPECT_EQ(t.caretColor(), MarkdownColor(Qt::red));
}

// Walks through the precedence by changing one setting at a time: no background at all gives none,
// the theme's background serves as the fallback in source mode, and the source background wins
// over it once set.
TEST(Configuration, ActiveBackgroundPrefersTheSourceBackgroundInSourceMode) {
    MarkdownEditorConfiguration c = MarkdownEditorConfiguration::defaults();
    c.renderingMode = RenderingMode::source;
    EXPECT_FALSE(c.activeBackground().has_value());
    c.theme.background = MarkdownColor(Qt::white);
    EXPECT_EQ(c.activeBackground(), MarkdownColor(Qt::white));
    c.source.background = MarkdownColor(Qt::black);
    EXPECT_EQ(c.activeBackground(), MarkdownColor(Qt::black));
    // The source background is still black here, so getting white proves that formatted mode
    // ignores it.
    c.renderingMode = RenderingMode::formatted;
    EXPECT_EQ(c.activeBackground(), MarkdownColor(Qt::white));
}

// Levels count from 1, so level 4 reads the fourth entry: 1.0 and 0.2. Anything below 1, such as
// -3 or 0, reads the first entry, and anything above 6, such as 7 or 9, reads the last.
TEST(Configuration, HeadingLookupsClampTheLevel) {
    const HeadingStyle h = HeadingStyle::defaults();
    const struct {
        int level;
        double multiplier;
        double spacing;
    } cases[] = {{-3, 2.0, 0.35}, {0, 2.0, 0.35}, {1, 2.0, 0.35}, {4, 1.0, 0.2}, {6, 0.67, 0.1}, {7, 0.67, 0.1}, {9, 0.67, 0.1}};
    for (const auto& c : cases) {
        EXPECT_EQ(h.fontMultiplier(c.level), c.multiplier) << c.level;
        EXPECT_EQ(h.topSpacing(c.level), c.spacing) << c.level;
    }
    // A host may build empty lists: neutral values instead of reading past the end.
    const HeadingStyle empty{{}, {}};
    // A multiplier of 1.0 leaves the font size unchanged and a spacing of 0.0 adds nothing.
    EXPECT_EQ(empty.fontMultiplier(1), 1.0);
    EXPECT_EQ(empty.topSpacing(3), 0.0);
}

// Fixes the flags behind each scroller preset and the strings that stand for the enums. Code that
// reads or writes those strings depends on their exact spelling.
TEST(Configuration, PresetsAndRawValues) {
    // The columns follow the order of the three checks below. The vertical and always-visible
    // presets differ only in hiding, and the defaults match the vertical preset.
    const struct {
        ScrollersPolicy policy;
        bool vertical, horizontal, autohides;
    } presets[] = {{ScrollersPolicy::hidden(), false, false, true},
                   {ScrollersPolicy::vertical(), true, false, true},
                   {ScrollersPolicy::both(), true, true, true},
                   {ScrollersPolicy::alwaysVisible(), true, false, false},
                   {ScrollersPolicy::defaults(), true, false, true}};
    for (const auto& p : presets) {
        EXPECT_EQ(p.policy.hasVerticalScroller, p.vertical);
        EXPECT_EQ(p.policy.hasHorizontalScroller, p.horizontal);
        EXPECT_EQ(p.policy.autohidesScrollers, p.autohides);
    }
    EXPECT_EQ(renderingModeFromRawValue(u"formatted"), RenderingMode::formatted);
    EXPECT_EQ(renderingModeFromRawValue(u"source"), RenderingMode::source);
    // Matching is case-sensitive: a capital letter yields no value rather than a near match.
    EXPECT_FALSE(renderingModeFromRawValue(u"Source").has_value());
    EXPECT_EQ(rawValue(RenderingMode::source), QStringLiteral("source"));
    // A round trip shows that the two conversions agree with each other for these shapes; it does
    // not fix the spelling of the strings.
    for (const auto shape : {CheckboxStyle::Shape::square, CheckboxStyle::Shape::roundedSquare, CheckboxStyle::Shape::circle})
        EXPECT_EQ(CheckboxStyle::shapeFromRawValue(CheckboxStyle::rawValue(shape)), shape);
    EXPECT_FALSE(CheckboxStyle::shapeFromRawValue(u"Circle").has_value());
    // Empty input gives no value instead of falling back to a default shape.
    EXPECT_FALSE(CheckboxStyle::shapeFromRawValue(u"").has_value());
}

}  // namespace
