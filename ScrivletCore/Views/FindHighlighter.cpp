/*
 * Turns bus requests and the find bar's matches into changes to one coordinator's text view.
 * Emphasis and heading requests go straight on to the menu edits, while find marks are background
 * colours painted over the styled text. A new set of marks passes through replaceHighlights, which
 * takes the old ones off, keeps the new list in highlights_ and paints it; edits then shift that
 * list, and both removal and repainting read it. Scrolling follows layout, because it works from
 * paragraph frames. News of formula pictures or code colours is gathered behind a flag and ends in
 * one queued restyle, while an appearance change restyles at once.
 */
#include "ScrivletCore/Views/FindHighlighter.h"

#include "ScrivletCore/Document/TextSupport.h"
#include "ScrivletCore/Layout/MarkdownDocumentLayout.h"
#include "ScrivletCore/Layout/MarkdownTextLayoutFragment.h"
#include "ScrivletCore/Views/EditorContainers.h"
#include "ScrivletCore/Views/MarkdownMenuEdits.h"
#include "ScrivletCore/Views/NativeTextView.h"
#include "ScrivletCore/Views/NativeTextViewCoordinator.h"
#include "ScrivletCore/Views/TableGridView.h"
#include "ScrivletCore/Views/WideTableOverlay.h"

#include <QScrollBar>
#include <QTextEdit>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <utility>
#include <vector>

