// libFuzzer entry: Markdown text through the block scanner, the tokenizer (with
// its incremental paths, by scanning an edited copy), the document tree, the
// formatting and checklist commands, the attribute targets and the table and
// attribute readers. Checks the invariants every caller relies on: blocks tile the
// text, ranges lie inside it, an edited text scans and tokenizes like a fresh one,
// and printed tables and attribute blocks read back.
//
// The whole input is the text; its first bytes also pick the edit and the
// selection, so every seed stays a plain Markdown file.

#include "ScrivletCore/Document/MarkdownAttributeEditing.h"
#include "ScrivletCore/Document/MarkdownAttributes.h"
#include "ScrivletCore/Document/MarkdownBlockScanner.h"
#include "ScrivletCore/Document/MarkdownDocumentParser.h"
#include "ScrivletCore/Document/MarkdownFormatting.h"
#include "ScrivletCore/Document/MarkdownSnapshot.h"
#include "ScrivletCore/Document/MarkdownTable.h"
#include "ScrivletCore/Document/MarkdownTokenizer.h"
#include "ScrivletCore/Document/TextSupport.h"

#include "MarkdownCorpus.h"
#include "TokenTestSupport.h"

#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

using namespace scrivlet;

// Names the broken invariant before aborting, so a finding says what went wrong.
void check(bool condition, const char* invariant) {
    if (condition)
        return;
    std::fprintf(stderr, "broken invariant: %s\n", invariant);
    std::abort();
}

bool inside(TextRange inner, TextRange outer) {
    return inner.location >= outer.location && inner.length >= 0 && inner.end() <= outer.end();
}

void checkBlocks(const QList<Block>& blocks, qsizetype length) {
    qsizetype at = 0;
    for (const Block& b : blocks) {
        check(b.range.location == at && b.range.length > 0, "blocks follow each other without gaps");
        at = b.range.end();
    }
    check(at == length, "blocks end at the end of the text");
}

void checkTokens(const QList<MarkdownToken>& tokens, qsizetype length) {
    for (const MarkdownToken& t : tokens) {
        check(inside(t.range, {0, length}), "token range inside the text");
        check(inside(t.contentRange, t.range), "content range inside its token");
        for (const TextRange m : t.markerRanges)
            check(inside(m, t.range), "marker range inside its token");
    }
}

void checkInlines(const QList<InlineNode>& nodes, TextRange outer) {
    for (const InlineNode& n : nodes) {
        check(inside(n.range, outer), "inline node inside its block");
        // Text, emphasis and strikethrough nodes carry no content range.
        if (n.kind != InlineNode::Kind::text && n.kind != InlineNode::Kind::emphasis &&
            n.kind != InlineNode::Kind::strikethrough)
            check(inside(n.content, n.range), "inline content inside its node");
        if (n.kind == InlineNode::Kind::link || n.kind == InlineNode::Kind::image)
            check(inside(n.url, n.range), "link destination inside its node");
        for (const TextRange m : n.markers)
            check(inside(m, n.range), "inline marker inside its node");
        checkInlines(n.children, n.range);
    }
}

void checkTree(const QString& text) {
    const QList<BlockNode> nodes = MarkdownDocumentParser::parse(text);
    qsizetype at = 0;
    for (const BlockNode& node : nodes) {
        check(node.range.location == at, "tree nodes follow each other");
        at = node.range.end();
        checkInlines(node.inlines, node.range);
        for (const TextRange m : node.markers)
            check(inside(m, node.range), "heading marker inside its node");
        for (const ListItem& item : node.items) {
            check(inside(item.range, node.range), "list item inside its list");
            check(inside(item.marker, item.range), "list marker inside its item");
            check(inside(item.contentRange, item.range), "list content inside its item");
            if (item.checkbox)
                check(inside(*item.checkbox, item.range), "checkbox inside its item");
            checkInlines(item.inlines, item.range);
        }
    }
    check(at == text.size(), "tree nodes cover the text");
}

QString applied(const QString& text, const MarkdownFormattingEdit& edit) {
    check(inside(edit.range, {0, text.size()}), "formatting edit inside the text");
    QString out = text;
    out.replace(edit.range.location, edit.range.length, edit.replacement);
    check(inside(edit.selection, {0, out.size()}), "selection inside the edited text");
    return out;
}

void checkFormatting(const QString& text, TextRange selection) {
    using namespace MarkdownFormatting;
    for (InlineStyle style : {InlineStyle::bold, InlineStyle::italic, InlineStyle::code})
        applied(text, toggle(style, text, selection));
    for (BlockStyle style : {BlockStyle::heading, BlockStyle::task, BlockStyle::quote, BlockStyle::numbered})
        applied(text, setBlock(style, text, selection));
    applied(text, indent(true, text, selection));
    applied(text, indent(false, text, selection));
    for (ChecklistAction action : {ChecklistAction::toggleChecked, ChecklistAction::moveCheckedToBottom,
                                   ChecklistAction::deleteChecked}) {
        if (const auto edit = checklist(action, text, selection))
            applied(text, *edit);
    }
    if (const auto edit = toggleCheckbox(selection.location, text, true))
        applied(text, *edit);
    checklistProgress(text);
}

