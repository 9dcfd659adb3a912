// The chat's unsent drafts: their file (docs/text-drafts.md), the pace of
// their writes, the bound of their size, and their end with a sent message or
// a deleted thread.
#include "ConversationTestSupport.h"
#include "EventLoop.h"
#include "OrvelBramil/Conversation/Testing/ScriptedAgentTurn.h"
#include "TestEnvironment.h"

#include "OrvelBramil/Conversation/ChatDrafts.h"
#include "OrvelBramil/Conversation/ThreadStore.h"
#include "OrvelBramil/Foundation/WriteProblems.h"

#include <gtest/gtest.h>

#include <QFileInfo>

namespace orvel {
namespace {

using namespace Qt::StringLiterals;
using test::readBytes;
using test::writeBytes;

const QUuid kThread = test::uuid("3F2B8C1A-7D4E-4A9B-8C6D-1E2F3A4B5C6D");

QString describe(const std::optional<QUuid>& threadID) { return threadID ? u"\u201CPlan\u201D"_s : u"a new chat"_s; }

// Whether a sentence is told for the draft of `threadID`.
bool told(const std::optional<QUuid>& threadID) {
    return WriteProblems::shared()
        .sentence(u"chat draft "_s + (threadID ? uuidText(*threadID) : u"new"_s))
        .has_value();
}

TEST(ChatDraftFile, EncodesTheDocumentedFormAndReadsBackWhatWasTyped) {
    // The example of the format's document, byte for byte.
    EXPECT_EQ(encodeChatDraft({u"Compare the two quotes"_s, {QUrl(u"file:///home/ada/Quote%20A.pdf"_s)}}),
              QByteArray(R"({"attachments":["file:\/\/\/home\/ada\/Quote%20A.pdf"],"text":"Compare the two quotes"})"));
    EXPECT_EQ(encodeChatDraft({u"long careful draft"_s, {}}), QByteArray(R"({"text":"long careful draft"})"));

    const struct {
        const char* name;
        ChatDraft draft;
    } cases[] = {
        {"line ends, separators, a tab and a bell kept as typed",
         {u"one\r\ntwo\nthree\u2028four\u2029five\tsix\u0007 "_s, {}}},
        {"blank text", {u"  \n "_s, {}}},
        {"emoji and right-to-left text", {u"\U0001F600 \u05E9\u05DC\u05D5\u05DD \"quoted\" \\ back"_s, {}}},
        {"files only, with spaces, a percent sign and a non-ASCII name",
         {QString(),
          {QUrl::fromLocalFile(u"/home/ada/Quote A.pdf"_s), QUrl::fromLocalFile(u"/tmp/100%.txt"_s),
           QUrl::fromLocalFile(u"/tmp/r\u00E9sum\u00E9 \u65E5\u672C.md"_s)}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<ChatDraft> read = decodeChatDraft(encodeChatDraft(c.draft));
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->text, c.draft.text);
        EXPECT_EQ(read->attachments, c.draft.attachments);
    }
}

TEST(ChatDraftFile, BytesThatAreNoDraftReadAsNone) {
    const struct {
        const char* bytes;
        std::optional<QString> text;
        int attachments;
    } cases[] = {
        {"", std::nullopt, 0},
        {"long careful draft", std::nullopt, 0},
        {R"({"text":"cut off)", std::nullopt, 0},
        {R"(["text"])", std::nullopt, 0},
        {R"({"attachments":[]})", std::nullopt, 0},
        {R"({"text":7})", std::nullopt, 0},
        {R"({"text":"a","attachments":"file:///x"})", std::nullopt, 0},
        // What a reader can take it takes: unknown members, entries naming no file.
        {R"({"text":"a","newer":{"x":1}})", u"a"_s, 0},
        {R"({"attachments":[1,"","file:///x",null,"file:///y"],"text":"a"})", u"a"_s, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        const std::optional<ChatDraft> read = decodeChatDraft(QByteArray(c.bytes));
        ASSERT_EQ(read.has_value(), c.text.has_value());
        if (!read)
            continue;
        EXPECT_EQ(read->text, *c.text);
        EXPECT_EQ(read->attachments.size(), c.attachments);
    }
}

class ChatDraftStore : public ::testing::Test {
protected:
    void SetUp() override { ensureAppSupportDirectories(); }
    test::ScopedHome home_;
};

// The first change is written at once, the changes after it no sooner than
// the pace allows and always as the newest of them; an empty draft's file
// goes at once; what is pending is written when the store goes.
TEST_F(ChatDraftStore, ChangesAreWrittenAtThePaceNewestFirstAndWhenTheStoreGoes) {
    const QString file = chatDraftURL(kThread);
    {
        ChatDrafts drafts(&describe);
        drafts.setDraft(kThread, {u"long"_s, {}});
        ASSERT_TRUE(test::waitFor([&] { return !drafts.isWritePending(); }, 30000));
        EXPECT_EQ(readBytes(file), QByteArray(R"({"text":"long"})"));
        EXPECT_EQ(QFileInfo(file).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0) << "private to its owner";

        // Typed within the second after: kept, and not written yet.
        drafts.setDraft(kThread, {u"long careful"_s, {}});
        drafts.setDraft(kThread, {u"long careful draft"_s, {}});
        test::drainEvents();
        EXPECT_TRUE(drafts.isWritePending());
        EXPECT_EQ(readBytes(file), QByteArray(R"({"text":"long"})"));
        EXPECT_EQ(drafts.draft(kThread).text, u"long careful draft"_s);
        ASSERT_TRUE(test::waitFor([&] { return !drafts.isWritePending(); }, 30000)) << "the paced write never ran";
        EXPECT_EQ(readBytes(file), QByteArray(R"({"text":"long careful draft"})"));

        // Cleared: the file goes without waiting for the pace.
        drafts.setDraft(kThread, {});
        drafts.flush();
        EXPECT_FALSE(QFileInfo::exists(file));

        // The new chat's draft, left pending as the store goes.
        drafts.setDraft(std::nullopt, {u"first"_s, {}});
        drafts.setDraft(std::nullopt, {u"first idea"_s, {}});
    }
    EXPECT_EQ(readBytes(chatDraftURL(std::nullopt)), QByteArray(R"({"text":"first idea"})"));
    // A store of the next start reads it.
    ChatDrafts next(&describe);
    EXPECT_EQ(next.draft(std::nullopt).text, u"first idea"_s);
    EXPECT_TRUE(next.draft(kThread).isEmpty());
}

// A draft too large to keep stays in memory and is told; its file keeps the
// last draft that fitted until a draft fits again. A file over the bound, or
// one that is no draft, reads as no draft and stays on disk untouched.
TEST_F(ChatDraftStore, ADraftOverTheBoundIsToldAndAFileOverItIsNotRead) {
    const QString file = chatDraftURL(kThread);
    {
        ChatDrafts drafts(&describe);
        drafts.setDraft(kThread, {u"fits"_s, {}});
        drafts.flush();
        const QString huge(kChatDraftFileLimit, u'x');
        drafts.setDraft(kThread, {huge, {}});
        drafts.flush();
        ASSERT_TRUE(test::waitFor([&] { return told(kThread); }, 30000));
        EXPECT_TRUE(WriteProblems::shared().sentence(u"chat draft "_s + uuidText(kThread))->contains(u"over 16 MB"_s));
        EXPECT_EQ(readBytes(file), QByteArray(R"({"text":"fits"})"));
        EXPECT_EQ(drafts.draft(kThread).text.size(), huge.size()) << "the chat keeps it meanwhile";

        drafts.setDraft(kThread, {huge.left(1000), {}});
        drafts.flush();
        ASSERT_TRUE(test::waitFor([&] { return !told(kThread); }, 30000));
        EXPECT_EQ(QFileInfo(file).size(), 1000 + qsizetype(sizeof(R"({"text":""})") - 1));
    }

    const QUuid other = test::uuid("0B6E3D2C-1A4F-4E8B-9C7D-2F3E4A5B6C7D");
    const QByteArray over = R"({"text":")" + QByteArray(kChatDraftFileLimit, 'y') + R"("})";
    writeBytes(chatDraftURL(other), over);
    writeBytes(chatDraftURL(std::nullopt), "not a draft");
    ChatDrafts drafts(&describe);
    EXPECT_TRUE(drafts.draft(other).isEmpty());
    EXPECT_TRUE(drafts.draft(std::nullopt).isEmpty());
    drafts.flush();
    EXPECT_EQ(QFileInfo(chatDraftURL(other)).size(), over.size());
    EXPECT_EQ(readBytes(chatDraftURL(std::nullopt)), QByteArray("not a draft"));
}

// A draft ends with its thread: deleted with it, and with the file's
// removal after any write of it asked before.
TEST_F(ChatDraftStore, ADeletedThreadTakesItsDraftWithIt) {
    test::skipExamples();
    auto runner = std::make_shared<test::ScriptedAgentTurnRunner>(std::make_shared<test::FakeAccessTokens>());
    QObject workspace;
    StreamTail stream;
    ThreadStore store;
    store.finishLoadingMessages();
    store.setAgentTurnRunner(runner);
    store.setWorkspace(&workspace);
    ASSERT_TRUE(store.send(u"Plan the launch"_s, stream, u"m"_s));
    test::drainEvents();
    runner->last().endNormally();
    test::drainEvents();
    const QUuid thread = *store.selection();

    store.drafts().setDraft(thread, {u"long careful draft"_s, {QUrl::fromLocalFile(u"/tmp/a.pdf"_s)}});
    store.drafts().setDraft(thread, {u"long careful draft, changed"_s, {QUrl::fromLocalFile(u"/tmp/a.pdf"_s)}});
    ASSERT_TRUE(store.deleteThread(thread));
    store.drafts().flush();
    EXPECT_FALSE(QFileInfo::exists(chatDraftURL(thread)));
    EXPECT_TRUE(store.drafts().draft(thread).isEmpty());
}

}  // namespace
}  // namespace orvel
