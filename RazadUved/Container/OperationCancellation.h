#pragma once

#include <atomic>
#include <exception>
#include <memory>
#include <utility>

namespace razad {

// The error a cancelled operation stops with. Not a SheetError: callers that
// asked for early stops recognise it by type and carry no message of ours.
class CancellationError : public std::exception {
public:
    const char* what() const noexcept override { return "the operation was cancelled"; }
};

// A unit of work that can be cancelled from any thread. The library never
// creates tasks; a caller binds one to the thread it runs on with TaskScope.
class CancellableTask {
public:
    void cancel() noexcept { cancelled_.store(true, std::memory_order_relaxed); }
    bool isCancelled() const noexcept { return cancelled_.load(std::memory_order_relaxed); }

private:
    std::atomic<bool> cancelled_{false};
};

// Makes `task` the current task of the calling thread until the scope ends.
// Threads that never enter a scope (concurrent-loop workers) have no task.
class TaskScope {
public:
    explicit TaskScope(CancellableTask& task) noexcept;
    ~TaskScope();
    TaskScope(const TaskScope&) = delete;
    TaskScope& operator=(const TaskScope&) = delete;

private:
    CancellableTask* previous_;
};

// Opt-in early stops. Long loops of the library call check() at fixed points;
// it only throws when the current task is cancelled AND the work runs inside
// run(). Outside run() every operation completes, even in a cancelled task.
namespace OperationCancellation {

// The current thread's task, or null.
CancellableTask* currentTask() noexcept;

// Whether checks of the current thread may stop the operation.
bool isEnabled() noexcept;

// Throws CancellationError when the current task is cancelled and enabled.
inline void check() {
    CancellableTask* task = currentTask();
    if (task && task->isCancelled() && isEnabled()) throw CancellationError();
}

namespace detail {
class EnabledScope {
public:
    EnabledScope() noexcept;
    ~EnabledScope();
    EnabledScope(const EnabledScope&) = delete;
    EnabledScope& operator=(const EnabledScope&) = delete;

private:
    bool previous_;
};
}  // namespace detail

// Runs `operation` with early stops enabled and returns its result; fails at
// once (operation never called) when the current task is already cancelled.
// Failures of the operation pass through; the previous binding is restored.
template <typename Operation>
decltype(auto) run(Operation&& operation) {
    CancellableTask* task = currentTask();
    if (task && task->isCancelled()) throw CancellationError();
    detail::EnabledScope scope;
    return std::forward<Operation>(operation)();
}

}  // namespace OperationCancellation

}  // namespace razad
