#pragma once

#include "OrvelBramil/WorkspaceTabs/CommandRuntime.h"

#include <QEventLoop>
#include <QRegularExpression>
#include <QTimer>

#include <gtest/gtest.h>

namespace orvel::test {

// Runs the event loop until the runtime is idle. The long guard only keeps a
// broken shell from hanging the suite; nothing is timed.
inline bool waitForIdle(CommandRuntime& runtime) {
    if (!runtime.isBusy())
        return true;
    QEventLoop loop;
    bool result = false;
    bool finished = false;
    runtime.waitUntilIdle(120.0, [&](bool idle) {
        result = idle;
        finished = true;
        loop.quit();
    });
    if (!finished)
        loop.exec();
    return result;
}

// Runs the event loop until the transcript holds a match of `pattern`, as
// output that comes while no command runs does. The long guard only keeps a
// hang from blocking the suite.
inline bool waitForOutput(CommandRuntime& runtime, const QRegularExpression& pattern) {
    QEventLoop loop;
    const auto found = [&] { return pattern.match(runtime.output()).hasMatch(); };
    const QMetaObject::Connection watch = QObject::connect(&runtime, &CommandRuntime::outputChanged, &loop, [&] {
        if (found())
            loop.quit();
    });
    QTimer::singleShot(60'000, &loop, &QEventLoop::quit);
    if (!found())
        loop.exec();
    QObject::disconnect(watch);
    return found();
}

// Runs one command and returns what it added to the transcript.
inline QString runCommand(CommandRuntime& runtime, const QString& command) {
    const qsizetype before = runtime.outputLength();
    EXPECT_EQ(runtime.run(command), CommandRuntime::RunResult::Sent) << command.toStdString();
    EXPECT_TRUE(waitForIdle(runtime)) << command.toStdString();
    return runtime.outputAfter(before);
}

}  // namespace orvel::test
