#include "OrvelBramil/Foundation/AtomicFile.h"

#include "OrvelBramil/Foundation/tests/FailingWrites.h"
#include "SaveRule/tests/SaveRuleTestSupport.h"

#include "OutsidePeers.h"
#include "TestEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>

#include <functional>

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

ino_t inodeOf(const QString& path) {
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_ino;
}

// Writes that really fail: each leaves the old file as it was, no temporary
// file beside it, and the errno that names the reason.
TEST(AtomicFile, AFailedWriteKeepsTheOldFileAndSaysWhy) {
    orvel::test::ScopedHome home;
    int error = 0;
    EXPECT_FALSE(orvel::writeFileAtomically(home.root() + "/missing-folder/f", "x", orvel::FileAccess::Shared, &error));
    EXPECT_EQ(error, ENOENT);

    const QString folder = home.root() + "/kept";
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + "/doc.txt";
    ASSERT_TRUE(orvel::writeFileAtomically(path, "old bytes"));
    const ino_t inode = inodeOf(path);
    const struct {
        const char* name;
        bool folderLocked;
        int error;
    } cases[] = {
        // The file itself may be written, but nothing is written into it.
        {"a folder that takes no new file", true, EACCES},
        {"a file-size limit", false, EFBIG},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QByteArray> answer = orvel::test::runInChild([&] {
            orvel::test::limitFileSize(4);
            if (c.folderLocked)
                ::chmod(QFile::encodeName(folder).constData(), 0555);
            orvel::test::FolderPermissionsApply permissions;
            int failure = 0;
            const bool written =
                orvel::writeFileAtomically(path, QByteArray(1000, 'n'), orvel::FileAccess::AsBefore, &failure);
            return QByteArray::number(written ? 0 : failure);
        });
        ::chmod(QFile::encodeName(folder).constData(), 0755);
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->toInt(), c.error);
        EXPECT_EQ(readFile(path), "old bytes");
        EXPECT_EQ(inodeOf(path), inode);
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"doc.txt"});
    }
}

TEST(AtomicFile, ADocumentKeepsItsPermissionsAndANewOneIsShared) {
    orvel::test::ScopedHome home;
    const QString path = home.root() + "/doc.txt";
    ASSERT_TRUE(orvel::writeFileAtomically(path, "new", orvel::FileAccess::AsBefore));
    const mode_t shared = [&] {
        const QString other = home.root() + "/shared.json";
        orvel::writeFileAtomically(other, "x");
        return modeOf(other);
    }();
    EXPECT_EQ(modeOf(path), shared);
    for (const mode_t mode : {mode_t(0600), mode_t(0640), mode_t(0755)}) {
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
        ASSERT_TRUE(orvel::writeFileAtomically(path, "again", orvel::FileAccess::AsBefore));
        EXPECT_EQ(modeOf(path), mode);
        EXPECT_EQ(readFile(path), "again");
    }
}

// What makes a file the file it is, beyond its bytes.
saverule::test::Identity identityOf(const QString& path) {
    return saverule::test::identityOf(QFile::encodeName(path).toStdString());
}

// The two ways a person's document reaches its file: bytes written by this
// process, and a file another program wrote beside it.
const struct DocumentWrite {
    const char* name;
    std::function<int(const QString& path, const QByteArray& bytes)> write;  // the errno, or 0
} kDocumentWrites[] = {
    {"written",
     [](const QString& path, const QByteArray& bytes) {
         int error = 0;
         return orvel::writeFileAtomically(path, bytes, orvel::FileAccess::AsBefore, &error) ? 0 : error;
     }},
    {"moved into place",
     [](const QString& path, const QByteArray& bytes) {
         const QString written = QFileInfo(path).absolutePath() + "/.written.part";
         QFile file(written);
         if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
             return EIO;
         file.close();
         int error = 0;
         if (orvel::moveFileIntoPlace(written, path, orvel::FileAccess::AsBefore, &error))
             return 0;
         QFile::remove(written);  // left to the program that wrote it
         return error;
     }},
};

