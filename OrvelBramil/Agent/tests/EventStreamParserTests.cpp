/*
 * Checks how EventStreamParser cuts a byte stream into the data of its events, and that the result
 * does not depend on how the bytes are divided over feed() calls. Each stream goes in through
 * feed() in slices, and finish() then collects an event still open at the end. Most tests run a
 * stream at several slice sizes, with a trace that names the failing pair.
 */
#include "AgentTestSupport.h"

#include "OrvelBramil/Agent/EventStreamParser.h"

#include <gtest/gtest.h>

namespace orvel::agent::test {
namespace {

// Joins what feed() and finish() return, so a test sees content and order but not which call gave
// an event. The last slice is simply shorter: 10 bytes in pieces of 4 go in as 4, 4 and 2.
QList<QByteArray> feedInPieces(const QByteArray& stream, qsizetype piece) {
    EventStreamParser parser;
    QList<QByteArray> events;
    for (qsizetype at = 0; at < stream.size(); at += piece)
        events += parser.feed(stream.mid(at, piece));
    events += parser.finish();
    return events;
}

TEST(EventStreamParser, SplitsEventsWhateverTheChunkingAndLineEnds) {
    const QByteArray lf = ": comment\ndata: {\"a\":1}\n\nevent: x\ndata:{\"b\":2}\nid: 7\n\ndata: one\ndata: two\n\n";
    QByteArray crlf = lf;
    crlf.replace("\n", "\r\n");
    QByteArray cr = lf;
    cr.replace("\n", "\r");
    const QList<QByteArray> expected{"{\"a\":1}", "{\"b\":2}", "one\ntwo"};
    for (const QByteArray& stream : {lf, crlf, cr}) {
        // Pieces of one byte part each CR from its LF, and such a pair must still count as one
        // line end. 1000 takes the whole stream in one call.
        for (qsizetype piece : {1, 2, 3, 7, 1000}) {
            SCOPED_TRACE(stream.toStdString() + " in pieces of " + std::to_string(piece));
            EXPECT_EQ(feedInPieces(stream, piece), expected);
        }
    }
}

TEST(EventStreamParser, AnEventLeftOpenAtTheEndIsStillDelivered) {
    EXPECT_EQ(feedInPieces("data: last", 4), QList<QByteArray>{"last"});
    // Blank lines beyond the one that closes an event must not yield empty events.
    EXPECT_EQ(feedInPieces("data: x\n\n\n\n", 3), QList<QByteArray>{"x"});
}

TEST(EventStreamParser, OnlyAByteOrderMarkAtTheVeryStartIsSkipped) {
    const QByteArray mark = "\xEF\xBB\xBF";
    struct Row {
        const char* name;
        QByteArray stream;
        QList<QByteArray> expected;
    };
    // A mark that is not skipped becomes part of the field name, so its line is no data line: two
    // marks before the first event leave only b.
    const std::vector<Row> rows{
        {"a mark before the first event", mark + "data: a\n\ndata: b\n\n", {"a", "b"}},
        {"a mark before a comment", mark + ": hi\ndata: a\n\n", {"a"}},
        {"a second mark is part of its line", mark + mark + "data: a\n\ndata: b\n\n", {"b"}},
        {"a mark later in the stream is part of its line", "data: a\n\n" + mark + "data: b\n\n", {"a"}},
        {"bytes that only begin like a mark", "\xEF\xBB" "data: a\n\ndata: b\n\n", {"b"}},
        {"a stream that is only a mark", mark, {}},
    };
    for (const Row& row : rows) {
        for (qsizetype piece : {1, 2, 4, 1000}) {
            SCOPED_TRACE(std::string(row.name) + " in pieces of " + std::to_string(piece));
            EXPECT_EQ(feedInPieces(row.stream, piece), row.expected);
        }
    }
}

TEST(EventStreamParser, AnEventOrLinePastTheLimitStopsTheParserWithoutHoldingIt) {
    constexpr qsizetype kLimit = 64;
    const QByteArray big(100, 'x');
    struct Row {
        const char* name;
        QByteArray stream;
        QList<QByteArray> expected;  // before the overflow
        bool overflows;
    };
    // Data adds up within an event: eight lines of 10 bytes make 80, past 64, though each line is
    // short. Twenty separate events carry 200 bytes and pass, so the count starts afresh with each
    // event.
    const std::vector<Row> rows{
        {"one data line that never ends", "data: a\n\ndata: " + big, {"a"}, true},
        {"one data line past the limit", "data: a\n\ndata: " + big + "\n\ndata: b\n\n", {"a"}, true},
        {"data lines that add up past the limit", "data: a\n\n" + QByteArray("data: 0123456789\n").repeated(8) + "\ndata: b\n\n",
         {"a"}, true},
        {"a comment line past the limit", ": " + big + "\ndata: b\n\n", {}, true},
        {"events each under the limit", QByteArray("data: 0123456789\n\n").repeated(20),
         QList<QByteArray>(20, "0123456789"), false},
    };
    for (const Row& row : rows) {
        for (qsizetype piece : {1, 7, 1000}) {
            SCOPED_TRACE(std::string(row.name) + " in pieces of " + std::to_string(piece));
            EventStreamParser parser(kLimit);
            QList<QByteArray> events;
            for (qsizetype at = 0; at < row.stream.size(); at += piece)
                events += parser.feed(row.stream.mid(at, piece));
            events += parser.finish();
            EXPECT_EQ(events, row.expected);
            EXPECT_EQ(parser.overflowed(), row.overflows);
            // After an overflow even a well-formed event must yield nothing. Rows without an
            // overflow pass here whatever feed() returns.
            EXPECT_TRUE(parser.feed("data: late\n\n").isEmpty() || !row.overflows);
        }
    }
}

}  // namespace
}  // namespace orvel::agent::test
