/*
 * Builds the header, transcript and command line of one tab and ties them to a CommandRuntime that
 * is fetched when the panel is first shown. Until then the stack stays on the waiting indicator.
 * Entered text goes through submit() to the runtime, whose signals come back to
 * refreshTranscript() for output and to refreshState() for the busy state and the folder.
 * shownTotal_ and shownCut_ record how far the transcript has followed the runtime's totals, so
 * they have to change together with the view.
 */
#include "OrvelBramil/WorkspaceTabs/Views/CommandPanel.h"

#include "OrvelBramil/Foundation/SystemPath.h"
#include "OrvelBramil/WorkspaceTabs/CommandRuntime.h"
#include "OrvelBramil/WorkspaceTabs/TabWorkspace.h"
#include "OrvelBramil/WorkspaceTabs/Views/ElidedLabel.h"
#include "OrvelBramil/WorkspaceTabs/Views/TranscriptView.h"
#include "OrvelBramil/WorkspaceTabs/Views/ViewFonts.h"
#include "OrvelBramil/WorkspaceTabs/Views/ViewParts.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedLayout>

namespace orvel {

CommandPanel::CommandPanel(const QUuid& tabID, TabWorkspace* workspace, QWidget* parent)
    : QWidget(parent), tabID_(tabID), workspace_(workspace) {
    stack_ = new QStackedLayout(this);

    // Added first, so it has index 0 and is what the stack shows at the start; ensureRuntime()
    // switches to index 1, the body added below.
    stack_->addWidget(makeWaitingIndicator(this));

    auto* body = new QWidget(this);
    QBoxLayout* column = makeTightColumn(body);

    auto* headerRow = new QWidget(body);
    auto* header = new QHBoxLayout(headerRow);
    header->setContentsMargins(10, 6, 10, 6);
    header_ = new ElidedLabel(headerRow);
    header_->setFont(captionFont());
    header_->setForegroundRole(QPalette::PlaceholderText);
    stop_ = new QPushButton(QStringLiteral("Stop"), headerRow);
    stop_->setFont(systemFont(11));
    stop_->hide();
    header->addWidget(header_, 1);
    header->addWidget(stop_);
    column->addWidget(headerRow);

    column->addWidget(makeDivider(body, Qt::Horizontal));

    transcript_ = new TranscriptView(body);
    transcript_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    transcript_->setFont(monospacedBodyFont());
    transcript_->setFrameShape(QFrame::NoFrame);
    transcript_->document()->setDocumentMargin(10);
    transcript_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    column->addWidget(transcript_, 1);
    column->addWidget(makeDivider(body, Qt::Horizontal));

    auto* inputRow = new QWidget(body);
    auto* input = new QHBoxLayout(inputRow);
    input->setContentsMargins(10, 10, 10, 10);
    input->setSpacing(8);
    field_ = new QLineEdit(inputRow);
    field_->setPlaceholderText(QStringLiteral("Command"));
    field_->setFont(monospacedBodyFont());
    field_->setFrame(false);
    run_ = new QPushButton(QStringLiteral("Run"), inputRow);
    input->addWidget(field_, 1);
    input->addWidget(run_);
    // The tab shown takes the keys in its command line.
    setFocusProxy(field_);
    column->addWidget(inputRow);
    stack_->addWidget(body);

    connect(field_, &QLineEdit::returnPressed, this, &CommandPanel::submit);
    connect(run_, &QPushButton::clicked, this, &CommandPanel::submit);
    connect(field_, &QLineEdit::textChanged, this, &CommandPanel::refreshState);
    connect(stop_, &QPushButton::clicked, this, [this] {
        if (runtime_)
            runtime_->restart();
    });
    applyPanelPalette(this);
}

bool CommandPanel::event(QEvent* event) {
    if (isThemeChange(event))
        applyPanelPalette(this);
    return QWidget::event(event);
}

void CommandPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    ensureRuntime();
}

void CommandPanel::ensureRuntime() {
    // Runs at every show, but a runtime once found is kept. When the tab has no record the waiting
    // indicator stays, and the next show tries again.
    if (runtime_ || !workspace_)
        return;
    const std::optional<TabRecord> tab = workspace_->tab(tabID_);
    if (!tab)
        return;
    CommandRuntime* runtime = workspace_->commandRuntime(*tab);
    QPointer<TabWorkspace> workspace = workspace_;
    const QUuid tabID = tabID_;
    // Captures the workspace and the tab's ID, not the panel: the runtime can outlive this panel,
    // and its folder reports must still reach the workspace.
    runtime->setOnDirectoryChange([workspace, tabID](const QUrl& folder) {
        if (workspace)
            workspace->updateCommandTab(tabID, folder);
    });
    runtime_ = runtime;
    connect(runtime, &CommandRuntime::outputChanged, this, &CommandPanel::refreshTranscript);
    connect(runtime, &CommandRuntime::busyChanged, this, &CommandPanel::refreshState);
    connect(runtime, &CommandRuntime::cwdChanged, this, &CommandPanel::refreshState);
    stack_->setCurrentIndex(1);
    // The runtime may already hold output. The view takes all of it and both totals are read with
    // it, or the next outputChanged would append text that is already shown.
    transcript_->reset(runtime->output());
    shownTotal_ = runtime->appendedTotal();
    shownCut_ = runtime->cutTotal();
    refreshState();
}

QString CommandPanel::headerText() const { return runtime_ ? readablePath(runtime_->cwd().toLocalFile()) : QString(); }

void CommandPanel::refreshState() {
    if (!runtime_)
        return;
    header_->setFullText(headerText());
    const bool busy = runtime_->isBusy();
    stop_->setVisible(busy);
    field_->setEnabled(!busy);
    // Blank text disables the button only; Return in the field still reaches submit() with it.
    run_->setEnabled(!busy && !field_->text().trimmed().isEmpty());
    if (!busy && refocusWhenIdle_) {
        refocusWhenIdle_ = false;
        field_->setFocus();
    }
}

void CommandPanel::refreshTranscript() {
    if (!runtime_)
        return;
    const QString& output = runtime_->output();
    // With 100 characters shown, 30 appended and 10 cut, the output holds 120: its last 30 go in
    // and the first 10 leave. If more was added than the output still holds, or a total went
    // backwards, the steps cannot be followed and the view is reset.
    const qint64 added = runtime_->appendedTotal() - shownTotal_;
    const qint64 cut = runtime_->cutTotal() - shownCut_;
    if (added >= 0 && cut >= 0 && added <= output.size()) {
        // Only the new end goes in, once per chunk of output, and the cap's cut
        // leaves from the front: the transcript is never compared or laid out
        // again as a whole.
        transcript_->append(output.right(qsizetype(added)));
        if (cut > 0)
            transcript_->removeFront(cut);
    } else {
        transcript_->reset(output);
    }
    shownTotal_ = runtime_->appendedTotal();
    shownCut_ = runtime_->cutTotal();
    transcript_->verticalScrollBar()->setValue(transcript_->verticalScrollBar()->maximum());
}

void CommandPanel::submit() {
    // Read before running: the field is disabled, and loses focus, at once.
    const bool hadFocus = field_->hasFocus() || run_->hasFocus();
    if (runtime_ && runtime_->run(field_->text()) == CommandRuntime::RunResult::Sent)
        refocusWhenIdle_ = hadFocus;
    // Emptied whether or not the command was sent. Clearing text also emits textChanged, so
    // refreshState() runs again.
    field_->clear();
}

}  // namespace orvel
