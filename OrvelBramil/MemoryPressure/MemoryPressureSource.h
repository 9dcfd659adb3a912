#pragma once

#include <QObject>

namespace orvel {

// One memory-pressure notice: which levels it reports. A notice may report
// neither (the observer then does nothing).
struct MemoryPressureEvent {
    bool warning = false;
    bool critical = false;
};

// Where memory-pressure notices come from. Signals are emitted on the thread
// the source lives on (the main thread for the real one); tests emit them.
class MemoryPressureSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Begins watching; called once by the observer.
    virtual void start() = 0;

signals:
    void pressure(orvel::MemoryPressureEvent event);
};

// Where the application's active/inactive changes come from.
class ApplicationActivationSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void start() = 0;

signals:
    void resignedActive();
    void becameActive();
};

// The real one: QGuiApplication::applicationStateChanged (nothing without a
// QGuiApplication).
class QtApplicationActivationSource : public ApplicationActivationSource {
    Q_OBJECT
public:
    using ApplicationActivationSource::ApplicationActivationSource;
    void start() override;
};

}  // namespace orvel
