#include "OrvelBramil/ChatInterface/Views/ChatColumn.h"

#include "OrvelBramil/Account/GatewayStatusStore.h"
#include "OrvelBramil/ChatInterface/ChatColumnRules.h"
#include "OrvelBramil/ChatInterface/ToolCard.h"
#include "OrvelBramil/ChatInterface/Views/ApprovalBanner.h"
#include "OrvelBramil/ChatInterface/Views/ChatComposer.h"
#include "OrvelBramil/ChatInterface/Views/ChatWidgets.h"
#include "OrvelBramil/ChatInterface/Views/ComposerGatewayBinding.h"
#include "OrvelBramil/ChatInterface/Views/SymbolIcon.h"
#include "OrvelBramil/ChatInterface/Views/ThreadErrorBanner.h"
#include "OrvelBramil/ChatInterface/Views/ThreadTranscript.h"
#include "OrvelBramil/Conversation/StreamTail.h"
#include "OrvelBramil/Conversation/ThreadStore.h"
#include "OrvelBramil/Foundation/WriteProblems.h"
#include "OrvelBramil/Workspace/WorkspaceStore.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBoxLayout>
#include <QEvent>
#include <QPainter>
#include <QPlainTextEdit>

namespace orvel {

ChatColumn::ChatColumn(ThreadStore& threads, StreamTail& stream, GatewayStatusStore& gateway,
                       const AppTheme& theme, QWidget* parent)
    : QWidget(parent), threads_(threads), stream_(stream), gateway_(gateway), theme_(theme),
      layout_(new QVBoxLayout(this)), selection_(threads.selection()) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);

    // Header: the title lets clicks through to the strip underneath.
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("chatHeader"));
    header_ = header;
    header->setFixedHeight(36);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(12, 4, 12, 0);
    headerRow->setSpacing(8);
    QFont headline = ChatWidgets::font(13, QFont::DemiBold);
    title_ = ChatWidgets::label(QString(), 13, QFont::DemiBold, theme.headerForeground, header, false);
    title_->setFont(headline);
    title_->setTextInteractionFlags(Qt::NoTextInteraction);
    title_->setAttribute(Qt::WA_TransparentForMouseEvents);
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    headerRow->addWidget(title_, 1);
    showWorkspace_ = new SymbolButton(QStringLiteral("sidebar.trailing"), 28, 13, false, header);
    showWorkspace_->setColour(theme.headerForeground);
    showWorkspace_->setToolTip(QStringLiteral("Show workspace"));
    connect(showWorkspace_, &QAbstractButton::clicked, this, [this] {
        if (onToggleWorkspace)
            onToggleWorkspace();
    });
    headerRow->addWidget(showWorkspace_);
    layout_->addWidget(header);

    status_ = ChatWidgets::label(QString(), 12, QFont::Normal, theme.secondaryForeground);
    status_->setContentsMargins(16, 8, 16, 8);
    statusRow_ = centred(status_);
    statusRow_->setAutoFillBackground(true);
    QPalette statusPalette = statusRow_->palette();
    statusPalette.setColor(QPalette::Window, ChatWidgets::withAlpha(theme.selectionFill, 0.5));
    statusRow_->setPalette(statusPalette);
    layout_->addWidget(statusRow_);

    ThreadTranscript::Actions actions;
    actions.onApprove = [this](const QString& id) { approve(id); };
    actions.onDeny = [this](const QString& id) { deny(id); };
    actions.onPickOption = [this](const QString& id, const QString& label) { pickOption(id, label); };
    actions.onReply = [this](const QString& text) { replyWithMessage(text); };
    transcript_ = new ThreadTranscript(stream, actions, theme, this);
    layout_->addWidget(transcript_, 1);

    composer_ = new ChatComposer(theme, this);
    composer_->onSend = [this] { sendDraft(); };
    composer_->onStop = [this] { stopTurn(); };
    composer_->onAttachFiles = [this](const QList<QUrl>& urls) {
        if (onAttachFiles)
            onAttachFiles(urls);
    };
    bindComposerToGateway(*composer_, gateway);
    composer_->draftField()->installEventFilter(this);
    layout_->addWidget(composer_);
    // Every change the person makes is the shown thread's draft at once; the
    // store writes it at its pace.
    connect(composer_, &ChatComposer::draftChanged, this, &ChatColumn::keepDraft);
    connect(composer_, &ChatComposer::attachmentsChanged, this, &ChatColumn::keepDraft);
    showDraft();

    connect(&threads, &ThreadStore::summariesChanged, this, &ChatColumn::refreshHeader);
    connect(&threads, &ThreadStore::selectionChanged, this, [this] {
        if (threads_.selection() != selection_) {
            selection_ = threads_.selection();
            // Each thread shows its own draft. The new chat becoming the
            // thread its message just created is the one exception: the
            // message is still being sent from the composer.
            if (sending_)
                composer_->moveShownDraft(draftKey());
            else
                showDraft();
        }
        refreshHeader();
    });
    // A new thread is for typing into, wherever the focus was.
    connect(&threads, &ThreadStore::newThreadStarted, this, [this] { composer_->draftField()->setFocus(Qt::OtherFocusReason); });
    connect(&threads, &ThreadStore::messagesChanged, this, &ChatColumn::refreshTranscript);
    connect(&threads, &ThreadStore::liveAssistantIDChanged, this, &ChatColumn::refreshTranscript);
    connect(&stream, &StreamTail::isStreamingChanged, this, [this] {
        composer_->setStreaming(stream_.isStreaming());
        refreshTranscript();
    });
    connect(&stream, &StreamTail::errorChanged, this, &ChatColumn::refreshError);
    connect(&WriteProblems::shared(), &WriteProblems::changed, this, &ChatColumn::refreshNotSaved);
    connect(&threads.gate(), &HumanGate::approvalChanged, this, &ChatColumn::refreshGate);
    connect(&threads.gate(), &HumanGate::questionChanged, this, &ChatColumn::refreshGate);
    connect(&gateway, &GatewayStatusStore::stateChanged, this, [this] {
        refreshStatus();
        refreshGate();
    });
    connect(&gateway, &GatewayStatusStore::availableModelsChanged, this, &ChatColumn::refreshStatus);
    // Buttons are clicked, never typed into: the place to come back to after
    // a decision is the last other widget that had the keys.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now && now->window() == window() && !qobject_cast<QAbstractButton*>(now))
            typingFocus_ = now;
    });

    refreshHeader();
    refreshStatus();
    refreshTranscript();
    refreshGate();
    refreshError();
    refreshNotSaved();
    composer_->setStreaming(stream.isStreaming());
    setWorkspacePresented(true);
    setThreadMaxWidth(threadMaxWidth_);
}

