/*
 * Makes up a gateway answer as server-sent events and streams it in HTTP chunks at the pace the
 * client reads. A JSON description becomes a GeneratedRun, from which a GeneratedSource prepares
 * its text before sending starts. The sender writes the opening parts, draws deltas until the
 * source reports the end, then writes the closing parts and disconnects. The source is used up as
 * it is read: its generator, offsets and byte count move along, so two answers must not share one.
 */
#include "tools/standin/GeneratedStream.h"

#include "OrvelBramil/Foundation/Json.h"

#include <QJsonArray>
#include <QRandomGenerator>
#include <QStringList>

#include <vector>

namespace orvel::standin {

namespace {

using namespace Qt::StringLiterals;

// Sending waits while this much is still queued for the socket.
constexpr qint64 kMaxQueuedBytes = 256 * 1024;
// Distinct pieces of prose the deltas are drawn from.
constexpr int kPieces = 16;
constexpr qint64 kLongestDelta = 16 * 1024 * 1024;

// Joins the start, deltas and end of a run; for a tool it is also the toolCallId of the final
// call.
const QString kRunID = u"gen-0"_s;

// About `utf8Bytes` bytes of prose, never splitting a character.
QString prose(QRandomGenerator& random, qint64 utf8Bytes) {
    static const QStringList words = QStringLiteral(
        "the revenue sheet quarter north south growth margin report customer order invoice total column row "
        "formula value chart trend forecast budget cost price region team product launch review draft note "
        "because however although therefore meanwhile instead rather quickly carefully roughly exactly "
        "überblick café naïve résumé straße 東京 データ 分析 مرحبا данные 🎉 👩‍💻 "
        "**bold** _em_ `code` [link](https://example.com/a?b=1&c=2) \"quoted\" back\\slash C:\\path 42 3.14 -7 1e9")
                                         .split(u' ');
    static const QStringList breaks{u" "_s, u" "_s, u" "_s, u" "_s, u", "_s, u". "_s, u"\n"_s, u"\n\n## "_s,
                                    u"\n- "_s, u"\t"_s, u"\n```\nx = \"y\"\n```\n"_s};
    QString text;
    qint64 size = 0;
    // Whole words are added, so the result can run over by part of a word and its break: at 14 of
    // 16 bytes, "the " brings it to 18.
    while (size < utf8Bytes) {
        const QString word = words.at(random.bounded(qsizetype(words.size()))) +
                             breaks.at(random.bounded(qsizetype(breaks.size())));
        // Measured in UTF-8, as a QString counts UTF-16 units: 東京 is 2 units but 6 bytes.
        size += word.toUtf8().size();
        text += word;
    }
    return text;
}

// The size line is hexadecimal and leaves out the line end after the event: 10 bytes are announced
// as "a". An empty event must not come here, as a chunk of size 0 ends the body.
QByteArray chunk(const QByteArray& event) {
    return QByteArray::number(event.size(), 16) + "\r\n" + event + "\r\n";
}

QByteArray eventChunk(const QJsonObject& part) {
    return chunk("data: " + encodeJson(part) + "\n\n");
}

// A delta's event with a byte that is not UTF-8 at the end of its text (the
// delta is the first member in key order).
QByteArray brokenDeltaChunk(const QJsonObject& part) {
    QByteArray json = encodeJson(part);
    // The pattern matches only where the delta ends, since quotes inside the text are escaped. The
    // byte goes in before chunk() counts, so the HTTP framing stays right.
    json.replace(R"(","id":")", "\xFF\",\"id\":\"");
    return chunk("data: " + json + "\n\n");
}

// The JSON text of a string, quotes included.
QString jsonString(const QString& text) {
    // Wrapped in an array to go through encodeJson, then stripped of the brackets: a"b gives
    // ["a\"b"] and then "a\"b".
    const QByteArray array = encodeJson(QJsonArray{text});
    return QString::fromUtf8(array.sliced(1, array.size() - 2));
}

// Declared ahead for closingBytes(), as the definition comes after the class.
QByteArray closing(const GeneratedRun& run, const QString& wholeInput);

}  // namespace

// The deltas of one run, in order, as ready chunks where they repeat.
class GeneratedSource {
public:
    // The fixed seed makes equal runs give equal streams.
    explicit GeneratedSource(const GeneratedRun& run) : run_(run), random_(20260301u) {
        if (run.isFlood()) {
            if (run.kind == GeneratedRun::Kind::MetadataStarts)
                metadata_ = QJsonObject{{"gateway"_L1, QJsonObject{{"blob"_L1, prose(random_, run.deltaBytes)}}}};
            return;
        }
        for (int i = 0; i < kPieces; ++i)
            pieces_.push_back(prose(random_, run.deltaBytes));
        if (run.kind == GeneratedRun::Kind::Tool) {
            // The input's JSON text, cut into deltas; an endless one never closes its string.
            QString input = u"{\"tabId\":"_s + jsonString(run.tabId) + u",\"text\":\""_s;
            // A bounded input is built whole up front because the closing tool-call part repeats
            // it.
            if (run.totalBytes >= 0) {
                qint64 size = input.toUtf8().size();
                while (size < run.totalBytes) {
                    // Without its quotes, the escaped piece continues the string opened in the
                    // prefix.
                    const QString piece = jsonString(pieces_.at(random_.bounded(kPieces))).sliced(1).chopped(1);
                    size += piece.toUtf8().size();
                    input += piece;
                }
                input += u"\"}"_s;
                wholeInput_ = input;
            } else {
                pending_ = input;
            }
        } else {
            const QString type = run.kind == GeneratedRun::Kind::Text ? u"text-delta"_s : u"reasoning-delta"_s;
            for (const QString& piece : pieces_) {
                readyBytes_.push_back(piece.toUtf8().size());
                const QJsonObject part{{"type"_L1, type}, {"id"_L1, kRunID}, {"delta"_L1, piece}};
                ready_.push_back(run.invalidUtf8 ? brokenDeltaChunk(part) : eventChunk(part));
            }
        }
    }

