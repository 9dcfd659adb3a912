#pragma once

// Incremental reader of a server-sent-event stream: bytes in, the data of
// each complete event out. One byte-order mark at the very start of the
// stream is skipped, even when it arrives split over several feeds. Lines end
// in LF, CRLF or CR; comment lines and fields other than "data" are skipped;
// several data lines of one event are joined with LF. Not thread-safe; one
// per response.

#include <QByteArray>
#include <QList>

namespace orvel::agent {

class EventStreamParser {
public:
    // The data of every event completed by `bytes`, in order.
    QList<QByteArray> feed(const QByteArray& bytes);
    // The data of an event left open when the stream ends, if any.
    QList<QByteArray> finish();

private:
    // The bytes after a leading byte-order mark; holds back a partial mark.
    QByteArray skipByteOrderMark(const QByteArray& bytes);

    void takeLine(QByteArrayView line, QList<QByteArray>& events);
    void dispatch(QList<QByteArray>& events);

    QByteArray pending_;
    QByteArray data_;
    bool hasData_ = false;
    bool lastWasCR_ = false;
    bool started_ = false;  // past the place where a byte-order mark may stand
    QByteArray head_;       // the first bytes, while they may still be a mark
};

}  // namespace orvel::agent
