/*
 * Takes decks through SlidesBuffer's whole life: opening or starting one, editing, drafting,
 * undoing and saving, with real files in a temporary folder. The fixture's environment() supplies
 * a counting access object and a converter with a canned answer, and tests about draft timing add
 * a scheduler they fire by hand. Loading a file ends only after open() has returned, so tests wait
 * with waitLoaded() before they look at the result. save() returns an optional error, so a true
 * result means that the save was refused. Each buffer has a fresh id, which keeps the drafts on
 * disk apart.
 */
#include "OrvelBramil/Slides/SlidesBuffer.h"

#include "OrvelBramil/Foundation/AppFolder.h"
#include "OrvelBramil/Slides/QDFDocument.h"
#include "OrvelBramil/WorkspaceTabs/ScopedAccess.h"
#include "OrvelBramil/WorkspaceTabs/tests/ManualScheduler.h"
#include "OrvelBramil/WorkspaceTabs/tests/QtPrinters.h"
#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace orvel {
namespace {

using namespace Qt::StringLiterals;


// Grants or refuses access as the test says and counts the calls. The buffers of a test share the
// fixture's one object, so the counts are sums over all of them.
class CountingAccess final : public ScopedAccess {
public:
    bool grant = true;
    int starts = 0;
    int stops = 0;
    bool start(const QUrl&) override {
        ++starts;
        return grant;
    }
    void stop(const QUrl&) override { ++stops; }
};

class SlidesBufferTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Drafts live outside the temporary folder, and one test writes a draft file itself before
        // any buffer exists.
        ensureAppSupportDirectories();
    }

    // Returning destroys the QFile, which flushes and closes it, so the bytes are on disk before a
    // buffer opens the URL.
    QUrl writeFile(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return QUrl::fromLocalFile(path);
    }

    // Each call gives a new environment, but all of them point at the fixture's access object and
    // canned conversion. The scheduler is left as it is; tests that control the draft delay set it
    // on their copy.
    SlidesBuffer::Environment environment() {
        SlidesBuffer::Environment env;
        env.access = &access;
        // Notes the path and answers from the event loop, so `done` never runs inside open().
        // `conversion` is read when the answer is given, so a test can change it at any time
        // before waiting.
        env.convertMarkdown = [this](const QString& path, QObject*, std::function<void(const SlidesBuffer::Conversion&)> done) {
            converted.append(path);
            QMetaObject::invokeMethod(qApp, [this, done] { done(conversion); }, Qt::QueuedConnection);
        };
        return env;
    }

    // Runs the event loop until the load has ended, for at most 5 seconds. A refused file counts
    // as loaded too, so callers check loadError() separately.
    static bool waitLoaded(SlidesBuffer& buffer) {
        return QTest::qWaitFor([&] { return buffer.isLoaded(); }, 5000);
    }

    // A missing draft and an empty one both read as empty text; tests that care about the
    // difference also check that the file exists.
    static QString draftText(const QUuid& id) {
        QFile file(draftTextURL(id));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QTemporaryDir dir;
    CountingAccess access;
    QStringList converted;
    // The text comes first and the error second. A failed conversion has no text and a message
    // instead.
    SlidesBuffer::Conversion conversion{u"{\"name\":\"From Markdown\"}"_s, {}};
};

