#pragma once

#include "OrvelBramil/WorkspaceTabs/CommandRuntime.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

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

// A copy, in this process, of the socket the idle shell `shell` holds (the
// connection its loop waits on), taken through pidfd_getfd; -1 when none.
inline int copyOfShellSocket(pid_t shell) {
    const int pidfd = int(::syscall(SYS_pidfd_open, shell, 0));
    if (pidfd < 0)
        return -1;
    int copy = -1;
    for (const QFileInfo& entry : QDir(QStringLiteral("/proc/%1/fd").arg(shell))
                                      .entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        struct stat status {};
        if (copy < 0 && ::stat(QFile::encodeName(entry.filePath()).constData(), &status) == 0 &&
            S_ISSOCK(status.st_mode))
            copy = int(::syscall(SYS_pidfd_getfd, pidfd, entry.fileName().toInt(), 0));
    }
    ::close(pidfd);
    return copy;
}

// Runs one command and returns what it added to the transcript.
inline QString runCommand(CommandRuntime& runtime, const QString& command) {
    const qsizetype before = runtime.outputLength();
    EXPECT_EQ(runtime.run(command), CommandRuntime::RunResult::Sent) << command.toStdString();
    EXPECT_TRUE(waitForIdle(runtime)) << command.toStdString();
    return runtime.outputAfter(before);
}

}  // namespace orvel::test
