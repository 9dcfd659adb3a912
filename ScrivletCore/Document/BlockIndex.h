#pragma once

// A text's blocks, and optionally each block's tokens, kept so that an edit costs
// what it changes rather than what the text holds. Internal to the Markdown
// model: MarkdownBlockScanner and the tokenizer keep their last result as one,
// and MarkdownSnapshot hands one to the editor.
//
// The blocks sit in immutable chunks of at most `chunkBlocks`, and the chunks in
// immutable groups of at most `groupChunks`, each level shared between an index
// and the one made from it by an edit. Positions inside a chunk are relative to
// the chunk's start, and chunk starts to their group's, so that after an edit the
// groups are shared unchanged and only their starts move: an edit copies the list
// of groups, the chunk list of the group it changed and the blocks it rescanned
// (from the first block it may have changed, see BlockScan.h, to the block where
// the scan meets the old blocks again), however long the text. Each level keeps
// what the edit check needs (its furthest reach, its open searches) beside the
// reference, so the check reads no chunk it passes over. Flat lists are made once
// per index, on first use.
//
// Immutable once made: safe to read from any thread.

#include "ScrivletCore/Document/MarkdownBlockScanner.h"
#include "ScrivletCore/Document/MarkdownToken.h"

#include <QList>
#include <QString>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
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
    static constexpr qsizetype groupChunks = 64;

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
    // The same, with `visit(block, tokens, first)`: `first` the index in tokens()
    // of the block's first token. Costs the blocks visited and a walk of the
    // counts beside the chunks, never the tokens before them.
    template <typename Visit>
    void visitIndexedBlocks(qsizetype from, qsizetype to, Visit&& visit) const;
    qsizetype tokenCount() const;
    // The tokens of the block that starts the text, in text positions as they
    // are (relative to a start of 0); none for an empty text.
    const QList<MarkdownToken>* firstBlockTokens() const;
    // The token at `index` of tokens(), in text positions, found through the
    // counts the levels keep; none past the end.
    std::optional<MarkdownToken> token(qsizetype index) const;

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
    // What a chunk or group holds, in its own positions (reach relative to its start).
    struct Summary {
        qsizetype length = 0;
        qsizetype reach = 0;
        quint8 openSearches = 0;
        qsizetype blocks = 0;
        qsizetype tokens = 0;
        void add(qsizetype offset, const Summary& part);
    };
    struct Chunk {
        QList<Entry> entries;
    };
    struct ChunkRef {
        qsizetype start;  // relative to the group start
        Summary summary;
        std::shared_ptr<const Chunk> chunk;
    };
    struct Group {
        std::vector<ChunkRef> chunks;
    };
    struct GroupRef {
        qsizetype start;
        Summary summary;
        std::shared_ptr<const Group> group;
    };
    class Builder;

    // `text` made from this text by replacing what lay from `from` on with what
    // now lies in [from, newEnd); the rest after it is unchanged.
    std::shared_ptr<const BlockIndex> editedSpan(const QString& text, qsizetype from, qsizetype newEnd) const;
    // The entry of the fenced code block at `start` after an edit inside its lines
    // (this text's [from, newEnd - delta) became `text`'s [from, newEnd)) that
    // leaves it the same block, moved: its location and reach still relative to
    // what they were; none when the edit may change the blocks.
    std::optional<Entry> movedCodeEntry(const Entry& entry, qsizetype start, const QString& text, qsizetype from,
                                        qsizetype newEnd) const;
    // The same for a list block and an edit inside one of its lines that keeps it
    // an item line: the tokens of the lines around the edit are made again, the
    // rest moved.
    std::optional<Entry> movedListEntry(const Entry& entry, qsizetype start, const QString& text, qsizetype from,
                                        qsizetype newEnd) const;
    // The tokens of the paragraph at `start` of `text` (`length` long) that was
    // `entry` before an edit inside one of its lines, when the paragraph is
    // long enough to be parsed a line at a time: the edited line's made again,
    // the rest moved. None when that does not hold.
    std::optional<QList<MarkdownToken>> longParagraphTokens(const Entry& entry, qsizetype start, qsizetype length,
                                                            const QString& text, qsizetype from, qsizetype newEnd) const;
    QList<MarkdownToken> tokensOf(BlockKind kind, qsizetype location, qsizetype length) const;
    // Calls `visit(start, entry)` for every entry from group `g`, chunk `c`,
    // entry `e` on, with the entry's start in the text; `visit` returns false to stop.
    template <typename Visit>
    void visitFrom(qsizetype g, qsizetype c, qsizetype e, Visit&& visit) const;

    QString text_;
    Tokens tokens_;
    std::vector<GroupRef> groups_;
    qsizetype blockCount_ = 0;
    TextRange rescanned_;
    mutable std::once_flag blocksMade_;
    mutable std::once_flag tokensMade_;
    mutable QList<Block> blocks_;
    mutable QList<MarkdownToken> flatTokens_;
};

