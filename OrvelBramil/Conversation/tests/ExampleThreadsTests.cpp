/*
 * Checks the example threads a ThreadStore writes on its first start: their exact contents, that
 * they are seeded once, and how they are dated and ordered beside other threads. Each test sets up
 * a temporary home and, where dates matter, a time zone and a hand-moved clock, and only then
 * constructs the store, since construction does the seeding. Results are read both through the
 * store's summaries and from the files on disk. The example times are local wall-clock times, so
 * the expected UTC values depend on the zone in force.
 */
#include "ConversationTestSupport.h"
#include "TestEnvironment.h"

#include "OrvelBramil/Conversation/ThreadStore.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <ctime>
#include <sys/stat.h>

namespace orvel {
namespace {

using namespace Qt::StringLiterals;
using test::readBytes;
using test::utc;

// Runs a test in a fixed time zone and gives the previous one back.
class ScopedTimeZone {
public:
    // Whether TZ was set is kept apart from its value, because an unset variable and an empty one
    // both read as empty bytes.
    explicit ScopedTimeZone(const char* zone) : previous_(qgetenv("TZ")), hadPrevious_(qEnvironmentVariableIsSet("TZ")) {
        // Changing the variable is not enough by itself: tzset makes the C library read it again,
        // here and after the restore.
        qputenv("TZ", zone);
        ::tzset();
    }
    ~ScopedTimeZone() {
        if (hadPrevious_)
            qputenv("TZ", previous_);
        else
            qunsetenv("TZ");
        ::tzset();
    }

private:
    QByteArray previous_;
    bool hadPrevious_;
};

QStringList titles(const ThreadStore& store) {
    QStringList list;
    for (const ThreadSummary& summary : store.summaries())
        list << summary.title;
    return list;
}

// Counts messages, since every message line ends in a newline, the last one included.
qsizetype lineCount(const QUuid& id) { return readBytes(threadFileURL(id)).count('\n'); }

const ThreadSummary& summaryTitled(const ThreadStore& store, const QString& title) {
    for (const ThreadSummary& summary : store.summaries()) {
        if (summary.title == title)
            return summary;
    }
    // Static, so the reference returned for an unknown title stays valid after the call.
    static const ThreadSummary none;
    return none;
}

TEST(ExampleThreads, FirstStartSeedsThreeThreadsOnceWithTheirExactTextsAndTimes) {
    test::ScopedHome home;
    ScopedTimeZone zone("UTC");
    test::ManualClock clock(utc("2026-03-10T12:00:00Z"));
    test::SequentialUuids ids;
    ThreadStore store;

    // The list runs newest first by last update: 11:42, 10:08, 09:15. That differs from the order
    // the ids were given out, in which the notes thread (10) comes before the check-in (13).
    EXPECT_EQ(titles(store), (QStringList{u"Markdown showcase"_s, u"Quick check-in"_s, u"Multi-day notes"_s}));
    // Messages take ids 1-2, 4-9 and 11-12; the threads 3, 10 and 13.
    EXPECT_EQ(readBytes(threadsIndexURL()),
              R"([{"id":"00000000-0000-4000-8000-000000000003","title":"Markdown showcase","updatedAt":"2026-03-10T11:42:00Z"},)"
              R"({"id":"00000000-0000-4000-8000-000000000013","title":"Quick check-in","updatedAt":"2026-03-10T10:08:00Z"},)"
              R"({"id":"00000000-0000-4000-8000-000000000010","title":"Multi-day notes","updatedAt":"2026-03-10T09:15:00Z"}])");
    EXPECT_EQ(lineCount(store.summaries()[0].id), 2);
    EXPECT_EQ(lineCount(store.summaries()[1].id), 2);
    EXPECT_EQ(lineCount(store.summaries()[2].id), 6);
    EXPECT_TRUE(QFileInfo::exists(examplesSeededMarkerURL()));
    EXPECT_EQ(store.selectedTitle(), u"Markdown showcase"_s);

    // Inside the raw strings \n stays as two characters, which is how JSON escapes a line break
    // within the text; the separate "\n" literals are the real line ends. The dash and the
    // apostrophe are spelled as escapes there too, and the replacements turn them into the
    // characters themselves, because the file holds those unescaped.
    EXPECT_EQ(readBytes(threadFileURL(store.summaries()[0].id)),
              QByteArray(R"({"createdAt":"2026-03-10T11:40:00Z","id":"00000000-0000-4000-8000-000000000001","parts":)"
                         R"([{"state":"done","text":"Show me a short answer that uses markdown.","type":"text"}],"role":"user"})"
                         "\n"
                         R"({"createdAt":"2026-03-10T11:42:00Z","id":"00000000-0000-4000-8000-000000000002","parts":)"
                         R"([{"state":"done","text":"Sure \u2014 here\u2019s a compact sample:\n\n**Bold** and *italic* for )"
                         R"(emphasis, plus `inline code` for symbols.\n\n- Bubble layout for your messages\n- Open markdown )"
                         R"(for assistant replies\n- Day separators when history spans calendars\n\nUse Ctrl+C on the copy )"
                         R"(control under a settled reply to grab the raw text.","type":"text"}],"role":"assistant"})"
                         "\n")
                  .replace("\\u2014", "\u2014")
                  .replace("\\u2019", "\u2019"));

    const QList<ChatMessage> notes = ThreadStore::readThreadMessages(threadFileURL(store.summaries()[2].id));
    const QList<std::pair<const char*, QString>> expected{
        {"2026-03-08T16:20:00Z", u"What should we tackle first this week?"_s},
        {"2026-03-08T16:21:00Z", u"Start with the chrome polish, then the composer, then thread components \u2014 in "
                                 u"that order so each layer has a stable surface."_s},
        {"2026-03-09T14:05:00Z", u"Composer landed. What\u2019s next?"_s},
        {"2026-03-09T14:06:00Z", u"Port the Nimbo **core** thread pieces: user bubble, markdown body, day rules, "
                                 u"thinking, and a quiet error banner."_s},
        {"2026-03-10T09:14:00Z", u"Looks good \u2014 seed a few example threads so we can review."_s},
        {"2026-03-10T09:15:00Z", u"Done. This thread spans three days so you can scroll and confirm the **Today / "
                                 u"Yesterday / date** separators."_s},
    };
    // Stops the test on a wrong count, as the loop below indexes both lists by the same i.
    ASSERT_EQ(notes.size(), expected.size());
    for (qsizetype i = 0; i < notes.size(); ++i) {
        EXPECT_EQ(notes[i].createdAt, utc(expected[i].first)) << i;
        EXPECT_EQ(notes[i].text(), expected[i].second) << i;
        // Each of the three days is one question and its answer, so even positions are the user's
        // and odd ones the assistant's.
        EXPECT_EQ(notes[i].role, i % 2 == 0 ? ChatRole::User : ChatRole::Assistant) << i;
        EXPECT_EQ(notes[i].parts, (ChatParts{ChatTextPart{u"text"_s, expected[i].second, ChatTextState::Done}})) << i;
    }
    const QList<ChatMessage> checkIn = ThreadStore::readThreadMessages(threadFileURL(store.summaries()[1].id));
    ASSERT_EQ(checkIn.size(), 2);
    EXPECT_EQ(checkIn[1].text(), u"Got it \u2014 concise by default."_s);
    EXPECT_EQ(checkIn[0].createdAt, utc("2026-03-10T10:07:00Z"));
}

