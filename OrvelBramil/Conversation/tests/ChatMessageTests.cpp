/*
 * Pins down how a chat message becomes one JSON line and comes back, and which damage a reader
 * tolerates. The encoding tests compare bytes, either with a file written by Python or with
 * literals whose members stand in key order. The long-string tests take the JSON parser's own
 * reading of the same line as the expected result. The growth tests follow a pair of replies
 * through growthSince, encodeGrowthLine, decodeGrowthLine and applyGrowth and expect to arrive at
 * the later reply. Tables of named rows carry most cases, so a new case is usually a new row.
 */
#include "ConversationTestSupport.h"

#include "OrvelBramil/Conversation/ChatMessage.h"
#include "OrvelBramil/Conversation/ThreadSummary.h"
#include "OrvelBramil/Foundation/Json.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace orvel {
namespace {

using namespace Qt::StringLiterals;
using test::utc;
using test::uuid;

// Covers the optional and the empty cases at once: the option "Red" has no description and the
// question "Sure?" has no options. Three tests share these values, and the oracle file holds their
// encoded form, so a change here needs that file made again.
ChatAskPayload samplePayload() {
    return ChatAskPayload{
        {ChatAskItem{u"Which colour?"_s, {ChatAskOption{u"Blue"_s, u"Like the sky / sea"_s}, ChatAskOption{u"Red"_s, {}}}},
         ChatAskItem{u"Sure?"_s, {}}},
        QStringList{u"Blue"_s, u"ja \u2014 sicher"_s},
    };
}

// The same values as data/make_encoder_oracle.py, in the same order.
QList<QByteArray> encodedSamples() {
    // One part of each kind, with text states streaming, done and absent, and tool parts that each
    // fill a different set of optional members. The texts mix what JSON must escape (quotes, a
    // backslash, a line feed, U+0001) with a slash, U+2028 and a character outside the BMP.
    ChatMessage assistant{
        uuid("3f2b8c1a-7d4e-4a9b-8c6d-1e2f3a4b5c6d"),  // written upper case
        ChatRole::Assistant,
        {
            ChatStepStartPart{},
            ChatReasoningPart{u"reasoning"_s, u"Think \"twice\" \\ once"_s, ChatTextState::Streaming},
            ChatReasoningPart{u"reasoning"_s, u"no state"_s, {}},
            ChatTextPart{u"text"_s, u"Gr\u00fc\u00dfe \u2014 \u65e5\u672c \U0001F600 a/b\n\ttab \u0001 \u2028"_s,
                         ChatTextState::Done},
            ChatToolPart{u"tool-ask_question"_s, u"call_1"_s, u"ask_question"_s, ChatToolState::ApprovalRequested, {},
                         {}, {}, samplePayload()},
            ChatToolPart{u"tool"_s, u"call/2"_s, u"read_tab"_s, ChatToolState::OutputAvailable,
                         u"{\"tabID\":\"x/y\"}"_s, u"{\"text\":\"<\\/p>\"}"_s, {}, {}},
            ChatToolPart{u"tool-run_command"_s, u"c3"_s, u"run_command"_s, ChatToolState::OutputError, {}, {},
                         u"No such file"_s, {}},
            ChatToolPart{u"tool-browserClick"_s, u"c4"_s, u"browserClick"_s, ChatToolState::InputStreaming, u"{}"_s,
                         {}, {}, {}},
        },
        utc("2025-03-01T09:30:00Z").addMSecs(750),  // the fraction is dropped
    };
    // No parts at all, so the line must still carry an empty "parts" array; its id has a
    // lower-case hex digit to be written upper case.
    ChatMessage empty{uuid("00000000-0000-4000-8000-00000000000a"), ChatRole::User, {}, utc("1999-12-31T23:59:59Z")};
    // The 999 milliseconds show that a date is cut to its second and not rounded up: 09:30:00.999
    // must be written as 09:30:00.
    QList<ThreadSummary> summaries{
        {uuid("3F2B8C1A-7D4E-4A9B-8C6D-1E2F3A4B5C6D"), u"Plans / ideas \u00e9t\u00e9"_s,
         utc("2025-03-01T09:30:00Z").addMSecs(999)},
        {uuid("00000000-0000-4000-8000-00000000000B"), u"New chat"_s, utc("2026-01-02T03:04:05Z")},
    };
    // The order is a contract twice over: each entry is compared with the oracle line at the same
    // index, and ALineIsInTheSharedWritersOwnForm takes the first two as message lines. The last
    // entry is the index of no threads.
    return {encodeMessageLine(assistant), encodeMessageLine(empty), encodeThreadIndex(summaries),
            encodeThreadIndex({})};
}

TEST(ChatMessageEncoding, MatchesPythonJsonDumpsByteForByte) {
    // data/encoder_oracle.jsonl: python3 make_encoder_oracle.py (json.dumps, sorted keys, "/" escaped).
    const QList<QByteArray> expected = test::readBytes(OB_TEST_DATA_DIR "/encoder_oracle.jsonl").split('\n');
    const QList<QByteArray> actual = encodedSamples();
    // Four samples make four lines, and splitting after the last line feed adds a fifth, empty
    // piece. The check has to stop the test on a mismatch, because the loop indexes `expected` by
    // the size of `actual`.
    ASSERT_EQ(expected.size(), actual.size() + 1);  // the file ends in a line feed
    for (qsizetype i = 0; i < actual.size(); ++i)
        EXPECT_EQ(expected[i].toStdString(), actual[i].toStdString()) << "sample " << i;
}

// An assistant message's line holding `parts`, and a text part of the JSON
// text `raw`, for the lines with long strings below.
QByteArray line(const QByteArray& parts) {
    // `parts` is pasted in as it stands, commas and all, so a caller can pass several parts or
    // broken JSON. The members are in the writer's key order.
    return R"({"createdAt":"2025-03-01T10:00:00Z","id":"00000000-0000-4000-8000-000000000002","parts":[)" + parts +
           R"(],"role":"assistant"})";
}

// `raw` must already be escaped as JSON, since nothing is escaped here; this is what lets the rows
// put a bad escape or stray bytes inside the string.
QByteArray text(const QByteArray& raw) { return R"({"state":"done","text":")" + raw + R"(","type":"text"})"; }

// The message the JSON parser reads from `line`, as the long-string road must.
std::optional<ChatMessage> asTheParserReadsIt(const QByteArray& line) {
    // Text that does not parse, a value that is no object and an object that messageFromJson
    // rejects by throwing all end as no message, the same answer decodeMessageLine gives for them.
    if (const auto parsed = parseJson(line); parsed && parsed->isObject()) {
        try {
            return messageFromJson(parsed->toObject());
        } catch (const JsonDecodeError&) {
        }
    }
    return std::nullopt;
}

// A line with strings of megabytes reads as the JSON parser reads it,
// whatever the strings hold and wherever they stand: the long ones are
// decoded apart from the rest of the line.
TEST(ChatMessageEncoding, ALineWithLongStringsReadsAsTheParserReadsIt) {
    // 1,126,400 bytes, a little over one MiB. Chopping 1,048,576 bytes off a line built on it
    // therefore leaves about 77,824 bytes of the string, and the cut falls inside it, before the
    // closing quote.
    const QByteArray filler(1100 * 1024, 'a');
    struct Row {
        const char* name;
        QByteArray line;
    };
    // No row says whether its line is readable; the parser decides that for each. The faults stand
    // after the filler, so the decoder meets them only when it is already deep inside a long
    // string. The last rows put the long string where a message has no free text: in a state, an
    // unknown member, a key.
    const std::vector<Row> rows{
        {"plain ASCII", line(text(filler))},
        {"every escape, a pair of surrogate escapes and other scripts",
         line(text(filler + R"(\"\\\/\b\f\n\r\t\u00e9\u2028\ud83d\ude00 )" + "caf\\u00e9 \xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x8E\x89" + filler))},
        {"a byte-order mark first", line(text("\xEF\xBB\xBF" + filler))},
        {"a lone surrogate escape", line(text(filler + R"(\ud83d x)"))},
        {"an escaped NUL", line(text(filler + R"(\u0000)"))},
        {"a bad escape", line(text(filler + R"(\x)"))},
        {"a raw control character", line(text(filler + "\x01"))},
        {"bytes that are not UTF-8", line(text(filler + "\xC0\xAF"))},
        {"a cut multi-byte character", line(text(filler + "\xE6\x9D"))},
        {"reasoning, a tool's input, output and error",
         line(R"({"state":"done","text":")" + filler + R"(","type":"reasoning"},)"
              R"({"errorText":")" + filler + R"(","inputJSON":")" + filler + R"(","outputJSON":")" + filler +
              R"(","state":"output-error","toolCallId":"c","toolName":"x","type":"tool-x"})")},
        {"a long string where no free text goes", line(R"({"state":")" + filler + R"(","text":"a","type":"text"})")},
        {"a long unknown member", line(R"({"note":")" + filler + R"(","state":"done","text":"a","type":"text"})")},
        {"a key that reads like a value", line(R"({"state":"done","text":"a","type":"text",")" + filler + R"(":1})")},
        {"a line cut inside a long string", line(text(filler)).chopped(1024 * 1024)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<ChatMessage> expected = asTheParserReadsIt(row.line);
        const std::optional<ChatMessage> read = decodeMessageLine(row.line);
        // Stops the test when only one side read a message, so that both optionals can be
        // dereferenced below.
        ASSERT_EQ(read.has_value(), expected.has_value());
        if (read) {
            // Compared inside EXPECT_TRUE, so a mismatch reports the expression and does not print
            // two messages of megabytes.
            EXPECT_TRUE(*read == *expected);
        }
    }
}

// A reader of a long thread gives the room of what the decoder has read of a
// long string back as the decoding goes: those bytes are never read again,
// and a string the fast road leaves to the parser has none of them given.
// The lines of the test above, with strings long enough to be given back in
// stretches, read from a copy whose spent bytes are overwritten.
TEST(ChatMessageEncoding, ALongStringIsDecodedWithoutReadingAgainWhatItSpent) {
    // 10,485,760 bytes, far more than in the test above, so that the decoder has whole stretches
    // to give back before it reaches the end of the string, where the rows place their faults.
    const QByteArray filler(10 * 1024 * 1024, 'a');
    struct Row {
        const char* name;
        QByteArray line;
        // False for each string that the fast road cannot finish: the parser then needs the whole
        // of it, so not one byte may have been given back, even though the fault shows only after
        // ten MiB of plain text.
        bool spends;  // whether some of it is given back
    };
    // The two broken lines differ in where they break. The extra comma comes after the string has
    // been decoded, so its bytes are already spent; the line cut inside the string has no closing
    // quote, so nothing may be spent.
    const std::vector<Row> rows{
        {"plain ASCII", line(text(filler)), true},
        {"escapes and other scripts at the end",
         line(text(filler + R"(\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00 )" + "\xE6\x9D\xB1\xF0\x9F\x8E\x89")), true},
        {"a lone surrogate escape at the end", line(text(filler + R"(\ud83d x)")), false},
        {"an escaped NUL at the end", line(text(filler + R"(\u0000)")), false},
        {"a bad escape at the end", line(text(filler + R"(\x)")), false},
        {"a raw control character at the end", line(text(filler + "\x01")), false},
        {"bytes that are not UTF-8 at the end", line(text(filler + "\xC0\xAF")), false},
        {"a line that breaks after the string", line(text(filler)) + ",", true},
        {"a line cut inside the string", line(text(filler)).chopped(1024 * 1024), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Read from row.line, which stays whole; only `copy` is overwritten during the decoding.
        const std::optional<ChatMessage> expected = asTheParserReadsIt(row.line);
        QByteArray copy = row.line;
        // `copy` shares its bytes with row.line until this non-const data() detaches it. Without
        // the detaching, the overwriting below would reach the row itself. The pointers stay valid
        // because nothing resizes `copy` afterwards.
        char* const begin = copy.data();
        const char* const end = begin + copy.size();
        qsizetype spent = 0;
        bool inside = true;
        const std::optional<ChatMessage> read = decodeMessageLine(copy, [&](const char* from, const char* to) {
            // Once a stretch falls outside the line, `inside` stays false and nothing more is
            // overwritten, so a wrong pointer fails the test below and does not write over foreign
            // memory.
            inside = inside && from >= begin && to <= end && from <= to;
            // The byte 0xFF occurs nowhere in valid UTF-8. A decoder that went back to a spent
            // byte would thus meet something the original line did not hold, and its result would
            // differ from `expected`. The offset from `begin` turns the callback's const pointers
            // into writable ones.
            if (inside)
                std::fill(begin + (from - begin), begin + (to - begin), '\xFF');
            spent += to - from;
        });
        EXPECT_TRUE(inside) << "a stretch outside the line";
        // Checked in both directions: a row marked true must give back something, and one marked
        // false exactly nothing.
        EXPECT_EQ(spent > 0, row.spends) << spent << " bytes spent";
        ASSERT_EQ(read.has_value(), expected.has_value());
        if (read) {
            EXPECT_TRUE(*read == *expected);
        }
    }
}

// A reply keeps when it ended, so that its duration is still known when the
// thread is opened later; a line written before that was kept still reads.
TEST(ChatMessageEncoding, AReplyKeepsItsEndAndALineWithoutOneStillReads) {
    // "finishedAt" sorts between "createdAt" and "id", so the rows put it between `head` and
    // `tail`, and the first row can be compared byte for byte with what the writer makes of it.
    const QByteArray head = R"({"createdAt":"2025-03-01T10:00:00Z",)";
    const QByteArray tail = R"("id":"00000000-0000-4000-8000-000000000002","parts":[],"role":"assistant"})";
    struct Row {
        const char* name;
        QByteArray line;
        std::optional<QDateTime> finishedAt;
    };
    // An end that does not read, "soon" or 16, costs only itself: the message is still read, just
    // without an end. Compare createdAt, where a bad date costs the whole message.
    const std::vector<Row> rows{
        {"kept", head + R"("finishedAt":"2025-03-01T10:00:16Z",)" + tail, utc("2025-03-01T10:00:16Z")},
        {"written before it was kept", head + tail, std::nullopt},
        {"an end that does not read", head + R"("finishedAt":"soon",)" + tail, std::nullopt},
        {"an end that is not a string", head + R"("finishedAt":16,)" + tail, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<ChatMessage> message = decodeMessageLine(row.line);
        ASSERT_TRUE(message.has_value());
        EXPECT_EQ(message->finishedAt, row.finishedAt);
        // Only the row with a readable end is written back; this shows that the member returns to
        // its place in key order.
        if (row.finishedAt) {
            EXPECT_EQ(encodeMessageLine(*message), row.line);
        }
    }
}

// A stopped reply says so after its role; older lines and any other value
// read as a reply that was not stopped, without costing the message.
TEST(ChatMessageEncoding, AStoppedReplySaysSoAndOlderLinesStillRead) {
    // Left without its closing brace so that a row can add "stopped", which sorts after "role", or
    // close the object at once.
    const QByteArray head = R"({"createdAt":"2025-03-01T10:00:00Z","finishedAt":"2025-03-01T10:00:04Z","id":"00000000-0000-4000-8000-000000000002","parts":[],"role":"assistant")";
    const struct {
        const char* name;
        QByteArray line;
        bool stopped;
        // False where the line holds a "stopped" that does not mean stopped. The writer leaves the
        // member out unless it is true, so "stopped":false reads fine but comes back as the line
        // that ends right after the role.
        bool writtenAsRead;
    } rows[] = {
        {"stopped", head + R"(,"stopped":true})", true, true},
        {"written before it was kept", head + "}", false, true},
        {"false", head + R"(,"stopped":false})", false, false},
        {"not a truth value", head + R"(,"stopped":"yes"})", false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<ChatMessage> message = decodeMessageLine(row.line);
        ASSERT_TRUE(message.has_value());
        EXPECT_EQ(message->stopped, row.stopped);
        EXPECT_EQ(encodeMessageLine(*message) == row.line, row.writtenAsRead);
        // Holds for each row because these replies have an end and no part that could still be
        // growing.
        EXPECT_FALSE(isCutOff(*message));
    }
}

// Cut off: an assistant's reply that neither ended nor was stopped while a
// part of it still grew.
TEST(ChatMessageEnding, AReplyIsCutOffOnlyWhenItStoppedGrowingWithoutAnEnd) {
    const ChatTextPart streaming{u"text"_s, u"Half"_s, ChatTextState::Streaming};
    const ChatTextPart done{u"text"_s, u"Whole"_s, ChatTextState::Done};
    // Its input breaks off in the middle of a key, {"te, as it does while the arguments are still
    // arriving.
    ChatToolPart input{u"tool-editEditor"_s, u"c1"_s, u"editEditor"_s, ChatToolState::InputStreaming, u"{\"te"_s, {}, {}, {}};
    ChatToolPart waiting = input;
    // The state is the one difference from `input`, so the two rows using them show that the state
    // decides, and not the incomplete input text. A tool that waits for an answer is not growing.
    waiting.state = ChatToolState::ApprovalRequested;
    // Leaves the end unset and the stopped flag at its default, so a row counts as cut off by its
    // last part alone unless it changes one of them.
    const auto reply = [](ChatParts parts) {
        return ChatMessage{uuid("00000000-0000-4000-8000-000000000002"), ChatRole::Assistant, std::move(parts),
                           utc("2025-03-01T10:00:00Z")};
    };
    const QDateTime end = utc("2025-03-01T10:00:09Z");
    // The last three rows start from reply({streaming}), which would be cut off, and change a
    // single field each: an end, the stopped flag, or the role. Each of the three must be enough
    // on its own to turn the answer to false.
    const struct {
        const char* name;
        ChatMessage message;
        bool cutOff;
    } rows[] = {
        {"a text still streaming", reply({done, streaming}), true},
        {"reasoning still streaming", reply({ChatReasoningPart{u"reasoning"_s, u"hm"_s, ChatTextState::Streaming}}), true},
        {"a tool's input still coming", reply({done, input}), true},
        {"a tool waiting for the person", reply({done, waiting}), false},
        {"every part done (an older release's end)", reply({done}), false},
        {"ended", [&] { ChatMessage m = reply({streaming}); m.finishedAt = end; return m; }(), false},
        {"stopped", [&] { ChatMessage m = reply({streaming}); m.stopped = true; return m; }(), false},
        {"the person's own message", [&] { ChatMessage m = reply({streaming}); m.role = ChatRole::User; return m; }(), false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(isCutOff(row.message), row.cutOff) << row.name;
}

// What a growing reply added since it was written, as a growth line: the
// growth read back and applied to the written reply gives the reply now;
// any other change is no growth.
TEST(ChatMessageGrowthLine, AGrowthTakesTheWrittenReplyToTheReplyNow) {
    const QUuid id = uuid("00000000-0000-4000-8000-000000000002");
    // Both sides of a row get the same id, role and date, so the parts are the only difference
    // unless a row sets something else.
    const auto reply = [&](ChatParts parts) { return ChatMessage{id, ChatRole::Assistant, std::move(parts), utc("2025-03-01T10:00:00Z")}; };
    const auto text = [](const QString& t) { return ChatTextPart{u"text"_s, t, ChatTextState::Streaming}; };
    const auto reasoning = [](const QString& t) { return ChatReasoningPart{u"reasoning"_s, t, ChatTextState::Streaming}; };
    // The input is optional: absent and present are different values, and the row "a tool's first
    // input" goes from none to "{".
    const auto input = [](std::optional<QString> json, ChatToolState state = ChatToolState::InputStreaming) {
        return ChatToolPart{u"tool-editEditor"_s, u"c1"_s, u"editEditor"_s, state, std::move(json), {}, {}, {}};
    };
    // 3,145,728 characters of two UTF-8 bytes each, so the added text takes about six MiB in the
    // line.
    const QString big(3 * 1024 * 1024, u'\u00e9');
    const struct {
        const char* name;
        ChatMessage written;
        ChatMessage now;
        // The row "a long text" also has none here although it is a growth; its line is merely too
        // long to spell out, and the loop below tells it apart by its length.
        std::optional<QByteArray> line;  // none: no growth
    } rows[] = {
        {"text added to the last part", reply({text(u"Hel"_s)}), reply({text(u"Hello \"you\""_s)}),
         R"({"extends":"00000000-0000-4000-8000-000000000002","text":"lo \"you\""})"},
        {"reasoning added", reply({reasoning(u"a"_s)}), reply({reasoning(u"ab"_s)}),
         R"({"extends":"00000000-0000-4000-8000-000000000002","text":"b"})"},
        {"a tool's input added", reply({input(u"{\"te"_s)}), reply({input(u"{\"text\":1}"_s)}),
         R"({"extends":"00000000-0000-4000-8000-000000000002","text":"xt\":1}"})"},
        {"a tool's first input", reply({input(std::nullopt)}), reply({input(u"{"_s)}),
         R"({"extends":"00000000-0000-4000-8000-000000000002","text":"{"})"},
        {"parts added", reply({text(u"A"_s)}), reply({text(u"AB"_s), ChatStepStartPart{}, reasoning(u"r"_s)}),
         R"({"extends":"00000000-0000-4000-8000-000000000002","parts":[{"type":"step-start"},{"state":"streaming","text":"r","type":"reasoning"}],"text":"B"})"},
        {"parts after an empty reply", reply({}), reply({text(u"A"_s)}),
         R"({"extends":"00000000-0000-4000-8000-000000000002","parts":[{"state":"streaming","text":"A","type":"text"}]})"},
        {"a long text", reply({text(u"A"_s)}), reply({text(u"A"_s + big)}), std::nullopt},
        {"nothing added", reply({text(u"A"_s)}), reply({text(u"A"_s)}), std::nullopt},
        {"a part before the last changed", reply({text(u"A"_s), text(u"B"_s)}), reply({text(u"a"_s), text(u"BC"_s)}), std::nullopt},
        {"the last text rewritten", reply({text(u"Abc"_s)}), reply({text(u"Abd and more"_s)}), std::nullopt},
        {"a part settled", reply({text(u"A"_s)}), reply({ChatTextPart{u"text"_s, u"AB"_s, ChatTextState::Done}}), std::nullopt},
        {"a tool's state", reply({input(u"{"_s)}), reply({input(u"{}"_s, ChatToolState::InputAvailable)}), std::nullopt},
        {"a part removed", reply({text(u"A"_s), text(u"B"_s)}), reply({text(u"A"_s)}), std::nullopt},
        {"the reply ended", reply({text(u"A"_s)}), [&] { ChatMessage m = reply({text(u"AB"_s)}); m.finishedAt = utc("2025-03-01T10:00:05Z"); return m; }(), std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Only what was appended is kept. From {"te to {"text":1} the growth is xt":1}, and from
        // one part "A" to "AB" with two more parts it is the text "B" plus those two parts. A
        // rewritten text, a new state, a removed part or an end on the reply gives none, even if
        // the text grew too.
        const std::optional<ChatMessageGrowth> growth = growthSince(row.written, row.now);
        // Only the row with `big` passes 1,048,576 characters, so only there may a growth appear
        // without a line to compare.
        const bool isLong = row.now.text().size() > 1024 * 1024;
        ASSERT_EQ(growth.has_value(), row.line.has_value() || isLong);
        if (!growth)
            continue;
        const QByteArray line = encodeGrowthLine(*growth);
        if (row.line) {
            EXPECT_EQ(line, *row.line);
        }
        const std::optional<ChatMessageGrowth> read = decodeGrowthLine(line);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(*read, *growth);
        // Starts from the written reply, as a reader would that has the earlier line and then
        // meets the growth.
        ChatMessage applied = row.written;
        ASSERT_TRUE(applyGrowth(applied, *read));
        EXPECT_TRUE(applied == row.now);
        // A growth line has no "createdAt", "id" or "role", which a message needs, so a reader can
        // try both decoders on a line without mistaking one kind for the other.
        EXPECT_FALSE(decodeMessageLine(line).has_value()) << "a growth line is no message";
    }
}

TEST(ChatMessageGrowthLine, AGrowthThatDoesNotFitChangesNothing) {
    // A growth of text alone, so it needs the right id and a last part that can take text.
    const ChatMessageGrowth growth{uuid("00000000-0000-4000-8000-000000000002"), u"more"_s, {}};
    // Fails on the id only: its last part is a streaming text that could have taken the addition.
    ChatMessage other{uuid("00000000-0000-4000-8000-000000000009"), ChatRole::Assistant,
                      {ChatTextPart{u"text"_s, u"A"_s, ChatTextState::Streaming}}, utc("2025-03-01T10:00:00Z")};
    // The id fits, but the last part is a step start, which holds no text to add to.
    ChatMessage stepOnly{growth.id, ChatRole::Assistant, {ChatStepStartPart{}}, utc("2025-03-01T10:00:00Z")};
    ChatMessage empty{growth.id, ChatRole::Assistant, {}, utc("2025-03-01T10:00:00Z")};
    for (ChatMessage* message : {&other, &stepOnly, &empty}) {
        // Copied before the call, since applyGrowth works in place and a refused growth must leave
        // no half-made change behind.
        const ChatMessage before = *message;
        EXPECT_FALSE(applyGrowth(*message, growth));
        EXPECT_TRUE(*message == before);
    }
    // One fault for each line: an id that is no UUID, a text that is a number, a part of an
    // unknown type, and no "extends" at all.
    for (const QByteArray& line : {QByteArray(R"({"extends":"not a uuid","text":"x"})"),
                                   QByteArray(R"({"extends":"00000000-0000-4000-8000-000000000002","text":7})"),
                                   QByteArray(R"({"extends":"00000000-0000-4000-8000-000000000002","parts":[{"type":"nope"}]})"),
                                   QByteArray(R"({"text":"x"})")})
        EXPECT_FALSE(decodeGrowthLine(line).has_value()) << line.toStdString();
}

// A line is written from the message directly; read back and written again
// by the shared writer, it comes out the same: members in key order, no
// comma or escape out of place, however long its texts.
TEST(ChatMessageEncoding, ALineIsInTheSharedWritersOwnForm) {
    // Repeats a piece full of characters that need care in JSON until it is at least 300,000
    // UTF-16 units long, so escapes fall at many different offsets and not just near the start.
    QString longText;
    while (longText.size() < 300000)
        longText += u"\"quoted\" a/b \\ \t\u0001 \u00e9\u2028 \U0001F600\n"_s;
    // The quotes inside longText make this input invalid as JSON, which does not matter: a message
    // carries a tool's input as a plain string and escapes it like any other text.
    ChatToolPart tool{u"tool-editEditor"_s, u"e"_s, u"editEditor"_s, ChatToolState::ApprovalRequested,
                      u"{\"text\":\""_s + longText + u"\"}"_s, u"{}"_s, u"x"_s, samplePayload()};
    // Takes only the two message lines; the other samples are thread indexes, which
    // encodeThreadIndex writes.
    QList<QByteArray> lines = encodedSamples().mid(0, 2);
    lines.append(encodeMessageLine(ChatMessage{uuid("00000000-0000-4000-8000-000000000002"), ChatRole::Assistant,
                                               {ChatTextPart{u"text"_s, longText, ChatTextState::Streaming}, tool,
                                                ChatStepStartPart{}, ChatReasoningPart{u"reasoning"_s, longText, {}}},
                                               utc("2025-03-01T10:00:00Z"), utc("2025-03-01T10:00:16Z")}));
    for (const QByteArray& line : lines) {
        const auto parsed = parseJson(line);
        ASSERT_TRUE(parsed.has_value());
        // On a mismatch only the first 200 bytes are printed. The minimum is needed because
        // first() must not be asked for more bytes than the line has.
        EXPECT_TRUE(encodeJson(*parsed) == line) << line.first(std::min<qsizetype>(line.size(), 200)).toStdString();
    }
}

TEST(ChatMessageEncoding, RoundTripKeepsEverythingButTheFractionOfASecond) {
    // Uses what the other samples leave out: the system role, a denied tool call that still
    // carries its question, and a text part without a state.
    ChatMessage message{uuid("3F2B8C1A-7D4E-4A9B-8C6D-1E2F3A4B5C6D"), ChatRole::System,
                        {ChatToolPart{u"tool-ask_question"_s, u"c"_s, u"ask_question"_s,
                                      ChatToolState::OutputDenied, u"{}"_s, {}, {}, samplePayload()},
                         ChatTextPart{u"text"_s, u"hi"_s, {}}},
                        utc("2025-03-01T10:00:00Z").addMSecs(700)};
    const auto decoded = decodeMessageLine(encodeMessageLine(message));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->createdAt, utc("2025-03-01T10:00:00Z"));
    // The original is set to the whole second as well, so the comparison after it covers every
    // member, and both encodings below must be equal.
    message.createdAt = utc("2025-03-01T10:00:00Z");
    EXPECT_EQ(*decoded, message);
    EXPECT_EQ(encodeMessageLine(*decoded), encodeMessageLine(message));
}

TEST(ChatMessageEncoding, ToolPartWritesOnlyItsPresentMembersInKeyOrder) {
    // The output, the error text and the question are unset, and the expected line names none of
    // them, not even as null. Key order goes by character code: "toolCallId" comes before
    // "toolName" because C is less than N, and both come before "type".
    const ChatMessage message{uuid("00000000-0000-4000-8000-000000000001"), ChatRole::Assistant,
                              {ChatToolPart{u"tool-list_tabs"_s, u"t1"_s, u"list_tabs"_s,
                                            ChatToolState::InputAvailable, u"{}"_s, {}, {}, {}}},
                              utc("2025-03-01T10:00:00Z")};
    EXPECT_EQ(encodeMessageLine(message).toStdString(),
              R"({"createdAt":"2025-03-01T10:00:00Z","id":"00000000-0000-4000-8000-000000000001",)"
              R"("parts":[{"inputJSON":"{}","state":"input-available","toolCallId":"t1","toolName":"list_tabs",)"
              R"("type":"tool-list_tabs"}],"role":"assistant"})");
}

// One JSON line and what a reader makes of it.
struct DecodeCase {
    const char* name;
    // Only the members after kHead, beginning with a comma; line() adds the head and the braces.
    const char* line;
    bool readable;
    const char* rewritten = nullptr;  // the line written back, when it differs in a way that matters
};

// The id is upper case and the two members are the first in key order, so the same head also fits
// a line as the writer gives it back.
constexpr const char* kHead = R"("createdAt":"2025-03-01T10:00:00Z","id":"3F2B8C1A-7D4E-4A9B-8C6D-1E2F3A4B5C6D")";

// Chosen over the QByteArray overload above because the argument is a const char*. The two build
// different things: this one a message from loose members, the other an assistant message around
// given parts.
std::string line(const char* rest) { return std::string("{") + kHead + rest + "}"; }

TEST(ChatMessageDecoding, StrictnessTable) {
    // The first rows settle when the old "text" member counts: if "parts" is missing or null,
    // "Old" becomes one part with the state done, while an empty array is a value of its own and
    // leaves "Old" unused. Later rows separate what is skipped, such as unknown members, from what
    // costs the whole message, such as one bad part among good ones.
    const DecodeCase cases[] = {
        {"plain user message", R"(,"role":"user","parts":[{"type":"text","text":"Hi","state":"done"}])", true},
        {"legacy text without parts", R"(,"role":"user","text":"Old")", true,
         R"(,"parts":[{"state":"done","text":"Old","type":"text"}],"role":"user")"},
        {"parts null uses the legacy text", R"(,"role":"user","parts":null,"text":"Old")", true,
         R"(,"parts":[{"state":"done","text":"Old","type":"text"}],"role":"user")"},
        {"empty parts ignore the legacy text", R"(,"role":"user","parts":[],"text":"Old")", true,
         R"(,"parts":[],"role":"user")"},
        {"neither parts nor text", R"(,"role":"assistant")", true, R"(,"parts":[],"role":"assistant")"},
        {"legacy text of another type", R"(,"role":"user","text":5)", false},
        {"unknown members are ignored", R"(,"role":"user","extra":{"a":1},"parts":[{"type":"text","text":"x","more":1}])",
         true, R"(,"parts":[{"text":"x","type":"text"}],"role":"user")"},
        {"role differing in case", R"(,"role":"User","parts":[])", false},
        {"unknown role", R"(,"role":"tool","parts":[])", false},
        {"missing role", R"(,"parts":[])", false},
        {"tool- prefix is a tool part",
         R"(,"role":"assistant","parts":[{"type":"tool-browserClick","toolCallId":"a","toolName":"browserClick","state":"output-denied"}])",
         true},
        {"bare tool type is a tool part",
         R"(,"role":"assistant","parts":[{"type":"tool","toolCallId":"a","toolName":"x","state":"input-streaming"}])", true},
        {"toolx is no part type",
         R"(,"role":"assistant","parts":[{"type":"toolx","toolCallId":"a","toolName":"x","state":"input-streaming"}])", false},
        {"unknown part type", R"(,"role":"assistant","parts":[{"type":"image"}])", false},
        {"tool part without toolName", R"(,"role":"assistant","parts":[{"type":"tool-x","toolCallId":"a","state":"input-streaming"}])",
         false},
        {"tool part without state", R"(,"role":"assistant","parts":[{"type":"tool-x","toolCallId":"a","toolName":"x"}])", false},
        {"unknown tool state",
         R"(,"role":"assistant","parts":[{"type":"tool-x","toolCallId":"a","toolName":"x","state":"running"}])", false},
        {"text state other than streaming or done", R"(,"role":"user","parts":[{"type":"text","text":"x","state":"final"}])",
         false},
        {"text part without text", R"(,"role":"user","parts":[{"type":"text"}])", false},
        {"text of another type", R"(,"role":"user","parts":[{"type":"text","text":1}])", false},
        {"step-start with extra members", R"(,"role":"assistant","parts":[{"type":"step-start","text":"x"}])", true,
         R"(,"parts":[{"type":"step-start"}],"role":"assistant")"},
        {"question item without options",
         R"(,"role":"assistant","parts":[{"type":"tool-ask_question","toolCallId":"a","toolName":"ask_question","state":"approval-requested","question":{"questions":[{"question":"Q"}]}}])",
         false},
        {"question option without description",
         R"(,"role":"assistant","parts":[{"type":"tool-ask_question","toolCallId":"a","toolName":"ask_question","state":"approval-requested","question":{"questions":[{"question":"Q","options":[{"label":"A"}]}]}}])",
         true},
        {"question answers of another type",
         R"(,"role":"assistant","parts":[{"type":"tool-ask_question","toolCallId":"a","toolName":"ask_question","state":"approval-requested","question":{"questions":[],"answers":[1]}}])",
         false},
        {"inputJSON as a nested object",
         R"(,"role":"assistant","parts":[{"type":"tool-x","toolCallId":"a","toolName":"x","state":"input-available","inputJSON":{}}])",
         false},
        {"one bad part spoils the message", R"(,"role":"user","parts":[{"type":"text","text":"ok"},{"type":"text"}])", false},
        {"parts of another type", R"(,"role":"user","parts":{})", false},
    };
    for (const DecodeCase& c : cases) {
        const std::string text = line(c.line);
        const auto message = decodeMessageLine(QByteArray::fromStdString(text));
        EXPECT_EQ(message.has_value(), c.readable) << c.name << ": " << text;
        // Checked only where the row gives a rewritten form; other readable rows just have to
        // decode.
        if (message && c.rewritten) {
            EXPECT_EQ(encodeMessageLine(*message).toStdString(), line(c.rewritten)) << c.name;
        }
    }

    // Whole lines and not fragments, because here the fault lies mostly in the head that line()
    // would supply. Leaving out "parts" and "text" is no fault in itself, as the table above
    // shows, so the named fault is what makes a line unreadable. In the last row the byte C3 opens
    // a two-byte character that the closing quote cuts short.
    const char* broken[][2] = {
        {"date with a fraction of a second",
         R"({"createdAt":"2025-03-01T10:00:00.5Z","id":"3F2B8C1A-7D4E-4A9B-8C6D-1E2F3A4B5C6D","role":"user"})"},
        {"date without a zone", R"({"createdAt":"2025-03-01T10:00:00","id":"3F2B8C1A-7D4E-4A9B-8C6D-1E2F3A4B5C6D","role":"user"})"},
        {"id that is not a UUID", R"({"createdAt":"2025-03-01T10:00:00Z","id":"../x","role":"user"})"},
        {"id in braces", R"({"createdAt":"2025-03-01T10:00:00Z","id":"{3F2B8C1A-7D4E-4A9B-8C6D-1E2F3A4B5C6D}","role":"user"})"},
        {"missing createdAt", R"({"id":"3F2B8C1A-7D4E-4A9B-8C6D-1E2F3A4B5C6D","role":"user"})"},
        {"an array", R"([1,2])"},
        {"truncated line", R"({"createdAt":"2025-03-01T10:00:00Z","id":"3F2B8C1A-7D4E-)"},
        {"invalid UTF-8", "{\"createdAt\":\"2025-03-01T10:00:00Z\",\"id\":\"3F2B8C1A-7D4E-4A9B-8C6D-1E2F3A4B5C6D\","
                          "\"role\":\"user\",\"text\":\"\xC3\"}"},
    };
    for (const auto& [name, text] : broken)
        EXPECT_FALSE(decodeMessageLine(QByteArray(text)).has_value()) << name;
}

TEST(ChatMessageText, JoinsTextPartsOnlyWithNoSeparator) {
    // The reasoning and the tool call stand between the two texts, so "AB" shows both that they
    // are passed over and that they leave no gap.
    const ChatMessage message{QUuid(), ChatRole::Assistant,
                              {ChatTextPart{u"text"_s, u"A"_s, {}}, ChatReasoningPart{u"reasoning"_s, u"R"_s, {}},
                               ChatToolPart{u"tool-x"_s, u"c"_s, u"x"_s, ChatToolState::InputAvailable, {}, {}, {}, {}},
                               ChatTextPart{u"text"_s, u"B"_s, {}}},
                              QDateTime()};
    EXPECT_EQ(message.text(), u"AB"_s);
    EXPECT_EQ(ChatMessage{}.text(), QString());
}

TEST(ChatMessageContent, CountsNonBlankTextReasoningAndToolParts) {
    EXPECT_FALSE(hasContent({}));
    // A step start and a text of nothing but white space do not count, together or alone.
    EXPECT_FALSE(hasContent({ChatStepStartPart{}, ChatTextPart{u"text"_s, u" \n\t"_s, {}}}));
    EXPECT_TRUE(hasContent({ChatTextPart{u"text"_s, u" x "_s, {}}}));
    // Reasoning counts even with an empty text, and a tool call even before any input has come;
    // only text parts are looked at for blankness.
    EXPECT_TRUE(hasContent({ChatReasoningPart{u"reasoning"_s, QString(), {}}}));
    EXPECT_TRUE(hasContent({ChatToolPart{u"tool-x"_s, u"c"_s, u"x"_s, ChatToolState::InputStreaming, {}, {}, {}, {}}}));
}

}  // namespace
}  // namespace orvel
