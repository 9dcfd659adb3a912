#include "ScrivletCore/Document/MarkdownSnapshot.h"

#include "ScrivletCore/Document/BlockIndex.h"
#include "ScrivletCore/Document/MarkdownTokenizer.h"

namespace scrivlet {

namespace {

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
                t.moveBy(block.range.location);
                out.append(t);
            }
        }
        return true;
    });
    return out;
}

}  // namespace

MarkdownSnapshot::MarkdownSnapshot() : index_(emptyIndex()) {}

MarkdownSnapshot::MarkdownSnapshot(const QString& text) : index_(BlockIndex::build(text, BlockIndex::Tokens::cached)) {}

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
    index_->visitBlocks(range.location, range.end(), [&](const Block& block, const QList<MarkdownToken>& tokens) {
        for (MarkdownToken t : tokens) {
            t.moveBy(block.range.location);
            out.append(t);
        }
        return true;
    });
    return out;
}

TextRange MarkdownSnapshot::retokenizedRange() const { return index_->rescanned(); }

bool MarkdownSnapshot::isInCode(qsizetype location, qsizetype length) const {
    return MarkdownTokenizer::touchesTokens(location, length,
                                            tokensOfKinds(*index_, location, location + length,
                                                          MarkdownTokenKind::codeBlock, MarkdownTokenKind::inlineCode));
}

bool MarkdownSnapshot::isInLatex(qsizetype location) const {
    return MarkdownTokenizer::isLocationInTokens(
        location, tokensOfKinds(*index_, location, location, MarkdownTokenKind::blockLatex, MarkdownTokenKind::inlineLatex));
}

}  // namespace scrivlet
