// The tokens whose Markdown markers show (the active tokens), and what a caret
// move restyles. A token shows its markers while it holds the caret or meets the
// selection, is the revealed table or lies in an active table; all of those sit in
// the blocks there, so the answer is found among the tokens of those blocks, and
// kept for the next question about the same parse, text and selection (an edit asks
// up to three times). A caret move restyles only what changed its look: the
// paragraphs of the tokens that became or stopped being active, the blocks left and
// entered (by the styler's own test of whether the caret touches a block), a task
// box, rule or bullet the caret came onto or went off along one line, and the
// formulas in those blocks, whose pictures follow the caret. A drag restyles once
// when it ends, not on every step; a click on a rendered link reveals nothing. A
// caret arriving in a rendered table opens its grid editor, and the table revealed
// as source closes again once the caret leaves it. The spelling suppression and the
// bold and italic state the host shows follow the caret here too.

#include "ScrivletCore/Views/NativeTextViewCoordinator.h"

#include "ScrivletCore/Document/MarkdownTokenizer.h"
#include "ScrivletCore/Document/TextSupport.h"
#include "ScrivletCore/Layout/MarkdownDocumentLayout.h"
#include "ScrivletCore/Services/NotificationCenter.h"
#include "ScrivletCore/Styling/MarkdownASTStyler.h"
#include "ScrivletCore/Views/MarkerBar.h"
#include "ScrivletCore/Views/NativeTextViewCoordinatorSupport.h"

#include <QRegularExpression>
#include <QScopeGuard>

#include <algorithm>