// A person's document is saved by the save rule, which has its own cases
// (SaveRule/tests): here, that both ways of saving one hand it the file they
// replace, on both of its roads. Renamed over the file, the new one carries
// its attributes and ACL; written into it where another name leads to it,
// both names show the new bytes. Nothing is left beside it.
TEST(AtomicFile, ASaveKeepsTheFilesAttributesAndLinks) {
    orvel::test::ScopedHome home;
    // A user the ACL can name: another where this process may name one.
    const std::string access = saverule::test::accessListGranting(
        saverule::test::mayGiveFilesAway(home.root().toStdString()) ? saverule::test::someoneElse : ::geteuid());
    const struct {
        const char* name;
        mode_t mode;
        bool attributes;
        bool secondLink;
    } cases[] = {
        {"extended attributes and an ACL", 0660, true, false},
        {"a second hard link", 0644, false, true},
    };
    for (const DocumentWrite& write : kDocumentWrites) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(write.name) + ", " + c.name);
            const QString folder = home.root() + "/identity";
            QDir(folder).removeRecursively();
            ASSERT_TRUE(QDir().mkpath(folder));
            const QString path = folder + "/doc.txt";
            ASSERT_TRUE(orvel::writeFileAtomically(path, "old bytes"));
            const QByteArray encoded = QFile::encodeName(path);
            ASSERT_EQ(::chmod(encoded.constData(), c.mode), 0);
            if (c.attributes) {
                ASSERT_EQ(::setxattr(encoded.constData(), "user.note", "kept", 4, 0), 0);
                ASSERT_EQ(::setxattr(encoded.constData(), "system.posix_acl_access", access.data(), access.size(), 0),
                          0);
            }
            if (c.secondLink) {
                ASSERT_EQ(::link(encoded.constData(), QFile::encodeName(home.root() + "/other-name.txt").constData()),
                          0);
            }
            const saverule::test::Identity before = identityOf(path);
            EXPECT_EQ(write.write(path, "new bytes, longer than the old"), 0);
            EXPECT_EQ(readFile(path).toStdString(), "new bytes, longer than the old");
            if (c.secondLink) {
                EXPECT_EQ(readFile(home.root() + "/other-name.txt").toStdString(), "new bytes, longer than the old");
            }
            saverule::test::Identity after = identityOf(path);
            // Only where another name leads to the file must it stay the same inode.
            if (!c.secondLink)
                after.inode = before.inode;
            EXPECT_EQ(after, before);
            EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"doc.txt"});
            QFile::remove(home.root() + "/other-name.txt");
        }
    }
}

// Where the file is kept by writing into it, a write that fails part way
// (a disk that fills) puts the old bytes back: the file is as it was, and
// nothing is left beside it.
TEST(AtomicFile, AFailedWriteIntoTheFileItselfPutsTheOldBytesBack) {
    orvel::test::ScopedHome home;
    const QString folder = home.root() + "/small";
    ASSERT_TRUE(QDir().mkpath(folder));
    const QByteArray old(8 * 1024, 'o');
    const QByteArray longer(32 * 1024, 'n');
    for (const DocumentWrite& write : kDocumentWrites) {
        SCOPED_TRACE(write.name);
        const std::optional<QByteArray> answer = orvel::test::runInChild([&] {
            // 64 KB: room for the new bytes and a copy of the old, not for
            // the file to grow to the new bytes as well.
            if (!orvel::test::mountSmallDisk(folder, 64))
                return QByteArray("no mount");
            const QString path = folder + "/doc.txt";
            if (!orvel::writeFileAtomically(path, old) ||
                ::link(QFile::encodeName(path).constData(), QFile::encodeName(folder + "/other.txt").constData()) != 0)
                return QByteArray("no file");
            const saverule::test::Identity before = identityOf(path);
            const int error = write.write(path, longer);
            QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden);
            return QByteArray::number(error) + (readFile(path) == old ? " old" : " changed") +
                   (identityOf(path) == before ? " same" : " other") + " " + left.join(',').toUtf8();
        });
        ASSERT_TRUE(answer.has_value());
        if (*answer == "no mount") {
            orvel::test::machineAble(false, "a private mount namespace");
            continue;
        }
        EXPECT_EQ(answer->toStdString(), std::to_string(ENOSPC) + " old same doc.txt,other.txt");
    }
}

