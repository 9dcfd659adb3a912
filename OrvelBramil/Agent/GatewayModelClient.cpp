#include "OrvelBramil/Agent/GatewayModelClient.h"

#include "OrvelBramil/Agent/ModelMessages.h"
#include "OrvelBramil/Foundation/Json.h"

#include <QNetworkReply>
#include <QNetworkRequest>

namespace orvel::agent {

using namespace Qt::StringLiterals;
using Kind = StreamPart::Kind;

namespace {

bool isSafeHeaderValue(const QString& value) {
    for (const QChar c : value) {
        if (c == u'\r' || c == u'\n' || c == QChar(0))
            return false;
    }
    return true;
}

std::optional<QJsonValue> parseAnyJson(const QString& text) {
    const auto wrapped = parseJson("[" + text.toUtf8() + "]");
    if (!wrapped || wrapped->toArray().size() != 1)
        return std::nullopt;
    return wrapped->toArray().at(0);
}

// The message of a gateway error body, {"error":{"message":…}} or {"message":…}.
QString errorBodyMessage(const QByteArray& body) {
    const auto parsed = parseJson(body);
    if (parsed && parsed->isObject()) {
        const QJsonObject object = parsed->toObject();
        const QJsonValue error = object.value("error"_L1);
        if (error.isObject() && error.toObject().value("message"_L1).isString())
            return error.toObject().value("message"_L1).toString();
        if (error.isString())
            return error.toString();
        if (object.value("message"_L1).isString())
            return object.value("message"_L1).toString();
    }
    return QString::fromUtf8(body).trimmed();
}

QString errorPartMessage(const QJsonValue& error) {
    if (error.isString())
        return error.toString();
    if (error.isObject() && error.toObject().value("message"_L1).isString())
        return error.toObject().value("message"_L1).toString();
    return QString::fromUtf8(encodeJson(error));
}

void appendDelta(QJsonArray& content, const QString& type, const QString& delta) {
    if (!content.isEmpty()) {
        QJsonObject last = content.last().toObject();
        if (last.value("type"_L1).toString() == type) {
            last.insert("text"_L1, last.value("text"_L1).toString() + delta);
            content.replace(content.size() - 1, last);
            return;
        }
    }
    content.append(QJsonObject{{"type"_L1, type}, {"text"_L1, delta}});
}

}  // namespace

QUrl gatewayBaseURL(const QUrl& accountBase) {
    QUrl url = accountBase;
    QString path = url.path();
    if (!path.endsWith(u'/'))
        path += u'/';
    url.setPath(path + u"api/gateway/v4/ai"_s);
    return url;
}

QJsonObject gatewayRequestBody(const QString& system, const QJsonArray& messages, const std::vector<AgentTool>& tools) {
    QJsonArray prompt{systemModelMessage(system)};
    for (const QJsonValue& message : messages)
        prompt.append(message);
    // The reference client always states that it wants no raw provider chunks.
    return QJsonObject{{"includeRawChunks"_L1, false},
                       {"prompt"_L1, prompt},
                       {"tools"_L1, toolDefinitionsJSON(tools)},
                       {"toolChoice"_L1, QJsonObject{{"type"_L1, u"auto"_s}}}};
}

GatewayModelClient::GatewayModelClient(QNetworkAccessManager& network, GatewayCall call, PartSink onPart,
                                       QObject* parent)
    : QObject(parent), network_(network), call_(std::move(call)), onPart_(std::move(onPart)) {
    abortPoll_.setInterval(50);
    connect(&abortPoll_, &QTimer::timeout, this, [this] { pollAbort(); });
}

GatewayModelClient::~GatewayModelClient() {
    ended_ = true;
    dropReply();
}

void GatewayModelClient::start() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (ended_)
                return;
            emitPart(StreamPart::of(Kind::Start));
            startStep();
        },
        Qt::QueuedConnection);
}

void GatewayModelClient::abort() {
    if (ended_)
        return;
    dropReply();
    end(StreamPart::of(Kind::Abort));
}

bool GatewayModelClient::pollAbort() {
    if (ended_)
        return true;
    if (call_.abortSignal && call_.abortSignal()) {
        abort();
        return true;
    }
    return false;
}