    // The next delta's chunk and its text's size, or false once the run is over.
    bool next(QByteArray& bytes, qint64& textBytes) {
        // A delta is not cut short to meet the total: with totalBytes 100 and pieces of 60 bytes,
        // a text run sends two and stops at 120. A total of 0 sends none.
        if (run_.totalBytes >= 0 && sent_ >= run_.totalBytes)
            return false;
        if (run_.isFlood()) {
            bytes = floodChunk(floodParts_++);
            // For a flood the total is measured in framed bytes, not in text.
            textBytes = bytes.size();
        } else if (run_.kind != GeneratedRun::Kind::Tool) {
            const int index = random_.bounded(kPieces);
            bytes = ready_.at(std::size_t(index));
            textBytes = readyBytes_.at(std::size_t(index));
        } else {
            const QString delta = nextInputDelta();
            if (delta.isEmpty())
                return false;
            textBytes = delta.toUtf8().size();
            // The delta is itself JSON text, so its quotes and backslashes are escaped a second
            // time here.
            bytes = eventChunk(QJsonObject{{"type"_L1, u"tool-input-delta"_s}, {"id"_L1, kRunID}, {"delta"_L1, delta}});
        }
        sent_ += textBytes;
        return true;
    }

    const GeneratedRun& run() const { return run_; }
    const QString& wholeInput() const { return wholeInput_; }
    // The parts after the last delta, made once.
    const QByteArray& closingBytes() {
        // Empty means not made yet, as closing() returns at least the last chunk.
        if (closing_.isEmpty())
            closing_ = closing(run_, wholeInput_);
        return closing_;
    }

private:
    // Part `index` of a flood, as sent.
    QByteArray floodChunk(qint64 index) const {
        const QString id = u"call-"_s + QString::number(index);
        switch (run_.kind) {
        case GeneratedRun::Kind::ToolStarts:
            return eventChunk(QJsonObject{{"type"_L1, u"tool-input-start"_s}, {"id"_L1, id}, {"toolName"_L1, run_.toolName}});
        case GeneratedRun::Kind::ToolCalls:
            return eventChunk(QJsonObject{{"type"_L1, u"tool-call"_s},
                                          {"toolCallId"_L1, id},
                                          {"toolName"_L1, run_.toolName},
                                          {"input"_L1, u"{}"_s}});
        // Two events form one part: a start with the full metadata and a one-character delta. No
        // end part follows for these runs.
        case GeneratedRun::Kind::MetadataStarts: {
            const QString runID = u"text-"_s + QString::number(index);
            return eventChunk(QJsonObject{{"type"_L1, u"text-start"_s}, {"id"_L1, runID}, {"providerMetadata"_L1, metadata_}}) +
                   eventChunk(QJsonObject{{"type"_L1, u"text-delta"_s}, {"id"_L1, runID}, {"delta"_L1, u"x"_s}});
        }
        default:
            return {};
        }
    }

