#pragma once

#include "OrvelBramil/Theme/AppTheme.h"

#include <QList>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QHBoxLayout;
class QMenu;
class QPlainTextEdit;
class QScrollArea;
class QTextDocument;
class QToolButton;

namespace orvel {

// The message entry at the foot of the chat column: attached files, the draft,
// the add-attachment button, the model menu and the send/steer/stop button.
// It never clears the draft itself: the owner does that once the store took the
// text (see sendDraft), so text the store refused stays in the field.
// Main thread.
class ChatComposer : public QWidget {
    Q_OBJECT
public:
    explicit ChatComposer(const AppTheme& theme, QWidget* parent = nullptr);
    ~ChatComposer() override;

    // Two-way bindings: the owner sets them, the composer reports the person's edits.
    QString draft() const { return draft_; }
    void setDraft(const QString& draft);
    // Shows the draft of `key` (a thread's), its text and files, in place of
    // the one shown. The text of each of the last few keys shown stays in a
    // document of its own, so going back to a long draft swaps its document
    // in instead of laying the text out again, and its undo history is kept.
    void showDraft(const QString& key, const QString& text, const QList<QUrl>& attachments);
    // The draft shown is now that of `key`, as it stands (a new chat's
    // message made a thread).
    void moveShownDraft(const QString& key) { shownKey_ = key; }
    QString selectedModelID() const { return selectedModelID_; }
    void setSelectedModelID(const QString& id);

    void setModels(const QStringList& modelIDs);
    void setStreaming(bool streaming);
    void setCanSend(bool canSend);
    void setPlaceholder(const QString& placeholder);
    void setThreadMaxWidth(int width);
    void setTheme(const AppTheme& theme);

    std::function<void()> onSend;
    std::function<void()> onStop;
    std::function<void(const QList<QUrl>&)> onAttachFiles;

    // The file picker; returns nothing when cancelled or failed. The default shows
    // a file dialog for any number of files of any kind.
    void setFilePicker(std::function<std::optional<QList<QUrl>>()> picker);

    QList<QUrl> attachments() const { return attachments_; }
    // The owner's, as setDraft: no attachmentsChanged.
    void setAttachments(const QList<QUrl>& urls);
    void addPickedFiles(const QList<QUrl>& urls);
    void removeAttachment(const QUrl& url);
    void presentFilePicker();

    // Return in the draft field, and the button or Ctrl+Return.
    void submitFromField();
    void sendButtonAction();

    bool hasDraftText() const;
    QString currentModelID() const;
    QString modelShortName() const;
    bool isSendButtonActive() const;
    QString sendSymbol() const;
    QString sendToolTip() const;

    QPlainTextEdit* draftField() const;
    QAbstractButton* sendButton() const;
    QToolButton* modelMenuButton() const;
    QMenu* modelMenu() const;
    QAbstractButton* addAttachmentButton() const;
    QList<QAbstractButton*> chipRemoveButtons() const;

signals:
    // The person's edits of the text and of the attached files.
    void draftChanged(const QString& draft);
    void attachmentsChanged();
    void selectedModelIDChanged(const QString& id);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    class Card;
    class DraftField;
    class SendButton;
    class ModelButton;
    class Chip;
    void refresh();
    void rebuildChips();
    void rebuildMenu();
    void shortcutSend();

    struct KeptDraft {
        QString key;
        QTextDocument* document;
        QString text;  // as it stood when the key was left
    };
    static constexpr qsizetype kKeptDocuments = 2;

    AppTheme theme_;
    QString draft_;
    std::optional<QString> shownKey_;
    // The documents of the keys shown before, the last left first.
    QList<KeptDraft> kept_;
    QString selectedModelID_;
    QStringList models_;
    bool streaming_ = false;
    bool canSend_ = true;
    QList<QUrl> attachments_;
    std::function<std::optional<QList<QUrl>>()> picker_;

    Card* card_;
    QScrollArea* chipRow_;
    QWidget* chipHolder_;
    QHBoxLayout* chipLayout_;
    DraftField* field_;
    QAbstractButton* addButton_;
    ModelButton* modelButton_;
    QMenu* menu_;
    SendButton* sendButton_;
};

}  // namespace orvel
