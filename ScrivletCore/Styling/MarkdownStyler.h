#pragma once

// The styling pass: turns the Markdown text of the editor into styled text without
// ever changing a character. Every pass returns attributes for ranges (StyleEntry);
// this decides which passes run, in which order and with which context, and how
// their results reach the text storage, by two roads:
// - incremental (applyStyling): after every text, selection or appearance change,
//   only over the scope ranges, written straight into the text storage;
// - whole document (restyleWholeDocument): when a document is loaded or replaced,
//   the same passes without scope, flattened into runs that replace every run.
// Formatted mode runs ten passes (blocks, markers, bare URLs, incomplete links,
// block math, inline math, images, links, tables, frontmatter); source mode one.
// Main thread only.

#include "ScrivletCore/Configuration/MarkdownEditorConfiguration.h"
#include "ScrivletCore/Document/MarkdownDocumentParser.h"
#include "ScrivletCore/Document/MarkdownSnapshot.h"
#include "ScrivletCore/Document/MarkdownToken.h"
#include "ScrivletCore/Styling/MarkdownASTStyler.h"
#include "ScrivletCore/Styling/StyleEntry.h"
#include "ScrivletCore/Styling/TokenRanges.h"
#include "ScrivletCore/Formula/MarkdownFormulas.h"
#include "ScrivletCore/Tables/CellText.h"
#include "ScrivletCore/Styling/FrontmatterProperties.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <optional>

namespace scrivlet {

class LatexRenderer;
class LayoutBridge;
class MarkdownTextStorage;
class StyledTextView;

namespace MarkdownStyler {

// --- Base style ---

struct BaseStyle {
    QFont font;
    SharedParagraphStyle paragraphStyle;
};
// The defaults of every character: in source mode the source font (its name, else
// the monospaced system font) at round(size × source scale); in formatted mode the
// font of `fontName` at `fontSize`. The paragraph style has the minimum line height
// ceil(h) + the extra spacing, spacing ceil(h × factor), 24 left tab stops at k ×
// the list indent and no default interval (h: ascent + descent + leading).
BaseStyle baseFontAndParagraphStyle(const QString& fontName, const MarkdownEditorConfiguration& config,
                                    double fontSize);
// Exactly the font, the theme's body colour and the paragraph style.
TextAttributes baseAttributes(const QFont& font, const SharedParagraphStyle& paragraphStyle,
                              const MarkdownEditorTheme& theme);
// A font name that MarkdownPlatform::font resolves to `font` again at its size: the
// name of the font choice that gives exactly that font, else its family.
QString fontNameOf(const QFont& font);

// --- Context of the picture passes ---

struct StylingContext {
    QString nsText;
    // Every token of the text, or on the editor's road only those of the blocks
    // the scope meets (each passes's tokens lie inside their blocks).
    QList<MarkdownToken> tokens;
    // The index in the text's whole token list of each token, when `tokens` is
    // not that list; empty when it is.
    QList<qsizetype> tokenIndices;
    // The text's parse, on the editor's road: what a pass needs beyond the scope's
    // blocks (the tables before them) is asked of it.
    std::optional<MarkdownSnapshot> document;
    // Indices of the tokens that meet the scope bounds (every token without bounds),
    // in token order: the only ones the picture passes look at.
    QList<qsizetype> scopedTokens;
    TokenRanges codeTokens;  // code blocks and code spans
    TokenRanges tableTokens;
    TokenRanges quoteTokens;
    TokenRanges headingTokens;
    QSet<qsizetype> activeTokenIndices;  // indices in the text's whole token list
    QFont baseFont;
    LayoutBridge* layoutBridge = nullptr;
    double baseDefaultLineHeight = 0;
    MarkdownColor codeBackgroundColor;
    QFont latexMarkerFont;
    MarkdownEditorConfiguration configuration;
    std::optional<TextRange> scopeBounds;  // absent on the whole-document road

    static StylingContext make(const QString& text, QList<MarkdownToken> tokens, QSet<qsizetype> active,
                               const QFont& baseFont, const QString& fontName, LayoutBridge* bridge,
                               const MarkdownEditorConfiguration& config, std::optional<TextRange> scopeBounds);

