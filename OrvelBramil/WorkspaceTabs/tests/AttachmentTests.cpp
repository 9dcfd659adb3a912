/*
 * Exercises storing dropped files beside a Markdown document and finding stored pictures again
 * through their links. The fixture gives each test two fresh temporary folders, one for the
 * document and its _attachments folder, one for the items to drop. A test makes a source, drops it
 * by URL, then compares the returned links and note with what is on disk. The failure tests also
 * compare folder listings, so leftovers show up as well as lost content. The document itself is
 * never created; only its path is passed.
 */
#include "OrvelBramil/WorkspaceTabs/AttachmentStore.h"
#include "OrvelBramil/WorkspaceTabs/RelativeMarkdownImageProvider.h"

#include "OrvelBramil/Foundation/AtomicFile.h"
#include "OrvelBramil/Foundation/tests/FailingWrites.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>

#include "QtPrinters.h"
#include "TestEnvironment.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace orvel {
namespace {

class AttachmentTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on paths
        // in a folder that was not made.
        ASSERT_TRUE(docs.isValid());
        ASSERT_TRUE(sources.isValid());
    }
    // Overwrites a source of the same name, as WriteOnly truncates. The file is closed on return,
    // so its bytes are flushed before the caller drops the path.
    QString source(const QString& name, const QByteArray& bytes = "data") {
        const QString path = QDir(sources.path()).filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // Writes a real, decodable image, which the tests that expect a picture back from the provider
    // need.
    QString png(const QString& name) {
        const QString path = QDir(sources.path()).filePath(name);
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::red);
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }
    QString document() const { return QDir(docs.path()).filePath(QStringLiteral("doc.md")); }
    QString attachment(const QString& name) const { return QDir(docs.path()).filePath("_attachments/" + name); }
    // An unopenable file gives the marker "<missing>", so it cannot be mistaken for an empty one
    // in a comparison.
    static QByteArray contents(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // A file or folder made at `path`: a folder holds "a.txt" and the folder
    // "inner" with "b.txt", b.txt holding `bytes`.
    static void make(const QString& path, bool folder, const QByteArray& bytes) {
        const auto put = [](const QString& file, const QByteArray& data) {
            QFile out(file);
            EXPECT_TRUE(out.open(QIODevice::WriteOnly)) << file.toStdString();
            out.write(data);
        };
        if (!folder)
            return put(path, bytes);
        // ASSERT_TRUE needs a function that returns void, and on failure it leaves only this
        // helper: the calling test runs on.
        ASSERT_TRUE(QDir().mkpath(path + "/inner"));
        put(path + "/a.txt", "a");
        // Only the nested file takes `bytes`, so with large content a folder's copy meets the size
        // limit inside "inner", while a.txt with its single byte fits.
        put(path + "/inner/b.txt", bytes);
    }
    // Every file and folder under `path` (or the file itself) with what each holds.
    static QStringList tree(const QString& path) {
        // A lone file gives one entry, its content without a name; a folder gives name=content
        // entries. A folder made with "older" yields "a.txt=a", "inner/b.txt=older" and "inner=/",
        // so a file standing where that folder was cannot compare equal. Contents count by their
        // first 40 bytes.
        if (!QFileInfo(path).isDir())
            return {QString::fromLatin1(contents(path).left(40))};
        QStringList out;
        QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString entry = it.next();
            out << QDir(path).relativeFilePath(entry) + u'=' +
                       (QFileInfo(entry).isDir() ? QStringLiteral("/") : QString::fromLatin1(contents(entry).left(40)));
        }
        // QDirIterator promises no order, so the entries are sorted to make two trees comparable.
        out.sort();
        return out;
    }
    // Hidden entries are listed too, so a temporary file left beside the stored items would show.
    // Names come sorted, and a missing folder gives an empty list.
    QStringList attachments() const {
        return QDir(docs.path() + "/_attachments").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    // Both folders are deleted with their contents when the fixture is destroyed.
    QTemporaryDir docs;
    QTemporaryDir sources;
};

TEST_F(AttachmentTest, DroppedFilesAreCopiedAndLinked) {
    const AttachmentDrop drop =
        storeDroppedFiles(QUrl::fromLocalFile(document()), {DroppedFile(QUrl::fromLocalFile(png("photo.png"))),
                                                            DroppedFile(QUrl::fromLocalFile(source("notes.pdf")))});
    // A picture becomes an image link without alt text, another file a link showing its name, one
    // per line in the order dropped.
    EXPECT_EQ(drop.links, QStringLiteral("![](_attachments/photo.png)\n[notes.pdf](_attachments/notes.pdf)"));
    EXPECT_FALSE(drop.note.has_value());
    EXPECT_TRUE(QFile::exists(attachment("photo.png")));
    EXPECT_EQ(contents(attachment("notes.pdf")), QByteArray("data"));
}