// What the person reads names the document and the reason in this system's
// words, or in the system's own where we have none.
TEST(AtomicFile, SaveFailureSentencesSayWhy) {
    const struct {
        int error;
        const char* sentence;
    } cases[] = {
        {EACCES, "The file “notes.txt” couldn’t be saved because its folder can’t be written to. Your changes stay in "
                 "this tab."},
        {ENOSPC, "The file “notes.txt” couldn’t be saved because the disk is full. Your changes stay in this tab."},
        {EROFS, "The file “notes.txt” couldn’t be saved because the disk it is on is read-only. Your changes stay in "
                "this tab."},
        {EMFILE, "The file “notes.txt” couldn’t be saved: too many open files. Your changes stay in this tab."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(orvel::saveFailureSentence("notes.txt", c.error), QString::fromUtf8(c.sentence)) << c.error;
}

QByteArray writeSource(const QString& path, qsizetype size, mode_t mode) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char('a' + (i * 7 + i / 4099) % 26);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    file.close();
    ::chmod(QFile::encodeName(path).constData(), mode);
    return bytes;
}

// A copy of any size lands whole, in place of the old file, with the source's
// permissions (less the umask) and nothing left beside it.
TEST(AtomicFile, ACopyReplacesTheFileWithTheWholeSourceAndItsPermissions) {
    orvel::test::ScopedHome home;
    const QString folder = home.root() + "/copies";
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + "/copy.bin";
    ASSERT_TRUE(orvel::writeFileAtomically(path, "old"));
    const mode_t mask = [] {
        const mode_t m = ::umask(022);
        ::umask(m);
        return m;
    }();
    const struct {
        qsizetype size;
        mode_t mode;
    } cases[] = {{0, 0644}, {5, 0600}, {(3 << 20) + 17, 0755}};  // the last one spans several pieces
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const QString source = home.root() + "/source.bin";
        const QByteArray bytes = writeSource(source, c.size, c.mode);
        orvel::CopyFailure failure;
        ASSERT_TRUE(orvel::copyFileAtomically(source, path, &failure)) << failure.error;
        EXPECT_TRUE(readFile(path) == bytes);
        EXPECT_EQ(modeOf(path), c.mode & ~mask);
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"copy.bin"});
        QFile::remove(source);
    }
}

// A copy that fails leaves the old file as it was and nothing beside it, and
// says whether the source could not be read or the copy not be written.
TEST(AtomicFile, AFailedCopyKeepsTheOldFileAndSaysWhichSideFailedAndWhy) {
    orvel::test::ScopedHome home;
    const QString folder = home.root() + "/kept";
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + "/doc.bin";
    ASSERT_TRUE(orvel::writeFileAtomically(path, "old bytes"));
    const ino_t inode = inodeOf(path);
    const QString large = home.root() + "/large.bin";
    writeSource(large, 100000, 0644);
    const QString unreadable = home.root() + "/unreadable.bin";
    writeSource(unreadable, 10, 0);
    const QString fifo = home.root() + "/fifo";
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const struct {
        const char* name;
        QString source;
        bool folderLocked;
        orvel::CopyFailure failure;
    } cases[] = {
        {"a source that is gone", home.root() + "/gone.bin", false, {ENOENT, true}},
        {"a source no one may read", unreadable, false, {EACCES, true}},
        {"a folder", home.root(), false, {EINVAL, true}},
        {"a FIFO, not waited on", fifo, false, {EINVAL, true}},
        {"a file-size limit part way", large, false, {EFBIG, false}},
        {"a folder that takes no new file", large, true, {EACCES, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QByteArray> answer = orvel::test::runInChild([&] {
            orvel::test::limitFileSize(4096);
            if (c.folderLocked)
                ::chmod(QFile::encodeName(folder).constData(), 0555);
            orvel::test::FolderPermissionsApply permissions;
            orvel::CopyFailure failure;
            const bool copied = orvel::copyFileAtomically(c.source, path, &failure);
            return copied ? QByteArray("copied")
                          : QByteArray::number(failure.error) + (failure.readingSource ? " reading" : " writing");
        });
        ::chmod(QFile::encodeName(folder).constData(), 0755);
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(*answer, QByteArray::number(c.failure.error) + (c.failure.readingSource ? " reading" : " writing"));
        EXPECT_EQ(readFile(path), "old bytes");
        EXPECT_EQ(inodeOf(path), inode);
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"doc.bin"});
    }
}

// A file another program wrote beside the target takes its place with the
// permissions asked for; when it cannot, the target is left alone.
TEST(AtomicFile, AWrittenFileMovesIntoPlaceWithThePermissionsAsked) {
    orvel::test::ScopedHome home;
    const QString path = home.root() + "/talk.pdf";
    const QString written = home.root() + "/.talk.pdf.part";
    ASSERT_TRUE(orvel::writeFileAtomically(path, "earlier"));
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    writeSource(written, 10, 0600);
    const QByteArray bytes = readFile(written);
    ASSERT_TRUE(orvel::moveFileIntoPlace(written, path, orvel::FileAccess::AsBefore));
    EXPECT_EQ(readFile(path), bytes);
    EXPECT_EQ(modeOf(path), mode_t(0640));
    EXPECT_FALSE(QFileInfo::exists(written));

    int error = 0;
    EXPECT_FALSE(orvel::moveFileIntoPlace(written, path, orvel::FileAccess::AsBefore, &error));
    EXPECT_EQ(error, ENOENT);
    EXPECT_EQ(readFile(path), bytes);
}

