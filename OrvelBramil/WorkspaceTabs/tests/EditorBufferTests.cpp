/*
 * Drives a real EditorBuffer over temporary files and compares its state, its returned errors and
 * the bytes left on disk. The usual path is open, waitForLoad, updateText, then a save, a discard,
 * a run of the scheduler or the destruction of the buffer. Buffers built with environment() share
 * the fixture's access counter, read counter and manual scheduler, so delayed draft writes happen
 * when a test calls fireAll. Buffers built without it run on their default environment, in tests
 * about saving rather than drafts. Tests that loop over cases must reset what the cases share,
 * such as the read count and the files on disk.
 */
#include "OrvelBramil/WorkspaceTabs/EditorBuffer.h"

#include "ManualScheduler.h"
#include "OrvelBramil/Foundation/AppFolder.h"
#include "OrvelBramil/Foundation/AtomicFile.h"
#include "OrvelBramil/Foundation/WriteProblems.h"
#include "OrvelBramil/Foundation/tests/FailingWrites.h"
#include "OrvelBramil/Foundation/tests/NonRegularFiles.h"
#include "OrvelBramil/WorkspaceTabs/ScopedAccess.h"
#include "TestEnvironment.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace orvel {
namespace {

// The fixture lends one instance by pointer to its buffers, so the counts add up over the buffers
// of a test.
class CountingAccess final : public ScopedAccess {
public:
    // The answer start gives. It has to be set before open for a buffer to meet a refusal.
    bool grant = true;
    int starts = 0;
    int stops = 0;
    bool start(const QUrl&) override {
        // Counted before the answer, so a refused request counts as a start too.
        ++starts;
        return grant;
    }
    void stop(const QUrl&) override { ++stops; }
};

// A file that can't be opened gives a marker instead of empty bytes, so it can't pass for a file
// that was emptied.
QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

class EditorBufferTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ensureAppSupportDirectories();
    }

    // Opening with WriteOnly truncates, so writing a name again resets that file, which the
    // looping tests rely on. The QFile closes on return, and the bytes are flushed by the time the
    // caller uses the path.
    QString writeFile(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // The result holds pointers to fixture members and a reader that captures the fixture, so a
    // buffer made from it must not outlive the test. Buffers of one test share the same scheduler,
    // and fireAll runs the tasks of all of them.
    EditorBuffer::Environment environment() {
        EditorBuffer::Environment env;
        env.access = &access;
        env.scheduler = &scheduler;
        env.readFile = [this](const QString& path, QString* error) -> std::optional<QByteArray> {
            // Counted before the file is opened, so a failed read counts as well, and a count of 0
            // means the reader was not entered at all.
            ++reads;
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                *error = QStringLiteral("The file couldn’t be opened.");
                // No value means failure; an empty file comes back as an empty array, which the
                // buffer must accept as text.
                return std::nullopt;
            }
            return file.readAll();
        };
        return env;
    }

    // Waits for the worker read's outcome to reach the main thread.
    static void waitForLoad(EditorBuffer& buffer) {
        // A path refused inside open is loaded by now and its signal is past, so a spy made here
        // would wait out the full 30 seconds.
        if (buffer.isLoaded())
            return;
        QSignalSpy spy(&buffer, &EditorBuffer::loadedChanged);
        // The wait runs the event loop, through which the worker's result arrives. A failed ASSERT
        // leaves just this helper, so the calling test goes on and its own checks fail next.
        ASSERT_TRUE(spy.wait(30'000)) << "the read never finished";
    }

    // Reads the draft from disk, not from the buffer, so it also works after the buffer is
    // destroyed. The marker keeps a missing draft apart from an empty one.
    static QString draftText(const QUuid& id) {
        QFile file(draftTextURL(id));
        if (!file.open(QIODevice::ReadOnly))
            return QStringLiteral("<no draft>");
        return QString::fromUtf8(file.readAll());
    }

    // Declared first, so it is constructed before the other members and destroyed after them.
    orvel::test::ScopedHome home;
    QTemporaryDir dir;
    CountingAccess access;
    orvel::test::ManualScheduler scheduler;
    // Atomic because the reader runs on a worker thread while the test reads and resets the count
    // on the main thread.
    std::atomic<int> reads{0};
};

// An error without a value means the file must open. The bytes are ignored for a folder, and
// expectRead tells a refusal made before reading from one made on the content.
struct OpenCase {
    const char* label;
    QByteArray bytes;
    bool folder;
    std::optional<QString> error;
    bool expectRead;
};

TEST_F(EditorBufferTest, OpensTextAndRefusesFoldersLargeBinaryAndNonUtf8Files) {
    // The two arrays bracket the stretch searched for NUL. Index 8191 is the last of the first
    // 8192 bytes and gets the file refused; index 8192, one byte further, lets it open.
    QByteArray nulAt8191(8192, 'a');
    nulAt8191[8191] = '\0';
    QByteArray nulAt8192(8193, 'a');
    nulAt8192[8192] = '\0';
    // The size limit is bracketed too: 1,000,000 bytes open, while 1,000,001 are refused without a
    // read, so the size is checked beforehand. In C3 28, C3 announces a two-byte UTF-8 sequence,
    // but 28 is no continuation byte, as those run from 80 to BF.
    const std::vector<OpenCase> cases = {
        {"exactly 1,000,000 bytes", QByteArray(1'000'000, 'x'), false, std::nullopt, true},
        {"1,000,001 bytes", QByteArray(1'000'001, 'x'), false, EditorBuffer::tooLargeMessage(), false},
        {"NUL at byte 8191", nulAt8191, false, EditorBuffer::notTextMessage(), true},
        {"NUL at byte 8192", nulAt8192, false, std::nullopt, true},
        {"bytes C3 28", QByteArray("\xC3\x28"), false, EditorBuffer::notUtf8Message(), true},
        {"a folder", {}, true, EditorBuffer::folderMessage(), false},
        {"empty file", QByteArray(), false, std::nullopt, true},
    };
    int index = 0;
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.label);
        // A name of its own for each case keeps the folder and the files from colliding in the
        // shared directory.
        const QString name = QStringLiteral("case%1").arg(index++);
        QString path;
        if (c.folder) {
            path = dir.filePath(name);
            ASSERT_TRUE(QDir().mkpath(path));
        } else {
            path = writeFile(name, c.bytes);
        }
        reads = 0;
        EditorBuffer buffer(QUuid::createUuid(), environment());
        buffer.open(QUrl::fromLocalFile(path), std::nullopt);
        waitForLoad(buffer);
        EXPECT_TRUE(buffer.isLoaded());
        EXPECT_EQ(buffer.loadError(), c.error);
        EXPECT_FALSE(buffer.isDirty());
        EXPECT_EQ(reads.load(), c.expectRead ? 1 : 0);
        if (!c.error) {
            // A successful load puts the revision at 1, the base from which the later tests count.
            EXPECT_EQ(buffer.revision(), 1);
            // Encoding the text again must give the file's exact bytes, which also shows that the
            // accepted NUL at 8192 is kept.
            EXPECT_EQ(buffer.text().toUtf8(), c.bytes);
        } else {
            EXPECT_EQ(buffer.text(), QString());
        }
    }
}

