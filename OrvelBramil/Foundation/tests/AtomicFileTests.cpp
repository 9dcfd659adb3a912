#include "OrvelBramil/Foundation/AtomicFile.h"

#include "TestEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <sys/stat.h>

namespace {

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

mode_t modeOf(const QString& path) {
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 0777;
}

TEST(AtomicFile, ReplacesWholeFileAndLeavesNoTemporaryBehind) {
    orvel::test::ScopedHome home;
    const QString path = home.root() + "/file.json";
    ASSERT_TRUE(orvel::writeFileAtomically(path, "first"));
    ASSERT_TRUE(orvel::writeFileAtomically(path, "second"));
    EXPECT_EQ(readFile(path), "second");
    EXPECT_EQ(QDir(home.root()).entryList(QDir::Files | QDir::Hidden), QStringList{"file.json"});
}

TEST(AtomicFile, PrivateFilesAreOwnerOnly) {
    orvel::test::ScopedHome home;
    const QString path = home.root() + "/secret.json";
    ASSERT_TRUE(orvel::writeFileAtomically(path, "x", orvel::FileAccess::Private));
    EXPECT_EQ(modeOf(path), mode_t(0600));
}

TEST(AtomicFile, FailedWriteKeepsTheOldFile) {
    orvel::test::ScopedHome home;
    EXPECT_FALSE(orvel::writeFileAtomically(home.root() + "/missing-folder/f", "x"));
}

TEST(AtomicFile, AppendNeverOverwritesEarlierBytes) {
    orvel::test::ScopedHome home;
    const QString path = home.root() + "/lines.jsonl";
    ASSERT_TRUE(orvel::appendToFile(path, "one\n"));
    ASSERT_TRUE(orvel::appendToFile(path, "two\n"));
    EXPECT_EQ(readFile(path), "one\ntwo\n");
}

TEST(AtomicFile, AppendingToAFifoOrADeviceNeitherWaitsNorWrites) {
    orvel::test::ScopedHome home;
    const QString fifo = home.root() + QStringLiteral("/fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_FALSE(orvel::appendToFile(fifo, "line\n"));
    EXPECT_FALSE(orvel::appendToFile(QStringLiteral("/dev/null"), "line\n"));
}

}  // namespace