// The end of the sentence that names a failed copy: a write's reason in the
// words of a failed save, a read's in words about the source.
TEST(AtomicFile, CopyFailureReasonsSayWhy) {
    const struct {
        orvel::CopyFailure failure;
        const char* reason;
    } cases[] = {
        {{EFBIG, false}, " because it would be larger than the disk allows for one file"},
        {{ENOSPC, false}, " because the disk is full"},
        {{EACCES, false}, " because its folder can’t be written to"},
        {{EMFILE, false}, ": too many open files"},
        {{ENOENT, true}, " because it is no longer there"},
        {{EACCES, true}, " because it can’t be read"},
        {{EINVAL, true}, " because it can’t be read"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(orvel::copyFailureReason(c.failure), QString::fromUtf8(c.reason))
            << c.failure.error << " " << c.failure.readingSource;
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

// A save is durable once its bytes and then the name in its folder are on
// disk: the file is flushed before the rename (or after the append), and the
// folder after it, in that order.
TEST(AtomicFile, WritesAndAppendsFlushTheFileThenItsFolder) {
    orvel::test::ScopedHome home;
    const QString folder = QFileInfo(home.root()).absoluteFilePath();
    QStringList synced;
    orvel::testhooks::ScopedSyncObserver observer([&](const QString& path) { synced << path; });
    const struct {
        const char* name;
        std::function<bool(const QString&)> write;
    } cases[] = {
        {"replaced.json", [](const QString& path) { return orvel::writeFileAtomically(path, "whole"); }},
        {"private.json", [](const QString& path) { return orvel::writeFileAtomically(path, "x", orvel::FileAccess::Private); }},
        {"new.jsonl", [](const QString& path) { return orvel::appendToFile(path, "first line\n"); }},
        {"new.jsonl", [](const QString& path) { return orvel::appendToFile(path, "second line\n", orvel::FileAccess::Private); }},
        {"copied.json",
         [](const QString& path) { return orvel::copyFileAtomically(QFileInfo(path).absolutePath() + "/replaced.json", path); }},
        {"moved.json",
         [](const QString& path) {
             const QString written = QFileInfo(path).absolutePath() + "/.moved.json.part";
             QFile file(written);
             return file.open(QIODevice::WriteOnly) && file.write("x") == 1 && (file.close(), true) &&
                    orvel::moveFileIntoPlace(written, path, orvel::FileAccess::Shared);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        synced.clear();
        const QString path = folder + u'/' + QString::fromLatin1(c.name);
        ASSERT_TRUE(c.write(path));
        EXPECT_EQ(synced, (QStringList{path, folder}));
    }
    EXPECT_EQ(readFile(folder + "/new.jsonl"), "first line\nsecond line\n");
}

// What a save killed before its rename leaves is removed, and only that: the
// exact ".<target>.XXXXXX" shape for the targets named, never a folder, a link
// or any other file.
TEST(AtomicFile, UnfinishedSavesAreRemovedAndNothingElse) {
    orvel::test::ScopedHome home;
    const QString folder = home.root() + "/saves/";
    QDir().mkpath(folder);
    const QStringList leftovers = {".state.json.Ab3dE9", ".log.txt.000000"};
    const QStringList kept = {"state.json",         ".state.json",        ".state.json.Ab3dE",  ".state.json.Ab3dE9x",
                              ".state.jsonl.Ab3dE9", "..state.json.Ab3dE9", ".other.json.Ab3dE9", ".state.json.Ab-dE9"};
    for (const QString& name : leftovers + kept) {
        QFile file(folder + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("partial");
    }
    QDir().mkpath(folder + ".log.txt.Folder");
    ASSERT_TRUE(QFile::link(folder + "state.json", folder + ".state.json.Link00"));
    orvel::removeUnfinishedSaves(folder, "state\\.json|log\\.txt");
    for (const QString& name : leftovers)
        EXPECT_FALSE(QFileInfo::exists(folder + name)) << name.toStdString();
    for (const QString& name : kept + QStringList{".log.txt.Folder", ".state.json.Link00"})
        EXPECT_TRUE(QFileInfo::exists(folder + name)) << name.toStdString();
}

}  // namespace
