/*
 * Runs find and replace over one text view, from a bar laid across the top of its host widget.
 * search() picks a current match at once with nextShown(), then countNow() collects the matches
 * into matches_ in slices driven by the countSlices_ timer, so a long text does not block typing.
 * Until counting_ goes false, stepping and marking search the text directly; afterwards they read
 * matches_. An edit drops the count and starts it again, and marks are drawn just around the
 * visible part, as scrolling brings it in. Matches hidden by the styling are left out everywhere
 * through shows().
 */
#include "ScrivletCore/Views/EditorFindBar.h"

#include "ScrivletCore/Document/TextSupport.h"
#include "ScrivletCore/Layout/MarkdownDocumentLayout.h"
#include "ScrivletCore/Services/EditorBusObserver.h"
#include "ScrivletCore/Tables/TableRenderInfo.h"
#include "ScrivletCore/Views/EditorContainers.h"
#include "ScrivletCore/Views/FindHighlighter.h"
#include "ScrivletCore/Views/NativeTextView.h"
#include "ScrivletCore/Views/NativeTextViewCoordinator.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace scrivlet {

namespace {

// Null when the view's delegate is not a coordinator; callers then skip marking and scrolling,
// while finding and counting still work.
EditorBusHandler* highlighterOf(NativeTextView& view) {
    auto* coordinator = dynamic_cast<NativeTextViewCoordinator*>(view.nativeDelegate());
    return coordinator ? &coordinator->busHandler() : nullptr;
}

NativeTextViewCoordinator* coordinatorOf(NativeTextView& view) {
    return dynamic_cast<NativeTextViewCoordinator*>(view.nativeDelegate());
}

// How long the count waits for text whose styling is still to come.
constexpr int stylingWait = 20;

// Whether some character of `match` shows. The styling hides markup by its colour
// or by collapsing it; a rendered table hides its source too, but its grid shows
// the text of its cells: a match there shows where the grid shows it, and one
// in the table's pipes or separator row, or in a cell's markup, does not.
bool shows(NativeTextView& view, TextRange match) {
    // The limit handed to hidesText(), so that characters collapsed to the hidden marker size
    // count as hidden, like those hidden by colour.
    const double collapsed = view.configuration().markers.hiddenMarkerFontSize;
    bool shown = false;
    bool inTable = false;
    view.markdownLayout().textStorage().forEachRun(match, [&](TextRange, const TextAttributes& attributes) {
        if (attributes.custom.contains(MarkdownAttributeKey::tableRenderInfo))
            inTable = true;
        else
            shown = shown || !attributes.hidesText(collapsed);
    });
    // One visible run outside a table is enough. The grid is asked just when nothing else showed
    // and part of the match lies in a table.
    if (shown || !inTable)
        return shown;
    // The table is looked up at the start of the match, and a match running past its end is
    // refused: no single grid could show the whole of it.
    const std::optional<std::pair<TextRange, SharedTableRenderInfo>> table = view.renderedTableAt(match.location);
    if (!table || match.end() > table->first.end())
        return false;
    const QString text = view.string();
    const QStringView source = QStringView(text).mid(table->first.location, table->first.length);
    // The grid works in offsets from the start of the table's source. For a table at 200, a match
    // at 215 is asked for as 15.
    return table->second->shownMatch(source, {match.location - table->first.location, match.length}).has_value();
}

// The first match of `query` that shows at or after `from` (backwards: the last
// one that starts before it), going round the text once.
std::optional<TextRange> nextShown(NativeTextView& view, const QString& query, qsizetype from, bool forward) {
    // The query must not be empty: the loops advance by its length and would never move on.
    // search() and step() check this before calling.
    const QString text = view.string();
    const qsizetype n = query.size();
    from = std::clamp<qsizetype>(from, 0, text.size());
    const auto shown = [&](qsizetype at) { return shows(view, {at, n}); };
    // Forward, a match starting exactly at `from` counts. That lets a query being typed stay on
    // its match: with "ca" selected at 40, adding "t" tries "cat" at 40 first.
    if (forward) {
        for (qsizetype at = text.indexOf(query, from, Qt::CaseInsensitive); at >= 0;
             at = text.indexOf(query, at + n, Qt::CaseInsensitive)) {
            if (shown(at))
                return TextRange{at, n};
        }
        // The second half of the round covers starts before `from`. The prefix reaches n - 1
        // further so that a match straddling `from` is found: with from 10 and n 3 it is 12
        // characters long, and the last possible start is 9.
        const QStringView before = QStringView(text).left(std::min(text.size(), from + n - 1));
        for (qsizetype at = before.indexOf(query, 0, Qt::CaseInsensitive); at >= 0 && at < from;
             at = before.indexOf(query, at + n, Qt::CaseInsensitive)) {
            if (shown(at))
                return TextRange{at, n};
        }
        return std::nullopt;
    }
    // lastIndexOf takes a negative start as counted from the end: none is asked.
    const auto previous = [&](qsizetype before) {
        return before > 0 ? text.lastIndexOf(query, before - 1, Qt::CaseInsensitive) : qsizetype(-1);
    };
    // Backward, the search is strict: a match starting at `from` itself is passed over here and
    // comes last in the wrapped half below, so a lone match is still found again.
    for (qsizetype at = previous(from); at >= 0; at = previous(at)) {
        if (shown(at))
            return TextRange{at, n};
    }
    // Starting from one past the size makes previous() ask from the very end of the text. When
    // nothing is left it gives -1, which is below the clamped `from` and ends the loop.
    for (qsizetype at = previous(text.size() + 1); at >= from; at = previous(at)) {
        if (shown(at))
            return TextRange{at, n};
    }
    return std::nullopt;
}

// The text in and around what shows: the visible part and half its height above
// and below it, in whole paragraphs.
TextRange shownText(NativeTextView& view) {
    const QString text = view.string();
    const QRectF visible = view.visibleRect();
    const MarkdownDocumentLayout& layout = view.markdownLayout();
    // With a visible part from 1000 to 1400 the margin is 200, so the text between heights 800 and
    // 1600 is taken. The surplus lets short scrolls pass without marking again.
    const double margin = visible.height() / 2;
    // Heights above the document are raised to 0, and the hit is clamped so that a miss still
    // gives a valid text position.
    const auto at = [&](double y) {
        return std::clamp<qsizetype>(layout.hitTest(QPointF(0, std::max(0.0, y)), Qt::FuzzyHit), 0, text.size());
    };
    const qsizetype from = text::paragraphRange(text, {at(visible.top() - margin), 0}).location;
    const qsizetype to = text::paragraphRange(text, {at(visible.bottom() + margin), 0}).end();
    return {from, std::max(from, to) - from};
}

// Ranges are half-open, so two that merely touch do not meet. Without a coordinator nothing counts
// as pending, and the count goes ahead without waiting.
bool pendingStylingMeets(NativeTextView& view, TextRange range) {
    const NativeTextViewCoordinator* coordinator = coordinatorOf(view);
    if (!coordinator)
        return false;
    const QList<TextRange>& pending = coordinator->pendingStyling();
    return std::any_of(pending.begin(), pending.end(), [&](const TextRange& r) {
        return r.location < range.end() && range.location < r.end();
    });
}

QToolButton* button(const QString& text, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setText(text);
    b->setAutoRaise(true);
    // Without this a click on a button could take the keyboard focus from the query or replacement
    // field.
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

}  // namespace

// Finds the view's bar among the direct children of its host, or makes one. The host is the Qt
// parent and so owns the bar; repeated calls for the same view and host give the same bar with its
// state.
EditorFindBar& EditorFindBar::of(NativeTextView& view) {
    // The bar stands over the scroll view's top (over the view itself without one).
    ClampedScrollView* scroll = view.enclosingScrollView();
    QWidget* host = scroll ? static_cast<QWidget*>(scroll) : &view;
    for (EditorFindBar* bar : host->findChildren<EditorFindBar*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (bar->view_ == &view)
            return *bar;
    }
    return *new EditorFindBar(view, host);
}

EditorFindBar::EditorFindBar(NativeTextView& view, QWidget* host) : QWidget(host), view_(&view) {
    setObjectName(QStringLiteral("EditorFindBar"));
    setAutoFillBackground(true);
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(8, 4, 8, 4);
    rows->setSpacing(4);
    auto* findRow = new QHBoxLayout;
    replaceToggle_ = button(QStringLiteral("\u25B8"), this);
    replaceToggle_->setCheckable(true);
    replaceToggle_->setToolTip(tr("Show Replace (%1)").arg(replaceShortcuts().front().toString(QKeySequence::NativeText)));
    findRow->addWidget(replaceToggle_);
    query_ = new QLineEdit(this);
    query_->setPlaceholderText(tr("Find"));
    query_->setClearButtonEnabled(true);
    count_ = new QLabel(this);
    count_->setTextFormat(Qt::PlainText);
    QToolButton* previousButton = button(QStringLiteral("\u2039"), this);
    previousButton->setToolTip(tr("Previous"));
    QToolButton* nextButton = button(QStringLiteral("\u203A"), this);
    nextButton->setToolTip(tr("Next"));
    QToolButton* done = button(tr("Done"), this);
    findRow->addWidget(query_, 1);
    findRow->addWidget(count_);
    findRow->addWidget(previousButton);
    findRow->addWidget(nextButton);
    findRow->addWidget(done);
    rows->addLayout(findRow);
    replaceRow_ = new QWidget(this);
    auto* replaceLayout = new QHBoxLayout(replaceRow_);
    replaceLayout->setContentsMargins(0, 0, 0, 0);
    replacement_ = new QLineEdit(replaceRow_);
    replacement_->setPlaceholderText(tr("Replace"));
    QToolButton* replaceButton = button(tr("Replace"), replaceRow_);
    QToolButton* allButton = button(tr("All"), replaceRow_);
    replaceLayout->addWidget(replacement_, 1);
    replaceLayout->addWidget(replaceButton);
    replaceLayout->addWidget(allButton);
    rows->addWidget(replaceRow_);

    // Uses clicked, which setChecked() does not emit, so setReplacing() can set the button's state
    // without coming back here.
    connect(replaceToggle_, &QToolButton::clicked, this, [this](bool checked) {
        setReplacing(checked);
        (checked ? replacement_ : query_)->setFocus(Qt::OtherFocusReason);
    });
    // textChanged also fires for setText(), so a query set by code is searched at once, provided
    // it differs from the old one.
    connect(query_, &QLineEdit::textChanged, this, &EditorFindBar::search);
    connect(query_, &QLineEdit::returnPressed, this, &EditorFindBar::next);
    connect(previousButton, &QToolButton::clicked, this, &EditorFindBar::previous);
    connect(nextButton, &QToolButton::clicked, this, &EditorFindBar::next);
    connect(done, &QToolButton::clicked, this, &EditorFindBar::close);
    connect(replaceButton, &QToolButton::clicked, this, &EditorFindBar::replace);
    connect(allButton, &QToolButton::clicked, this, &EditorFindBar::replaceAll);
    connect(replacement_, &QLineEdit::returnPressed, this, &EditorFindBar::replace);
    // An edit moves the matches: the count starts again, and the selection stays
    // where the person left it.
    connect(&view, &NativeTextView::charactersEdited, this, [this](TextEdit edit) {
        if (!isVisible() || searched_.isEmpty())
            return;
        if (current_) {
            const TextRange moved = text::carried(*current_, edit);
            current_ = moved.length == searched_.size() ? std::optional(moved) : std::nullopt;
        }
        // A negative location marks nothing as covered, so the next markShown() draws again even
        // if the visible part has not moved.
        marked_ = {-1, 0};
        matches_.clear();
        counting_ = true;
        countedTo_ = 0;
        showCount();
        // Restarting a single-shot timer replaces the pending shot, so a burst of edits handled
        // together leads to one recount from the start.
        countSlices_.start(0);
    });
    countSlices_.setSingleShot(true);
    connect(&countSlices_, &QTimer::timeout, this, [this] {
        NativeTextView* view = view_;
        // The timer is handed to the typing pause, and when that holds the work back this round
        // does nothing. The count keeps its place in countedTo_.
        if (!view || !counting_ || view->typingPause().holdBack(countSlices_))
            return;
        countNow(countSliceBudget, true);
        // countNow() may have armed the timer itself to wait for styling. Starting it at 0
        // regardless would cut that wait short and spin.
        if (counting_ && !countSlices_.isActive())
            countSlices_.start(0);
    });
    // What scrolls into view is marked.
    auto* scroll = qobject_cast<ClampedScrollView*>(host);
    connect(scroll ? scroll->verticalScrollBar() : view.verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (isVisible())
            markShown(false);
    });
    // The host is watched for resizing, the two fields for Escape and Shift+Return, which must be
    // caught before the line edits handle them.
    host->installEventFilter(this);
    query_->installEventFilter(this);
    replacement_->installEventFilter(this);
    QWidget::hide();
}