ChatColumn::~ChatColumn() = default;

QWidget* ChatColumn::centred(QWidget* widget) {
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(1);
    widget->setParent(row);
    widget->setMaximumWidth(threadMaxWidth_);
    widget->setProperty("threadWidth", true);
    layout->addWidget(widget, 100);
    layout->addStretch(1);
    return row;
}

void ChatColumn::setThreadMaxWidth(int width) {
    threadMaxWidth_ = width;
    for (QWidget* child : findChildren<QWidget*>()) {
        if (child->property("threadWidth").toBool())
            child->setMaximumWidth(width);
    }
    transcript_->setThreadMaxWidth(width);
    composer_->setThreadMaxWidth(width);
}

void ChatColumn::setWorkspacePresented(bool presented) {
    workspacePresented_ = presented;
    showWorkspace_->setVisible(!presented);
}

QString ChatColumn::titleText() const {
    return title_->text();
}

std::optional<QString> ChatColumn::statusLine() const {
    return gateway_.statusText();
}

void ChatColumn::refreshHeader() {
    title_->setText(shownThreadTitle(threads_.selectedTitle()));
}

void ChatColumn::refreshStatus() {
    const std::optional<QString> text = gateway_.statusText();
    status_->setText(text.value_or(QString()));
    statusRow_->setVisible(text.has_value());
}

void ChatColumn::refreshTranscript() {
    // The reply of the running turn shows as the stream's live row until the
    // store has settled it (finished, failed or stopped), which clears the id.
    transcript_->setSuppressMessageID(threads_.liveAssistantID());
    transcript_->setMessages(threads_.messages());
}

void ChatColumn::refreshGate() {
    const HumanGate& gate = threads_.gate();
    const ChatColumnRules::Situation situation{gateway_.state().kind() == GatewayAuthState::Kind::Ok,
                                               gate.approval().has_value(), gate.question().has_value()};
    composer_->setCanSend(ChatColumnRules::canSend(situation));
    composer_->setPlaceholder(ChatColumnRules::placeholder(situation));
    transcript_->setOpenQuestionID(gate.question() ? std::optional(gate.question()->id) : std::nullopt);

    const bool sameApproval = approval_ && gate.approval() && approval_->approval() == *gate.approval();
    if (sameApproval)
        return;
    delete approvalRow_;
    approvalRow_ = nullptr;
    approval_ = nullptr;
    if (gate.approval()) {
        approval_ = new ApprovalBanner(
            *gate.approval(), [this](const QString& id) { approve(id); }, [this](const QString& id) { deny(id); },
            theme_);
        approvalRow_ = centred(approval_);
        layout_->insertWidget(layout_->indexOf(transcript_) + 1, approvalRow_);
        // The call's card offers Allow when the banner does, never before.
        connect(approval_, &ApprovalBanner::mayAllowChanged, this, [this] {
            if (approval_)
                transcript_->setPendingApproval(approval_->approval().id, approval_->mayAllow(), approval_->approval().summary);
        });
    }
    transcript_->setPendingApproval(approval_ ? std::optional(approval_->approval().id) : std::nullopt,
                                    approval_ && approval_->mayAllow(),
                                    approval_ ? approval_->approval().summary : QString());
}