TEST_F(EditorBufferTest, NonRegularItemsAreRefusedAtOnceAndNeverRead) {
    test::NonRegularFiles items(dir.path());
    for (const auto& item : items.items) {
        SCOPED_TRACE(item.label.toStdString());
        reads = 0;
        EditorBuffer buffer(QUuid::createUuid(), environment());
        buffer.open(QUrl::fromLocalFile(item.path), std::nullopt);
        // Checked straight after open, without waitForLoad: the refusal must be complete before
        // open returns. Waiting first would hide a read that had been started and then failed.
        EXPECT_TRUE(buffer.isLoaded()) << "a read was started";
        EXPECT_EQ(buffer.loadError(), EditorBuffer::notRegularMessage());
        EXPECT_EQ(reads.load(), 0);
        EXPECT_EQ(buffer.text(), QString());
    }
}

TEST_F(EditorBufferTest, ByteOrderMarkAndTheFilesOwnCharactersSurviveAnEditAndASave) {
    const QByteArray bom("\xEF\xBB\xBF");
    // Mixes CRLF, a lone CR, a no-break space, the line and paragraph separators and LF. Turning
    // any of them into a plain newline or space would change the bytes compared after the save.
    const QByteArray body = QStringLiteral("one\r\ntwo\rthree\u00A0four\u2028five\u2029six\n").toUtf8();
    const QString path = writeFile(QStringLiteral("marked.txt"), bom + body);
    EditorBuffer buffer(QUuid::createUuid());
    buffer.open(QUrl::fromLocalFile(path), std::nullopt);
    waitForLoad(buffer);
    EXPECT_TRUE(buffer.hasByteOrderMark());
    EXPECT_EQ(buffer.text(), QString::fromUtf8(body)) << "the mark is the file's, not the text's";
    // The edit starts from text(), which lacks the mark, so the save has to put the three mark
    // bytes back itself.
    buffer.updateText(buffer.text() + QStringLiteral("seven"), false);
    EXPECT_EQ(buffer.save(), std::nullopt);
    EXPECT_EQ(fileBytes(path), bom + body + "seven");
}

