#include "ScrivletCore/Views/CodeBodyEdits.h"

#include "ScrivletCore/Document/TextSupport.h"
#include "ScrivletCore/Layout/MarkdownTextStorage.h"
#include "ScrivletCore/Services/Providers.h"
#include "ScrivletCore/Styling/MarkdownASTStyler.h"
#include "ScrivletCore/Styling/MarkdownStyler.h"

#include <algorithm>

namespace scrivlet {

namespace {

CodeBody codeBodyOf(TextRange block, const QString& text) {
    const MarkdownASTStyler::CodeFenceParts parts = MarkdownASTStyler::codeFenceParts(block, text);
    const TextRange closing =
        parts.closingFence.length > 0 ? text::lineRange(text, parts.closingFence) : parts.closingFence;
    return {block, parts.body, parts.openingLine, closing, parts.language};
}

bool within(TextRange inner, TextRange outer) {
    return inner.location >= outer.location && inner.end() <= outer.end();
}

}  // namespace

std::optional<CodeBody> codeBodyAt(const MarkdownSnapshot& snapshot, const QString& text, TextRange selection) {
    if (selection.location < 0 || selection.end() > text.size())
        return std::nullopt;
    const QList<Block> blocks = snapshot.blocksMeeting({text::lineRange(text, {selection.location, 0})});
    if (blocks.size() != 1 || blocks.front().kind != BlockKind::fencedCode)
        return std::nullopt;
    const CodeBody code = codeBodyOf(blocks.front().range, text);
    // Short of the body's end: an edit there reaches the closing fence's line.
    if (selection.location < code.body.location || selection.end() >= code.body.end())
        return std::nullopt;
    return code;
}

std::optional<CodeBody> codeBodyAfterEdit(const CodeBody& before, const MarkdownSnapshot& snapshot,
                                          const QString& text, TextRange replaced, TextRange scope, qsizetype caret) {
    if (replaced.location < before.body.location || replaced.end() >= before.body.end())
        return std::nullopt;
    const qsizetype delta = scope.length - replaced.length;
    const std::optional<CodeBody> after = codeBodyAt(snapshot, text, {caret, 0});
    if (!after || after->block != TextRange{before.block.location, before.block.length + delta} ||
        after->body != TextRange{before.body.location, before.body.length + delta} ||
        after->language != before.language || !within(scope, after->body) || scope.end() >= after->body.end())
        return std::nullopt;
    return after;
}

QList<TextRange> recolouredLines(const MarkdownTextStorage& storage, const QString& text, const CodeBody& code,
                                 const QString& bodyText, const SyntaxHighlighter& highlighter,
                                 const MarkdownColor& plain, const QList<TextRange>& pending,
                                 const EditOfAnswer* stored, std::optional<AttributedText>* answer) {
    const TextRange body = code.body;
    if (answer)
        answer->reset();
    if (body.length <= 0)
        return {};
    if (body.end() > storage.length())  // the storage out of step: nothing can be trusted
        return {body};
    // First what the answer is, not its colours: a highlighter that tells which
    // answer it gives may tell where it differs from the one stored. A block too
    // long to colour is plain: the lines still coloured from before are found.
    std::optional<AttributedText> highlighted;
    if (body.length <= MarkdownStyler::highlightedCodeAtMost)
        highlighted = stored && stored->before ? highlighter.highlightEdited(bodyText, code.language, {}, *stored)
                                               : highlighter.highlightWithin(bodyText, code.language, {});
    TextRange compared{0, body.length};
    if (highlighted && highlighted->answer != 0) {
        if (answer)
            *answer = *highlighted;  // which answer, and its text: no runs were asked for
        if (stored && stored->before) {
            if (const std::optional<TextRange> changed = highlighter.differenceBetween(*stored->before, *highlighted)) {
                const qsizetype from = std::clamp<qsizetype>(changed->location, 0, body.length);
                compared = {from, std::clamp<qsizetype>(changed->end(), from, body.length) - from};
            }
        }
        if (compared.length <= 0)
            return {};
        highlighted = highlighter.highlightWithin(bodyText, code.language, {compared});
    }
    const QList<MarkdownASTStyler::CodeColour> colours =
        highlighted ? MarkdownASTStyler::codeColours(*highlighted, body.length, {compared})
                    : QList<MarkdownASTStyler::CodeColour>();
    // Runs that overlap or go back: the later one wins where they meet, which the
    // walk below does not follow; every line is taken as changed.
    for (qsizetype i = 1; i < colours.size(); ++i) {
        if (colours[i].range.location < colours[i - 1].range.end())
            return {body};
    }
    // The colours the body should have and those it has, walked side by side.
    QList<TextRange> differing;
    const auto differ = [&](qsizetype from, qsizetype to) {
        if (!differing.isEmpty() && differing.back().end() == from)
            differing.back().length = to - differing.back().location;
        else
            differing.append({from, to - from});
    };
    qsizetype colour = 0;
    storage.forEachRun({body.location + compared.location, compared.length}, [&](TextRange run,
                                                                               const TextAttributes& attributes) {
        // The colour segments (a run of the highlighter's, or the plain gap before
        // the next) that this stored run covers.
        for (qsizetype position = run.location - body.location; position < run.end() - body.location;) {
            const bool coloured = colour < colours.size() && colours[colour].range.location <= position;
            const qsizetype colourEnd = coloured ? colours[colour].range.end()
                                                 : (colour < colours.size() ? colours[colour].range.location : body.length);
            const qsizetype end = std::min(colourEnd, run.end() - body.location);
            if (attributes.foregroundColor != (coloured ? colours[colour].color : plain))
                differ(body.location + position, body.location + end);
            position = end;
            if (coloured && position == colourEnd)
                ++colour;
        }
    });
    // Lines still to be styled take their colours with their slice.
    QList<TextRange> lines;
    for (const TextRange& range : std::as_const(differing)) {
        QList<TextRange> parts{range};
        for (const TextRange& later : pending) {
            QList<TextRange> kept;
            for (const TextRange& part : std::as_const(parts)) {
                if (later.end() <= part.location || part.end() <= later.location) {
                    kept.append(part);
                    continue;
                }
                if (part.location < later.location)
                    kept.append({part.location, later.location - part.location});
                if (later.end() < part.end())
                    kept.append({later.end(), part.end() - later.end()});
            }
            parts = kept;
        }
        for (const TextRange& part : std::as_const(parts)) {
            const TextRange first = text::paragraphRange(text, {part.location, 0});
            const TextRange last = text::paragraphRange(text, {part.end() - 1, 0});
            const TextRange whole{first.location, last.end() - first.location};
            if (!lines.isEmpty() && whole.location <= lines.back().end())
                lines.back().length = std::max(lines.back().end(), whole.end()) - lines.back().location;
            else
                lines.append(whole);
        }
    }
    return lines;
}

}  // namespace scrivlet
