// The one save rule of the text, deck and sheet buffers: each case runs over
// the three kinds alike.
#include "TestDoubles.h"

#include "OrvelBramil/Foundation/AtomicFile.h"
#include "OrvelBramil/Foundation/tests/FailingWrites.h"
#include "OrvelBramil/Slides/SlidesBuffer.h"
#include "OrvelBramil/SpreadsheetTab/SpreadsheetBuffer.h"
#include "OrvelBramil/SpreadsheetTab/SpreadsheetFormat.h"
#include "OrvelBramil/WorkspaceTabs/DocumentSaveRule.h"
#include "OrvelBramil/WorkspaceTabs/EditorBuffer.h"
#include "OutsidePeers.h"
#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <iostream>

#include <sys/stat.h>
#include <sys/xattr.h>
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
    virtual bool conflictFromAnotherTab() const = 0;
    virtual void dismissDiskConflict() = 0;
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
    bool conflictFromAnotherTab() const override { return buffer.diskConflictFromAnotherTab(); }
    void dismissDiskConflict() override { buffer.dismissDiskConflict(); }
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
    bool conflictFromAnotherTab() const override { return buffer.diskConflictFromAnotherTab(); }
    void dismissDiskConflict() override { buffer.dismissDiskConflict(); }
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
    bool conflictFromAnotherTab() const override { return buffer.diskConflictFromAnotherTab(); }
    void dismissDiskConflict() override { buffer.dismissDiskConflict(); }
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

// The kinds above and a workbook package, whose write goes the same way.
const std::vector<Kind>& kindsWithAPackage() {
    static const std::vector<Kind> all = [] {
        std::vector<Kind> list = kinds();
        razad::Workbook book;
        book.sheets.modify(0, [](razad::Sheet& sheet) { sheet.setValue(razad::CellValue::integer(7), 1, 1); });
        const razad::Bytes bytes = sheetCodecs().writeWorkbookData(book, razad::SheetFormat::xlsx, {}).data;
        list.push_back({"workbook", "book.xlsx",
                        QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())), "broken.xlsx",
                        "not a workbook", [] { return std::make_unique<SheetDocument>(); }});
        return list;
    }();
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

// Where a file that a save must keep as the person's stands.
enum class Where { ownFolder, stickyFolder, mountedOver };

class DocumentSaveRuleTest : public ::testing::Test {
protected:
    ScopedHome home;
    QTemporaryDir dir;

    static constexpr uid_t someoneElse = 12345;
    // Whether this process may give a file to another user: root may, root of
    // a user namespace that maps no other user may not, nor may anyone else.
    bool mayGiveFilesAway();
    // Every kind of document saved over its file standing `where`, owned by
    // `owner`: the file keeps who owns it, its mode, attribute and other name.
    void savesKeepTheFile(Where where, const char* name, uid_t owner, gid_t group);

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

// What a save in a child process left: the sentence, the file, the folder.
struct SaveOutcome {
    bool ran = false;  // false: the child could not make the failure (no namespace for a small disk)
    QString sentence;
    QByteArray bytes;
    bool sameFile = false;  // inode, mode and modification time as before the save
    bool dirty = false;
    QStringList folder;
};

enum class Failure {
    fileSizeLimit,  // no file may grow past 16 bytes
    fullDisk,       // a small file system with no byte left
};

QByteArray encodeOutcome(const SaveOutcome& outcome) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << outcome.ran << outcome.sentence << outcome.bytes << outcome.sameFile << outcome.dirty << outcome.folder;
    return bytes;
}

