#include "ConversationTestSupport.h"
#include "OrvelBramil/Foundation/tests/FailingWrites.h"
#include "TestEnvironment.h"

#include "OrvelBramil/Conversation/ThreadStore.h"
#include "OrvelBramil/Foundation/AtomicFile.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <QDir>

#include <atomic>
#include <cstring>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace orvel {
namespace {

using namespace Qt::StringLiterals;
using test::readBytes;
using test::textMessage;
using test::utc;
using test::uuid;
using test::writeBytes;

constexpr const char* kA = "0000000A-0000-4000-8000-000000000000";
constexpr const char* kB = "0000000B-0000-4000-8000-000000000000";
constexpr const char* kC = "0000000C-0000-4000-8000-000000000000";
constexpr const char* kD = "0000000D-0000-4000-8000-000000000000";

QByteArray summaryJson(const char* id, const char* title, const char* updatedAt) {
    return QByteArray(R"({"id":")") + id + R"(","title":")" + title + R"(","updatedAt":")" + updatedAt + R"("})";
}

QByteArray lineOf(const ChatMessage& message) { return encodeMessageLine(message) + '\n'; }

struct FileStamp {
    ino_t inode = 0;
    timespec mtime{};
};

FileStamp stamp(const QString& path) {
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return {info.st_ino, info.st_mtim};
}

mode_t fileMode(const QString& path) {
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 07777;
}

class ThreadFiles : public ::testing::Test {
protected:
    void SetUp() override { test::skipExamples(); }

    // A thread in the index with the given file content.
    void addThread(const char* id, const char* title, const char* updatedAt, const QByteArray& fileContent) {
        indexEntries_.append(summaryJson(id, title, updatedAt));
        writeBytes(threadFileURL(uuid(id)), fileContent);
    }
    void writeIndex() { writeBytes(threadsIndexURL(), '[' + indexEntries_.join(',') + ']'); }

    test::ScopedHome home_;
    QByteArrayList indexEntries_;
};

TEST_F(ThreadFiles, DamagedLineIsSkippedAndKeptOnDisk) {
    const QByteArray fixture = readBytes(OB_TEST_DATA_DIR "/damaged_thread.jsonl");
    ASSERT_FALSE(fixture.isEmpty());
    addThread(kA, "Damaged", "2025-03-01T09:32:00Z", fixture);
    writeIndex();

    ThreadStore store;
    store.finishLoadingMessages();
    ASSERT_EQ(store.selection(), uuid(kA));
    ASSERT_EQ(store.messages().size(), 2);
    EXPECT_EQ(store.messages()[0].text(), u"First"_s);
    EXPECT_EQ(store.messages()[1].text(), u"Third"_s);
    EXPECT_EQ(readBytes(threadFileURL(uuid(kA))), fixture);
}

TEST_F(ThreadFiles, LineWithBrokenUtf8CostsOnlyItself) {
    const ChatMessage first = textMessage(kB, ChatRole::User, "2025-03-01T09:30:00Z", u"Fine"_s);
    const ChatMessage last = textMessage(kC, ChatRole::User, "2025-03-01T09:31:00Z", u"Also fine"_s);
    QByteArray bytes = lineOf(first);
    bytes += lineOf(textMessage(kD, ChatRole::User, "2025-03-01T09:30:30Z", u"\u00e9"_s)).chopped(20) + "\xC3\n";
    bytes += lineOf(last);
    writeBytes(threadFileURL(uuid(kA)), bytes);
    EXPECT_EQ(ThreadStore::readThreadMessages(threadFileURL(uuid(kA))), (QList<ChatMessage>{first, last}));
}

TEST_F(ThreadFiles, AppendAfterAPartialLineStartsOnANewLine) {
    const ChatMessage first = textMessage(kB, ChatRole::User, "2025-03-01T09:30:00Z", u"Before"_s);
    const QByteArray partial = lineOf(first) + encodeMessageLine(first).left(30);  // an append cut short
    addThread(kA, "Thread", "2025-03-01T09:30:00Z", partial);
    writeIndex();
    ThreadStore store;
    const ChatMessage next = textMessage(kC, ChatRole::User, "2025-03-01T09:35:00Z", u"After"_s);
    store.appendMessage(next, uuid(kA));

    EXPECT_EQ(readBytes(threadFileURL(uuid(kA))), partial + '\n' + lineOf(next));
    EXPECT_EQ(ThreadStore::readThreadMessages(threadFileURL(uuid(kA))), (QList<ChatMessage>{first, next}));
}

TEST_F(ThreadFiles, AppendWritesOneLineUpdatesTheSummaryAndSavesTheIndex) {
    const ChatMessage old = textMessage(kD, ChatRole::User, "2025-03-01T08:00:00Z", u"Old"_s);
    addThread(kA, "New chat", "2025-03-01T09:00:00Z", lineOf(old));
    addThread(kB, "Other", "2025-03-02T09:00:00Z", lineOf(old));
    writeIndex();
    ThreadStore store;
    store.finishLoadingMessages();
    ASSERT_EQ(store.selection(), uuid(kB));
    QSignalSpy messagesChanged(&store, &ThreadStore::messagesChanged);

    // Older than thread B, yet thread A comes first: an append always moves to the front.
    const ChatMessage message =
        textMessage(kC, ChatRole::User, "2025-03-01T08:30:00Z", u"  Plan   the\tweek / launch  "_s);
    store.appendMessage(message, uuid(kA));

    EXPECT_EQ(readBytes(threadFileURL(uuid(kA))), lineOf(old) + lineOf(message));
    EXPECT_EQ(readBytes(threadsIndexURL()),
              '[' + summaryJson(kA, "Plan the week \\/ launch", "2025-03-01T08:30:00Z") + ',' +
                  summaryJson(kB, "Other", "2025-03-02T09:00:00Z") + ']');
    EXPECT_EQ(messagesChanged.count(), 0) << "thread A is not selected";
    EXPECT_EQ(store.messages().size(), 1);

    // An assistant message never retitles; the selected thread's list grows.
    const ChatMessage reply = textMessage(kD, ChatRole::Assistant, "2025-03-01T08:31:00Z", u"Sure"_s);
    store.appendMessage(reply, uuid(kB));
    EXPECT_EQ(store.summaries()[0], (ThreadSummary{uuid(kB), u"Other"_s, utc("2025-03-01T08:31:00Z")}));
    EXPECT_EQ(store.messages(), (QList<ChatMessage>{old, reply}));
    EXPECT_EQ(messagesChanged.count(), 1);
}

TEST_F(ThreadFiles, AppendToAnUnlistedThreadWritesOnlyTheLine) {
    addThread(kA, "Listed", "2025-03-01T09:00:00Z",
              lineOf(textMessage(kD, ChatRole::User, "2025-03-01T08:00:00Z", u"x"_s)));
    writeIndex();
    ThreadStore store;
    const QByteArray indexBefore = readBytes(threadsIndexURL());
    const FileStamp before = stamp(threadsIndexURL());
    const ChatMessage message = textMessage(kC, ChatRole::User, "2025-03-01T08:30:00Z", u"Stray"_s);
    store.appendMessage(message, uuid(kB));

    EXPECT_EQ(readBytes(threadFileURL(uuid(kB))), lineOf(message));
    EXPECT_EQ(store.summaries().size(), 1);
    EXPECT_EQ(readBytes(threadsIndexURL()), indexBefore);
    EXPECT_EQ(stamp(threadsIndexURL()).inode, before.inode) << "index.json was saved";
}

TEST_F(ThreadFiles, RewriteReplacesOnlyTheSelectedThreadFile) {
    const ChatMessage a1 = textMessage(kC, ChatRole::User, "2025-03-01T08:00:00Z", u"a"_s);
    const ChatMessage b1 = textMessage(kD, ChatRole::User, "2025-03-01T08:00:00Z", u"b"_s);
    addThread(kA, "A", "2025-03-02T09:00:00Z", lineOf(a1) + "not json\n");
    addThread(kB, "B", "2025-03-01T09:00:00Z", lineOf(b1));
    writeIndex();
    ThreadStore store;
    ASSERT_EQ(store.selection(), uuid(kA));

    store.rewriteThreadFile(uuid(kB));
    EXPECT_EQ(readBytes(threadFileURL(uuid(kB))), lineOf(b1));
    store.rewriteThreadFile(uuid(kA));
    EXPECT_EQ(readBytes(threadFileURL(uuid(kA))), lineOf(a1) + "not json\n") << "an unreadable line is written back";
}

// A newer release's part type, or an append cut short: the rewrite that follows
// (every update of a reply with tools) must not lose what it cannot read.
TEST_F(ThreadFiles, RewriteKeepsTheLinesItCouldNotDecodeWhereTheyStood) {
    const ChatMessage a1 = textMessage(kC, ChatRole::User, "2025-03-01T08:00:00Z", u"a"_s);
    const ChatMessage a2 = textMessage(kD, ChatRole::Assistant, "2025-03-01T08:01:00Z", u"b"_s);
    const QByteArray newer =
        R"({"createdAt":"2025-03-01T08:00:30Z","id":"0000000E-0000-4000-8000-000000000000","parts":[{"type":"canvas"}],"role":"assistant"})";
    const QByteArray leading = R"({"createdAt":"2025-03-01T07:59:00Z","role":"critic"})";
    addThread(kA, "A", "2025-03-02T09:00:00Z", leading + '\n' + lineOf(a1) + newer + '\n' + lineOf(a2) + "{\"cut");
    writeIndex();
    ThreadStore store;
    store.finishLoadingMessages();
    ASSERT_EQ(store.messages(), (QList<ChatMessage>{a1, a2}));

    ChatMessage changed = a2;
    std::get<ChatTextPart>(changed.parts[0]).text = u"b, longer"_s;
    store.replaceMessage(changed, uuid(kA));
    EXPECT_EQ(readBytes(threadFileURL(uuid(kA))),
              leading + '\n' + lineOf(a1) + newer + '\n' + lineOf(changed) + "{\"cut\n");
    // A message that joins later goes after them all, and they stay for good.
    const ChatMessage a3 = textMessage(kB, ChatRole::User, "2025-03-01T08:02:00Z", u"c"_s);
    store.appendMessage(a3, uuid(kA));
    store.rewriteThreadFile(uuid(kA));
    EXPECT_EQ(readBytes(threadFileURL(uuid(kA))),
              leading + '\n' + lineOf(a1) + newer + '\n' + lineOf(changed) + "{\"cut\n" + lineOf(a3));
}

// Only a missing or truly empty thread leaves; a thread whose file is there but
// cannot be read now (a newer release's lines, no permission, not a file)
// leaves the list but never the disk.
TEST_F(ThreadFiles, StartDropsOnlyMissingAndEmptyThreadsAndDeletesOnlyEmptyFiles) {
    struct Case {
        const char* id;
        const char* title;
        std::function<void(const QString& path)> make;
        bool listed;
        bool fileStays;
    };
    const QByteArray good = lineOf(textMessage(kD, ChatRole::User, "2025-03-01T08:00:00Z", u"x"_s));
    const QByteArray huge = lineOf(textMessage(kD, ChatRole::Assistant, "2025-03-01T08:00:00Z", u"word "_s.repeated(600000)));
    const QByteArray newer =
        R"({"createdAt":"2025-03-01T08:00:00Z","id":"0000000E-0000-4000-8000-000000000000","parts":[{"type":"canvas"}],"role":"assistant"})"
        "\n";
    std::vector<Case> cases = {
        {"00000001-0000-4000-8000-000000000000", "Good", [&](const QString& p) { writeBytes(p, good); }, true, true},
        {"00000002-0000-4000-8000-000000000000", "Empty", [](const QString& p) { writeBytes(p, {}); }, false, false},
        {"00000003-0000-4000-8000-000000000000", "Blank lines", [](const QString& p) { writeBytes(p, "\n \n"); }, false, false},
        {"00000004-0000-4000-8000-000000000000", "Newer release", [&](const QString& p) { writeBytes(p, newer); }, false, true},
        {"00000005-0000-4000-8000-000000000000", "Only damaged lines", [](const QString& p) { writeBytes(p, "{\"broken\n[]\n"); }, false, true},
        {"00000006-0000-4000-8000-000000000000", "A folder", [](const QString& p) { QDir().mkpath(p); }, false, true},
        {"00000007-0000-4000-8000-000000000000", "Missing", [](const QString&) {}, false, false},
        // Lines of more than a megabyte are not read whole at start: one that
        // opens an object is taken for the very large message it is, anything
        // else is passed over to the next line.
        {"00000009-0000-4000-8000-000000000000", "One very large message", [&](const QString& p) { writeBytes(p, huge); }, true, true},
        {"0000000A-0000-4000-8000-000000000001", "Long damaged line, then a message",
         [&](const QString& p) { writeBytes(p, QByteArray(3 << 20, 'x') + '\n' + good); }, true, true},
        {"0000000A-0000-4000-8000-000000000002", "Only a long damaged line",
         [](const QString& p) { writeBytes(p, " " + QByteArray(3 << 20, 'x')); }, false, true},
        {"0000000A-0000-4000-8000-000000000003", "Zero bytes", [](const QString& p) { writeBytes(p, QByteArray(4096, '\0')); }, false, true},
    };
    // Root reads everything; the permission case only means something otherwise.
    if (::geteuid() != 0) {
        cases.push_back({"00000008-0000-4000-8000-000000000000", "No permission",
                         [&](const QString& p) {
                             writeBytes(p, good);
                             QFile::setPermissions(p, {});
                         },
                         false, true});
    }
    for (const Case& c : cases) {
        indexEntries_.append(summaryJson(c.id, c.title, "2025-03-01T09:00:00Z"));
        c.make(threadFileURL(uuid(c.id)));
    }
    writeIndex();
    const ThreadStore store;

    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const bool listed = std::any_of(store.summaries().cbegin(), store.summaries().cend(),
                                        [&](const ThreadSummary& s) { return s.id == uuid(c.id); });
        EXPECT_EQ(listed, c.listed);
        const QFileInfo file(threadFileURL(uuid(c.id)));
        EXPECT_EQ(file.exists(), c.fileStays);
    }
    EXPECT_EQ(readBytes(threadFileURL(uuid(cases[3].id))), newer) << "not a byte of it changes";
    QByteArrayList listed;
    for (const Case& c : cases) {
        if (c.listed)
            listed.append(summaryJson(c.id, c.title, "2025-03-01T09:00:00Z"));
    }
    EXPECT_EQ(readBytes(threadsIndexURL()), '[' + listed.join(',') + ']');
}

TEST_F(ThreadFiles, IndexIsNotRewrittenWhenNothingIsPruned) {
    addThread(kA, "Good", "2025-03-01T09:00:00Z",
              lineOf(textMessage(kD, ChatRole::User, "2025-03-01T08:00:00Z", u"x"_s)));
    writeIndex();
    // An mtime well in the past, so a rewrite could not go unnoticed within one clock tick.
    const QString index = threadsIndexURL();
    QFile file(index);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.setFileTime(QDateTime::fromSecsSinceEpoch(1000000000), QFileDevice::FileModificationTime);
    file.close();
    const FileStamp before = stamp(index);
    { ThreadStore store; }
    const FileStamp after = stamp(index);
    EXPECT_EQ(after.inode, before.inode);
    EXPECT_EQ(after.mtime.tv_sec, before.mtime.tv_sec);
    EXPECT_EQ(after.mtime.tv_nsec, before.mtime.tv_nsec);
}

// Oldest first: "-2", "-3", … follow the first copy of a second.
QStringList unreadableIndexCopies() {
    QStringList copies = QDir(threadsDirectory()).entryList({u"index.unreadable-*.json"_s}, QDir::Files);
    std::sort(copies.begin(), copies.end(), [](const QString& a, const QString& b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    return copies;
}

TEST_F(ThreadFiles, OneDamagedIndexEntryCostsOnlyThatEntry) {
    const QByteArray good = lineOf(textMessage(kD, ChatRole::User, "2025-03-01T08:00:00Z", u"x"_s));
    addThread(kA, "Kept", "2025-03-01T09:00:00Z", good);
    addThread(kB, "Fraction", "2025-03-02T09:00:00.500Z", good);
    indexEntries_.append(R"({"id":")" + QByteArray(kC) + R"(","title":"No date"})");
    writeBytes(threadFileURL(uuid(kC)), good);
    indexEntries_.append(summaryJson("../x", "Escapes", "2025-03-03T09:00:00Z"));
    writeBytes(appSupportDirectory() + "/x.jsonl", "outside\n");
    writeIndex();
    const QByteArray original = readBytes(threadsIndexURL());

    ThreadStore store;
    store.finishRecoveringThreads();
    // The threads of the damaged entries are on disk, so they are listed again,
    // titled from their first message; the id "../x" never reached a path.
    ASSERT_EQ(store.summaries().size(), 3);
    EXPECT_EQ(store.summaries()[0].title, u"Kept"_s);
    EXPECT_EQ(store.summaries()[1], (ThreadSummary{uuid(kB), u"x"_s, utc("2025-03-01T08:00:00Z")}));
    EXPECT_EQ(store.summaries()[2], (ThreadSummary{uuid(kC), u"x"_s, utc("2025-03-01T08:00:00Z")}));
    EXPECT_EQ(readBytes(appSupportDirectory() + "/x.jsonl"), "outside\n");
    // The original index is kept aside before anything overwrites it.
    const QStringList copies = unreadableIndexCopies();
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(readBytes(threadsDirectory() + u'/' + copies[0]), original);
}

TEST_F(ThreadFiles, UnreadableIndexKeepsACopyAndItsThreadsComeBack) {
    test::ManualClock clock(utc("2025-03-05T10:00:00Z"));
    const ChatMessage question = textMessage(kD, ChatRole::User, "2025-03-01T08:00:00Z", u"Plan the launch"_s);
    const ChatMessage answer = textMessage(kC, ChatRole::Assistant, "2025-03-01T08:05:00Z", u"Sure"_s);
    writeBytes(threadFileURL(uuid(kA)), lineOf(question) + lineOf(answer));
    writeBytes(threadsIndexURL(), "{not an index");
    {
        ThreadStore store;
        EXPECT_TRUE(store.summaries().isEmpty());
        store.finishRecoveringThreads();
        ASSERT_EQ(store.summaries().size(), 1);
        EXPECT_EQ(store.summaries()[0], (ThreadSummary{uuid(kA), u"Plan the launch"_s, utc("2025-03-01T08:05:00Z")}));
        EXPECT_TRUE(store.isNewThread()) << "a thread found later is listed, not opened";
        EXPECT_EQ(readBytes(threadFileURL(uuid(kA))), lineOf(question) + lineOf(answer));
    }
    // A second damaged index, in the same second: its copy takes a new name and
    // the first copy keeps its bytes.
    writeBytes(threadsIndexURL(), "[{\"id\":1}]");
    { ThreadStore store; }
    const QStringList copies = unreadableIndexCopies();
    ASSERT_EQ(copies.size(), 2);
    EXPECT_EQ(readBytes(threadsDirectory() + u'/' + copies[0]), "{not an index");
    EXPECT_EQ(readBytes(threadsDirectory() + u'/' + copies[1]), "[{\"id\":1}]");
    EXPECT_EQ(fileMode(threadsDirectory() + u'/' + copies[0]), 0600u);
}

TEST_F(ThreadFiles, UnlistedThreadFilesComeBackButOnlyReadableOnes) {
    const QByteArray good = lineOf(textMessage(kD, ChatRole::User, "2025-03-02T08:00:00Z", u"Orphan"_s));
    addThread(kA, "Listed", "2025-03-01T09:00:00Z", lineOf(textMessage(kC, ChatRole::User, "2025-03-01T08:00:00Z", u"x"_s)));
    writeIndex();
    writeBytes(threadFileURL(uuid(kB)), good);
    writeBytes(threadFileURL(uuid(kC)), "{\"broken\n");                               // nothing readable: stays unlisted
    writeBytes(threadsDirectory() + u"/0000000b-0000-4000-8000-000000000000.jsonl"_s, good);  // not our name for it
    writeBytes(threadsDirectory() + u"/notes.jsonl"_s, good);
    ThreadStore store;
    store.finishRecoveringThreads();
    ASSERT_EQ(store.summaries().size(), 2);
    EXPECT_EQ(store.summaries()[0], (ThreadSummary{uuid(kB), u"Orphan"_s, utc("2025-03-02T08:00:00Z")}));
    EXPECT_EQ(store.summaries()[1].id, uuid(kA));
    EXPECT_EQ(store.selection(), uuid(kA)) << "the selection made at start stays";
    EXPECT_EQ(decodeThreadIndex(readBytes(threadsIndexURL())).summaries, store.summaries());
}

TEST_F(ThreadFiles, AnIdListedTwiceShowsOnce) {
    const QByteArray good = lineOf(textMessage(kD, ChatRole::User, "2025-03-01T08:00:00Z", u"x"_s));
    addThread(kA, "Older title", "2025-03-01T09:00:00Z", good);
    addThread(kB, "Other", "2025-03-02T09:00:00Z", good);
    indexEntries_.append(summaryJson(kA, "Newer title", "2025-03-03T09:00:00Z"));
    writeIndex();
    ThreadStore store;
    ASSERT_EQ(store.summaries().size(), 2);
    EXPECT_EQ(store.summaries()[0], (ThreadSummary{uuid(kA), u"Newer title"_s, utc("2025-03-03T09:00:00Z")}));
    EXPECT_EQ(store.summaries()[1].id, uuid(kB));
    EXPECT_EQ(decodeThreadIndex(readBytes(threadsIndexURL())).summaries, store.summaries());
}

// ".<name>.XXXXXX" is what an atomic save writes before its rename: left over,
// it is a save that was killed, and its target is whole.
TEST_F(ThreadFiles, TemporaryFilesOfKilledSavesAreRemovedAtStart) {
    addThread(kA, "A", "2025-03-01T09:00:00Z", lineOf(textMessage(kD, ChatRole::User, "2025-03-01T08:00:00Z", u"x"_s)));
    writeIndex();
    const QString folder = threadsDirectory() + u'/';
    const QStringList leftovers = {u".0000000A-0000-4000-8000-000000000000.jsonl.Ab3dE9"_s, u".index.json.x1Y2z3"_s,
                                   u"..examples-seeded.QQQQQQ"_s};
    const QStringList others = {u".examples-seeded"_s, u".notes.txt"_s, u".index.json.toolong1"_s,
                                u".0000000a-0000-4000-8000-000000000000.jsonl.Ab3dE9"_s};
    for (const QString& name : leftovers + others)
        writeBytes(folder + name, "partial");
    QDir().mkpath(folder + u".index.json.Folder"_s);
    // The store starts first: it clears the other stores' unfinished saves too.
    const QString workspaceLeftover = appSupportDirectory() + u"/.workspace.json.Ab3dE9"_s;
    writeBytes(workspaceLeftover, "partial");
    ThreadStore store;
    EXPECT_FALSE(QFileInfo::exists(workspaceLeftover));
    for (const QString& name : leftovers)
        EXPECT_FALSE(QFileInfo::exists(folder + name)) << name.toStdString();
    for (const QString& name : others)
        EXPECT_TRUE(QFileInfo::exists(folder + name)) << name.toStdString();
    EXPECT_TRUE(QFileInfo(folder + u".index.json.Folder"_s).isDir());
    EXPECT_EQ(store.summaries().size(), 1);
}

// A FIFO where a file is expected: start-up, appending and rewriting go on
// without waiting for a writer or reader that never comes. A watchdog releases
// the FIFO after a while so a fault fails the test rather than hanging it.
TEST_F(ThreadFiles, FifosAndOtherNonRegularFilesAreNeverWaitedOn) {
    addThread(kA, "A", "2025-03-01T09:00:00Z", lineOf(textMessage(kD, ChatRole::User, "2025-03-01T08:00:00Z", u"x"_s)));
    indexEntries_.append(summaryJson(kB, "B", "2025-03-02T09:00:00Z"));
    const QString fifo = threadFileURL(uuid(kB));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString indexFifo = threadsDirectory() + u"/index.json"_s;
    ASSERT_EQ(::mkfifo(QFile::encodeName(indexFifo).constData(), 0600), 0);

    std::atomic<bool> done{false};
    std::atomic<bool> released{false};
    std::thread watchdog([&] {
        for (int i = 0; i < 200 && !done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        while (!done) {
            released = true;
            for (const QString& path : {indexFifo, fifo}) {
                const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NONBLOCK);
                if (fd >= 0)
                    ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    {
        // The index is a FIFO: no threads are listed from it, the thread file
        // that is a FIFO is never read, and the readable one comes back.
        ThreadStore store;
        store.finishRecoveringThreads();
        ASSERT_EQ(store.summaries().size(), 1);
        EXPECT_EQ(store.summaries()[0].id, uuid(kA));
        store.appendMessage(textMessage(kC, ChatRole::User, "2025-03-03T08:00:00Z", u"y"_s), uuid(kB));
        EXPECT_EQ(QFileInfo(fifo).isFile(), false);
    }
    done = true;
    watchdog.join();
    EXPECT_FALSE(released) << "a FIFO was waited on";
}

TEST_F(ThreadFiles, MissingIndexStartsEmptyAndLeavesThreadFilesAlone) {
    writeBytes(threadFileURL(uuid(kA)), QByteArray());
    ThreadStore store;
    EXPECT_TRUE(store.summaries().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(threadFileURL(uuid(kA))));
    EXPECT_FALSE(QFileInfo::exists(threadsIndexURL()));
}

TEST_F(ThreadFiles, SortIsNewestFirstAndStableForEqualDates) {
    const QByteArray good = lineOf(textMessage(kD, ChatRole::User, "2025-03-01T08:00:00Z", u"x"_s));
    addThread(kA, "A", "2025-03-01T09:00:00Z", good);
    addThread(kB, "B", "2025-03-03T09:00:00Z", good);
    addThread(kC, "C", "2025-03-01T09:00:00Z", good);
    writeIndex();
    ThreadStore store;
    QStringList titles;
    for (const ThreadSummary& summary : store.summaries())
        titles << summary.title;
    EXPECT_EQ(titles, (QStringList{u"B"_s, u"A"_s, u"C"_s}));
}

TEST_F(ThreadFiles, ThreadFilesAndTheIndexArePrivateInPrivateFolders) {
    test::ScopedHome fresh;  // folders not made yet
    ThreadStore store;
    const auto mode = fileMode;
    EXPECT_EQ(mode(appSupportDirectory()), 0700u);
    EXPECT_EQ(mode(threadsDirectory()), 0700u);
    EXPECT_EQ(mode(draftsDirectory()), 0700u);
    for (const ThreadSummary& example : store.summaries())
        EXPECT_EQ(mode(threadFileURL(example.id)), 0600u);
    EXPECT_EQ(mode(threadsIndexURL()), 0600u);

    store.createThread(u"Private"_s);
    const QUuid created = *store.selection();
    EXPECT_EQ(mode(threadFileURL(created)), 0600u);
    store.appendMessage(textMessage(kD, ChatRole::User, "2025-03-01T08:00:00Z", u"x"_s), uuid(kB));
    EXPECT_EQ(mode(threadFileURL(uuid(kB))), 0600u) << "a file an append creates";
    store.rewriteThreadFile(created);
    EXPECT_EQ(mode(threadFileURL(created)), 0600u);
}

TEST_F(ThreadFiles, CreateThreadWritesAnEmptyFileAndSelectsIt) {
    test::ManualClock clock(utc("2025-03-05T10:00:00Z").addMSecs(400));
    test::SequentialUuids ids;
    ThreadStore store;
    store.createThread(u"  "_s);
    const QUuid id = test::SequentialUuids::sequentialUuid(1);
    EXPECT_EQ(store.selection(), id);
    EXPECT_EQ(store.selectedTitle(), u"New chat"_s);
    EXPECT_TRUE(QFileInfo::exists(threadFileURL(id)));
    EXPECT_EQ(readBytes(threadFileURL(id)), QByteArray());
    EXPECT_EQ(readBytes(threadsIndexURL()),
              "[" + summaryJson("00000000-0000-4000-8000-000000000001", "New chat", "2025-03-05T10:00:00Z") + "]");
}

// The start's check and the search for unlisted threads read a line at a time,
// 64 KiB per read; what they find must be what reading the whole file gives,
// wherever the lines fall against the reads.
TEST_F(ThreadFiles, ReadingALineAtATimeFindsWhatTheWholeFileHolds) {
    QRandomGenerator random(61);
    const QUuid id = uuid(kA);
    const QString path = threadFileURL(id);
    int messageNumber = 0;
    // Texts with what a skim of a long line must not take for structure.
    const QStringList words = {u"word\u00e9"_s, u"{\"role\":\"user\"}"_s, u"[\\\"]"_s, u"},"_s, u"\"createdAt\""_s};
    auto someMessage = [&](qsizetype size, std::optional<ChatRole> role = std::nullopt) {
        if (!role)
            role = random.bounded(3) == 0 ? ChatRole::User : ChatRole::Assistant;
        QString text = QStringLiteral("m%1 ").arg(++messageNumber);
        while (text.size() < size)
            text += words[random.bounded(words.size())] + u' ';
        ChatMessage message = ChatMessage::make(*role, {ChatTextPart{u"text"_s, text, ChatTextState::Done}});
        if (random.bounded(2))
            message.parts.append(ChatToolPart{u"tool-list_tabs"_s, u"call_1"_s, u"list_tabs"_s,
                                              ChatToolState::OutputAvailable, u"{}"_s, u"[1,2]"_s, {}, {}});
        message.createdAt = utc("2025-03-01T08:00:00Z").addSecs(random.bounded(100000));
        return encodeMessageLine(message);
    };
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        QByteArray bytes;
        for (int line = 0, lines = random.bounded(8); line < lines; ++line) {
            switch (random.bounded(9)) {
            case 0: bytes += "\n"; break;
            case 1: bytes += "{\"broken\": " + QByteArray(random.bounded(70000), 'x') + '\n'; break;
            case 2: bytes += someMessage(20) + "\r\n"; break;
            // Lines about one read long: they end on either side of a read's end.
            case 3: bytes += someMessage(65536 - 300 + random.bounded(600)) + '\n'; break;
            // Lines of more than a megabyte, which are not decoded on the way:
            // a message (sometimes the first the person wrote), or not one.
            case 4: bytes += someMessage(1100000, random.bounded(2) ? ChatRole::User : ChatRole::Assistant) + '\n'; break;
            case 5:
                bytes += random.bounded(2) ? "{\"notes\":\"" + QByteArray(1100000, 'x') + "\"}\n"
                                           : someMessage(1100000).chopped(1) + '\n';  // not closed
                break;
            default: bytes += someMessage(random.bounded(200000)) + '\n'; break;
            }
        }
        if (random.bounded(3) == 0)
            bytes.chop(1);  // no final line feed
        writeBytes(path, bytes);

        const QList<ChatMessage> whole = readThreadFile(path).messages;
        std::optional<ThreadSummary> expected;
        if (!whole.isEmpty()) {
            expected = ThreadSummary{id, u"New chat"_s, whole.first().createdAt};
            for (const ChatMessage& message : whole)
                expected->updatedAt = std::max(expected->updatedAt, message.createdAt);
            const auto user = std::find_if(whole.cbegin(), whole.cend(),
                                           [](const ChatMessage& m) { return m.role == ChatRole::User; });
            if (user != whole.cend())
                expected->title = threadTitle(user->text());
        }
        EXPECT_EQ(summarizeThreadFile(path, id), expected);
        // The check stops at the first message, and counts a long line that
        // opens an object as one.
        const bool blank = std::all_of(bytes.cbegin(), bytes.cend(), [](char c) { return c == '\n' || c == '\r'; });
        if (!whole.isEmpty()) {
            EXPECT_EQ(checkThreadFile(path), ThreadFileCheck::hasMessages);
        } else if (bytes.size() < (1 << 20)) {
            EXPECT_EQ(checkThreadFile(path), blank ? ThreadFileCheck::empty : ThreadFileCheck::unreadable);
        }
    }
}

// A long thread is read without holding the file and its messages at once:
// the room of what was decoded goes back as the read goes on. A line that
// turns out damaged after its long string was decoded is kept as the file
// has it, and the lines around it read.
TEST_F(ThreadFiles, AReadGivesBackWhatItDecodedAndKeepsADamagedLongLineWhole) {
    const QString path = threadFileURL(uuid(kA));
    const auto longLine = [](char letter, qsizetype megabytes = 48) {
        ChatMessage message = ChatMessage::make(
            ChatRole::Assistant,
            {ChatTextPart{u"text"_s, QString(megabytes * 1024 * 1024, QLatin1Char(letter)), ChatTextState::Done}});
        message.createdAt = utc("2025-03-01T09:00:00Z");
        return encodeMessageLine(message);
    };
    const QByteArray first = lineOf(textMessage(kB, ChatRole::User, "2025-03-01T08:59:00Z", u"First"_s));
    const QByteArray damaged = longLine('d').chopped(1) + ",";  // its object never closes
    const QByteArray last = lineOf(textMessage(kC, ChatRole::User, "2025-03-01T09:01:00Z", u"Last"_s));
    writeBytes(path, first + damaged + '\n' + longLine('a') + '\n' + last);

    const ThreadFileContents contents = readThreadFile(path);
    ASSERT_EQ(contents.state, ThreadFileContents::State::read);
    ASSERT_EQ(contents.messages.size(), 3);
    EXPECT_EQ(contents.messages[0].text(), u"First"_s);
    EXPECT_EQ(contents.messages[1].text(), QString(48 * 1024 * 1024, u'a'));
    EXPECT_EQ(contents.messages[2].text(), u"Last"_s);
    ASSERT_EQ(contents.keptLines.size(), 1);
    EXPECT_TRUE(contents.keptLines[0].bytes == damaged) << "the damaged line as the file has it";

    // The peak of reading one line of 64 MB: its text in UTF-16 is twice
    // that, and the file's bytes on top made it three times.
    writeBytes(path, longLine('b', 64));
    const std::optional<QByteArray> growth = test::runInChild([&] {
        const auto statusKB = [](const char* field) {
            QFile status(u"/proc/self/status"_s);
            status.open(QIODevice::ReadOnly);
            for (const QByteArray& line : status.readAll().split('\n')) {
                if (line.startsWith(field))
                    return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').first().toLongLong();
            }
            return 0LL;
        };
        QFile reset(u"/proc/self/clear_refs"_s);
        if (!reset.open(QIODevice::WriteOnly) || reset.write("5") != 1)
            return QByteArray("no reset");
        reset.close();
        const qint64 before = statusKB("VmRSS:");
        const ThreadFileContents read = readThreadFile(path);
        if (read.messages.size() != 1)
            return QByteArray("not read");
        return QByteArray::number((statusKB("VmHWM:") - before) / 1024);
    });
    ASSERT_TRUE(growth.has_value());
    bool number = false;
    const qint64 megabytes = growth->toLongLong(&number);
    ASSERT_TRUE(number) << growth->toStdString();
    EXPECT_LT(megabytes, 64 * 5 / 2) << "MB at the peak, for a line of 64 MB";
}

// A growth line of megabytes is decoded once, its room given back as it goes:
// one that extends the reply above it grows it, and one that fits no message,
// or is damaged after its text, is kept as the file has it.
TEST_F(ThreadFiles, ALongGrowthLineGrowsItsReplyOrIsKeptWhole) {
    const QString path = threadFileURL(uuid(kA));
    ChatMessage reply = ChatMessage::make(ChatRole::Assistant, {ChatTextPart{u"text"_s, u"Start "_s, ChatTextState::Streaming}});
    reply.createdAt = utc("2025-03-01T09:00:00Z");
    const QString more(24 * 1024 * 1024, QLatin1Char('g'));
    const QByteArray grows = encodeGrowthLine(ChatMessageGrowth{reply.id, more, {}});
    const QByteArray stray = encodeGrowthLine(ChatMessageGrowth{uuid(kD), more, {}});
    const QByteArray damaged = grows.chopped(1) + ",";  // its object never closes
    const QByteArray last = lineOf(textMessage(kC, ChatRole::User, "2025-03-01T09:01:00Z", u"Last"_s));
    writeBytes(path, lineOf(reply) + grows + '\n' + stray + '\n' + damaged + '\n' + last);

    const ThreadFileContents contents = readThreadFile(path);
    ASSERT_EQ(contents.state, ThreadFileContents::State::read);
    ASSERT_EQ(contents.messages.size(), 2);
    EXPECT_TRUE(contents.messages[0].text() == u"Start "_s + more) << "the growth line applied";
    EXPECT_TRUE(isCutOff(contents.messages[0]));
    EXPECT_EQ(contents.messages[1].text(), u"Last"_s);
    ASSERT_EQ(contents.keptLines.size(), 2);
    EXPECT_TRUE(contents.keptLines[0].bytes == stray) << "the growth that fits no message as the file has it";
    EXPECT_TRUE(contents.keptLines[1].bytes == damaged) << "the damaged growth line as the file has it";
    EXPECT_EQ(contents.keptLines[0].after, reply.id);
    EXPECT_EQ(contents.keptLines[1].after, reply.id);
}

// How the store takes in a thread file another program changed: what the file
// held when the store last saw it ("saved"), the store's messages now ("ours")
// and the file now ("theirs"), each message named by a letter; a primed
// letter is another version of the same message.
TEST(ThreadFileMerge, NothingEitherSideAddedIsLost) {
    const QHash<QChar, const char*> ids = {{u'a', kA}, {u'b', kB}, {u'c', kC}, {u'x', kD},
                                           {u'y', "0000000E-0000-4000-8000-000000000000"}};
    auto messages = [&](const QString& letters) {
        QList<ChatMessage> list;
        for (qsizetype i = 0; i < letters.size(); ++i) {
            const QChar letter = letters[i];
            QString text(letter);
            for (; i + 1 < letters.size() && letters[i + 1] == u'\''; ++i)
                text += u'\'';
            list.append(textMessage(ids.value(letter), ChatRole::User, "2025-03-01T08:00:00Z", text));
        }
        return list;
    };
    struct Case {
        const char* what;
        const char* saved;
        const char* ours;
        const char* theirs;
        const char* merged;
    };
    const Case cases[] = {
        {"nothing changed", "ab", "ab", "ab", "ab"},
        {"they added at the end", "ab", "ab", "abx", "abx"},
        {"they added in the middle, the store at the end", "ab", "abc", "axb", "axbc"},
        {"the store changed a message they kept", "ab", "ab'", "abx", "ab'x"},
        {"they changed a message the store kept", "ab", "ab", "ab'", "ab'"},
        {"both changed one message: the store's stands", "ab", "ab'", "ab''", "ab'"},
        {"the store removed a message", "ab", "a", "abx", "ax"},
        {"they removed a message the store holds", "ab", "ab", "b", "ab"},
        {"the file was replaced by another thread", "a", "ac", "xy", "acxy"},
        {"the file was emptied", "ab", "ab", "", "ab"},
        {"the store's message follows the last one it knew", "ab", "abc", "abxy", "abcxy"},
        {"an id used twice: the second of them changed", "aa", "aa'", "aax", "aa'x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QList<ChatMessage> merged = mergeThreadMessages(messages(QString::fromLatin1(c.saved)),
                                                              messages(QString::fromLatin1(c.ours)),
                                                              messages(QString::fromLatin1(c.theirs)));
        QString letters;
        for (const ChatMessage& message : merged)
            letters += message.text();
        EXPECT_EQ(letters.toStdString(), c.merged);
    }
}

}  // namespace
}  // namespace orvel