TEST_F(EditorBufferTest, AFileChangedOnDiskIsNotSavedOverUntilThePersonChooses) {
    const QString path = writeFile(QStringLiteral("shared.txt"), "mine");
    EditorBuffer buffer(QUuid::createUuid());
    buffer.open(QUrl::fromLocalFile(path), std::nullopt);
    waitForLoad(buffer);
    buffer.updateText(QStringLiteral("my edit"), false);
    // Another program writes the file, keeping its size.
    const QDateTime modified = QFileInfo(path).lastModified();
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Both "mine" and "them" are four bytes long, so comparing sizes can't reveal this change.
        file.write("them");
        file.setFileTime(modified.addSecs(1), QFileDevice::FileModificationTime);
    }
    // Created after the load and just before the save, so the single signal counted below comes
    // from the refused save.
    QSignalSpy conflicts(&buffer, &EditorBuffer::diskConflictChanged);
    // A plain save must refuse, raise the conflict, and leave both sides as they were: the edit
    // still dirty in the buffer, the other program's text on disk.
    EXPECT_EQ(buffer.save(), EditorBuffer::changedOnDiskMessage(QStringLiteral("shared.txt")));
    EXPECT_TRUE(buffer.hasDiskConflict());
    EXPECT_EQ(conflicts.size(), 1);
    EXPECT_TRUE(buffer.isDirty());
    EXPECT_EQ(fileBytes(path), QByteArray("them"));

    EXPECT_EQ(buffer.save(EditorBuffer::SaveMode::Overwrite), std::nullopt);
    EXPECT_FALSE(buffer.hasDiskConflict());
    EXPECT_FALSE(buffer.isDirty());
    EXPECT_EQ(fileBytes(path), QByteArray("my edit"));
    // Its own save is no change by another program.
    buffer.updateText(QStringLiteral("again"), false);
    // A plain save is enough here, so the overwriting save must also have renewed the file state
    // the buffer compares against. Otherwise its own write would look like a conflict.
    EXPECT_EQ(buffer.save(), std::nullopt);
    EXPECT_EQ(fileBytes(path), QByteArray("again"));
}

// The file itself is writable and only its folder is locked, so writing in place would succeed.
// The expected refusal shows that a save needs to create a new file beside the old one.
TEST_F(EditorBufferTest, AWritableFileInAFolderThatTakesNoNewFileIsRefusedAndKeptWhole) {
    const QString folder = dir.filePath(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = QDir(folder).filePath(QStringLiteral("doc.txt"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("old");
    }
    // Taken before the buffer touches the file, for comparison with the inode and time after the
    // failed save.
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);
    EditorBuffer buffer(QUuid::createUuid());
    buffer.open(QUrl::fromLocalFile(path), std::nullopt);
    waitForLoad(buffer);
    buffer.updateText(QStringLiteral("new"), false);
    // Mode 0555 still allows listing and entering the folder, but creating, renaming or removing
    // entries in it is denied.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
    // Declared outside the block so that the folder gets its mode back before the result is
    // checked. A failing check then can't leave behind a folder that QTemporaryDir is unable to
    // empty.
    std::optional<QString> error;
    {
        test::FolderPermissionsApply permissions;
        error = buffer.save();
    }
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    // Never written in place: a write that failed half-way would leave neither text.
    EXPECT_EQ(error, saveFailureSentence(QStringLiteral("doc.txt"), EACCES));
    EXPECT_EQ(fileBytes(path), QByteArray("old"));
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &after), 0);
    // The same inode means the file was not replaced, and the same modification time means it was
    // not rewritten with equal bytes, which comparing the content alone would miss.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_TRUE(buffer.isDirty());
}

