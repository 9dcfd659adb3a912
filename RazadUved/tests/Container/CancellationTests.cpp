/*
 * Checks when OperationCancellation stops work: a check throws only if the thread's task is
 * cancelled and the check happens inside run. Each test puts a CancellableTask under a TaskScope,
 * cancels it at a chosen moment, and uses counters or flags to see how far the work got.
 */
#include "RazadUved/Container/OperationCancellation.h"

#include <gtest/gtest.h>

#include <thread>

namespace razad {
namespace {

// Counts before it checks, so work stopped by the check still shows one call, while work that run
// never started shows none.
int checkedWork(int& calls) {
    ++calls;
    OperationCancellation::check();
    return 42;
}

TEST(Cancellation, ChecksStopOnlyCancelledTasksInsideRun) {
    struct Case {
        const char* name;
        bool cancelBefore;
        bool insideRun;
        bool expectCancelled;
        int expectCalls;
    };
    const Case cases[] = {
        {"cancelled task outside run completes", true, false, false, 1},
        {"not cancelled inside run returns the result", false, true, false, 1},
        {"run entered already cancelled never calls the operation", true, true, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CancellableTask task;
        TaskScope scope(task);
        if (c.cancelBefore) task.cancel();
        int calls = 0;
        bool cancelled = false;
        int result = 0;
        try {
            result = c.insideRun ? OperationCancellation::run([&] { return checkedWork(calls); }) : checkedWork(calls);
        } catch (const CancellationError&) {
            cancelled = true;
        }
        EXPECT_EQ(c.expectCancelled, cancelled);
        EXPECT_EQ(c.expectCalls, calls);
        if (!cancelled) {
            EXPECT_EQ(42, result);
        }
    }
}

// The first check passes and the count becomes 1; the second throws before the next increment.
// Leaving run by an exception must switch checking off again too.
TEST(Cancellation, FirstCheckInsideRunThrowsOnceTheTaskIsCancelled) {
    CancellableTask task;
    TaskScope scope(task);
    int checksPassed = 0;
    EXPECT_THROW(OperationCancellation::run([&] {
                     OperationCancellation::check();
                     ++checksPassed;
                     task.cancel();
                     OperationCancellation::check();
                     ++checksPassed;
                 }),
                 CancellationError);
    EXPECT_EQ(1, checksPassed);
    EXPECT_FALSE(OperationCancellation::isEnabled());
}

// The inner run must restore the outer state, not clear it. Otherwise the last check would pass
// and nothing would be thrown.
TEST(Cancellation, OuterScopeStaysEnabledAfterNestedRunReturns) {
    CancellableTask task;
    TaskScope scope(task);
    EXPECT_THROW(OperationCancellation::run([&] {
                     OperationCancellation::run([] { return 0; });
                     EXPECT_TRUE(OperationCancellation::isEnabled());
                     task.cancel();
                     OperationCancellation::check();
                 }),
                 CancellationError);
}

TEST(Cancellation, PlainThreadWithoutTaskNeverThrows) {
    CancellableTask task;
    TaskScope scope(task);
    task.cancel();
    bool threw = false;
    // Worker threads of a concurrent loop carry no task.
    std::thread worker([&] {
        // An exception leaving a thread's function would end the program, so it is turned into a
        // flag, read only after the join.
        try {
            OperationCancellation::run([] {
                OperationCancellation::check();
                return 0;
            });
        } catch (...) {
            threw = true;
        }
    });
    worker.join();
    EXPECT_FALSE(threw);
}

}  // namespace
}  // namespace razad
