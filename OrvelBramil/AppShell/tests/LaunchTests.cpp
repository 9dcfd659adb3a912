// The application binary itself, launched twice on one data folder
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
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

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

// Starts the application twice on the home's data folder, the second launch
// `apartMs` after the first (0: at once).
std::array<std::unique_ptr<QProcess>, 2> launchTwice(int apartMs) {
    std::array<std::unique_ptr<QProcess>, 2> launches;
    for (auto& launch : launches) {
        launch = std::make_unique<QProcess>();
        launch->setProcessEnvironment(launchEnvironment());
        launch->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        launch->setStandardOutputFile(QProcess::nullDevice());
    }
    launches[0]->start(QStringLiteral(OB_APP_BINARY), {});
    if (apartMs > 0)
        QThread::msleep(apartMs);  // the spacing of the two launches, not a wait for anything
    launches[1]->start(QStringLiteral(OB_APP_BINARY), {});
    for (auto& launch : launches)
        EXPECT_TRUE(launch->waitForStarted(30000));
    return launches;
}

// One of the launches hands over and leaves with status 0; the other keeps
// running and answers on the folder's socket once its stores are up. Returns
// the survivor, or null.
QProcess* oneInstanceOf(const std::array<std::unique_ptr<QProcess>, 2>& launches) {
    QProcess* ended = nullptr;
    const bool oneEnded = waitUntil(
        [&] {
            for (auto& launch : launches) {
                if (launch->state() == QProcess::NotRunning || launch->waitForFinished(0))
                    ended = launch.get();
            }
            return ended != nullptr;
        },
        60000);
    EXPECT_TRUE(oneEnded) << "both launches run";
    if (!oneEnded)
        return nullptr;
    EXPECT_EQ(ended->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(ended->exitCode(), 0);
    QProcess* running = launches[0].get() == ended ? launches[1].get() : launches[0].get();
    const SingleInstance probe(appSupportDirectory());
    EXPECT_TRUE(waitUntil([&] { return QFile::exists(threadsIndexURL()) && probe.forward({}, 500); }, 60000));
    EXPECT_EQ(running->state(), QProcess::Running);
    return running;
}

void endAll(const std::array<std::unique_ptr<QProcess>, 2>& launches) {
    for (auto& launch : launches) {
        if (launch->state() == QProcess::NotRunning)
            continue;
        launch->terminate();
        if (!launch->waitForFinished(10000)) {
            launch->kill();
            launch->waitForFinished(10000);
        }
    }
}

TEST(AppLaunch, TwoLaunchesAtOnceLeaveOneInstanceAndOneConsistentIndex) {
    // A few rounds: the race has more than one way to go.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        test::ScopedHome home;
        writeUnreachableAccountService(home);
        const auto launches = launchTwice(0);
        if (!oneInstanceOf(launches)) {
            endAll(launches);
            continue;
        }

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
        endAll(launches);
    }
}

// Whatever was left at the lock path (a link that leads nowhere or to another
// file, a folder, a FIFO), two launches 20 ms apart give one instance.
TEST(AppLaunch, TwoLaunchesGiveOneInstanceWhateverIsAtTheLockPath) {
    struct Case {
        const char* what;
        std::function<void(const QByteArray& lock, const QString& root)> make;
    };
    const std::vector<Case> cases = {
        {"a regular file", [](const QByteArray& lock, const QString&) { QFile(QFile::decodeName(lock)).open(QIODevice::WriteOnly); }},
        {"nothing", [](const QByteArray&, const QString&) {}},
        {"a dangling link", [](const QByteArray& lock, const QString&) { ASSERT_EQ(::symlink("gone", lock.constData()), 0); }},
        {"a link to another file",
         [](const QByteArray& lock, const QString& root) {
             QFile target(root + QStringLiteral("/elsewhere.txt"));
             ASSERT_TRUE(target.open(QIODevice::WriteOnly));
             ASSERT_EQ(::symlink(QFile::encodeName(target.fileName()).constData(), lock.constData()), 0);
         }},
        {"a folder", [](const QByteArray& lock, const QString&) { ASSERT_EQ(::mkdir(lock.constData(), 0700), 0); }},
        {"a FIFO", [](const QByteArray& lock, const QString&) { ASSERT_EQ(::mkfifo(lock.constData(), 0600), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::ScopedHome home;
        writeUnreachableAccountService(home);
        ensureAppSupportDirectories();
        const QByteArray lock = QFile::encodeName(appSupportDirectory() + QStringLiteral("/.instance.lock"));
        c.make(lock, home.root());
        const auto launches = launchTwice(20);
        oneInstanceOf(launches);
        endAll(launches);
        struct stat atPath {};
        ASSERT_EQ(::lstat(lock.constData(), &atPath), 0);
        EXPECT_TRUE(S_ISREG(atPath.st_mode));
    }
}

// A launch while the application runs on the same data folder does not end
// without a word: it says that it handed over to the running one, whose
// window comes to the front, and ends with status 0.
TEST(AppLaunch, ALaterLaunchSaysItHandedOverToTheRunningOne) {
    test::ScopedHome home;
    writeUnreachableAccountService(home);
    QProcess running;
    running.setProcessEnvironment(launchEnvironment());
    running.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    running.setStandardOutputFile(QProcess::nullDevice());
    running.start(QStringLiteral(OB_APP_BINARY), {});
    ASSERT_TRUE(running.waitForStarted(30000));
    const SingleInstance probe(appSupportDirectory());
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(threadsIndexURL()) && probe.forward({}, 500); }, 60000));

    QProcess later;
    later.setProcessEnvironment(launchEnvironment());
    later.start(QStringLiteral(OB_APP_BINARY), {});
    ASSERT_TRUE(later.waitForFinished(60000));
    EXPECT_EQ(later.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(later.exitCode(), 0);
    EXPECT_EQ(QString::fromUtf8(later.readAllStandardOutput()),
              QStringLiteral("Orvel Bramil is already running on this data folder; its window is brought to the "
                             "front.\n"));
    EXPECT_EQ(running.state(), QProcess::Running);
    running.terminate();
    EXPECT_TRUE(running.waitForFinished(30000));
}

}  // namespace
}  // namespace orvel
