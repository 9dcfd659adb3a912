#include "ScrivletCore/Document/BlockIndex.h"

#include "ScrivletCore/Document/BlockScan.h"
#include "ScrivletCore/Document/MarkdownTokenizer.h"
#include "ScrivletCore/Document/TextSupport.h"

#include <algorithm>

namespace scrivlet {

// Collects entries given in text positions into chunks of at most chunkBlocks,
// or takes whole shared chunks.
class BlockIndex::Builder {
public:
    explicit Builder(std::vector<ChunkRef>& out) : out_(out) {}

    // `entry` in text positions (its location and reach).
    void append(Entry entry) {
        if (!current_) {
            current_ = std::make_shared<Chunk>();
            current_->entries.reserve(chunkBlocks);
            start_ = entry.location;
        }
        entry.location -= start_;
        entry.reach -= start_;
        current_->length += entry.length;
        current_->reach = qMax(current_->reach, entry.reach);
        current_->openSearches |= entry.openSearches;
        current_->tokenCount += entry.tokens.size();
        current_->entries.append(std::move(entry));
        if (current_->entries.size() == chunkBlocks)
            flush();
    }

    // Every entry of `ref`, moved by `delta`, as entries of the chunk being built.
    void appendEntriesOf(const ChunkRef& ref, qsizetype from, qsizetype delta) {
        const QList<Entry>& entries = ref.chunk->entries;
        for (qsizetype e = from; e < entries.size(); ++e) {
            Entry entry = entries[e];
            entry.location += ref.start + delta;
            entry.reach += ref.start + delta;
            append(std::move(entry));
        }
    }

    void appendChunk(qsizetype start, std::shared_ptr<const Chunk> chunk) {
        flush();
        out_.push_back({start, std::move(chunk)});
    }

    void flush() {
        if (current_)
            out_.push_back({start_, std::move(current_)});
        current_.reset();
    }

