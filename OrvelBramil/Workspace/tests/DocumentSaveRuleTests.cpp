// The one save rule of the text, deck and sheet buffers: each case runs over
// the three kinds alike.
#include "TestDoubles.h"

#include "OrvelBramil/Slides/SlidesBuffer.h"
#include "OrvelBramil/SpreadsheetTab/SpreadsheetBuffer.h"
#include "OrvelBramil/WorkspaceTabs/DocumentSaveRule.h"
#include "OrvelBramil/WorkspaceTabs/EditorBuffer.h"
#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace orvel;
using namespace orvel::test;

namespace {

// One document buffer seen through what the save rule is about.
class Document {
public:
    virtual ~Document() = default;
    virtual void open(const QString& path) = 0;
    virtual bool isLoaded() const = 0;
    // Each call types a text of its own.
    virtual void edit() = 0;
    virtual std::optional<QString> save(SaveMode mode) = 0;
    virtual bool hasDiskConflict() const = 0;
    virtual bool isDirty() const = 0;

    bool waitForLoad() {
        QDeadlineTimer deadline(20000);
        while (!isLoaded() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
        return isLoaded();
    }

protected:
    QString nextText() { return QStringLiteral("edited in the tab %1").arg(++edits_); }

private:
    int edits_ = 0;
};

class TextDocument final : public Document {
public:
    void open(const QString& path) override { buffer.open(QUrl::fromLocalFile(path), std::nullopt); }
    bool isLoaded() const override { return buffer.isLoaded(); }
    void edit() override { buffer.updateText(nextText(), false); }
    std::optional<QString> save(SaveMode mode) override { return buffer.save(mode); }
    bool hasDiskConflict() const override { return buffer.hasDiskConflict(); }
    bool isDirty() const override { return buffer.isDirty(); }
    EditorBuffer buffer{QUuid::createUuid()};
};

class DeckDocument final : public Document {
public:
    void open(const QString& path) override { buffer.open(QUrl::fromLocalFile(path), std::nullopt); }
    bool isLoaded() const override { return buffer.isLoaded(); }
    void edit() override {
        buffer.updateJSON(QStringLiteral(R"({"name":"%1","slides":[]})").arg(nextText()), false);
    }
    std::optional<QString> save(SaveMode mode) override { return buffer.save(mode); }
    bool hasDiskConflict() const override { return buffer.hasDiskConflict(); }
    bool isDirty() const override { return buffer.isDirty(); }
    SlidesBuffer buffer{QUuid::createUuid()};
};

class SheetDocument final : public Document {
public:
    void open(const QString& path) override { buffer.open(QUrl::fromLocalFile(path), std::nullopt); }
    bool isLoaded() const override { return buffer.isLoaded(); }
    void edit() override { buffer.setCellText(1, 1, nextText()); }
    std::optional<QString> save(SaveMode mode) override {
        return buffer.save(SpreadsheetBuffer::Loss::refuse, mode);
    }
    bool hasDiskConflict() const override { return buffer.hasDiskConflict(); }
    bool isDirty() const override { return buffer.isDirty(); }
    SpreadsheetBuffer buffer{QUuid::createUuid()};
};

struct Kind {
    const char* name;
    const char* fileName;
    QByteArray content;
    // A file of the kind whose load fails.
    const char* brokenName;
    QByteArray brokenContent;
    std::function<std::unique_ptr<Document>()> make;
};

const std::vector<Kind>& kinds() {
    static const std::vector<Kind> all{
        {"text", "notes.txt", "kept by the person\n", "binary.txt", QByteArray("\0\1\2", 3),
         [] { return std::make_unique<TextDocument>(); }},
        {"deck", "talk.qdf.json", R"({"name":"kept","slides":[]})", "binary.qdf.json", QByteArray("\0\1\2", 3),
         [] { return std::make_unique<DeckDocument>(); }},
        {"sheet", "table.csv", "kept,by\r\nthe,person\r\n", "broken.xlsx", "not a workbook",
         [] { return std::make_unique<SheetDocument>(); }},
    };
    return all;
}

QByteArray bytesOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

ino_t inodeOf(const QString& path) {
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : 0;
}

class DocumentSaveRuleTest : public ::testing::Test {
protected:
    ScopedHome home;
    QTemporaryDir dir;

    QString pathOf(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }

