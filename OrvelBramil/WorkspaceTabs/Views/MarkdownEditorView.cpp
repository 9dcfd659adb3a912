#include "OrvelBramil/WorkspaceTabs/Views/MarkdownEditorView.h"

#include "OrvelBramil/Foundation/Uuid.h"
#include "OrvelBramil/Theme/AppTheme.h"
#include "OrvelBramil/WorkspaceTabs/AddressResolution.h"
#include "OrvelBramil/WorkspaceTabs/AttachmentStore.h"
#include "OrvelBramil/WorkspaceTabs/EditorBuffer.h"
#include "OrvelBramil/WorkspaceTabs/Views/PlainMarkdownEditor.h"
#include "OrvelBramil/WorkspaceTabs/Views/ViewFonts.h"
#include "OrvelBramil/WorkspaceTabs/Views/ViewParts.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QToolButton>

namespace orvel {
namespace {

const QString kSourceGlyph = QStringLiteral("</>");
const QString kFormattedGlyph = QStringLiteral("¶");

std::optional<QUrl> documentFolder(const std::optional<QUrl>& fileURL) {
    if (!fileURL || fileURL->isEmpty())
        return std::nullopt;
    return QUrl::fromLocalFile(QFileInfo(fileURL->toLocalFile()).absolutePath());
}

bool isInside(const QString& path, const QString& folder) {
    const QString clean = QDir::cleanPath(path);
    const QString base = QDir::cleanPath(folder);
    return clean == base || clean.startsWith(base + QLatin1Char('/'));
}

}  // namespace

MarkdownEditorView::MarkdownEditorView(EditorBuffer* buffer, std::optional<QUrl> fileURL, QWidget* parent)
    : QWidget(parent), buffer_(buffer), fileURL_(std::move(fileURL)) {
    opener_ = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    confirmer_ = [this](const QUrl& url) {
        const QString shown = url.isLocalFile() ? url.toLocalFile() : url.toString();
        return QMessageBox::question(this, QStringLiteral("Open Link"),
                                     QStringLiteral("Open “%1”?").arg(shown.toHtmlEscaped())) == QMessageBox::Yes;
    };

    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);

    auto* toolbar = new QWidget(this);
    auto* row = new QHBoxLayout(toolbar);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(4);
    layout_->addWidget(toolbar);

    const auto onEditor = [this](auto action) {
        return [this, action] {
            if (editor_)
                action(editor_);
        };
    };
    row->addWidget(addButton(QStringLiteral("B"), QStringLiteral("Bold"),
                             onEditor([](PlainMarkdownEditor* e) { e->toggle(InlineStyle::Bold); })));
    row->addWidget(addButton(QStringLiteral("I"), QStringLiteral("Italic"),
                             onEditor([](PlainMarkdownEditor* e) { e->toggle(InlineStyle::Italic); })));
    row->addWidget(addButton(QStringLiteral("S"), QStringLiteral("Strikethrough"),
                             onEditor([](PlainMarkdownEditor* e) { e->toggle(InlineStyle::Strikethrough); })));
    row->addWidget(addButton(kSourceGlyph, QStringLiteral("Inline code"),
                             onEditor([](PlainMarkdownEditor* e) { e->toggle(InlineStyle::Code); })));
    QFrame* divider = makeDivider(toolbar, Qt::Vertical);
    divider->setFixedHeight(16);
    row->addWidget(divider);
    row->addWidget(addButton(QStringLiteral("H"), QStringLiteral("Heading"),
                             onEditor([](PlainMarkdownEditor* e) { e->setBlockStyle(BlockStyle::Heading); })));
    row->addWidget(addButton(QStringLiteral("•"), QStringLiteral("Bullet list"),
                             onEditor([](PlainMarkdownEditor* e) { e->setBlockStyle(BlockStyle::Bullet); })));
    row->addWidget(addButton(QStringLiteral("☑"), QStringLiteral("Task list"),
                             onEditor([](PlainMarkdownEditor* e) { e->setBlockStyle(BlockStyle::Task); })));
    row->addWidget(addButton(QStringLiteral("❝"), QStringLiteral("Quote"),
                             onEditor([](PlainMarkdownEditor* e) { e->setBlockStyle(BlockStyle::Quote); })));
    row->addWidget(addButton(QStringLiteral("▦"), QStringLiteral("Insert table"),
                             onEditor([](PlainMarkdownEditor* e) { e->insertTable(2, 2); })));
    row->addStretch(1);
    modeButton_ = addButton(kSourceGlyph, QStringLiteral("Source view"), [this] { setSourceMode(!sourceMode_); });
    row->addWidget(modeButton_);

