/*
 * Shows one document tab by swapping a single content widget below a header and a conflict bar.
 * The first showing fetches the buffer from the workspace; from then on its signals, and the
 * workspace's tabsChanged, lead to refresh(), which picks the content that fits the buffer's
 * state. Disk conflicts take a separate path through refreshConflict(), so the editor is not
 * rebuilt for them. content_ names the kind of widget in contentWidget_, and the two have to
 * change together.
 */
#include "OrvelBramil/WorkspaceTabs/Views/EditorPanel.h"

#include "OrvelBramil/Foundation/SystemPath.h"
#include "OrvelBramil/WorkspaceTabs/EditorBuffer.h"
#include "OrvelBramil/WorkspaceTabs/TabWorkspace.h"
#include "OrvelBramil/WorkspaceTabs/Views/DiskConflictBar.h"
#include "OrvelBramil/WorkspaceTabs/Views/ElidedLabel.h"
#include "OrvelBramil/WorkspaceTabs/Views/MarkdownEditorView.h"
#include "OrvelBramil/WorkspaceTabs/Views/SourceEditor.h"
#include "OrvelBramil/WorkspaceTabs/Views/ViewFonts.h"
#include "OrvelBramil/WorkspaceTabs/Views/ViewParts.h"

#include <QApplication>
#include <QClipboard>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace orvel {

EditorPanel::EditorPanel(const QUuid& tabID, TabWorkspace* workspace, QWidget* parent)
    : QWidget(parent), tabID_(tabID), workspace_(workspace) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    headerRow_ = new QWidget(this);
    auto* row = new QHBoxLayout(headerRow_);
    row->setContentsMargins(10, 6, 10, 6);
    header_ = new ElidedLabel(headerRow_);
    header_->setFont(captionFont());
    header_->setForegroundRole(QPalette::PlaceholderText);
    row->addWidget(header_, 1);
    layout_->addWidget(headerRow_);
    QFrame* line = makeDivider(this, Qt::Horizontal);
    divider_ = line;
    layout_->addWidget(line);
    conflictBar_ = new DiskConflictBar(
        [this]() -> std::optional<QString> {
            // Without a buffer there is nothing to save, and the empty result tells the bar that
            // no error is to be shown.
            return buffer_ ? buffer_->save(SaveMode::Overwrite) : std::nullopt;
        },
        [this] {
            if (buffer_)
                buffer_->dismissDiskConflict();
        },
        this);
    layout_->addWidget(conflictBar_);
    headerRow_->hide();
    line->hide();
    contentWidget_ = makeWaitingIndicator(this);
    content_ = Content::Progress;
    layout_->addWidget(contentWidget_, 1);
    passKeyboardFocusTo(this, contentWidget_, false);
    if (workspace)
        connect(workspace, &TabWorkspace::tabsChanged, this, &EditorPanel::refresh);
    applyPanelPalette(this);
}

bool EditorPanel::event(QEvent* event) {
    if (isThemeChange(event))
        applyPanelPalette(this);
    return QWidget::event(event);
}

void EditorPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    ensureBuffer();
}

QPushButton* EditorPanel::saveAnywayButton() const { return conflictBar_->saveAnywayButton(); }

void EditorPanel::refreshConflict() {
    conflictBar_->showConflict(buffer_ && buffer_->hasDiskConflict(),
                               buffer_ ? readableFileName(buffer_->fileURL().toLocalFile()) : QString(),
                               buffer_ && buffer_->diskConflictFromAnotherTab());
}

void EditorPanel::ensureBuffer() {
    // A buffer once found is kept, so the signals below are connected once and later showings do
    // nothing here.
    if (buffer_ || !workspace_)
        return;
    const std::optional<TabRecord> tab = workspace_->tab(tabID_);
    if (!tab)
        return;
    buffer_ = workspace_->editorBuffer(*tab);
    for (auto signal : {&EditorBuffer::loadedChanged, &EditorBuffer::loadErrorChanged, &EditorBuffer::fileURLChanged,
                        &EditorBuffer::untitledChanged, &EditorBuffer::unshownTextChanged})
        connect(buffer_, signal, this, &EditorPanel::refresh);
    connect(buffer_, &EditorBuffer::diskConflictChanged, this, &EditorPanel::refreshConflict);
    // The header and the divider show once there is a buffer.
    headerRow_->show();
    divider_->show();
    refresh();
}