TEST_F(AttachmentTest, NamesAreEncodedInLinksAndFoundAgainByTheImageProvider) {
    const AttachmentDrop drop =
        storeDroppedFiles(QUrl::fromLocalFile(document()), {DroppedFile(QUrl::fromLocalFile(png("my file (1).png")))});
    // Left raw, the space would end the link's target and the parentheses could be taken for the
    // link's own.
    ASSERT_EQ(drop.links, QStringLiteral("![](_attachments/my%20file%20%281%29.png)"));
    const RelativeMarkdownImageProvider provider(QUrl::fromLocalFile(docs.path()));
    // The provider has to undo the encoding, since the file on disk is called "my file (1).png".
    EXPECT_TRUE(provider.image(QStringLiteral("_attachments/my%20file%20%281%29.png")).has_value());
    const DroppedFile bracketed(QUrl::fromLocalFile(source("a[1].txt")));
    // The name is escaped in two ways: backslashes in the visible text, where a bracket could
    // close the label, and percent codes in the target.
    EXPECT_EQ(bracketed.markdownLink("_attachments/a[1].txt"), QStringLiteral("[a\\[1\\].txt](_attachments/a%5B1%5D.txt)"));
}

TEST_F(AttachmentTest, ReplacingKeepsTheOlderItemUntilTheCopyIsWholeAndNeverDeletesItself) {
    const QUrl doc = QUrl::fromLocalFile(document());
    storeDroppedFiles(doc, {DroppedFile(QUrl::fromLocalFile(source("a.txt", "old")))});
    // source() rewrites the same path, so this second drop meets an item already stored under its
    // name.
    storeDroppedFiles(doc, {DroppedFile(QUrl::fromLocalFile(source("a.txt", "new")))});
    EXPECT_EQ(contents(attachment("a.txt")), QByteArray("new"));

    // Dropping the stored file itself links it and leaves it alone.
    const AttachmentDrop self = storeDroppedFiles(doc, {DroppedFile(QUrl::fromLocalFile(attachment("a.txt")))});
    EXPECT_EQ(self.links, QStringLiteral("[a.txt](_attachments/a.txt)"));
    EXPECT_EQ(contents(attachment("a.txt")), QByteArray("new"));

    // A source that cannot be read fails alone; the older item survives.
    const AttachmentDrop failed = storeDroppedFiles(
        doc, {DroppedFile(QUrl::fromLocalFile(QDir(sources.path()).filePath("a.txt.gone")), QStringLiteral("text/plain"),
                          QStringLiteral("a.txt")),
              DroppedFile(QUrl::fromLocalFile(source("b.txt")))});
    // The missing path ends in a.txt.gone, but the item is dropped under the name a.txt, which is
    // what puts the stored a.txt at stake.
    EXPECT_EQ(failed.note, QStringLiteral("Couldn’t store a.txt because it is no longer there."));
    EXPECT_EQ(failed.links, QStringLiteral("[b.txt](_attachments/b.txt)"));
    EXPECT_EQ(contents(attachment("a.txt")), QByteArray("new"));
    // Just a.txt and b.txt: hidden files are counted, so a partial copy left behind would make it
    // 3.
    EXPECT_EQ(QDir(docs.path() + "/_attachments").entryList(QDir::Files | QDir::Hidden).size(), 2);
}

