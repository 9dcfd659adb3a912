#include "ScrivletCore/Document/BlockIndex.h"

#include "ScrivletCore/Document/BlockScan.h"
#include "ScrivletCore/Document/CodeFence.h"
#include "ScrivletCore/Document/InlineParser.h"
#include "ScrivletCore/Document/LargeLists.h"
#include "ScrivletCore/Document/MarkdownTokenizer.h"
#include "ScrivletCore/Document/TextSupport.h"

namespace scrivlet {

void BlockIndex::Summary::add(qsizetype offset, const Summary& part) {
    length += part.length;
    reach = qMax(reach, offset + part.reach);
    openSearches |= part.openSearches;
    blocks += part.blocks;
    tokens += part.tokens;
}

// Collects entries given in text positions into chunks, and chunks into groups,
// or takes whole shared chunks and groups.
class BlockIndex::Builder {
public:
    explicit Builder(std::vector<GroupRef>& out) : out_(out) {}

    // `entry` in text positions (its location and reach).
    void append(Entry entry) {
        if (!chunk_) {
            chunk_ = std::make_shared<Chunk>();
            chunk_->entries.reserve(chunkBlocks);
            chunkStart_ = entry.location;
            chunkSummary_ = {};
        }
        entry.location -= chunkStart_;
        entry.reach -= chunkStart_;
        chunkSummary_.add(entry.location, {entry.length, entry.reach - entry.location, entry.openSearches, 1,
                                           entry.tokens.size()});
        chunk_->entries.append(std::move(entry));
        if (chunk_->entries.size() == chunkBlocks)
            flushChunk();
    }

    // The entries of a chunk from `from` on, the chunk starting at `start`.
    void appendEntriesOf(const ChunkRef& ref, qsizetype start, qsizetype from) {
        const QList<Entry>& entries = ref.chunk->entries;
        for (qsizetype e = from; e < entries.size(); ++e) {
            Entry entry = entries[e];
            entry.location += start;
            entry.reach += start;
            append(std::move(entry));
        }
    }

    // A whole chunk, shared, starting at `start`.
    void appendChunk(qsizetype start, const ChunkRef& ref) {
        flushChunk();
        addChunk(start, ref.summary, ref.chunk);
    }

    // A whole group, shared, starting at `start`.
    void appendGroup(qsizetype start, const GroupRef& ref) {
        flush();
        out_.push_back({start, ref.summary, ref.group});
    }

    void flush() {
        flushChunk();
        if (group_)
            out_.push_back({groupStart_, groupSummary_, std::move(group_)});
        group_.reset();
    }

    qsizetype pendingEntries() const { return chunk_ ? chunk_->entries.size() : 0; }
    qsizetype pendingChunks() const { return group_ ? qsizetype(group_->chunks.size()) : 0; }

private:
    void flushChunk() {
        if (!chunk_)
            return;
        std::shared_ptr<const Chunk> done = std::move(chunk_);
        chunk_.reset();
        addChunk(chunkStart_, chunkSummary_, std::move(done));
    }

    void addChunk(qsizetype start, const Summary& summary, std::shared_ptr<const Chunk> chunk) {
        if (!group_) {
            group_ = std::make_shared<Group>();
            group_->chunks.reserve(groupChunks);
            groupStart_ = start;
            groupSummary_ = {};
        }
        groupSummary_.add(start - groupStart_, summary);
        group_->chunks.push_back({start - groupStart_, summary, std::move(chunk)});
        if (qsizetype(group_->chunks.size()) == groupChunks)
            flush();
    }

