#include "OrvelBramil/Agent/EventStreamParser.h"

namespace orvel::agent {

QList<QByteArray> EventStreamParser::feed(const QByteArray& bytes) {
    QList<QByteArray> events;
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
