#pragma once

// A long gateway answer made up as it is sent, for tests and benchmarks of
// large and endless replies: one text, reasoning or tool-input run of deltas
// of about `deltaBytes` UTF-8 bytes each, `totalBytes` in all (rounded up to
// whole deltas) or without end. The text is prose from a seeded generator:
// words in several scripts, emoji, Markdown, quotes, backslashes, tabs and
// line feeds, so that every escape of the JSON writer and reader is used. A
// tool run streams the JSON text of its input, {"tabId":…,"text":…}, and, when
// it ends, the tool-call part with the whole input and a finish part.
//
// Sending follows the socket: the next part is written only once the previous
// ones have left for the kernel, so a client that stops reading stops the
// sender too, and its memory does not grow with what the client did not read.

#include "tools/standin/StandinHttp.h"

#include <QJsonObject>
#include <QString>

#include <memory>

namespace orvel::standin {

struct GeneratedRun {
    enum class Kind { Text, Reasoning, Tool, ToolStarts, ToolCalls, MetadataStarts };
    Kind kind = Kind::Text;
    qint64 totalBytes = -1;  // < 0: without end
    int deltaBytes = 64 * 1024;
    QString toolName = QStringLiteral("editEditor");
    QString tabId = QStringLiteral("00000000-0000-4000-8000-0000000000AB");
    bool invalidUtf8 = false;
    bool isFlood() const { return kind == Kind::ToolStarts || kind == Kind::ToolCalls || kind == Kind::MetadataStarts; }
};

// Reads {"kind":"text"|"reasoning"|"tool"|"toolStarts"|"toolCalls"|
// "metadataStarts","totalBytes":n|null,"deltaBytes":n,"toolName":…,"tabId":…,
// "invalidUtf8":bool}; an empty error text when it is well formed.
QString readGeneratedRun(const QJsonObject& object, GeneratedRun& run);

// What a generated answer has sent so far; shared with the control routes.
struct GeneratedProgress {
    qint64 deltas = 0;
    qint64 bytes = 0;       // of the response body, framing included
    bool complete = false;  // every part was sent and the body ended
    bool closed = false;    // the connection went away
    QJsonObject json() const;
};

// A run's text, made when the run is scripted, so that sending it costs the
// stand-in little more than copying bytes: a client is timed against the
// stream, not against the stand-in.
class GeneratedSource;
std::shared_ptr<GeneratedSource> prepareGeneratedRun(const GeneratedRun& run);

// Streams a prepared run as a 200 answer in chunked transfer encoding; one
// answer per prepared run.
void sendGeneratedRun(std::shared_ptr<HttpResponder> responder, std::shared_ptr<GeneratedSource> source,
                      std::shared_ptr<GeneratedProgress> progress);

}  // namespace orvel::standin
