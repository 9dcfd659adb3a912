#pragma once

#include "OrvelBramil/ChatInterface/ChatMarkdown.h"
#include "OrvelBramil/ChatInterface/StreamingReveal.h"
#include "OrvelBramil/Theme/DesktopSettings.h"

#include <QWidget>

#include <functional>
#include <optional>

class QTimer;
class QVariantAnimation;

namespace orvel {

class MarkdownTextView;

// A streaming reply revealed word by word at 20 words a second, redrawn at most
// 30 times a second while visible: the settled Markdown, the newest word fading
// in below it, and a blinking caret. Once the reveal has caught up with a
// reply that ended, or settle() ends it, the same Markdown view shows the
// whole text and the frames stop: the blocks built while it streamed are the
// ones the ended reply shows. Main thread.
class StreamingMarkdownText : public QWidget {
    Q_OBJECT
public:
    explicit StreamingMarkdownText(QWidget* parent = nullptr);
    ~StreamingMarkdownText() override;

    void setText(const QString& text);
    void setStreaming(bool streaming);
    void setRevealKey(const std::optional<QString>& key);
    void setStyle(const ChatMarkdown::Style& style);
    void setReduceMotion(bool reduceMotion);
    // The reply is over: `text` shows whole at once, without pacing, and no
    // frame is drawn for it any more (until streaming starts again).
    void settle(const QString& text);
    bool isSettled() const { return settledWhole_; }

    // True while the reply streams or its reveal is still behind.
    bool isWriting() const { return writing_; }

    // One frame: snapshot, layout, caret. The frame timer calls it; tests call it
    // with their own clocks installed.
    void advanceFrame();

    // Clock seams: system uptime in seconds, and wall-clock milliseconds since 1970.
    void setClocks(std::function<double()> uptime, std::function<qint64()> wallMilliseconds);
    // Whether the 30 fps timer runs while the view is visible (on by default).
    void setFrameTimerEnabled(bool enabled);

    const StreamingReveal::Snapshot& snapshot() const { return snapshot_; }
    QString settledText() const { return settledText_; }
    QString tipWord() const { return tipWord_; }
    bool caretLit() const { return caretOn_; }
    qreal tipOpacity() const { return tipOpacity_; }

signals:
    void writingChanged(bool writing);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    class TipWord;
    class Caret;
    void setWriting(bool writing, bool report = false);
    // The whole text in the settled view, no tip and no caret (its place kept).
    void showWhole();

    QString text_;
    bool streaming_ = false;
    std::optional<QString> revealKey_;
    ChatMarkdown::Style style_;
    bool reduceMotion_ = prefersReducedMotion();
    bool writing_ = false;
    bool firstFrame_ = true;
    bool finished_ = false;  // caught up and reset; no more pacing until streaming resumes
    bool settledWhole_ = false;  // the whole text shows and the frames stopped
    StreamingReveal::Snapshot snapshot_;
    // Kept between frames so that a frame reads only what arrived since.
    StreamingReveal::Tokenizer tokenizer_;
    StreamingReveal::MarkupCloser closer_;
    QString settledText_;
    QString tipWord_;
    qsizetype lastTipIndex_ = -1;
    qreal tipOpacity_ = 1;
    qreal tipOffset_ = 0;
    bool caretOn_ = true;
    std::function<double()> uptime_;
    std::function<qint64()> wallMilliseconds_;
    bool timerEnabled_ = true;
    QTimer* frameTimer_;
    QVariantAnimation* tipFade_;
    MarkdownTextView* settled_;
    TipWord* tip_;
    Caret* caret_;
    QWidget* revealRow_;
};

}  // namespace orvel
