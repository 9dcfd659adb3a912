/*
 * Turns activation and memory notices into page budget policies for the workspace's registry.
 * Notices are queued and applied in the order they arrive, so the last one decides: becoming
 * active returns to the normal policy even after a memory notice.
 */
#include "OrvelBramil/Workspace/RuntimePressureObserver.h"

#include "OrvelBramil/Workspace/RuntimeRegistry.h"
#include "OrvelBramil/Workspace/WorkspaceStore.h"

namespace orvel {

RuntimePressureObserver::RuntimePressureObserver(MemoryPressureSource& memory,
                                                 ApplicationActivationSource& activation, QObject* parent)
    : QObject(parent), memory_(memory), activation_(activation) {}

void RuntimePressureObserver::start(WorkspaceStore* workspace) {
    // Set before the check, so a repeated call rebinds the store without connecting the signals
    // twice.
    workspace_ = workspace;
    if (started_)
        return;
    started_ = true;
    connect(&activation_, &ApplicationActivationSource::resignedActive, this,
            [this] { schedule(BrowserRuntimePolicy::resignActive); });
    connect(&activation_, &ApplicationActivationSource::becameActive, this,
            [this] { schedule(BrowserRuntimePolicy::normal); });
    // Critical wins when both flags are set; with neither, the policy stays.
    connect(&memory_, &MemoryPressureSource::pressure, this, [this](MemoryPressureEvent event) {
        if (event.critical)
            schedule(BrowserRuntimePolicy::memoryCritical);
        else if (event.warning)
            schedule(BrowserRuntimePolicy::memoryWarning);
    });
    // Started after the connections, so a notice sent during the start is heard.
    activation_.start();
    memory_.start();
}

void RuntimePressureObserver::schedule(BrowserRuntimePolicy policy) {
    // Applied on a later turn, so a notice never changes the budget in the
    // middle of whatever the main thread was doing when it arrived.
    QMetaObject::invokeMethod(this, [this, policy] { apply(policy); }, Qt::QueuedConnection);
}

void RuntimePressureObserver::apply(BrowserRuntimePolicy policy) {
    // The store may have gone while the call was queued.
    if (!workspace_)
        return;
    RuntimeRegistry& registry = workspace_->runtimes();
    registry.setPolicy(policy);
    registry.enforceBrowserBudget(false);
}

}  // namespace orvel
