/*
 * Turns the pieces of an answer into a status, header fields and decoded body bytes, going on
 * wherever the piece before stopped. `take` feeds `takeHead` until a final head is in; `parseHead`
 * splits that into `status_` and `fields_`, from which `startBody` picks the framing, and
 * `takeBody` decodes the rest of the same piece and the ones after it. What must outlive a call
 * sits in `head_` and `scanFrom_` for the head, and in `chunk_`, `line_` and `remaining_` for the
 * body, so a piece may end anywhere, even between CR and LF.
 */
#include "OrvelBramil/Agent/HttpAnswerReader.h"

#include <algorithm>
#include <optional>
#include <limits>

namespace orvel::agent {

namespace {

QByteArrayView withoutCR(QByteArrayView line) {
    return line.endsWith('\r') ? line.chopped(1) : line;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Strips spaces and tabs only; a CR stays, so callers take it off first with `withoutCR`. The
// result is a view into the caller's bytes.
QByteArrayView trimmed(QByteArrayView text) {
    while (!text.isEmpty() && isBlank(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && isBlank(text.back()))
        text.chop(1);
    return text;
}

// A chunk size line's size: hexadecimal digits before any extension.
std::optional<quint64> chunkSize(QByteArrayView line) {
    const qsizetype extension = line.indexOf(';');
    const QByteArrayView digits = trimmed(withoutCR(extension < 0 ? line : line.first(extension)));
    if (digits.isEmpty())
        return std::nullopt;
    quint64 size = 0;
    for (const char c : digits) {
        int value = -1;
        if (c >= '0' && c <= '9')
            value = c - '0';
        else if (c >= 'a' && c <= 'f')
            value = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            value = c - 'A' + 10;
        // A size above max >> 4 has one of its top four bits set, which the shift below would
        // lose, so it is refused before it can wrap. For "1a;x=1" the digits are "1a": 1, then 1 *
        // 16 + 10 = 26.
        if (value < 0 || size > (std::numeric_limits<quint64>::max() >> 4))
            return std::nullopt;
        size = (size << 4) | quint64(value);
    }
    return size;
}

}  // namespace

QByteArray HttpAnswerReader::take(QByteArrayView bytes) {
    QByteArray out;
    // One piece may hold an interim head, the final head and the start of the body, hence the
    // loop: each pass drops what `takeHead` used. A fault uses up the whole piece, which ends the
    // loop.
    while (!bytes.isEmpty() && fault_ == Fault::None && !hasHead_)
        bytes = bytes.sliced(takeHead(bytes));
    if (hasHead_ && fault_ == Fault::None && !bodyComplete_ && !bytes.isEmpty())
        takeBody(bytes, out);
    return out;
}

qsizetype HttpAnswerReader::takeHead(QByteArrayView bytes) {
    const qsizetype start = head_.size();
    // `headTotal_` counts the heads already finished and `start` the one being read, so interim
    // answers share one allowance. With a limit of 65536, 100 bytes of interim head and 200 bytes
    // held, 65236 may still be added.
    const qsizetype room = std::max<qsizetype>(0, limits_.headBytes - headTotal_ - start);
    head_.append(bytes.first(std::min(bytes.size(), room)));
    // Blank lines before the status line are passed over; what stands first
    // after them must be an HTTP version, which tells a gateway from
    // whatever else answers on its port before much is read.
    qsizetype first = 0;
    while (first < head_.size() && (head_[first] == '\r' || head_[first] == '\n'))
        ++first;
    const QByteArrayView begun = QByteArrayView(head_).sliced(first);
    // Only as many bytes are compared as have come, five at most: "HT" passes and waits for more,
    // "SSH-2" fails at once, and nothing at all passes.
    if (!QByteArrayView("HTTP/").startsWith(begun.first(std::min<qsizetype>(begun.size(), 5)))) {
        fault_ = Fault::NotHttp;
        return bytes.size();
    }
    // Starts the search after the leading blank lines, which would otherwise be taken for the
    // blank line that ends the head.
    scanFrom_ = std::max(scanFrom_, first);
    while (true) {
        // When no line end is found, `scanFrom_` stays at the start of the unfinished line, so the
        // next call sees that line whole and does not scan the earlier ones again.
        const qsizetype lineEnd = head_.indexOf('\n', scanFrom_);
        if (lineEnd < 0)
            break;
        const bool blank = withoutCR(QByteArrayView(head_).sliced(scanFrom_, lineEnd - scanFrom_)).isEmpty();
        scanFrom_ = lineEnd + 1;
        if (!blank)
            continue;
        // The head ends here; what follows belongs to the body or to the next answer.
        head_.truncate(scanFrom_);
        // Offset `start` in `head_` is the first byte of this piece. If 10 bytes were held and the
        // head ends at 40, 30 of the piece were used and the rest is handed back.
        const qsizetype used = scanFrom_ - start;
        headTotal_ += head_.size();
        if (!parseHead())
            return bytes.size();
        head_.clear();
        scanFrom_ = 0;
        // An interim answer (100 Continue, 103 Early Hints) is followed by the real one.
        if (status_ >= 100 && status_ < 200 && status_ != 101) {
            // Without this, `header` would find the interim answer's fields before those of the
            // final one.
            fields_.clear();
            status_ = 0;
            return used;
        }
        hasHead_ = true;
        startBody();
        return used;
    }
    // A piece cut to `room` fills the allowance exactly, so reaching the limit is already the
    // fault. A head whose last byte falls on the limit has returned above.
    if (headTotal_ + head_.size() >= limits_.headBytes)
        fault_ = Fault::HeadTooLong;
    return bytes.size();
}

bool HttpAnswerReader::parseHead() {
    // These views point into `head_`, which must stay unchanged until the fields have been copied
    // out of it; `takeHead` clears it only afterwards.
    QList<QByteArrayView> lines;
    for (qsizetype from = 0; from < head_.size();) {
        qsizetype end = head_.indexOf('\n', from);
        if (end < 0)
            end = head_.size();
        const QByteArrayView line = withoutCR(QByteArrayView(head_).sliced(from, end - from));
        if (!line.isEmpty() || !lines.isEmpty())
            lines.append(line);
        from = end + 1;
    }
    // "HTTP/1.1 200 OK", the reason phrase optional.
    const QByteArrayView statusLine = lines.value(0);
    // In "HTTP/1.1 200 OK" the space is at 8, the code is "200" and `after` is 12, a blank.
    // "HTTP/1.1 2000" has '0' at 12 and is refused. With no space the code is empty, and the digit
    // test fails before `after` is used.
    const qsizetype space = statusLine.indexOf(' ');
    const QByteArrayView code = space < 0 ? QByteArrayView() : statusLine.sliced(space + 1).first(
                                                                   std::min<qsizetype>(3, statusLine.size() - space - 1));
    const bool digits = code.size() == 3 && std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; });
    const qsizetype after = space + 4;
    if (!statusLine.startsWith("HTTP/") || !digits || (after < statusLine.size() && !isBlank(statusLine[after]))) {
        fault_ = Fault::NotHttp;
        return false;
    }
    status_ = (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArrayView line = lines.at(i);
        if (line.isEmpty())
            continue;
        if (isBlank(line.front())) {
            // A folded line continues the field before it.
            if (!fields_.isEmpty())
                fields_.last().second += ' ' + trimmed(line).toByteArray();
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        // A line with no colon, or with nothing before it, is passed over without failing the
        // head.
        if (colon <= 0)
            continue;
        fields_.append({trimmed(line.first(colon)).toByteArray().toLower(), trimmed(line.sliced(colon + 1)).toByteArray()});
    }
    return true;
}

QByteArray HttpAnswerReader::header(QByteArrayView lowerCaseName) const {
    for (const auto& [name, value] : fields_) {
        if (name == lowerCaseName)
            return value;
    }
    return {};
}

void HttpAnswerReader::startBody() {
    // These answers have no body, whatever their fields say, so they are complete at once.
    if (status_ == 204 || status_ == 304 || status_ == 101) {
        bodyComplete_ = true;
        return;
    }
    // Looked at before the length, so a transfer coding wins when both fields are present. "gzip,
    // chunked" gives "chunked" as its last coding.
    if (const QByteArray codings = header("transfer-encoding"); !codings.isEmpty()) {
        // Chunked when it is the last coding; any other leaves the close to end the body.
        const QByteArray last = codings.mid(codings.lastIndexOf(',') + 1).trimmed().toLower();
        framing_ = last == "chunked" ? Framing::Chunked : Framing::UntilClose;
        return;
    }
    if (const QByteArray length = header("content-length"); !length.isEmpty()) {
        bool ok = false;
        // A length that does not parse as a number leaves `ok` false, and the body is then read up
        // to the close.
        remaining_ = length.toULongLong(&ok);
        if (ok) {
            framing_ = Framing::Length;
            bodyComplete_ = remaining_ == 0;
            return;
        }
    }
    framing_ = Framing::UntilClose;
}

void HttpAnswerReader::takeBody(QByteArrayView bytes, QByteArray& out) {
    switch (framing_) {
    case Framing::Chunked:
        takeChunked(bytes, out);
        return;
    case Framing::Length: {
        // The minimum is taken in 64 unsigned bits because the announced length may exceed
        // `qsizetype`; the result is no larger than the piece, so it fits.
        const auto taken = qsizetype(std::min<quint64>(remaining_, quint64(bytes.size())));
        out.append(bytes.first(taken));
        bodyBytes_ += taken;
        remaining_ -= quint64(taken);
        bodyComplete_ = remaining_ == 0;
        return;
    }
    case Framing::UntilClose:
        out.append(bytes);
        bodyBytes_ += bytes.size();
        return;
    case Framing::None:
        return;
    }
}

void HttpAnswerReader::takeChunked(QByteArrayView bytes, QByteArray& out) {
    qsizetype i = 0;
    while (i < bytes.size() && !bodyComplete_ && fault_ == Fault::None) {
        switch (chunk_) {
        case Chunk::SizeLine: {
            const qsizetype lineEnd = bytes.indexOf('\n', i);
            const qsizetype end = lineEnd < 0 ? bytes.size() : lineEnd;
            // Checked before appending, so `line_` never grows past the limit however the size
            // line is cut. The CR counts, the LF does not.
            if (line_.size() + (end - i) > limits_.chunkLineBytes) {
                fault_ = Fault::ChunkLineTooLong;
                return;
            }
            line_.append(bytes.sliced(i, end - i));
            i = end;
            if (lineEnd < 0)
                return;
            ++i;
            const std::optional<quint64> size = chunkSize(line_);
            line_.clear();
            if (!size) {
                fault_ = Fault::BadChunk;
                return;
            }
            if (*size == 0) {
                // The last chunk: the body is whole, and its trailers say nothing the client reads.
                chunk_ = Chunk::Done;
                bodyComplete_ = true;
                return;
            }
            remaining_ = *size;
            chunk_ = Chunk::Data;
            break;
        }
        case Chunk::Data: {
            const auto taken = qsizetype(std::min<quint64>(remaining_, quint64(bytes.size() - i)));
            out.append(bytes.sliced(i, taken));
            bodyBytes_ += taken;
            remaining_ -= quint64(taken);
            i += taken;
            if (remaining_ == 0)
                chunk_ = Chunk::DataEnd;
            break;
        }
        // `line_` serves here as the mark that a CR was seen, which survives a cut between CR and
        // LF. A second CR is a bad chunk.
        case Chunk::DataEnd:
            // CRLF, or LF alone, after the chunk's data.
            if (bytes[i] == '\r' && line_.isEmpty()) {
                line_ = "\r";
            } else if (bytes[i] == '\n') {
                // A CR left here would stand before the next size's digits and make that size
                // unreadable.
                line_.clear();
                chunk_ = Chunk::SizeLine;
            } else {
                fault_ = Fault::BadChunk;
                return;
            }
            ++i;
            break;
        case Chunk::Done:
            return;
        }
    }
}

}  // namespace orvel::agent
