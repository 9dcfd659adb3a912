// The application binary itself, launched twice at once on one data folder
// (offscreen): one process runs, the other hands over and exits, and the
// threads on disk are exactly one seeding of the example threads.
#include "OrvelBramil/AppShell/SingleInstance.h"
#include "OrvelBramil/Foundation/AppFolder.h"
#include "TestEnvironment.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QThread>

#include <array>
#include <functional>
#include <memory>

namespace orvel {
namespace {

QProcessEnvironment launchEnvironment() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QStringLiteral("--no-sandbox --disable-gpu"));
    return environment;
}

// The account service at a loopback port nobody listens on: the start-up
// refresh fails at once and nothing leaves the machine.
void writeUnreachableAccountService(const test::ScopedHome& home) {
    QDir().mkpath(home.configHome() + QStringLiteral("/Orvel"));
    QFile config(home.configHome() + QStringLiteral("/Orvel/Orvel Bramil.conf"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write("[General]\norvel.auth.apiBaseURL=http://127.0.0.1:9/\n");
}

bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

TEST(AppLaunch, TwoLaunchesAtOnceLeaveOneInstanceAndOneConsistentIndex) {
    // A few rounds: the race has more than one way to go.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        test::ScopedHome home;
        writeUnreachableAccountService(home);
        std::array<std::unique_ptr<QProcess>, 2> launches;
        for (auto& launch : launches) {
            launch = std::make_unique<QProcess>();
            launch->setProcessEnvironment(launchEnvironment());
            launch->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            launch->setStandardOutputFile(QProcess::nullDevice());
        }
        for (auto& launch : launches)
            launch->start(QStringLiteral(OB_APP_BINARY), {});
        for (auto& launch : launches)
            ASSERT_TRUE(launch->waitForStarted(30000));

        // One of them hands over and leaves; the other keeps running.
        QProcess* ended = nullptr;
        ASSERT_TRUE(waitUntil(
            [&] {
                for (auto& launch : launches) {
                    if (launch->state() == QProcess::NotRunning || launch->waitForFinished(0))
                        ended = launch.get();
                }
                return ended != nullptr;
            },
            60000));
        EXPECT_EQ(ended->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(ended->exitCode(), 0);
        QProcess* running = launches[0].get() == ended ? launches[1].get() : launches[0].get();

        // The survivor answers on the folder's socket once its stores are up.
        const SingleInstance probe(appSupportDirectory());
        ASSERT_TRUE(waitUntil([&] { return QFile::exists(threadsIndexURL()) && probe.forward({}, 500); }, 60000));
        EXPECT_EQ(running->state(), QProcess::Running);

        QFile index(threadsIndexURL());
        ASSERT_TRUE(index.open(QIODevice::ReadOnly));
        const QJsonArray entries = QJsonDocument::fromJson(index.readAll()).array();
        QSet<QString> ids;
        for (const QJsonValue& entry : entries) {
            const QString id = entry.toObject().value(QStringLiteral("id")).toString();
            ids.insert(id);
            EXPECT_GT(QFileInfo(QDir(threadsDirectory()).filePath(id + QStringLiteral(".jsonl"))).size(), 0) << id.toStdString();
        }
        // The example threads, seeded once, each listed once, and nothing else.
        EXPECT_EQ(entries.size(), 3);
        EXPECT_EQ(ids.size(), 3);
        const QStringList files = QDir(threadsDirectory()).entryList({QStringLiteral("*.jsonl")}, QDir::Files);
        EXPECT_EQ(files.size(), 3) << files.join(u' ').toStdString();

        running->terminate();
        if (!running->waitForFinished(10000)) {
            running->kill();
            running->waitForFinished(10000);
        }
    }
}

}  // namespace
}  // namespace orvel