TEST_F(SlidesBufferTest, FilesAreRefusedBySizeTypeAndEncoding) {
    // The two files differ only in where the zero byte stands. At index 8191 it is the last of the
    // first 8192 bytes and marks the file as not text; at 8192 it lies just beyond them and the
    // file opens.
    QByteArray zeroAt8191(9000, 'a');
    zeroAt8191[8191] = '\0';
    QByteArray zeroAt8192(9000, 'a');
    zeroAt8192[8192] = '\0';
    // The limit is inclusive: 4,000,000 bytes open and one more is refused. The accepted files are
    // not valid JSON, as loading judges size, bytes and encoding but not the deck. In the Latin-1
    // case the byte E9 announces a longer UTF-8 sequence, but a quote follows.
    const struct {
        const char* name;
        QByteArray bytes;
        std::optional<QString> error;
    } cases[] = {
        {"exact.qdf.json", QByteArray(4'000'000, ' '), std::nullopt},
        {"over.qdf.json", QByteArray(4'000'001, ' '), u"This deck is over 4 MB, so it stays closed."_s},
        {"zero8191.qdf.json", zeroAt8191, u"This file isn\u2019t text, so it stays closed."_s},
        {"zero8192.qdf.json", zeroAt8192, std::nullopt},
        {"latin1.qdf.json", QByteArray("{\"name\":\"caf\xe9\"}"), u"This file isn\u2019t UTF-8 text, so it stays closed."_s},
        {"empty.qdf.json", QByteArray(), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SlidesBuffer buffer(QUuid::createUuid(), environment());
        const QUrl url = writeFile(QString::fromLatin1(c.name), c.bytes);
        buffer.open(url, std::nullopt);
        ASSERT_TRUE(waitLoaded(buffer));
        EXPECT_EQ(buffer.loadError(), c.error);
        EXPECT_FALSE(buffer.isDirty());
        EXPECT_FALSE(buffer.isUntitled());
        EXPECT_EQ(buffer.fileURL(), url);
        // The revision counts texts handed to the views; a refused file never supplies one and
        // stays at 0.
        EXPECT_EQ(buffer.revision(), c.error ? 0 : 1);
        if (!c.error) {
            // json() counts UTF-16 units and the file counts bytes. They agree here because the
            // accepted files hold only ASCII.
            EXPECT_EQ(buffer.json().size(), c.bytes.size());
        }
    }
    SlidesBuffer folder(QUuid::createUuid(), environment());
    folder.open(QUrl::fromLocalFile(dir.path()), std::nullopt);
    // A folder is refused inside open() itself, so there is nothing to wait for.
    EXPECT_TRUE(folder.isLoaded());
    EXPECT_EQ(folder.loadError(), u"Folders can\u2019t be opened as slides."_s);
}

TEST_F(SlidesBufferTest, NonRegularItemsAreRefusedWithoutBeingRead) {
    // Nobody writes to this pipe, so merely opening it for reading the usual way would block.
    const QString fifo = dir.filePath(u"pipe.qdf.json"_s);
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString linkToZero = dir.filePath(u"zero.qdf.json"_s);
    // The link checks that the target's type counts, not that of the directory entry. Reading
    // /dev/zero would never reach an end.
    ASSERT_TRUE(QFile::link(u"/dev/zero"_s, linkToZero));
    // /proc/self/stat calls itself a regular file of size 0 and yet has content, so its type alone
    // does not give it away. A truly empty file on disk opens, as the test above shows.
    for (const QString& path : {fifo, linkToZero, u"/dev/urandom"_s, u"/proc/self/stat"_s}) {
        SCOPED_TRACE(path.toStdString());
        SlidesBuffer buffer(QUuid::createUuid(), environment());
        buffer.open(QUrl::fromLocalFile(path), std::nullopt);
        ASSERT_TRUE(waitLoaded(buffer));
        EXPECT_EQ(buffer.loadError(), u"This item isn\u2019t a regular file, so it stays closed."_s);
    }
}

TEST_F(SlidesBufferTest, ARefusedFileKeepsTheDraftOnDiskAndAsksBeforeClosing) {
    // Sets the scene of a restart: the draft is on disk from before, and the same text is handed
    // to open().
    const QUuid id = QUuid::createUuid();
    QFile draft(draftTextURL(id));
    ASSERT_TRUE(draft.open(QIODevice::WriteOnly));
    draft.write("{\"name\":\"unsaved\"}");
    draft.close();
    SlidesBuffer buffer(id, environment());
    // The length is given because the bytes are zeros; a plain literal would end at the first one.
    buffer.open(writeFile(u"bin.qdf.json"_s, QByteArray("\0\0", 2)), u"{\"name\":\"unsaved\"}"_s);
    ASSERT_TRUE(waitLoaded(buffer));
    EXPECT_TRUE(buffer.loadError());
    // No deck is shown, so there is nothing dirty to save, but the draft's text must not be lost.
    // The buffer keeps it as unshown text, and that alone makes hasUnsavedChanges() true, so
    // dirtiness is not the question to ask before closing.
    EXPECT_FALSE(buffer.isDirty());
    EXPECT_TRUE(buffer.json().isEmpty());
    EXPECT_EQ(buffer.unshownText(), u"{\"name\":\"unsaved\"}"_s);
    EXPECT_TRUE(buffer.hasUnsavedChanges());
    EXPECT_TRUE(QFile::exists(draftTextURL(id)));
}

TEST_F(SlidesBufferTest, ADraftWinsOverTheFileAndLeavesTheDeckDirty) {
    SlidesBuffer buffer(QUuid::createUuid(), environment());
    buffer.open(writeFile(u"deck.qdf.json"_s, "{\"name\":\"file\"}"), u"{\"name\":\"draft\"}"_s);
    ASSERT_TRUE(waitLoaded(buffer));
    EXPECT_EQ(buffer.json(), u"{\"name\":\"draft\"}"_s);
    EXPECT_TRUE(buffer.isDirty());
    // One revision only: the file's text is not shown first and then replaced by the draft.
    EXPECT_EQ(buffer.revision(), 1);
}

TEST_F(SlidesBufferTest, MarkdownDecksInAnyCaseAreConvertedDirtyAndNeverSavedOverTheMarkdown) {
    // The suffix is in capitals to show that its case does not matter, neither for choosing
    // conversion nor for the suggested name, which swaps it for .qdf.json.
    const QUrl url = writeFile(u"Talk.QDF.MD"_s, "# Talk\n");
    SlidesBuffer buffer(QUuid::createUuid(), environment());
    buffer.open(url, std::nullopt);
    ASSERT_TRUE(waitLoaded(buffer));
    // The converter was asked exactly once, with a local path and not a URL.
    EXPECT_EQ(converted, QStringList{url.toLocalFile()});
    EXPECT_EQ(buffer.json(), u"{\"name\":\"From Markdown\"}"_s);
    EXPECT_TRUE(buffer.isDirty());
    EXPECT_TRUE(buffer.isConvertedMarkdown());
    EXPECT_EQ(buffer.revision(), 1);
    EXPECT_EQ(buffer.suggestedJSONFileName(), u"Talk.qdf.json"_s);
    // True is an error here: the save is refused, the Markdown keeps its bytes and the deck stays
    // dirty.
    EXPECT_TRUE(buffer.save());
    QFile file(url.toLocalFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "# Talk\n");
    EXPECT_TRUE(buffer.isDirty());

    // Once saved elsewhere as JSON, the deck saves in place like any other.
    buffer.setFileURL(QUrl::fromLocalFile(dir.filePath(u"Talk.qdf.json"_s)));
    EXPECT_FALSE(buffer.isConvertedMarkdown());
    EXPECT_FALSE(buffer.save());

    // From here the converter fails. The buffer shows its message as the load error, and the draft
    // passed to open() does not make the deck dirty.
    conversion = {std::nullopt, u"Node.js v20.1.0 found; QDF CLI needs Node 22+."_s};
    SlidesBuffer failed(QUuid::createUuid(), environment());
    failed.open(writeFile(u"other.qdf.md"_s, "# Other\n"), u"{}"_s);
    ASSERT_TRUE(waitLoaded(failed));
    EXPECT_EQ(failed.loadError(), u"Node.js v20.1.0 found; QDF CLI needs Node 22+."_s);
    EXPECT_FALSE(failed.isDirty());
}

TEST_F(SlidesBufferTest, UntitledDecksStartFromTheTemplateOrTheDraft) {
    SlidesBuffer fresh(QUuid::createUuid(), environment());
    fresh.startUntitled(std::nullopt);
    EXPECT_EQ(fresh.json(), QDFDocument::newDeckTemplate());
    EXPECT_TRUE(fresh.isUntitled() && fresh.isDirty() && fresh.isLoaded());
    EXPECT_EQ(fresh.revision(), 1);
    // Starting a deck shows a text, so the revision moves, but it is not an edit and the
    // generation stays at 0.
    EXPECT_EQ(fresh.editGeneration(), 0);
    EXPECT_TRUE(fresh.hasUnsavedChanges());

    SlidesBuffer blank(QUuid::createUuid(), environment());
    // White space is dirty like any untitled deck but not worth asking about, so the two questions
    // get different answers.
    blank.startUntitled(u" \n\t"_s);
    EXPECT_TRUE(blank.isDirty());
    EXPECT_FALSE(blank.hasUnsavedChanges());
    SlidesBuffer empty(QUuid::createUuid(), environment());
    // An empty draft is not the same as none: it is kept as it is, and only a missing draft brings
    // in the template.
    empty.startUntitled(u""_s);
    EXPECT_EQ(empty.json(), u""_s);

    // Saving without a file changes nothing.
    const std::optional<QString> error = fresh.save();
    EXPECT_TRUE(error);
    EXPECT_TRUE(fresh.isDirty());
    EXPECT_EQ(fresh.json(), QDFDocument::newDeckTemplate());
}

TEST_F(SlidesBufferTest, EditsAreDraftedOnceAfterTheLastOfABurst) {
    const QUuid id = QUuid::createUuid();
    // Holds delayed calls until fireAll(), so the test sees the state between an edit and its
    // draft without waiting for real time.
    test::ManualScheduler scheduler;
    SlidesBuffer::Environment env = environment();
    env.scheduler = &scheduler;
    SlidesBuffer buffer(id, env);
    buffer.startUntitled(std::nullopt);
    // Created after startUntitled(), so only the edits are counted. The second argument of
    // updateJSON() decides: with false the views are not told, with true, as for the last edit
    // below, revisionChanged is sent.
    QSignalSpy revisions(&buffer, &SlidesBuffer::revisionChanged);
    for (int i = 1; i <= 3; ++i)
        buffer.updateJSON(QString::number(i), false);
    EXPECT_EQ(revisions.count(), 0);
    EXPECT_EQ(buffer.editGeneration(), 3);
    EXPECT_FALSE(QFile::exists(draftTextURL(id)));
    // Each edit puts the draft off again: one write, 0.4 s after the last.
    ASSERT_EQ(scheduler.live().size(), 1u);
    EXPECT_EQ(scheduler.live().front()->milliseconds, 400);
    scheduler.fireAll();
    // The write may end after the scheduled call has returned, so the file is waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(draftTextURL(id)); }, 3000));
    EXPECT_EQ(draftText(id), u"3"_s);
    // A draft holds the person's unsaved text, so other users of the machine may not read it.
    EXPECT_EQ(QFile(draftTextURL(id)).permissions() & QFile::ReadOther, 0);

    // The same text again changes nothing and drafts nothing.
    QFile::remove(draftTextURL(id));
    // Even with the flag that tells the views, an unchanged text counts as no edit: no generation,
    // no signal, no draft due.
    buffer.updateJSON(u"3"_s, true);
    EXPECT_EQ(buffer.editGeneration(), 3);
    EXPECT_EQ(revisions.count(), 0);
    EXPECT_TRUE(scheduler.live().empty());
    EXPECT_FALSE(QFile::exists(draftTextURL(id)));

    buffer.updateJSON(u"4"_s, true);
    EXPECT_EQ(revisions.count(), 1);
}

TEST_F(SlidesBufferTest, ADeckThatGoesWritesItsPendingDraftUnlessTheTabWasClosed) {
    // Both runs destroy the buffer while a draft is still due; only discardDraft() makes the
    // difference between keeping and dropping it.
    for (const bool closedByThePerson : {false, true}) {
        SCOPED_TRACE(closedByThePerson ? "the person closes the tab" : "the app quits");
        const QUuid id = QUuid::createUuid();
        test::ManualScheduler scheduler;
        SlidesBuffer::Environment env = environment();
        env.scheduler = &scheduler;
        {
            // The scheduler is declared outside this block and so outlives the buffer that points
            // to it. Leaving the block runs the buffer's destructor, which has to write the draft
            // before it returns, as the check after it does not wait.
            SlidesBuffer buffer(id, env);
            buffer.startUntitled(std::nullopt);
            buffer.updateJSON(u"{\"name\":\"Talk\"}"_s, false);
            if (closedByThePerson)
                buffer.discardDraft();
            EXPECT_FALSE(QFile::exists(draftTextURL(id)));
        }
        EXPECT_EQ(QFile::exists(draftTextURL(id)), !closedByThePerson);
        EXPECT_EQ(draftText(id), closedByThePerson ? QString() : u"{\"name\":\"Talk\"}"_s);
        // Nothing is left to fire, so no late call can reach the destroyed buffer or write the
        // draft a second time.
        EXPECT_EQ(scheduler.fireAll(), 0);
    }
}

TEST_F(SlidesBufferTest, SavingWritesTheBytesAndLeavesNoDraftBehind) {
    const QUuid id = QUuid::createUuid();
    test::ManualScheduler scheduler;
    SlidesBuffer::Environment env = environment();
    env.scheduler = &scheduler;
    SlidesBuffer buffer(id, env);
    const QUrl url = writeFile(u"deck.qdf.json"_s, "{}");
    buffer.open(url, std::nullopt);
    ASSERT_TRUE(waitLoaded(buffer));
    // The unusual spacing shows that the text is written as typed and not as reformatted JSON, and
    // the accented letter that it is written as UTF-8.
    const QString text = u"{ \"name\" : \"Caf\u00e9\" }"_s;
    buffer.updateJSON(text, false);
    ASSERT_FALSE(scheduler.live().empty()) << "the edit's draft is due";
    EXPECT_FALSE(buffer.save());
    EXPECT_FALSE(buffer.isDirty());
    // The draft the edit had put off comes to nothing once the deck is saved.
    scheduler.fireAll();
    EXPECT_FALSE(QFile::exists(draftTextURL(id)));
    QFile file(url.toLocalFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), text.toUtf8());
}

