/*
 * Keeps one label current from two sides: a changed signature offers a newly derived label, and
 * the timer asks the dweller whether a waiting one is due. Either way the dweller's answer, not
 * the offered label, reaches setLabel, which signals only real changes. The dweller must not be
 * null, and its times must come from one clock.
 */
#include "OrvelBramil/ChatInterface/LiveStatusDwell.h"

#include <QElapsedTimer>

namespace orvel {

namespace {

double uptimeSeconds() {
    static QElapsedTimer clock = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    // Offset so the first reading is past a fresh dweller's heldAt of 0.
    return 1000.0 + double(clock.nsecsElapsed()) / 1e9;
}

}  // namespace

LiveStatusDwell::LiveStatusDwell(std::shared_ptr<ThinkingState::Dweller> dweller, QObject* parent)
    : QObject(parent), dweller_(std::move(dweller)), clock_(uptimeSeconds) {
    timer_.setInterval(tickMs);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &LiveStatusDwell::tick);
}

void LiveStatusDwell::setClock(Clock clock) {
    clock_ = std::move(clock);
}

void LiveStatusDwell::setDerive(Derive derive) {
    derive_ = std::move(derive);
}

void LiveStatusDwell::setEnabled(bool enabled) {
    if (enabled == enabled_)
        return;
    enabled_ = enabled;
    if (!enabled_) {
        timer_.stop();
        return;
    }
    offerDerived();
    timer_.start();
}

void LiveStatusDwell::setSignature(const QString& signature) {
    if (signature == signature_)
        return;
    // Stored even while disabled; turning on derives anew, so nothing is missed.
    signature_ = signature;
    if (enabled_)
        offerDerived();
}

void LiveStatusDwell::tick() {
    if (!enabled_)
        return;
    setLabel(dweller_->tick(clock_()));
}

void LiveStatusDwell::offerDerived() {
    // Without a derive function an empty result is offered.
    const ThinkingState::Result result = derive_ ? derive_() : ThinkingState::Result{};
    setLabel(dweller_->offer(result.label, clock_()));
}

void LiveStatusDwell::setLabel(const std::optional<QString>& label) {
    if (label == label_)
        return;
    label_ = label;
    emit labelChanged();
}

}  // namespace orvel
