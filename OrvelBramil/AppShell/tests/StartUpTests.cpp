// What the process is set to at start-up, seen through the saves that rely
// on it.
#include "OrvelBramil/AppShell/AppMain.h"
#include "OrvelBramil/Foundation/AtomicFile.h"
#include "OrvelBramil/Foundation/tests/FailingWrites.h"
#include "OrvelBramil/WorkspaceTabs/EditorBuffer.h"
#include "TestEnvironment.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>

#include <sys/resource.h>

namespace orvel {
namespace {

QByteArray bytesOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Under a file-size limit (prlimit --fsize, a quota of one file), a save of
// a larger document and a line appended to a thread fail with their
// sentence, leave their files as they were and nothing beside them: the
// application is not ended by the signal such a write raises.
TEST(StartUp, WritesPastAFileSizeLimitFailAndLeaveTheFilesAsTheyWere) {
    test::ScopedHome home;
    QTemporaryDir dir;
    const QString document = dir.filePath(QStringLiteral("notes.txt"));
    const QString thread = dir.filePath(QStringLiteral("thread.jsonl"));
    const QByteArray kept = "kept by the person\n";
    const QByteArray lines = QByteArray("{\"line\":1}\n").repeated(9000);  // under the limit
    for (const auto& [path, bytes] : {std::pair{document, kept}, std::pair{thread, lines}}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    EditorBuffer buffer{QUuid::createUuid()};
    buffer.open(QUrl::fromLocalFile(document), std::nullopt);
    const QDeadlineTimer deadline(20000);
    while (!buffer.isLoaded() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    ASSERT_TRUE(buffer.isLoaded());
    buffer.updateText(QString(243 * 1024, u'p'), false);

    const std::optional<QByteArray> answer = test::runInChild([&] {
        prepareProcess();
        const rlimit limit{100000, 100000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        QByteArray report;
        QDataStream out(&report, QIODevice::WriteOnly);
        out << buffer.save(SaveMode::UnlessChangedOnDisk).value_or(QStringLiteral("<saved>"))
            << appendToFile(thread, QByteArray("{\"line\":2,\"text\":\"") + QByteArray(20000, 't') + "\"}\n");
        return report;
    });
    ASSERT_TRUE(answer.has_value()) << "the child was ended by the write";
    QDataStream in(*answer);
    QString sentence;
    bool appended = true;
    in >> sentence >> appended;
    EXPECT_EQ(sentence, saveFailureSentence(QStringLiteral("notes.txt"), EFBIG));
    EXPECT_FALSE(appended);
    EXPECT_EQ(bytesOf(document), kept);
    EXPECT_TRUE(bytesOf(thread) == lines) << "the thread holds part of a line";
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"notes.txt", "thread.jsonl"}));
}

}  // namespace
}  // namespace orvel