namespace scrivlet {

namespace {

// Where the text view's text container starts within the scroll view's document.
double textTop(NativeTextView& view, const ClampedScrollView& scroll) {
    // When the view is itself the scroll view's widget there is no offset to map, so y starts at
    // 0. Subtracting the view's own scroll bar value keeps the result right if the view has
    // scrolled inside itself.
    const QWidget* document = scroll.widget();
    const double y = document && document != &view ? view.mapTo(document, QPoint(0, 0)).y() : 0;
    return y + view.viewport()->pos().y() - view.verticalScrollBar()->value();
}

// The frame is in the layout's coordinates; callers shift it by textTop before comparing it with
// the scroll view's clip position.
QRectF blockFrame(MarkdownDocumentLayout& layout, const QTextBlock& block) {
    return layout.fragment(block).layoutFragmentFrame();
}

// Highlights closer than this share one replacement of the runs between them.
constexpr qsizetype stretchGap = 4096;

}  // namespace

// Being the coordinator's QObject child, the handler is deleted with it, so the reference it keeps
// does not outlive its target.
EditorBusHandler::EditorBusHandler(NativeTextViewCoordinator& coordinator)
    : QObject(&coordinator), coordinator_(coordinator) {}

void EditorBusHandler::registerBusObservers() { observer_.observe(coordinator_.configuration.services.bus, *this, this); }

// Without a highlighter or a LaTeX renderer the name handed to follow is nullopt.
void EditorBusHandler::registerAppearanceObserver() {
    const auto& highlighter = coordinator_.configuration.services.syntaxHighlighter;
    const std::optional<QString> name = highlighter ? highlighter->appearanceDidChangeNotification() : std::nullopt;
    appearance_.follow(name, this, [this](const QVariantMap& userInfo) { appearanceChanged(userInfo); });
    codeColours_.follow(highlighter ? highlighter->coloursDidChangeNotification() : std::nullopt, this,
                        [this](const QVariantMap& userInfo) {
                            // A notification without a code entry becomes a null string, which
                            // codeColoursChanged takes to mean every code block.
                            const QVariant code = userInfo.value(QStringLiteral("code"));
                            codeColoursChanged(code.isValid() ? code.toString() : QString());
                        });
    const auto& latex = coordinator_.configuration.services.latex;
    latexPictures_.follow(latex ? latex->picturesDidChangeNotification() : std::nullopt, this,
                          [this](const QVariantMap&) { latexPicturesChanged(); });
}

void EditorBusHandler::applyBold() { MarkdownMenuEdits::toggleEmphasis(coordinator_, MarkdownMenuEdits::Emphasis::bold); }

void EditorBusHandler::applyItalic() {
    MarkdownMenuEdits::toggleEmphasis(coordinator_, MarkdownMenuEdits::Emphasis::italic);
}

void EditorBusHandler::applyHeading(int level) { MarkdownMenuEdits::setHeading(coordinator_, level); }

// This colour and the next are also how removeHighlights recognises a find mark among the text's
// backgrounds.
MarkdownColor EditorBusHandler::currentMatchColor() const {
    return coordinator_.configuration.theme.findCurrentMatchHighlight;
}

MarkdownColor EditorBusHandler::otherMatchColor() const {
    return coordinator_.configuration.theme.findMatchHighlight.withAlphaComponent(
        coordinator_.configuration.markers.findMatchHighlightAlpha);
}

void EditorBusHandler::removeHighlights(NativeTextView& view) {
    // Only the find colours go: code spans keep the background their styling gave them.
    MarkdownTextStorage& storage = view.markdownLayout().textStorage();
    // Two sets are needed: painted_ holds the colours in force when the marks were set, but
    // keepHighlights paints with the configuration's present colours and leaves painted_ alone.
    // After a theme change both kinds can be on the text.
    const QList<MarkdownColor> colours = painted_ + QList<MarkdownColor>{currentMatchColor(), otherMatchColor()};
    // The highlights' paragraphs, not the whole text: a character typed at the
    // edge of a highlight took its colour too.
    const QString text = view.string();
    QList<TextRange> scope;
    for (const FindHighlightRequest::Paint& highlight : std::as_const(highlights_))
        scope.append(text::paragraphRange(text, highlight.range));
    QList<TextRange> cleared;
    for (const TextRange& range : text::united(scope)) {
        QList<MarkdownTextStorage::Run> runs = storage.runs(range);
        bool found = false;
        for (MarkdownTextStorage::Run& run : runs) {
            if (run.attributes->backgroundColor && colours.contains(*run.attributes->backgroundColor)) {
                // Attributes are shared and const, so the run gets a changed copy; other holders
                // of the same pointer keep theirs.
                TextAttributes plain = *run.attributes;
                plain.backgroundColor.reset();
                run.attributes = std::make_shared<const TextAttributes>(std::move(plain));
                found = true;
            }
        }
        // A paragraph whose find colours a restyle has already wiped is neither written back nor
        // restyled again.
        if (found) {
            storage.replaceRuns(range, runs);
            cleared.append(range);
        }
    }
    // The lists are emptied before the restyle below, because keepHighlights paints from
    // highlights_ and would bring the old marks back if it ran during that restyle.
    painted_.clear();
    const bool had = !highlights_.isEmpty();
    highlights_.clear();
    if (had)
        updateTableGrids(view);
    if (cleared.isEmpty())
        return;
    // A highlight may have covered a background of the styling's own (a code span).
    coordinator_.restyle(cleared, view);
}

// The list comes by value and removal runs first, while painted_ and highlights_ still describe
// the old marks; storing the new list earlier would leave the old colours on the text.
void EditorBusHandler::replaceHighlights(NativeTextView& view, QList<FindHighlightRequest::Paint> highlights) {
    removeHighlights(view);
    painted_ = {currentMatchColor(), otherMatchColor()};
    highlights_ = std::move(highlights);
    // The highlights follow the text's edits until they are cleared or replaced.
    disconnect(edits_);
    // The old connection has to go first: with two of them, an insertion of 3 characters before a
    // mark at 10 would carry it to 16 instead of 13. After a clear the connection stays and walks
    // an empty list.
    edits_ = connect(&view, &NativeTextView::charactersEdited, this, [this](TextEdit edit) {
        for (FindHighlightRequest::Paint& highlight : highlights_)
            highlight.range = text::carried(highlight.range, edit);
        // A mark whose text was deleted drops out. Whether a mark is the current one is stored
        // with it, so dropping others does not shift that.
        highlights_.removeIf([](const FindHighlightRequest::Paint& highlight) { return highlight.range.length <= 0; });
    });
    paint(view, highlights_);
    updateTableGrids(view);
}

void EditorBusHandler::updateTableGrids(NativeTextView& view) {
    // A rendered table's picture hides its source: its grid draws the marks.
    for (const auto& [id, overlay] : view.wideTableOverlays()) {
        if (overlay)
            overlay->gridView()->update();
    }
}

// Marks are set even when the request's range does not allow scrolling. The whole text is laid out
// after painting and before the scroll, so the frames used are those of the marked text.
void EditorBusHandler::findScrollToRange(const FindHighlightRequest& request) {
    NativeTextView* view = coordinator_.textView();
    if (!view)
        return;
    const qsizetype length = view->string().size();
    replaceHighlights(*view, request.paintedRanges(length));
    view->markdownLayout().ensureLayout(std::numeric_limits<double>::max());
    if (!request.scrollsWithin(length))
        return;
    scrollMatchIntoView(request.range);
}

void EditorBusHandler::highlightMatches(const QList<TextRange>& matches, qsizetype current) {
    NativeTextView* view = coordinator_.textView();
    if (!view)
        return;
    QList<FindHighlightRequest::Paint> highlights;
    highlights.reserve(matches.size());
    for (qsizetype i = 0; i < matches.size(); ++i)
        highlights.append({matches[i], i == current});
    // The same highlights again (the count done, a scroll back): nothing changes.
    const auto same = [](const FindHighlightRequest::Paint& a, const FindHighlightRequest::Paint& b) {
        return a.range == b.range && a.current == b.current;
    };
    // The colours are compared as well as the ranges, so that a changed theme repaints matches
    // that have not moved. After a clear painted_ is empty, so the next call goes through whatever
    // its matches.
    if (std::equal(highlights.begin(), highlights.end(), highlights_.begin(), highlights_.end(), same) &&
        painted_ == QList<MarkdownColor>{currentMatchColor(), otherMatchColor()})
        return;
    replaceHighlights(*view, std::move(highlights));
}

void EditorBusHandler::scrollMatchIntoView(TextRange range) {
    NativeTextView* view = coordinator_.textView();
    if (!view)
        return;
    // Layout must reach the end of the match before its position is used for scrolling.
    view->markdownLayout().ensureLayoutForPosition(range.end());
    // With a reading width the outer scroll view moves by whole paragraphs; otherwise the text
    // view brings the range itself into view. The table grid is scrolled afterwards, within
    // whatever the outer scroll shows.
    if (coordinator_.configuration.readingWidth && view->enclosingScrollView())
        scrollFragmentIntoView(*view, range.location);
    else
        view->scrollRangeToVisible(range);
    // A match in a rendered table shows in its grid, which may be taller or
    // wider than what shows.
    view->revealInTableGrid(range);
}

// Gives each highlight its background while keeping the other attributes beneath it. The work is
// done on pieces between cuts, so a highlight may span several runs and a run may hold several
// highlights.
void EditorBusHandler::paint(NativeTextView& view, const QList<FindHighlightRequest::Paint>& highlights) {
    if (highlights.isEmpty())
        return;
    MarkdownTextStorage& storage = view.markdownLayout().textStorage();
    const MarkdownColor current = currentMatchColor();
    const MarkdownColor other = otherMatchColor();
    // The runs under the highlights are replaced a stretch of nearby highlights at
    // a time: one splice of the storage per stretch, not one per match (a short
    // query has thousands).
    std::vector<qsizetype> order(size_t(highlights.size()));
    // Positions are sorted rather than the highlights themselves, because a highlight's place in
    // the list still decides which one wins an overlap.
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        return highlights[a].range.location < highlights[b].range.location;
    });
    storage.beginEditing();
    for (size_t first = 0; first < order.size();) {
        TextRange span = highlights[order[first]].range;
        size_t last = first + 1;
        for (; last < order.size(); ++last) {
            const TextRange next = highlights[order[last]].range;
            // With marks at 10–13, 20–23 and 5000–5003, the first two share the span 10–23; the
            // third lies beyond 23 + 4096 = 4119 and starts a new stretch.
            if (next.location > span.end() + stretchGap)
                break;
            // The larger end is kept, so a short mark inside a longer one does not shrink the
            // span: 10–40 followed by 12–15 stays 10–40.
            span.length = std::max(span.end(), next.end()) - span.location;
        }
        // Where the runs and the highlights of the stretch start and end; a later
        // highlight in the list paints over an earlier one.
        const QList<MarkdownTextStorage::Run> runs = storage.runs(span);
        // For the span 10–23 with runs starting at 10 and 15 and marks 10–13 and 20–23, the cuts
        // become 10, 13, 15, 20, 23. That makes four pieces, each within one run, of which the
        // first and last are coloured.
        std::vector<qsizetype> cuts;
        for (const MarkdownTextStorage::Run& run : runs)
            cuts.push_back(run.range.location);
        for (size_t i = first; i < last; ++i) {
            const TextRange r = highlights[order[i]].range;
            cuts.push_back(std::max(r.location, span.location));
            cuts.push_back(std::min(r.end(), span.end()));
        }
        cuts.push_back(span.end());
        std::sort(cuts.begin(), cuts.end());
        cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
        std::vector<qsizetype> painter(cuts.size(), -1);  // per piece, the highlight over it
        // Back in list order, so that the later highlight overwrites the painter of an earlier one
        // where they overlap.
        std::vector<size_t> byList(order.begin() + qsizetype(first), order.begin() + qsizetype(last));
        std::sort(byList.begin(), byList.end());
        for (const size_t h : byList) {
            const TextRange r = highlights[qsizetype(h)].range;
            // The start of the mark is itself a cut, so the search lands on its first piece; an
            // empty mark paints nothing.
            for (auto at = std::lower_bound(cuts.begin(), cuts.end(), r.location); at != cuts.end() && *at < r.end(); ++at)
                painter[size_t(at - cuts.begin())] = qsizetype(h);
        }
        QList<MarkdownTextStorage::Run> coloured;
        qsizetype run = 0;
        for (size_t piece = 0; piece + 1 < cuts.size(); ++piece) {
            // Cuts and runs both ascend, so the run index only moves forward and the stretch is
            // coloured in one pass.
            while (run + 1 < runs.size() && runs[run + 1].range.location <= cuts[piece])
                ++run;
            const TextRange range{cuts[piece], cuts[piece + 1] - cuts[piece]};
            // The index passes the end only when the storage returned no runs. An unpainted piece
            // keeps its run's shared attributes, because the replacement below covers the whole
            // span, gaps included.
            if (run >= runs.size() || painter[piece] < 0 || range.length <= 0) {
                if (run < runs.size())
                    coloured.append({range, runs[run].attributes});
                continue;
            }
            TextAttributes attributes = *runs[run].attributes;
            attributes.backgroundColor = highlights[painter[piece]].current ? current : other;
            coloured.append({range, std::make_shared<const TextAttributes>(std::move(attributes))});
        }
        storage.replaceRuns(span, coloured);
        first = last;
    }
    storage.endEditing();
}

