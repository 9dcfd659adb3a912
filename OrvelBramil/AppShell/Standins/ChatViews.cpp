/*
 * Shows the thread list and the conversation of the selected thread, both drawn from ThreadStore.
 * Neither widget keeps a copy of the data: a store signal leads to reload, which rebuilds the
 * whole list or transcript from what the store holds now. Input goes the other way, a clicked row
 * to select and a submitted line to send, and the view changes when the store signals back. The
 * stores and the stream are held by reference and must outlive the widgets.
 */
#include "OrvelBramil/AppShell/Standins/ChatViews.h"

#include "OrvelBramil/AppShell/AppTheme.h"
#include "OrvelBramil/Conversation/StreamTail.h"
#include "OrvelBramil/Conversation/ThreadStore.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvel::standin {

namespace {

// Show is treated like a theme change because the constructors set no style sheet; without it a
// widget could appear unstyled until the theme next changed.
bool isThemeChange(QEvent* event) {
    return event->type() == ThemeRoot::themeChangeEventType() || event->type() == QEvent::Show;
}

}  // namespace

ThreadNavigator::ThreadNavigator(ThreadStore& threads, QWidget* parent)
    : QWidget(parent), threads_(threads), list_(new QListWidget(this)) {
    setObjectName(QStringLiteral("threadNavigator"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 44, 8, 8);
    auto* heading = new QLabel(QStringLiteral("Threads"), this);
    heading->setObjectName(QStringLiteral("navigatorHeading"));
    layout->addWidget(heading);
    list_->setFrameShape(QFrame::NoFrame);
    layout->addWidget(list_);
    connect(&threads_, &ThreadStore::summariesChanged, this, &ThreadNavigator::reload);
    connect(&threads_, &ThreadStore::selectionChanged, this, &ThreadNavigator::reload);
    // itemClicked answers mouse clicks and not setCurrentItem, so marking the current row in
    // reload does not call select again.
    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        // The id is taken out of the item before select runs, since a selectionChanged signal
        // leads to reload, which deletes the items.
        threads_.select(QUuid::fromString(item->data(Qt::UserRole).toString()));
    });
    reload();
}

void ThreadNavigator::reload() {
    // Deletes the old items, so no QListWidgetItem pointer may be kept across a reload.
    list_->clear();
    for (const ThreadSummary& summary : threads_.summaries()) {
        // Passing the list as parent appends the row and gives the list ownership of it. Rows
        // therefore keep the order of the summaries.
        auto* item = new QListWidgetItem(summary.title, list_);
        item->setData(Qt::UserRole, summary.id.toString(QUuid::WithoutBraces));
        // If the selection matches none of the summaries, no row is made current.
        if (threads_.selection() == summary.id)
            list_->setCurrentItem(item);
    }
}

void ThreadNavigator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The style sheet gives the list a transparent background so that this fill shows behind the
    // rows.
    painter.fillRect(rect(), AppTheme::of(this).navigatorBackground);
}

bool ThreadNavigator::event(QEvent* event) {
    if (isThemeChange(event)) {
        const AppTheme theme = AppTheme::of(this);
        // %1 colours both the normal and the selected rows, so selecting a row changes its fill
        // but not its text colour.
        setStyleSheet(QStringLiteral("QListWidget { background: transparent; color: %1; font-size: 13px; }"
                                     "QListWidget::item { padding: 6px 8px; border-radius: 6px; }"
                                     "QListWidget::item:selected { background: %2; color: %1; }"
                                     "QListWidget::item:hover { background: %3; }"
                                     "QLabel#navigatorHeading { color: %4; font-size: 11px; font-weight: 600;"
                                     " padding: 4px 8px; }")
                          .arg(cssColour(theme.headerForeground), cssColour(theme.selectionFill), cssColour(theme.rowHoverFill),
                               cssColour(theme.secondaryForeground)));
    }
    return QWidget::event(event);
}

