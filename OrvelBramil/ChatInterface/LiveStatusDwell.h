#pragma once

#include "OrvelBramil/ChatInterface/ThinkingState.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace orvel {

// Drives the live status label of a streaming reply: re-derives it when the live
// parts' signature changes, offers it to a dweller and polls the dweller every
// 0.25 s so a waiting label shows once the shown one had its 2.0 s. While
// disabled it derives nothing and its timer is stopped; the label keeps its last
// value. The clock is injectable (seconds of a steady clock) so the dwell can be
// tested without waiting. Main thread only.
class LiveStatusDwell : public QObject {
    Q_OBJECT

public:
    using Clock = std::function<double()>;
    using Derive = std::function<ThinkingState::Result()>;

    static constexpr int tickMs = 250;

    // `dweller` is shared with the transcript, which keeps it across turns.
    LiveStatusDwell(std::shared_ptr<ThinkingState::Dweller> dweller, QObject* parent = nullptr);

    void setClock(Clock clock);
    void setDerive(Derive derive);

    // Turning on derives and offers at once and starts the timer.
    void setEnabled(bool enabled);
    bool isEnabled() const { return enabled_; }
    // A different signature re-derives; the same one does nothing.
    void setSignature(const QString& signature);

    const std::optional<QString>& label() const { return label_; }
    const QTimer& timer() const { return timer_; }

    // One timer fire; public so tests can step it with their own clock.
    void tick();

signals:
    void labelChanged();

private:
    void offerDerived();
    void setLabel(const std::optional<QString>& label);

    std::shared_ptr<ThinkingState::Dweller> dweller_;
    Clock clock_;
    Derive derive_;
    QTimer timer_;
    bool enabled_ = false;
    QString signature_;
    std::optional<QString> label_;
};

}  // namespace orvel