void EditorBusHandler::keepHighlights(NativeTextView& view, const QList<TextRange>& scope) {
    QList<FindHighlightRequest::Paint> within;
    for (const FindHighlightRequest::Paint& highlight : std::as_const(highlights_)) {
        const TextRange r = highlight.range;
        // Ranges are half-open: a mark at 5–8 does not meet a scope of 8–12. A mark that lies
        // partly in the scope is painted over its full length.
        if (std::any_of(scope.begin(), scope.end(),
                        [&](const TextRange& s) { return r.location < s.end() && s.location < r.end(); }))
            within.append(highlight);
    }
    if (!within.isEmpty())
        paint(view, within);
}

void EditorBusHandler::scrollFragmentIntoView(NativeTextView& view, qsizetype location) {
    // The caller has checked that there is an enclosing scroll view.
    ClampedScrollView& scroll = *view.enclosingScrollView();
    const QTextBlock block = view.document()->findBlock(int(location));
    if (!block.isValid())
        return;
    const QRectF frame = blockFrame(view.markdownLayout(), block).translated(0, textTop(view, scroll));
    const double top = scroll.clipY();
    const double inset = scroll.topInset();
    const double height = scroll.visibleHeight();
    // The inset covers the top of the visible area, so a paragraph beneath it does not count as
    // shown. One taller than the area fails this test and is scrolled each time.
    if (frame.top() >= top + inset && frame.bottom() <= top + height)
        return;
    // The paragraph one fifth of the visible height below the top.
    scroll.scrollClipTo(frame.top() - inset - 0.2 * height);
    // With an inset of 20 and a height of 500, a frame top of 1000 asks for clip position 880, but
    // a frame top of 50 asks for −70, above the start of the document; hence the clamp.
    scroll.clampVerticalScroll();
}

