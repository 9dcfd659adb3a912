// The folder tool called as the model calls it: arguments decoded from the
// model's JSON, through the turn's tool handlers.
#include "../../../Workspace/tests/TestDoubles.h"

#include "OrvelBramil/Agent/ToolRegistry.h"
#include "OrvelBramil/Conversation/HumanGate.h"
#include "OrvelBramil/Foundation/Uuid.h"
#include "TestEnvironment.h"

#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace orvel;
using namespace orvel::agent;
using namespace orvel::test;

namespace {

TEST(ListDirectoryCall, ALimitBeyondTheIntegerRangeIsClampedNotReadAsZero) {
    ScopedHome home;
    StoreHarness store;
    HumanGate gate;
    QTemporaryDir folder;
    // 600 files are more than the cap of 500, so a count of 500 comes from the limit and not from
    // the folder running out.
    for (int n = 0; n < 600; ++n)
        writeFile(folder.filePath(QStringLiteral("f%1").arg(n)), "x");
    WorkspaceTab tab = makeTab(WorkspaceTab::Kind::explorer, QStringLiteral("F"));
    tab.cwd = folder.path();
    store->addTab(tab);
    const std::vector<AgentTool> tools = buildAgentTools({store.store.get(), &gate, [](const ChatToolPart&) {}});

    struct Case {
        double limit;
        int count;
    };
    // 2147483648 is one past the largest 32-bit int. A conversion that turned such values into 0
    // would end at the lower bound and list 1 entry instead of 500. -1e10 belongs at that lower
    // bound, and 3 passes through as it is.
    for (const Case& c : {Case{1e10, 500}, Case{2147483648.0, 500}, Case{1e300, 500}, Case{-1e10, 1}, Case{3, 3}}) {
        std::optional<QString> answer;
        const QJsonObject args{{QStringLiteral("tabId"), uuidText(tab.id)}, {QStringLiteral("limit"), c.limit}};
        findTool(tools, QStringLiteral("listDirectory"))
            ->handler(ToolCall{QStringLiteral("call"), QStringLiteral("listDirectory"), args},
                      [&](const QString& result) { answer = result; });
        // The handler answers through a callback that writes into this iteration's `answer`, so
        // the events are drained before it is read and before it goes out of scope.
        drainEvents();
        ASSERT_TRUE(answer) << c.limit;
        EXPECT_EQ(QJsonDocument::fromJson(answer->toUtf8()).object().value("count").toInt(), c.count) << c.limit;
    }
}

}  // namespace