namespace scrivlet {

namespace {

bool isLatex(MarkdownTokenKind kind) {
    return kind == MarkdownTokenKind::inlineLatex || kind == MarkdownTokenKind::blockLatex;
}

// The range of `group` of `pattern` on the line at `location`, if it matches.
std::optional<TextRange> onLine(const QRegularExpression& pattern, int group, qsizetype location, const QString& text) {
    if (location < 0 || location > text.size())
        return std::nullopt;
    const TextRange line = text::lineRange(text, {location, 0});
    const QRegularExpressionMatch match = pattern.match(QStringView(text).mid(line.location, line.length));
    if (!match.hasMatch())
        return std::nullopt;
    return TextRange{line.location + match.capturedStart(group), match.capturedLength(group)};
}

// What sits under the caret and changes its look when the caret comes or goes.
// Each range is where the caret shows the element: from the list marker to the
// box's end, the rule, the bullet and the blanks after it.
std::optional<TextRange> taskCheckboxAt(qsizetype location, const QString& text) {
    static const QRegularExpression box(QStringLiteral("^[\\t ]*((?:[-*+]|\\d+\\.)[ \\t]+\\[[ xX]\\])"));
    return onLine(box, 1, location, text);
}
std::optional<TextRange> thematicBreakAt(qsizetype location, const QString& text) {
    static const QRegularExpression rule(QStringLiteral("^( {0,3}([-*_])[ \\t]*(?:\\2[ \\t]*){2,})\\r?\\n?$"));
    return onLine(rule, 1, location, text);
}
std::optional<TextRange> bulletMarkerAt(qsizetype location, const QString& text) {
    static const QRegularExpression bullet(QStringLiteral("^[\\t ]*([-*+\u2022][ \\t]+)"));
    return onLine(bullet, 1, location, text);
}

// The blocks whose look has the caret in them: the styler's own test, so a caret
// after a block's last line break is out of it.
QList<TextRange> blocksTouched(qsizetype position, const QList<Block>& blocks, QStringView text) {
    QList<TextRange> touched;
    for (const Block& block : blocks) {
        if (MarkdownASTStyler::caretTouches(block.range, position, text))
            touched.append(block.range);
    }
    return touched;
}

QList<MarkdownToken> ofKinds(const QList<MarkdownToken>& tokens, std::initializer_list<MarkdownTokenKind> kinds) {
    QList<MarkdownToken> out;
    for (const MarkdownToken& token : tokens) {
        if (std::find(kinds.begin(), kinds.end(), token.kind) != kinds.end())
            out.append(token);
    }
    return out;
}

}  // namespace

QSet<qsizetype> NativeTextViewCoordinator::activeTokens(TextRange selection, const ParsedDocument& parsed,
                                                        const QString& text, const NativeTextView& view) const {
    const bool source = configuration.renderingMode == RenderingMode::source;
    const ActiveTokensQuery query{tokenizeCount(), parsed.snapshot.index().get(), text.constData(), text.size(), selection,
                                  view.isReadOnly(), source ? std::nullopt : revealedTableLocation, source};
    // An edit asks the same of one parse up to three times (before it, on its
    // selection change, after it).
    if (lastActiveTokens_ && lastActiveTokens_->first == query)
        return lastActiveTokens_->second;
    // A token whose markers show holds the caret or meets the selection, or is the
    // revealed table, or lies in an active table: all of them in the blocks there.
    QList<TextRange> places{selection};
    if (query.revealedTable)
        places.append({*query.revealedTable, 0});
    const MarkdownSnapshot::IndexedTokens near = parsed.tokensNear(places);
    QSet<qsizetype> active;
    for (const qsizetype local : MarkdownTokenizer::activeTokenIndices(selection, near.tokens, text, view.isReadOnly(),
                                                                        query.revealedTable, source))
        active.insert(near.indices[local]);
    lastActiveTokens_.emplace(query, active);
    return active;
}

QList<TextRange> NativeTextViewCoordinator::paragraphRangesForTokens(const QSet<qsizetype>& a, const QSet<qsizetype>& b,
                                                                     const ParsedDocument& parsed, QStringView text) {
    QList<TextRange> out;
    const auto add = [&](const QSet<qsizetype>& set) {
        for (const qsizetype index : set) {
            const std::optional<MarkdownToken> token = parsed.token(index);
            if (token && token->range.end() <= text.size())
                out.append(text::paragraphRange(text, token->range));
        }
    };
    add(a);
    add(b);
    return out;
}

void NativeTextViewCoordinator::selectionDidChange(NativeTextView& view) {
    view.markerBar().scheduleUpdate(false);
    if (isWritingToolsActive || handleTableCaretEntry(view) || isRebuildingDocument_)
        return;
    const TextRange selection = view.selectedRange();
    const NativeTextView::InputEvent event = view.currentInputEvent();
    const QString text = view.string();
    if (event != NativeTextView::InputEvent::keyDown && selection.location < text.size() &&
        view.markdownLayout().textStorage().attributes(selection.location).link)
        return;  // a click on a rendered link does not reveal its source
    postSelectionFormatting(view);
    const ParsedDocument parsed = parsedDocument(text);
    const QSet<qsizetype> old = activeTokenIndices_;
    activeTokenIndices_ = activeTokens(selection, parsed, text, view);
    updateSpellingSuppression(view, parsed, selection.location);
    // Code blocks are placed once the styling below has laid them out; not during an edit,
    // whose text change reports them.
    const auto feedCodeBlocks = qScopeGuard([this, &view, &parsed, editing = pendingEditedRange_.has_value()] {
        if (!editing)
            codeBlockFeed.report(view, *this, &parsed.snapshot);
    });
    // The marker on the caret's line, and whether the caret is where it shows the
    // marker: a move along one line onto or off a marker changes its look too.
    const auto sameRange = [&](auto finder, bool endInclusive) {
        const auto state = [&](qsizetype location) {
            const std::optional<TextRange> range = finder(location, text);
            const bool on = range && location >= range->location &&
                            (endInclusive ? location <= range->end() : location < range->end());
            return std::pair(range, on);
        };
        const std::pair<std::optional<TextRange>, bool> now = state(selection.location);
        if (!previousCaretLocation_)
            return !now.first && !now.second;
        return state(std::min(*previousCaretLocation_, text.size())) == now;
    };
    const bool changed = activeTokenIndices_ != old ||
                         !sameRange([](qsizetype l, const QString& t) { return taskCheckboxAt(l, t); }, true) ||
                         !sameRange([](qsizetype l, const QString& t) { return thematicBreakAt(l, t); }, true) ||
                         !sameRange([](qsizetype l, const QString& t) { return bulletMarkerAt(l, t); }, false);
    const QList<Block> blocksBefore =
        previousCaretLocation_ ? parsed.blocksAt(std::min(*previousCaretLocation_, text.size())) : QList<Block>();
    const QList<Block> blocksNow = parsed.blocksAt(selection.location);
    const QList<TextRange> blocksLeft = CoordinatorSupport::rangesOf(blocksBefore);
    const QList<TextRange> blocksEntered = CoordinatorSupport::rangesOf(blocksNow);
    const bool blocksChanged =
        blocksLeft != blocksEntered ||
        (previousCaretLocation_ && blocksTouched(std::min(*previousCaretLocation_, text.size()), blocksBefore, text) !=
                                       blocksTouched(selection.location, blocksNow, text));
    const bool editing = pendingEditedRange_.has_value();
    if (editing) {
        needsRestyleAfterDrag_ = false;
    } else if (event == NativeTextView::InputEvent::leftMouseDragged) {
        needsRestyleAfterDrag_ = true;
        previousActiveTokenIndices_ = activeTokenIndices_;
        previousCaretLocation_ = selection.location;
        return;
    } else if (changed || blocksChanged || needsRestyleAfterDrag_) {
        needsRestyleAfterDrag_ = false;
        QList<TextRange> ranges{text::paragraphRange(text, {selection.location, 0})};
        ranges += blocksLeft + blocksEntered;
        if (ranges.front().length == 0 && selection.location > 0)
            ranges.append(text::paragraphRange(text, {selection.location - 1, 0}));
        if (previousCaretLocation_ && *previousCaretLocation_ != selection.location)
            ranges.append(text::paragraphRange(text, {std::min(text.size(), *previousCaretLocation_), 0}));
        // The formulas in the blocks restyled: their pictures follow the caret.
        QList<TextRange> formulas;
        for (const MarkdownToken& token : ofKinds(parsed.tokensNear(ranges).tokens, CoordinatorSupport::latexKinds)) {
            if (std::any_of(ranges.cbegin(), ranges.cend(), [&](const TextRange& r) {
                    return token.range.location < r.end() && token.range.end() > r.location;
                }))
                formulas.append(text::paragraphRange(text, token.range));
        }
        ranges += formulas;
        ranges += paragraphRangesForTokens(activeTokenIndices_, previousActiveTokenIndices_, parsed, text);
        runStylingPass(view, ranges, &parsed);
    }
    // A click into a rendered formula or picture selects its source.
    if (selection.length == 0 && (event == NativeTextView::InputEvent::leftMouseDown ||
                                  event == NativeTextView::InputEvent::leftMouseUp)) {
        for (const qsizetype index : std::as_const(activeTokenIndices_)) {
            if (previousActiveTokenIndices_.contains(index))
                continue;
            const std::optional<MarkdownToken> found = parsed.token(index);
            if (!found)
                continue;
            const MarkdownToken& token = *found;
            if ((isLatex(token.kind) || token.kind == MarkdownTokenKind::imageLink) && token.contentRange.length > 0) {
                previousActiveTokenIndices_ = activeTokenIndices_;
                previousCaretLocation_ = token.contentRange.location;
                view.setSelectedRange(token.contentRange);
                return;
            }
        }
    }
    previousActiveTokenIndices_ = activeTokenIndices_;
    previousCaretLocation_ = selection.location;
}

void NativeTextViewCoordinator::updateSpellingSuppression(NativeTextView& view, const ParsedDocument& parsed,
                                                          qsizetype location) {
    const QList<MarkdownToken> near = parsed.tokensNear({{location, 0}}).tokens;
    spellingSuppression.update(view, ofKinds(near, {MarkdownTokenKind::codeBlock, MarkdownTokenKind::inlineCode}),
                               ofKinds(near, {MarkdownTokenKind::inlineLatex}), near, location);
}

void NativeTextViewCoordinator::postSelectionFormatting(NativeTextView& view) {
    const MarkdownEditorBus& bus = configuration.services.bus;
    if (!bus.selectionBoldDidChange && !bus.selectionItalicDidChange)
        return;
    const qsizetype at = view.selectedRange().location;
    bool bold = false;
    bool italic = false;
    for (const MarkdownToken& token : parsedDocument(view.string()).tokensNear({{at, 0}}).tokens) {
        if (token.range.location > at || at > token.range.end())
            continue;
        bold = bold || token.kind == MarkdownTokenKind::bold || token.kind == MarkdownTokenKind::boldItalic;
        italic = italic || token.kind == MarkdownTokenKind::italic || token.kind == MarkdownTokenKind::boldItalic;
    }
    if (bus.selectionBoldDidChange)
        MarkdownNotificationCenter::defaultCenter().post(*bus.selectionBoldDidChange, {{QStringLiteral("isBold"), bold}});
    if (bus.selectionItalicDidChange)
        MarkdownNotificationCenter::defaultCenter().post(*bus.selectionItalicDidChange,
                                                         {{QStringLiteral("isItalic"), italic}});
}

std::optional<MarkdownToken> NativeTextViewCoordinator::tableToken(qsizetype location, const QString& text) {
    for (const MarkdownToken& token : parsedDocument(text).tokensNear({location, 0}, {MarkdownTokenKind::table})) {
        if (token.range.location <= location && location <= token.range.end())
            return token;
    }
    return std::nullopt;
}

void NativeTextViewCoordinator::revealTable(qsizetype location, NativeTextView& view) {
    revealedTableLocation = location;
    view.setFocus(Qt::OtherFocusReason);
    view.setSelectedRange({location, 0});
    if (const std::optional<MarkdownToken> table = tableToken(location, view.string()))
        restyle({text::paragraphRange(view.string(), table->range)}, view);
}

bool NativeTextViewCoordinator::handleTableCaretEntry(NativeTextView& view) {
    if (configuration.renderingMode == RenderingMode::source)
        return false;
    // The revealed table closes again once the caret leaves it.
    const QString text = view.string();
    const TextRange selection = view.selectedRange();
    const qsizetype caret = selection.location;
    if (revealedTableLocation) {
        const std::optional<MarkdownToken> table = tableToken(*revealedTableLocation, text);
        if (!table || caret < table->range.location || caret > table->range.end()) {
            revealedTableLocation.reset();
            if (table)
                restyle({text::paragraphRange(text, table->range)}, view);
        }
    }
    const std::optional<MarkdownToken> entered = tableToken(caret, text);
    // A table the person is writing in the text (its delimiter row just typed,
    // a row added under it, a cell changed in its source) stays text while the
    // caret is in it: the grid taking the caret would put the next keys into a
    // cell and rewrite what is being typed. It shows as a grid once the caret
    // leaves it. An undo or redo in the text is the same work.
    if (entered && (pendingEditedRange_ || view.isUndoingOrRedoing()) && view.hasFocus()) {
        revealedTableLocation = entered->range.location;
        return false;
    }
    // An empty caret arriving in a rendered table opens its grid editor instead.
    if (entered && view.hasFocus() && selection.length == 0 && entered->range.location != revealedTableLocation)
        return view.openTableGridOnEntry(entered->range, previousCaretLocation_.value_or(0));
    return false;
}

}  // namespace scrivlet
