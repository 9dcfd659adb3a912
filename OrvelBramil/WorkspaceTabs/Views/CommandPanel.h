#pragma once

#include "OrvelBramil/WorkspaceTabs/CommandRuntime.h"
#include "OrvelBramil/WorkspaceTabs/Views/TranscriptView.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedLayout;

namespace orvel {

class CommandRuntime;
class ElidedLabel;
class TabWorkspace;

// What a command tab shows: the shell's folder with Stop while a command
// runs, the transcript, and a command field with Run. The runtime belongs to
// the workspace's registry; the panel reports its folder changes to the
// workspace so the tab's folder and title follow the shell.
class CommandPanel final : public QWidget {
    Q_OBJECT

public:
    CommandPanel(const QUuid& tabID, TabWorkspace* workspace, QWidget* parent = nullptr);

    CommandRuntime* runtime() const { return runtime_; }
    QLineEdit* commandField() const { return field_; }
    QPushButton* runButton() const { return run_; }
    QPushButton* stopButton() const { return stop_; }
    TranscriptView* transcript() const { return transcript_; }
    QString headerText() const;

    // Fetches the runtime (which starts its shell) and connects the folder
    // reports; nothing when the tab is gone.
    void ensureRuntime();
    // Runs the field's text and empties the field.
    void submit();

protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

private:
    void refreshState();
    void refreshTranscript();

    const QUuid tabID_;
    QPointer<TabWorkspace> workspace_;
    QPointer<CommandRuntime> runtime_;
    QStackedLayout* stack_ = nullptr;
    ElidedLabel* header_ = nullptr;
    QPushButton* stop_ = nullptr;
    TranscriptView* transcript_ = nullptr;
    QLineEdit* field_ = nullptr;
    QPushButton* run_ = nullptr;
    // How far the transcript view has followed the runtime's output.
    qint64 shownTotal_ = 0;
    qint64 shownCut_ = 0;
    // The field had focus when the person ran a command: it gets it back
    // when the command ends, and only then.
    bool refocusWhenIdle_ = false;
};

}  // namespace orvel
