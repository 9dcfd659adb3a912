/*
 * Turns the parsed code blocks and the current scroll position into the list of placements the
 * host's callback receives. A new parse is only stored at first; its tokens are made when the
 * cache is next read. report() then makes sure the document is laid out, asks the coordinator
 * where each block lies and leaves out those that cannot be placed. The link test at the end uses
 * none of this state.
 */
#include "ScrivletCore/Views/CodeBlockFeed.h"

#include "ScrivletCore/Document/MarkdownTokenizer.h"
#include "ScrivletCore/Layout/LayoutBridge.h"
#include "ScrivletCore/Layout/MarkdownDocumentLayout.h"
#include "ScrivletCore/Views/EditorContainers.h"
#include "ScrivletCore/Views/NativeTextView.h"
#include "ScrivletCore/Views/NativeTextViewCoordinator.h"

#include <QScrollBar>

#include <limits>

namespace scrivlet {

const QList<std::pair<qsizetype, MarkdownToken>>& CodeBlockFeed::cachedCodeBlockTokens() {
    if (pending_) {
        // Every token of the text: made only for a host that places buttons.
        const QList<MarkdownToken> tokens = pending_->tokens();
        pending_.reset();
        cached_.clear();
        // The index is kept from the full token list, before filtering, because the coordinator's
        // active indices are compared with it.
        for (qsizetype i = 0; i < tokens.size(); ++i) {
            if (tokens[i].kind == MarkdownTokenKind::codeBlock)
                cached_.append({i, tokens[i]});
        }
    }
    return cached_;
}

void CodeBlockFeed::report(NativeTextView& view, NativeTextViewCoordinator& coordinator, const MarkdownSnapshot* parse) {
    // Stored before the callback is checked, so that a callback set later starts from the latest
    // parse.
    if (parse)
        pending_ = *parse;
    if (!onCodeBlockSelectionChange)
        return;
    const auto send = [this](const QList<CodeBlockSelection>& blocks) { onCodeBlockSelectionChange(blocks); };
    // An empty list is sent as well, which tells the host that earlier blocks are gone. This call
    // also brings the cache up to date for the loop below.
    if (cachedCodeBlockTokens().isEmpty())
        return send({});
    ClampedScrollView* scroll = view.enclosingScrollView();
    const double clipX = scroll ? scroll->horizontalScrollBar()->value() : 0;
    // Lays out the whole document before any block is placed; the flag spares later reports that
    // pass.
    if (!coordinator.didEnsureLayoutForCurrentDocument) {
        view.markdownLayout().ensureLayout(std::numeric_limits<double>::max());
        coordinator.didEnsureLayoutForCurrentDocument = true;
    }
    const QString text = view.string();
    const QPoint inset = view.viewport()->pos();
    const QPoint viewInDocument =
        scroll && scroll->widget() && scroll->widget() != &view ? view.mapTo(scroll->widget(), QPoint(0, 0)) : QPoint();
    QList<CodeBlockSelection> blocks;
    for (const auto& [index, token] : std::as_const(cached_)) {
        // Cached tokens may be older than the text, so ranges reaching past its end are skipped
        // before they are used.
        if (coordinator.activeTokenIndices().contains(index) || token.range.end() > text.size() ||
            token.contentRange.end() > text.size() || token.range.location < 0 || !coordinator.layoutBridge)
            continue;
        // The vertical placement is the coordinator's own range-to-visible-area mapping.
        const std::optional<QRectF> placed = coordinator.rectForRange(token.range, coordinator.layoutBridge.get(), view);
        if (!placed)
            continue;
        // Only x needs the scroll offset taken off here. A view 20 into the document with an inset
        // of 5, scrolled by 30, gives −5.
        const double x = viewInDocument.x() + inset.x() - clipX;
        blocks.append({index, QRectF(x, placed->y(), view.viewport()->width(), placed->height()),
                       codeBlockLanguage(token.kind, token.markerRanges, text),
                       text.mid(token.contentRange.location, token.contentRange.length)});
    }
    send(blocks);
}

bool CodeBlockFeed::rangeTouchesLink(TextRange range, const QList<MarkdownToken>& tokens) {
    if (range.length <= 0)
        return false;
    // The overlap must be longer than zero: a range 5 ..< 8 does not touch a link starting at 8,
    // since both bounds come to 8.
    return std::any_of(tokens.begin(), tokens.end(), [range](const MarkdownToken& token) {
        return (token.kind == MarkdownTokenKind::link || token.kind == MarkdownTokenKind::imageLink) &&
               std::max<qsizetype>(token.range.location, range.location) < std::min(token.range.end(), range.end());
    });
}

}  // namespace scrivlet
