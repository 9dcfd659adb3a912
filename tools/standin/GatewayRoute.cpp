// POST [prefix]/api/gateway/v4/ai/language-model: the AI Gateway language-model
// route, version 4. It checks the gateway headers and the bearer token, keeps
// every request in its own log (the token itself is never kept) and answers as
// a server-sent-event stream in chunked transfer encoding, so that a dropped
// connection is told apart from a finished answer.
//
// Answers come from a script of steps set by tests (each an HTTP error, a
// list of stream parts, or one long run made up as it is sent, see
// GeneratedStream.h); without one, every turn gets one short text reply
// quoting the person's last message. Modes for tests: always call a tool,
// slow deltas, drop the connection, and refuse a history whose tool call has
// no result. Control routes:
//   POST /__test/gateway/script {"steps":[{"status":…,"error":"…","headers":{…}}
//                                        | {"parts":[…],"byteOrderMark":bool}
//                                        | {"generate":{"kind","totalBytes","deltaBytes",…}}]}
//   POST /__test/gateway/mode   {"alwaysTool":bool,"slowDeltaMs":n,"dropAfterParts":n,"requireResults":bool}
//   GET  /__test/gateway/log    {"requests":[{"path","headers","body"}]}
//   GET  /__test/gateway/generated {"streams":[{"deltas","bytes","complete","closed"}]}, in order
//   POST /__test/gateway/reset
#include "OrvelBramil/Foundation/Json.h"
#include "tools/standin/GeneratedStream.h"
#include "tools/standin/StandinRoutes.h"
#include "tools/standin/StandinState.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QTimer>

#include <deque>
#include <optional>
#include <vector>

namespace orvel::standin {

namespace {

using namespace Qt::StringLiterals;
using Scope = StandinRouter::Scope;

// One step answers one request. The status picks the fields that count: outside 200 to 299 it is
// error and headers, otherwise generated if set, else parts with the byte order mark.
struct GatewayStep {
    int status = 200;
    QString error;           // the message of an HTTP error
    QList<QPair<QByteArray, QByteArray>> headers;  // of an HTTP error ("retry-after", …)
    QList<QJsonObject> parts;  // the stream parts of a 200 answer
    bool byteOrderMark = false;  // the stream starts with U+FEFF
    std::shared_ptr<GeneratedSource> generated;  // instead of `parts`
};

// What the route handler and the control routes share: the queue of steps still to be used, the
// modes, and what has been recorded so far. Steps are taken from the front and go before the modes
// that make up an answer.
struct GatewayScript {
    std::deque<GatewayStep> steps;
    bool alwaysTool = false;
    int slowDeltaMs = 0;
    // 0 is a real setting, a drop before the first part, so "off" needs a negative value.
    int dropAfterParts = -1;  // < 0: never
    bool requireResults = false;
    QJsonArray log;
    int calls = 0;
    std::vector<std::shared_ptr<GeneratedProgress>> generated;