TEST_F(EditorBufferTest, ATextThatCouldNotOpenAgainIsNotSaved) {
    const QByteArray bom("\xEF\xBB\xBF");
    const QString path = writeFile(QStringLiteral("big.txt"), bom + "x");
    EditorBuffer buffer(QUuid::createUuid());
    buffer.open(QUrl::fromLocalFile(path), std::nullopt);
    waitForLoad(buffer);
    // With its mark the file may hold 999,997 characters of ASCII text.
    const QString fits(1'000'000 - bom.size(), QLatin1Char('a'));
    // 999,997 ASCII bytes and the three of the mark make exactly 1,000,000, the largest size that
    // open accepts; one more character is too many.
    EXPECT_TRUE(buffer.canHold(fits));
    EXPECT_FALSE(buffer.canHold(fits + QLatin1Char('a')));
    // U+00E9 takes two bytes in UTF-8, so 500,000 characters with the mark come to 1,000,003
    // bytes. The limit counts encoded bytes, not characters.
    EXPECT_FALSE(buffer.canHold(QString(500'000, QChar(0x00E9)))) << "1,000,000 bytes of UTF-8 and the mark";
    // The buffer takes the oversized text as an edit; it is the save that refuses it and leaves
    // the file alone.
    buffer.updateText(fits + QLatin1Char('a'), false);
    EXPECT_EQ(buffer.save(), EditorBuffer::tooLargeToSaveMessage(QStringLiteral("big.txt")));
    EXPECT_EQ(fileBytes(path), bom + "x");
    buffer.updateText(fits, false);
    EXPECT_EQ(buffer.save(), std::nullopt);
    // A fresh buffer reads the saved file, which ties the limit used for saving to the one used
    // for opening.
    EditorBuffer reopened(QUuid::createUuid());
    reopened.open(QUrl::fromLocalFile(path), std::nullopt);
    waitForLoad(reopened);
    EXPECT_EQ(reopened.loadError(), std::nullopt);
    EXPECT_EQ(reopened.text(), fits);
}

TEST_F(EditorBufferTest, DraftOfABurstIsWrittenOnceWithTheLastText) {
    EditorBuffer buffer(QUuid::createUuid(), environment());
    buffer.startUntitled(std::nullopt);
    buffer.updateText(QStringLiteral("first"), false);
    buffer.updateText(QStringLiteral("second"), false);
    const auto live = scheduler.live();
    // Two edits leave one live task, so a burst doesn't queue a write per keystroke, and that task
    // must write the text as it is when it fires.
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(live[0]->milliseconds, 400);
    // Nothing may reach the disk before the delay is over, which here means before fireAll.
    EXPECT_FALSE(QFile::exists(draftTextURL(buffer.tabID())));
    EXPECT_EQ(scheduler.fireAll(), 1);
    EXPECT_EQ(draftText(buffer.tabID()), QStringLiteral("second"));
    // The draft file is named by the upper-case tab id.
    EXPECT_EQ(QFileInfo(draftTextURL(buffer.tabID())).fileName(),
              buffer.tabID().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".txt"));
}

// A draft the drafts folder cannot take is told with its reason; the text
// stays pending, so the next edit (or the buffer going, as the application
// quits) tries again, and the notice goes once a draft is written or the
// text no longer needs one.
TEST_F(EditorBufferTest, ADraftThatCannotBeWrittenIsToldAndWrittenAtTheNextChance) {
    const QString path = writeFile(QStringLiteral("notes.md"), "old");
    const struct {
        const char* name;
        // Runs once the drafts folder is writable again. The edit replaces the text, so "typed
        // later" is drafted; the empty step leaves the writing of "typed" to the destructor; the
        // save makes a draft needless.
        std::function<void(EditorBuffer&)> nextChance;
        const char* draft;
    } chances[] = {
        {"the next edit", [&](EditorBuffer& b) { b.updateText(QStringLiteral("typed later"), false); scheduler.fireAll(); }, "typed later"},
        {"the buffer going", [](EditorBuffer&) {}, "typed"},
        {"a save", [](EditorBuffer& b) { EXPECT_EQ(b.save(), std::nullopt); }, "<no draft>"},
    };
    for (const auto& chance : chances) {
        SCOPED_TRACE(chance.name);
        // Kept outside the inner block because the draft is looked up by this id after the buffer
        // is gone.
        const QUuid id = QUuid::createUuid();
        {
            EditorBuffer buffer(id, environment());
            buffer.open(QUrl::fromLocalFile(path), std::nullopt);
            waitForLoad(buffer);
            {
                test::FolderPermissionsApply rules;
                // Without write permission no new draft can be created, while the folder can still
                // be entered.
                QFile::setPermissions(draftsDirectory(), QFile::ReadOwner | QFile::ExeOwner);
                buffer.updateText(QStringLiteral("typed"), false);
                // Makes the delayed write run, and fail, while the folder is locked.
                scheduler.fireAll();
                QFile::setPermissions(draftsDirectory(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            }
            // Expects exactly one sentence in a list shared between the cases, so a notice left
            // over from the previous case would fail here.
            EXPECT_EQ(WriteProblems::shared().sentences(),
                      QStringList{QStringLiteral("The draft of \u201Cnotes.md\u201D couldn\u2019t be saved because its "
                                                 "folder can\u2019t be written to. The tab keeps your text, and saving "
                                                 "the draft is tried again at the next change.")});
            EXPECT_EQ(draftText(id), QStringLiteral("<no draft>"));
            EXPECT_EQ(buffer.text(), QStringLiteral("typed"));
            chance.nextChance(buffer);
        }
        // Checked after the block ends, since the destructor's write is itself one of the chances.
        EXPECT_EQ(draftText(id), QString::fromUtf8(chance.draft));
        EXPECT_TRUE(WriteProblems::shared().sentences().isEmpty()) << WriteProblems::shared().sentences().join(u'\n').toStdString();
        QFile::remove(draftTextURL(id));
        // The save case leaves "typed" in the file. A case run after it would open on that text,
        // and updateText with the same text would schedule no draft.
        writeFile(QStringLiteral("notes.md"), "old");
    }
}

TEST_F(EditorBufferTest, SaveOrDiscardWithinTheDelayLeavesNoDraft) {
    for (const bool saveIt : {true, false}) {
        SCOPED_TRACE(saveIt ? "save" : "discard");
        const QString path = writeFile(QStringLiteral("doc.txt"), "old");
        EditorBuffer buffer(QUuid::createUuid(), environment());
        buffer.open(QUrl::fromLocalFile(path), std::nullopt);
        waitForLoad(buffer);
        // The check mark is outside ASCII, so the comparison below also shows that the save
        // encodes as UTF-8.
        buffer.updateText(QStringLiteral("new ✓"), false);
        if (saveIt) {
            EXPECT_EQ(buffer.save(), std::nullopt);
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), QStringLiteral("new ✓").toUtf8());
            EXPECT_FALSE(buffer.isDirty());
        } else {
            buffer.discardDraft();
        }
        // Runs whatever is still scheduled. A write that the save or the discard had not called
        // off would now create the draft.
        scheduler.fireAll();
        EXPECT_FALSE(QFile::exists(draftTextURL(buffer.tabID())));
    }
}

TEST_F(EditorBufferTest, ABufferThatGoesWritesItsPendingDraftUnlessTheTabWasClosed) {
    // What happens to the buffer between its edits and its destruction, which decides whether the
    // destructor still owes a draft.
    enum class Before { Nothing, TabClosed, Saved, ReadNotFinished };
    struct Case {
        const char* label;
        Before before;
        const char* draft;
    };
    const Case cases[] = {
        {"the app quits", Before::Nothing, "typed last"},
        {"the person closes the tab", Before::TabClosed, "<no draft>"},
        {"the text was saved", Before::Saved, "<no draft>"},
        {"the app quits while the file is read", Before::ReadNotFinished, "typed last"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const QString path = writeFile(QStringLiteral("doc.txt"), "old");
        const QUuid id = QUuid::createUuid();
        {
            EditorBuffer buffer(id, environment());
            buffer.open(QUrl::fromLocalFile(path), std::nullopt);
            // Without the wait the event loop doesn't run, so the edits and the destruction come
            // before the read's result is delivered.
            if (c.before != Before::ReadNotFinished)
                waitForLoad(buffer);
            buffer.updateText(QStringLiteral("typed first"), false);
            buffer.updateText(QStringLiteral("typed last"), false);
            if (c.before == Before::TabClosed)
                buffer.discardDraft();
            if (c.before == Before::Saved) {
                EXPECT_EQ(buffer.save(), std::nullopt);
            }
            EXPECT_FALSE(QFile::exists(draftTextURL(id))) << "the delay is not over yet";
        }
        // The inner block has ended, so a draft found here was written by the destructor; the
        // scheduler has not fired yet.
        EXPECT_EQ(draftText(id), QString::fromUtf8(c.draft));
        // The scheduler outlives the buffer. A task still live here would run on behalf of a
        // destroyed object.
        EXPECT_EQ(scheduler.fireAll(), 0) << "the delayed write was called off";
    }
}

TEST_F(EditorBufferTest, IdenticalTextChangesNothing) {
    const QString path = writeFile(QStringLiteral("same.txt"), "same");
    EditorBuffer buffer(QUuid::createUuid(), environment());
    buffer.open(QUrl::fromLocalFile(path), std::nullopt);
    waitForLoad(buffer);
    // Passed as an outside edit, the kind that otherwise raises the revision, so the unchanged
    // counters show that equal text is dropped first.
    buffer.updateText(QStringLiteral("same"), true);
    EXPECT_FALSE(buffer.isDirty());
    EXPECT_EQ(buffer.revision(), 1);
    EXPECT_EQ(buffer.editGeneration(), 0);
    // The whole task list is empty, so no draft write was queued by the edit.
    EXPECT_TRUE(scheduler.tasks.empty());
}

// The second argument of updateText marks an edit as coming from outside. The typed edit leaves
// revision 1 and generation 1, the agent's edit gives 2 and 2: the generation counts both kinds,
// the revision just the outside one.
TEST_F(EditorBufferTest, OutsideEditsRaiseRevisionAndOwnEditsDoNot) {
    EditorBuffer buffer(QUuid::createUuid(), environment());
    buffer.startUntitled(std::nullopt);
    buffer.updateText(QStringLiteral("typed"), false);
    EXPECT_EQ(buffer.revision(), 1);
    EXPECT_EQ(buffer.editGeneration(), 1);
    buffer.updateText(QStringLiteral("agent"), true);
    EXPECT_EQ(buffer.revision(), 2);
    EXPECT_EQ(buffer.editGeneration(), 2);
}

TEST_F(EditorBufferTest, UnsavedChangesOfUntitledDocuments) {
    EditorBuffer buffer(QUuid::createUuid(), environment());
    buffer.startUntitled(std::nullopt);
    // A blank untitled document is dirty, having no file, yet has nothing worth asking about. The
    // two questions differ, so they can't stand in for each other.
    EXPECT_TRUE(buffer.isDirty());
    EXPECT_FALSE(buffer.hasUnsavedChanges());
    // A single space already counts as content; the text is not trimmed before the check.
    buffer.updateText(QStringLiteral(" "), false);
    EXPECT_TRUE(buffer.hasUnsavedChanges());
    const std::optional<QString> error = buffer.save();
    EXPECT_EQ(error, EditorBuffer::saveWithoutFileMessage());
    EXPECT_TRUE(buffer.isDirty());
}

TEST_F(EditorBufferTest, OpeningWithADraftShowsTheDraftDirty) {
    const QString path = writeFile(QStringLiteral("d.txt"), "on disk");
    EditorBuffer buffer(QUuid::createUuid(), environment());
    buffer.open(QUrl::fromLocalFile(path), QStringLiteral("from draft"));
    waitForLoad(buffer);
    // The draft wins over the file's own text and makes the buffer dirty, but showing it is part
    // of the load, so the revision is 1 as after a plain open.
    EXPECT_EQ(buffer.text(), QStringLiteral("from draft"));
    EXPECT_TRUE(buffer.isDirty());
    EXPECT_EQ(buffer.revision(), 1);
}

TEST_F(EditorBufferTest, AgentEditDuringTheReadIsNotLost) {
    const QString path = writeFile(QStringLiteral("slow.txt"), "file text");
    // A read that waits until the test lets it go, so the edit surely lands
    // while the buffer is loading.
    std::atomic<bool> release{false};
    // A copy of the usual environment with just the reader replaced, so the draft is still
    // scheduled on the fixture's manual scheduler.
    EditorBuffer::Environment env = environment();
    env.readFile = [&release](const QString& p, QString*) -> std::optional<QByteArray> {
        while (!release.load())
            QThread::yieldCurrentThread();
        QFile file(p);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    };
    EditorBuffer buffer(QUuid::createUuid(), env);
    buffer.open(QUrl::fromLocalFile(path), std::nullopt);
    // Has to hold before the edit; otherwise the test would cover an ordinary edit after loading.
    ASSERT_TRUE(buffer.isLoading());
    buffer.updateText(QStringLiteral("agent text"), true);
    // Set after updateText, so the worker can't return "file text" until the buffer already holds
    // the agent's text.
    release = true;
    waitForLoad(buffer);
    EXPECT_EQ(buffer.text(), QStringLiteral("agent text"));
    EXPECT_TRUE(buffer.isDirty());
    EXPECT_TRUE(buffer.hasUnsavedChanges());
    // The edit made while loading must still have its draft write pending once the load is over.
    scheduler.fireAll();
    EXPECT_EQ(draftText(buffer.tabID()), QStringLiteral("agent text"));
}

TEST_F(EditorBufferTest, DraftOfAFileThatFailsToLoadStaysUntilThePersonDecides) {
    // A path refused before any read (a folder) and one whose read fails.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("a-folder.txt")));
    for (const char* name : {"moved-away.txt", "a-folder.txt"}) {
        SCOPED_TRACE(name);
        const QUuid id = QUuid::createUuid();
        {
            // The draft is put on disk by hand, as if left from an earlier session, and the same
            // text is handed to open below.
            QFile draft(draftTextURL(id));
            ASSERT_TRUE(draft.open(QIODevice::WriteOnly));
            draft.write("unsaved work");
        }
        EditorBuffer buffer(id, environment());
        buffer.open(QUrl::fromLocalFile(dir.filePath(QString::fromLatin1(name))), QStringLiteral("unsaved work"));
        waitForLoad(buffer);
        ASSERT_TRUE(buffer.loadError().has_value());
        // With nothing shown to edit the buffer isn't dirty, so the draft's text is kept as
        // unshownText, and hasUnsavedChanges must take it into account.
        EXPECT_FALSE(buffer.isDirty());
        EXPECT_EQ(buffer.unshownText(), QStringLiteral("unsaved work"));
        EXPECT_TRUE(buffer.hasUnsavedChanges()) << "closing the tab must ask before the draft goes";
        EXPECT_EQ(draftText(id), QStringLiteral("unsaved work"));
    }
}

TEST_F(EditorBufferTest, ReleaseAccessStopsOnceAndOnlyWhatWasGranted) {
    const QString path = writeFile(QStringLiteral("a.txt"), "a");
    {
        EditorBuffer buffer(QUuid::createUuid(), environment());
        buffer.open(QUrl::fromLocalFile(path), std::nullopt);
        waitForLoad(buffer);
        buffer.releaseAccess();
        // The repeated call must do nothing, as stops has to match the one granted start.
        buffer.releaseAccess();
        EXPECT_EQ(access.starts, 1);
        EXPECT_EQ(access.stops, 1);
    }
    access.grant = false;
    EditorBuffer refused(QUuid::createUuid(), environment());
    refused.open(QUrl::fromLocalFile(path), std::nullopt);
    waitForLoad(refused);
    refused.releaseAccess();
    // Still the one stop of the first buffer: neither its destruction nor the refused buffer's
    // release has added another.
    EXPECT_EQ(access.stops, 1);
}

}  // namespace
}  // namespace orvel