// Taking marks off restyles paragraphs and can change their heights, so the paragraph at the top
// of the visible area is noted first and put back at the same offset afterwards. Without a scroll
// view the marks are still cleared.
void EditorBusHandler::findClearHighlights() {
    NativeTextView* view = coordinator_.textView();
    if (!view)
        return;
    ClampedScrollView* scroll = view->enclosingScrollView();
    MarkdownDocumentLayout& layout = view->markdownLayout();
    const double inset = scroll ? scroll->topInset() : 0;
    const double visibleTop = (scroll ? scroll->clipY() : 0) + inset;
    const double shift = scroll ? textTop(*view, *scroll) : 0;
    // The first paragraph reaching into the visible area, and how far above its top the area starts.
    std::optional<qsizetype> anchor;
    double offset = 0;
    // The hit test takes layout coordinates, so the shift is taken off; a result below zero falls
    // back to the start of the text.
    const int position = layout.hitTest(QPointF(0, std::max(0.0, visibleTop - shift)), Qt::FuzzyHit);
    for (QTextBlock block = view->document()->findBlock(std::max(0, position)); block.isValid(); block = block.next()) {
        const QRectF frame = blockFrame(layout, block).translated(0, shift);
        if (frame.bottom() >= visibleTop) {
            // A character position is kept because the clearing changes attributes, not text, so
            // it still finds the same paragraph.
            anchor = block.position();
            offset = visibleTop - frame.top();
            break;
        }
    }
    removeHighlights(*view);
    layout.ensureLayout(std::numeric_limits<double>::max());
    if (!anchor || !scroll)
        return;
    const QTextBlock block = view->document()->findBlock(int(*anchor));
    const double target = shift + blockFrame(layout, block).top() + offset - inset;
    // If the area began 20 into a paragraph whose top moved from 300 to 280, the clip goes from
    // 320 to 300 with no inset. Differences up to 0.5 are left alone to avoid a needless scroll.
    if (std::abs(scroll->clipY() - target) > 0.5)
        scroll->scrollClipTo(target);
}

