#include "OrvelBramil/WorkspaceTabs/Views/MarkdownEditorView.h"

#include "OrvelBramil/Foundation/RegularFile.h"
#include "OrvelBramil/Foundation/SystemPath.h"
#include "OrvelBramil/Foundation/Uuid.h"
#include "OrvelBramil/Theme/AppTheme.h"
#include "OrvelBramil/Theme/ThemedPrompt.h"
#include "OrvelBramil/WorkspaceTabs/AddressResolution.h"
#include "OrvelBramil/WorkspaceTabs/AttachmentStore.h"
#include "OrvelBramil/WorkspaceTabs/EditorBuffer.h"
#include "OrvelBramil/WorkspaceTabs/Views/MarkdownHostConfiguration.h"
#include "OrvelBramil/WorkspaceTabs/Views/ViewFonts.h"
#include "OrvelBramil/WorkspaceTabs/Views/ViewParts.h"
#include "ScrivletCore/Views/FileDrop.h"
#include "ScrivletCore/Views/MarkdownEditorController.h"
#include "ScrivletCore/Views/MarkdownEditorWidget.h"
#include "ScrivletCore/Views/NativeTextView.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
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

// Where `path` leads, its links and ".." resolved as far as it exists and the
// rest appended; empty for a link that leads nowhere, whose target is unknown.
QString resolvedPath(const QString& path, int depth = 0) {
    const QFileInfo info(path);
    if (QString canonical = canonicalPath(path); !canonical.isEmpty())
        return canonical;
    if (symbolicLinkTarget(path) || info.fileName().isEmpty() || depth > 256)
        return {};
    const QString parent = resolvedPath(info.absolutePath(), depth + 1);
    return parent.isEmpty() ? QString() : QDir(parent).filePath(info.fileName());
}

// Whether `path` lies in `folder` once links are followed: a link inside the
// folder that leads out of it is outside.
bool isInside(const QString& path, const QString& folder) {
    const QString resolved = resolvedPath(path);
    const QString base = canonicalPath(folder);
    if (resolved.isEmpty() || base.isEmpty())
        return false;
    return resolved == base || resolved.startsWith(base.endsWith(u'/') ? base : base + u'/');
}

// A toolbar button 28 by 24 where there is room. In a pane too narrow for the
// whole row it gives up a little width rather than push the row past the edge.
class ToolbarButton final : public QToolButton {
public:
    explicit ToolbarButton(QWidget* parent) : QToolButton(parent) {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        setMaximumSize(sizeHint());
    }
    QSize sizeHint() const override { return {28, 24}; }
    QSize minimumSizeHint() const override { return {24, 24}; }
};

}  // namespace

// Where a kept editor's binding, links and drops lead: the view showing it.
struct MarkdownEditorView::EditorHooks {
    QPointer<MarkdownEditorView> host;
};

// An editor a tab's view let go of while the tab stays open, kept for the tab's
// next view so that the document's undo history (its caret and scroll position
// too) outlives a switch to another tab. A child of the buffer: the tab's close
// takes it along. Editors are kept for a few documents at once and for a bounded
// length of text together; past either the one kept longest goes, and its
// document starts a new history when shown again.
class MarkdownEditorView::ParkedEditor final : public QObject {
public:
    static constexpr qsizetype maximumEditors = 8;
    static constexpr qsizetype maximumCharacters = 4'000'000;

    ParkedEditor(EditorBuffer* buffer, scrivlet::MarkdownEditorWidget* editor, QString identity,
                 std::shared_ptr<EditorHooks> hooks)
        : QObject(buffer), identity(std::move(identity)), hooks(std::move(hooks)), editor_(editor) {
        // One per document: the newest view's editor wins.
        delete of(buffer);
        kept().append(this);
        const auto characters = [] {
            qsizetype total = 0;
            for (const ParkedEditor* parked : kept())
                total += parked->editor_ ? parked->editor_->textView()->string().size() : 0;
            return total;
        };
        while (kept().size() > 1 && (kept().size() > maximumEditors || characters() > maximumCharacters))
            delete kept().front();
    }
    ~ParkedEditor() override {
        kept().removeOne(this);
        delete editor_;
    }
    scrivlet::MarkdownEditorWidget* take() { return std::exchange(editor_, nullptr); }
    // The editor kept for `buffer`, if any.
    static ParkedEditor* of(const EditorBuffer* buffer) {
        for (ParkedEditor* parked : kept()) {
            if (parked->parent() == buffer)
                return parked;
        }
        return nullptr;
    }

