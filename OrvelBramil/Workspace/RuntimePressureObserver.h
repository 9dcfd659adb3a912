#pragma once

#include "OrvelBramil/MemoryPressure/MemoryPressureSource.h"
#include "OrvelBramil/Workspace/BrowserRuntimePolicy.h"

#include <QObject>
#include <QPointer>

namespace orvel {

class WorkspaceStore;

// Lowers the live-page budget while the application is inactive or memory is
// short, and restores it when the application becomes active again. Each
// event sets the registry's policy and runs one budget pass, on a later turn
// of the main thread. Holds the store weakly. Main thread only.
class RuntimePressureObserver : public QObject {
    Q_OBJECT
public:
    // The sources are not owned and must outlive the observer.
    RuntimePressureObserver(MemoryPressureSource& memory, ApplicationActivationSource& activation,
                            QObject* parent = nullptr);

    // Binds to `workspace` (every call) and, the first time only, registers
    // for the events and starts the sources.
    void start(WorkspaceStore* workspace);
    bool isStarted() const { return started_; }

private:
    void schedule(BrowserRuntimePolicy policy);
    void apply(BrowserRuntimePolicy policy);

    MemoryPressureSource& memory_;
    ApplicationActivationSource& activation_;
    QPointer<WorkspaceStore> workspace_;
    bool started_ = false;
};

}  // namespace orvel