TEST(ExampleThreads, SecondStartAddsNothingAndLeavesTheMarkerAlone) {
    test::ScopedHome home;
    { ThreadStore first; }
    // The first store is already destroyed here, so the marker and the index are in the state a
    // restart would find.
    struct stat before {};
    ::stat(QFile::encodeName(examplesSeededMarkerURL()).constData(), &before);
    const QByteArray index = readBytes(threadsIndexURL());
    ThreadStore second;
    struct stat after {};
    ::stat(QFile::encodeName(examplesSeededMarkerURL()).constData(), &after);
    EXPECT_EQ(second.summaries().size(), 3);
    EXPECT_EQ(readBytes(threadsIndexURL()), index);
    // The inode shows a marker replaced by another file, the modification time one rewritten in
    // place; both must be unchanged, down to the nanosecond.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

TEST(ExampleThreads, AFolderNamedLikeTheMarkerCountsAsSeeded) {
    test::ScopedHome home;
    ensureAppSupportDirectories();
    // Makes a directory at the marker's own path, so only a test for existence, not for a regular
    // file, finds it.
    QDir().mkpath(examplesSeededMarkerURL());
    ThreadStore store;
    EXPECT_TRUE(store.summaries().isEmpty());
    EXPECT_TRUE(store.isNewThread());
    EXPECT_EQ(store.selectedTitle(), u"New chat"_s);
}

TEST(ExampleThreads, ExistingThreadsKeepTheirPlaceByLastUpdate) {
    test::ScopedHome home;
    ScopedTimeZone zone("UTC");
    test::ManualClock clock(utc("2026-03-10T12:00:00Z"));
    ensureAppSupportDirectories();
    const QUuid mine = test::uuid("0000000A-0000-4000-8000-000000000000");
    test::writeBytes(threadFileURL(mine),
                     encodeMessageLine(test::textMessage("0000000B-0000-4000-8000-000000000000", ChatRole::User,
                                                         "2026-03-10T10:30:00Z", u"Mine"_s)) +
                         '\n');
    // No marker is written, so the store still seeds its examples although a thread is already
    // listed.
    test::writeBytes(threadsIndexURL(), encodeThreadIndex({{mine, u"Mine"_s, utc("2026-03-10T10:30:00Z")}}));
    ThreadStore store;
    // Mine was updated at 10:30, which puts it between the showcase at 11:42 and the check-in at
    // 10:08.
    EXPECT_EQ(titles(store),
              (QStringList{u"Markdown showcase"_s, u"Mine"_s, u"Quick check-in"_s, u"Multi-day notes"_s}));
}

// Seeded before the times the examples name (11:42 today, say, at 08:00), an
// example is dated no later than the moment it is written, and every example
// time keeps its place among the others; seeded later, the times are those
// named exactly.
TEST(ExampleThreads, ExampleTimesNeverLieAfterTheirSeedingAndKeepTheirOrder) {
    ScopedTimeZone zone("UTC");
    const struct {
        const char* now;
        bool exact;  // every named time has passed
    } cases[] = {
        {"2026-03-10T00:00:00Z", false}, {"2026-03-10T08:00:00Z", false}, {"2026-03-10T09:14:30Z", false},
        {"2026-03-10T10:07:59Z", false}, {"2026-03-10T11:42:00Z", true},  {"2026-03-10T23:59:59Z", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.now);
        // A fresh home for each case, without a marker, so every round seeds again.
        test::ScopedHome home;
        test::ManualClock clock(utc(c.now));
        ThreadStore store;
        ASSERT_EQ(titles(store), (QStringList{u"Markdown showcase"_s, u"Quick check-in"_s, u"Multi-day notes"_s}));
        QList<QDateTime> times;  // the threads newest first, as they were seeded
        for (const ThreadSummary& summary : store.summaries()) {
            const QList<ChatMessage> messages = ThreadStore::readThreadMessages(threadFileURL(summary.id));
            ASSERT_FALSE(messages.isEmpty());
            EXPECT_EQ(summary.updatedAt, messages.last().createdAt) << summary.title.toStdString();
            for (qsizetype i = 0; i < messages.size(); ++i) {
                EXPECT_LE(messages[i].createdAt, clock.now()) << summary.title.toStdString() << " " << i;
                if (i > 0) {
                    // Strictly earlier: if every time still to come were simply cut to the
                    // present, neighbouring messages would tie and lose their order.
                    EXPECT_LT(messages[i - 1].createdAt, messages[i].createdAt) << summary.title.toStdString() << " " << i;
                }
            }
            times << summary.updatedAt;
        }
        // The newest thread gets its named 11:42 once that has passed, and otherwise exactly the
        // moment of seeding: at 08:00 it is dated 08:00.
        EXPECT_EQ(times.first(), c.exact ? utc("2026-03-10T11:42:00Z") : clock.now());
        EXPECT_GT(times[0], times[1]);
        EXPECT_GT(times[1], times[2]);
        if (c.exact) {
            EXPECT_EQ(times[2], utc("2026-03-10T09:15:00Z"));
        }
    }
}

// The person's own thread, started after the examples were seeded in the
// morning, is the newest one at the next start and opens there.
TEST(ExampleThreads, ARestartOpensThePersonsThreadStartedAfterSeeding) {
    test::ScopedHome home;
    ScopedTimeZone zone("UTC");
    test::ManualClock clock(utc("2026-03-10T08:00:00Z"));
    {
        ThreadStore first;
        first.startNewThread();
        // Moves the clock to 08:05. The newest example is dated 08:00, the time of seeding, so the
        // new thread sorts above it; with its named 11:42 the example would have stayed on top.
        clock.advance(5 * 60);
        first.createThread(u"My morning question"_s);
        first.appendMessage(ChatMessage::userText(u"My morning question"_s), *first.selection());
    }
    ThreadStore second;
    EXPECT_EQ(titles(second).first(), u"My morning question"_s);
    EXPECT_EQ(second.selectedTitle(), u"My morning question"_s);
}

TEST(ExampleThreads, DaysBackFollowTheCalendarAcrossADaylightSavingChange) {
    test::ScopedHome home;
    // 00:30 on the day after clocks went forward in Berlin: two calendar days back
    // is 28 March, while 172,800 seconds back would land on 27 March.
    ScopedTimeZone zone("Europe/Berlin");
    // Berlin is two hours ahead of UTC by now, so this is 00:30 on 30 March there.
    test::ManualClock clock(utc("2026-03-29T22:30:00Z"));
    ThreadStore store;
    const QList<ChatMessage> notes =
        ThreadStore::readThreadMessages(threadFileURL(summaryTitled(store, u"Multi-day notes"_s).id));
    ASSERT_EQ(notes.size(), 6);
    EXPECT_EQ(notes[0].createdAt, utc("2026-03-28T15:20:00Z"));  // 16:20 CET
    EXPECT_EQ(notes[2].createdAt, utc("2026-03-29T12:05:00Z"));  // 14:05 CEST
    // Today's 09:14 has not come yet at 00:30: it is dated the seeding's moment, at most.
    EXPECT_LE(notes[4].createdAt, clock.now());
    // The date is taken in local time: in UTC the moment still falls on 29 March. An example moved
    // back from 09:14 therefore has only the half hour since local midnight to fall in, or it
    // would show under yesterday.
    EXPECT_EQ(notes[4].createdAt.toLocalTime().date(), QDate(2026, 3, 30));
}

}  // namespace
}  // namespace orvel