// A copy that cannot be written whole (here a file-size limit, as a full disk
// would) keeps the older item as it was, leaves nothing half written beside it
// and names the file; the same drop without the limit replaces it whole. Files and
// folders, over files and folders.
TEST_F(AttachmentTest, ACopyThatFailsKeepsTheOlderItemLeavesNothingAndNamesTheFile) {
    const QUrl doc = QUrl::fromLocalFile(document());
    // Far above the 4096 bytes allowed in the child below, so the copy cannot be finished there.
    const QByteArray large(100000, 'n');
    const struct {
        const char* name;
        bool folder;       // what is dropped
        bool overFolder;   // what it replaces
    } cases[] = {
        {"file over a file", false, false},
        {"folder over a folder", true, true},
        {"file over a folder", false, true},
        {"folder over a file", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString stored = attachment("item");
        // The round before may have left a file or a folder here. Each of the two removals deals
        // with one kind, so both are needed.
        QDir(stored).removeRecursively();
        QFile::remove(stored);
        // Storing a throwaway file and deleting it leaves an empty _attachments folder. make()
        // relies on that when the older item is a file, because opening a file does not create its
        // parent.
        storeDroppedFiles(doc, {DroppedFile(QUrl::fromLocalFile(source("seed")))});
        QFile::remove(attachment("seed"));
        make(stored, c.overFolder, "older");
        const QStringList older = tree(stored);
        const QString dropped = QDir(sources.path()).filePath("item");
        QDir(dropped).removeRecursively();
        QFile::remove(dropped);
        make(dropped, c.folder, large);

        // The limit is set inside the child, which leaves this process free to repeat the drop
        // without it below. The note travels back as bytes: an empty array means the drop reported
        // no failure, and no value at all stops the test.
        const std::optional<QByteArray> note = test::runInChild([&] {
            test::limitFileSize(4096);
            return storeDroppedFiles(doc, {DroppedFile(QUrl::fromLocalFile(dropped))}).note.value_or("").toUtf8();
        });
        ASSERT_TRUE(note.has_value());
        EXPECT_EQ(QString::fromUtf8(*note),
                  QStringLiteral("Couldn’t store item because it would be larger than the disk allows for one file."));
        // The child worked on the same folders on disk, so what it did or left can be checked from
        // here.
        EXPECT_EQ(tree(stored), older);
        EXPECT_EQ(attachments(), QStringList{"item"});

        const AttachmentDrop drop = storeDroppedFiles(doc, {DroppedFile(QUrl::fromLocalFile(dropped))});
        // The streamed note is evaluated only when the expectation fails, which is when there is a
        // note to dereference.
        EXPECT_FALSE(drop.note.has_value()) << drop.note->toStdString();
        EXPECT_EQ(tree(stored), tree(dropped));
        EXPECT_EQ(attachments(), QStringList{"item"});
    }
}

// A stored copy is on disk, file then folder, before its link is handed out.
TEST_F(AttachmentTest, AStoredCopyReachesTheDiskBeforeItIsLinked) {
    const QUrl doc = QUrl::fromLocalFile(document());
    // This drop creates _attachments before the observer is in place, so the list below holds the
    // syncs of the second drop alone.
    storeDroppedFiles(doc, {DroppedFile(QUrl::fromLocalFile(source("first.txt")))});
    const QString folder = QFileInfo(attachment("first.txt")).absolutePath();
    QStringList synced;
    // The observer's callback writes to synced by reference, so the list is declared first and
    // outlives it.
    testhooks::ScopedSyncObserver observer([&](const QString& path) { synced << path; });
    storeDroppedFiles(doc, {DroppedFile(QUrl::fromLocalFile(source("notes.pdf")))});
    // The order is the point: were the folder synced first, a crash in between could leave a name
    // on disk for a file whose bytes never got there.
    EXPECT_EQ(synced, (QStringList{attachment("notes.pdf"), folder}));

    synced.clear();
    make(QDir(sources.path()).filePath("pictures"), true, "b");
    storeDroppedFiles(doc, {DroppedFile(QUrl::fromLocalFile(QDir(sources.path()).filePath("pictures")))});
    // Fatal, because last() must not be called on an empty list.
    ASSERT_FALSE(synced.isEmpty());
    // For a folder the order of the inner syncs is left open; the attachments folder has to come
    // last and the nested file exactly once.
    EXPECT_EQ(synced.last(), folder);
    EXPECT_EQ(synced.filter(QStringLiteral("/b.txt")).size(), 1) << synced.join(u' ').toStdString();
    EXPECT_EQ(tree(attachment("pictures")), tree(QDir(sources.path()).filePath("pictures")));
}

// What a drop refuses, it refuses in words: what the item is when it is no
// file or folder (or holds such a thing), and the bound it would pass. The
// items before it in the drop are stored, and nothing of it is.
TEST_F(AttachmentTest, ARefusedItemSaysWhyAndLeavesNothingBehind) {
    const QUrl doc = QUrl::fromLocalFile(document());
    const QDir from(sources.path());
    // Sets a length without writing data, so a file of over 4 GiB takes hardly any space where the
    // file system supports sparse files.
    const auto sparse = [&](const QString& name, qint64 size) {
        QFile file(from.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(size));
        return from.filePath(name);
    };
    // Nothing ever writes to these pipes. A plain blocking open for reading would hang the test,
    // so a pipe has to be recognised by its type.
    const auto fifo = [&](const QString& path) {
        EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        return path;
    };
    ASSERT_TRUE(from.mkpath("piped/inner"));
    fifo(from.filePath("piped/inner/pipe"));
    ASSERT_TRUE(from.mkpath("linked"));
    // The link leads to the folder with the pipe in it, yet the expected note names the link
    // itself, not what lies behind it.
    ASSERT_TRUE(QFile::link(from.filePath("piped"), from.filePath("linked/up")));
    QString deep = from.filePath("deep");
    // The bound is included, so the loop runs once more than it: with 64, it adds 65 levels below
    // "deep".
    for (int level = 0; level <= maxDroppedFolderDepth; ++level)
        deep += QStringLiteral("/d");
    ASSERT_TRUE(QDir().mkpath(deep));
    ASSERT_TRUE(from.mkpath("crowded"));
    // The files alone only reach the bound. The folder holding them counts as well: 10,000 files
    // and 1 folder make 10,001 entries.
    for (qsizetype i = 0; i < maxDroppedEntries; ++i)
        QFile(from.filePath(QStringLiteral("crowded/%1").arg(i))).open(QIODevice::WriteOnly);
    // The first case creates the pipe "fifo" while the table is built; the last case only names
    // its path, since a second mkfifo there would fail.
    const struct {
        const char* name;
        QList<QString> dropped;
        const char* note;
        QStringList stored;
    } cases[] = {
        {"a FIFO", {fifo(from.filePath("fifo"))}, "Couldn’t store fifo because it is a pipe, not a file.", {}},
        {"a device", {QStringLiteral("/dev/null")}, "Couldn’t store null because it is a device, not a file.", {}},
        {"a folder holding a FIFO", {from.filePath("piped")},
         "Couldn’t store piped because “inner/pipe” in it is a pipe, not a file.", {}},
        {"a folder holding a link to a folder", {from.filePath("linked")},
         "Couldn’t store linked because “up” in it is a link to a folder.", {}},
        {"a file past the bound", {sparse("huge.img", maxDroppedBytes + 1)},
         "Couldn’t store huge.img because this drop holds more than 4 GiB, the most one drop stores.", {}},
        {"the drop past the bound",
         {sparse("first.img", maxDroppedBytes / 2), sparse("second.img", maxDroppedBytes / 2),
          sparse("third.img", 1)},
         "Couldn’t store third.img because this drop holds more than 4 GiB, the most one drop stores.",
         {"first.img", "second.img"}},
        {"a folder of too many files", {from.filePath("crowded")},
         "Couldn’t store crowded because this drop holds more than 10,000 files and folders, the most one drop "
         "stores.",
         {}},
        {"folders too deep", {from.filePath("deep")}, "Couldn’t store deep because its folders lie more than 64 deep.", {}},
        {"many refused", {from.filePath("fifo"), QStringLiteral("/dev/null"), from.filePath("piped"), from.filePath("linked")},
         "Couldn’t store fifo because it is a pipe, not a file. Couldn’t store null because it is a device, not a "
         "file. 2 more couldn’t be stored either.",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without the folder, so the listing shows this case's items alone.
        QDir(docs.path() + "/_attachments").removeRecursively();
        QList<DroppedFile> files;
        for (const QString& path : c.dropped)
            files.append(DroppedFile(QUrl::fromLocalFile(path)));
        const AttachmentDrop drop = storeDroppedFiles(doc, files);
        // With several refusals the note spells out the first two and counts the rest: four
        // refused items end in "2 more".
        EXPECT_EQ(drop.note.value_or(QString()).toStdString(), c.note);
        // Two files of 2 GiB fill the 4 GiB exactly and are stored; third.img is refused for its
        // single byte. Reaching the bound is allowed, passing it is not.
        EXPECT_EQ(attachments(), c.stored);
        EXPECT_EQ(drop.links.has_value(), !c.stored.isEmpty());
    }
}

// A cancelled drop stores nothing more and answers no one; one in the
// background answers on the main thread, unless what it answers is gone.
TEST_F(AttachmentTest, DropsInTheBackgroundAnswerTheirContextUnlessItOrTheDropIsGone) {
    const QUrl doc = QUrl::fromLocalFile(document());
    const std::atomic<bool> cancelled{true};
    const AttachmentDrop none = storeDroppedFiles(doc, {DroppedFile(QUrl::fromLocalFile(source("a.txt")))}, &cancelled);
    EXPECT_FALSE(none.links.has_value());
    // Cancelling is no failure to report, so there is no note either.
    EXPECT_FALSE(none.note.has_value());
    EXPECT_TRUE(attachments().isEmpty());

    QObject context;
    std::optional<AttachmentDrop> answered;
    const QThread* answeredOn = nullptr;
    storeDroppedFilesInBackground(doc, {DroppedFile(QUrl::fromLocalFile(source("b.txt")))}, &context,
                                  [&](const AttachmentDrop& drop) {
                                      answered = drop;
                                      answeredOn = QThread::currentThread();
                                  });
    // Fatal, because answered is dereferenced next.
    ASSERT_TRUE(test::waitFor([&] { return answered.has_value(); }, 30'000));
    EXPECT_EQ(answered->links, QStringLiteral("[b.txt](_attachments/b.txt)"));
    // The callback runs on the thread that waits, so the plain variables it writes need no lock.
    EXPECT_EQ(answeredOn, QThread::currentThread());

    bool late = false;
    auto gone = std::make_unique<QObject>();
    storeDroppedFilesInBackground(doc, {DroppedFile(QUrl::fromLocalFile(source("c.txt")))}, gone.get(),
                                  [&](const AttachmentDrop&) { late = true; });
    // No events are processed between starting the drop and this line, so the context is gone
    // before an answer could reach this thread.
    gone.reset();
    // The copy goes ahead without its context, and the file appearing shows how far the background
    // work has come.
    ASSERT_TRUE(test::waitFor([&] { return attachments().contains("c.txt"); }, 30'000));
    // Lets an answer that is already queued arrive, so that it would set late.
    QCoreApplication::processEvents();
    EXPECT_FALSE(late);
}

TEST_F(AttachmentTest, UntitledDocumentsAndUncreatableFoldersStoreNothing) {
    const AttachmentDrop untitled = storeDroppedFiles(std::nullopt, {DroppedFile(QUrl::fromLocalFile(source("x")))});
    EXPECT_EQ(untitled.note, QStringLiteral("Save this Markdown file before dropping attachments."));
    EXPECT_FALSE(untitled.links.has_value());
    // An ordinary file takes the name _attachments, so a folder of that name cannot be made.
    QFile blocker(QDir(docs.path()).filePath("_attachments"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const AttachmentDrop blocked =
        storeDroppedFiles(QUrl::fromLocalFile(document()), {DroppedFile(QUrl::fromLocalFile(source("x")))});
    EXPECT_EQ(blocked.note, QStringLiteral("Couldn’t create _attachments folder."));
}

TEST_F(AttachmentTest, ImageLookupRules) {
    const QString image = png("pic.png");
    const RelativeMarkdownImageProvider saved(QUrl::fromLocalFile(sources.path()));
    const RelativeMarkdownImageProvider untitled(std::nullopt);
    // The scheme is recognised in capitals too, and a web address gives no local path.
    EXPECT_FALSE(saved.imagePath(QStringLiteral("HTTPS://example.com/pic.png")));
    EXPECT_FALSE(saved.imagePath(QStringLiteral("http://example.com/pic.png")));
    EXPECT_FALSE(saved.imagePath(QStringLiteral("   ")));
    EXPECT_EQ(saved.imagePath(QUrl::fromLocalFile(image).toString(QUrl::FullyEncoded)).value_or("<none>"), image);
    EXPECT_TRUE(saved.image(QUrl::fromLocalFile(image).toString(QUrl::FullyEncoded)).has_value());
    // An absolute path needs no base folder, so it works without a saved document; the relative
    // pic.png below does not.
    EXPECT_TRUE(untitled.image(image).has_value());
    EXPECT_TRUE(saved.image(QStringLiteral("pic.png")).has_value());
    EXPECT_FALSE(untitled.imagePath(QStringLiteral("pic.png")));
    // imagePath() does not require the file to exist: this text is taken as a relative name and
    // joined to the folder.
    EXPECT_EQ(saved.imagePath(QStringLiteral("data:image/png;base64,AAAA")),
              QDir(sources.path()).filePath(QStringLiteral("data:image/png;base64,AAAA")));
    // The folder, and the generation of the pictures read beside the main thread.
    EXPECT_EQ(untitled.fingerprint().toList().value(0).typeId(), QMetaType::QString);
    // An empty string alone would prove little: value(0) of an empty list is an invalid QVariant,
    // which also converts to one. Hence the type check before it.
    EXPECT_EQ(untitled.fingerprint().toList().value(0).toString(), QString());
    EXPECT_EQ(saved.fingerprint().toList().value(0).toString(), sources.path());
    // With the generation included, two fingerprints of the same folder differ once the cache's
    // generation has changed.
    EXPECT_EQ(saved.fingerprint().toList().value(1), NamedPictureCache::shared().generation());
}

}  // namespace
}  // namespace orvel
