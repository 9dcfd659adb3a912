#pragma once

// Incremental reader of a server-sent-event stream: bytes in, the data of
// each complete event out. One byte-order mark at the very start of the
// stream is skipped, even when it arrives split over several feeds. Lines end
// in LF, CRLF or CR; comment lines and fields other than "data" are skipped;
// several data lines of one event are joined with LF. An event whose data, or
// any one line, grows past `maxEventBytes` is never held whole: the parser
// stops there, delivers nothing more and says so through overflowed(). Not
// thread-safe; one per response.

#include <QByteArray>
#include <QList>

namespace orvel::agent {

class EventStreamParser {
public:
    explicit EventStreamParser(qsizetype maxEventBytes = 64LL * 1024 * 1024) : maxEventBytes_(maxEventBytes) {}

    // The data of every event completed by `bytes`, in order.
    QList<QByteArray> feed(const QByteArray& bytes);
    // The data of an event left open when the stream ends, if any.
    QList<QByteArray> finish();
    // An event or line passed the limit; feed and finish deliver nothing more.
    bool overflowed() const { return overflowed_; }
    qsizetype maxEventBytes() const { return maxEventBytes_; }

private:
    // The bytes after a leading byte-order mark; holds back a partial mark.
    QByteArray skipByteOrderMark(const QByteArray& bytes);

    void takeLine(QByteArrayView line, QList<QByteArray>& events);
    void dispatch(QList<QByteArray>& events);
    void overflow();

    qsizetype maxEventBytes_;
    QByteArray pending_;  // the start of a line not yet ended
    QByteArray data_;
    bool hasData_ = false;
    bool lastWasCR_ = false;
    bool started_ = false;  // past the place where a byte-order mark may stand
    bool overflowed_ = false;
    QByteArray head_;       // the first bytes, while they may still be a mark
};

}  // namespace orvel::agent