    qsizetype pending() const { return current_ ? current_->entries.size() : 0; }

private:
    std::vector<ChunkRef>& out_;
    std::shared_ptr<Chunk> current_;
    qsizetype start_ = 0;
};

QList<MarkdownToken> BlockIndex::tokensOf(BlockKind kind, qsizetype location, qsizetype length) const {
    const QStringView block = QStringView(text_).mid(location, length);
    switch (tokens_) {
    case Tokens::none: return {};
    case Tokens::cached: return MarkdownTokenizer::blockTokens(kind, block);
    case Tokens::fresh: return MarkdownTokenizer::freshBlockTokens(kind, block);
    }
    return {};
}

std::shared_ptr<const BlockIndex> BlockIndex::build(const QString& text, Tokens tokens) {
    auto index = std::make_shared<BlockIndex>(text, tokens);
    Builder builder(index->chunks_);
    block_scan::Walk walk(text, 0, true);
    while (const auto b = walk.next()) {
        const TextRange r = b->block.range;
        builder.append({b->block.kind, r.location, r.length, b->reach, b->openSearches,
                        index->tokensOf(b->block.kind, r.location, r.length)});
        ++index->blockCount_;
    }
    builder.flush();
    index->rescanned_ = {0, text.size()};
    return index;
}

std::shared_ptr<const BlockIndex> BlockIndex::updated(const QString& text) const {
    if (text::sameText(text_, text))
        return shared_from_this();
    const auto [prefix, suffix] = text::editSpan(text_, text);
    return editedSpan(text, prefix, text_.size() - suffix, text.size() - suffix);
}

std::shared_ptr<const BlockIndex> BlockIndex::edited(const QString& text, TextEdit edit) const {
    const qsizetype oldLength = text_.size();
    const bool fits = edit.location >= 0 && edit.location <= oldLength && edit.oldLength >= 0 &&
                      edit.oldLength <= oldLength - edit.location && edit.newLength >= 0 &&
                      text.size() == oldLength - edit.oldLength + edit.newLength;
    if (!fits)
        return updated(text);
    return editedSpan(text, edit.location, edit.location + edit.oldLength, edit.location + edit.newLength);
}

std::shared_ptr<const BlockIndex> BlockIndex::editedSpan(const QString& text, qsizetype from, qsizetype oldEnd,
                                                         qsizetype newEnd) const {
    if (chunks_.empty() || text.isEmpty())
        return build(text, tokens_);
    const qsizetype delta = text.size() - text_.size();

    // A block comes through unchanged when it read nothing from the edit on
    // (its reach) and no line the edit touched closes a search it left open.
    quint8 closing = 0;
    quint8 checked = 0;
    const auto unchanged = [&](qsizetype reach, quint8 open) {
        if (reach > from)
            return false;
        if (const quint8 unknown = open & ~checked) {
            for (quint8 bit : {quint8(block_scan::openLatex), quint8(block_scan::openFrontmatter)}) {
                if ((unknown & bit) && block_scan::touchedLinesClose(text, from - 1, newEnd, bit))
                    closing |= bit;
            }
            checked |= unknown;
        }
        return (open & closing) == 0;
    };
    qsizetype c = 0;
    while (c < qsizetype(chunks_.size()) &&
           unchanged(chunks_[c].start + chunks_[c].chunk->reach, chunks_[c].chunk->openSearches))
        ++c;
    if (c == qsizetype(chunks_.size()))
        return build(text, tokens_);  // not reached: the last block saw the text end
    const ChunkRef& first = chunks_[c];
    qsizetype e = 0;
    while (e < first.chunk->entries.size() &&
           unchanged(first.start + first.chunk->entries[e].reach, first.chunk->entries[e].openSearches))
        ++e;
    if (e == first.chunk->entries.size())
        return build(text, tokens_);  // not reached: some entry made the chunk's reach or searches
    const qsizetype restart = first.start + first.chunk->entries[e].location;

    auto index = std::make_shared<BlockIndex>(text, tokens_);
    Builder builder(index->chunks_);
    for (qsizetype i = 0; i < c; ++i)
        builder.appendChunk(chunks_[i].start, chunks_[i].chunk);
    // Keep the unchanged head of the first chunk, then scan again from `restart`
    // until a block starts past the edit where an old block started.
    {
        ChunkRef head{first.start, first.chunk};
        const QList<Entry>& entries = head.chunk->entries;
        for (qsizetype i = 0; i < e; ++i) {
            Entry entry = entries[i];
            entry.location += head.start;
            entry.reach += head.start;
            builder.append(std::move(entry));
        }
    }
    qsizetype oc = c;  // the old block looked at, to meet
    qsizetype oe = e;
    const auto oldStart = [&] { return chunks_[oc].start + chunks_[oc].chunk->entries[oe].location; };
    const auto advance = [&] {
        if (++oe == chunks_[oc].chunk->entries.size()) {
            ++oc;
            oe = 0;
        }
    };
    bool met = false;
    qsizetype metAt = text.size();
    block_scan::Walk walk(text, restart, restart == 0);
    while (const auto b = walk.next()) {
        const TextRange r = b->block.range;
        // Only the walk's first block may be frontmatter, so a block start meets
        // an old one only when neither is the text's start.
        if (r.location >= newEnd && r.location > 0 && r.location - delta > 0) {
            const qsizetype target = r.location - delta;
            while (oc < qsizetype(chunks_.size()) && oldStart() < target)
                advance();
            if (oc < qsizetype(chunks_.size()) && oldStart() == target) {
                met = true;
                metAt = r.location;
                break;
            }
        }
        builder.append({b->block.kind, r.location, r.length, b->reach, b->openSearches,
                        index->tokensOf(b->block.kind, r.location, r.length)});
    }
    if (met) {
        builder.appendEntriesOf(chunks_[oc], oe, delta);
        ++oc;
        // A short chunk left here takes in the next one, so that edits do not
        // leave a trail of small chunks.
        if (builder.pending() > 0 && builder.pending() < chunkBlocks / 2 && oc < qsizetype(chunks_.size()))
            builder.appendEntriesOf(chunks_[oc++], 0, delta);
        builder.flush();
        for (; oc < qsizetype(chunks_.size()); ++oc)
            builder.appendChunk(chunks_[oc].start + delta, chunks_[oc].chunk);
    } else {
        builder.flush();
    }
    for (const ChunkRef& ref : index->chunks_)
        index->blockCount_ += ref.chunk->entries.size();
    index->rescanned_ = {restart, metAt - restart};
    return index;
}

qsizetype BlockIndex::chunkAt(qsizetype position) const {
    const auto it = std::upper_bound(chunks_.cbegin(), chunks_.cend(), position,
                                     [](qsizetype at, const ChunkRef& ref) { return at < ref.start; });
    return qMax<qsizetype>(0, (it - chunks_.cbegin()) - 1);
}

const QList<Block>& BlockIndex::blocks() const {
    std::call_once(blocksMade_, [this] {
        blocks_.reserve(blockCount_);
        for (const ChunkRef& ref : chunks_) {
            for (const Entry& entry : ref.chunk->entries)
                blocks_.append({entry.kind, {ref.start + entry.location, entry.length}});
        }
    });
    return blocks_;
}

const QList<MarkdownToken>& BlockIndex::tokens() const {
    std::call_once(tokensMade_, [this] {
        qsizetype total = 0;
        for (const ChunkRef& ref : chunks_)
            total += ref.chunk->tokenCount;
        flatTokens_.reserve(total);
        for (const ChunkRef& ref : chunks_) {
            for (const Entry& entry : ref.chunk->entries) {
                const qsizetype offset = ref.start + entry.location;
                for (MarkdownToken t : entry.tokens) {
                    t.moveBy(offset);
                    flatTokens_.append(t);
                }
            }
        }
    });
    return flatTokens_;
}

}  // namespace scrivlet
