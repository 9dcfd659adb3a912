#pragma once

#include "OrvelBramil/Theme/AppTheme.h"

#include <QDateTime>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace orvel {

class AssistantMessageView;

// One assistant text part: a plain reply bubble, or, when the text carries an
// inline spec, its prose bubbles (reveal keys "<key>-seg-<n>") and the spec
// block, with one time label after them once streaming ended. setText keeps the
// bubbles while the shape of the text stays the same, so a streaming reveal
// goes on. Main thread.
class AssistantInlineText : public QWidget {
    Q_OBJECT
public:
    AssistantInlineText(const QString& text, const std::optional<QDateTime>& createdAt, bool isStreaming, bool pace,
                        const QString& revealKey, std::function<void(const QString&)> onReply,
                        const AppTheme& theme, QWidget* parent = nullptr);

    void setText(const QString& text, bool isStreaming, bool pace);
    // The time shown after the text once streaming ended.
    void setCreatedAt(const std::optional<QDateTime>& createdAt);

private:
    void rebuild();

    QString text_;
    std::optional<QDateTime> createdAt_;
    bool isStreaming_;
    bool pace_;
    QString revealKey_;
    std::function<void(const QString&)> onReply_;
    AppTheme theme_;
    QVBoxLayout* layout_;
    AssistantMessageView* plain_ = nullptr;  // set when the text has no spec
};

}  // namespace orvel