void checkAttributeTarget(const QString& text, qsizetype location) {
    using Kind = MarkdownAttributeTarget::Kind;
    const auto target = MarkdownAttributeEditing::target(location, text, {Kind::image, Kind::link, Kind::bareURL});
    if (!target)
        return;
    check(inside(target->fullRange(), {0, text.size()}), "attribute target inside the text");
    const auto edit =
        MarkdownAttributeEditing::edit(*target, MarkdownAttributeEditing::setSize(MarkdownAttributes::Size::small));
    if (!edit)
        return;
    check(inside(edit->range, {0, text.size()}), "attribute edit inside the text");
    QString out = text;
    out.replace(edit->range.location, edit->range.length, edit->replacement);
    check(inside(edit->resultRange, {0, out.size()}), "edited target inside the edited text");
}

// The edit the input picks: the random edits of the property tests (anywhere, or
// at and around block openers and closers, or a leading space added or
// removed), drawn from a generator seeded with the input's first bytes.
QString edited(const QString& text, const uint8_t* data, size_t size) {
    uint32_t seed = 0;
    for (size_t i = 0; i < size && i < 4; ++i)
        seed = seed << 8 | data[i];
    std::mt19937 rng(seed);
    return mdtest::randomEdit(rng, text);
}

// The edit between two texts, as an editor reports it.
TextEdit editBetween(const QString& before, const QString& after) {
    const auto [prefix, suffix] = text::editSpan(before, after);
    return {prefix, before.size() - suffix - prefix, after.size() - suffix - prefix};
}

bool splitsPair(const QString& text, qsizetype at) {
    return at > 0 && at < text.size() && text[at - 1].isHighSurrogate() && text[at].isLowSurrogate();
}

void checkListItemBounds(const QString& text) {
    for (const BlockNode& node : MarkdownDocumentParser::parse(text)) {
        for (const ListItem& item : node.items) {
            for (const TextRange& r : {item.marker, item.contentRange})
                check(!splitsPair(text, r.location) && !splitsPair(text, r.end()), "list ranges keep surrogate pairs whole");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 64 * 1024)
        return 0;
    const uint8_t pick = size > 0 ? data[0] : 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    checkBlocks(MarkdownBlockScanner::scan(text), text.size());
    checkTokens(MarkdownTokenizer::tokenize(text), text.size());

    // The edited copy goes through the incremental paths against the last results,
    // and through a snapshot told the edit.
    const MarkdownSnapshot before(text);
    const QString changed = edited(text, data, size);
    const QList<Block> blocks = MarkdownBlockScanner::scan(changed);
    check(blocks == MarkdownBlockScanner::scanLines(changed, true), "incremental scan equals the full scan");
    checkBlocks(blocks, changed.size());
    const QList<MarkdownToken> tokens = MarkdownTokenizer::tokenize(changed);
    checkTokens(tokens, changed.size());
    const QList<MarkdownToken> cold = mdtest::coldTokens(changed);
    check(tokens == cold, "incremental tokens equal a cold tokenization");
    const MarkdownSnapshot after = before.edited(changed, editBetween(text, changed));
    check(after.blocks() == blocks, "a snapshot told the edit scans like a full scan");
    check(after.tokens() == cold, "a snapshot told the edit tokenizes like a cold tokenization");
    checkListItemBounds(changed);

    checkTree(text);
    const qsizetype start = text.isEmpty() ? 0 : qsizetype(pick) * 31 % (text.size() + 1);
    const qsizetype length = qMin<qsizetype>(text.size() - start, pick % 5 == 0 ? 0 : pick % 23);
    checkFormatting(text, {start, length});
    checkAttributeTarget(text, start);

    if (const auto table = MarkdownTable::fromSource(text)) {
        const QString printed = table->markdown();
        const auto again = MarkdownTable::fromSource(printed);
        check(again.has_value(), "a printed table reads back");
        check(again->markdown() == printed, "a table prints the same after reading its print");
        // Cells and alignments survive; widths too small to print come back as auto.
        check(again->header == table->header && again->rows == table->rows && again->alignments == table->alignments,
              "a printed table reads back with the same cells");
    }
    if (const auto attributes = MarkdownAttributes::fromSource(text))
        check(MarkdownAttributes::fromSource(attributes->markdown()).value_or(MarkdownAttributes()) == *attributes,
              "attributes read back from their print");
    return 0;
}