    // Assigning a fresh object returns every field to its default, so a field added later is reset
    // without a change here. The call counter restarts too, and tool call ids begin at call-1
    // again.
    void reset() { *this = GatewayScript(); }
};

// The type is inserted last and so replaces a "type" that fields might already hold.
QJsonObject part(const char* type, QJsonObject fields = {}) {
    fields.insert("type"_L1, QString::fromLatin1(type));
    return fields;
}

QJsonObject finishPart(const char* unified, const char* raw) {
    // Usage is sent with every count at zero: the full shape is there for the client to read, but
    // nothing has been measured.
    const QJsonObject usage{
        {"inputTokens"_L1, QJsonObject{{"total"_L1, 0}, {"noCache"_L1, 0}, {"cacheRead"_L1, 0}, {"cacheWrite"_L1, 0}}},
        {"outputTokens"_L1, QJsonObject{{"total"_L1, 0}, {"text"_L1, 0}, {"reasoning"_L1, 0}}}};
    return part("finish", {{"finishReason"_L1, QJsonObject{{"unified"_L1, QString::fromLatin1(unified)},
                                                           {"raw"_L1, QString::fromLatin1(raw)}}},
                           {"usage"_L1, usage}});
}

QByteArray gatewayError(const QString& message, const char* type) {
    // Gateway errors nest the message and type in an object under "error", so the client's error
    // reading depends on this shape.
    return encodeJson(QJsonObject{{"error"_L1, QJsonObject{{"message"_L1, message}, {"type"_L1, QString::fromLatin1(type)}}}});
}

// The text of the last user message of the prompt.
QString lastUserText(const QJsonArray& prompt) {
    // Searched from the end, and the first user message met decides: if it has no text part the
    // result is empty, and older messages are not tried.
    for (qsizetype i = prompt.size() - 1; i >= 0; --i) {
        const QJsonObject message = prompt.at(i).toObject();
        if (message.value("role"_L1).toString() != "user"_L1)
            continue;
        QString text;
        for (const QJsonValue& content : message.value("content"_L1).toArray()) {
            // Several text parts are joined without a separator; parts of other types are skipped.
            if (content.toObject().value("type"_L1).toString() == "text"_L1)
                text += content.toObject().value("text"_L1).toString();
        }
        return text;
    }
    return {};
}

QList<QJsonObject> textReply(const QString& text) {
    QList<QJsonObject> parts{part("stream-start", {{"warnings"_L1, QJsonArray()}}),
                             part("text-start", {{"id"_L1, u"txt-0"_s}})};
    // A few deltas, so that a slow mode has something to be slow about.
    const QStringList words = text.split(u' ');
    // Every word but the first carries the space before it, so the deltas joined give the text
    // back exactly: "You said: hi" goes out as "You", " said:" and " hi". An empty text still
    // makes one, empty, delta.
    for (qsizetype i = 0; i < words.size(); ++i)
        parts.append(part("text-delta", {{"id"_L1, u"txt-0"_s}, {"delta"_L1, (i ? u" "_s : QString()) + words.at(i)}}));
    parts.append(part("text-end", {{"id"_L1, u"txt-0"_s}}));
    parts.append(finishPart("stop", "end_turn"));
    return parts;
}

QList<QJsonObject> toolCallReply(const QString& id) {
    // The same id runs through all the parts, which ties the streamed input to the finished call.
    // The input is the text "{}", given once as a delta and once whole.
    return {part("stream-start", {{"warnings"_L1, QJsonArray()}}),
            part("tool-input-start", {{"id"_L1, id}, {"toolName"_L1, u"listTabs"_s}}),
            part("tool-input-delta", {{"id"_L1, id}, {"delta"_L1, u"{}"_s}}),
            part("tool-input-end", {{"id"_L1, id}}),
            part("tool-call", {{"toolCallId"_L1, id}, {"toolName"_L1, u"listTabs"_s}, {"input"_L1, u"{}"_s}}),
            finishPart("tool-calls", "tool_use")};
}

// The id of the first tool call that has no result, or an empty text.
QString callWithoutResult(const QJsonArray& prompt) {
    // Calls keep their order in a list, so that the first open one is named; for results only
    // membership matters.
    QStringList calls;
    QSet<QString> results;
    for (const QJsonValue& message : prompt) {
        // Content that is a plain string gives an empty array here, so such messages are passed
        // over.
        for (const QJsonValue& content : message.toObject().value("content"_L1).toArray()) {
            const QJsonObject object = content.toObject();
            const QString type = object.value("type"_L1).toString();
            if (type == "tool-call"_L1)
                calls.append(object.value("toolCallId"_L1).toString());
            else if (type == "tool-result"_L1)
                results.insert(object.value("toolCallId"_L1).toString());
        }
    }
    // Compared only after the whole prompt has been read, so a result counts wherever it stands. A
    // call without an id is reported as "(no id)", because an empty return would mean that nothing
    // is wrong.
    for (const QString& call : calls) {
        if (!results.contains(call))
            return call.isEmpty() ? u"(no id)"_s : call;
    }
    return {};
}

// The first gateway header that is missing or wrong, or an empty text.
QString headerProblem(const HttpRequest& request) {
    // These four must match exactly and are tested in this order, so with several wrong the first
    // one is reported.
    static const QList<QPair<QByteArray, QByteArray>> fixed{
        {"ai-gateway-protocol-version", "0.0.1"},
        {"ai-gateway-auth-method", "api-key"},
        {"ai-language-model-specification-version", "4"},
        {"ai-language-model-streaming", "true"},
    };
    for (const auto& [name, value] : fixed) {
        if (request.header(name) != value)
            return QString::fromLatin1(name) + u" must be "_s + QString::fromLatin1(value);
    }
    if (request.header("ai-language-model-id").isEmpty())
        return u"ai-language-model-id is missing"_s;
    // Only the start is compared, so "application/json; charset=utf-8" passes.
    if (!request.header("content-type").startsWith("application/json"))
        return u"content-type must be application/json"_s;
    // The mere presence of this header is refused, even with an empty value.
    if (request.headers.contains("ai-gateway-team-id"))
        return u"no team is configured"_s;
    return {};
}

QJsonObject loggedRequest(const HttpRequest& request, const QString& accountEmail) {
    QJsonObject headers;
    for (auto it = request.headers.begin(); it != request.headers.end(); ++it) {
        // Only the gateway's own headers and the content type are copied; others a client sends do
        // not show in the log.
        if (it.key().startsWith("ai-") || it.key() == "content-type")
            headers.insert(QString::fromLatin1(it.key()), QString::fromUtf8(it.value()));
    }
    // The token stays out of the log; which account it named is enough.
    if (request.headers.contains("authorization"))
        headers.insert("authorization"_L1, accountEmail.isEmpty() ? u"(invalid)"_s : u"Bearer <token of "_s + accountEmail + u">"_s);
    // A body that is not JSON is logged as plain text, so a test can still see what was sent.
    const auto body = parseJson(request.body);
    return QJsonObject{{"path"_L1, request.path},
                       {"headers"_L1, headers},
                       {"body"_L1, body ? *body : QJsonValue(QString::fromUtf8(request.body))}};
}

void writeEvent(HttpResponder& responder, const QJsonObject& part) {
    // The blank line ends the event for the reader of the stream.
    const QByteArray event = "data: " + encodeJson(part) + "\n\n";
    // A chunk is its size in hexadecimal, the bytes and a line end; the size counts the event
    // alone. An event of 26 bytes is announced as 1a.
    responder.write(QByteArray::number(event.size(), 16) + "\r\n" + event + "\r\n");
}

// Sends the parts one by one, `delayMs` apart (at once for 0), then ends the
// chunked body, or drops the connection after `dropAfter` parts.
void stream(std::shared_ptr<HttpResponder> responder, QList<QJsonObject> parts, int delayMs, int dropAfter,
            bool byteOrderMark = false) {
    // There is no Content-Length: the end is marked by the empty chunk, and its absence is what
    // shows a dropped answer.
    responder->beginStream(200, {{"Content-Type", "text/event-stream"},
                                 {"Cache-Control", "no-cache"},
                                 {"Transfer-Encoding", "chunked"}});
    // The mark travels as a chunk of its own, three bytes long, ahead of the first event and not
    // counted as a part.
    if (byteOrderMark)
        responder->write("3\r\n\xEF\xBB\xBF\r\n");
    // The pending timer keeps the sender alive; nothing else does, so it goes
    // away with the last part.
    auto sendNext = std::make_shared<std::function<void(qsizetype)>>();
    // The function refers to itself only weakly. A strong reference inside its own captures would
    // form a cycle, and it would never be freed, nor the responder it holds.
    std::weak_ptr<std::function<void(qsizetype)>> weak = sendNext;
    *sendNext = [responder, parts, delayMs, dropAfter, weak](qsizetype index) {
        // Once the client has gone no further timer is set, so the chain ends here and frees
        // itself.
        if (!responder->isOpen())
            return;
        // Tested before the normal end, so the limit wins when both are reached. With 6 parts, a
        // limit of 2 sends parts 0 and 1; a limit of 6 sends all of them but still no last chunk;
        // a limit of 7 is never reached, and the answer ends normally.
        if (dropAfter >= 0 && index >= dropAfter) {
            // Closed without the last chunk: what was sent arrives, the answer
            // stays incomplete.
            responder->finish();
            return;
        }
        if (index >= parts.size()) {
            // The chunk of size 0 tells the client that the answer is complete.
            responder->write("0\r\n\r\n");
            responder->finish();
            return;
        }
        writeEvent(*responder, parts.at(index));
        // Locked while this call runs, either from sendNext below or from the timer's copy, and
        // handed on to the next timer. Without a delay the function calls itself directly, one
        // level deeper for each part.
        const auto self = weak.lock();
        if (!self)
            return;
        if (delayMs > 0)
            QTimer::singleShot(delayMs, [self, index] { (*self)(index + 1); });
        else
            (*self)(index + 1);
    };
    (*sendNext)(0);
}

QString configureMode(GatewayScript& script, const QJsonObject& mode) {
    // Modes not named keep their value. Those that sort before a refused key have already been set
    // when the error is returned.
    for (auto it = mode.begin(); it != mode.end(); ++it) {
        if (it.key() == "alwaysTool"_L1 && it.value().isBool())
            script.alwaysTool = it.value().toBool();
        else if (it.key() == "slowDeltaMs"_L1 && it.value().isDouble())
            script.slowDeltaMs = it.value().toInt();
        else if (it.key() == "dropAfterParts"_L1 && (it.value().isDouble() || it.value().isNull()))
            script.dropAfterParts = it.value().isNull() ? -1 : it.value().toInt();
        else if (it.key() == "requireResults"_L1 && it.value().isBool())
            script.requireResults = it.value().toBool();
        else
            return u"unknown or mistyped mode: "_s + it.key();
    }
    return {};
}

QString appendSteps(GatewayScript& script, const QJsonArray& steps) {
    // Steps are added behind those still waiting, so scripts may be sent in pieces. A step is
    // queued only once it has been read in full; when a later one is refused, those before it stay
    // in the queue.
    for (const QJsonValue& value : steps) {
        const QJsonObject object = value.toObject();
        GatewayStep step;
        // Without a status the step is a 200 answer, and the default error text then goes unused.
        step.status = object.value("status"_L1).toInt(200);
        step.error = object.value("error"_L1).toString(u"Scripted failure"_s);
        step.byteOrderMark = object.value("byteOrderMark"_L1).toBool();
        const QJsonObject headers = object.value("headers"_L1).toObject();
        for (auto it = headers.begin(); it != headers.end(); ++it) {
            const QByteArray name = it.key().toLatin1();
            const QByteArray value = it.value().toString().toLatin1();
            // A header of the script must not be able to split the answer.
            if (name.isEmpty() || name.contains(':') || name.contains('\r') || name.contains('\n') ||
                value.contains('\r') || value.contains('\n'))
                return u"a scripted header must be one line"_s;
            step.headers.append({name, value});
        }
        if (object.value("generate"_L1).isObject()) {
            GeneratedRun run;
            // A run that cannot be read refuses the step with the reader's own message.
            if (QString error = readGeneratedRun(object.value("generate"_L1).toObject(), run); !error.isEmpty())
                return error;
            // The run is prepared when the script is set, not when the request comes; the step
            // holds the result until then.
            step.generated = prepareGeneratedRun(run);
        }
        for (const QJsonValue& p : object.value("parts"_L1).toArray()) {
            // Checked while the script is read, so a mistake shows in the answer to the script
            // request and not later in the middle of a stream.
            if (!p.isObject() || !p.toObject().value("type"_L1).isString())
                return u"every part needs a type"_s;
            step.parts.append(p.toObject());
        }
        script.steps.push_back(step);
    }
    return {};
}

}  // namespace

void installGatewayRoute(StandinRouter& router, StandinState& state) {
    // Held together by the handlers below, each with its own shared pointer, so it lives as long
    // as any of them. It is separate from state and has its own reset route.
    auto script = std::make_shared<GatewayScript>();

    router.add(Scope::Gateway, "POST", u"/api/gateway/v4/ai/language-model"_s,
               [&state, script](const HttpRequest& request, auto responder) {
                   const auto account = state.bearerAccount(request);
                   // Logged and counted before any check, so refused requests show up as well.
                   // Without a valid account the e-mail is empty, and the log then says
                   // "(invalid)" for a token that was sent.
                   script->log.append(loggedRequest(request, account ? account->email : QString()));
                   ++script->calls;
                   if (!account) {
                       responder->sendJson(401, gatewayError(u"Invalid or expired token."_s, "authentication_error"));
                       return;
                   }
                   if (const QString problem = headerProblem(request); !problem.isEmpty()) {
                       responder->sendJson(400, gatewayError(problem, "invalid_request_error"));
                       return;
                   }
                   const auto body = parseJson(request.body);
                   // A missing prompt, or one that is not an array, ends up as an empty array and
                   // is refused together with the truly empty one.
                   const QJsonArray prompt = body ? body->toObject().value("prompt"_L1).toArray() : QJsonArray();
                   if (!body || !body->isObject() || prompt.isEmpty()) {
                       responder->sendJson(400, gatewayError(u"The body needs a prompt."_s, "invalid_request_error"));
                       return;
                   }
                   // Like the checks above, this one returns before a step is taken, so a refused
                   // request does not use up the script.
                   if (script->requireResults) {
                       if (const QString call = callWithoutResult(prompt); !call.isEmpty()) {
                           responder->sendJson(400, gatewayError(u"Tool call "_s + call + u" has no result."_s,
                                                                 "invalid_request_error"));
                           return;
                       }
                   }
                   QList<QJsonObject> parts;
                   if (!script->steps.empty()) {
                       // Copied before pop_front(), which destroys the queued step; the rest of
                       // this branch works on the copy.
                       const GatewayStep step = script->steps.front();
                       script->steps.pop_front();
                       if (step.status < 200 || step.status >= 300) {
                           const QByteArray body = gatewayError(step.error, "api_error");
                           QList<QPair<QByteArray, QByteArray>> headers{
                               {"Content-Type", "application/json"}, {"Content-Length", QByteArray::number(body.size())}};
                           // Sent through beginStream(), because the scripted headers must go
                           // along; the fixed ones come first. The length is known, so the body is
                           // not chunked.
                           responder->beginStream(step.status, headers + step.headers);
                           responder->write(body);
                           responder->finish();
                           return;
                       }
                       if (step.generated) {
                           // The progress is recorded before the sending starts, so the list
                           // follows the order of requests and shows runs still under way. The
                           // slow and drop modes are not passed on to a generated run.
                           script->generated.push_back(std::make_shared<GeneratedProgress>());
                           sendGeneratedRun(responder, step.generated, script->generated.back());
                           return;
                       }
                       stream(responder, step.parts, script->slowDeltaMs, script->dropAfterParts, step.byteOrderMark);
                       return;
                   } else if (script->alwaysTool) {
                       // The number of the request makes each id new: the third request since the
                       // last reset gets call-3. Refused requests count too, so ids may skip
                       // numbers.
                       parts = toolCallReply(u"call-"_s + QString::number(script->calls));
                   } else {
                       // For a last message "hello" the reply is: You said: “hello”.
                       parts = textReply(u"You said: \u201C"_s + lastUserText(prompt).trimmed() + u"\u201D"_s);
                   }
                   stream(responder, parts, script->slowDeltaMs, script->dropAfterParts);
               });

    router.add(Scope::Control, "POST", u"/__test/gateway/script"_s, [script](const HttpRequest& request, auto responder) {
        const auto body = parseJson(request.body);
        // appendSteps() runs only for a JSON object. An object without "steps" gives an empty
        // list, which adds nothing and is answered as a success.
        const QString error = body && body->isObject() ? appendSteps(*script, body->toObject().value("steps"_L1).toArray())
                                                       : u"the script must be a JSON object"_s;
        responder->sendJson(error.isEmpty() ? 200 : 400, error.isEmpty() ? QByteArray(R"({"ok":true})") : StandinState::errorBody(error));
    });
    router.add(Scope::Control, "POST", u"/__test/gateway/mode"_s, [script](const HttpRequest& request, auto responder) {
        const auto body = parseJson(request.body);
        // Works as for the script: an empty error text means success and a 200, any other is sent
        // back with a 400.
        const QString error = body && body->isObject() ? configureMode(*script, body->toObject())
                                                       : u"the mode must be a JSON object"_s;
        responder->sendJson(error.isEmpty() ? 200 : 400, error.isEmpty() ? QByteArray(R"({"ok":true})") : StandinState::errorBody(error));
    });
    router.add(Scope::Control, "GET", u"/__test/gateway/log"_s, [script](const HttpRequest&, auto responder) {
        responder->sendJson(200, encodeJson(QJsonObject{{"requests"_L1, script->log}}));
    });
    router.add(Scope::Control, "GET", u"/__test/gateway/generated"_s, [script](const HttpRequest&, auto responder) {
        QJsonArray streams;
        // Read at the time of the request, so a run still being sent shows how far it has come.
        for (const auto& progress : script->generated)
            streams.append(progress->json());
        responder->sendJson(200, encodeJson(QJsonObject{{"streams"_L1, streams}}));
    });
    router.add(Scope::Control, "POST", u"/__test/gateway/reset"_s, [script](const HttpRequest&, auto responder) {
        // The object is emptied in place, not replaced, since all the handlers point to this one.
        // A stream already running goes on with its own copies of the parts, delay and limit.
        script->reset();
        responder->sendJson(200, R"({"ok":true})");
    });
}

}  // namespace orvel::standin
