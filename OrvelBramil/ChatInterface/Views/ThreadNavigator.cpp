#include "OrvelBramil/ChatInterface/Views/ThreadNavigator.h"

#include "OrvelBramil/ChatInterface/ChatTimeLabels.h"
#include "OrvelBramil/ChatInterface/Views/ChatWidgets.h"
#include "OrvelBramil/Conversation/ThreadStore.h"
#include "OrvelBramil/Foundation/Clock.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QContextMenuEvent>
#include <QGraphicsOpacityEffect>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>

namespace orvel {

namespace {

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
        else if (underMouse())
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

// One line, cut at its end with "…" to the width it is given.
class ElidedLabel : public QLabel {
public:
    using QLabel::QLabel;
    void setFullText(const QString& text) {
        full_ = text;
        setToolTip(text);
        updateGeometry();
        update();
    }
    QSize minimumSizeHint() const override { return {0, fontMetrics().height()}; }
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(full_), fontMetrics().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setFont(font());
        p.setPen(colour);
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, fontMetrics().elidedText(full_, Qt::ElideRight, width()));
    }

public:
    QColor colour;

private:
    QString full_;
};

QLabel* passive(QLabel* label) {
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

}  // namespace

ThreadNavigator::ThreadNavigator(ThreadStore& threads, const AppTheme& theme, QWidget* parent)
    : QWidget(parent), threads_(threads), theme_(theme), clock_([] { return currentDateTime(); }) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addSpacing(36);  // the title-bar strip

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

    list_ = new QScrollArea(this);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setWidgetResizable(true);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette listPalette = list_->palette();
    listPalette.setColor(QPalette::Window, theme.navigatorBackground);
    listPalette.setColor(QPalette::Base, theme.navigatorBackground);
    list_->setPalette(listPalette);
    list_->viewport()->setAutoFillBackground(true);
    listContent_ = new QWidget;
    listContent_->setAutoFillBackground(false);
    rowsLayout_ = new QVBoxLayout(listContent_);
    rowsLayout_->setContentsMargins(8, 2, 8, 8);
    rowsLayout_->setSpacing(2);
    recents_ = ChatWidgets::label(QStringLiteral("Recents"), 12, QFont::Medium, theme.secondaryForeground, listContent_);
    recents_->setContentsMargins(12, 6, 12, 4);
    list_->setWidget(listContent_);
    column->addWidget(list_, 1);

    fade_ = new TopFade(theme.navigatorBackground, list_);
    fade_->setGeometry(0, 0, list_->width(), 18);
    auto* opacity = new QGraphicsOpacityEffect(fade_);
    opacity->setOpacity(0);
    fade_->setGraphicsEffect(opacity);
    list_->installEventFilter(this);
    connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int value) { setScrolled(value > 1); });

    connect(&threads, &ThreadStore::summariesChanged, this, &ThreadNavigator::rebuild);
    connect(&threads, &ThreadStore::selectionChanged, this, &ThreadNavigator::rebuild);
    rebuild();
}

void ThreadNavigator::setClock(std::function<QDateTime()> clock) {
    clock_ = std::move(clock);
    rebuild();
}

QList<QAbstractButton*> ThreadNavigator::rows() const {
    return rows_;
}

bool ThreadNavigator::showsEmptyState() const {
    return !empty_->isHidden();
}

bool ThreadNavigator::showsRecentsHeading() const {
    return !list_->isHidden();
}

void ThreadNavigator::deleteRow(const QUuid& threadID) {
    if (threads_.deleteThread(threadID))
        return;
    // The row stays; say why instead of letting Delete look ignored.
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("The thread could not be deleted"),
                                QStringLiteral("Its file could not be removed, so the conversation is kept."),
                                QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("deleteFailedMessage"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void ThreadNavigator::rebuild() {
    static_cast<CapsuleRow*>(create_)->setSelected(threads_.isNewThread());
    qDeleteAll(rows_);
    rows_.clear();
    while (QLayoutItem* item = rowsLayout_->takeAt(0))
        delete item;
    const bool empty = threads_.summaries().isEmpty();
    empty_->setVisible(empty);
    list_->setVisible(!empty);
    if (empty) {
        setScrolled(false);
        return;
    }
    rowsLayout_->addWidget(recents_);
    const QDateTime now = clock_();
    for (const ThreadSummary& summary : threads_.summaries()) {
        auto* row = new CapsuleRow(theme_, listContent_);
        const bool selected = threads_.selection() == summary.id;
        row->setSelected(selected);
        row->setAccessibleName(summary.title);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(12, 8, 12, 8);
        layout->setSpacing(10);
        auto* title = new ElidedLabel(row);
        passive(title);
        title->setFont(ChatWidgets::font(13, QFont::Light));
        title->colour = selected ? theme_.headerForeground : theme_.inactiveForeground;
        title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        title->setFullText(summary.title);
        layout->addWidget(title, 1);
        layout->addWidget(passive(ChatWidgets::label(ChatTimeLabels::compactAge(summary.updatedAt, now), 11,
                                                     QFont::Light, theme_.secondaryForeground, row, false)));
        const QUuid id = summary.id;
        connect(row, &QAbstractButton::clicked, this, [this, id] {
            // The selected thread again loads nothing.
            if (threads_.selection() != id)
                threads_.select(id);
        });
        row->onContextMenu = [this, id](const QPoint& at) {
            QMenu menu;
            QAction* remove = menu.addAction(QStringLiteral("Delete"));
            if (menu.exec(at) == remove)
                QMetaObject::invokeMethod(this, [this, id] { deleteRow(id); }, Qt::QueuedConnection);
        };
        rowsLayout_->addWidget(row);
        rows_ << row;
    }
    rowsLayout_->addStretch(1);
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