SaveOutcome decodeOutcome(const QByteArray& bytes) {
    SaveOutcome outcome;
    QDataStream in(bytes);
    in >> outcome.ran >> outcome.sentence >> outcome.bytes >> outcome.sameFile >> outcome.dirty >> outcome.folder;
    return outcome;
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_ino == b.st_ino && a.st_mode == b.st_mode && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Saves `document` (which holds an edit of `path`) in a child process whose
// write really fails, in a folder that takes new files or not.
SaveOutcome saveFailingIn(Document& document, const Kind& kind, const QString& path, Failure failure,
                          bool folderLocked) {
    const QString folder = QFileInfo(path).absolutePath();
    const std::optional<QByteArray> report = runInChild([&] {
        SaveOutcome outcome;
        SaveMode mode = SaveMode::UnlessChangedOnDisk;
        if (failure == Failure::fullDisk) {
            if (!mountSmallDisk(folder, 64))
                return encodeOutcome(outcome);
            // The file again, on the small disk: it is not the file the tab
            // read, so only the person's word writes over it.
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(kind.content) != kind.content.size())
                return encodeOutcome(outcome);
            file.close();
            ::chmod(QFile::encodeName(path).constData(), 0640);
            if (!fillDisk(folder))
                return encodeOutcome(outcome);
            mode = SaveMode::Overwrite;
        } else {
            limitFileSize(16);
        }
        outcome.ran = true;
        struct stat before {};
        ::stat(QFile::encodeName(path).constData(), &before);
        if (folderLocked)
            ::chmod(QFile::encodeName(folder).constData(), 0555);
        {
            FolderPermissionsApply permissions;
            outcome.sentence = document.save(mode).value_or(QStringLiteral("<saved>"));
        }
        struct stat after {};
        ::stat(QFile::encodeName(path).constData(), &after);
        outcome.sameFile = sameFile(before, after);
        outcome.bytes = bytesOf(path);
        outcome.dirty = document.isDirty();
        outcome.folder = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
        return encodeOutcome(outcome);
    });
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    EXPECT_TRUE(report.has_value()) << kind.name << ": the child died";
    return report ? decodeOutcome(*report) : SaveOutcome{};
}

struct FailedSave {
    const char* name;
    bool folderLocked;
    int error;  // what the sentence must give as the reason
};

// Every kind of document, every way of failing: the save is refused with a
// sentence that names the document and says why, and the file is exactly as it
// was: never written in place, no temporary file left beside it.
class FailedSaveTest : public DocumentSaveRuleTest {
protected:
    void expectFailedSavesLeaveTheFile(Failure failure, std::initializer_list<FailedSave> cases) {
        for (const Kind& kind : kindsWithAPackage()) {
            for (const FailedSave& c : cases) {
                SCOPED_TRACE(std::string(kind.name) + ", " + c.name);
                const QString folder = pathOf(kind.name) + QLatin1Char('-') + QString::number(c.folderLocked);
                ASSERT_TRUE(QDir().mkpath(folder));
                const QString path = folder + QLatin1Char('/') + QString::fromUtf8(kind.fileName);
                writeBytes(path, kind.content);
                ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
                auto document = editedDocument(kind, path);
                const SaveOutcome outcome = saveFailingIn(*document, kind, path, failure, c.folderLocked);
                // A CI machine must be able to make the full disk: it is the failure that matters most.
                OB_REQUIRE_MACHINE(outcome.ran, "a private mount namespace for a small disk");
                EXPECT_EQ(outcome.sentence, saveFailureSentence(QString::fromUtf8(kind.fileName), c.error));
                EXPECT_EQ(outcome.bytes, kind.content);
                EXPECT_TRUE(outcome.sameFile) << "the file was replaced or written";
                EXPECT_TRUE(outcome.dirty);
                QStringList expected{QString::fromUtf8(kind.fileName)};
                if (failure == Failure::fullDisk)
                    expected.append(QStringLiteral("filler"));
                expected.sort();
                EXPECT_EQ(outcome.folder, expected);
                // The parent's copy, which the child's failure never touched, still saves.
                if (failure == Failure::fileSizeLimit) {
                    EXPECT_EQ(document->save(SaveMode::UnlessChangedOnDisk), std::nullopt);
                    EXPECT_NE(bytesOf(path), kind.content);
                }
            }
        }
    }
};

TEST_F(FailedSaveTest, AWriteStoppedByAFileSizeLimitLeavesTheFileAsItWas) {
    expectFailedSavesLeaveTheFile(Failure::fileSizeLimit, {{"a folder that takes no new file", true, EACCES},
                                                           {"a folder that takes new files", false, EFBIG}});
}

TEST_F(FailedSaveTest, AWriteOnAFullDiskLeavesTheFileAsItWas) {
    expectFailedSavesLeaveTheFile(Failure::fullDisk, {{"a folder that takes no new file", true, EACCES},
                                                      {"a folder that takes new files", false, ENOSPC}});
}

