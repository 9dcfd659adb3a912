#pragma once

#include "OrvelBramil/WorkspaceTabs/RelativeMarkdownImageProvider.h"
#include "OrvelBramil/WorkspaceTabs/Views/MarkdownHostConfiguration.h"
#include "ScrivletCore/Services/DroppedFile.h"
#include "ScrivletCore/Views/FileDrop.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace scrivlet {
class MarkdownEditorController;
class MarkdownEditorWidget;
struct MarkdownEditorParams;
}  // namespace scrivlet

namespace orvel {

class EditorBuffer;

// The Markdown editor of an editor tab: a formatting toolbar (its commands are
// the editor controller's formatting edits, each one undo step) with a switch
// between the formatted view and the source, a note about dropped files, and
// the live Markdown editor bound to the tab's buffer, configured by
// markdownEditorConfiguration(): pictures of images linked beside the
// document, highlighted code and math images. The editor is made anew whenever
// its identity ("<TAB ID>-<revision>-<source mode>-<light|dark>") changes: the
// mode switched, the appearance did, or the buffer's text came from outside
// in a form the editor cannot take as an edit. Typing never rebuilds it, and
// an outside edit (the agent's) is taken as one undoable edit, whatever the
// file's line breaks, so undo brings back what it replaced. When the view goes
// (another tab is selected) its editor stays with the buffer, and the tab's
// next view takes it over with its undo history. Files dropped onto it are
// stored in "_attachments" beside the document and linked.
class MarkdownEditorView final : public QWidget {
    Q_OBJECT

public:
    // Opens an address; the system's handler by default.
    using Opener = std::function<void(const QUrl&)>;
    // Asks the person whether to open an address that is not a web or mail
    // link, or a file outside the document's folder.
    using Confirmer = std::function<bool(const QUrl&)>;

    // Colours, and the appearance in the identity, come from the theme root
    // the view sits in; the editor bridges run `bridgeScripts`.
    MarkdownEditorView(EditorBuffer* buffer, std::optional<QUrl> fileURL, QWidget* parent = nullptr,
                       MarkdownBridgeScripts bridgeScripts = MarkdownBridgeScripts::defaults());
    ~MarkdownEditorView() override;

    QString editorIdentity() const;
    bool sourceMode() const { return sourceMode_; }
    void setSourceMode(bool sourceMode);
    const std::optional<QString>& dropNote() const { return dropNote_; }
    scrivlet::MarkdownEditorWidget* editor() const { return editor_; }
    scrivlet::MarkdownEditorController* controller() const { return controller_; }
    QList<QToolButton*> toolbarButtons() const { return buttons_; }
    RelativeMarkdownImageProvider imageProvider() const;

    // The drop handler: stores the files beside the main thread, the note
    // saying so meanwhile, and answers with the links to insert. The copies
    // last as long as the tab's buffer, and stop when it goes.
    void handleDrop(const QList<scrivlet::DroppedFile>& files, scrivlet::FileDrop::Reply reply);
    // The link handler: web and mail links open; anything else, and files
    // outside the document's folder, only after the person agrees.
    void handleLinkClick(const QString& destination);

    void setOpener(Opener opener) { opener_ = std::move(opener); }
    void setConfirmer(Confirmer confirmer) { confirmer_ = std::move(confirmer); }

protected:
    bool event(QEvent* event) override;

private:
    struct EditorHooks;
    class ParkedEditor;

    scrivlet::MarkdownEditorParams editorParams();
    // Takes over the editor an earlier view of the buffer left; false when none fits.
    bool adoptKeptEditor();
    void rebuildEditorIfNeeded();
    // The editor takes the keys given to the view; now, when `keysWereHere`.
    void takeKeysInEditor(bool keysWereHere);
    void takeOutsideChange();
    // Restyles the editor when pictures it waits for arrived.
    void picturesArrived(const QStringList& paths);
    bool applyOutsideChangeAsEdit();
    void setDropNote(const std::optional<QString>& note);
    QToolButton* addButton(const QString& glyph, const QString& tooltip, std::function<void()> action);

    QPointer<EditorBuffer> buffer_;
    std::optional<QUrl> fileURL_;
    MarkdownBridgeScripts bridgeScripts_;
    bool sourceMode_ = false;
    std::optional<QString> dropNote_;
    QString builtIdentity_;
    // The buffer's text before a change from outside, until the change is
    // taken, and the text now; the view's own edits keep no earlier text.
    QString previousText_;
    QString currentText_;
    bool writingOwnEdit_ = false;
    // Pictures of the document still being read when the editor asked for them.
    std::shared_ptr<AwaitedPictures> awaitedPictures_ = std::make_shared<AwaitedPictures>();
    std::shared_ptr<EditorHooks> hooks_;
    QVBoxLayout* layout_ = nullptr;
    QLabel* noteLabel_ = nullptr;
    QToolButton* modeButton_ = nullptr;
    scrivlet::MarkdownEditorWidget* editor_ = nullptr;
    scrivlet::MarkdownEditorController* controller_ = nullptr;
    QList<QToolButton*> buttons_;
    Opener opener_;
    Confirmer confirmer_;
};

}  // namespace orvel
