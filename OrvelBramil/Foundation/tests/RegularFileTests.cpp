/*
 * Checks that file contents are read from regular files alone, through two forms of
 * readRegularFile: one reports its outcome through an optional pointer, the other takes a size
 * limit and returns a status with the bytes. Devices, pipes, sockets, folders and /proc streams
 * must be refused without waiting or reading on without end. The files made here live under the
 * root of the fixture's home.
 */
#include "OrvelBramil/Foundation/RegularFile.h"

#include "NonRegularFiles.h"
#include "TestEnvironment.h"

#include <gtest/gtest.h>

#include <QFile>

#include <sys/stat.h>

namespace orvel {
namespace {

class RegularFileTest : public ::testing::Test {
protected:
    QString writeFile(const QString& name, const QByteArray& bytes) {
        const QString path = home.root() + QLatin1Char('/') + name;
        // The file is closed when this object goes out of scope on return, so the bytes are
        // written out before the caller reads the path. The check is an EXPECT because ASSERT
        // cannot be used in a function that returns a value.
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    test::ScopedHome home;
};

TEST_F(RegularFileTest, OnlyRegularFilesAreReadAndNothingWaitsOnAFifo) {
    const QString dir = home.root();
    const QString file = writeFile(QStringLiteral("file"), "bytes");
    const QString fifo = dir + QStringLiteral("/fifo");
    // Nobody opens this pipe for writing, so a plain blocking open for reading would hang the
    // test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const struct {
        QString path;
        RegularFileOpen outcome;
    } cases[] = {
        {file, RegularFileOpen::opened},
        {dir + QStringLiteral("/missing"), RegularFileOpen::missing},
        {fifo, RegularFileOpen::notRegular},
        {dir, RegularFileOpen::notRegular},
        {QStringLiteral("/dev/zero"), RegularFileOpen::notRegular},
        {QStringLiteral("/proc/self/mountinfo"), RegularFileOpen::notRegular},
    };
    for (const auto& c : cases) {
        // Starts at a value no row expects, so a reader that leaves the outcome unset fails the
        // comparison.
        RegularFileOpen outcome = RegularFileOpen::unreadable;
        const std::optional<QByteArray> bytes = readRegularFile(c.path, &outcome);
        EXPECT_EQ(outcome, c.outcome) << c.path.toStdString();
        EXPECT_EQ(bytes.has_value(), c.outcome == RegularFileOpen::opened);
    }
    EXPECT_EQ(readRegularFile(file), QByteArray("bytes"));
}

TEST_F(RegularFileTest, EveryReaderRefusesWhatIsNotARegularFile) {
    test::NonRegularFiles items(home.root());
    for (const auto& item : items.items) {
        SCOPED_TRACE(item.label.toStdString());
        EXPECT_EQ(pathKind(item.path), PathKind::NotRegular);
        // The limit is far above what a refusal needs; /dev/zero would fill it and come back as
        // too large if its type were not checked.
        const RegularFileRead read = readRegularFile(item.path, 1'000'000);
        EXPECT_EQ(read.status, RegularFileRead::Status::NotRegular);
        EXPECT_TRUE(read.bytes.isEmpty());
        // A socket cannot even be opened; everything else is opened and let go.
        RegularFileOpen outcome = RegularFileOpen::opened;
        // Starting from `opened`, the outcome must be changed by the call for the next check to
        // hold.
        EXPECT_EQ(readRegularFile(item.path, &outcome), std::nullopt);
        EXPECT_NE(outcome, RegularFileOpen::opened);
    }
}

TEST_F(RegularFileTest, TheBoundedReaderStopsOneBytePastTheLimit) {
    struct Case {
        const char* label;
        qint64 size;
        RegularFileRead::Status status;
    };
    // With a limit of 4096, a file of 4096 bytes is read and one of 4097 is too large. The empty
    // file must count as read, so a size of 0 alone cannot mark a file as not regular.
    for (const Case& c : {Case{"at the limit", 4096, RegularFileRead::Status::Read},
                          Case{"one byte over", 4097, RegularFileRead::Status::TooLarge},
                          Case{"empty", 0, RegularFileRead::Status::Read}}) {
        SCOPED_TRACE(c.label);
        const QString path = writeFile(QString::fromLatin1(c.label), QByteArray(c.size, 'x'));
        const RegularFileRead read = readRegularFile(path, 4096);
        EXPECT_EQ(read.status, c.status);
        if (c.status == RegularFileRead::Status::Read) {
            EXPECT_EQ(read.bytes.size(), c.size);
            // Nothing writes to the file between the read and this second stamp, so the two must
            // agree.
            EXPECT_EQ(read.stamp, fileStamp(path));
        }
    }
    // A folder has a status of its own here, where the other form of the reader answers
    // notRegular.
    EXPECT_EQ(readRegularFile(home.root(), 10).status, RegularFileRead::Status::Folder);
    const RegularFileRead missing = readRegularFile(home.root() + QStringLiteral("/missing"), 10);
    EXPECT_EQ(missing.status, RegularFileRead::Status::Failed);
    EXPECT_FALSE(missing.error.isEmpty());
}

}  // namespace
}  // namespace orvel