    const QString identity;
    const std::shared_ptr<EditorHooks> hooks;

private:
    static QList<ParkedEditor*>& kept() {
        static QList<ParkedEditor*> editors;  // oldest first; main thread only
        return editors;
    }
    scrivlet::MarkdownEditorWidget* editor_;
};

MarkdownEditorView::MarkdownEditorView(EditorBuffer* buffer, std::optional<QUrl> fileURL, QWidget* parent,
                                       MarkdownBridgeScripts bridgeScripts)
    : QWidget(parent), buffer_(buffer), fileURL_(std::move(fileURL)), bridgeScripts_(std::move(bridgeScripts)) {
    opener_ = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    confirmer_ = [this](const QUrl& url) { return confirmOpeningLink(this, url); };

    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);

    auto* toolbar = new QWidget(this);
    auto* row = new QHBoxLayout(toolbar);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(4);
    layout_->addWidget(toolbar);

    // The controller outlives every editor built for the tab.
    controller_ = new scrivlet::MarkdownEditorController(this);
    using scrivlet::MarkdownFormatting::BlockStyle;
    using scrivlet::MarkdownFormatting::InlineStyle;
    const auto toggle = [this](InlineStyle style) { return [this, style] { controller_->toggle(style); }; };
    const auto block = [this](BlockStyle style) { return [this, style] { controller_->setBlockStyle(style); }; };
    row->addWidget(addButton(QStringLiteral("B"), QStringLiteral("Bold"), toggle(InlineStyle::bold)));
    row->addWidget(addButton(QStringLiteral("I"), QStringLiteral("Italic"), toggle(InlineStyle::italic)));
    row->addWidget(addButton(QStringLiteral("S"), QStringLiteral("Strikethrough"), toggle(InlineStyle::strikethrough)));
    row->addWidget(addButton(kSourceGlyph, QStringLiteral("Inline code"), toggle(InlineStyle::code)));
    QFrame* divider = makeDivider(toolbar, Qt::Vertical);
    divider->setFixedHeight(16);
    row->addWidget(divider);
    row->addWidget(addButton(QStringLiteral("H"), QStringLiteral("Heading"), block(BlockStyle::heading)));
    row->addWidget(addButton(QStringLiteral("•"), QStringLiteral("Bullet list"), block(BlockStyle::bullet)));
    row->addWidget(addButton(QStringLiteral("☑"), QStringLiteral("Task list"), block(BlockStyle::task)));
    row->addWidget(addButton(QStringLiteral("❝"), QStringLiteral("Quote"), block(BlockStyle::quote)));
    row->addWidget(addButton(QStringLiteral("▦"), QStringLiteral("Insert table"),
                             [this] { controller_->insertTable(2, 2); }));
    row->addStretch(1);
    modeButton_ = addButton(kSourceGlyph, QStringLiteral("Source view"), [this] { setSourceMode(!sourceMode_); });
    row->addWidget(modeButton_);

    noteLabel_ = new QLabel(this);
    noteLabel_->setTextFormat(Qt::PlainText);
    noteLabel_->setWordWrap(true);
    noteLabel_->setFont(captionFont());
    noteLabel_->setContentsMargins(10, 4, 10, 4);
    noteLabel_->setForegroundRole(QPalette::PlaceholderText);
    noteLabel_->hide();
    layout_->addWidget(noteLabel_);

    currentText_ = buffer->text();
    connect(buffer, &EditorBuffer::textChanged, this, [this] {
        // The text before the view's own edit is never asked for: holding it
        // would make the editor copy its whole text at the next key.
        previousText_ = writingOwnEdit_ ? QString() : currentText_;
        currentText_ = buffer_ ? buffer_->text() : QString();
    });
    connect(buffer, &EditorBuffer::revisionChanged, this, &MarkdownEditorView::takeOutsideChange);
    connect(&NamedPictureCache::shared(), &NamedPictureCache::arrived, this, &MarkdownEditorView::picturesArrived);
    buffer->addPendingEditSource(this, [this] {
        if (editor_)
            editor_->flushQueuedBindingWrite();
    });
    rebuildEditorIfNeeded();
}