// Asks for the row's own hidden flag rather than isVisible(), which would be false whenever the
// bar itself is not on screen.
bool EditorFindBar::isReplacing() const { return !replaceRow_->isHidden(); }

void EditorFindBar::showFinding(bool replacing) {
    NativeTextView* view = view_;
    if (!view)
        return;
    const TextRange selection = view->selectedRange();
    const QString selected = view->string().mid(selection.location, selection.length);
    // A selection within one line becomes the query; an empty one, or one across lines, leaves the
    // previous query in place.
    if (!selected.isEmpty() && !selected.contains(u'\n'))
        query_->setText(selected);
    setReplacing(replacing && !view->isReadOnly());
    replaceToggle_->setVisible(!view->isReadOnly());
    QWidget::show();
    raise();
    // Placed before the search, so that the scroll view already knows the height of the bar when
    // the match is scrolled into view.
    place();
    query_->setFocus(Qt::ShortcutFocusReason);
    query_->selectAll();
    // Setting an unchanged query emits no signal, so the search is run explicitly. It also
    // restores the matches that close() dropped.
    search();
}

void EditorFindBar::setReplacing(bool replacing) {
    replaceRow_->setVisible(replacing);
    replaceToggle_->setChecked(replacing);
    replaceToggle_->setText(replacing ? QStringLiteral("\u25BE") : QStringLiteral("\u25B8"));
    replaceToggle_->setToolTip(
        (replacing ? tr("Hide Replace (%1)") : tr("Show Replace (%1)"))
            .arg(replaceShortcuts().front().toString(QKeySequence::NativeText)));
    // The bar's height depends on whether the replace row shows, so the room kept above the text
    // has to be worked out again.
    if (isVisible())
        place();
}

