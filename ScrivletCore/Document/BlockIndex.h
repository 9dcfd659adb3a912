#pragma once

// A text's blocks, and optionally each block's tokens, kept so that an edit costs
// what it changes rather than what the text holds. Internal to the Markdown
// model: MarkdownBlockScanner and the tokenizer keep their last result as one,
// and MarkdownSnapshot hands one to the editor.
//
// The blocks sit in immutable chunks of at most `chunkBlocks`, shared between an
// index and the one made from it by an edit: positions inside a chunk are relative
// to the chunk's start, so the chunks after an edit are shared unchanged and only
// their starts move. An edit rebuilds the chunks from the first block it may have
// changed (see BlockScan.h for how that is decided) to the block where the scan
// meets the old blocks again. Flat lists are made once per index, on first use.
//
// Immutable once made: safe to read from any thread.

#include "ScrivletCore/Document/MarkdownBlockScanner.h"
#include "ScrivletCore/Document/MarkdownToken.h"

#include <QList>
#include <QString>

#include <memory>
#include <mutex>
#include <vector>

namespace scrivlet {

class BlockIndex : public std::enable_shared_from_this<BlockIndex> {
public:
    enum class Tokens {
        none,    // blocks only
        cached,  // each new block's tokens through the tokenizer's block cache
        fresh,   // computed for every block, never from or into the cache
    };

    static constexpr qsizetype chunkBlocks = 128;

    static std::shared_ptr<const BlockIndex> build(const QString& text, Tokens tokens);

    // The index of `text`, which replaced this index's text by one edit: `edit`
    // must describe the change (units outside it unchanged); when its lengths do
    // not fit the two texts, the edit is found by comparing them instead.
    std::shared_ptr<const BlockIndex> edited(const QString& text, TextEdit edit) const;
    // The index of `text`, the edit found by comparing it with this index's text.
    std::shared_ptr<const BlockIndex> updated(const QString& text) const;

    const QString& text() const { return text_; }
    qsizetype blockCount() const { return blockCount_; }
    const QList<Block>& blocks() const;
    const QList<MarkdownToken>& tokens() const;
    // The new text's range that the last edit scanned and tokenized again
    // (the whole text for an index that was built).
    TextRange rescanned() const { return rescanned_; }

    // Calls `visit(block, tokens)` for each block that meets [from, to] (a block
    // ending at `from` or starting at `to` included); tokens are relative to the
    // block start. `visit` returns false to stop.
    template <typename Visit>
    void visitBlocks(qsizetype from, qsizetype to, Visit&& visit) const;

    BlockIndex(QString text, Tokens tokens) : text_(std::move(text)), tokens_(tokens) {}

private:
    struct Entry {
        BlockKind kind;
        qsizetype location;  // relative to the chunk start
        qsizetype length;
        qsizetype reach;     // relative to the chunk start
        quint8 openSearches;
        QList<MarkdownToken> tokens;  // relative to the block start
    };
    struct Chunk {
        QList<Entry> entries;
        qsizetype length = 0;
        qsizetype reach = 0;  // the largest of its entries'
        quint8 openSearches = 0;
        qsizetype tokenCount = 0;
    };
    struct ChunkRef {
        qsizetype start;
        std::shared_ptr<const Chunk> chunk;
    };
    class Builder;

    std::shared_ptr<const BlockIndex> editedSpan(const QString& text, qsizetype from, qsizetype oldEnd,
                                                 qsizetype newEnd) const;
    QList<MarkdownToken> tokensOf(BlockKind kind, qsizetype location, qsizetype length) const;
    // The chunk holding `position` (the last one starting at or before it).
    qsizetype chunkAt(qsizetype position) const;

    QString text_;
    Tokens tokens_;
    std::vector<ChunkRef> chunks_;
    qsizetype blockCount_ = 0;
    TextRange rescanned_;
    mutable std::once_flag blocksMade_;
    mutable std::once_flag tokensMade_;
    mutable QList<Block> blocks_;
    mutable QList<MarkdownToken> flatTokens_;
};

template <typename Visit>
void BlockIndex::visitBlocks(qsizetype from, qsizetype to, Visit&& visit) const {
    if (chunks_.empty())
        return;
    // Start one block early: the block before the one holding `from` may end at it.
    qsizetype c = chunkAt(from);
    const Chunk* chunk = chunks_[c].chunk.get();
    qsizetype e = std::upper_bound(chunk->entries.cbegin(), chunk->entries.cend(), from - chunks_[c].start,
                                   [](qsizetype at, const Entry& entry) { return at < entry.location; }) -
                  chunk->entries.cbegin() - 1;
    if (e <= 0) {
        if (c > 0) {
            --c;
            e = chunks_[c].chunk->entries.size() - 1;
        } else {
            e = 0;
        }
    } else {
        --e;
    }
    for (; c < qsizetype(chunks_.size()); ++c, e = 0) {
        const qsizetype start = chunks_[c].start;
        const QList<Entry>& entries = chunks_[c].chunk->entries;
        for (; e < entries.size(); ++e) {
            const Entry& entry = entries[e];
            const Block block{entry.kind, {start + entry.location, entry.length}};
            if (block.range.location > to)
                return;
            if (block.range.end() >= from && !visit(block, entry.tokens))
                return;
        }
    }
}

}  // namespace scrivlet