    // The index of tokens[i] in the text's whole token list.
    qsizetype tokenIndex(qsizetype i) const { return tokenIndices.isEmpty() ? i : tokenIndices[i]; }
    // Whether the markers of tokens[i] show.
    bool isActive(qsizetype i) const { return activeTokenIndices.contains(tokenIndex(i)); }
};

// --- The two roads ---

// Restyles `scope` of `view`: typing attributes first; then, when a valid scope
// range remains, every pass of the mode over it, written into the text storage in
// one editing bracket (characters and selection untouched), spelling marks cleared
// where text must carry none; then the visible part is laid out and redrawn.
// `fontSize` is the configured size (before the source scale); `caret` -1 for a
// read-only view; `tokens` when the caller already holds them.
void applyStyling(StyledTextView& view, LayoutBridge* bridge, const QList<TextRange>& scope, const QFont& baseFont,
                  const SharedParagraphStyle& baseParagraphStyle, double fontSize, qsizetype caret,
                  const QSet<qsizetype>& activeTokenIndices, const std::optional<QList<MarkdownToken>>& tokens,
                  const MarkdownEditorConfiguration& config);
// The same from the parse of the view's text: only the blocks the scope meets and
// their tokens are looked at, so a keystroke costs what lies around it. `cutBody`:
// a code body the caller cut from the view's text already.
void applyStyling(StyledTextView& view, LayoutBridge* bridge, const QList<TextRange>& scope, const QFont& baseFont,
                  const SharedParagraphStyle& baseParagraphStyle, double fontSize, qsizetype caret,
                  const QSet<qsizetype>& activeTokenIndices, const MarkdownSnapshot& document,
                  const MarkdownEditorConfiguration& config,
                  std::optional<MarkdownASTStyler::CutBody> cutBody = std::nullopt);

// A line longer than this shows plain on both roads: the base attributes, no
// markers hidden, no spelling checked. Styling it, and laying out the runs that
// styling gives it, would cost every key of such a line many times what a plain
// text view spends on it.
inline constexpr qsizetype styledLineAtMost = 20000;

// A frontmatter of more chips than this, or whose text between its delimiter
// lines is longer than this, shows as its source, coloured as while the caret is
// in it, never as a picture of chips: making the picture, and hiding and
// measuring the source behind it, grows with the frontmatter (some 40 ms for 200
// chips on a busy machine), and is done again whenever the caret leaves it or
// the width changes.
inline constexpr qsizetype frontmatterChipsAtMost = 200;
inline constexpr qsizetype frontmatterShownAtMost = 16000;

// A fenced code block whose code is longer than this many UTF-16 code units
// shows plain, in the code font on its band, on both modes' roads: the
// highlighter is never asked about it. A block is coloured whole the first time
// it is styled, on the editor's thread, where highlight.js takes 4 to 9 ms per
// thousand code units, and more than linearly beyond (its heap marked again and
// again): 6,000 cost up to 50 ms, 100,000 lines many minutes.
inline constexpr qsizetype highlightedCodeAtMost = 6000;

// The entries of every pass over the whole text, in pass order (the first three
// steps of the whole-document road). `fontName` is the configured name.
StyleEntries wholeDocumentEntries(const QString& text, const QList<MarkdownToken>& tokens, const QString& fontName,
                                  double fontSize, qsizetype caret, const QSet<qsizetype>& activeTokenIndices,
                                  LayoutBridge* bridge, const MarkdownEditorConfiguration& config);

// The whole-document road: every run of the view's storage replaced by the base
// attributes and the flattened entries of every pass; typing attributes set.
void restyleWholeDocument(StyledTextView& view, LayoutBridge* bridge, const QString& fontName, double fontSize,
                          qsizetype caret, const QSet<qsizetype>& activeTokenIndices,
                          const std::optional<QList<MarkdownToken>>& tokens, const MarkdownEditorConfiguration& config);

// Non-overlapping runs of the merged attributes (base, then every entry over it in
// list order); entries that are empty or reach past `textLength` are dropped,
// abutting runs with equal attributes merge, uncovered characters get no run.
StyleEntries flattenStyleEntries(const StyleEntries& entries, const TextAttributes& base, qsizetype textLength);

// For every scope range: the base attributes replace every attribute over it, then
// every entry that meets it is added over the meeting part, in list order. From 32
// ranges up the entries of each range come from scopeEntryIndex.
void applyStyleEntries(const StyleEntries& entries, const QList<TextRange>& scope, const TextAttributes& base,
                       MarkdownTextStorage& storage);
inline constexpr qsizetype scopeIndexThreshold = 32;

// Which entries meet which scope range: entries[offsets[i] .. offsets[i + 1]) are
// the indices, ascending, of the entries that meet range i with positive length.
struct ScopeEntryIndex {
    std::vector<qsizetype> offsets;
    std::vector<qsizetype> entries;
};
ScopeEntryIndex scopeEntryIndex(const StyleEntries& entries, const QList<TextRange>& scope);

// The ranges with a location and a positive length, duplicates dropped, in order.
QList<TextRange> validScopeRanges(const QList<TextRange>& scope);
// The span from the first start to the last end (ends clipped to the text) of the
// valid ranges; absent when there is none or it is empty.
std::optional<TextRange> scopeBounds(const QList<TextRange>& scope, qsizetype textLength);

// --- Passes 2 to 4: markers, bare URLs, incomplete links ---

void hideMarkers(const QList<BlockNode>& blocks, const MarkdownASTStyler::Ctx& ctx, StyleEntries& entries);
void hideInlineMarkers(const QList<InlineNode>& nodes, const MarkdownASTStyler::Ctx& ctx, bool enclosingActive,
                       StyleEntries& entries);
QList<TextRange> bareURLExclusions(const QList<BlockNode>& blocks);
void collectCodeSpanRanges(const QList<InlineNode>& nodes, QList<TextRange>& ranges);
QList<TextRange> taskCheckboxRanges(const QList<BlockNode>& blocks);
void styleBareURLs(const MarkdownASTStyler::Ctx& ctx, const QList<TextRange>& exclusions, StyleEntries& entries);
void styleIncompleteLinks(const MarkdownASTStyler::Ctx& ctx, const QList<TextRange>& exclusions,
                          const QList<TextRange>& checkboxes, StyleEntries& entries);
// The six patterns of unfinished link syntax, compiled once (shared, read-only).
const QList<QRegularExpression>& incompleteLinkPatterns();

// --- Passes 5 to 10 ---

StyleEntries styleBlockLatex(const StylingContext& context);
StyleEntries styleInlineLatex(const StylingContext& context);
StyleEntries styleImages(const StylingContext& context);
StyleEntries styleLinks(const StylingContext& context);
StyleEntries styleTables(const StylingContext& context);
StyleEntries styleFrontmatter(const StylingContext& context);

// The font-size multipliers of math in headings of levels 1 to 6.
inline constexpr double latexHeadingScale[6] = {2.0, 1.5, 1.17, 1.0, 0.83, 0.67};
// Width of `text` in the marker font, measured once per memo.
double markerTextWidth(const QString& text, QHash<QString, double>& memo, const StylingContext& context);
// Horizontal offset of a block image of width `imageWidth` in `maxWidth`: by the
// last alignment class, floor((M − W) / 2) for center, M − W for right, else 0.
double imageAlignmentOffset(const MarkdownAttributes& attributes, double maxWidth, double imageWidth);

// --- Tables ---

// The width tables, cards and chips are laid out for: the text container's when it
// is above 0, finite and below 100000, else 500.
double tableContainerWidth(const StylingContext& context);
// The appearance pictures resolve their colours under.
Appearance tableAppearance(const StylingContext& context);
// [row][column] (row 0 the header) the formula result of each cell of the table at
// `range`, from the document's cached evaluation; all empty when the table's text
// holds no stored formula.
QList<QList<std::optional<MarkdownFormulas::FormulaResult>>>
tableFormulaResults(qsizetype columnCount, qsizetype bodyRows, TextRange range, const StylingContext& context);
// A cell's Markdown as rendered text: emphasis, code spans, strikethrough, math
// (its source when `latex` gives no picture), escapes; links and images as their
// source; ballot boxes drawn. `bold` for header cells.
CellText tableCellText(const QString& source, const QFont& baseFont, bool bold, const MarkdownEditorTheme& theme,
                       const MarkdownColor& codeBackground, const LatexRenderer* latex, Appearance appearance);
// A formula cell: the text around its stored-formula link, and the value in the
// link colour (errors in red) in place of the link.
CellText formulaCellText(const QString& source, const MarkdownFormulas::FormulaResult& result, const QFont& baseFont,
                         const MarkdownEditorTheme& theme, const MarkdownColor& codeBackground,
                         const LatexRenderer* latex, Appearance appearance);
// Whether the text holds U+2610, U+2611 or U+2612.
bool containsBallotBox(QStringView text);
// Appends `text`, each ballot box as a drawn checkbox sized from `font`.
void appendBallotBoxText(const QString& text, const QFont& font, const MarkdownEditorTheme& theme,
                         Appearance appearance, CellText& out);

// --- Frontmatter ---

// The chips in rows of at most `maxWidth` (a chip is at least 40 wide), 6 points
// apart; colours resolved under `appearance`.
QImage renderFrontmatterChips(const QList<FrontmatterProperties::Chip>& chips, double maxWidth, const QFont& baseFont,
                              const MarkdownEditorTheme& theme, Appearance appearance);
// The frontmatter's source lightly coloured: delimiters, comments and item hyphens
// muted, keys in the source style's key colour, their colons muted. With `within`
// only the lines that meet it.
StyleEntries frontmatterSourceEntries(qsizetype contentLocation, qsizetype contentLength, const MarkerRanges& markers,
                                      const QString& text, const MarkdownEditorTheme& theme,
                                      const SourceModeStyle& source, std::optional<TextRange> within = std::nullopt);

// --- Caret lookups ---

// The bullet ("-", "*" or "+") with the blanks after it when `location` lies in
// them; task items and ordered items have none.
std::optional<TextRange> bulletMarkerRange(qsizetype location, const QString& text);
// From a task line's list marker to the end of its box ("- [ ]" followed by a
// blank), when `location` lies in it or right after the box.
std::optional<TextRange> taskCheckboxRange(qsizetype location, const QString& text);
// The whole line (with its terminator) when it is a rule of three or more "-",
// "*" or "_", wherever the location lies in it. Locations are clamped to the text.
std::optional<TextRange> thematicBreakRange(qsizetype location, const QString& text);
// The task-line pattern, compiled once (shared, read-only).
const QRegularExpression& taskCheckboxRegex();

// --- Shared entry builders ---

// UTF-16 units of white space and line breaks at the start; stops at a surrogate.
qsizetype leadingWhitespaceLength(QStringView text);
// One entry per paragraph of `range` (with its line break): `anchorStyle` for the
// paragraph that holds `anchor`, `collapsedStyle` for the others.
void lineParagraphStyleEntries(QStringView text, TextRange range, qsizetype anchor,
                               const SharedParagraphStyle& anchorStyle, const SharedParagraphStyle& collapsedStyle,
                               StyleEntries& entries);
// Each range in the theme's muted colour, in order.
void mutedMarkerEntries(const QList<TextRange>& ranges, StyleEntries& entries, const MarkdownEditorTheme& theme);
// The character that carries a picture in place of hidden source: the picture and
// its bounds (and the block flag), clear in the marker font, with a kern that makes
// its advance `advance` wide.
TextAttributes pictureAnchor(const QImage& image, const QRectF& bounds, bool block, const QString& character,
                             const QFont& markerFont, double advance);
// Attributes that hide `text` set in `font`: clear, the font, and a kern per
// character that pulls the whole text back by exactly its own width.
TextAttributes hiddenText(const QString& text, const QFont& font);
// The kern per character that cancels the advance of `text` in `font`.
double cancellingKern(const QString& text, const QFont& font);

}  // namespace MarkdownStyler

}  // namespace scrivlet
