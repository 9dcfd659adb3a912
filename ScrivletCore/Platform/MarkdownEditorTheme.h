#pragma once

// The colours, heading font and table corner radius the Markdown editor draws
// with, one theme for both appearances: the default colours are dynamic and
// resolve per appearance by themselves; only math, drawn into bitmaps, carries an
// explicit light and dark colour. A plain value; any thread.

#include "ScrivletCore/Platform/MarkdownColor.h"

#include <QString>

#include <optional>

namespace scrivlet {

// Font choices the editor resolves itself (MarkdownPlatform::font); any other
// text names an installed family.
namespace MarkdownFontName {
inline const QString system = QStringLiteral("system");
inline const QString serif = QStringLiteral("system-serif");
inline const QString monospaced = QStringLiteral("system-mono");
inline const QString rounded = QStringLiteral("system-rounded");
}  // namespace MarkdownFontName

struct MarkdownEditorTheme {
    MarkdownColor bodyText = MarkdownColor::labelColor();
    MarkdownColor mutedText = MarkdownColor::secondaryLabelColor();
    MarkdownColor disabledText = MarkdownColor::tertiaryLabelColor();
    MarkdownColor headingMarker = MarkdownColor::grayColor();
    MarkdownColor link = MarkdownColor::linkColor();
    MarkdownColor incompleteLink = MarkdownColor::systemBlueColor();
    MarkdownColor findMatchHighlight = MarkdownColor::systemYellowColor();
    MarkdownColor findCurrentMatchHighlight = MarkdownColor::systemYellowColor();
    MarkdownColor latexLightModeText = MarkdownColor::blackColor();
    MarkdownColor latexDarkModeText = MarkdownColor::whiteColor();
    MarkdownColor strikethroughColor = MarkdownColor::labelColor();
    // Absent optional fields leave the choice to the code that draws them.
    std::optional<MarkdownColor> background;  // absent: the view draws no background
    std::optional<MarkdownColor> headingText;
    std::optional<QString> headingFontName;  // a MarkdownFontName value or a family
    std::optional<MarkdownColor> inlineCodeText;
    std::optional<MarkdownColor> blockquoteBar;
    std::optional<MarkdownColor> blockquoteText;
    std::optional<MarkdownColor> rule;
    std::optional<MarkdownColor> tableBorder;
    std::optional<MarkdownColor> tableHeaderBackground;
    double tableCornerRadius = 0;  // points
    std::optional<MarkdownColor> selection;  // absent: the desktop's selection colour
    std::optional<MarkdownColor> caret;
    std::optional<MarkdownColor> chipBackground;
    std::optional<MarkdownColor> tagChip;
    std::optional<MarkdownColor> cardBackground;
    std::optional<MarkdownColor> cardBorder;

    // The shared default (built once; each call returns a copy).
    static MarkdownEditorTheme defaults();

    // `caret`, else the body text colour.
    MarkdownColor caretColor() const { return caret ? *caret : bodyText; }
    // `tableHeaderBackground`, else the link colour at alpha 0.12.
    MarkdownColor tableHeaderFill() const {
        return tableHeaderBackground ? *tableHeaderBackground : link.withAlphaComponent(0.12);
    }
    // The colour math is drawn in under `appearance`.
    MarkdownColor latexText(Appearance appearance) const {
        return appearance == Appearance::dark ? latexDarkModeText : latexLightModeText;
    }

    friend bool operator==(const MarkdownEditorTheme&, const MarkdownEditorTheme&) = default;
};

}  // namespace scrivlet