    // Cuts by UTF-16 units, taking two thirds as many units as deltaBytes: 65536 gives 43690. A
    // cut may fall inside a JSON escape, so the deltas parse only when joined.
    QString nextInputDelta() {
        if (run_.totalBytes >= 0) {
            // About deltaBytes of the input, never splitting a surrogate pair.
            qsizetype end = std::min<qsizetype>(wholeInput_.size(), offset_ + run_.deltaBytes * 2 / 3);
            // A low surrogate at the cut has its high half just before it; one more unit keeps the
            // pair whole, as toUtf8() cannot encode a lone half.
            if (end < wholeInput_.size() && wholeInput_.at(end).isLowSurrogate())
                ++end;
            const QString delta = wholeInput_.sliced(offset_, end - offset_);
            offset_ = end;
            return delta;
        }
        // Pieces are added only when a delta needs them, and what a cut leaves over stays for the
        // next, so an endless input is not piled up.
        while (pending_.size() < run_.deltaBytes * 2 / 3)
            pending_ += jsonString(pieces_.at(random_.bounded(kPieces))).sliced(1).chopped(1);
        qsizetype end = run_.deltaBytes * 2 / 3;
        if (pending_.at(end).isLowSurrogate())
            ++end;
        const QString delta = pending_.first(end);
        pending_.remove(0, end);
        return delta;
    }