    noteLabel_ = new QLabel(this);
    noteLabel_->setTextFormat(Qt::PlainText);
    noteLabel_->setFont(captionFont());
    noteLabel_->setContentsMargins(10, 4, 10, 4);
    noteLabel_->setForegroundRole(QPalette::PlaceholderText);
    noteLabel_->hide();
    layout_->addWidget(noteLabel_);

    connect(buffer, &EditorBuffer::revisionChanged, this, &MarkdownEditorView::rebuildEditorIfNeeded);
    rebuildEditorIfNeeded();
}

QToolButton* MarkdownEditorView::addButton(const QString& glyph, const QString& tooltip, std::function<void()> action) {
    auto* button = new QToolButton(this);
    button->setText(glyph);
    button->setToolTip(tooltip);
    button->setAutoRaise(true);
    button->setFixedSize(28, 24);
    button->setFont(systemFont(12, QFont::Medium));
    connect(button, &QToolButton::clicked, this, std::move(action));
    buttons_.push_back(button);
    return button;
}

bool MarkdownEditorView::event(QEvent* event) {
    // The appearance is part of the editor's identity: a switch builds it anew.
    if (isThemeChange(event)) {
        applyPanelPalette(this);
        rebuildEditorIfNeeded();
    }
    return QWidget::event(event);
}

QString MarkdownEditorView::editorIdentity() const {
    return uuidText(buffer_ ? buffer_->tabID() : QUuid()) + QLatin1Char('-') +
           QString::number(buffer_ ? buffer_->revision() : 0) + QLatin1Char('-') +
           (sourceMode_ ? QStringLiteral("true") : QStringLiteral("false")) + QLatin1Char('-') +
           (AppTheme::schemeOf(this) == ColorScheme::dark ? QStringLiteral("dark") : QStringLiteral("light"));
}

void MarkdownEditorView::setSourceMode(bool sourceMode) {
    if (sourceMode_ == sourceMode)
        return;
    sourceMode_ = sourceMode;
    modeButton_->setText(sourceMode_ ? kFormattedGlyph : kSourceGlyph);
    modeButton_->setToolTip(sourceMode_ ? QStringLiteral("Formatted view") : QStringLiteral("Source view"));
    rebuildEditorIfNeeded();
}

void MarkdownEditorView::rebuildEditorIfNeeded() {
    if (!buffer_)
        return;
    const QString identity = editorIdentity();
    if (editor_ && identity == builtIdentity_)
        return;
    builtIdentity_ = identity;
    delete editor_;
    editor_ = new PlainMarkdownEditor(buffer_, this);
    if (sourceMode_)
        editor_->setFont(monospacedBodyFont());
    editor_->setDropHandler([this](const QList<scrivlet::DroppedFile>& files) { return handleDrop(files); });
    editor_->setLinkHandler([this](const QString& destination) { handleLinkClick(destination); });
    layout_->addWidget(editor_, 1);
}

RelativeMarkdownImageProvider MarkdownEditorView::imageProvider() const {
    return RelativeMarkdownImageProvider(documentFolder(fileURL_));
}

void MarkdownEditorView::setDropNote(const std::optional<QString>& note) {
    dropNote_ = note;
    noteLabel_->setText(note.value_or(QString()));
    noteLabel_->setVisible(note.has_value());
}

std::optional<QString> MarkdownEditorView::handleDrop(const QList<scrivlet::DroppedFile>& files) {
    const AttachmentDrop drop = storeDroppedFiles(fileURL_, files);
    setDropNote(drop.note);
    return drop.links;
}

void MarkdownEditorView::handleLinkClick(const QString& destination) {
    const QString trimmed = destination.trimmed();
    if (trimmed.isEmpty())
        return;
    const QUrl url(trimmed, QUrl::StrictMode);
    if (url.isValid() && !url.scheme().isEmpty()) {
        if (opensWithoutAsking(url) || confirmer_(url))
            opener_(url);
        return;
    }
    const std::optional<QUrl> folder = documentFolder(fileURL_);
    if (!folder)
        return;
    const QString path = QDir(folder->toLocalFile()).filePath(QUrl::fromPercentEncoding(trimmed.toUtf8()));
    const QUrl target = QUrl::fromLocalFile(QDir::cleanPath(path));
    if (isInside(path, folder->toLocalFile()) || confirmer_(target))
        opener_(target);
}

}  // namespace orvel