void GatewayModelClient::startStep() {
    if (pollAbort())
        return;
    // Header values reach the wire as they are: a line break would split the
    // request, so such a value is refused before anything is sent.
    if (!isSafeHeaderValue(call_.apiKey)) {
        fail(u"The access token cannot be sent: it holds a line break."_s);
        return;
    }
    if (!isSafeHeaderValue(call_.modelID)) {
        fail(u"The model id cannot be sent: it holds a line break."_s);
        return;
    }
    ++step_;
    responseDone_ = false;
    pendingTools_ = 0;
    clientToolCalls_ = 0;
    finishReason_.clear();
    stepContent_ = QJsonArray();
    stepResults_ = QJsonArray();
    parser_ = EventStreamParser();

    QUrl url = call_.gatewayBase;
    url.setPath(url.path() + u"/language-model"_s);
    QNetworkRequest request(url);
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("Authorization", "Bearer " + call_.apiKey.toUtf8());
    request.setRawHeader("ai-gateway-protocol-version", "0.0.1");
    request.setRawHeader("ai-gateway-auth-method", "api-key");
    request.setRawHeader("ai-language-model-specification-version", "4");
    request.setRawHeader("ai-language-model-id", call_.modelID.toUtf8());
    request.setRawHeader("ai-language-model-streaming", "true");
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

    const QByteArray body = encodeJson(gatewayRequestBody(call_.system, call_.messages, call_.tools));
    reply_ = network_.post(request, body);
    connect(reply_, &QNetworkReply::readyRead, this, &GatewayModelClient::readAvailable);
    connect(reply_, &QNetworkReply::finished, this, &GatewayModelClient::replyFinished);
    abortPoll_.start();
    emitPart(StreamPart::of(Kind::StartStep));
}

void GatewayModelClient::readAvailable() {
    if (!reply_ || ended_ || pollAbort())
        return;
    const int status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status < 200 || status >= 300)
        return;  // the error body is read whole when the reply finishes
    for (const QByteArray& data : parser_.feed(reply_->readAll())) {
        handleEvent(data);
        if (ended_ || !reply_)
            return;
    }
}

void GatewayModelClient::replyFinished() {
    QNetworkReply* reply = reply_;
    if (!reply || ended_)
        return;
    if (pollAbort())
        return;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 0) {
        const QString reason = reply->errorString();
        dropReply();
        fail(u"The model gateway could not be reached: "_s + reason);
        return;
    }
    if (status < 200 || status >= 300) {
        const QString message = errorBodyMessage(reply->readAll());
        dropReply();
        fail(u"The model gateway answered "_s + QString::number(status) +
             (message.isEmpty() ? QString() : u": "_s + message));
        return;
    }
    QList<QByteArray> events = parser_.feed(reply->readAll());
    events += parser_.finish();
    const bool brokenOff = reply->error() != QNetworkReply::NoError;
    const QString reason = reply->errorString();
    for (const QByteArray& data : events) {
        handleEvent(data);
        if (ended_)
            return;
    }
    dropReply();
    if (brokenOff) {
        fail(u"The model gateway connection broke off: "_s + reason);
        return;
    }
    // A complete answer ends with its finish part; a connection closed at a
    // chunk boundary is not always reported as an error by the transport.
    if (finishReason_.isEmpty()) {
        fail(u"The model gateway connection broke off before the answer was complete."_s);
        return;
    }
    responseDone_ = true;
    maybeFinishStep();
}

void GatewayModelClient::handleEvent(const QByteArray& data) {
    if (data.trimmed() == "[DONE]")
        return;
    const auto parsed = parseJson(data);
    if (!parsed || !parsed->isObject()) {
        fail(u"The model gateway sent a part that is not JSON."_s);
        return;
    }
    const QJsonObject event = parsed->toObject();
    const QString type = event.value("type"_L1).toString();
    const QString id = event.value("id"_L1).toString();
    const QString delta = event.value("delta"_L1).toString();
    StreamPart part;
    if (type == "text-start"_L1 || type == "text-end"_L1 || type == "reasoning-start"_L1 ||
        type == "reasoning-end"_L1) {
        part.kind = type == "text-start"_L1 ? Kind::TextStart
                    : type == "text-end"_L1 ? Kind::TextEnd
                    : type == "reasoning-start"_L1 ? Kind::ReasoningStart
                                                   : Kind::ReasoningEnd;
        part.id = id;
        emitPart(part);
    } else if (type == "text-delta"_L1 || type == "reasoning-delta"_L1) {
        const bool text = type == "text-delta"_L1;
        appendDelta(stepContent_, text ? u"text"_s : u"reasoning"_s, delta);
        part.kind = text ? Kind::TextDelta : Kind::ReasoningDelta;
        part.id = id;
        part.text = delta;
        emitPart(part);
    } else if (type == "tool-input-start"_L1) {
        part.kind = Kind::ToolInputStart;
        part.toolCallId = id;
        part.toolName = event.value("toolName"_L1).toString();
        emitPart(part);
    } else if (type == "tool-input-delta"_L1) {
        part.kind = Kind::ToolInputDelta;
        part.toolCallId = id;
        part.text = delta;
        emitPart(part);
    } else if (type == "tool-input-end"_L1) {
        part.kind = Kind::ToolInputEnd;
        part.toolCallId = id;
        emitPart(part);
    } else if (type == "tool-call"_L1) {
        handleToolCall(event);
    } else if (type == "finish"_L1) {
        const QJsonValue reason = event.value("finishReason"_L1);
        finishReason_ = reason.isObject() ? reason.toObject().value("unified"_L1).toString() : reason.toString();
    } else if (type == "error"_L1) {
        fail(errorPartMessage(event.value("error"_L1)));
    }
    // stream-start, response-metadata, raw and unknown parts carry nothing the turn reads.
}