TEST_F(DocumentSaveRuleTest, ASaveKeepsThePermissionsOfTheFile) {
    for (const Kind& kind : kindsWithAPackage()) {
        for (const mode_t mode : {mode_t(0600), mode_t(0604)}) {
            const QString path = pathOf(kind.fileName);
            writeBytes(path, kind.content);
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
            auto document = editedDocument(kind, path);
            EXPECT_EQ(document->save(SaveMode::UnlessChangedOnDisk), std::nullopt) << kind.name;
            struct stat status {};
            ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
            EXPECT_EQ(status.st_mode & 07777, mode) << kind.name;
            QFile::remove(path);
        }
    }
}

// Who owns the file, who may read it, what it says of itself and which other
// names lead to it.
QString identityOf(const QString& path) {
    const QByteArray encoded = QFile::encodeName(path);
    struct stat status {};
    if (::stat(encoded.constData(), &status) != 0)
        return QStringLiteral("<missing>");
    char note[64] = {};
    const ssize_t length = ::getxattr(encoded.constData(), "user.note", note, sizeof note - 1);
    return QStringLiteral("%1:%2 %3 links %4 note %5")
        .arg(status.st_uid)
        .arg(status.st_gid)
        .arg(status.st_mode & 07777, 0, 8)
        .arg(status.st_nlink)
        .arg(length < 0 ? QStringLiteral("<none>") : QString::fromUtf8(note));
}

bool DocumentSaveRuleTest::mayGiveFilesAway() {
    const QString probe = pathOf("owner-probe");
    writeBytes(probe, "x");
    const bool given = ::chown(QFile::encodeName(probe).constData(), someoneElse, someoneElse) == 0;
    QFile::remove(probe);
    return given;
}

void DocumentSaveRuleTest::savesKeepTheFile(Where where, const char* name, uid_t owner, gid_t group) {
    for (const Kind& kind : kindsWithAPackage()) {
        SCOPED_TRACE(std::string(kind.name) + ", " + name);
        const QString folder = pathOf(kind.name) + QLatin1Char('-') + QString::number(int(where));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString path = folder + QLatin1Char('/') + QString::fromUtf8(kind.fileName);
        writeBytes(path, kind.content);
        auto document = editedDocument(kind, path);
        // The file the bytes land in: a mount point's are those of the file mounted on it.
        const QString holder = where == Where::mountedOver ? pathOf(kind.name) + QStringLiteral(".mounted") : path;
        const QString otherName = pathOf(kind.name) + QStringLiteral(".other-name");
        if (where == Where::mountedOver)
            writeBytes(holder, kind.content);
        const QByteArray encoded = QFile::encodeName(holder);
        ASSERT_EQ(::chown(encoded.constData(), owner, group), 0);
        ASSERT_EQ(::chmod(encoded.constData(), where == Where::stickyFolder ? 0666 : 0640), 0);
        ASSERT_EQ(::setxattr(encoded.constData(), "user.note", "kept", 4, 0), 0);
        ASSERT_EQ(::link(encoded.constData(), QFile::encodeName(otherName).constData()), 0);
        if (where == Where::stickyFolder) {
            ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 01777), 0);
            ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), someoneElse + 1, someoneElse + 1), 0);
        }
        const QString before = identityOf(holder);
        const std::optional<QByteArray> answer = runInChild([&] {
            if (where == Where::mountedOver && !mountFileOver(holder, path))
                return QByteArray("no mount");
            std::optional<FolderPermissionsApply> permissions;
            if (where == Where::stickyFolder)
                permissions.emplace();
            // Over a mount the bytes are the mounted file's, not those the tab read.
            const SaveMode mode = where == Where::mountedOver ? SaveMode::Overwrite : SaveMode::UnlessChangedOnDisk;
            return document->save(mode).value_or(QStringLiteral("<saved>")).toUtf8();
        });
        ASSERT_TRUE(answer.has_value());
        if (*answer == "no mount") {
            machineAble(false, "a private mount namespace for a bind mount");
            return;
        }
        EXPECT_EQ(answer->toStdString(), "<saved>");
        EXPECT_NE(bytesOf(holder), kind.content);
        EXPECT_EQ(bytesOf(otherName), bytesOf(holder));
        EXPECT_EQ(identityOf(holder), before);
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QString::fromUtf8(kind.fileName)});
        ::chmod(QFile::encodeName(folder).constData(), 0755);
        QFile::remove(otherName);
    }
}