ChatColumn::ChatColumn(ThreadStore& threads, StreamTail& stream, GatewayStatusStore& gateway, QWidget* parent)
    : QWidget(parent),
      threads_(threads),
      stream_(stream),
      gateway_(gateway),
      title_(new QLabel(this)),
      transcript_(new QLabel(this)),
      field_(new QLineEdit(this)),
      toggle_(new QToolButton(this)) {
    setObjectName(QStringLiteral("chatColumn"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 8, 16, 16);
    auto* header = new QHBoxLayout;
    title_->setTextFormat(Qt::PlainText);
    title_->setObjectName(QStringLiteral("chatTitle"));
    header->addWidget(title_, 1);
    toggle_->setObjectName(QStringLiteral("workspaceToggle"));
    toggle_->setAutoRaise(true);
    // The callback is looked up at each click, so it may be set after construction, and while it
    // is empty a click does nothing. The button's text is not changed here; that is left to
    // setWorkspacePresented.
    connect(toggle_, &QToolButton::clicked, this, [this] {
        if (onToggleWorkspace)
            onToggleWorkspace();
    });
    header->addWidget(toggle_);
    layout->addLayout(header);
    // Messages are shown literally: markup in them is not interpreted.
    transcript_->setTextFormat(Qt::PlainText);
    transcript_->setWordWrap(true);
    transcript_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    transcript_->setObjectName(QStringLiteral("transcript"));
    layout->addWidget(transcript_, 1);
    field_->setObjectName(QStringLiteral("chatField"));
    field_->setPlaceholderText(QStringLiteral("Ask anything"));
    // Focus events go to the line edit and not to this column, so a filter is needed to notice
    // them.
    field_->installEventFilter(this);
    layout->addWidget(field_);
    connect(&threads_, &ThreadStore::messagesChanged, this, &ChatColumn::reload);
    connect(&threads_, &ThreadStore::selectionChanged, this, &ChatColumn::reload);
    connect(&stream_, &StreamTail::isStreamingChanged, this, &ChatColumn::reload);
    connect(field_, &QLineEdit::returnPressed, this, [this] {
        // The field is cleared only when send returns true; otherwise the typed text stays there
        // for another try.
        if (threads_.send(field_->text(), stream_, gateway_.selectedModelID()))
            field_->clear();
    });
    // Gives the button its first text, "Show workspace", before anyone has reported the
    // workspace's state.
    setWorkspacePresented(false);
    reload();
}

// Caps the transcript and the field at the same width. It is a maximum, so both can still shrink
// in a narrow window, and the header row is not limited.
void ChatColumn::setThreadMaxWidth(int width) {
    threadMaxWidth_ = width;
    transcript_->setMaximumWidth(width);
    field_->setMaximumWidth(width);
}

// Changes the button's wording only; it neither shows nor hides anything, so whoever does that has
// to call this too.
void ChatColumn::setWorkspacePresented(bool presented) {
    toggle_->setText(presented ? QStringLiteral("Hide workspace") : QStringLiteral("Show workspace"));
}

// Joins the stored messages into one text, each with its role in front and an empty line between
// them. One stored message and a running reply make two paragraphs.
void ChatColumn::reload() {
    title_->setText(threads_.selectedTitle());
    QStringList lines;
    for (const ChatMessage& message : threads_.messages())
        lines.append(roleString(message.role) + QStringLiteral(": ") + message.text());
    // The reply in progress is read from the stream and put last, after the stored messages. A
    // reply that has reached "Hel" shows as "assistant: Hel".
    if (stream_.isStreaming())
        lines.append(QStringLiteral("assistant: ") + stream_.text());
    transcript_->setText(lines.join(QStringLiteral("\n\n")));
}

void ChatColumn::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), AppTheme::of(this).chatBackground);
}

bool ChatColumn::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        bool focused = event->type() == QEvent::FocusIn;
        // Only a change is reported, so a second FocusIn in a row emits nothing.
        if (focused != fieldFocused_) {
            // Stored before the signal, so that a slot which moves the focus again is compared
            // with the new value.
            fieldFocused_ = focused;
            emit chatFieldFocusedChanged(focused);
        }
    }
    // The base filter does not consume the event, so the field still gets its focus change and
    // shows its cursor.
    return QWidget::eventFilter(watched, event);
}

bool ChatColumn::event(QEvent* event) {
    if (isThemeChange(event)) {
        const AppTheme theme = AppTheme::of(this);
        // Only the title and the transcript are matched by name; the QToolButton and QLineEdit
        // rules apply to every such widget inside the column.
        setStyleSheet(QStringLiteral("QLabel#chatTitle { color: %1; font-size: 13px; font-weight: 600; }"
                                     "QLabel#transcript { color: %1; font-size: 13px; }"
                                     "QToolButton { color: %2; font-size: 12px; }"
                                     "QLineEdit { background: %3; color: %1; border: 1px solid %4;"
                                     " border-radius: 12px; padding: 10px 12px; font-size: 13px; }")
                          .arg(cssColour(theme.headerForeground), cssColour(theme.secondaryForeground), cssColour(theme.composerFill),
                               cssColour(theme.composerStroke)));
    }
    return QWidget::event(event);
}

}  // namespace orvel::standin
