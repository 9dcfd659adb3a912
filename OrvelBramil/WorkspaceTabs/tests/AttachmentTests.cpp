#include "OrvelBramil/WorkspaceTabs/AttachmentStore.h"
#include "OrvelBramil/WorkspaceTabs/RelativeMarkdownImageProvider.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace orvel {
namespace {

class AttachmentTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(docs.isValid());
        ASSERT_TRUE(sources.isValid());
    }
    QString source(const QString& name, const QByteArray& bytes = "data") {
        const QString path = QDir(sources.path()).filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    QString png(const QString& name) {
        const QString path = QDir(sources.path()).filePath(name);
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::red);
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }
    QString document() const { return QDir(docs.path()).filePath(QStringLiteral("doc.md")); }
    QString attachment(const QString& name) const { return QDir(docs.path()).filePath("_attachments/" + name); }
    static QByteArray contents(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    QTemporaryDir docs;
    QTemporaryDir sources;
};

TEST_F(AttachmentTest, DroppedFilesAreCopiedAndLinked) {
    const AttachmentDrop drop =
        storeDroppedFiles(QUrl::fromLocalFile(document()), {DroppedFile(QUrl::fromLocalFile(png("photo.png"))),
                                                            DroppedFile(QUrl::fromLocalFile(source("notes.pdf")))});
    EXPECT_EQ(drop.links, QStringLiteral("![](_attachments/photo.png)\n[notes.pdf](_attachments/notes.pdf)"));
    EXPECT_FALSE(drop.note.has_value());
    EXPECT_TRUE(QFile::exists(attachment("photo.png")));
    EXPECT_EQ(contents(attachment("notes.pdf")), QByteArray("data"));
}

TEST_F(AttachmentTest, NamesAreEncodedInLinksAndFoundAgainByTheImageProvider) {
    const AttachmentDrop drop =
        storeDroppedFiles(QUrl::fromLocalFile(document()), {DroppedFile(QUrl::fromLocalFile(png("my file (1).png")))});
    ASSERT_EQ(drop.links, QStringLiteral("![](_attachments/my%20file%20%281%29.png)"));
    const RelativeMarkdownImageProvider provider(QUrl::fromLocalFile(docs.path()));
    EXPECT_TRUE(provider.image(QStringLiteral("_attachments/my%20file%20%281%29.png")).has_value());
    const DroppedFile bracketed(QUrl::fromLocalFile(source("a[1].txt")));
    EXPECT_EQ(bracketed.markdownLink("_attachments/a[1].txt"), QStringLiteral("[a\\[1\\].txt](_attachments/a%5B1%5D.txt)"));
}

TEST_F(AttachmentTest, ReplacingKeepsTheOlderItemUntilTheCopyIsWholeAndNeverDeletesItself) {
    const QUrl doc = QUrl::fromLocalFile(document());
    storeDroppedFiles(doc, {DroppedFile(QUrl::fromLocalFile(source("a.txt", "old")))});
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
    EXPECT_EQ(failed.note, QStringLiteral("Couldn’t store a.txt."));
    EXPECT_EQ(failed.links, QStringLiteral("[b.txt](_attachments/b.txt)"));
    EXPECT_EQ(contents(attachment("a.txt")), QByteArray("new"));
    EXPECT_EQ(QDir(docs.path() + "/_attachments").entryList(QDir::Files | QDir::Hidden).size(), 2);
}

TEST_F(AttachmentTest, UntitledDocumentsAndUncreatableFoldersStoreNothing) {
    const AttachmentDrop untitled = storeDroppedFiles(std::nullopt, {DroppedFile(QUrl::fromLocalFile(source("x")))});
    EXPECT_EQ(untitled.note, QStringLiteral("Save this Markdown file before dropping attachments."));
    EXPECT_FALSE(untitled.links.has_value());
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
    EXPECT_FALSE(saved.imagePath(QStringLiteral("HTTPS://example.com/pic.png")));
    EXPECT_FALSE(saved.imagePath(QStringLiteral("http://example.com/pic.png")));
    EXPECT_FALSE(saved.imagePath(QStringLiteral("   ")));
    EXPECT_EQ(saved.imagePath(QUrl::fromLocalFile(image).toString(QUrl::FullyEncoded)).value_or("<none>"), image);
    EXPECT_TRUE(saved.image(QUrl::fromLocalFile(image).toString(QUrl::FullyEncoded)).has_value());
    EXPECT_TRUE(untitled.image(image).has_value());
    EXPECT_TRUE(saved.image(QStringLiteral("pic.png")).has_value());
    EXPECT_FALSE(untitled.imagePath(QStringLiteral("pic.png")));
    EXPECT_EQ(saved.imagePath(QStringLiteral("data:image/png;base64,AAAA")),
              QDir(sources.path()).filePath(QStringLiteral("data:image/png;base64,AAAA")));
    EXPECT_EQ(untitled.fingerprint().typeId(), QMetaType::QString);
    EXPECT_EQ(untitled.fingerprint().toString(), QString());
    EXPECT_EQ(saved.fingerprint().toString(), sources.path());
}

}  // namespace
}  // namespace orvel