void GatewayModelClient::handleToolCall(const QJsonObject& event) {
    const QString toolCallId = event.value("toolCallId"_L1).toString();
    const QString toolName = event.value("toolName"_L1).toString();
    const QJsonValue rawInput = event.value("input"_L1);
    const QString inputText = rawInput.isString() ? rawInput.toString() : QString::fromUtf8(encodeJson(rawInput));
    const auto input = inputText.trimmed().isEmpty() ? std::optional<QJsonValue>(QJsonObject()) : parseAnyJson(inputText);

    StreamPart callPart;
    callPart.kind = Kind::ToolCall;
    callPart.toolCallId = toolCallId;
    callPart.toolName = toolName;
    callPart.value = input ? *input : QJsonValue(inputText);
    stepContent_.append(toolCallContent(toolCallId, toolName, callPart.value));
    ++clientToolCalls_;

    QString failure;
    const AgentTool* tool = findTool(call_.tools, toolName);
    std::optional<DecodedArgs> args;
    if (!tool) {
        QStringList names;
        for (const AgentTool& known : call_.tools)
            names.append(known.name);
        failure = u"Model tried to call unavailable tool '"_s + toolName + u"'. Available tools: "_s +
                  names.join(u", "_s) + u"."_s;
    } else if (!input) {
        failure = u"Invalid input for tool "_s + toolName + u": the input is not valid JSON"_s;
    } else {
        auto decoded = decodeArgs(*tool->record, *input);
        if (auto* bad = std::get_if<ArgsDecodeFailure>(&decoded))
            failure = u"Invalid input for tool "_s + toolName + u": "_s + bad->reason;
        else
            args = std::get<DecodedArgs>(std::move(decoded));
    }
    emitPart(callPart);
    if (ended_)
        return;
    if (!failure.isEmpty()) {
        StreamPart errorPart;
        errorPart.kind = Kind::ToolError;
        errorPart.toolCallId = toolCallId;
        errorPart.toolName = toolName;
        errorPart.text = failure;
        QJsonObject result = toolResultContent(toolCallId, toolName, failure);
        result.insert("output"_L1, QJsonObject{{"type"_L1, u"error-text"_s}, {"value"_L1, failure}});
        stepResults_.append(result);
        emitPart(errorPart);
        return;
    }
    ++pendingTools_;
    // Reserve the result's place so results stay in call order.
    stepResults_.append(QJsonValue());
    const qsizetype slot = stepResults_.size() - 1;
    QPointer<GatewayModelClient> self(this);
    tool->handler(ToolCall{toolCallId, toolName, *args},
                  [self, slot, toolCallId, toolName](const QString& result) {
                      if (!self || self->ended_)
                          return;
                      self->stepResults_.replace(slot, toolResultContent(toolCallId, toolName, result));
                      self->toolAnswered(toolCallId, toolName, result);
                  });
}

void GatewayModelClient::toolAnswered(const QString& toolCallId, const QString& toolName, const QString& result) {
    --pendingTools_;
    StreamPart part;
    part.kind = Kind::ToolResult;
    part.toolCallId = toolCallId;
    part.toolName = toolName;
    part.value = result;
    emitPart(part);
    maybeFinishStep();
}

void GatewayModelClient::maybeFinishStep() {
    if (ended_ || !responseDone_ || pendingTools_ > 0 || pollAbort())
        return;
    abortPoll_.stop();
    const QString reason = finishReason_;
    StreamPart finishStep = StreamPart::of(Kind::FinishStep);
    finishStep.finishReason = reason;
    emitPart(finishStep);
    if (ended_)
        return;
    if (reason == "tool-calls"_L1 && clientToolCalls_ > 0 && step_ < call_.maxSteps) {
        if (!stepContent_.isEmpty())
            call_.messages.append(QJsonObject{{"role"_L1, u"assistant"_s}, {"content"_L1, stepContent_}});
        if (!stepResults_.isEmpty())
            call_.messages.append(QJsonObject{{"role"_L1, u"tool"_s}, {"content"_L1, stepResults_}});
        startStep();
        return;
    }
    StreamPart finish = StreamPart::of(Kind::Finish);
    finish.finishReason = reason;
    end(finish);
}

void GatewayModelClient::fail(const QString& message) {
    StreamPart part = StreamPart::of(Kind::Error);
    part.text = message;
    dropReply();
    end(part);
}

void GatewayModelClient::end(StreamPart part) {
    if (ended_)
        return;
    ended_ = true;
    abortPoll_.stop();
    emitPart(part);
}

void GatewayModelClient::emitPart(const StreamPart& part) {
    if (onPart_)
        onPart_(part);
}

void GatewayModelClient::dropReply() {
    if (!reply_)
        return;
    QNetworkReply* reply = reply_;
    reply_ = nullptr;
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
}

}  // namespace orvel::agent
