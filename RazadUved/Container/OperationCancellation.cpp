#include "RazadUved/Container/OperationCancellation.h"

namespace razad {

namespace {
// A task here is the thread that runs it, so task-local state is thread-local.
thread_local CancellableTask* currentTaskOfThread = nullptr;
thread_local bool enabledOnThread = false;
}  // namespace

TaskScope::TaskScope(CancellableTask& task) noexcept : previous_(currentTaskOfThread) {
    currentTaskOfThread = &task;
}

TaskScope::~TaskScope() { currentTaskOfThread = previous_; }

namespace OperationCancellation {

CancellableTask* currentTask() noexcept { return currentTaskOfThread; }

bool isEnabled() noexcept { return enabledOnThread; }

namespace detail {
EnabledScope::EnabledScope() noexcept : previous_(enabledOnThread) { enabledOnThread = true; }
EnabledScope::~EnabledScope() { enabledOnThread = previous_; }
}  // namespace detail

}  // namespace OperationCancellation

}  // namespace razad
