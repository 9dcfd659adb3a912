#pragma once

// Markdown text to tokens. Callable from any thread: the last result and a
// per-block cache (4096 entries, first in first out) are process-wide and each is
// guarded by its own mutex, held only to read or replace the cached state.

#include "ScrivletCore/Document/MarkdownBlockScanner.h"
#include "ScrivletCore/Document/MarkdownToken.h"

#include <QSet>
#include <QString>

#include <optional>

namespace scrivlet::MarkdownTokenizer {

// Tokens of `text` in text order: per block its block tokens, then its inline tokens.
QList<MarkdownToken> tokenize(const QString& text);

// Tokens of one block's text, relative to the block start, through the block cache.
QList<MarkdownToken> blockTokens(BlockKind kind, const QString& blockText);

// Block token producers over one block's text (positions relative to it).
std::optional<MarkdownToken> headingToken(QStringView block);
QList<MarkdownToken> blockquoteTokens(QStringView block);
std::optional<MarkdownToken> codeBlockToken(QStringView block);
QList<MarkdownToken> blockLatexTokens(QStringView block);
QList<MarkdownToken> tableTokens(QStringView block);
std::optional<MarkdownToken> frontmatterToken(QStringView block);

inline constexpr qsizetype blockCacheCapacity = 4096;

// Number of entries in the per-block cache (for tests of its bound).
qsizetype blockCacheSize();

// --- Token queries (pure; the text-taking ones tokenize) ---

// A caret touches a token at either end; a selection must overlap it.
bool touchesTokens(qsizetype location, qsizetype length, const QList<MarkdownToken>& tokens);
bool isInCode(qsizetype location, qsizetype length, const QString& text);
bool isLocationInTokens(qsizetype location, const QList<MarkdownToken>& tokens);
bool isInLatex(qsizetype location, const QString& text);
// Runs of three backticks in the range (or the whole text), counted anywhere.
int fenceCount(QStringView text, qsizetype location, qsizetype length, bool wholeString);
// Indices of the tokens whose markers show for this caret or selection.
QSet<qsizetype> activeTokenIndices(TextRange selection, const QList<MarkdownToken>& tokens, QStringView text,
                                   bool notEditable, std::optional<qsizetype> revealedTableLocation,
                                   bool tablesLikeOtherTokens);

}  // namespace scrivlet::MarkdownTokenizer

namespace scrivlet {

// The paragraph around `range` when the rest of it is only white space.
std::optional<TextRange> standaloneParagraphRange(QStringView text, TextRange range);

// The info string of a fenced code block's opening line ("json"), if any.
std::optional<QString> codeBlockLanguage(MarkdownTokenKind kind, const MarkerRanges& markers, QStringView text);

// Name of the text attribute with which the styling marks task boxes.
QString taskCheckboxAttributeKey();

}  // namespace scrivlet