    GeneratedRun run_;
    QRandomGenerator random_;
    std::vector<QString> pieces_;
    std::vector<QByteArray> ready_;
    std::vector<qint64> readyBytes_;  // of each ready delta's text
    QString wholeInput_;
    QString pending_;
    // In UTF-16 units of wholeInput_, unlike sent_, which counts bytes.
    qsizetype offset_ = 0;
    qint64 sent_ = 0;
    QByteArray closing_;
    qint64 floodParts_ = 0;
    QJsonObject metadata_;  // of every start of a metadata flood
};

namespace {

QJsonObject finishPart(const char* unified) {
    const QJsonObject usage{
        {"inputTokens"_L1, QJsonObject{{"total"_L1, 0}, {"noCache"_L1, 0}, {"cacheRead"_L1, 0}, {"cacheWrite"_L1, 0}}},
        {"outputTokens"_L1, QJsonObject{{"total"_L1, 0}, {"text"_L1, 0}, {"reasoning"_L1, 0}}}};
    return QJsonObject{{"type"_L1, u"finish"_s},
                       {"finishReason"_L1, QJsonObject{{"unified"_L1, QString::fromLatin1(unified)},
                                                       {"raw"_L1, QString::fromLatin1(unified)}}},
                       {"usage"_L1, usage}};
}

// The parts before the first delta and after the last.
QByteArray opening(const GeneratedRun& run) {
    QByteArray bytes = eventChunk(QJsonObject{{"type"_L1, u"stream-start"_s}, {"warnings"_L1, QJsonArray()}});
    switch (run.kind) {
    case GeneratedRun::Kind::Text:
        return bytes + eventChunk(QJsonObject{{"type"_L1, u"text-start"_s}, {"id"_L1, kRunID}});
    case GeneratedRun::Kind::Reasoning:
        return bytes + eventChunk(QJsonObject{{"type"_L1, u"reasoning-start"_s}, {"id"_L1, kRunID}});
    case GeneratedRun::Kind::Tool:
        return bytes + eventChunk(QJsonObject{{"type"_L1, u"tool-input-start"_s}, {"id"_L1, kRunID},
                                              {"toolName"_L1, run.toolName}});
    case GeneratedRun::Kind::ToolStarts:
    case GeneratedRun::Kind::ToolCalls:
    case GeneratedRun::Kind::MetadataStarts:
        break;
    }
    return bytes;
}

// Each answer ends in a chunk of size 0, which tells the client that the body is whole; the kinds
// differ in the end part and finish reason before it.
QByteArray closing(const GeneratedRun& run, const QString& wholeInput) {
    switch (run.kind) {
    case GeneratedRun::Kind::Text:
        return eventChunk(QJsonObject{{"type"_L1, u"text-end"_s}, {"id"_L1, kRunID}}) + eventChunk(finishPart("stop")) +
               "0\r\n\r\n";
    case GeneratedRun::Kind::Reasoning:
        return eventChunk(QJsonObject{{"type"_L1, u"reasoning-end"_s}, {"id"_L1, kRunID}}) +
               eventChunk(finishPart("stop")) + "0\r\n\r\n";
    case GeneratedRun::Kind::Tool:
        return eventChunk(QJsonObject{{"type"_L1, u"tool-input-end"_s}, {"id"_L1, kRunID}}) +
               eventChunk(QJsonObject{{"type"_L1, u"tool-call"_s},
                                      {"toolCallId"_L1, kRunID},
                                      {"toolName"_L1, run.toolName},
                                      {"input"_L1, wholeInput}}) +
               eventChunk(finishPart("tool-calls")) + "0\r\n\r\n";
    case GeneratedRun::Kind::ToolStarts:
    case GeneratedRun::Kind::ToolCalls:
        return eventChunk(finishPart("tool-calls")) + "0\r\n\r\n";
    case GeneratedRun::Kind::MetadataStarts:
        return eventChunk(finishPart("stop")) + "0\r\n\r\n";
    }
    return "0\r\n\r\n";
}

}  // namespace

// Fields are set as they are checked, so after an error text the run may be half changed. An
// absent kind means text; absent toolName and tabId keep what the run already has.
QString readGeneratedRun(const QJsonObject& object, GeneratedRun& run) {
    const QString kind = object.value("kind"_L1).toString(u"text"_s);
    if (kind == "text"_L1)
        run.kind = GeneratedRun::Kind::Text;
    else if (kind == "reasoning"_L1)
        run.kind = GeneratedRun::Kind::Reasoning;
    else if (kind == "tool"_L1)
        run.kind = GeneratedRun::Kind::Tool;
    else if (kind == "toolStarts"_L1)
        run.kind = GeneratedRun::Kind::ToolStarts;
    else if (kind == "toolCalls"_L1)
        run.kind = GeneratedRun::Kind::ToolCalls;
    else if (kind == "metadataStarts"_L1)
        run.kind = GeneratedRun::Kind::MetadataStarts;
    else
        return u"a generated run's kind is text, reasoning, tool, toolStarts, toolCalls or metadataStarts"_s;
    const QJsonValue total = object.value("totalBytes"_L1);
    if (!total.isUndefined() && !total.isNull() && !total.isDouble())
        return u"totalBytes must be a number or null"_s;
    // Absent and null both become -1, and a negative number also means without end. Fractions are
    // dropped.
    run.totalBytes = total.isDouble() ? qint64(total.toDouble()) : -1;
    const double delta = object.value("deltaBytes"_L1).toDouble(64 * 1024);
    // From 16 up, two thirds of deltaBytes is at least 10 units, so each cut of a tool input moves
    // forward.
    if (delta < 16 || delta > double(kLongestDelta))
        return u"deltaBytes must be from 16 to 16777216"_s;
    run.deltaBytes = int(delta);
    run.toolName = object.value("toolName"_L1).toString(run.toolName);
    run.tabId = object.value("tabId"_L1).toString(run.tabId);
    run.invalidUtf8 = object.value("invalidUtf8"_L1).toBool(false);
    return {};
}

QJsonObject GeneratedProgress::json() const {
    return QJsonObject{{"deltas"_L1, double(deltas)},
                       {"bytes"_L1, double(bytes)},
                       {"complete"_L1, complete},
                       {"closed"_L1, closed}};
}

std::shared_ptr<GeneratedSource> prepareGeneratedRun(const GeneratedRun& run) {
    auto source = std::make_shared<GeneratedSource>(run);
    // Encoding the closing parts now keeps a long tool input from delaying the end of the stream.
    // An endless run does not reach them.
    if (run.totalBytes >= 0)
        source->closingBytes();
    return source;
}

void sendGeneratedRun(std::shared_ptr<HttpResponder> responder, std::shared_ptr<GeneratedSource> source,
                      std::shared_ptr<GeneratedProgress> progress) {
    const GeneratedRun& run = source->run();
    responder->beginStream(200, {{"Content-Type", "text/event-stream"},
                                 {"Cache-Control", "no-cache"},
                                 {"Transfer-Encoding", "chunked"}});
    // Counts what is handed to the responder, chunk framing included but not the response head.
    auto write = [responder, progress](const QByteArray& bytes) {
        responder->write(bytes);
        progress->bytes += bytes.size();
    };
    write(opening(run));
    // Shared because pump is copied: the copy held by the socket and the one called below must see
    // the same end.
    auto ended = std::make_shared<bool>(false);
    // Writes until the socket's queue is full; the next round starts when
    // bytes have left. Held by the socket's connections only.
    auto pump = [responder, run, source, progress, ended, write] {
        QByteArray bytes;
        qint64 textBytes = 0;
        // The limit is tested before each chunk: at 200 KiB queued, a 64 KiB delta still goes out
        // and the loop stops near 264 KiB. The ended flag keeps later bytesWritten signals from
        // sending the closing parts again.
        while (!*ended && responder->isOpen() && responder->pendingBytes() < kMaxQueuedBytes) {
            if (!source->next(bytes, textBytes)) {
                *ended = true;
                write(source->closingBytes());
                // Set before finish(), which can disconnect at once and so run the closed callback
                // below.
                progress->complete = true;
                responder->finish();
                return;
            }
            write(bytes);
            ++progress->deltas;
        }
    };
    // Connected before the first round so that no disconnect is missed. If the client has already
    // gone, the closed callback runs at once and pump() writes nothing.
    responder->watch(pump, [progress] {
        if (!progress->complete)
            progress->closed = true;
    });
    pump();
}

}  // namespace orvel::standin
