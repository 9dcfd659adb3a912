/*
 * Groups the editor's adjustable sizes, flags and colours into small types that are copied and
 * compared as values. Fields are public and unchecked, so a host can change one after taking the
 * defaults, and limits such as a minimum below a maximum are the host's to keep. Comparison is
 * defaulted member by member, so a newly added field takes part without further code. The string
 * conversions and heading lookups are defined in EditorStyles.cpp.
 */
#pragma once

// The sub-styles of the editor configuration: plain values, each with its
// defaults as default member values and a defaults() that returns them. Lengths are
// points; fields named fraction, factor, scale or alpha are plain multipliers.

#include "ScrivletCore/Configuration/ListStyle.h"
#include "ScrivletCore/Platform/MarkdownColor.h"

#include <QList>
#include <QString>

#include <optional>

namespace scrivlet {

enum class RenderingMode { formatted, source };
// "formatted" or "source", exactly; anything else gives nothing.
std::optional<RenderingMode> renderingModeFromRawValue(QStringView raw);
// The inverse of the function above: reading back what this returns gives the same mode.
QString rawValue(RenderingMode mode);

struct MarkerStyle {
    // QFont refuses sizes of zero or less, so a value used as a font size has to stay above 0.
    double hiddenMarkerFontSize = 0.1;
    double inlineCodeMarkerAlpha = 0.5;
    double findMatchHighlightAlpha = 0.65;
    static MarkerStyle defaults() { return {}; }
    // Doubles are compared exactly: a value computed as 0.1 + 0.2 differs from one written as 0.3.
    friend bool operator==(const MarkerStyle&, const MarkerStyle&) = default;
};

struct CodeBlockStyle {
    // A multiplier, not a size: applied to 16 points, 0.85 gives 13.6.
    double fontSizeScale = 0.85;
    double paragraphSpacing = 2;
    double horizontalIndent = 12;
    static CodeBlockStyle defaults() { return {}; }
    friend bool operator==(const CodeBlockStyle&, const CodeBlockStyle&) = default;
};

struct InlineCodeStyle {
    double fontSizeScale = 0.85;
    static InlineCodeStyle defaults() { return {}; }
    friend bool operator==(const InlineCodeStyle&, const InlineCodeStyle&) = default;
};

struct HeadingStyle {
    // The first entry is for level 1, so level 3 reads 1.17. The list may have another length than
    // the spacing list, as each lookup clamps to its own.
    QList<double> fontMultipliers{2.0, 1.5, 1.17, 1.0, 0.83, 0.67};
    QList<double> topSpacingEm{0.35, 0.3, 0.25, 0.2, 0.15, 0.1};
    static HeadingStyle defaults() { return {}; }

    // The entry for `level`, clamped to 1 … the number of entries; an empty list
    // gives 1 (multiplier) and 0 (spacing).
    double fontMultiplier(int level) const;
    // Returns the entry as stored, not converted to points: level 2 gives 0.3.
    double topSpacing(int level) const;

    friend bool operator==(const HeadingStyle&, const HeadingStyle&) = default;
};

struct LinkPreviewStyle {
    // The three widths rise from small to large by default, but nothing here keeps them in order.
    double smallWidth = 360;
    double mediumWidth = 480;
    double largeWidth = 640;
    double mediumHeight = 96;
    double padding = 10;
    double cornerRadius = 8;
    double paragraphSpacing = 8;
    static LinkPreviewStyle defaults() { return {}; }
    friend bool operator==(const LinkPreviewStyle&, const LinkPreviewStyle&) = default;
};

struct BlockLatexStyle {
    double paragraphSpacingBefore = 16;
    double paragraphSpacing = 20;
    double singleLetterPaddingBottom = 1;
    static BlockLatexStyle defaults() { return {}; }
    friend bool operator==(const BlockLatexStyle&, const BlockLatexStyle&) = default;
};

// Holds no setting.
struct InlineLatexStyle {
    static InlineLatexStyle defaults() { return {}; }
    // With no fields to compare, two values are always equal.
    friend bool operator==(const InlineLatexStyle&, const InlineLatexStyle&) = default;
};

struct CheckboxStyle {
    enum class Shape { square, roundedSquare, circle };
    // "square", "roundedSquare" or "circle", exactly; anything else gives nothing.
    static std::optional<Shape> shapeFromRawValue(QStringView raw);
    // Gives the same strings shapeFromRawValue accepts, so a shape survives the round trip.
    static QString rawValue(Shape shape);

    // Declaring the constructor below removes the implicit default one, which defaults() needs for
    // its empty braces.
    CheckboxStyle() = default;
    // The last three fields keep their defaults and are set afterwards.
    CheckboxStyle(double minimumExtraSpacing, double extraSpacingPerFontPointFraction, double sizeFromFontHeightFactor,
                  double sizeFromMarkerWidthFactor, double iconInsetFraction)
        : minimumExtraSpacing(minimumExtraSpacing),
          extraSpacingPerFontPointFraction(extraSpacingPerFontPointFraction),
          sizeFromFontHeightFactor(sizeFromFontHeightFactor),
          sizeFromMarkerWidthFactor(sizeFromMarkerWidthFactor),
          iconInsetFraction(iconInsetFraction) {}

