#include "OrvelBramil/WorkspaceTabs/ExplorerRuntime.h"

#include "OrvelBramil/Foundation/SystemPath.h"
#include "OrvelBramil/WorkspaceTabs/ScopedAccess.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace orvel {
namespace {

// Grants every request and keeps the URLs still held. A URL started twice is listed twice and
// needs two stops, while stops counts every call, even for a URL that is not held.
class CountingAccess final : public ScopedAccess {
public:
    QList<QUrl> held;
    int stops = 0;
    bool start(const QUrl& url) override {
        held.push_back(url);
        return true;
    }
    void stop(const QUrl& url) override {
        ++stops;
        held.removeOne(url);
    }
};

class ExplorerRuntimeTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString path(const QString& name) const { return QDir(root()).filePath(name); }
    QString root() const { return QFileInfo(dir.path()).canonicalFilePath(); }
    // A failed assertion here returns from touch() only; the calling test is marked as failed but
    // runs on.
    void touch(const QString& name) { ASSERT_TRUE(QFile(path(name)).open(QIODevice::WriteOnly)); }
    static QStringList names(const ExplorerRuntime& runtime) {
        QStringList result;
        for (const ExplorerEntry& entry : runtime.entries())
            result.push_back(entry.name);
        return result;
    }
    QTemporaryDir dir;
};

TEST_F(ExplorerRuntimeTest, ListsFoldersFirstThenNamesInNaturalOrderWithoutHiddenItems) {
    ASSERT_TRUE(QDir().mkpath(path(".git")));
    touch("b");
    touch("A");
    ASSERT_TRUE(QDir().mkpath(path("z")));
    touch("File10");
    touch("File2");
    touch(".hidden");
    ExplorerRuntime runtime(QUuid::createUuid(), QUrl::fromLocalFile(root()));
    // "z" leads because it is a folder. "A" before "b" before "File2" shows that case is ignored,
    // and "File2" before "File10" that digits compare as numbers; compared as plain text, "File10"
    // would come first. Both dot names are left out, the folder as well as the file.
    EXPECT_EQ(names(runtime), (QStringList{"z", "A", "b", "File2", "File10"}));
    EXPECT_FALSE(runtime.loadError().has_value());
    EXPECT_TRUE(runtime.entries().front().isDirectory);
    EXPECT_TRUE(runtime.entries().back().modified.has_value());
}

TEST_F(ExplorerRuntimeTest, LinksToFoldersAreFoldersAndNoNameFailsTheListing) {
    ASSERT_TRUE(QDir().mkpath(path("real")));
    ASSERT_TRUE(QFile::link(path("real"), path("linked")));
    // Nothing named "nowhere" is created, so this link has no target; it is expected among the
    // files below.
    ASSERT_TRUE(QFile::link(path("nowhere"), path("dangling")));
    touch("plain.txt");
    // A name whose bytes are not UTF-8.
    const QByteArray raw = QFile::encodeName(root()) + "/caf\xE9.txt";
    // The POSIX call takes the bytes as they are, while a QString name would be encoded first. The
    // byte E9 would need continuation bytes after it in UTF-8, and a dot is not one.
    const int fd = ::open(raw.constData(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    ExplorerRuntime runtime(QUuid::createUuid(), QUrl::fromLocalFile(root()));
    ::unlink(raw.constData());
    // The message dereferences the error only when the check fails, which is just when there is
    // one.
    EXPECT_FALSE(runtime.loadError().has_value()) << runtime.loadError()->toStdString();
    // The file with the raw name is already deleted here and still listed, so entries() returns
    // what the constructor read. The link to a folder sorts with the folders.
    EXPECT_EQ(names(runtime), (QStringList{"linked", "real", pathFromSystem("caf\xE9.txt"), "dangling", "plain.txt"}));
    EXPECT_TRUE(runtime.entries().at(0).isDirectory);
    EXPECT_FALSE(runtime.entries().at(3).isDirectory);
}

TEST_F(ExplorerRuntimeTest, GoBackAndTheSameFolder) {
    ASSERT_TRUE(QDir().mkpath(path("B")));
    touch("f");
    ExplorerRuntime runtime(QUuid::createUuid(), QUrl::fromLocalFile(root()));
    runtime.setSelection(path("f"));
    // "/./" names the folder already shown. Going there is no move, so neither the history nor the
    // selection changes.
    runtime.go(QUrl::fromLocalFile(root() + "/./"));
    EXPECT_TRUE(runtime.history().isEmpty());
    EXPECT_EQ(runtime.selection(), path("f"));

    runtime.go(QUrl::fromLocalFile(path("B")));
    EXPECT_EQ(runtime.cwd(), QUrl::fromLocalFile(path("B")));
    EXPECT_EQ(runtime.history().size(), 1);
    // A real move drops the selection, whose path belongs to the folder just left.
    EXPECT_FALSE(runtime.selection().has_value());
    runtime.goBack();
    EXPECT_EQ(runtime.cwd(), QUrl::fromLocalFile(root()));
    EXPECT_TRUE(runtime.history().isEmpty());
    // With an empty history, going back does nothing.
    runtime.goBack();
    EXPECT_EQ(runtime.cwd(), QUrl::fromLocalFile(root()));
}

TEST_F(ExplorerRuntimeTest, MissingAndUnreadableFoldersFailTheListing) {
    ExplorerRuntime runtime(QUuid::createUuid(), QUrl::fromLocalFile(root()));
    // A folder that cannot be listed still becomes the current one and adds to the history, so
    // goBack() can leave it and clear the error.
    runtime.go(QUrl::fromLocalFile(path("missing")));
    EXPECT_TRUE(runtime.entries().isEmpty());
    EXPECT_EQ(runtime.loadError(), QStringLiteral("The folder “missing” doesn’t exist."));
    EXPECT_EQ(runtime.history().size(), 1);
    runtime.goBack();
    EXPECT_FALSE(runtime.loadError().has_value());
    // Root may read a folder whatever its permissions, so the check would fail for that user.
    if (::geteuid() != 0) {
        ASSERT_TRUE(QDir().mkpath(path("locked")));
        QFile::setPermissions(path("locked"), QFile::Permissions());
        runtime.go(QUrl::fromLocalFile(path("locked")));
        EXPECT_TRUE(runtime.loadError().has_value());
        // Gives the owner access again before the temporary folder is removed. The EXPECT above
        // does not return, so this runs even if it fails.
        QFile::setPermissions(path("locked"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

TEST_F(ExplorerRuntimeTest, ChooseFolderMovesTheAccessAndEmptiesHistory) {
    ASSERT_TRUE(QDir().mkpath(path("one")));
    ASSERT_TRUE(QDir().mkpath(path("two")));
    CountingAccess access;
    ExplorerRuntime runtime(QUuid::createUuid(), QUrl::fromLocalFile(root()), &access);
    runtime.go(QUrl::fromLocalFile(path("one")));
    // The folder is already current, yet choosing it empties the history and starts an access,
    // which go() had not done.
    runtime.chooseFolder(QUrl::fromLocalFile(path("one")));
    EXPECT_TRUE(runtime.history().isEmpty());
    runtime.chooseFolder(QUrl::fromLocalFile(path("two")));
    EXPECT_EQ(access.held, (QList<QUrl>{QUrl::fromLocalFile(path("two"))}));
    runtime.releaseAccess();
    runtime.releaseAccess();
    EXPECT_TRUE(access.held.isEmpty());
    // One stop came from moving from "one" to "two" and one from the first release; the second
    // release found nothing to stop.
    EXPECT_EQ(access.stops, 2);
}

}  // namespace
}  // namespace orvel