void EditorBusHandler::appearanceChanged(const QVariantMap& userInfo) {
    NativeTextView* view = coordinator_.textView();
    if (!view)
        return;
    // Another editor's change of appearance is its own business.
    const QObject* sender = userInfo.value(senderKey).value<QObject*>();
    // A notification that names no sender, or one that is not a text edit, restyles this view too.
    if (sender && qobject_cast<const QTextEdit*>(sender) && sender != view)
        return;
    coordinator_.restyle({{0, view->string().size()}}, *view);
}

void EditorBusHandler::latexPicturesChanged() {
    if (latexRestyleQueued_)
        return;
    latexRestyleQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Reset before the work, so pictures arriving during the restyle queue another turn.
            // The view and the tokens are looked up now, since either may have changed since the
            // queueing.
            latexRestyleQueued_ = false;
            NativeTextView* view = coordinator_.textView();
            if (!view)
                return;
            QList<TextRange> formulas;
            for (const MarkdownToken& token : coordinator_.parsedDocument(view->string()).tokens()) {
                if (token.kind == MarkdownTokenKind::inlineLatex || token.kind == MarkdownTokenKind::blockLatex)
                    formulas.append(token.range);
            }
            if (!formulas.isEmpty())
                coordinator_.restyle(formulas, *view);
        },
        Qt::QueuedConnection);
}

void EditorBusHandler::codeColoursChanged(const QString& code) {
    // A null entry stands for every block; an empty text is no block's.
    if (!code.isNull() && code.isEmpty())
        return;
    // Added before the flag is checked, so a text arriving while a restyle is queued joins that
    // one.
    codeToRestyle_.append(code);
    if (codeRestyleQueued_)
        return;
    codeRestyleQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            codeRestyleQueued_ = false;
            // The list is taken whole, leaving an empty one to gather what arrives during this
            // restyle.
            const QStringList wanted = std::exchange(codeToRestyle_, {});
            NativeTextView* view = coordinator_.textView();
            if (!view)
                return;
            const QString text = view->string();
            // One null entry is enough to select every code block, whatever texts were gathered
            // beside it.
            const bool every = std::any_of(wanted.begin(), wanted.end(), [](const QString& c) { return c.isNull(); });
            QList<TextRange> blocks;
            for (const MarkdownToken& token : coordinator_.parsedDocument(text).tokens()) {
                if (token.kind != MarkdownTokenKind::codeBlock)
                    continue;
                const TextRange range = token.range;
                const QStringView block = QStringView(text).mid(range.location, range.length);
                // The block's code sits between its fences, so a block holds the
                // text the colours are for; a block since edited does not, and
                // its own colouring is on its way.
                if (every || std::any_of(wanted.begin(), wanted.end(), [&](const QString& c) {
                        // A text longer than the block cannot be in it, so the length test spares
                        // the search.
                        return c.size() <= block.size() && block.contains(c);
                    }))
                    blocks.append(range);
            }
            if (!blocks.isEmpty())
                coordinator_.restyleRecolouredCode(blocks, *view);
        },
        Qt::QueuedConnection);
}

// --- The coordinator's side ---

EditorBusHandler& NativeTextViewCoordinator::busHandler() {
    // Made on first use; the constructor parents it to the coordinator, so nothing here deletes
    // it.
    if (!busHandler_)
        busHandler_ = new EditorBusHandler(*this);
    return *busHandler_;
}

void NativeTextViewCoordinator::registerBusObservers() { busHandler().registerBusObservers(); }

void NativeTextViewCoordinator::registerAppearanceObserver() { busHandler().registerAppearanceObserver(); }

}  // namespace scrivlet
