#pragma once

#include "OrvelBramil/Slides/QDFDocument.h"
#include "OrvelBramil/Slides/SlidesBuffer.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QScrollArea;
class QSplitter;
class QStackedWidget;
class QToolButton;

namespace orvel {

class DiskConflictBar;
class SlideCanvasView;
class SlideForm;
class SlidesWorkspace;
class WorkspaceStore;

// The body of a slides tab: a header (deck name, "Edited", the parse message,
// Undo and Redo of the deck's history in the slide view, the Source/Canvas
// toggle) over either the deck editor (slide thumbnails, the
// selected slide's canvas and its fields) or the deck's JSON source.
//
// The panel parses the buffer's text into its own document. Every edit made
// here changes that document, writes it back pretty-printed with sorted keys
// as the panel's own edit (no revision) and parses it again; text that
// arrives from elsewhere (load, conversion, the agent) raises the buffer's
// revision and the panel re-reads it. While the buffer holds text that is not
// a deck (the document then shows the fallback deck or the last valid one),
// or the deck failed to load, the panel edits nothing, so the person's text is
// never replaced behind their back: they mend it in the source, or discard it
// for the last valid deck ("Use Last Valid Deck").
//
// Main thread only. The buffer belongs to the workspace's registry.
class SlidesPanel final : public QWidget {
    Q_OBJECT

public:
    // `workspace` must outlive the panel.
    SlidesPanel(const QUuid& tabID, SlidesWorkspace& workspace, QWidget* parent = nullptr);
    // The same over the workspace store, through an adapter the panel owns.
    SlidesPanel(const QUuid& tabID, WorkspaceStore& workspace, QWidget* parent = nullptr);
    ~SlidesPanel() override;

    QUuid tabID() const { return tabID_; }
    SlidesBuffer* buffer() const { return buffer_; }
    const std::optional<QDFDocument>& document() const { return document_; }
    qint64 selectedIndex() const { return selectedIndex_; }
    bool showSource() const { return showSource_; }
    const std::optional<QString>& parseBanner() const { return parseBanner_; }
    const QString& sourceDraft() const { return sourceDraft_; }
    // The selected index within the deck (0 for an empty deck).
    qint64 clampedIndex() const;
    // Whether the panel may change the deck now.
    bool canEdit() const;

    // The operations behind the header, the list and its menu.
    void attachBuffer();
    void setDeckName(const QString& name);
    QString deckName() const;
    void addSlide();
    void deleteSelectedSlide();
    void duplicateSlide(qint64 index);
    void deleteSlide(qint64 index);  // the row menu's "Delete"
    void moveSlide(qint64 from, qint64 destination);
    void setSelectedIndex(qint64 index);
    void setShowSource(bool show);
    // A step back or forth through the deck's history (the buffer's): the
    // agent's edits and the panel's own, one step each, typing in one field
    // or in the source one step per run.
    void undo();
    void redo();
    // Replaces text that is not a deck by the last valid deck the canvas
    // shows; nothing unless there is one.
    void useLastValidDeck();

    // Parts, for tests and screenshots.
    QLineEdit* nameField() const { return nameField_; }
    QLabel* editedBadge() const { return editedBadge_; }
    QLabel* headerBanner() const { return headerBanner_; }
    QToolButton* sourceToggle() const { return sourceToggle_; }
    QToolButton* undoButton() const { return undoButton_; }
    QToolButton* redoButton() const { return redoButton_; }
    QListWidget* slideList() const { return list_; }
    QToolButton* addButton() const { return addButton_; }
    QToolButton* removeButton() const { return removeButton_; }
    SlideCanvasView* canvas() const { return canvas_; }
    SlideForm* form() const { return form_; }
    QPlainTextEdit* sourceEditor() const { return sourceEditor_; }
    QLabel* sourceBanner() const { return sourceBanner_; }
    QWidget* emptyState() const { return emptyState_; }
    QLabel* messageLabel() const { return message_; }
    QStackedWidget* mainArea() const { return main_; }
    // Asks whether to save over a deck another program changed; shown while
    // the buffer reports that conflict.
    DiskConflictBar* conflictBar() const { return conflictBar_; }
    // Asks whether to save text that is not a deck; shown while the buffer
    // reports that refusal.
    DiskConflictBar* invalidTextBar() const { return invalidTextBar_; }
    QToolButton* lastValidButton() const { return lastValidButton_; }

protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Thumbnails;
    void build();
    QWidget* buildHeader();
    QWidget* buildDeckEditor();
    QWidget* buildSourceEditor();
    // The document is a deck read from the buffer's text (maybe its last
    // valid one), not the fallback deck or a failed load's.
    bool showsValidDeck() const;
    // The buffer holds a deck whose history can be walked.
    bool canStepThroughHistory() const;
    void syncFromBuffer();
    // Writes the document into the buffer; edits under one `step` name in a
    // row make one undo step.
    void commit(const QString& step = {});
    void applySource(const QString& text);
    void setSourceDraft(const QString& text);
    void showSourceText(const QString& text);
    void fitSelection(qsizetype count);
    void editSelectedSlide(const QString& field, const std::function<void(QJsonObject&)>& change);
    void render();
    void renderHeader();
    void renderDeckEditor();
    void renderList(const QList<QJsonObject>& slides);
    void applyColours();
    void fitCanvas();

    QUuid tabID_;
    SlidesWorkspace* workspace_;
    std::unique_ptr<SlidesWorkspace> ownedWorkspace_;
    std::unique_ptr<Thumbnails> thumbnails_;
    QPointer<SlidesBuffer> buffer_;
    qint64 selectedIndex_ = 0;
    bool showSource_ = false;
    std::optional<QDFDocument> document_;
    QString sourceDraft_;
    qint64 appliedRevision_ = -1;
    std::optional<QString> parseBanner_;
    bool rendering_ = false;
    qsizetype shownCount_ = -1;

    QStackedWidget* outer_ = nullptr;
    QLineEdit* nameField_ = nullptr;
    QLabel* editedBadge_ = nullptr;
    QLabel* headerBanner_ = nullptr;
    QToolButton* sourceToggle_ = nullptr;
    QToolButton* undoButton_ = nullptr;
    QToolButton* redoButton_ = nullptr;
    DiskConflictBar* conflictBar_ = nullptr;
    DiskConflictBar* invalidTextBar_ = nullptr;
    QToolButton* lastValidButton_ = nullptr;
    QStackedWidget* main_ = nullptr;
    QLabel* message_ = nullptr;
    QWidget* loading_ = nullptr;
    QWidget* sourcePage_ = nullptr;
    QWidget* deckEditor_ = nullptr;
    QSplitter* splitter_ = nullptr;
    QListWidget* list_ = nullptr;
    QToolButton* addButton_ = nullptr;
    QToolButton* removeButton_ = nullptr;
    QScrollArea* canvasScroll_ = nullptr;
    QWidget* canvasHolder_ = nullptr;
    SlideCanvasView* canvas_ = nullptr;
    QWidget* emptyState_ = nullptr;
    QWidget* formFrame_ = nullptr;
    SlideForm* form_ = nullptr;
    QPlainTextEdit* sourceEditor_ = nullptr;
    QLabel* sourceBanner_ = nullptr;
};

}  // namespace orvel
