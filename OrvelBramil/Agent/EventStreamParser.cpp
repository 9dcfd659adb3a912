/*
 * Turns byte chunks cut at arbitrary places into whole event payloads. Each feed first passes the
 * byte-order-mark check, then is split at line breaks; takeLine gathers data fields in data_, and
 * an empty line makes dispatch move them to the caller's list. What a chunk leaves unfinished
 * stays in head_, pending_, data_ and lastWasCR_ for the next feed, so finish must come last to
 * release it. Once overflowed_ is set, both entry points return empty lists.
 */
#include "OrvelBramil/Agent/EventStreamParser.h"

#include <cstring>

namespace orvel::agent {

namespace {
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
constexpr qsizetype kByteOrderMarkSize = 3;

// The first CR or LF in [from, end), or end. Each byte is looked at once, so
// a long line costs no more than its length.
const char* lineBreak(const char* from, const char* end) {
    const auto* lf = static_cast<const char*>(std::memchr(from, '\n', std::size_t(end - from)));
    const char* limit = lf ? lf : end;
    // Looking for a CR only before the LF found keeps a buffer of many short LF lines from being
    // scanned to its end for each line.
    const auto* cr = static_cast<const char*>(std::memchr(from, '\r', std::size_t(limit - from)));
    return cr ? cr : limit;
}
}  // namespace

QByteArray EventStreamParser::skipByteOrderMark(const QByteArray& bytes) {
    if (started_)
        return bytes;
    head_ += bytes;
    const QByteArrayView mark(kByteOrderMark, kByteOrderMarkSize);
    // An empty head_ matches too, so an empty first feed decides nothing.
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
    if (overflowed_)
        return events;
    const QByteArray bytes = skipByteOrderMark(input);
    const char* const begin = bytes.constData();
    const char* const end = begin + bytes.size();
    const char* at = begin;
    while (at < end) {
        // Kept across feeds: "data:a\r" followed by "\n" is one line end, not an extra empty line
        // that would dispatch the event early.
        if (lastWasCR_) {
            lastWasCR_ = false;
            // The LF of a CRLF whose CR ended the line already.
            if (*at == '\n') {
                ++at;
                continue;
            }
        }
        const char* brk = lineBreak(at, end);
        if (brk == end)
            break;
        if (pending_.isEmpty()) {
            takeLine(QByteArrayView(at, brk - at), events);
        } else {
            pending_.append(at, brk - at);
            takeLine(pending_, events);
            pending_.clear();
        }
        if (overflowed_)
            return events;
        lastWasCR_ = *brk == '\r';
        at = brk + 1;
    }
    if (at < end) {
        // Checked before appending, so an endless line never makes pending_ larger than the limit.
        if (pending_.size() + (end - at) > maxEventBytes_) {
            overflow();
            return events;
        }
        pending_.append(at, end - at);
    }
    return events;
}

QList<QByteArray> EventStreamParser::finish() {
    QList<QByteArray> events;
    if (overflowed_)
        return events;
    if (!started_) {
        // A stream that ended inside what could have been a mark: its bytes are data.
        started_ = true;
        events = feed(std::exchange(head_, QByteArray()));
    }
    if (!pending_.isEmpty()) {
        takeLine(pending_, events);
        pending_.clear();
    }
    if (!overflowed_)
        dispatch(events);
    return events;
}

void EventStreamParser::takeLine(QByteArrayView line, QList<QByteArray>& events) {
    // Whatever the line holds, and however it was cut into feeds.
    if (line.size() > maxEventBytes_) {
        // The line may be a view of pending_, which overflow() releases: it must not be read
        // afterwards.
        overflow();
        return;
    }
    if (line.isEmpty()) {
        dispatch(events);
        return;
    }
    if (line.front() == ':')
        return;
    const qsizetype colon = line.indexOf(':');
    const QByteArrayView name = colon < 0 ? line : line.first(colon);
    QByteArrayView value = colon < 0 ? QByteArrayView() : line.sliced(colon + 1);
    // One space only: "data:  x" yields " x".
    if (value.startsWith(' '))
        value = value.sliced(1);
    if (name != "data")
        return;
    if (data_.size() + value.size() + 1 > maxEventBytes_) {
        overflow();
        return;
    }
    // Tests the flag, not data_'s size: "data:" then "data:x" must give "\nx".
    if (hasData_)
        data_.append('\n');
    data_.append(value);
    hasData_ = true;
}

void EventStreamParser::dispatch(QList<QByteArray>& events) {
    if (hasData_)
        events.append(std::exchange(data_, QByteArray()));
    hasData_ = false;
}

void EventStreamParser::overflow() {
    overflowed_ = true;
    pending_ = QByteArray();
    data_ = QByteArray();
    hasData_ = false;
}

}  // namespace orvel::agent
