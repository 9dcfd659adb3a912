#pragma once

#include "OrvelBramil/WorkspaceTabs/EditorBuffer.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace orvel {

class EditorBuffer;
class DiskConflictBar;
class ElidedLabel;
class TabWorkspace;

// What an editor tab shows: a header with the document's path, then the
// loading indicator, the load error, the Markdown editor or the plain editor.
// The buffer belongs to the workspace's registry and outlives the panel.
class EditorPanel final : public QWidget {
    Q_OBJECT

public:
    enum class Content { None, Progress, Error, Markdown, Plain };

    // Colours come from the theme root the panel sits in, and follow it.
    EditorPanel(const QUuid& tabID, TabWorkspace* workspace, QWidget* parent = nullptr);

    EditorBuffer* buffer() const { return buffer_; }
    Content content() const { return content_; }
    QWidget* contentWidget() const { return contentWidget_; }
    QString headerText() const;
    // The bar that asks whether to save over a file another program changed;
    // shown while the buffer reports that conflict.
    DiskConflictBar* conflictBar() const { return conflictBar_; }
    QPushButton* saveAnywayButton() const;

    // Fetches the buffer (first showing); the panel then follows it.
    void ensureBuffer();

protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

private:
    void refresh();
    void refreshConflict();
    bool usesMarkdown() const;

    const QUuid tabID_;
    QPointer<TabWorkspace> workspace_;
    QPointer<EditorBuffer> buffer_;
    QVBoxLayout* layout_ = nullptr;
    ElidedLabel* header_ = nullptr;
    QWidget* headerRow_ = nullptr;
    QWidget* divider_ = nullptr;
    DiskConflictBar* conflictBar_ = nullptr;
    QWidget* contentWidget_ = nullptr;
    Content content_ = Content::None;
};

}  // namespace orvel
