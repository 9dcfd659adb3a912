// The head and body of an HTTP answer read as they come, however they are
// cut, within the limits of the head and of each chunk's size line.
#include "AgentTestSupport.h"

#include "OrvelBramil/Agent/HttpAnswerReader.h"

#include <gtest/gtest.h>

namespace orvel::agent::test {
namespace {

using Fault = HttpAnswerReader::Fault;

struct Read {
    int status = 0;
    QByteArray contentType;
    QByteArray body;
    bool complete = false;
    Fault fault = Fault::None;
};

// Feeds the answer in slices of `piece` bytes, the last one cut to what is left, and joins the
// body bytes that each take() returns. The status, header and fault are read once after the last
// slice, so they show the reader's final state. `piece` must be above zero, or the loop would not
// advance.
Read readInPieces(const QByteArray& answer, qsizetype piece, HttpAnswerReader::Limits limits = {}) {
    HttpAnswerReader reader(limits);
    Read read;
    for (qsizetype at = 0; at < answer.size(); at += piece)
        read.body += reader.take(QByteArrayView(answer).sliced(at, std::min(piece, answer.size() - at)));
    read.status = reader.status();
    read.contentType = reader.header("content-type");
    read.complete = reader.bodyComplete();
    read.fault = reader.fault();
    return read;
}

TEST(HttpAnswerReader, ReadsTheHeadAndEachFramingOfTheBodyWhateverTheCuts) {
    struct Row {
        const char* name;
        QByteArray answer;
        int status;
        QByteArray body;
        bool complete;
    };
    const std::vector<Row> rows{
        {"chunked, with extensions and upper-case sizes",
         "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n"
         "5;name=value\r\nhello\r\nA\r\n, world!!!\r\n0\r\nTrailer: x\r\n\r\n",
         200, "hello, world!!!", true},
        {"chunked, lines ended by LF alone",
         "HTTP/1.1 200 OK\nContent-Type: text/event-stream\nTransfer-Encoding: gzip, chunked\n\n3\nabc\n0\n\n", 200, "abc",
         true},
        {"a length, with bytes after it that are not the answer's",
         "HTTP/1.1 502 Bad Gateway\r\nContent-Type: text/html\r\nContent-Length: 4\r\n\r\n<h1>extra", 502, "<h1>", true},
        {"no framing: up to the close", "HTTP/1.0 200 OK\r\nContent-Type: text/event-stream\r\n\r\ndata: x\n\n", 200,
         "data: x\n\n", false},
        {"interim answers first, and a folded field",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n"
         "HTTP/1.1 200 OK\r\nX-Long: one\r\n  two\r\nContent-Type: text/event-stream\r\nContent-Length: 2\r\n\r\nok",
         200, "ok", true},
        {"a status line without a reason", "HTTP/1.1 204\r\n\r\n", 204, "", true},
    };
    for (const Row& row : rows) {
        // Pieces of one byte split each CRLF and each size line, while 4096 is longer than any
        // answer in the table and so gives it whole.
        for (const qsizetype piece : {qsizetype(1), qsizetype(2), qsizetype(5), qsizetype(4096)}) {
            SCOPED_TRACE(std::string(row.name) + " in pieces of " + std::to_string(piece));
            const Read read = readInPieces(row.answer, piece);
            EXPECT_EQ(read.fault, Fault::None);
            EXPECT_EQ(read.status, row.status);
            EXPECT_EQ(read.body, row.body);
            EXPECT_EQ(read.complete, row.complete);
        }
    }
    // The rows above do not compare header values, so the folded field gets its own check: the
    // line break and the indent of the second line together become one space.
    HttpAnswerReader folded({});
    folded.take("HTTP/1.1 200 OK\r\nX-Long: one\r\n  two\r\n\r\n");
    EXPECT_EQ(folded.header("x-long"), "one two");
}

TEST(HttpAnswerReader, StopsAtALimitOrOnBytesThatAreNotHttp) {
    // The first number bounds the head, the second a chunk's size line. The two heads of the
    // interim row take 230 and 84 bytes, each below 256, and only their sum of 314 passes it. The
    // size line "1;" with 40 more letters makes 42 bytes against 16.
    const HttpAnswerReader::Limits small{256, 16};
    const QByteArray head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    struct Row {
        const char* name;
        QByteArray answer;
        Fault fault;
        QByteArray body;  // decoded before the fault
    };
    const std::vector<Row> rows{
        {"header lines past the head's limit", "HTTP/1.1 200 OK\r\n" + QByteArray(300, 'h'), Fault::HeadTooLong, ""},
        {"interim answers count toward it",
         QByteArray("HTTP/1.1 100 Continue\r\nX: ") + QByteArray(200, 'x') + "\r\n\r\nHTTP/1.1 200 OK\r\nY: " +
             QByteArray(60, 'y') + "\r\n\r\n",
         Fault::HeadTooLong, ""},
        {"a page instead of a status line", "<!DOCTYPE html><html>", Fault::NotHttp, ""},
        {"another protocol", "SSH-2.0-OpenSSH_9.2\r\n", Fault::NotHttp, ""},
        {"a status that is no number", "HTTP/1.1 2x0 OK\r\n\r\n", Fault::NotHttp, ""},
        {"a chunk size line past its limit", head + "2\r\nab\r\n1;" + QByteArray(40, 'e'), Fault::ChunkLineTooLong, "ab"},
        {"a chunk size that is not hexadecimal", head + "2\r\nab\r\nzz\r\n", Fault::BadChunk, "ab"},
        {"a chunk longer than its size", head + "2\r\nabc\r\n", Fault::BadChunk, "ab"},
        {"an empty size line", head + "\r\n", Fault::BadChunk, ""},
    };
    for (const Row& row : rows) {
        for (const qsizetype piece : {qsizetype(1), qsizetype(3), qsizetype(4096)}) {
            SCOPED_TRACE(std::string(row.name) + " in pieces of " + std::to_string(piece));
            const Read read = readInPieces(row.answer, piece, small);
            EXPECT_EQ(read.fault, row.fault);
            // Body bytes decoded before the fault are still handed out: the over-long chunk gives
            // "ab", the two bytes its size line announced, and the fault comes from the "c"
            // standing where the line end belongs.
            EXPECT_EQ(read.body, row.body);
        }
    }
    // Nothing more is taken once a fault stopped the reader.
    HttpAnswerReader reader(small);
    reader.take("<html>");
    // The second call brings a well-formed answer, which a fresh reader would accept, so an empty
    // result and no head show that the first fault is final.
    EXPECT_TRUE(reader.take("HTTP/1.1 200 OK\r\n\r\nbody").isEmpty());
    EXPECT_FALSE(reader.hasHead());
}

}  // namespace
}  // namespace orvel::agent::test
