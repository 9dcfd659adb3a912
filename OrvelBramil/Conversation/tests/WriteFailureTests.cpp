// A write of the conversation store that fails is told with its reason,
// keeps what it could not write in memory (also while another thread is
// shown) and is tried again at the next change: nothing the person sent or
// saw vanishes, and the notice goes once the thread is on disk.
#include "ConversationTestSupport.h"
#include "EventLoop.h"
#include "OrvelBramil/Conversation/Testing/ScriptedAgentTurn.h"
#include "TestEnvironment.h"

#include "OrvelBramil/Conversation/ThreadStore.h"
#include "OrvelBramil/Foundation/AtomicFile.h"
#include "OrvelBramil/Foundation/WriteProblems.h"
#include "OrvelBramil/Foundation/tests/FailingWrites.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <functional>

#include <sys/resource.h>

namespace orvel {
namespace {

using namespace Qt::StringLiterals;
using test::readBytes;

// The process's file-size limit lowered until the guard ends: a write past it
// fails with EFBIG, as the application's start-up makes it.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        failWritesPastTheFileSizeLimit();
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        const rlimit lowered{bytes, saved_.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() { lift(); }
    void lift() {
        if (lifted_)
            return;
        lifted_ = true;
        ::setrlimit(RLIMIT_FSIZE, &saved_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    bool lifted_ = false;
};

// The threads folder takes no new file (so no whole-file save) until the
// guard ends; appends to the files in it still work.
class ThreadsFolderLocked {
public:
    ThreadsFolderLocked() { QFile::setPermissions(threadsDirectory(), QFile::ReadOwner | QFile::ExeOwner); }
    ~ThreadsFolderLocked() { unlock(); }
    void unlock() {
        QFile::setPermissions(threadsDirectory(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

private:
    test::FolderPermissionsApply rules_;
};

class WriteFailures : public ::testing::Test {
public:
    void SetUp() override {
        test::skipExamples();
        store_ = std::make_unique<ThreadStore>();
        store_->finishLoadingMessages();
        store_->setAgentTurnRunner(runner_);
        store_->setWorkspace(&workspace_);
    }
    bool send(const QString& text) {
        const bool taken = store_->send(text, stream_, u"anthropic/claude-sonnet-5.5"_s);
        drain();
        return taken;
    }
    // The event loop, and the writes the turn asked of the store's writer.
    void drain() {
        test::drainEvents();
        if (store_)
            store_->finishWrites();
    }
    test::ScriptedTurn& turn() { return runner_->last(); }
    QString threadSentence(int error) const {
        return u"The chat \u201C%1\u201D couldn\u2019t be saved%2. It stays here while Orvel Bramil is open, and "
               u"saving it is tried again at the next change."_s.arg(store_->selectedTitle(), writeFailureReason(error));
    }
    static QStringList told() { return WriteProblems::shared().sentences(); }

    test::ScopedHome home_;
    // Lowered before the store's writer thread starts, which takes the
    // capabilities of the thread that makes it.
    test::FolderPermissionsApply rules_;
    test::ManualClock clock_{test::utc("2025-03-01T09:00:00Z")};
    std::shared_ptr<test::ScriptedAgentTurnRunner> runner_ =
        std::make_shared<test::ScriptedAgentTurnRunner>(std::make_shared<test::FakeAccessTokens>());
    QObject workspace_;
    StreamTail stream_;
    std::unique_ptr<ThreadStore> store_;
};

// Under a file-size limit a long message cannot be appended: the person is
// told why, the message stays in the thread (also after another thread was
// shown), and once the limit is gone the next change writes it all.
TEST_F(WriteFailures, AMessageTheFileCannotTakeStaysToldAndIsWrittenAtTheNextChange) {
    ASSERT_TRUE(send(u"A first short question"_s));
    turn().appendText(u"A short answer."_s);
    turn().endNormally();
    drain();
    const QUuid thread = *store_->selection();
    const QString path = threadFileURL(thread);
    const QByteArray before = readBytes(path);
    ASSERT_TRUE(told().isEmpty());

    const QString pasted = QString(275 * 1024, u'p');
    FileSizeLimit limit(200 * 1024);
    ASSERT_TRUE(send(pasted)) << "the message is taken, not left to vanish";
    EXPECT_EQ(readBytes(path), before) << "the file is as it was, no part of a line";
    ASSERT_EQ(store_->messages().size(), 3);
    EXPECT_EQ(store_->messages()[2].text(), pasted);
    EXPECT_EQ(told(), QStringList{threadSentence(EFBIG)});
    EXPECT_TRUE(told().constFirst().contains(u"because it would be larger than the disk allows for one file"_s));

    // The reply cannot be written either; shown elsewhere and back, the
    // thread is as the person left it.
    turn().appendText(u"Noted."_s);
    turn().endNormally();
    drain();
    const QList<ChatMessage> shown = store_->messages();
    ASSERT_EQ(shown.size(), 4);
    store_->startNewThread();
    store_->select(thread);
    EXPECT_EQ(store_->messages(), shown);
    EXPECT_EQ(told(), QStringList{threadSentence(EFBIG)});

    limit.lift();
    ASSERT_TRUE(send(u"Still there?"_s));
    EXPECT_TRUE(told().isEmpty()) << told().join(u'\n').toStdString();
    const QList<ChatMessage> stored = ThreadStore::readThreadMessages(path);
    ASSERT_EQ(stored.size(), 5);
    EXPECT_EQ(stored[2].text(), pasted);
    EXPECT_EQ(stored[3].text(), u"Noted."_s);
    EXPECT_EQ(stored[4].text(), u"Still there?"_s);
    EXPECT_EQ(stored.mid(0, 5), store_->messages().mid(0, 5));
}

// A folder that takes no new file refuses every whole-file save: the reply's
// end, then with the next question the thread and the index. Both are told,
// both stay in memory, and the next change, or the application quitting,
// writes them.
TEST_F(WriteFailures, ARefusedRewriteAndIndexAreToldAndWrittenAtTheNextChangeOrTheQuit) {
    const struct {
        const char* name;
        std::function<void(WriteFailures&)> nextChance;
    } chances[] = {
        {"the next message", [](WriteFailures& t) { ASSERT_TRUE(t.send(u"Are you there?"_s)); }},
        {"the application quitting", [](WriteFailures& t) { t.store_.reset(); }},
    };
    for (const auto& chance : chances) {
        SCOPED_TRACE(chance.name);
        if (!store_)
            SetUp();
        store_->startNewThread();
        ASSERT_TRUE(send(u"Hello"_s));
        const QUuid thread = *store_->selection();
        ThreadsFolderLocked locked;
        turn().appendText(u"Hi, "_s);
        turn().appendText(u"how can I help?"_s);
        turn().endNormally();
        drain();
        EXPECT_EQ(told(), QStringList{threadSentence(EACCES)});
        EXPECT_FALSE(ThreadStore::readThreadMessages(threadFileURL(thread)).constLast().finishedAt.has_value())
            << "the file still holds the reply as it streamed";

        clock_.advance(60);
        ASSERT_TRUE(send(u"And then?"_s));
        const QList<ChatMessage> shown = store_->messages();
        ASSERT_EQ(shown.size(), 3);
        const QStringList sentences = told();
        ASSERT_EQ(sentences.size(), 2) << sentences.join(u'\n').toStdString();
        EXPECT_EQ(sentences[0], threadSentence(EACCES));
        EXPECT_EQ(sentences[1], u"The list of chats couldn\u2019t be saved%1. It stays here while Orvel Bramil is open, "
                                u"and saving it is tried again at the next change."_s.arg(writeFailureReason(EACCES)));

        locked.unlock();
        chance.nextChance(*this);
        EXPECT_TRUE(told().isEmpty()) << told().join(u'\n').toStdString();
        const QList<ChatMessage> stored = ThreadStore::readThreadMessages(threadFileURL(thread));
        ASSERT_GE(stored.size(), 3);
        EXPECT_EQ(stored.mid(0, 3), shown.mid(0, 3));
        const QList<ThreadSummary> index = decodeThreadIndex(readBytes(threadsIndexURL())).summaries;
        ASSERT_FALSE(index.isEmpty());
        EXPECT_EQ(index.constFirst().id, thread);
        EXPECT_EQ(index.constFirst().updatedAt, shown[2].createdAt);
    }
}

// A chat draft the drafts folder will not take is told, stays in the chat,
// and is written at its next change or as the application quits.
TEST_F(WriteFailures, AnUnsentMessageTheFolderRefusesIsToldAndWrittenAtTheNextChangeOrTheQuit) {
    const struct {
        const char* name;
        std::function<void(WriteFailures&)> nextChance;
        QString kept;
    } chances[] = {
        {"the next change",
         [](WriteFailures& t) { t.store_->drafts().setDraft(std::nullopt, {u"long careful draft."_s, {}}); },
         u"long careful draft."_s},
        {"the application quitting", [](WriteFailures& t) { t.store_.reset(); }, u"long careful draft"_s},
    };
    for (const auto& chance : chances) {
        SCOPED_TRACE(chance.name);
        if (!store_)
            SetUp();
        QFile::remove(chatDraftURL(std::nullopt));
        QFile::setPermissions(draftsDirectory(), QFile::ReadOwner | QFile::ExeOwner);
        store_->drafts().setDraft(std::nullopt, {u"long careful draft"_s, {}});
        store_->drafts().flush();
        drain();
        EXPECT_EQ(told(), QStringList{u"Your unsent message in a new chat couldn\u2019t be saved%1. It stays in the chat "
                                      u"while Orvel Bramil is open, and saving it is tried again at the next change."_s
                                          .arg(writeFailureReason(EACCES))});
        EXPECT_FALSE(QFileInfo::exists(chatDraftURL(std::nullopt)));

        QFile::setPermissions(draftsDirectory(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        chance.nextChance(*this);
        if (store_) {
            store_->drafts().flush();
            drain();
        }
        EXPECT_TRUE(told().isEmpty()) << told().join(u'\n').toStdString();
        EXPECT_EQ(decodeChatDraft(readBytes(chatDraftURL(std::nullopt))).value_or(ChatDraft()).text, chance.kept);
    }
}

}  // namespace
}  // namespace orvel