template <typename Visit>
void BlockIndex::visitFrom(qsizetype g, qsizetype c, qsizetype e, Visit&& visit) const {
    for (; g < qsizetype(groups_.size()); ++g, c = 0) {
        const std::vector<ChunkRef>& chunks = groups_[g].group->chunks;
        for (; c < qsizetype(chunks.size()); ++c, e = 0) {
            const qsizetype start = groups_[g].start + chunks[c].start;
            const QList<Entry>& entries = chunks[c].chunk->entries;
            for (; e < entries.size(); ++e) {
                if (!visit(start + entries[e].location, entries[e]))
                    return;
            }
        }
    }
}

template <typename Visit>
void BlockIndex::visitBlocks(qsizetype from, qsizetype to, Visit&& visit) const {
    visitIndexedBlocks(from, to, [&](const Block& block, const QList<MarkdownToken>& tokens, qsizetype) {
        return visit(block, tokens);
    });
}

template <typename Visit>
void BlockIndex::visitIndexedBlocks(qsizetype from, qsizetype to, Visit&& visit) const {
    if (groups_.empty())
        return;
    // The last group, chunk and entry starting at or before `from`, then one
    // entry earlier: the block before the one holding `from` may end at it.
    const auto last = [](const auto& list, qsizetype at, auto startOf) {
        const auto it = std::upper_bound(list.begin(), list.end(), at,
                                         [&](qsizetype p, const auto& item) { return p < startOf(item); });
        return qMax<qsizetype>(0, (it - list.begin()) - 1);
    };
    const qsizetype g = last(groups_, from, [](const GroupRef& r) { return r.start; });
    const std::vector<ChunkRef>& chunks = groups_[g].group->chunks;
    const qsizetype c = last(chunks, from - groups_[g].start, [](const ChunkRef& r) { return r.start; });
    const qsizetype e = last(chunks[c].chunk->entries, from - groups_[g].start - chunks[c].start,
                             [](const Entry& entry) { return entry.location; });
    qsizetype pg = g, pc = c, pe = e - 1;
    if (pe < 0) {
        // The entry before is the last of the previous chunk (or group), if any.
        if (pc > 0) {
            --pc;
        } else if (pg > 0) {
            --pg;
            pc = qsizetype(groups_[pg].group->chunks.size()) - 1;
        } else {
            pe = 0;
        }
        if (pe < 0)
            pe = groups_[pg].group->chunks[pc].chunk->entries.size() - 1;
    }
    // The tokens before the first entry visited, from the counts the levels keep.
    qsizetype first = 0;
    for (qsizetype i = 0; i < pg; ++i)
        first += groups_[i].summary.tokens;
    const std::vector<ChunkRef>& firstChunks = groups_[pg].group->chunks;
    for (qsizetype i = 0; i < pc; ++i)
        first += firstChunks[i].summary.tokens;
    const QList<Entry>& firstEntries = firstChunks[pc].chunk->entries;
    for (qsizetype i = 0; i < pe; ++i)
        first += firstEntries[i].tokens.size();
    visitFrom(pg, pc, pe, [&](qsizetype start, const Entry& entry) {
        const Block block{entry.kind, {start, entry.length}};
        if (start > to)
            return false;
        const qsizetype index = first;
        first += entry.tokens.size();
        return block.range.end() < from || visit(block, entry.tokens, index);
    });
}

}  // namespace scrivlet
