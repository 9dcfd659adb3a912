#include "AgentTestSupport.h"

#include "OrvelBramil/Agent/EventStreamParser.h"

#include <gtest/gtest.h>

namespace orvel::agent::test {
namespace {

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
        for (qsizetype piece : {1, 2, 3, 7, 1000}) {
            SCOPED_TRACE(stream.toStdString() + " in pieces of " + std::to_string(piece));
            EXPECT_EQ(feedInPieces(stream, piece), expected);
        }
    }
}

TEST(EventStreamParser, AnEventLeftOpenAtTheEndIsStillDelivered) {
    EXPECT_EQ(feedInPieces("data: last", 4), QList<QByteArray>{"last"});
    EXPECT_EQ(feedInPieces("data: x\n\n\n\n", 3), QList<QByteArray>{"x"});
}

}  // namespace
}  // namespace orvel::agent::test