// Never empty: Ctrl+H stands in where the platform has no binding for Replace. The tooltips rely
// on this when they take the first entry.
QList<QKeySequence> EditorFindBar::replaceShortcuts() {
    QList<QKeySequence> keys = QKeySequence::keyBindings(QKeySequence::Replace);
    if (keys.isEmpty())
        keys.append(QKeySequence(Qt::CTRL | Qt::Key_H));
    return keys;
}

// Must follow each change of the bar's visibility or height. Called after hiding, it gives the
// scroll view a top bar height of 0 and so returns the room to the text.
void EditorFindBar::place() {
    QWidget* host = parentWidget();
    if (!host)
        return;
    setGeometry(0, 0, host->width(), sizeHint().height());
    // The text moves down below the bar rather than under it.
    if (auto* scroll = qobject_cast<ClampedScrollView*>(host))
        scroll->setTopBarHeight(isVisible() ? height() : 0);
}

bool EditorFindBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible())
        place();
    if ((watched == query_ || watched == replacement_) && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape) {
            close();
            return true;
        }
        // Consuming the event keeps the line edit from emitting returnPressed, which would step
        // forward again. A plain Return passes through and reaches next() by that signal.
        if (watched == query_ && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            (key->modifiers() & Qt::ShiftModifier)) {
            previous();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void EditorFindBar::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void EditorFindBar::setQuery(const QString& query) { query_->setText(query); }

void EditorFindBar::setReplacement(const QString& replacement) { replacement_->setText(replacement); }

// Starts over from the query field: any running count is stopped and its results dropped before
// the new text is read. The search begins at the start of the selection, not its end, so the match
// already selected is considered first.
void EditorFindBar::search() {
    NativeTextView* view = view_;
    countSlices_.stop();
    counting_ = false;
    matches_.clear();
    current_.reset();
    searched_ = query_->text();
    if (!view)
        return;
    if (!searched_.isEmpty())
        current_ = nextShown(*view, searched_, view->selectedRange().location, true);
    if (!current_) {
        // Nothing shows anywhere ("Not found"), or nothing is asked.
        clearMarks();
        showCount();
        return;
    }
    // Selecting comes before counting because moving the caret can change which markup is hidden,
    // and with it which matches show.
    select(*current_);
    // The count looks at the text as styled for the caret on the current match.
    counting_ = true;
    countedTo_ = 0;
    countNow(countSliceBudget, true);  // a short text is counted at once
    if (!counting_)
        return;  // done, marked and shown
    // The count is still running, so the visible matches are found directly for now; countDone()
    // marks them again from the full list.
    markShown(true);
    showCount();
    countSlices_.start(0);
}

// Makes `match` current, selects it in the view and scrolls to it. Marking is left to the caller:
// while marking_ is set, the scroll bar's signal reaches markShown() and returns at once.
void EditorFindBar::select(TextRange match) {
    NativeTextView* view = view_;
    current_ = match;
    if (!view)
        return;
    view->setSelectedRange(match);
    if (EditorBusHandler* highlighter = highlighterOf(*view)) {
        marking_ = true;  // what the scroll brings into view is marked after it
        highlighter->scrollMatchIntoView(match);
        marking_ = false;
    }
}

void EditorFindBar::goTo(TextRange match) {
    select(match);
    markShown(true);
    showCount();
}

// Counts up to `budget` characters on from countedTo_, appending to matches_ in ascending order,
// which the binary searches elsewhere depend on. With `waitForStyling` it stops at a slice whose
// styling is pending and arms the timer; countedTo_ is untouched, so the same slice is tried
// again.
void EditorFindBar::countNow(qsizetype budget, bool waitForStyling) {
    NativeTextView* view = view_;
    if (!view || !counting_)
        return;
    const QString text = view->string();
    const qsizetype n = searched_.size();
    while (counting_ && budget > 0) {
        const qsizetype end = std::min(text.size(), countedTo_ + std::min(budget, countSliceBudget));
        // The slice reads n - 1 characters past its end, so a match across the border belongs to
        // the slice it starts in. With n 3 and an end of 1000 it reads to 1002, and the last
        // possible start is 999.
        const TextRange slice{countedTo_, std::min(text.size(), end + n - 1) - countedTo_};
        // Text still waiting for its styling hides none of its markup yet.
        if (waitForStyling && pendingStylingMeets(*view, slice)) {
            countSlices_.start(stylingWait);
            return;
        }
        const QStringView stretch = QStringView(text).mid(slice.location, slice.length);
        qsizetype next = end;
        for (qsizetype at = stretch.indexOf(searched_, 0, Qt::CaseInsensitive); at >= 0;
             at = stretch.indexOf(searched_, at + n, Qt::CaseInsensitive)) {
            const TextRange match{slice.location + at, n};
            if (shows(*view, match))
                matches_.append(match);
            // A match reaching over the border pushes the next slice past it, so overlapping
            // matches are not counted. One at 999 of length 3 makes the next slice start at 1002.
            // Hidden matches push it too.
            next = std::max(end, match.end());
        }
        budget -= end - countedTo_;
        countedTo_ = next;
        if (countedTo_ >= text.size()) {
            // Cleared before countDone(), because currentIndex() and markShown() trust matches_
            // only once the count is over.
            counting_ = false;
            countDone();
        }
    }
}

// Settles the bar once the whole text is counted: clears everything when no match shows, otherwise
// makes sure the current match is one of the counted ones, then marks and shows the number.
void EditorFindBar::countDone() {
    NativeTextView* view = view_;
    if (!view)
        return;
    if (matches_.isEmpty()) {
        current_.reset();
        clearMarks();
        showCount();
        return;
    }
    if (currentIndex() < 0) {
        // The current match went with an edit (or was found hidden): the first
        // counted one from it on stands in, left unselected.
        const qsizetype from = current_ ? current_->location : view->selectedRange().location;
        const auto it = std::lower_bound(matches_.begin(), matches_.end(), from,
                                         [](const TextRange& m, qsizetype at) { return m.location < at; });
        // With matches at 5, 20 and 40, a lost match at 12 is replaced by the one at 20, and one
        // at 50 wraps round to 5.
        current_ = it != matches_.end() ? *it : matches_.front();
    }
    markShown(true);
    showCount();
}

// Zero-based place of the current match in matches_, found by binary search. It is -1 while
// counting, since an incomplete list would give no reliable number, and when the exact range is
// not in the list.
int EditorFindBar::currentIndex() const {
    if (counting_ || !current_)
        return -1;
    const auto it = std::lower_bound(matches_.begin(), matches_.end(), current_->location,
                                     [](const TextRange& m, qsizetype at) { return m.location < at; });
    return it != matches_.end() && *it == *current_ ? int(it - matches_.begin()) : -1;
}

// Blank while counting or without a query. The index is shown from one: index 0 among 7 matches
// reads "1 of 7".
QString EditorFindBar::countText() const {
    if (searched_.isEmpty() || counting_)
        return {};
    if (matches_.isEmpty())
        return tr("Not found");
    const int index = currentIndex();
    return index < 0 ? QString() : tr("%1 of %2").arg(index + 1).arg(matches_.size());
}

void EditorFindBar::showCount() { count_->setText(countText()); }

// Marks the matches around the visible part. Unless `again` is set, nothing is done while that
// part lies within what was last marked: after marking 1000 to 3000, scrolling to 1200 to 2800
// costs no new marks.
void EditorFindBar::markShown(bool again) {
    NativeTextView* view = view_;
    EditorBusHandler* highlighter = view ? highlighterOf(*view) : nullptr;
    if (!highlighter || searched_.isEmpty() || marking_)
        return;
    const TextRange around = shownText(*view);
    if (!again && marked_.location >= 0 && marked_.location <= around.location && around.end() <= marked_.end())
        return;
    const qsizetype n = searched_.size();
    QList<TextRange> marks;
    if (!counting_) {
        auto it = std::lower_bound(matches_.begin(), matches_.end(), around.location,
                                   [](const TextRange& m, qsizetype at) { return m.location < at; });
        for (; it != matches_.end() && it->location < around.end(); ++it)
            marks.append(*it);
    } else {
        // Not counted yet: the matches here are found afresh.
        const QString text = view->string();
        // As in countNow(), n - 1 characters are added so that a match starting at the end of the
        // stretch is found whole.
        const QStringView stretch =
            QStringView(text).mid(around.location, std::min(text.size(), around.end() + n - 1) - around.location);
        for (qsizetype at = stretch.indexOf(searched_, 0, Qt::CaseInsensitive); at >= 0;
             at = stretch.indexOf(searched_, at + n, Qt::CaseInsensitive)) {
            if (const TextRange match{around.location + at, n}; shows(*view, match))
                marks.append(match);
        }
    }
    qsizetype current = -1;
    if (current_) {
        // The current match is marked wherever it stands.
        const auto at = std::lower_bound(marks.begin(), marks.end(), current_->location,
                                         [](const TextRange& m, qsizetype l) { return m.location < l; });
        // The index doubles as the insertion point that keeps the marks sorted. With marks at 100
        // and 300 and the current match at 200, it is inserted at 1 and passed on as current mark
        // 1.
        current = at - marks.begin();
        if (at == marks.end() || *at != *current_)
            marks.insert(current, *current_);
    }
    // A scroll signal raised while the highlighter works would call markShown() again; the flag
    // makes that inner call return.
    marking_ = true;
    highlighter->highlightMatches(marks, current);
    marking_ = false;
    marked_ = around;
}

// Also forgets the marked stretch, so that a later markShown() does not take it as still drawn.
void EditorFindBar::clearMarks() {
    marked_ = {-1, 0};
    if (NativeTextView* view = view_) {
        if (EditorBusHandler* highlighter = highlighterOf(*view))
            highlighter->highlightMatches({}, -1);
    }
}

// Moves to the neighbouring match, going round at both ends. With the count finished it walks
// matches_; before that it searches the text from the current match.
void EditorFindBar::step(bool forward) {
    NativeTextView* view = view_;
    if (!view || searched_.isEmpty())
        return;
    // A current match the selection has left (an edit, a click) comes first.
    if (current_ && view->selectedRange() != *current_) {
        goTo(*current_);
        return;
    }
    if (!counting_) {
        if (matches_.isEmpty())
            return;
        const int index = currentIndex();
        const int count = int(matches_.size());
        // With 5 matches, forward from index 4 gives 5 % 5 = 0, and backward from 0 gives (0 + 5 -
        // 1) % 5 = 4. An unknown index goes to the first match.
        goTo(matches_[index < 0 ? 0 : forward ? (index + 1) % count : (index + count - 1) % count]);
        return;
    }
    // Forward starts at the end of the current match, so it is not found again at once. Backward
    // can start at its location, because nextShown() then looks strictly before it.
    const qsizetype from = current_ ? (forward ? current_->end() : current_->location) : view->selectedRange().location;
    if (const std::optional<TextRange> match = nextShown(*view, searched_, from, forward))
        goTo(*match);
}

void EditorFindBar::next() { step(true); }

void EditorFindBar::previous() { step(false); }

void EditorFindBar::replace() {
    NativeTextView* view = view_;
    if (!view || view->isReadOnly() || !current_)
        return;
    const QString text = view->string();
    // The range is checked against the text as it is now, ignoring case like the search, so that
    // nothing but an occurrence of the query is overwritten.
    if (current_->end() > text.size() ||
        QStringView(text).mid(current_->location, current_->length).compare(searched_, Qt::CaseInsensitive) != 0)
        return;
    view->replaceText(*current_, replacement_->text(), tr("Replace"));
    // Runs after the edit handler has restarted the count, and supersedes it: the next match is
    // chosen from wherever the selection now stands.
    search();
}

void EditorFindBar::replaceAll() {
    NativeTextView* view = view_;
    if (!view || view->isReadOnly() || searched_.isEmpty())
        return;
    // Every match that shows, the rest of the count made now (text still to be
    // styled counted as it stands).
    countSlices_.stop();
    // An unlimited budget carries the count through to the end of the text in this call. If the
    // count had already finished, it returns at once and matches_ is used as it is.
    countNow(std::numeric_limits<qsizetype>::max(), false);
    if (matches_.isEmpty())
        return;
    // One replacement of the stretch from the first match to the last: one undo step.
    const QString text = view->string();
    const qsizetype start = matches_.front().location;
    const qsizetype end = matches_.back().end();
    QString replaced;
    qsizetype at = start;
    // Copies the text between matches unchanged and puts the replacement in place of each. For "a
    // cat, a cat" and "dog" the stretch is 2 to 12 and the result "dog, a dog". It is built in
    // full before the edit, whose signal clears matches_.
    for (const TextRange& match : std::as_const(matches_)) {
        replaced += QStringView(text).mid(at, match.location - at);
        replaced += replacement_->text();
        at = match.end();
    }
    view->replaceText({start, end - start}, replaced, tr("Replace All"));
    search();
}

// Hides first, so that place() gives back the room and later edits and scrolls are ignored by
// their handlers. The query field keeps its text, which showFinding() searches again unless a
// selection replaces it.
void EditorFindBar::close() {
    QWidget::hide();
    place();
    countSlices_.stop();
    counting_ = false;
    matches_.clear();
    current_.reset();
    searched_.clear();
    marked_ = {-1, 0};
    if (NativeTextView* view = view_) {
        if (EditorBusHandler* highlighter = highlighterOf(*view))
            highlighter->findClearHighlights();
        view->setFocus(Qt::OtherFocusReason);
    }
}

}  // namespace scrivlet
