/*
 * Answers queries about a text's blocks and tokens by walking a shared BlockIndex, which keeps
 * tokens positioned relative to their own block. A query for part of the text visits the blocks
 * its ranges meet, copies their tokens and shifts the copies into text positions, so the index is
 * never changed. When everything asked for lies in the block that starts the text, the index's own
 * list is handed out without that copying. An edit leaves the current snapshot as it was and wraps
 * the index made from it in a new one.
 */
#include "ScrivletCore/Document/MarkdownSnapshot.h"

#include "ScrivletCore/Document/BlockIndex.h"
#include "ScrivletCore/Document/LargeLists.h"
#include "ScrivletCore/Document/MarkdownTokenizer.h"

#include <algorithm>
#include <numeric>

namespace scrivlet {

namespace {

// Built on the first call and then shared by every default-constructed snapshot. The pointer is
// allocated and never deleted, so it stays usable even while other static objects are being
// destroyed at exit.
const std::shared_ptr<const BlockIndex>& emptyIndex() {
    static const auto* index = new std::shared_ptr<const BlockIndex>(BlockIndex::build({}, BlockIndex::Tokens::cached));
    return *index;
}

// The tokens of kind `a` or `b` in the blocks meeting [from, to], in text
// positions: a token lies inside its block, so only these can touch that range.
QList<MarkdownToken> tokensOfKinds(const BlockIndex& index, qsizetype from, qsizetype to, MarkdownTokenKind a,
                                   MarkdownTokenKind b) {
    QList<MarkdownToken> out;
    index.visitBlocks(from, to, [&](const Block& block, const QList<MarkdownToken>& tokens) {
        for (MarkdownToken t : tokens) {
            if (t.kind == a || t.kind == b) {
                // `t` is a copy, so the index keeps its block-relative token: one at 3 in a block
                // starting at 40 comes out at 43.
                t.moveBy(block.range.location);
                out.append(t);
            }
        }
        return true;
    });
    return out;
}

// Calls `visit(block, tokens, first)` once for each block meeting some range
// of `ranges`, in text order.
template <typename Visit>
void visitBlocksMeeting(const BlockIndex& index, QList<TextRange> ranges, Visit visit) {
    // Works on the by-value copy, so the caller's order is kept. With starts ascending, the single
    // mark `done` is enough to tell which blocks were already visited.
    std::sort(ranges.begin(), ranges.end(),
              [](const TextRange& a, const TextRange& b) { return a.location < b.location; });
    qsizetype done = -1;  // where the last block visited ends
    for (const TextRange& range : std::as_const(ranges)) {
        // Unusable ranges are dropped before their end is computed or the index is asked.
        if (range.location < 0 || range.length < 0 || range.location == TextRange::notFound)
            continue;
        index.visitIndexedBlocks(range.location, range.end(),
                                 [&](const Block& block, const QList<MarkdownToken>& tokens, qsizetype first) {
            // Neighbouring ranges can meet the same block. With blocks 0-10 and 10-20, the ranges
            // 2-5 and 8-12 visit the first block once: the second range finds its start, 0, before
            // `done`, 10, and goes on to the block at 10.
            if (block.range.location >= done || done < 0) {
                visit(block, tokens, first);
                done = block.range.end();
            }
            return true;
        });
    }
}

// The list of the block that starts the text, when the blocks met hold `count`
// tokens, that block among them, and it holds them all: its tokens are already in
// text positions, so the list is shared instead of copied (a long line's
// hundreds of thousands of tokens on every key).
const QList<MarkdownToken>* sharedFirstTokens(const BlockIndex& index, bool firstMet, qsizetype count) {
    // Equal sizes prove that the other blocks met added no tokens, but only if the first block was
    // met: otherwise another block with, say, 5 tokens could be mistaken for a first block that
    // also has 5. The pointer belongs to the index and is valid only while that lives.
    const QList<MarkdownToken>* first = index.firstBlockTokens();
    return firstMet && count > 0 && first && first->size() == count ? first : nullptr;
}

}  // namespace

MarkdownSnapshot::MarkdownSnapshot() : index_(emptyIndex()) {}

MarkdownSnapshot::MarkdownSnapshot(const QString& text) : index_(BlockIndex::build(text, BlockIndex::Tokens::cached)) {}

// `index` must not be null, as the queries dereference it without a check.
MarkdownSnapshot::MarkdownSnapshot(std::shared_ptr<const BlockIndex> index) : index_(std::move(index)) {}

MarkdownSnapshot MarkdownSnapshot::edited(const QString& text, TextEdit edit) const {
    return MarkdownSnapshot(index_->edited(text, edit));
}

MarkdownSnapshot MarkdownSnapshot::updated(const QString& text) const { return MarkdownSnapshot(index_->updated(text)); }

const QString& MarkdownSnapshot::text() const { return index_->text(); }

QList<Block> MarkdownSnapshot::blocks() const { return index_->blocks(); }

QList<MarkdownToken> MarkdownSnapshot::tokens() const { return index_->tokens(); }

QList<MarkdownToken> MarkdownSnapshot::tokens(TextRange range) const {
    QList<MarkdownToken> out;
    qsizetype count = 0;
    bool firstMet = false;
    // A first pass only counts, which decides whether the list can be shared and otherwise how
    // much room to reserve for the second pass.
    index_->visitBlocks(range.location, range.end(), [&](const Block& block, const QList<MarkdownToken>& tokens) {
        count += tokens.size();
        firstMet = firstMet || block.range.location == 0;
        return true;
    });
    if (const QList<MarkdownToken>* first = sharedFirstTokens(*index_, firstMet, count))
        return *first;
    large_lists::reserve(out, count);
    index_->visitBlocks(range.location, range.end(), [&](const Block& block, const QList<MarkdownToken>& tokens) {
        for (MarkdownToken t : tokens) {
            t.moveBy(block.range.location);
            out.append(t);
        }
        return true;
    });
    return out;
}

MarkdownSnapshot::IndexedTokens MarkdownSnapshot::tokensMeeting(const QList<TextRange>& ranges) const {
    IndexedTokens out;
    qsizetype count = 0;
    bool firstMet = false;
    visitBlocksMeeting(*index_, ranges, [&](const Block& block, const QList<MarkdownToken>& tokens, qsizetype) {
        count += tokens.size();
        firstMet = firstMet || block.range.location == 0;
    });
    if (const QList<MarkdownToken>* first = sharedFirstTokens(*index_, firstMet, count)) {
        out.tokens = *first;
        out.indices.resize(count);
        // The first block's tokens open the full token list, so their indices there are simply 0
        // to count - 1.
        std::iota(out.indices.begin(), out.indices.end(), qsizetype(0));
        return out;
    }
    large_lists::reserve(out.tokens, count);
    large_lists::reserve(out.indices, count);
    visitBlocksMeeting(*index_, ranges, [&](const Block& block, const QList<MarkdownToken>& tokens, qsizetype first) {
        for (MarkdownToken t : tokens) {
            t.moveBy(block.range.location);
            out.tokens.append(t);
            // `first` is this callback's own copy, starting at the full-list index of the block's
            // first token: a block whose tokens begin at 12 yields 12, 13, 14.
            out.indices.append(first++);
        }
    });
    return out;
}

MarkdownSnapshot::IndexedTokens MarkdownSnapshot::tokensMeeting(const QList<TextRange>& ranges,
                                                                std::initializer_list<MarkdownTokenKind> kinds) const {
    IndexedTokens out;
    // One pass without reserving, since the number of matching tokens is not known beforehand. An
    // empty `kinds` matches nothing.
    visitBlocksMeeting(*index_, ranges, [&](const Block& block, const QList<MarkdownToken>& tokens, qsizetype first) {
        for (qsizetype i = 0; i < tokens.size(); ++i) {
            if (std::find(kinds.begin(), kinds.end(), tokens[i].kind) == kinds.end())
                continue;
            MarkdownToken t = tokens[i];
            t.moveBy(block.range.location);
            out.tokens.append(t);
            // Skipped tokens still count towards the index: with `first` at 12, matches at 0 and 3
            // give 12 and 15.
            out.indices.append(first + i);
        }
    });
    return out;
}

QList<Block> MarkdownSnapshot::blocksMeeting(const QList<TextRange>& ranges) const {
    QList<Block> out;
    visitBlocksMeeting(*index_, ranges,
                       [&](const Block& block, const QList<MarkdownToken>&, qsizetype) { out.append(block); });
    return out;
}

qsizetype MarkdownSnapshot::tokenCount() const { return index_->tokenCount(); }

std::optional<MarkdownToken> MarkdownSnapshot::token(qsizetype index) const { return index_->token(index); }

TextRange MarkdownSnapshot::retokenizedRange() const { return index_->rescanned(); }

bool MarkdownSnapshot::isInCode(qsizetype location, qsizetype length) const {
    return MarkdownTokenizer::touchesTokens(location, length,
                                            tokensOfKinds(*index_, location, location + length,
                                                          MarkdownTokenKind::codeBlock, MarkdownTokenKind::inlineCode));
}

bool MarkdownSnapshot::isInLatex(qsizetype location) const {
    // The empty range at `location` also brings in a block that merely touches it, so at a border
    // between two blocks the tokens of both are considered.
    return MarkdownTokenizer::isLocationInTokens(
        location, tokensOfKinds(*index_, location, location, MarkdownTokenKind::blockLatex, MarkdownTokenKind::inlineLatex));
}

}  // namespace scrivlet
