#include "ScrivletCore/Views/EditorFindBar.h"

#include "ScrivletCore/Services/EditorBusObserver.h"
#include "ScrivletCore/Views/EditorContainers.h"
#include "ScrivletCore/Views/FindHighlighter.h"
#include "ScrivletCore/Views/NativeTextView.h"
#include "ScrivletCore/Views/NativeTextViewCoordinator.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace scrivlet {

namespace {

EditorBusHandler* highlighterOf(NativeTextView& view) {
    auto* coordinator = dynamic_cast<NativeTextViewCoordinator*>(view.nativeDelegate());
    return coordinator ? &coordinator->busHandler() : nullptr;
}

QToolButton* button(const QString& text, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setText(text);
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

}  // namespace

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

    connect(query_, &QLineEdit::textChanged, this, &EditorFindBar::search);
    connect(query_, &QLineEdit::returnPressed, this, &EditorFindBar::next);
    connect(previousButton, &QToolButton::clicked, this, &EditorFindBar::previous);
    connect(nextButton, &QToolButton::clicked, this, &EditorFindBar::next);
    connect(done, &QToolButton::clicked, this, &EditorFindBar::close);
    connect(replaceButton, &QToolButton::clicked, this, &EditorFindBar::replace);
    connect(allButton, &QToolButton::clicked, this, &EditorFindBar::replaceAll);
    connect(replacement_, &QLineEdit::returnPressed, this, &EditorFindBar::replace);
    // Edits elsewhere move the matches: search again.
    connect(&view, &NativeTextView::charactersEdited, this, [this] {
        if (isVisible())
            search();
    });
    host->installEventFilter(this);
    query_->installEventFilter(this);
    replacement_->installEventFilter(this);
    QWidget::hide();
}

bool EditorFindBar::isReplacing() const { return !replaceRow_->isHidden(); }

void EditorFindBar::showFinding(bool replacing) {
    NativeTextView* view = view_;
    if (!view)
        return;
    const TextRange selection = view->selectedRange();
    const QString selected = view->string().mid(selection.location, selection.length);
    if (!selected.isEmpty() && !selected.contains(u'\n'))
        query_->setText(selected);
    replaceRow_->setVisible(replacing);
    QWidget::show();
    raise();
    place();
    query_->setFocus(Qt::ShortcutFocusReason);
    query_->selectAll();
    search();
}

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

void EditorFindBar::search() {
    NativeTextView* view = view_;
    matches_.clear();
    if (!view)
        return;
    const QString query = query_->text();
    const QString text = view->string();
    if (!query.isEmpty()) {
        for (qsizetype at = text.indexOf(query, 0, Qt::CaseInsensitive); at >= 0;
             at = text.indexOf(query, at + query.size(), Qt::CaseInsensitive))
            matches_.append({at, query.size()});
    }
    // The first match at or after the caret is the current one.
    const qsizetype caret = view->selectedRange().location;
    int first = matches_.isEmpty() ? -1 : 0;
    for (int i = 0; i < matches_.size(); ++i) {
        if (matches_[i].location >= caret) {
            first = i;
            break;
        }
    }
    current_ = first;
    if (current_ < 0) {
        count_->setText(query.isEmpty() ? QString() : tr("Not found"));
        if (EditorBusHandler* highlighter = highlighterOf(*view))
            highlighter->findClearHighlights();
        return;
    }
    goTo(current_);
}

void EditorFindBar::goTo(int index) {
    NativeTextView* view = view_;
    if (!view || index < 0 || index >= matches_.size())
        return;
    current_ = index;
    count_->setText(tr("%1 of %2").arg(index + 1).arg(matches_.size()));
    if (EditorBusHandler* highlighter = highlighterOf(*view))
        highlighter->findScrollToRange({matches_[index], index, matches_});
    view->setSelectedRange(matches_[index]);
}

void EditorFindBar::next() {
    if (!matches_.isEmpty())
        goTo((current_ + 1) % int(matches_.size()));
}

void EditorFindBar::previous() {
    if (!matches_.isEmpty())
        goTo((current_ + int(matches_.size()) - 1) % int(matches_.size()));
}

void EditorFindBar::replace() {
    NativeTextView* view = view_;
    if (!view || view->isReadOnly() || current_ < 0 || current_ >= matches_.size())
        return;
    const TextRange match = matches_[current_];
    view->replaceText(match, replacement_->text(), tr("Replace"));
    search();
}

void EditorFindBar::replaceAll() {
    NativeTextView* view = view_;
    if (!view || view->isReadOnly() || matches_.isEmpty())
        return;
    // One replacement of the stretch from the first match to the last: one undo step.
    const QString text = view->string();
    const qsizetype start = matches_.front().location;
    const qsizetype end = matches_.back().end();
    QString replaced;
    qsizetype at = start;
    for (const TextRange& match : std::as_const(matches_)) {
        replaced += QStringView(text).mid(at, match.location - at);
        replaced += replacement_->text();
        at = match.end();
    }
    view->replaceText({start, end - start}, replaced, tr("Replace All"));
    search();
}

void EditorFindBar::close() {
    QWidget::hide();
    place();
    matches_.clear();
    current_ = -1;
    if (NativeTextView* view = view_) {
        if (EditorBusHandler* highlighter = highlighterOf(*view))
            highlighter->findClearHighlights();
        view->setFocus(Qt::OtherFocusReason);
    }
}

}  // namespace scrivlet
