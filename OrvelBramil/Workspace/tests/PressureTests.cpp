/*
 * Checks how memory notices and loss or return of focus change the budget for live browser pages.
 * Fake sources send an event to the pressure observer, which queues it; on a later turn of the
 * event loop the registry takes the matching policy and runs a budget pass that may evict pages.
 * Tests therefore call drainEvents() between sending an event and looking at its effect.
 */
#include "TestDoubles.h"

#include "TestEnvironment.h"

#include <gtest/gtest.h>

using namespace orvel;
using namespace orvel::test;

namespace {

class PressureTest : public ::testing::Test {
protected:
    ScopedHome home;
    StoreHarness harness;
    WorkspaceStore& store = *harness;
    // Belongs to the store the harness holds at construction, so a test that restarted the harness
    // could no longer use it.
    RuntimeRegistry& registry = harness->runtimes();
    QList<WorkspaceTab> tabs;

    // Six browser pages under the normal budget, the last one selected.
    void openSixPages() {
        for (int n = 1; n <= 6; ++n) {
            WorkspaceTab tab = makeTab(WorkspaceTab::Kind::browser, QStringLiteral("Tab %1").arg(n));
            tab.urlString = QStringLiteral("https://example.com/%1").arg(n);
            store.addTab(tab);
            // Asking the registry for the page is what makes it live. The cast relies on the
            // harness supplying fake pages.
            auto page = std::static_pointer_cast<FakeWebPage>(registry.page(tab));
            // Differs from the tab's own title, "Tab 1" against "Page 1", so a test can tell
            // whether eviction copied the page's title to the tab.
            page->currentTitle = QStringLiteral("Page %1").arg(n);
            tabs.append(tab);
        }
        // A failed ASSERT here leaves only this helper; the calling test carries on.
        ASSERT_EQ(registry.livePageCount(), 6);
    }
};

TEST_F(PressureTest, ObserverIsStartedOnceWithTheStore) {
    EXPECT_TRUE(store.pressureObserver().isStarted());
    EXPECT_EQ(harness.memory->starts, 1);
    EXPECT_EQ(harness.activation->starts, 1);
    // A second start on the same store must not start the sources again.
    store.pressureObserver().start(&store);
    EXPECT_EQ(harness.memory->starts, 1);
    EXPECT_EQ(harness.activation->starts, 1);
    // Registered once: one event still makes exactly one pass.
    const int passes = registry.budgetPasses();
    harness.activation->resign();
    drainEvents();
    EXPECT_EQ(registry.budgetPasses(), passes + 1);
}

TEST_F(PressureTest, ResigningActiveKeepsTwoHotPagesAndRecordsEachEvictedTab) {
    openSixPages();
    harness.activation->resign();
    EXPECT_EQ(registry.policy(), BrowserRuntimePolicy::normal) << "applied on a later turn of the event loop";
    drainEvents();
    EXPECT_EQ(registry.policy(), BrowserRuntimePolicy::resignActive);
    EXPECT_EQ(registry.livePageCount(), 2);
    EXPECT_TRUE(registry.warmIDs().isEmpty());
    // Six pages less the two kept leaves the first four evicted. Their tabs stay, with the address
    // unchanged and the title last shown by the page.
    for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(registry.existingPage(tabs[i].id));
        EXPECT_EQ(store.tab(tabs[i].id)->title, QStringLiteral("Page %1").arg(i + 1));
        EXPECT_EQ(store.tab(tabs[i].id)->urlString, tabs[i].urlString);
    }

    // Becoming active restores the budget and reloads nothing.
    const int made = int(harness.pages->made.size());
    harness.activation->activate();
    drainEvents();
    EXPECT_EQ(registry.policy(), BrowserRuntimePolicy::normal);
    EXPECT_EQ(registry.livePageCount(), 2);
    EXPECT_EQ(int(harness.pages->made.size()), made);
}

TEST_F(PressureTest, EventsSetTheirPolicyInTheOrderTheyArrive) {
    struct Step {
        const char* name;
        std::function<void()> send;
        BrowserRuntimePolicy expected;
    };
    // The arguments of send are warning, then critical, and critical wins when both are set. The
    // latest event decides: becoming active lifts even a critical policy, and a critical notice
    // replaces the one set on resigning.
    const Step steps[] = {
        {"critical", [&] { harness.memory->send(true, true); }, BrowserRuntimePolicy::memoryCritical},
        {"active after critical", [&] { harness.activation->activate(); }, BrowserRuntimePolicy::normal},
        {"warning", [&] { harness.memory->send(true, false); }, BrowserRuntimePolicy::memoryWarning},
        {"resign", [&] { harness.activation->resign(); }, BrowserRuntimePolicy::resignActive},
        {"critical while inactive", [&] { harness.memory->send(false, true); }, BrowserRuntimePolicy::memoryCritical},
        {"active", [&] { harness.activation->activate(); }, BrowserRuntimePolicy::normal},
    };
    for (const Step& step : steps) {
        step.send();
        drainEvents();
        EXPECT_EQ(registry.policy(), step.expected) << step.name;
    }
}

// Pages are opened first so that a stray pass would have something to evict.
TEST_F(PressureTest, NoticeWithNeitherLevelRunsNoPass) {
    openSixPages();
    const int passes = registry.budgetPasses();
    harness.memory->send(false, false);
    drainEvents();
    EXPECT_EQ(registry.budgetPasses(), passes);
    EXPECT_EQ(registry.policy(), BrowserRuntimePolicy::normal);
    EXPECT_EQ(registry.livePageCount(), 6);
}

// The sanitized copy of this program sees a touch of the store that is gone.
TEST_F(PressureTest, EventAfterTheStoreIsGoneTouchesNothing) {
    // Declared outside the block so that the sources and the observer outlive the store, and
    // sources before observer because it is built on them.
    FakeMemoryPressure memory;
    FakeActivation activation;
    RuntimePressureObserver observer(memory, activation);
    {
        StoreHarness other;
        observer.start(other.store.get());
        memory.send(false, true);  // queued; the store goes before it runs
    }
    drainEvents();

    // Bound to a live store, the observer carries nothing of that event over,
    // and the next one is applied.
    observer.start(&store);
    // Read after start, so only a pass caused by the leftover event could raise it.
    const int passes = registry.budgetPasses();
    drainEvents();
    EXPECT_EQ(registry.policy(), BrowserRuntimePolicy::normal);
    EXPECT_EQ(registry.budgetPasses(), passes);
    memory.send(false, true);
    drainEvents();
    EXPECT_EQ(registry.policy(), BrowserRuntimePolicy::memoryCritical);
    EXPECT_EQ(registry.budgetPasses(), passes + 1);
}

}  // namespace
