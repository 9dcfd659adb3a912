#pragma once

// One Markdown text with its blocks and tokens, for an editor that keeps it and
// brings it up to date on every keystroke. Copies are cheap (one shared,
// immutable state) and may be read from any thread.
//
// `edited` costs what the edit changed, whatever the length of the text: give it
// the edit the text storage reports and no unit of the text is compared. The
// queries look at the blocks around a position only; `tokens()` lays out every
// token of the text and costs what the text holds (made once per snapshot).

#include "ScrivletCore/Document/MarkdownBlockScanner.h"
#include "ScrivletCore/Document/MarkdownToken.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace scrivlet {

class BlockIndex;

class MarkdownSnapshot {
public:
    // The snapshot of the empty text.
    MarkdownSnapshot();
    // `text` scanned and tokenized in full (unchanged blocks through the
    // tokenizer's block cache).
    explicit MarkdownSnapshot(const QString& text);
    // For the Markdown model's own caches.
    explicit MarkdownSnapshot(std::shared_ptr<const BlockIndex> index);

    // The snapshot of `text`, made from this snapshot's text by `edit` (the units
    // outside it must be unchanged). An edit whose lengths do not fit the two
    // texts is not trusted: the texts are compared instead.
    MarkdownSnapshot edited(const QString& text, TextEdit edit) const;
    // The snapshot of `text`, the edit found by comparing it with this text.
    MarkdownSnapshot updated(const QString& text) const;

    const QString& text() const;
    QList<Block> blocks() const;
    // Every token, in text order, as MarkdownTokenizer::tokenize gives them.
    QList<MarkdownToken> tokens() const;
    // The tokens of the blocks that meet `range` (for an empty range, the blocks
    // that hold or touch its position), in text order.
    QList<MarkdownToken> tokens(TextRange range) const;
    // The tokens of the blocks that meet any of `ranges` (as for `tokens(range)`),
    // each once, in text order, with each one's index in `tokens()`: what an
    // editor styles and asks about around its caret, without the token list of
    // the whole text.
    struct IndexedTokens {
        QList<MarkdownToken> tokens;
        QList<qsizetype> indices;  // indices[i]: the index of tokens[i] in tokens()
    };
    IndexedTokens tokensMeeting(const QList<TextRange>& ranges) const;
    // Those of them of the given kinds.
    IndexedTokens tokensMeeting(const QList<TextRange>& ranges, std::initializer_list<MarkdownTokenKind> kinds) const;
    // The blocks that meet any of `ranges`, each once, in text order.
    QList<Block> blocksMeeting(const QList<TextRange>& ranges) const;
    qsizetype tokenCount() const;
    // The token at `index` of tokens(), without making that list; none past its end.
    std::optional<MarkdownToken> token(qsizetype index) const;

    // What the edit that made this snapshot scanned and tokenized again: the
    // text to restyle (all of it for a snapshot made in full).
    TextRange retokenizedRange() const;

    // The token queries of MarkdownTokenizer, answered from this snapshot.
    bool isInCode(qsizetype location, qsizetype length) const;
    bool isInLatex(qsizetype location) const;

    const std::shared_ptr<const BlockIndex>& index() const { return index_; }

private:
    std::shared_ptr<const BlockIndex> index_;
};

}  // namespace scrivlet