MarkdownEditorView::~MarkdownEditorView() {
    if (hooks_)
        hooks_->host = nullptr;
    if (!editor_ || !buffer_)
        return;
    // Keys typed this turn are still on their way to the buffer, which keeps them
    // (and drafts them) once the editor is gone.
    editor_->flushQueuedBindingWrite();
    // The editor stays with the buffer while the tab is open, and with it the
    // document's undo history, for the tab's next view.
    editor_->hide();
    editor_->setParent(nullptr);
    new ParkedEditor(buffer_, editor_, builtIdentity_, hooks_);
    editor_ = nullptr;
}

QToolButton* MarkdownEditorView::addButton(const QString& glyph, const QString& tooltip, std::function<void()> action) {
    auto* button = new ToolbarButton(this);
    button->setText(glyph);
    button->setToolTip(tooltip);
    button->setAutoRaise(true);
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

void MarkdownEditorView::picturesArrived(const QStringList& paths) {
    bool awaited = false;
    for (const QString& path : paths)
        awaited = awaitedPictures_->remove(path) || awaited;
    // The provider's fingerprint moved with the arrival: the editor asks again.
    if (awaited && editor_)
        editor_->update(editorParams());
}

void MarkdownEditorView::setSourceMode(bool sourceMode) {
    if (sourceMode_ == sourceMode)
        return;
    sourceMode_ = sourceMode;
    modeButton_->setText(sourceMode_ ? kFormattedGlyph : kSourceGlyph);
    modeButton_->setToolTip(sourceMode_ ? QStringLiteral("Formatted view") : QStringLiteral("Source view"));
    rebuildEditorIfNeeded();
}

void MarkdownEditorView::takeOutsideChange() {
    const bool taken = applyOutsideChangeAsEdit();
    previousText_ = QString();
    if (taken) {
        builtIdentity_ = editorIdentity();
        return;
    }
    rebuildEditorIfNeeded();
}

bool MarkdownEditorView::applyOutsideChangeAsEdit() {
    scrivlet::NativeTextView* view = editor_ ? editor_->textView() : nullptr;
    // Only the revision moved (the identity's sixth part, after the id's five):
    // the mode and the appearance are what the editor was built for.
    if (!editor_ || !view || !buffer_ || editorIdentity().section(u'-', 6) != builtIdentity_.section(u'-', 6))
        return false;
    // The editor holds every break as "\n" and keeps the file's own kinds and
    // mark aside: the edit brings the new text's along.
    if (view->bindingText() != previousText_)
        return false;
    const QString after = buffer_->text();
    return view->replaceFileText(after, QStringLiteral("Agent Edit")) && view->bindingText() == after;
}

scrivlet::MarkdownEditorParams MarkdownEditorView::editorParams() {
    scrivlet::MarkdownEditorParams params;
    // The editor keeps every character of the file (its line ends, U+00A0,
    // U+2028); its own edits do not rebuild it. Its hooks lead to the view that
    // shows it now: a kept editor outlives the view it was made for.
    QPointer<EditorBuffer> buffer = buffer_;
    const std::shared_ptr<EditorHooks> hooks = hooks_;
    params.text = {[buffer] { return buffer ? buffer->text() : QString(); },
                   [buffer, hooks](const QString& text) {
                       if (!buffer)
                           return;
                       MarkdownEditorView* host = hooks->host;
                       if (host)
                           host->writingOwnEdit_ = true;
                       buffer->updateText(text, false);
                       if (host)
                           host->writingOwnEdit_ = false;
                   }};
    params.configuration = markdownEditorConfiguration(AppTheme::of(this), AppTheme::schemeOf(this), sourceMode_,
                                                       documentFolder(fileURL_), bridgeScripts_, awaitedPictures_);
    params.fontName = QStringLiteral("SF Pro");
    params.fontSize = 15;
    params.documentId = uuidText(buffer_->tabID());
    params.controller = controller_;
    params.onLinkClick = [hooks](const QString& destination) {
        if (hooks->host)
            hooks->host->handleLinkClick(destination);
    };
    params.onDropFiles = [hooks](const QList<scrivlet::DroppedFile>& files, const scrivlet::FileDrop::Reply& reply) {
        if (hooks->host)
            hooks->host->handleDrop(files, reply);
        else
            reply(std::nullopt);
    };
    return params;
}

bool MarkdownEditorView::adoptKeptEditor() {
    ParkedEditor* kept = buffer_ ? ParkedEditor::of(buffer_) : nullptr;
    if (!kept)
        return false;
    const QString identity = editorIdentity();
    // Built for another mode or appearance: a new editor is made, as it would be here.
    if (kept->identity.section(u'-', 6) != identity.section(u'-', 6)) {
        delete kept;
        return false;
    }
    hooks_ = kept->hooks;
    hooks_->host = this;
    editor_ = kept->take();
    builtIdentity_ = kept->identity;
    delete kept;
    editor_->setParent(this);
    layout_->addWidget(editor_, 1);
    editor_->show();
    takeKeysInEditor(false);
    // The agent edited the text while another tab showed: its edit is one more step.
    if (builtIdentity_ != identity) {
        previousText_ = editor_->textView()->bindingText();
        if (applyOutsideChangeAsEdit())
            builtIdentity_ = identity;
        previousText_ = QString();
    }
    editor_->update(editorParams());
    return true;
}

void MarkdownEditorView::rebuildEditorIfNeeded() {
    if (!buffer_)
        return;
    if (!editor_ && adoptKeptEditor() && builtIdentity_ == editorIdentity())
        return;
    const QString identity = editorIdentity();
    if (editor_ && identity == builtIdentity_)
        return;
    builtIdentity_ = identity;
    // A key typed this turn is still on its way to the buffer; the old editor would
    // take it along, and the new one would be built from the text without it.
    if (editor_)
        editor_->flushQueuedBindingWrite();
    const bool keysWereHere = holdsKeyboardFocus(editor_);
    delete editor_;

    hooks_ = std::make_shared<EditorHooks>();
    hooks_->host = this;
    editor_ = new scrivlet::MarkdownEditorWidget(editorParams(), this);
    layout_->addWidget(editor_, 1);
    takeKeysInEditor(keysWereHere);
}

void MarkdownEditorView::takeKeysInEditor(bool keysWereHere) {
    // The view given the keys hands them to the text, never to the toolbar.
    editor_->setFocusProxy(editor_->textView());
    passKeyboardFocusTo(this, editor_, keysWereHere);
}

RelativeMarkdownImageProvider MarkdownEditorView::imageProvider() const {
    return RelativeMarkdownImageProvider(documentFolder(fileURL_));
}

void MarkdownEditorView::setDropNote(const std::optional<QString>& note) {
    dropNote_ = note;
    noteLabel_->setText(note.value_or(QString()));
    noteLabel_->setVisible(note.has_value());
}

void MarkdownEditorView::handleDrop(const QList<scrivlet::DroppedFile>& files, scrivlet::FileDrop::Reply reply) {
    setDropNote(storingNote(files));
    // The copies last as long as the tab, which this view and its editor may
    // not (another tab selected, the source view switched to).
    QObject* keeper = buffer_ ? static_cast<QObject*>(buffer_.data()) : this;
    const std::shared_ptr<EditorHooks> hooks = hooks_;
    const std::shared_ptr<std::atomic<bool>> cancel = storeDroppedFilesInBackground(
        fileURL_, files, keeper, [hooks, reply = std::move(reply)](const AttachmentDrop& drop) {
            if (hooks && hooks->host)
                hooks->host->setDropNote(drop.note);
            reply(drop.links);
        });
    connect(keeper, &QObject::destroyed, [cancel] { cancel->store(true); });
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
    // The escapes are the name's bytes, which need not be UTF-8.
    const QString relative = pathFromSystem(QByteArray::fromPercentEncoding(systemPath(trimmed)));
    const QString path = QDir(folder->toLocalFile()).filePath(relative);
    const QUrl target = fileURLForOthers(QDir::cleanPath(path));
    // A device, FIFO or socket is no document to hand on without asking.
    const bool opensAsDocument = pathKind(path) != PathKind::NotRegular;
    if ((opensAsDocument && isInside(path, folder->toLocalFile())) || confirmer_(target))
        opener_(target);
}

}  // namespace orvel
