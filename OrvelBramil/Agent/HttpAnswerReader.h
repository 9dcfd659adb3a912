#pragma once

// Reads one HTTP/1.1 answer from its bytes as they arrive, however they are
// cut: first the head (the status line and the header fields; interim 1xx
// answers are skipped), never more than `headBytes` of it in all, then the
// body, decoded from its framing: chunked (each chunk's size line, with its
// extensions, at most `chunkLineBytes`; trailers are not read), a
// Content-Length, or everything up to the close. Lines of the head may end
// in CRLF or LF alone, and a field folded over several lines is read as one.
// Past a limit, or on bytes that are not HTTP, it stops and says why through
// fault(); it takes nothing more after a fault or the end of the body. Pure;
// one per answer, any thread.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>

namespace orvel::agent {

class HttpAnswerReader {
public:
    struct Limits {
        qsizetype headBytes = 64 * 1024;
        qsizetype chunkLineBytes = 4 * 1024;
    };
    enum class Fault {
        None,
        HeadTooLong,       // no end of the head within headBytes
        NotHttp,           // the answer does not begin with an HTTP status line
        ChunkLineTooLong,  // a chunk's size line ran past chunkLineBytes
        BadChunk,          // a chunk's size is no hexadecimal number, or its data is not ended by a line end
    };

    explicit HttpAnswerReader(Limits limits) : limits_(limits) {}

    // The body bytes that `bytes` decode to (the head's bytes decode to none).
    QByteArray take(QByteArrayView bytes);

    bool hasHead() const { return hasHead_; }
    // The final answer's status; 0 before its head.
    int status() const { return status_; }
    // The value of the first field of that name (lower-case), trimmed; empty when absent.
    QByteArray header(QByteArrayView lowerCaseName) const;
    // The framing says the body is whole (always false for a body read up to the close).
    bool bodyComplete() const { return bodyComplete_; }
    // The body has no framing: it ends where the connection closes.
    bool readsUntilClose() const { return framing_ == Framing::UntilClose; }
    // Whether any body byte has been decoded yet.
    bool hasBodyBytes() const { return bodyBytes_ > 0; }
    Fault fault() const { return fault_; }
    const Limits& limits() const { return limits_; }

private:
    enum class Framing { None, Chunked, Length, UntilClose };
    enum class Chunk { SizeLine, Data, DataEnd, Done };

    // Takes head bytes from `bytes`; returns how many it used (all, unless the head ended within them).
    qsizetype takeHead(QByteArrayView bytes);
    // Reads the head held in head_, whole; false (with the fault set) when it is not HTTP.
    bool parseHead();
    void startBody();
    void takeBody(QByteArrayView bytes, QByteArray& out);
    void takeChunked(QByteArrayView bytes, QByteArray& out);

    Limits limits_;
    QByteArray head_;       // of the answer being read, as far as it came
    qsizetype headTotal_ = 0;  // head bytes read, interim answers included
    qsizetype scanFrom_ = 0;   // where in head_ the search for its end goes on
    bool hasHead_ = false;
    int status_ = 0;
    QList<QPair<QByteArray, QByteArray>> fields_;
    Framing framing_ = Framing::None;
    Chunk chunk_ = Chunk::SizeLine;
    quint64 remaining_ = 0;  // of the chunk or the length
    QByteArray line_;        // a chunk size line, or the end of a chunk's data, so far
    qint64 bodyBytes_ = 0;
    bool bodyComplete_ = false;
    Fault fault_ = Fault::None;
};

}  // namespace orvel::agent