void ChatColumn::refreshError() {
    delete errorRow_;
    errorRow_ = nullptr;
    error_ = nullptr;
    if (const auto& error = stream_.error()) {
        error_ = new ThreadErrorBanner(*error, theme_);
        errorRow_ = centred(error_);
        layout_->insertWidget(layout_->indexOf(composer_), errorRow_);
    }
}

void ChatColumn::refreshNotSaved() {
    delete notSavedRow_;
    notSavedRow_ = nullptr;
    notSaved_ = nullptr;
    const QStringList sentences = WriteProblems::shared().sentences();
    if (sentences.isEmpty())
        return;
    notSaved_ = new ThreadErrorBanner(QStringLiteral("Not saved"), sentences.join(u'\n'), theme_);
    notSavedRow_ = centred(notSaved_);
    layout_->insertWidget(layout_->indexOf(composer_), notSavedRow_);
}

void ChatColumn::sendDraft() {
    const QString text = composer_->draft();
    const std::optional<QUuid> from = selection_;
    // A text the store does not take (an approval is pending, no workspace)
    // stays in the field instead of being lost; a blank one is cleared.
    sending_ = true;
    const bool taken = threads_.send(text, stream_, gateway_.selectedModelID());
    sending_ = false;
    if (!taken && !text.trimmed().isEmpty())
        return;
    composer_->setDraft(QString());
    // The sent text is no draft any more, wherever it was typed; what the
    // composer still holds (files not handed over while a reply streams) is.
    if (from != selection_)
        threads_.drafts().remove(from);
    keepDraft();
}

void ChatColumn::showDraft() {
    const ChatDraft draft = threads_.drafts().draft(selection_);
    composer_->showDraft(draftKey(), draft.text, draft.attachments);
}

QString ChatColumn::draftKey() const {
    return selection_ ? selection_->toString() : QString();
}

void ChatColumn::keepDraft() {
    threads_.drafts().setDraft(selection_, ChatDraft{composer_->draft(), composer_->attachments()});
}

void ChatColumn::stopTurn() {
    threads_.gate().interrupt();
    stream_.stop();
    if (auto* workspace = qobject_cast<WorkspaceStore*>(threads_.workspace()))
        workspace->setControlledBrowserTabID(std::nullopt);
}

void ChatColumn::pickOption(const QString& toolCallId, const QString& label) {
    const QString model = gateway_.selectedModelID();
    HumanGate& gate = threads_.gate();
    // Only the question the card belongs to is answered.
    if (!gate.question() || gate.question()->id != toolCallId)
        return;
    decideKeepingTheKeys([&] {
        const AnswerOutcome outcome = gate.answer(label);
        if (outcome.kind == AnswerOutcome::Kind::Persist)
            threads_.answerQuestion(outcome.answer, stream_, model);
    });
}

void ChatColumn::replyWithMessage(const QString& message) {
    threads_.send(message, stream_, gateway_.selectedModelID());
}

void ChatColumn::approve(const QString& toolCallId) {
    decideKeepingTheKeys([&] { ToolCard::resolveApproval(threads_.gate(), toolCallId, true); });
}

void ChatColumn::deny(const QString& toolCallId) {
    decideKeepingTheKeys([&] { ToolCard::resolveApproval(threads_.gate(), toolCallId, false); });
}

void ChatColumn::decideKeepingTheKeys(const std::function<void()>& decide) {
    // Read first: the banner or card going away takes the focus with it, or
    // moves it on to whatever follows in the window, and the widget it moves
    // to would count as the place to come back to.
    const QPointer<QWidget> typing = typingFocus_;
    decide();
    QWidget* target = typing && typing->isVisible() && typing->isEnabled() ? typing.data() : composer_->draftField();
    if (target->window() == window())
        target->setFocus(Qt::OtherFocusReason);
}

bool ChatColumn::eventFilter(QObject* watched, QEvent* event) {
    if (watched == composer_->draftField() && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        emit chatFieldFocusedChanged(event->type() == QEvent::FocusIn);
    return QWidget::eventFilter(watched, event);
}

void ChatColumn::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), theme_.chatBackground);
    // The thread open at start, and the threads no index lists, are read once
    // the window has been drawn, off the main thread: a very long one never
    // keeps the window from showing.
    if (threads_.isLoadingMessages())
        QMetaObject::invokeMethod(&threads_, &ThreadStore::startLoadingMessages, Qt::QueuedConnection);
    if (threads_.isRecoveringThreads())
        QMetaObject::invokeMethod(&threads_, &ThreadStore::startRecoveringThreads, Qt::QueuedConnection);
}

}  // namespace orvel
