#include "OrvelBramil/ChatInterface/Views/ThreadNavigator.h"

#include "OrvelBramil/ChatInterface/ChatTimeLabels.h"
#include "OrvelBramil/ChatInterface/ThreadActivity.h"
#include "OrvelBramil/ChatInterface/Views/ChatWidgets.h"
#include "OrvelBramil/Conversation/ThreadStore.h"
#include "OrvelBramil/Foundation/Clock.h"
#include "OrvelBramil/Theme/ThemedPrompt.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QBoxLayout>
#include <QContextMenuEvent>
#include <QCursor>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollBar>

#include <algorithm>
#include <optional>

namespace orvel {

namespace {

// The list's padding and the gap between its items.
constexpr int kPadTop = 2;
constexpr int kPadBottom = 8;
constexpr int kPadSide = 8;
constexpr int kRowGap = 2;
// Rows are built at least this far beyond the viewport (half a screen on a
// taller one) and dropped four times as far, so scrolling back and forth a
// little builds nothing.
constexpr int kMinReach = 120;

}  // namespace

// The row widgets: outside the anonymous namespace, as a ThreadNavigator::Row
// holds them.

// A capsule row: the create slot or a thread. Selected rows take the selection
// fill, hovered ones the hover fill.
class CapsuleRow : public QAbstractButton {
public:
    CapsuleRow(const AppTheme& theme, QWidget* parent) : QAbstractButton(parent), theme_(theme) {
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::PointingHandCursor);
        setCheckable(false);
    }
    void setSelected(bool selected) {
        selected_ = selected;
        setAccessibleDescription(selected ? QStringLiteral("selected") : QString());
        update();
    }
    bool isSelected() const { return selected_; }
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(100, 32); }
    std::function<void(const QPoint&)> onContextMenu;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = Qt::transparent;
        if (selected_)
            fill = theme_.selectionFill;
        else if (pointerOver())
            fill = theme_.rowHoverFill;
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        p.fillPath(path, fill);
    }
    void contextMenuEvent(QContextMenuEvent* event) override {
        if (onContextMenu)
            onContextMenu(event->globalPos());
    }

private:
    // Rows move under a still pointer while the list scrolls, and Qt tells a
    // widget that the pointer entered or left only when the pointer moves, so
    // the hover fill follows where the pointer is rather than underMouse().
    // The parent does not move, so its own record is current.
    bool pointerOver() const {
        const QWidget* parent = parentWidget();
        return parent && parent->underMouse() && rect().contains(mapFromGlobal(QCursor::pos()));
    }

    AppTheme theme_;
    bool selected_ = false;
};

// The background-coloured band over the list's top edge; clicks go through.
class TopFade : public QWidget {
public:
    TopFade(QColor colour, QWidget* parent) : QWidget(parent), colour_(std::move(colour)) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QLinearGradient gradient(0, 0, 0, height());
        QColor clear = colour_;
        clear.setAlphaF(0);
        gradient.setColorAt(0, colour_);
        gradient.setColorAt(1, clear);
        p.fillRect(rect(), gradient);
    }

private:
    QColor colour_;
};

// A thread's title: one line in one colour, cut at its end with "…" to the
// width it is given. Painted by hand: a row is built on every scroll into new
// territory, and a style sheet per label would cost more than the whole row.
class TitleLabel : public QWidget {
public:
    TitleLabel(const QFont& font, QWidget* parent) : QWidget(parent) {
        setFont(font);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    void setText(const QString& text) {
        text_ = text;
        updateGeometry();
        update();
    }
    void setColour(const QColor& colour) {
        colour_ = colour;
        update();
    }
    QSize minimumSizeHint() const override { return {0, fontMetrics().height()}; }
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(text_), fontMetrics().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(colour_);
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, fontMetrics().elidedText(text_, Qt::ElideRight, width()));
    }

private:
    QString text_;
    QColor colour_;
};

namespace {

QLabel* passive(QLabel* label) {
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// The list's scroll view: rows are placed by hand, so a scroll or a resize of
// the viewport only asks the navigator to place them again.
class ThreadListArea : public QAbstractScrollArea {
public:
    ThreadListArea(std::function<void()> place, QWidget* parent)
        : QAbstractScrollArea(parent), place_(std::move(place)) {}

protected:
    void scrollContentsBy(int, int) override { place_(); }
    bool viewportEvent(QEvent* event) override {
        if (event->type() == QEvent::Resize)
            place_();
        return QAbstractScrollArea::viewportEvent(event);
    }

private:
    std::function<void()> place_;
};

}  // namespace

// A built row and what it shows now.
struct ThreadNavigator::Row {
    CapsuleRow* button = nullptr;
    TitleLabel* title = nullptr;
    QLabel* age = nullptr;
    ThreadSummary shown;
    bool filled = false;
};

ThreadNavigator::ThreadNavigator(ThreadStore& threads, const AppTheme& theme, QWidget* parent)
    : QWidget(parent), threads_(threads), theme_(theme), clock_([] { return currentDateTime(); }) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    chromeStrip_ = new QWidget(this);  // the title-bar strip
    chromeStrip_->setObjectName(QStringLiteral("navigatorChromeStrip"));
    chromeStrip_->setFixedHeight(36);
    column->addWidget(chromeStrip_);