    std::vector<GroupRef>& out_;
    std::shared_ptr<Chunk> chunk_;
    qsizetype chunkStart_ = 0;
    Summary chunkSummary_;
    std::shared_ptr<Group> group_;
    qsizetype groupStart_ = 0;
    Summary groupSummary_;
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
    Builder builder(index->groups_);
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
    return editedSpan(text, prefix, text.size() - suffix);
}

std::shared_ptr<const BlockIndex> BlockIndex::edited(const QString& text, TextEdit edit) const {
    const qsizetype oldLength = text_.size();
    const bool fits = edit.location >= 0 && edit.location <= oldLength && edit.oldLength >= 0 &&
                      edit.oldLength <= oldLength - edit.location && edit.newLength >= 0 &&
                      text.size() == oldLength - edit.oldLength + edit.newLength;
    if (!fits)
        return updated(text);
    return editedSpan(text, edit.location, edit.location + edit.newLength);
}

std::shared_ptr<const BlockIndex> BlockIndex::editedSpan(const QString& text, qsizetype from, qsizetype newEnd) const {
    if (groups_.empty() || text.isEmpty())
        return build(text, tokens_);
    const qsizetype delta = text.size() - text_.size();

    // A block comes through unchanged when it read nothing from the edit on
    // (its reach) and no line the edit touched closes a search it left open;
    // a chunk or group, when all its blocks do.
    quint8 closing = 0;
    quint8 checked = 0;
    const auto unchanged = [&](qsizetype start, qsizetype reach, quint8 open) {
        if (start + reach > from)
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
    const qsizetype groupCount = groups_.size();
    qsizetype g = 0;
    while (g < groupCount && unchanged(groups_[g].start, groups_[g].summary.reach, groups_[g].summary.openSearches))
        ++g;
    if (g == groupCount)
        return build(text, tokens_);  // not reached: the last block saw the text end
    const GroupRef& group = groups_[g];
    const std::vector<ChunkRef>& chunks = group.group->chunks;
    qsizetype c = 0;
    while (c < qsizetype(chunks.size()) &&
           unchanged(group.start + chunks[c].start, chunks[c].summary.reach, chunks[c].summary.openSearches))
        ++c;
    if (c == qsizetype(chunks.size()))
        return build(text, tokens_);  // not reached: some chunk made the group's summary
    const qsizetype chunkStart = group.start + chunks[c].start;
    const QList<Entry>& entries = chunks[c].chunk->entries;
    qsizetype e = 0;
    while (e < entries.size() && unchanged(chunkStart, entries[e].reach, entries[e].openSearches))
        ++e;
    if (e == entries.size())
        return build(text, tokens_);  // not reached: some entry made the chunk's summary
    const qsizetype restart = chunkStart + entries[e].location;

    auto index = std::make_shared<BlockIndex>(text, tokens_);
    Builder builder(index->groups_);
    for (qsizetype i = 0; i < g; ++i)
        builder.appendGroup(groups_[i].start, groups_[i]);
    for (qsizetype i = 0; i < c; ++i)
        builder.appendChunk(group.start + chunks[i].start, chunks[i]);
    for (qsizetype i = 0; i < e; ++i) {
        Entry entry = entries[i];
        entry.location += chunkStart;
        entry.reach += chunkStart;
        builder.append(std::move(entry));
    }

    // Scan again from `restart` until a block starts past the edit where an old
    // block started; the old cursor (og, oc, oe) walks the old blocks meanwhile.
    qsizetype og = g, oc = c, oe = e;
    const auto oldChunks = [&]() -> const std::vector<ChunkRef>& { return groups_[og].group->chunks; };
    const auto oldStart = [&] {
        return groups_[og].start + oldChunks()[oc].start + oldChunks()[oc].chunk->entries[oe].location;
    };
    const auto advance = [&] {
        if (++oe < oldChunks()[oc].chunk->entries.size())
            return;
        oe = 0;
        if (++oc < qsizetype(oldChunks().size()))
            return;
        oc = 0;
        ++og;
    };
    bool met = false;
    qsizetype metAt = text.size();
    std::optional<Entry> moved = entries[e].kind == BlockKind::list
                                     ? movedListEntry(entries[e], restart, text, from, newEnd)
                                     : movedCodeEntry(entries[e], restart, text, from, newEnd);
    if (moved) {
        // The block took the edit: the blocks after it are where they were.
        moved->location = restart;
        moved->reach += chunkStart + delta;
        builder.append(std::move(*moved));
        advance();
        met = og < groupCount;
        metAt = met ? oldStart() + delta : text.size();
    }
    block_scan::Walk walk(text, restart, restart == 0);
    while (!moved) {
        const auto b = walk.next();
        if (!b)
            break;
        const TextRange r = b->block.range;
        // Only the walk's first block may be frontmatter, so a block start meets
        // an old one only when neither is the text's start.
        if (r.location >= newEnd && r.location > 0 && r.location - delta > 0) {
            const qsizetype target = r.location - delta;
            while (og < groupCount && oldStart() < target)
                advance();
            if (og < groupCount && oldStart() == target) {
                met = true;
                metAt = r.location;
                break;
            }
        }
        std::optional<QList<MarkdownToken>> tokens;
        if (r.location == restart && b->block.kind == BlockKind::paragraph)
            tokens = longParagraphTokens(entries[e], restart, r.length, text, from, newEnd);
        builder.append({b->block.kind, r.location, r.length, b->reach, b->openSearches,
                        tokens ? std::move(*tokens) : index->tokensOf(b->block.kind, r.location, r.length)});
    }
    if (met) {
        // The rest of the old blocks, moved by the edit: the rest of the chunk
        // met, of its group, then whole groups. Short pieces left where the
        // rescan ended take in their next neighbour, so that edits do not leave a
        // trail of small chunks and groups.
        const qsizetype groupStart = groups_[og].start + delta;
        builder.appendEntriesOf(oldChunks()[oc], groupStart + oldChunks()[oc].start, oe);
        ++oc;
        if (builder.pendingEntries() > 0 && builder.pendingEntries() < chunkBlocks / 2 &&
            oc < qsizetype(oldChunks().size())) {
            builder.appendEntriesOf(oldChunks()[oc], groupStart + oldChunks()[oc].start, 0);
            ++oc;
        }
        for (; oc < qsizetype(oldChunks().size()); ++oc)
            builder.appendChunk(groupStart + oldChunks()[oc].start, oldChunks()[oc]);
        ++og;
        if (builder.pendingChunks() > 0 && builder.pendingChunks() < groupChunks / 2 && og < groupCount) {
            for (const ChunkRef& ref : groups_[og].group->chunks)
                builder.appendChunk(groups_[og].start + delta + ref.start, ref);
            ++og;
        }
        builder.flush();
        for (; og < groupCount; ++og)
            builder.appendGroup(groups_[og].start + delta, groups_[og]);
    } else {
        builder.flush();
    }
    for (const GroupRef& ref : index->groups_)
        index->blockCount_ += ref.summary.blocks;
    index->rescanned_ = {restart, metAt - restart};
    return index;
}

namespace {

// A block's tokens (relative to it) after an edit inside its lines [a, b),
// which moved what follows by `delta`: those before the lines kept, those of
// the lines replaced by `remade` (relative to the lines' start), the rest moved.
// None when a token reaches into the lines from either side.
std::optional<QList<MarkdownToken>> withLinesRemade(const QList<MarkdownToken>& old, qsizetype a, qsizetype b,
                                                    qsizetype delta, const QList<MarkdownToken>& remade) {
    QList<MarkdownToken> tokens;
    tokens.reserve(old.size() + remade.size());
    qsizetype i = 0;
    for (; i < old.size() && old[i].range.location < a; ++i) {
        if (old[i].range.end() > a)
            return std::nullopt;
        tokens.append(old[i]);
    }
    for (; i < old.size() && old[i].range.location < b; ++i) {
        if (old[i].range.end() > b)
            return std::nullopt;
    }
    for (MarkdownToken t : remade) {
        t.moveBy(a);
        tokens.append(t);
    }
    for (; i < old.size(); ++i) {
        MarkdownToken t = old[i];
        t.moveBy(delta);
        tokens.append(t);
    }
    return tokens;
}

}  // namespace

std::optional<BlockIndex::Entry> BlockIndex::movedCodeEntry(const Entry& entry, qsizetype start, const QString& text,
                                                             qsizetype from, qsizetype newEnd) const {
    // A fenced block ends at the first line that closes its fence: an edit
    // between its fence lines that adds and removes no line break and makes no
    // closing line leaves every line where it was, its own longer or shorter. Its
    // one token (the fences and the content between) moves with the closing fence.
    if (entry.kind != BlockKind::fencedCode || entry.openSearches != 0 || entry.tokens.size() != 1)
        return std::nullopt;
    const MarkdownToken& token = entry.tokens.front();
    if (token.kind != MarkdownTokenKind::codeBlock || token.markerRanges.size() != 2)
        return std::nullopt;
    const qsizetype delta = text.size() - text_.size();
    const qsizetype oldEnd = newEnd - delta;
    const qsizetype contentStart = start + token.markerRanges[0].end();  // after the opening line
    // The closing line's start: its fence may stand a few spaces in.
    const qsizetype closingStart = text::lineRange(text_, {start + token.markerRanges[1].location, 0}).location;
    if (from < contentStart || oldEnd >= closingStart || (from > 0 && text_[from - 1] == u'\r'))
        return std::nullopt;
    const auto hasBreak = [](const QString& in, qsizetype a, qsizetype b) {
        return text::findLineBreak(reinterpret_cast<const char16_t*>(in.constData()), a, b) < b;
    };
    if (hasBreak(text_, from, oldEnd) || hasBreak(text, from, newEnd))
        return std::nullopt;
    const std::optional<CodeFence> fence = code_fence::opening(QStringView(text).mid(start, contentStart - start));
    const TextRange edited = text::lineRange(text, {from, 0});
    if (!fence || code_fence::closes(QStringView(text).mid(edited.location, edited.length), *fence))
        return std::nullopt;
    Entry moved = entry;
    moved.length += delta;
    MarkdownToken& t = moved.tokens.front();
    t.range.length += delta;
    t.contentRange.length += delta;
    t.markerRanges[1].location += delta;
    return moved;
}

std::optional<BlockIndex::Entry> BlockIndex::movedListEntry(const Entry& entry, qsizetype start, const QString& text,
                                                             qsizetype from, qsizetype newEnd) const {
    // A list block is a run of item lines and the lines of their content, which
    // an item line bears on only through the column its content starts at. An
    // edit inside one of its lines that adds and removes no line break leaves
    // every line where it was; when the edited line was and is an item line whose
    // content starts at the same column, the block is the same, its own longer or
    // shorter, and the line after it (unchanged) still ends it.
    if (entry.kind != BlockKind::list || entry.openSearches != 0)
        return std::nullopt;
    const qsizetype delta = text.size() - text_.size();
    const qsizetype oldEnd = newEnd - delta;
    const qsizetype blockEnd = start + entry.length;
    const char16_t* oldUnits = reinterpret_cast<const char16_t*>(text_.constData());
    const char16_t* newUnits = reinterpret_cast<const char16_t*>(text.constData());
    const auto isBreak = [oldUnits](qsizetype at) { return text::findLineBreak(oldUnits, at, at + 1) == at; };
    if (from < start || from > blockEnd || (from > start && isBreak(from - 1)))
        return std::nullopt;  // before the block, or at the start of the line after it
    const qsizetype lineEnd = text::findLineBreak(oldUnits, from, blockEnd);  // before its terminator
    if (oldEnd > lineEnd || text::findLineBreak(newUnits, from, newEnd) < newEnd)
        return std::nullopt;
    qsizetype lineStart = from;
    while (lineStart > start && !isBreak(lineStart - 1))
        --lineStart;
    const QStringView oldLine = QStringView(text_).mid(lineStart, lineEnd - lineStart);
    const QStringView newLine = QStringView(text).mid(lineStart, lineEnd + delta - lineStart);
    if (!MarkdownBlockScanner::isListItemLine(newLine) || !MarkdownBlockScanner::isListItemLine(oldLine) ||
        MarkdownBlockScanner::listContentColumn(oldLine) != MarkdownBlockScanner::listContentColumn(newLine))
        return std::nullopt;
    Entry moved = entry;
    moved.length += delta;
    if (tokens_ == Tokens::none)
        return moved;

    // Only code spans reach over a line feed: every other inline construct ends
    // at one, and each line feed ends the emphasis on its line. A code span pairs
    // backtick runs by their order and lengths alone; an edit that takes away and
    // brings no backtick or backslash, and neither splits nor joins a run nor
    // follows a backslash, leaves every run as long and as escaped as it was, so
    // the spans pair as before. Then when no token reached over the line feeds
    // around the edit, none does now, and the tokens of the lines between them
    // alone are what the whole block's tokens hold there.
    const auto holdsCodeMarks = [](QStringView units) {
        return units.contains(u'`') || units.contains(u'\\');
    };
    const QChar before = from > 0 ? text_[from - 1] : QChar();
    const QChar after = oldEnd < text_.size() ? text_[oldEnd] : QChar();
    if (before == u'\\' || (before == u'`' && after == u'`') ||
        holdsCodeMarks(QStringView(text_).mid(from, oldEnd - from)) ||
        holdsCodeMarks(QStringView(text).mid(from, newEnd - from)))
        return std::nullopt;
    const QStringView oldBlock = QStringView(text_).mid(start, entry.length);
    const qsizetype a = oldBlock.left(from - start).lastIndexOf(u'\n') + 1;  // relative to the block
    const qsizetype afterEdit = oldBlock.indexOf(u'\n', oldEnd - start);
    const qsizetype b = afterEdit < 0 ? entry.length : afterEdit + 1;
    const QStringView newWindow = QStringView(text).mid(start + a, b + delta - a);
    std::optional<QList<MarkdownToken>> tokens =
        withLinesRemade(entry.tokens, a, b, delta, MarkdownTokenizer::freshBlockTokens(BlockKind::list, newWindow));
    if (!tokens)
        return std::nullopt;
    moved.tokens = std::move(*tokens);
    return moved;
}

std::optional<QList<MarkdownToken>> BlockIndex::longParagraphTokens(const Entry& entry, qsizetype start,
                                                                     qsizetype length, const QString& text,
                                                                     qsizetype from, qsizetype newEnd) const {
    // A paragraph past inlinesParsedWholeAtMost has its inline tokens made a
    // line at a time, none reaching over a line feed. When the scan found the
    // same paragraph again, at the same start, and the edit lay inside one of
    // its lines and added or took away no line break, every other line is as it
    // was and holds the tokens it held: a key in a paragraph of many lines then
    // parses one line, not the paragraph. Rows (a pipe anywhere) are left to the
    // whole block's tokens.
    if (tokens_ == Tokens::none || entry.kind != BlockKind::paragraph)
        return std::nullopt;
    const qsizetype delta = text.size() - text_.size();
    const qsizetype oldEnd = newEnd - delta;
    if (length != entry.length + delta || entry.length <= InlineParser::inlinesParsedWholeAtMost ||
        length <= InlineParser::inlinesParsedWholeAtMost || from < start || oldEnd > start + entry.length)
        return std::nullopt;
    const char16_t* oldUnits = reinterpret_cast<const char16_t*>(text_.constData());
    const char16_t* newUnits = reinterpret_cast<const char16_t*>(text.constData());
    if (text::findLineBreak(oldUnits, from, oldEnd) < oldEnd || text::findLineBreak(newUnits, from, newEnd) < newEnd)
        return std::nullopt;
    const QStringView oldBlock = QStringView(text_).mid(start, entry.length);
    const QStringView newBlock = QStringView(text).mid(start, length);
    if (oldBlock.contains(u'|') || newBlock.contains(u'|') || (from > start && text_[from - 1] == u'\r'))
        return std::nullopt;
    // The edited line, relative to the block: the lines are cut at line feeds.
    const qsizetype a = oldBlock.left(from - start).lastIndexOf(u'\n') + 1;
    const qsizetype afterEdit = oldBlock.indexOf(u'\n', oldEnd - start);
    const qsizetype b = afterEdit < 0 ? entry.length : afterEdit + 1;
    QList<MarkdownToken> line;
    InlineParser::appendBlockTokens(newBlock.mid(a, b + delta - a), line);
    return withLinesRemade(entry.tokens, a, b, delta, line);
}

const QList<MarkdownToken>* BlockIndex::firstBlockTokens() const {
    if (groups_.empty())
        return nullptr;
    const ChunkRef& chunk = groups_.front().group->chunks.front();
    const Entry& entry = chunk.chunk->entries.front();
    return groups_.front().start + chunk.start + entry.location == 0 ? &entry.tokens : nullptr;
}

qsizetype BlockIndex::tokenCount() const {
    qsizetype total = 0;
    for (const GroupRef& ref : groups_)
        total += ref.summary.tokens;
    return total;
}

std::optional<MarkdownToken> BlockIndex::token(qsizetype index) const {
    if (index < 0)
        return std::nullopt;
    for (const GroupRef& group : groups_) {
        if (index >= group.summary.tokens) {
            index -= group.summary.tokens;
            continue;
        }
        for (const ChunkRef& chunk : group.group->chunks) {
            if (index >= chunk.summary.tokens) {
                index -= chunk.summary.tokens;
                continue;
            }
            for (const Entry& entry : chunk.chunk->entries) {
                if (index >= entry.tokens.size()) {
                    index -= entry.tokens.size();
                    continue;
                }
                MarkdownToken t = entry.tokens[index];
                t.moveBy(group.start + chunk.start + entry.location);
                return t;
            }
        }
    }
    return std::nullopt;
}

// The flat lists are written in place: appending 100,000s of tokens one by one
// costs several times more.
const QList<Block>& BlockIndex::blocks() const {
    std::call_once(blocksMade_, [this] {
        blocks_.resize(blockCount_);
        Block* out = blocks_.data();
        visitFrom(0, 0, 0, [&out](qsizetype start, const Entry& entry) {
            *out++ = {entry.kind, {start, entry.length}};
            return true;
        });
    });
    return blocks_;
}

const QList<MarkdownToken>& BlockIndex::tokens() const {
    std::call_once(tokensMade_, [this] {
        // Tokens of a block that starts the text are already in text positions:
        // when that block holds them all (one long line, say), its list is the
        // flat list, shared instead of held twice.
        if (const QList<MarkdownToken>* first = firstBlockTokens(); first && first->size() == tokenCount()) {
            flatTokens_ = *first;
            return;
        }
        large_lists::reserve(flatTokens_, tokenCount());
        flatTokens_.resize(tokenCount());
        MarkdownToken* out = flatTokens_.data();
        visitFrom(0, 0, 0, [&out](qsizetype start, const Entry& entry) {
            for (const MarkdownToken& t : entry.tokens) {
                *out = t;
                (out++)->moveBy(start);
            }
            return true;
        });
    });
    return flatTokens_;
}

}  // namespace scrivlet