    // The first five fields stand in the order of the constructor's parameters. All are doubles,
    // so swapped arguments would compile unnoticed.
    double minimumExtraSpacing = 2;
    double extraSpacingPerFontPointFraction = 0.18;
    double sizeFromFontHeightFactor = 1.2;
    double sizeFromMarkerWidthFactor = 1.2;
    double iconInsetFraction = 0.01;
    // From here on the fields are not constructor parameters; assign them on the finished value.
    Shape shape = Shape::square;
    double cornerRadiusFactor = 0.22;
    bool movesCheckedToBottom = false;

    static CheckboxStyle defaults() { return {}; }
    friend bool operator==(const CheckboxStyle&, const CheckboxStyle&) = default;
};

struct LinkStyle {
    double activeLinkAlpha = 0.55;
    double incompleteLinkAlpha = 0.7;
    static LinkStyle defaults() { return {}; }
    friend bool operator==(const LinkStyle&, const LinkStyle&) = default;
};

struct ParagraphStyle {
    double spacingFactor = 0.3;
    double lineHeightExtraSpacing = 2;
    static ParagraphStyle defaults() { return {}; }
    friend bool operator==(const ParagraphStyle&, const ParagraphStyle&) = default;
};

// Extra scrollable space below the end of the document.
struct OverscrollPolicy {
    // A fraction despite its name: 0.5 means half, so a visible height of 600 gives 300.
    double percent = 0.5;  // of the visible height
    // At the default half, a visible height above 900 would pass this figure.
    double maxPoints = 450;
    double minPoints = 40;
    double activationStartFraction = 0.15;
    // Together with the default start of 0.15 this reaches 1.0; changing one does not adjust the
    // other.
    double activationRangeFraction = 0.85;
    static OverscrollPolicy defaults() { return {}; }
    friend bool operator==(const OverscrollPolicy&, const OverscrollPolicy&) = default;
};

// Auto-scrolling while a selection is dragged past the view's edge.
struct DragSelectionPolicy {
    double movementThreshold = 5;
    double edgeTriggerDistance = 5;
    // 12 points at 60 ticks per second make 720 points per second; changing either field changes
    // the speed.
    double scrollStepPerTick = 12;
    double ticksPerSecond = 60;
    static DragSelectionPolicy defaults() { return {}; }
    friend bool operator==(const DragSelectionPolicy&, const DragSelectionPolicy&) = default;
};

struct SafeAreaInsets {
    // Positional initialisation runs top, leading, trailing, bottom, unlike QMargins, which takes
    // left, top, right, bottom.
    double top = 0;
    double leading = 0;
    double trailing = 0;
    double bottom = 0;
    static SafeAreaInsets defaults() { return {}; }
    friend bool operator==(const SafeAreaInsets&, const SafeAreaInsets&) = default;
};

struct ScrollersPolicy {
    // The presets below fill these three flags by position. Reordering them would still compile
    // but change what each preset means.
    bool hasVerticalScroller = true;
    bool hasHorizontalScroller = false;
    bool autohidesScrollers = true;

    // The autohide flag stays true though no scroller is shown, and it still counts in
    // comparisons.
    static ScrollersPolicy hidden() { return {false, false, true}; }
    static ScrollersPolicy vertical() { return {true, false, true}; }
    static ScrollersPolicy both() { return {true, true, true}; }
    // Concerns the vertical scroller only: autohiding is off, and the horizontal one remains
    // absent.
    static ScrollersPolicy alwaysVisible() { return {true, false, false}; }
    // Equals a value built with empty braces, as long as the field defaults and vertical() are
    // changed together.
    static ScrollersPolicy defaults() { return vertical(); }
    friend bool operator==(const ScrollersPolicy&, const ScrollersPolicy&) = default;
};

struct TextInsets {
    double horizontal = 0;
    double vertical = 0;
    static TextInsets defaults() { return {}; }
    friend bool operator==(const TextInsets&, const TextInsets&) = default;
};

struct SpellCheckingPolicy {
    // The three flags are independent: clearing this one leaves the automatic correction flag set.
    bool continuousSpellChecking = true;
    bool grammarChecking = true;
    bool automaticSpellingCorrection = true;
    static SpellCheckingPolicy defaults() { return {}; }
    friend bool operator==(const SpellCheckingPolicy&, const SpellCheckingPolicy&) = default;
};

// The look of source mode; an absent field falls back to what source-mode styling says.
struct SourceModeStyle {
    // Absent and empty are different values: an optional holding an empty string does not compare
    // equal to one holding nothing.
    std::optional<QString> fontName{};  // a MarkdownFontName value or a family
    double fontScale = 0.92;
    std::optional<MarkdownColor> headingColor{};
    // This and the next two colours are not optional, so they always hold a concrete colour and
    // cannot ask for the fallback.
    MarkdownColor codeColor = MarkdownColor::systemPinkColor();
    MarkdownColor keyColor = MarkdownColor::systemOrangeColor();
    MarkdownColor attributeColor = MarkdownColor::systemPurpleColor();
    std::optional<MarkdownColor> textColor{};
    std::optional<MarkdownColor> markerColor{};
    std::optional<MarkdownColor> emphasisColor{};
    std::optional<MarkdownColor> linkColor{};
    std::optional<MarkdownColor> urlColor{};
    std::optional<MarkdownColor> listMarkerColor{};
    std::optional<MarkdownColor> background{};
    static SourceModeStyle defaults() { return {}; }
    friend bool operator==(const SourceModeStyle&, const SourceModeStyle&) = default;
};

}  // namespace scrivlet