    auto* slotBox = new QWidget(this);
    auto* slotLayout = new QVBoxLayout(slotBox);
    slotLayout->setContentsMargins(8, 2, 8, 6);
    auto* create = new CapsuleRow(theme, slotBox);
    create->setToolTip(QStringLiteral("New Thread"));
    create->setAccessibleName(QStringLiteral("New chat"));
    auto* createRow = new QHBoxLayout(create);
    createRow->setContentsMargins(12, 8, 12, 8);
    createRow->setSpacing(10);
    createRow->addWidget(
        new ChatWidgets::SymbolView(QStringLiteral("square.and.pencil"), theme.headerForeground, {16, 16}, 14, create));
    createRow->addWidget(passive(ChatWidgets::label(QStringLiteral("New chat"), 13, QFont::Medium,
                                                    theme.headerForeground, create, false)),
                         1);
    connect(create, &QAbstractButton::clicked, this, [this] { threads_.startNewThread(); });
    slotLayout->addWidget(create);
    column->addWidget(slotBox);
    create_ = create;

    empty_ = new QWidget(this);
    auto* emptyLayout = new QVBoxLayout(empty_);
    emptyLayout->setContentsMargins(14, 8, 14, 0);
    emptyLayout->setSpacing(8);
    emptyLayout->addWidget(ChatWidgets::label(QStringLiteral("No threads yet"), 13, QFont::DemiBold,
                                              theme.headerForeground, empty_));
    emptyLayout->addWidget(ChatWidgets::label(QStringLiteral("Start a thread to chat with the AI Gateway agent."), 12,
                                              QFont::Normal, theme.secondaryForeground, empty_));
    emptyLayout->addStretch(1);
    column->addWidget(empty_, 1);

    list_ = new ThreadListArea([this] { sync(false); }, this);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->verticalScrollBar()->setSingleStep(20);
    QPalette listPalette = list_->palette();
    listPalette.setColor(QPalette::Window, theme.navigatorBackground);
    listPalette.setColor(QPalette::Base, theme.navigatorBackground);
    list_->setPalette(listPalette);
    // The heading sits on the viewport: with its default Base role the label
    // would take the Text colour rather than its own.
    list_->viewport()->setBackgroundRole(QPalette::Window);
    list_->viewport()->setAutoFillBackground(true);
    recents_ = ChatWidgets::label(QStringLiteral("Recents"), 12, QFont::Medium, theme.secondaryForeground,
                                  list_->viewport());
    recents_->setContentsMargins(12, 6, 12, 4);
    column->addWidget(list_, 1);

    fade_ = new TopFade(theme.navigatorBackground, list_);
    fade_->setGeometry(0, 0, list_->width(), 18);
    auto* opacity = new QGraphicsOpacityEffect(fade_);
    opacity->setOpacity(0);
    fade_->setGraphicsEffect(opacity);
    list_->installEventFilter(this);
    connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int value) { setScrolled(value > 1); });

    connect(&threads, &ThreadStore::summariesChanged, this, [this] { sync(true); });
    connect(&threads, &ThreadStore::selectionChanged, this, [this] { sync(true); });
    sync(true);
}

ThreadNavigator::~ThreadNavigator() {
    // The widgets are children of the list and go with it.
    qDeleteAll(built_);
}

void ThreadNavigator::setClock(std::function<QDateTime()> clock) {
    clock_ = std::move(clock);
    sync(true);
}

QAbstractButton* ThreadNavigator::rowFor(const QUuid& threadID) const {
    const Row* row = built_.value(threadID);
    return row ? row->button : nullptr;
}

bool ThreadNavigator::showsEmptyState() const {
    return !empty_->isHidden();
}

bool ThreadNavigator::showsRecentsHeading() const {
    return !list_->isHidden();
}