// The path wins when there is one; a buffer without a path reads "Untitled" or, if it is not
// marked untitled, "File". Before the buffer is fetched the text is empty.
QString EditorPanel::headerText() const {
    if (!buffer_)
        return {};
    if (!buffer_->fileURL().isEmpty())
        return readablePath(buffer_->fileURL().toLocalFile());
    return buffer_->isUntitled() ? QStringLiteral("Untitled") : QStringLiteral("File");
}

bool EditorPanel::usesMarkdown() const {
    const std::optional<TabRecord> tab = workspace_ ? workspace_->tab(tabID_) : std::nullopt;
    // The tab's own preference can turn Markdown on, but leaving it off does not overrule the
    // default for the file's path.
    return tab && (tab->prefersMarkdown || defaultPrefersMarkdown(tab->filePath));
}

void EditorPanel::refresh() {
    if (!buffer_)
        return;
    header_->setFullText(headerText());
    Content wanted;
    // A load error is tested first, so it shows whether or not the buffer counts as loaded.
    if (buffer_->loadError())
        wanted = Content::Error;
    else if (!buffer_->isLoaded())
        wanted = Content::Progress;
    else
        wanted = usesMarkdown() ? Content::Markdown : Content::Plain;
    // Leaves the existing widget alone when its kind still fits, so a rename or a change in
    // another tab does not cost the editor its cursor. The header above is updated even then.
    if (wanted == content_)
        return;
    content_ = wanted;
    // Asked before the delete, because the focus is gone once the old widget is destroyed.
    const bool keysWereHere = holdsKeyboardFocus(this);
    // Deleting the widget also takes it out of the layout, so the new one added below is the only
    // content.
    delete contentWidget_;
    switch (wanted) {
    case Content::None:
    case Content::Progress: contentWidget_ = makeWaitingIndicator(this); break;
    case Content::Error: {
        auto* holder = new QWidget(this);
        auto* column = new QVBoxLayout(holder);
        column->setContentsMargins(16, 16, 16, 16);
        auto* message = new QLabel(*buffer_->loadError(), holder);
        message->setTextFormat(Qt::PlainText);
        message->setWordWrap(true);
        message->setAlignment(Qt::AlignCenter);
        message->setForegroundRole(QPalette::PlaceholderText);
        column->addStretch(1);
        column->addWidget(message);
        if (buffer_->unshownText()) {
            // Unsaved text of this tab could not be shown: keep it reachable.
            auto* kept = new QLabel(QStringLiteral("Unsaved changes to this file are kept until you close the tab."), holder);
            kept->setTextFormat(Qt::PlainText);
            kept->setWordWrap(true);
            kept->setAlignment(Qt::AlignCenter);
            kept->setForegroundRole(QPalette::PlaceholderText);
            auto* copy = new QPushButton(QStringLiteral("Copy Unsaved Text"), holder);
            QPointer<EditorBuffer> buffer = buffer_;
            // The text is read at the click, not when the button is made, and both the buffer and
            // its unshown text may be gone by then.
            connect(copy, &QPushButton::clicked, holder, [buffer] {
                if (buffer && buffer->unshownText())
                    QApplication::clipboard()->setText(*buffer->unshownText());
            });
            column->addWidget(kept);
            column->addWidget(copy, 0, Qt::AlignCenter);
        }
        column->addStretch(1);
        contentWidget_ = holder;
        break;
    }
    case Content::Markdown: {
        // Markdown is chosen only after usesMarkdown() found a live workspace and the tab in it,
        // so workspace_ is used here without another test. The tab's path comes before the
        // buffer's; with neither, the editor gets no file URL.
        const std::optional<TabRecord> tab = workspace_->tab(tabID_);
        std::optional<QUrl> fileURL;
        if (tab && tab->filePath)
            fileURL = QUrl::fromLocalFile(*tab->filePath);
        else if (!buffer_->fileURL().isEmpty())
            fileURL = buffer_->fileURL();
        contentWidget_ = new MarkdownEditorView(buffer_, fileURL, this);
        break;
    }
    case Content::Plain: contentWidget_ = new SourceEditor(buffer_, this); break;
    }
    layout_->addWidget(contentWidget_, 1);
    // Given the keys while it still loaded, the panel hands them to its editor.
    passKeyboardFocusTo(this, contentWidget_, keysWereHere);
}

}  // namespace orvel
