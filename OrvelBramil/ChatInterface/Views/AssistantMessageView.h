#pragma once

#include "OrvelBramil/Theme/AppTheme.h"

#include <QDateTime>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;

namespace orvel {

class MarkdownTextView;
class StreamingMarkdownText;
class SymbolButton;

// The text of an assistant reply, paced while it streams, with a footer (time
// and copy button) once the reveal has caught up. A settled reply longer than
// LongText::shownStep shows its start with "Show more" under it; copying
// always takes the whole reply. Main thread.
class AssistantMessageView : public QWidget {
    Q_OBJECT
public:
    AssistantMessageView(const QString& text, const std::optional<QDateTime>& createdAt, bool isStreaming, bool pace,
                         const QString& revealKey, const AppTheme& theme, QWidget* parent = nullptr);
    ~AssistantMessageView() override;

    void setText(const QString& text);
    void setStreaming(bool streaming);
    void setPace(bool pace);
    // The time the footer shows.
    void setCreatedAt(const std::optional<QDateTime>& createdAt);

    bool isWriting() const { return writing_; }
    bool footerVisible() const;
    bool didCopy() const { return didCopy_; }
    QString copyToolTip() const;
    QString copySymbol() const;

    // What the copy button puts on the clipboard: the prose without the inline
    // spec, or the raw text when there is no prose.
    QString copyText() const;
    void copy();

    // How much of the settled text is laid out, and the control that shows the
    // next step of it (hidden once all of it shows).
    qsizetype shownLength() const;
    QAbstractButton* showMoreButton() const { return more_; }
    void showMore();

    // Seam for the confirmation's 1.5 s delay: (milliseconds, action).
    void setScheduler(std::function<void(int, std::function<void()>)> scheduler);
    // The streaming view while it reveals (for its clocks in tests), else null.
    StreamingMarkdownText* streamingView() const;

private:
    void rebuild();
    void setWriting(bool writing);

    QString text_;
    std::optional<QDateTime> createdAt_;
    bool isStreaming_;
    bool pace_;
    QString revealKey_;
    AppTheme theme_;
    bool writing_ = false;
    bool didCopy_ = false;
    std::function<void(int, std::function<void()>)> scheduler_;
    MarkdownTextView* markdown_ = nullptr;
    StreamingMarkdownText* streaming_ = nullptr;
    qsizetype shownLimit_;
    QAbstractButton* more_ = nullptr;
    QWidget* footer_ = nullptr;
    QLabel* time_ = nullptr;
    SymbolButton* copyButton_ = nullptr;
};

}  // namespace orvel