void ThreadNavigator::askToDelete(const QUuid& threadID) {
    QString title;
    for (const ThreadSummary& summary : threads_.summaries()) {
        if (summary.id == threadID)
            title = summary.title;
    }
    // A deletion cannot be taken back, so a slip of the menu must not make
    // one: the question names the thread, and Cancel is what Return gives.
    auto* prompt = new ThemedPrompt(
        QMessageBox::Warning,
        QStringLiteral("Delete \u201C%1\u201D?").arg(ThreadActivity::clip(shownThreadTitle(title), 60)), this);
    prompt->setObjectName(QStringLiteral("deleteThreadPrompt"));
    prompt->setInformativeText(QStringLiteral("Its messages, and anything typed in it and not sent, are removed from "
                                              "this computer. This can\u2019t be undone."));
    QPushButton* remove = prompt->addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
    prompt->setDefaultButton(prompt->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole));
    connect(prompt, &QMessageBox::finished, this, [this, prompt, remove, threadID] {
        if (prompt->clickedButton() == remove)
            deleteRow(threadID);
    });
    prompt->open();
}

void ThreadNavigator::deleteRow(const QUuid& threadID) {
    if (threads_.deleteThread(threadID))
        return;
    // The row stays; say why instead of letting Delete look ignored.
    auto* box = new ThemedPrompt(QMessageBox::Warning, QStringLiteral("The thread could not be deleted"), this);
    box->setInformativeText(QStringLiteral("Its file could not be removed, so the conversation is kept."));
    box->setStandardButtons(QMessageBox::Ok);
    box->setObjectName(QStringLiteral("deleteFailedMessage"));
    box->open();
}

void ThreadNavigator::sync(bool refresh) {
    // Setting the scroll range below can move the scroll bar, which asks for
    // this again; the values are read after it.
    if (inSync_)
        return;
    inSync_ = true;
    if (refresh)
        static_cast<CapsuleRow*>(create_)->setSelected(threads_.isNewThread());
    const QList<ThreadSummary>& summaries = threads_.summaries();
    QScrollBar* bar = list_->verticalScrollBar();
    const bool empty = summaries.isEmpty();
    empty_->setVisible(empty);
    list_->setVisible(!empty);
    if (empty) {
        for (const Row* row : std::as_const(built_)) {
            dropRow(*row);
            delete row;
        }
        built_.clear();
        rows_.clear();
        // The list comes back at its top with the first new thread.
        bar->setValue(0);
        setScrolled(false);
        inSync_ = false;
        return;
    }

    QWidget* viewport = list_->viewport();
    const int viewHeight = viewport->height();
    const int width = std::max(0, viewport->width() - 2 * kPadSide);
    const int height = rowHeight();
    const int pitch = height + kRowGap;
    const int headingHeight = recents_->sizeHint().height();
    const int firstTop = kPadTop + headingHeight + kRowGap;
    const int count = int(summaries.size());
    const int total = firstTop + count * pitch - kRowGap + kPadBottom;
    bar->setRange(0, std::max(0, total - viewHeight));
    bar->setPageStep(std::max(1, viewHeight));
    const int scroll = bar->value();
    recents_->setGeometry(kPadSide, kPadTop - scroll, width, headingHeight);

    // Rows [from, to) whose slots (row and gap) reach into [top, bottom).
    const auto indices = [&](int top, int bottom) {
        const auto index = [&](int y) { return y <= firstTop ? 0 : std::min(count, (y - firstTop) / pitch); };
        return std::pair{index(top), bottom <= firstTop ? 0 : std::min(count, (bottom - firstTop) / pitch + 1)};
    };
    const int reach = std::max(kMinReach, viewHeight / 2);
    const auto [buildFrom, buildTo] = indices(scroll - reach, scroll + viewHeight + reach);
    const auto [keepFrom, keepTo] = indices(scroll - 4 * reach, scroll + viewHeight + 4 * reach);

    QHash<QUuid, Row*> kept;
    kept.reserve(keepTo - keepFrom);
    QList<QAbstractButton*> order;
    order.reserve(keepTo - keepFrom);
    std::optional<QDateTime> now;  // read once, and only when an age is shown
    for (int i = keepFrom; i < keepTo; ++i) {
        const ThreadSummary& summary = summaries.at(i);
        Row* row = built_.take(summary.id);
        if (!row) {
            if (i < buildFrom || i >= buildTo)
                continue;
            row = buildRow(summary.id);
        }
        if (refresh || !row->filled) {
            if (!now)
                now = clock_();
            showSummary(*row, summary, threads_.selection() == summary.id, *now);
        }
        const QRect geometry(kPadSide, firstTop + i * pitch - scroll, width, height);
        if (row->button->geometry() != geometry)
            row->button->setGeometry(geometry);
        if (row->button->isHidden())
            row->button->show();
        kept.insert(summary.id, row);
        order << row->button;
    }
    for (const Row* gone : std::as_const(built_)) {
        dropRow(*gone);
        delete gone;
    }
    // Screen readers walk a widget's children in the order they were made: rows
    // built above older ones (scrolling up, a thread moving to the top) are put
    // back in list order. Rows never overlap, so raising them changes no pixel.
    qsizetype inSequence = 0;
    for (const QObject* child : list_->viewport()->children()) {
        if (inSequence < order.size() && child == order[inSequence])
            ++inSequence;
    }
    if (inSequence != order.size()) {
        for (QAbstractButton* button : std::as_const(order))
            button->raise();
    }
    built_ = std::move(kept);
    rows_ = std::move(order);
    inSync_ = false;
}