// Every kind of document, saved over a file with other names and an
// attribute, another user's where this process may make one, and over a
// mount, stays the person's file: owner, group, permissions, attributes and
// every name lead to the new content.
TEST_F(DocumentSaveRuleTest, ASaveKeepsWhoOwnsTheFileAndEveryNameOfIt) {
    const bool othersFiles = mayGiveFilesAway();
    const uid_t owner = othersFiles ? someoneElse : ::geteuid();
    const gid_t group = othersFiles ? someoneElse : ::getegid();
    savesKeepTheFile(Where::ownFolder, "a 0640 file with an attribute and a second name", owner, group);
    savesKeepTheFile(Where::mountedOver, "a file mounted over with another", owner, group);
}

TEST_F(DocumentSaveRuleTest, ASaveInAStickyFolderKeepsAnotherUsersFile) {
    if (!mayGiveFilesAway())
        GTEST_SKIP() << "only root makes files of another owner, which a sticky folder's case needs";
    savesKeepTheFile(Where::stickyFolder, "another user's 0666 file in a sticky folder", someoneElse, someoneElse);
}

TEST_F(DocumentSaveRuleTest, AChangeSavedFromAnotherTabIsToldAsSuch) {
    for (const Kind& kind : kinds()) {
        const QString path = pathOf(kind.fileName);
        const QString name = QString::fromUtf8(kind.fileName);
        writeBytes(path, kind.content);
        auto first = editedDocument(kind, path);
        auto second = editedDocument(kind, path);
        EXPECT_EQ(first->save(SaveMode::UnlessChangedOnDisk), std::nullopt) << kind.name;
        EXPECT_EQ(second->save(SaveMode::UnlessChangedOnDisk), DocumentSaveRule::savedFromAnotherTabSentence(name))
            << kind.name;
        EXPECT_TRUE(second->hasDiskConflict()) << kind.name;
        EXPECT_TRUE(second->conflictFromAnotherTab()) << kind.name;
        // Another program writes after that save: that is what is said now.
        writeBytes(path, kind.content + "appended,elsewhere\r\n");
        EXPECT_EQ(second->save(SaveMode::UnlessChangedOnDisk), DocumentSaveRule::changedOnDiskSentence(name))
            << kind.name;
        EXPECT_FALSE(second->conflictFromAnotherTab()) << kind.name;
        QFile::remove(path);
    }
}

// The person chose to save over another program's change, and that save
// failed for another reason: the next save keeps their word for that same
// change, but not for a newer one, nor after "Don't Save".
TEST_F(DocumentSaveRuleTest, AnOverwriteThePersonAllowedHoldsUntilTheFileChangesAgain) {
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        const QString folder = pathOf(kind.name);
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString path = folder + QLatin1Char('/') + QString::fromUtf8(kind.fileName);
        const QString name = QString::fromUtf8(kind.fileName);
        writeBytes(path, kind.content);
        auto document = editedDocument(kind, path);
        const auto overwriteInLockedFolder = [&] {
            ::chmod(QFile::encodeName(folder).constData(), 0555);
            std::optional<QString> refused;
            {
                FolderPermissionsApply permissions;
                refused = document->save(SaveMode::Overwrite);
            }
            ::chmod(QFile::encodeName(folder).constData(), 0755);
            EXPECT_EQ(refused, saveFailureSentence(name, EACCES));
        };

        writeBytes(path, kind.content + "theirs,1\r\n");
        EXPECT_EQ(document->save(SaveMode::UnlessChangedOnDisk), DocumentSaveRule::changedOnDiskSentence(name));
        overwriteInLockedFolder();
        EXPECT_TRUE(document->hasDiskConflict());
        EXPECT_EQ(document->save(SaveMode::UnlessChangedOnDisk), std::nullopt);
        EXPECT_FALSE(document->hasDiskConflict());

        document->edit();
        writeBytes(path, kind.content + "theirs,22\r\n");
        overwriteInLockedFolder();
        writeBytes(path, kind.content + "theirs,333\r\n");
        EXPECT_EQ(document->save(SaveMode::UnlessChangedOnDisk), DocumentSaveRule::changedOnDiskSentence(name));

        writeBytes(path, kind.content + "theirs,4444\r\n");
        overwriteInLockedFolder();
        document->dismissDiskConflict();
        EXPECT_EQ(document->save(SaveMode::UnlessChangedOnDisk), DocumentSaveRule::changedOnDiskSentence(name));
        EXPECT_EQ(bytesOf(path), kind.content + "theirs,4444\r\n");
    }
}

}  // namespace
