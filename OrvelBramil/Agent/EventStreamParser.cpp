#include "OrvelBramil/Agent/EventStreamParser.h"

namespace orvel::agent {

namespace {
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
constexpr qsizetype kByteOrderMarkSize = 3;
}  // namespace

QByteArray EventStreamParser::skipByteOrderMark(const QByteArray& bytes) {
    if (started_)
        return bytes;
    head_ += bytes;
    const QByteArrayView mark(kByteOrderMark, kByteOrderMarkSize);
    if (head_.size() < kByteOrderMarkSize && mark.startsWith(head_))
        return {};  // too early to tell
    started_ = true;
    QByteArray rest = std::exchange(head_, QByteArray());
    if (rest.startsWith(mark))
        rest.remove(0, kByteOrderMarkSize);
    return rest;
}

QList<QByteArray> EventStreamParser::feed(const QByteArray& input) {
    QList<QByteArray> events;
    const QByteArray bytes = skipByteOrderMark(input);
    qsizetype start = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        if (c == '\n' && lastWasCR_ && start == i && pending_.isEmpty()) {
            // The LF of a CRLF whose CR ended the line already.
            lastWasCR_ = false;
            start = i + 1;
            continue;
        }
        if (c != '\n' && c != '\r') {
            lastWasCR_ = false;
            continue;
        }
        pending_.append(bytes.constData() + start, i - start);
        takeLine(pending_, events);
        pending_.clear();
        lastWasCR_ = c == '\r';
        start = i + 1;
    }
    pending_.append(bytes.constData() + start, bytes.size() - start);
    return events;
}

QList<QByteArray> EventStreamParser::finish() {
    QList<QByteArray> events;
    if (!started_) {
        // A stream that ended inside what could have been a mark: its bytes are data.
        started_ = true;
        events = feed(std::exchange(head_, QByteArray()));
    }
    if (!pending_.isEmpty()) {
        takeLine(pending_, events);
        pending_.clear();
    }
    dispatch(events);
    return events;
}

void EventStreamParser::takeLine(QByteArrayView line, QList<QByteArray>& events) {
    if (line.isEmpty()) {
        dispatch(events);
        return;
    }
    if (line.front() == ':')
        return;
    const qsizetype colon = line.indexOf(':');
    const QByteArrayView name = colon < 0 ? line : line.first(colon);
    QByteArrayView value = colon < 0 ? QByteArrayView() : line.sliced(colon + 1);
    if (value.startsWith(' '))
        value = value.sliced(1);
    if (name != "data")
        return;
    if (hasData_)
        data_.append('\n');
    data_.append(value);
    hasData_ = true;
}

void EventStreamParser::dispatch(QList<QByteArray>& events) {
    if (hasData_)
        events.append(data_);
    data_.clear();
    hasData_ = false;
}

}  // namespace orvel::agent
