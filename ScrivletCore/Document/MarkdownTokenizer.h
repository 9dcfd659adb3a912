#pragma once

// Markdown text to tokens. Callable from any thread: the last result and a
// per-block cache (at most 4096 entries and 16 MiB, first in first out) are
// process-wide and each is guarded by its own mutex, held only to read or replace
// the cached state.

#include "ScrivletCore/Document/MarkdownBlockScanner.h"
#include "ScrivletCore/Document/MarkdownSnapshot.h"
#include "ScrivletCore/Document/MarkdownToken.h"

#include <QSet>
#include <QString>

#include <optional>

namespace scrivlet::MarkdownTokenizer {

// Tokens of `text` in text order: per block its block tokens, then its inline tokens.
// Keeps the text and its tokens as the last result and brings them up to date
// when the next text differs by an edit; the list itself costs what the text
// holds, so an editor keeps a MarkdownSnapshot instead (see `snapshot`).
QList<MarkdownToken> tokenize(const QString& text);

// The snapshot of `text` through the same last result as `tokenize`.
MarkdownSnapshot snapshot(const QString& text);
// `previous.edited(text, edit)`, also kept as the last result, so that the
// text-taking queries below answer for `text` without tokenizing it again.
MarkdownSnapshot snapshot(const MarkdownSnapshot& previous, const QString& text, TextEdit edit);

// Tokens of one block's text, relative to the block start, through the block cache.
QList<MarkdownToken> blockTokens(BlockKind kind, const QString& blockText);
QList<MarkdownToken> blockTokens(BlockKind kind, QStringView blockText);

// The same computed afresh, neither read from nor put into any cache: what checks
// of the caches compare against.
QList<MarkdownToken> freshBlockTokens(BlockKind kind, QStringView blockText);
QList<MarkdownToken> freshTokens(const QString& text);

// Block token producers over one block's text (positions relative to it).
std::optional<MarkdownToken> headingToken(QStringView block);
QList<MarkdownToken> blockquoteTokens(QStringView block);
std::optional<MarkdownToken> codeBlockToken(QStringView block);
QList<MarkdownToken> blockLatexTokens(QStringView block);
QList<MarkdownToken> tableTokens(QStringView block);
std::optional<MarkdownToken> frontmatterToken(QStringView block);

// The block cache holds at most this many entries and this many bytes.
inline constexpr qsizetype blockCacheCapacity = 4096;
inline constexpr qsizetype blockCacheByteBudget = 16 * 1024 * 1024;

struct BlockCacheUsage {
    qsizetype entries = 0;
    qsizetype bytes = 0;   // tokens and bookkeeping held
    quint64 lookups = 0;   // since the process started
};
BlockCacheUsage blockCacheUsage();
// Number of entries in the per-block cache.
qsizetype blockCacheSize();

// --- Token queries (pure; the text-taking ones answer from the last result when
// it is for this text, and tokenize it otherwise) ---

// A caret touches a token at either end; a selection must overlap it.
bool touchesTokens(qsizetype location, qsizetype length, const QList<MarkdownToken>& tokens);
bool isInCode(qsizetype location, qsizetype length, const QString& text);
bool isLocationInTokens(qsizetype location, const QList<MarkdownToken>& tokens);
bool isInLatex(qsizetype location, const QString& text);
// Runs of three backticks or three tildes in the range (or the whole text), counted anywhere.
int fenceCount(QStringView text, qsizetype location, qsizetype length, bool wholeString);
// fenceCount(after, whole) − fenceCount(before, whole) for `after` made from
// `before` by `edit`, counted around the edit only (the count is the sum over
// runs of backticks or of tildes of a third of each run's length, rounded down).
int fenceCountChange(QStringView before, QStringView after, TextEdit edit);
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