TEST_F(SlidesBufferTest, ADeckTheTabCouldNotOpenAgainIsNotSaved) {
    SlidesBuffer buffer(QUuid::createUuid(), environment());
    const QUrl url = writeFile(u"big.qdf.json"_s, "{}");
    buffer.open(url, std::nullopt);
    ASSERT_TRUE(waitLoaded(buffer));
    // A deck whose name has two bytes per character in UTF-8: one byte past the limit.
    const auto deckOf = [](qsizetype bytes) {
        const qsizetype frame = qsizetype(QByteArray(R"({"n":""})").size());
        return u"{\"n\":\""_s + QString((bytes - frame) / 2, u'\u00E9') +
               ((bytes - frame) % 2 ? u"x"_s : QString()) + u"\"}"_s;
    };
    buffer.updateJSON(deckOf(SlidesBuffer::largestDeck + 1), false);
    // The refused save leaves the deck dirty and the file as it was, so nothing is lost while the
    // deck is too large.
    EXPECT_EQ(buffer.save(), SlidesBuffer::tooLargeToSaveMessage(u"big.qdf.json"_s));
    EXPECT_TRUE(buffer.isDirty());
    QFile file(url.toLocalFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("{}"));
    file.close();
    buffer.updateJSON(deckOf(SlidesBuffer::largestDeck), false);
    // Makes sure the helper hit the limit exactly, or the last check would prove less than it
    // says.
    ASSERT_EQ(buffer.json().toUtf8().size(), SlidesBuffer::largestDeck);
    EXPECT_EQ(buffer.save(), std::nullopt) << "exactly the limit opens again";
}

