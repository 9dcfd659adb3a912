#include "ConversationTestSupport.h"
#include "TestEnvironment.h"

#include "OrvelBramil/Conversation/ThreadStore.h"
#include "OrvelBramil/Foundation/AtomicFile.h"

#include <QFileInfo>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <sys/stat.h>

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
    EXPECT_EQ(readBytes(threadFileURL(uuid(kA))), lineOf(a1)) << "the damaged line goes with the next rewrite";
}

TEST_F(ThreadFiles, PruningDropsThreadsWithoutMessagesAndTheirFiles) {
    addThread(kA, "Good", "2025-03-01T09:00:00Z",
              lineOf(textMessage(kD, ChatRole::User, "2025-03-01T08:00:00Z", u"x"_s)));
    addThread(kB, "Empty", "2025-03-02T09:00:00Z", QByteArray());
    addThread(kC, "Only bad lines", "2025-03-03T09:00:00Z", "{\"broken\n\n[]\n");
    indexEntries_.append(summaryJson(kD, "Missing file", "2025-03-04T09:00:00Z"));
    writeIndex();
    ThreadStore store;

    ASSERT_EQ(store.summaries().size(), 1);
    EXPECT_EQ(store.summaries()[0].id, uuid(kA));
    EXPECT_FALSE(QFileInfo::exists(threadFileURL(uuid(kB))));
    EXPECT_FALSE(QFileInfo::exists(threadFileURL(uuid(kC))));
    EXPECT_EQ(readBytes(threadsIndexURL()), '[' + summaryJson(kA, "Good", "2025-03-01T09:00:00Z") + ']');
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
    ASSERT_EQ(store.summaries().size(), 1);
    EXPECT_EQ(store.summaries()[0].title, u"Kept"_s);
    // Files of damaged entries are never deleted, and the id "../x" never reached a path.
    EXPECT_TRUE(QFileInfo::exists(threadFileURL(uuid(kB))));
    EXPECT_TRUE(QFileInfo::exists(threadFileURL(uuid(kC))));
    EXPECT_EQ(readBytes(appSupportDirectory() + "/x.jsonl"), "outside\n");
    // The original index is kept aside before anything overwrites it.
    store.saveIndex();
    EXPECT_EQ(readBytes(threadsIndexURL() + ".unreadable"), original);
}

TEST_F(ThreadFiles, UnreadableIndexStartsEmptyAndKeepsFilesAndACopy) {
    const QByteArray good = lineOf(textMessage(kD, ChatRole::User, "2025-03-01T08:00:00Z", u"x"_s));
    writeBytes(threadFileURL(uuid(kA)), good);
    writeBytes(threadsIndexURL(), "{not an index");
    ThreadStore store;
    EXPECT_TRUE(store.summaries().isEmpty());
    EXPECT_TRUE(store.isNewThread());
    EXPECT_EQ(readBytes(threadFileURL(uuid(kA))), good);
    EXPECT_EQ(readBytes(threadsIndexURL() + ".unreadable"), "{not an index");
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

}  // namespace
}  // namespace orvel