ThreadNavigator::Row* ThreadNavigator::buildRow(const QUuid& threadID) {
    auto* row = new Row;
    row->button = new CapsuleRow(theme_, list_->viewport());
    auto* layout = new QHBoxLayout(row->button);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(10);
    row->title = new TitleLabel(ChatWidgets::font(13, QFont::Light), row->button);
    layout->addWidget(row->title, 1);
    // The age keeps its whole width; the title gives up its own first.
    row->age = new QLabel(row->button);
    row->age->setTextFormat(Qt::PlainText);
    row->age->setFont(ChatWidgets::font(11, QFont::Light));
    // Its own role and palette rather than a style sheet, for the same reason
    // as the title; the button would otherwise lend it the ButtonText role.
    row->age->setForegroundRole(QPalette::WindowText);
    QPalette agePalette = row->age->palette();
    agePalette.setColor(QPalette::WindowText, theme_.secondaryForeground);
    row->age->setPalette(agePalette);
    row->age->setObjectName(QStringLiteral("age"));
    row->age->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    passive(row->age);
    layout->addWidget(row->age);
    connect(row->button, &QAbstractButton::clicked, this, [this, threadID] {
        // The selected thread again loads nothing.
        if (threads_.selection() != threadID)
            threads_.select(threadID);
    });
    row->button->onContextMenu = [this, threadID](const QPoint& at) {
        QMenu menu;
        QAction* remove = menu.addAction(QStringLiteral("Delete"));
        if (menu.exec(at) == remove)
            QMetaObject::invokeMethod(this, [this, threadID] { askToDelete(threadID); }, Qt::QueuedConnection);
    };
    return row;
}

void ThreadNavigator::showSummary(Row& row, const ThreadSummary& summary, bool selected, const QDateTime& now) {
    if (!row.filled || row.shown.title != summary.title) {
        const QString shown = shownThreadTitle(summary.title);
        row.title->setText(shown);
        row.button->setAccessibleName(shown);
    }
    // Ages move on with the clock, so they are written again on every refresh.
    const QString age = ChatTimeLabels::compactAge(summary.updatedAt, now);
    if (row.age->text() != age)
        row.age->setText(age);
    if (!row.filled || row.button->isSelected() != selected) {
        row.button->setSelected(selected);
        row.title->setColour(selected ? theme_.headerForeground : theme_.inactiveForeground);
    }
    row.shown = summary;
    row.filled = true;
}

void ThreadNavigator::dropRow(const Row& row) {
    // Out of the list now, deleted later: the row may hold the button whose
    // click led here.
    row.button->hide();
    row.button->setParent(nullptr);
    row.button->deleteLater();
}

int ThreadNavigator::rowHeight() {
    // Every row has the height of its font; a row built only for measuring
    // tells it, once per font.
    if (rowHeight_ < 0) {
        Row* probe = buildRow(QUuid());
        probe->title->setText(QStringLiteral("Ag"));
        probe->age->setText(QStringLiteral("1m"));
        rowHeight_ = std::max(1, probe->button->sizeHint().height());
        delete probe->button;
        delete probe;
    }
    return rowHeight_;
}

void ThreadNavigator::setScrolled(bool scrolled) {
    if (scrolled == scrolled_)
        return;
    scrolled_ = scrolled;
    auto* animation = new QPropertyAnimation(fade_->graphicsEffect(), "opacity", this);
    animation->setDuration(150);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setEndValue(scrolled ? 1.0 : 0.0);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void ThreadNavigator::changeEvent(QEvent* event) {
    if (list_ && (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)) {
        rowHeight_ = -1;
        sync(false);
    }
    QWidget::changeEvent(event);
}

bool ThreadNavigator::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_ && event->type() == QEvent::Resize) {
        fade_->setGeometry(0, 0, list_->width(), 18);
        fade_->raise();
    }
    return QWidget::eventFilter(watched, event);
}

void ThreadNavigator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), theme_.navigatorBackground);
}

}  // namespace orvel
