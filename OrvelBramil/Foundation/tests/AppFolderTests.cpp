/*
 * Checks where the application's files live on disk and what start-up does to that folder:
 * creating it, moving an older folder in, and sweeping out unfinished saves. Each test makes a
 * ScopedHome before anything else, because the expected paths are built from its data home. Files
 * are then planted with writeFile, the function under test runs, and the result is read back from
 * disk.
 */
#include "OrvelBramil/Foundation/AppFolder.h"
#include "OrvelBramil/Foundation/Uuid.h"

#include "TestEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Parent folders are made first, since QFile won't create them. The ASSERT leaves only this
// helper, so a test that calls it carries on after a failed open.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A missing file and an empty one both give an empty array, so the tests compare against contents
// that aren't empty.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(AppFolder, PathsLiveUnderTheXdgDataHome) {
    orvel::test::ScopedHome home;
    // File names carry the id in upper case without braces, whereas QUuid::toString() by default
    // gives lower case with braces.
    const QUuid id = *orvel::parseUuid(u"3F2B8C1A-7D4E-4A9B-8C6D-1E2F3A4B5C6D");
    const QString app = home.dataHome() + "/Orvel Bramil";
    EXPECT_EQ(orvel::appSupportDirectory(), app);
    EXPECT_EQ(orvel::threadsIndexURL(), app + "/threads/index.json");
    EXPECT_EQ(orvel::threadFileURL(id), app + "/threads/3F2B8C1A-7D4E-4A9B-8C6D-1E2F3A4B5C6D.jsonl");
    EXPECT_EQ(orvel::draftTextURL(id), app + "/drafts/3F2B8C1A-7D4E-4A9B-8C6D-1E2F3A4B5C6D.txt");
    EXPECT_EQ(orvel::draftSpreadsheetURL(id), app + "/drafts/3F2B8C1A-7D4E-4A9B-8C6D-1E2F3A4B5C6D.xlsx");
    EXPECT_EQ(orvel::workspaceSnapshotURL(), app + "/workspace.json");
    EXPECT_EQ(orvel::authSessionURL(), app + "/auth-session.json");
    // A path function that created the folder would make both folders exist, and the legacy one
    // would then no longer move in.
    EXPECT_FALSE(QFileInfo::exists(app)) << "computing paths must not create anything";
}

TEST(AppFolder, EnsureCreatesFoldersWhenNeitherExists) {
    orvel::test::ScopedHome home;
    orvel::ensureAppSupportDirectories();
    EXPECT_TRUE(QFileInfo(orvel::threadsDirectory()).isDir());
    EXPECT_TRUE(QFileInfo(orvel::draftsDirectory()).isDir());
    orvel::ensureAppSupportDirectories();  // a second call changes nothing
    EXPECT_TRUE(QFileInfo(orvel::threadsDirectory()).isDir());
}

TEST(AppFolder, LegacyFolderMovesInWithItsContentsWhenAlone) {
    orvel::test::ScopedHome home;
    const QString legacy = home.dataHome() + "/Orvel Computer";
    writeFile(legacy + "/threads/index.json", "[]");
    writeFile(legacy + "/workspace.json", "{}");
    orvel::ensureAppSupportDirectories();
    EXPECT_FALSE(QFileInfo::exists(legacy));
    EXPECT_EQ(readFile(orvel::threadsIndexURL()), "[]");
    EXPECT_EQ(readFile(orvel::workspaceSnapshotURL()), "{}");
    // The legacy folder had no drafts folder, so this one must be created in addition to the move.
    EXPECT_TRUE(QFileInfo(orvel::draftsDirectory()).isDir());
}

TEST(AppFolder, LegacyFolderStaysWhenBothExist) {
    orvel::test::ScopedHome home;
    const QString legacy = home.dataHome() + "/Orvel Computer";
    writeFile(legacy + "/workspace.json", "old");
    // Writing this file also creates the new folder, which sets up the case where both exist. The
    // differing contents would reveal an overwrite in either direction.
    writeFile(orvel::workspaceSnapshotURL(), "new");
    orvel::ensureAppSupportDirectories();
    EXPECT_EQ(readFile(legacy + "/workspace.json"), "old");
    EXPECT_EQ(readFile(orvel::workspaceSnapshotURL()), "new");
}

// At start every save a killed process left unfinished is removed, whichever
// store it belonged to: the workspace, the session, the threads or a draft.
TEST(AppFolder, UnfinishedSavesOfEveryStoreAreRemoved) {
    orvel::test::ScopedHome home;
    orvel::ensureAppSupportDirectories();
    const QString app = orvel::appSupportDirectory() + u'/';
    const QString id = QStringLiteral("3F2B8C1A-7D4E-4A9B-8C6D-1E2F3A4B5C6D");
    // The shape is a dot, the target's name, a dot and six letters or digits.
    // "..examples-seeded.QQQQQQ" has two dots because its target's name itself starts with one.
    const QStringList leftovers = {
        app + ".workspace.json.Ab3dE9",
        app + ".auth-session.json.q1W2e3",
        app + "threads/.index.json.x1Y2z3",
        app + "threads/." + id + ".jsonl.Ab3dE9",
        app + "threads/..examples-seeded.QQQQQQ",
        app + "drafts/." + id + ".txt.Zz9Zz9",
        app + "drafts/." + id + ".xlsx.aB1cD2",
    };
    // Each name misses in one way: a finished file, a suffix of seven characters, a name no store
    // uses, an id in lower case, an extension drafts don't have, and no leading dot or suffix.
    const QStringList kept = {
        app + "workspace.json",
        app + ".workspace.json.toolong",
        app + ".notes.json.Ab3dE9",
        app + "threads/." + id.toLower() + ".jsonl.Ab3dE9",
        app + "drafts/." + id + ".pdf.Ab3dE9",
        app + "drafts/" + id + ".txt",
    };
    // All files hold the same bytes, so only the name can decide which ones go.
    for (const QString& path : leftovers + kept)
        writeFile(path, "partial");
    orvel::removeUnfinishedAppSaves();
    for (const QString& path : leftovers)
        EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
    for (const QString& path : kept)
        EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
}

}  // namespace