// Text the tab would open as an empty deck with an error is written only
// once the person allows it; blank text opens as an empty deck and is saved.
TEST_F(SlidesBufferTest, TextThatIsNotADeckIsSavedOnlyOnceThePersonAllowsIt) {
    SlidesBuffer buffer(QUuid::createUuid(), environment());
    const QUrl url = writeFile(u"deck.qdf.json"_s, R"({"slides":[]})");
    buffer.open(url, std::nullopt);
    ASSERT_TRUE(waitLoaded(buffer));
    // Reads the file anew on each call. The word returned on failure equals none of the expected
    // contents, so an unreadable file cannot pass for an empty one.
    const auto onDisk = [&] {
        QFile file(url.toLocalFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("unreadable");
    };
    // Text that breaks off, JSON whose top level is an array or a string, and an object with
    // something after it: only a single whole object counts as a deck.
    for (const QString& text : {uR"({"slides":[)"_s, u"[]"_s, u"\"deck\""_s, u"{\"a\":1} trailing"_s}) {
        SCOPED_TRACE(text.toStdString());
        buffer.updateJSON(text, false);
        EXPECT_EQ(buffer.save(), SlidesBuffer::invalidTextMessage(u"deck.qdf.json"_s));
        EXPECT_TRUE(buffer.refusedInvalidText());
        EXPECT_TRUE(buffer.isDirty());
        EXPECT_EQ(onDisk(), QByteArray(R"({"slides":[]})"));
    }
    // A change of the text ends the question; so does a dismissal.
    buffer.updateJSON(u"{"_s, false);
    EXPECT_FALSE(buffer.refusedInvalidText());
    // The question can be raised again for the same text, and dismissing it takes back only the
    // question; the next save is refused as before.
    EXPECT_TRUE(buffer.save());
    buffer.dismissInvalidText();
    EXPECT_FALSE(buffer.refusedInvalidText());

    // The person's word holds for this text only.
    EXPECT_TRUE(buffer.save());
    // Permission is given first and the save is called again; allowInvalidText() itself writes
    // nothing.
    buffer.allowInvalidText();
    EXPECT_FALSE(buffer.refusedInvalidText());
    EXPECT_EQ(buffer.save(), std::nullopt);
    EXPECT_FALSE(buffer.isDirty());
    EXPECT_EQ(onDisk(), QByteArray("{"));
    // One more character makes it a new text, and the permission given for "{" does not cover it.
    buffer.updateJSON(u"{{"_s, false);
    EXPECT_EQ(buffer.save(), SlidesBuffer::invalidTextMessage(u"deck.qdf.json"_s));
    // The message takes the name it is given instead of the file's.
    EXPECT_EQ(buffer.refuseInvalidText(u"Untitled Deck"_s), SlidesBuffer::invalidTextMessage(u"Untitled Deck"_s));

    buffer.updateJSON(u" \n"_s, false);
    EXPECT_EQ(buffer.save(), std::nullopt) << "blank text opens as an empty deck";
    EXPECT_EQ(onDisk(), QByteArray(" \n"));
}

TEST_F(SlidesBufferTest, AnEditDuringTheLoadIsNotLostToTheFile) {
    SlidesBuffer buffer(QUuid::createUuid(), environment());
    buffer.open(writeFile(u"deck.qdf.json"_s, "{\"name\":\"file\"}"), std::nullopt);
    // open() has returned but the event loop has not run since, so this edit comes before the
    // file's text has been taken in. When the load ends it must keep the edit and not put the
    // file's text over it.
    buffer.updateJSON(u"{\"name\":\"agent\"}"_s, true);
    ASSERT_TRUE(waitLoaded(buffer));
    EXPECT_EQ(buffer.json(), u"{\"name\":\"agent\"}"_s);
    EXPECT_TRUE(buffer.isDirty());
}

// Every edit is a step back, the agent's among the person's; a run of edits
// under one name (typing in one field) is one step; undo and redo reach the
// views like any text from outside them.
TEST_F(SlidesBufferTest, EditsAreUndoneStepByStepAndRedoneUntilANewEdit) {
    SlidesBuffer buffer(QUuid::createUuid(), environment());
    buffer.open(writeFile(u"deck.qdf.json"_s, R"({"name":"file"})"), std::nullopt);
    ASSERT_TRUE(waitLoaded(buffer));
    EXPECT_FALSE(buffer.canUndo()) << "the loaded deck is where the history starts";
    const QString typed = uR"({"name":"file!!"})"_s;
    const QString agent = uR"({"name":"agent"})"_s;
    // Two edits named "name" in a row form one step, and the agent's unnamed edit the next. The
    // history is then file, file!!, agent, so two undos lead back to the file's text.
    buffer.updateJSON(uR"({"name":"file!"})"_s, false, u"name"_s);
    buffer.updateJSON(typed, false, u"name"_s);
    buffer.updateJSON(agent, true);
    buffer.updateJSON(agent, true);  // the same text: no step

    QSignalSpy revisions(&buffer, &SlidesBuffer::revisionChanged);
    buffer.undo();
    EXPECT_EQ(buffer.json(), typed);
    EXPECT_EQ(revisions.count(), 1) << "the views re-read";
    buffer.undo();
    EXPECT_EQ(buffer.json(), uR"({"name":"file"})"_s) << "the typing was one step";
    EXPECT_FALSE(buffer.canUndo());
    // Undoing with nothing left to undo is harmless and changes no text.
    buffer.undo();
    EXPECT_EQ(buffer.json(), uR"({"name":"file"})"_s);
    buffer.redo();
    buffer.redo();
    EXPECT_EQ(buffer.json(), agent);
    EXPECT_FALSE(buffer.canRedo());

    // Typing again under the same name after an undo is a step of its own,
    // and a new edit ends what could be redone.
    buffer.undo();
    // The deck stands at file!! again after the undo. Were this edit joined to the earlier typing,
    // the undo below would go back to the file's text and skip file!!.
    buffer.updateJSON(uR"({"name":"file!!?"})"_s, false, u"name"_s);
    EXPECT_FALSE(buffer.canRedo());
    buffer.undo();
    EXPECT_EQ(buffer.json(), typed);
}

// A deck back at the text its file holds (undone to it, or edited back to it)
// is clean again, with no draft that would show it edited after a restart;
// an untitled or converted deck has no such text.
TEST_F(SlidesBufferTest, ADeckBackAtItsFilesTextIsCleanAgain) {
    const QUuid id = QUuid::createUuid();
    test::ManualScheduler scheduler;
    SlidesBuffer::Environment env = environment();
    env.scheduler = &scheduler;
    SlidesBuffer buffer(id, env);
    const QString file = uR"({"name":"file"})"_s;
    buffer.open(writeFile(u"deck.qdf.json"_s, file.toUtf8()), std::nullopt);
    ASSERT_TRUE(waitLoaded(buffer));
    buffer.updateJSON(uR"({"name":"edited"})"_s, false);
    ASSERT_TRUE(buffer.isDirty());
    // Dirtiness is decided by comparing with the file's text, not by counting edits. Coming back
    // to that text also withdraws the draft that the edit had scheduled.
    buffer.undo();
    EXPECT_EQ(buffer.json(), file);
    EXPECT_FALSE(buffer.isDirty()) << "undone to the file's text";
    EXPECT_FALSE(buffer.hasUnsavedChanges());
    EXPECT_EQ(scheduler.fireAll(), 0) << "no draft of the file's own text";
    EXPECT_FALSE(QFile::exists(draftTextURL(id)));
    buffer.redo();
    EXPECT_TRUE(buffer.isDirty());
    buffer.updateJSON(file, false);
    EXPECT_FALSE(buffer.isDirty()) << "edited back to the file's text";

    // After a save, the saved text is the file's.
    const QString saved = uR"({"name":"saved"})"_s;
    buffer.updateJSON(saved, false);
    ASSERT_EQ(buffer.save(), std::nullopt);
    // This was the file's text before the save. Now it is an edit like any other, and undoing it
    // leads back to the saved text.
    buffer.updateJSON(file, true);
    EXPECT_TRUE(buffer.isDirty());
    buffer.undo();
    EXPECT_FALSE(buffer.isDirty());

    SlidesBuffer untitled(QUuid::createUuid(), environment());
    untitled.startUntitled(std::nullopt);
    const QString start = untitled.json();
    untitled.updateJSON(uR"({"name":"new"})"_s, false);
    untitled.undo();
    EXPECT_EQ(untitled.json(), start);
    EXPECT_TRUE(untitled.isDirty()) << "no file holds it";

    SlidesBuffer markdown(QUuid::createUuid(), environment());
    markdown.open(writeFile(u"talk.qdf.md"_s, "# Talk\n"), std::nullopt);
    ASSERT_TRUE(waitLoaded(markdown));
    markdown.updateJSON(uR"({"name":"x"})"_s, false);
    markdown.undo();
    EXPECT_TRUE(markdown.isDirty()) << "the file holds Markdown, not this JSON";
}

TEST_F(SlidesBufferTest, TheHistoryKeepsItsNewestStepsWithinItsLimits) {
    SlidesBuffer buffer(QUuid::createUuid(), environment());
    buffer.startUntitled(u"{}"_s);
    // Ten edits more than the history holds, with the texts 0, 1, 2 and so on. The ten oldest
    // steps drop out, so undoing everything stops at the text of the tenth edit, "9".
    for (int i = 0; i < SlidesBuffer::kUndoLimit + 10; ++i)
        buffer.updateJSON(QString::number(i), false);
    qsizetype steps = 0;
    for (; buffer.canUndo(); ++steps)
        buffer.undo();
    EXPECT_EQ(steps, SlidesBuffer::kUndoLimit);
    EXPECT_EQ(buffer.json(), u"9"_s) << "the oldest steps went";

    // Large decks keep fewer steps, never more text than the limit, and
    // always the newest one.
    const qsizetype large = SlidesBuffer::largestDeck;
    // Six decks of the largest size, each an edit without a name and so a step of its own.
    for (const QChar c : {u'a', u'b', u'c', u'd', u'e', u'f'})
        buffer.updateJSON(QString(large, c), false);
    steps = 0;
    for (; buffer.canUndo(); ++steps)
        buffer.undo();
    EXPECT_GE(steps, 1);
    // Each step back gave up one large text, so steps times size is the text the history held.
    EXPECT_LE(steps * large, SlidesBuffer::kHistoryUnits);
    // Each undo goes back one letter from f: two steps end at d. This shows that the steps kept
    // are the newest ones, with no gap between them.
    EXPECT_EQ(buffer.json(), QString(large, QChar(char16_t(u'f' - steps))));
}

TEST_F(SlidesBufferTest, AccessIsReleasedOnceAndOnlyWhenGranted) {
    // Access that was never granted must not be stopped, so the count stays at 0 after the
    // release.
    access.grant = false;
    SlidesBuffer refused(QUuid::createUuid(), environment());
    refused.open(writeFile(u"a.qdf.json"_s, "{}"), std::nullopt);
    refused.releaseAccess();
    EXPECT_EQ(access.stops, 0);
    access.grant = true;
    SlidesBuffer granted(QUuid::createUuid(), environment());
    granted.open(writeFile(u"b.qdf.json"_s, "{}"), std::nullopt);
    granted.releaseAccess();
    // The second release does nothing: starts and stops have to balance, and access was started
    // once for this buffer.
    granted.releaseAccess();
    EXPECT_EQ(access.stops, 1);
    // Both releases came before the loads were waited for; neither keeps its load from ending.
    ASSERT_TRUE(waitLoaded(refused) && waitLoaded(granted));
}

}  // namespace
}  // namespace orvel
