#pragma once

#include "OrvelBramil/Theme/AppTheme.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QVariantAnimation;

namespace orvel {

// The live status line: one label at 13 pt medium with a soft highlight
// sweeping over it. A new label swaps in over 0.35 s (the old one fades and
// rises 8 px in 0.15 s, after 0.05 s the new one rises into place in 0.15 s); a
// label that only grew at its end replaces the old one at once, and so does
// every change with reduce motion on (then there is no highlight either). Each
// swap carries a number: the delayed steps of an overtaken swap do nothing, so an
// older label never flashes back. Main thread.
class ThinkingIndicatorView : public QWidget {
    Q_OBJECT
public:
    // Runs `step` after `ms` milliseconds; replaceable so tests step the swap.
    using Scheduler = std::function<void(int ms, std::function<void()> step)>;

    static constexpr int swapOutMs = 150;
    static constexpr int swapGapMs = 50;
    static constexpr qreal swapY = 8;

    ThinkingIndicatorView(const QString& label, const AppTheme& theme, bool reduceMotion = false,
                          QWidget* parent = nullptr);

    void setLabel(const QString& label);
    QString label() const { return label_; }
    QString displayed() const { return displayed_; }
    std::optional<QString> incoming() const { return incoming_; }
    qreal outgoingOpacity() const { return outgoingOpacity_; }
    qreal incomingOpacity() const { return incomingOpacity_; }
    bool isShimmering() const;

    void setScheduler(Scheduler scheduler);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void paintLayer(QPainter& painter, const QString& text, qreal opacity, qreal offset);

    QString label_;
    AppTheme theme_;
    bool reduceMotion_;
    QString displayed_;
    std::optional<QString> incoming_;
    qreal outgoingOpacity_ = 1;
    qreal outgoingOffset_ = 0;
    qreal incomingOpacity_ = 0;
    qreal incomingOffset_ = swapY;
    qreal shimmerPhase_ = 0;
    quint64 swap_ = 0;
    Scheduler scheduler_;
    QVariantAnimation* shimmer_ = nullptr;
};

}  // namespace orvel