    // A buffer of `kind` that loaded its file and holds an edit.
    std::unique_ptr<Document> editedDocument(const Kind& kind, const QString& path) {
        std::unique_ptr<Document> document = kind.make();
        document->open(path);
        EXPECT_TRUE(document->waitForLoad()) << kind.name;
        document->edit();
        EXPECT_TRUE(document->isDirty()) << kind.name;
        return document;
    }
};

TEST_F(DocumentSaveRuleTest, AFileChangedOnDiskIsSavedOverOnlyWithThePersonsWord) {
    for (const Kind& kind : kinds()) {
        const QString path = pathOf(kind.fileName);
        writeBytes(path, kind.content);
        auto document = editedDocument(kind, path);
        // Another program (the agent's shell, say) appends a row meanwhile.
        const QByteArray theirs = kind.content + "appended,elsewhere\r\n";
        writeBytes(path, theirs);

        EXPECT_EQ(document->save(SaveMode::UnlessChangedOnDisk),
                  DocumentSaveRule::changedOnDiskSentence(QString::fromUtf8(kind.fileName)))
            << kind.name;
        EXPECT_TRUE(document->hasDiskConflict()) << kind.name;
        EXPECT_TRUE(document->isDirty()) << kind.name;
        EXPECT_EQ(bytesOf(path), theirs) << kind.name;

        EXPECT_EQ(document->save(SaveMode::Overwrite), std::nullopt) << kind.name;
        EXPECT_FALSE(document->hasDiskConflict()) << kind.name;
        EXPECT_FALSE(document->isDirty()) << kind.name;
        EXPECT_NE(bytesOf(path), theirs) << kind.name;
        // What the tab wrote itself is no change by another program.
        document->edit();
        EXPECT_EQ(document->save(SaveMode::UnlessChangedOnDisk), std::nullopt) << kind.name;
    }
}

TEST_F(DocumentSaveRuleTest, AReadOnlyFileIsRefusedWithASentenceAndNeverReplaced) {
    for (const Kind& kind : kinds()) {
        const QString path = pathOf(kind.fileName);
        writeBytes(path, kind.content);
        auto document = editedDocument(kind, path);
        // The folder takes new files, so only the file's own permissions say no.
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0444), 0);
        const ino_t before = inodeOf(path);
        for (const SaveMode mode : {SaveMode::UnlessChangedOnDisk, SaveMode::Overwrite}) {
            EXPECT_EQ(document->save(mode), DocumentSaveRule::readOnlySentence(QString::fromUtf8(kind.fileName)))
                << kind.name;
        }
        EXPECT_EQ(inodeOf(path), before) << kind.name << ": the file was replaced";
        EXPECT_EQ(bytesOf(path), kind.content) << kind.name;
        EXPECT_TRUE(document->isDirty()) << kind.name;
        ::chmod(QFile::encodeName(path).constData(), 0644);
        QFile::remove(path);
    }
}

TEST_F(DocumentSaveRuleTest, ABufferThatIsLoadingOrFailedToLoadNeverSaves) {
    for (const Kind& kind : kinds()) {
        const QString broken = pathOf(kind.brokenName);
        writeBytes(broken, kind.brokenContent);
        auto failed = kind.make();
        failed->open(broken);
        ASSERT_TRUE(failed->waitForLoad()) << kind.name;
        failed->edit();
        EXPECT_TRUE(failed->save(SaveMode::Overwrite).has_value()) << kind.name;
        EXPECT_EQ(bytesOf(broken), kind.brokenContent) << kind.name;

        const QString path = pathOf(kind.fileName);
        writeBytes(path, kind.content);
        auto loading = kind.make();
        loading->open(path);
        // The read's outcome has not arrived: the buffer holds nothing of the file yet.
        EXPECT_TRUE(loading->save(SaveMode::Overwrite).has_value()) << kind.name;
        ASSERT_TRUE(loading->waitForLoad()) << kind.name;
        EXPECT_EQ(bytesOf(path), kind.content) << kind.name;
    }
}

TEST_F(DocumentSaveRuleTest, ASaveFollowsLinksToRegularFilesButNeverToAnythingElse) {
    for (const Kind& kind : kinds()) {
        const QString real = pathOf(kind.fileName);
        writeBytes(real, kind.content);
        const QString link = dir.filePath(QStringLiteral("link-") + QString::fromUtf8(kind.fileName));
        ASSERT_TRUE(QFile::link(real, link));

        // A link to the file: the link stays, the file it names gets the text.
        auto document = editedDocument(kind, link);
        EXPECT_EQ(document->save(SaveMode::UnlessChangedOnDisk), std::nullopt) << kind.name;
        EXPECT_TRUE(QFileInfo(link).isSymLink()) << kind.name;
        EXPECT_NE(bytesOf(real), kind.content) << kind.name;

        // The link now names a FIFO (as it could name a device): it stays one.
        const QString fifo = dir.filePath(QStringLiteral("fifo-") + QString::fromUtf8(kind.name));
        ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
        ASSERT_TRUE(QFile::remove(link));
        ASSERT_TRUE(QFile::link(fifo, link));
        document->edit();
        const std::optional<QString> refused = document->save(SaveMode::Overwrite);
        EXPECT_TRUE(refused.has_value()) << kind.name;
        struct stat status {};
        ASSERT_EQ(::stat(QFile::encodeName(fifo).constData(), &status), 0);
        EXPECT_TRUE(S_ISFIFO(status.st_mode)) << kind.name << ": the FIFO was replaced";
        EXPECT_TRUE(document->isDirty()) << kind.name;

        // A link that leads back to itself is refused too.
        ASSERT_TRUE(QFile::remove(link));
        ASSERT_TRUE(QFile::link(link, link));
        EXPECT_TRUE(document->save(SaveMode::Overwrite).has_value()) << kind.name;
        EXPECT_TRUE(QFileInfo(link).isSymLink()) << kind.name;
    }
}

TEST_F(DocumentSaveRuleTest, AFileDeletedMeanwhileIsWrittenAgain) {
    for (const Kind& kind : kinds()) {
        const QString path = pathOf(kind.fileName);
        writeBytes(path, kind.content);
        auto document = editedDocument(kind, path);
        ASSERT_TRUE(QFile::remove(path));
        EXPECT_EQ(document->save(SaveMode::UnlessChangedOnDisk), std::nullopt) << kind.name;
        EXPECT_TRUE(QFileInfo::exists(path)) << kind.name;
        EXPECT_FALSE(document->isDirty()) << kind.name;
    }
}

}  // namespace
