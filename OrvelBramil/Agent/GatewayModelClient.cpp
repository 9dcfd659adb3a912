#include "OrvelBramil/Agent/GatewayModelClient.h"

#include "OrvelBramil/Account/AccountEndpoint.h"
#include "OrvelBramil/Account/AccountTypes.h"
#include "OrvelBramil/Agent/ModelMessages.h"
#include "OrvelBramil/Agent/ToolArgs.h"
#include "OrvelBramil/Foundation/Json.h"

#include <QElapsedTimer>
#include <QLocale>
#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace orvel::agent {

using namespace Qt::StringLiterals;
using Kind = StreamPart::Kind;

namespace {

constexpr int kMaxRetries = 2;
// An error answer's body is kept this far; its message is shown this long.
constexpr qsizetype kMaxErrorBodyBytes = 64 * 1024;
constexpr qsizetype kLongestErrorMessage = 500;
// What a web page says of itself, its title or else its text, is shown this long.
constexpr qsizetype kLongestPageGist = 200;
constexpr qint64 kInitialRetryDelayMs = 2000;
constexpr qint64 kLongestRequestedWaitMs = 60000;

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

// A message short enough for the error banner, never cut inside a character.
QString shownErrorMessage(const QString& message, qsizetype longest = kLongestErrorMessage) {
    if (message.size() <= longest)
        return message;
    qsizetype end = longest;
    if (message.at(end - 1).isHighSurrogate())
        --end;
    return message.first(end) + QChar(0x2026);
}

// A Content-Type's media type, parameters left out, in lower case.
QByteArray mediaType(const QByteArray& contentType) {
    const qsizetype parameters = contentType.indexOf(';');
    return (parameters < 0 ? contentType : contentType.first(parameters)).trimmed().toLower();
}

// Whether a Content-Type names a web page.
bool isWebPage(const QByteArray& contentType) {
    const QByteArray type = mediaType(contentType);
    return type == "text/html" || type == "application/xhtml+xml";
}

// Whether a Content-Type names JSON: a whole message, never a stream of events.
bool isJson(const QByteArray& contentType) {
    const QByteArray type = mediaType(contentType);
    return type == "application/json" || (type.startsWith("application/") && type.endsWith("+json"));
}

// Whether a Content-Type names the event stream the reply comes in.
bool isEventStream(const QByteArray& contentType) { return mediaType(contentType) == "text/event-stream"; }

// Whether a body is a web page whatever its Content-Type says: proxies and
// load balancers send their error pages with any type, or none.
bool looksLikeWebPage(const QByteArray& body) {
    const QByteArray start = body.left(256).trimmed().toLower();
    return start.startsWith("<!doctype html") || start.startsWith("<html");
}

// `html`'s text: character references decoded, runs of white space and
// control characters as one space.
QString plainText(QStringView html) {
    static const QHash<QString, QChar> named{{u"amp"_s, u'&'},  {u"lt"_s, u'<'},    {u"gt"_s, u'>'},
                                            {u"quot"_s, u'"'}, {u"apos"_s, u'\''}, {u"nbsp"_s, u' '}};
    QString text;
    text.reserve(html.size());
    bool space = false;
    const auto append = [&](QChar c) {
        if (c.isSpace() || c.category() == QChar::Other_Control) {
            space = !text.isEmpty();
            return;
        }
        if (space)
            text += u' ';
        space = false;
        text += c;
    };
    for (qsizetype i = 0; i < html.size(); ++i) {
        // A reference is short: its end is looked for a few characters on, never further.
        const qsizetype end =
            html.at(i) == u'&' ? html.sliced(i, std::min<qsizetype>(12, html.size() - i)).indexOf(u';') + i : -1;
        if (end > i) {
            const QStringView name = html.sliced(i + 1, end - i - 1);
            bool ok = false;
            char32_t code = 0;
            if (name.startsWith(u"#x"_s, Qt::CaseInsensitive))
                code = name.sliced(2).toUInt(&ok, 16);
            else if (name.startsWith(u'#'))
                code = name.sliced(1).toUInt(&ok, 10);
            if (ok && code > 0 && code <= 0x10FFFF && !QChar::isSurrogate(code)) {
                const auto units = QChar::fromUcs4(code);
                for (const QChar c : QStringView(units))
                    append(c);
                i = end;
                continue;
            }
            if (const auto it = named.constFind(name.toString()); it != named.cend()) {
                append(*it);
                i = end;
                continue;
            }
        }
        append(html.at(i));
    }
    return text;
}

// `html` between its tags, each tag as a space, with comments and what is no
// text (scripts, styles, the head) left out. Each search goes on from where
// the last one ended, so a page without its closing tags costs one pass.
QString pageText(QStringView html) {
    static const QStringView hidden[] = {u"script", u"style", u"head"};
    QString text;
    qsizetype i = 0;
    while (i < html.size()) {
        const qsizetype open = html.indexOf(u'<', i);
        if (open < 0) {
            text += html.sliced(i);
            break;
        }
        text += html.sliced(i, open - i);
        text += u' ';
        if (html.sliced(open).startsWith(u"<!--")) {
            const qsizetype end = html.indexOf(u"-->", open + 4);
            i = end < 0 ? html.size() : end + 3;
            continue;
        }
        qsizetype end = html.indexOf(u'>', open);
        if (end < 0)
            break;
        const QStringView tag = html.sliced(open + 1, end - open - 1);
        for (const QStringView name : hidden) {
            if (tag.startsWith(name, Qt::CaseInsensitive) &&
                (tag.size() == name.size() || !tag.at(name.size()).isLetterOrNumber())) {
                const qsizetype close = html.indexOf(u"</"_s + name.toString(), end, Qt::CaseInsensitive);
                end = close < 0 ? html.size() : html.indexOf(u'>', close);
                if (end < 0)
                    end = html.size();
                break;
            }
        }
        i = end + 1;
    }
    return text;
}

// What a web page says of itself, for a sentence: its title, else the text
// of its body, bounded. A title that repeats the status ("502 Bad Gateway")
// gives the words after it.
QString pageGist(const QByteArray& body, int status) {
    const QString html = QString::fromUtf8(body);
    QString gist;
    if (const qsizetype title = html.indexOf(u"<title"_s, 0, Qt::CaseInsensitive); title >= 0) {
        if (const qsizetype start = html.indexOf(u'>', title); start >= 0) {
            if (const qsizetype end = html.indexOf(u"</title"_s, start, Qt::CaseInsensitive); end >= 0)
                gist = plainText(QStringView(html).sliced(start + 1, end - start - 1));
        }
    }
    if (gist.isEmpty())
        gist = plainText(pageText(html));
    const QString code = QString::number(status);
    if (status != 200 && gist.startsWith(code) && gist.size() > code.size() && !gist.at(code.size()).isLetterOrNumber()) {
        qsizetype from = code.size();
        while (from < gist.size() && (gist.at(from).isSpace() || gist.at(from) == u':' || gist.at(from) == u'-'))
            ++from;
        gist = gist.sliced(from);
    }
    return shownErrorMessage(gist, kLongestPageGist);
}

QString errorPartMessage(const QJsonValue& error) {
    if (error.isString())
        return error.toString();
    if (error.isObject() && error.toObject().value("message"_L1).isString())
        return error.toObject().value("message"_L1).toString();
    return QString::fromUtf8(encodeJson(error));
}

// The number a header value starts with, read as leniently as gateways write
// it ("1.5", " 2 ", "3s"); nullopt when it starts with none.
std::optional<double> leadingNumber(const QByteArray& value) {
    static const QRegularExpression number(u"^\\s*[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?"_s);
    const QRegularExpressionMatch match = number.match(QString::fromLatin1(value));
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const double parsed = match.captured(0).trimmed().toDouble(&ok);
    return ok ? std::optional<double>(parsed) : std::nullopt;
}

// The length of `text` in UTF-8, without encoding it.
qint64 utf8Length(QStringView text) {
    qint64 length = text.size();
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        if (unit >= 0x80)
            length += unit >= 0x800 && !QChar::isSurrogate(unit) ? 2 : 1;  // a surrogate pair is 4 bytes in all
    }
    return length;
}

// The metadata's size as the next step's prompt repeats it; none when undefined.
qint64 metadataLength(const QJsonValue& metadata) {
    return metadata.isUndefined() || metadata.isNull() ? 0 : encodeJson(metadata).size();
}

// `bytes` decoded as the reference client's text decoder decodes them: each
// maximal start of a sequence that is not UTF-8 becomes one U+FFFD, and the
// byte that broke it is read again as the start of the next.
QByteArray withReplacementCharacters(QByteArrayView bytes) {
    QString text;
    text.reserve(bytes.size());
    const qsizetype size = bytes.size();
    qsizetype i = 0;
    while (i < size) {
        const auto lead = uchar(bytes[i]);
        if (lead < 0x80) {
            text += QChar(lead);
            ++i;
            continue;
        }
        int needed = 0;
        uchar lower = 0x80;
        uchar upper = 0xBF;
        char32_t point = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            needed = 1;
            point = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            needed = 2;
            point = lead & 0x0F;
            lower = lead == 0xE0 ? 0xA0 : 0x80;
            upper = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            needed = 3;
            point = lead & 0x07;
            lower = lead == 0xF0 ? 0x90 : 0x80;
            upper = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            text += QChar::ReplacementCharacter;
            ++i;
            continue;
        }
        qsizetype next = i + 1;
        bool whole = true;
        for (int k = 0; k < needed; ++k, ++next) {
            if (next >= size || uchar(bytes[next]) < lower || uchar(bytes[next]) > upper) {
                whole = false;
                break;
            }
            point = (point << 6) | (uchar(bytes[next]) & 0x3F);
            lower = 0x80;
            upper = 0xBF;
        }
        if (whole)
            text += QStringView(QChar::fromUcs4(point));
        else
            text += QChar::ReplacementCharacter;
        i = next;
    }
    return text.toUtf8();
}

// "1,000": a bound as the sentence that names it writes it.
QString grouped(qint64 number) {
    QLocale locale = QLocale::c();
    locale.setNumberOptions(QLocale::DefaultNumberOptions);
    return locale.toString(number);
}

// "16 MB" for 16 MiB, "64 KB" for 64 KiB; small limits (in tests) in bytes.
QString sizeText(qint64 bytes) {
    constexpr qint64 kKB = 1024;
    constexpr qint64 kMB = 1024 * kKB;
    if (bytes < kKB)
        return QString::number(bytes) + u" bytes"_s;
    if (bytes < kMB)
        return QString::number(double(bytes) / double(kKB), 'g', 3) + u" KB"_s;
    return QString::number(double(bytes) / double(kMB), 'g', 3) + u" MB"_s;
}

// "60 seconds"; short limits (in tests) in milliseconds.
QString durationText(std::chrono::milliseconds time) {
    if (time.count() % 1000 == 0)
        return QString::number(time.count() / 1000) + (time.count() == 1000 ? u" second"_s : u" seconds"_s);
    return QString::number(time.count()) + u" ms"_s;
}

// The parts of a text or reasoning run: which run, which phase, which kind.
struct RunEvent {
    StepContent::Run run;
    enum class Phase { Start, Delta, End } phase;
    Kind kind;
};

// The reference client's words for it, and then ours.
QString runNotOpenMessage(StepContent::Run run, const QString& id) {
    return (run == StepContent::Run::Text ? u"Text part "_s : u"Reasoning part "_s) + id +
           u" not found: the model gateway sent it outside the part's start and end."_s;
}

std::optional<RunEvent> runEvent(const QString& type) {
    using Run = StepContent::Run;
    using Phase = RunEvent::Phase;
    static const QHash<QString, RunEvent> events{
        {u"text-start"_s, {Run::Text, Phase::Start, Kind::TextStart}},
        {u"text-delta"_s, {Run::Text, Phase::Delta, Kind::TextDelta}},
        {u"text-end"_s, {Run::Text, Phase::End, Kind::TextEnd}},
        {u"reasoning-start"_s, {Run::Reasoning, Phase::Start, Kind::ReasoningStart}},
        {u"reasoning-delta"_s, {Run::Reasoning, Phase::Delta, Kind::ReasoningDelta}},
        {u"reasoning-end"_s, {Run::Reasoning, Phase::End, Kind::ReasoningEnd}},
    };
    const auto it = events.constFind(type);
    return it == events.cend() ? std::nullopt : std::optional<RunEvent>(*it);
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

qsizetype maxEventBytes(qint64 maxReplyBytes) {
    // One event may repeat a whole tool input, JSON-escaped (which can double
    // it), with its metadata.
    constexpr qint64 kLeast = 1024 * 1024;
    return qsizetype(std::max(kLeast, 4 * maxReplyBytes));
}

QString replyTooLongMessage(qint64 maxReplyBytes) {
    return u"The reply grew past "_s + sizeText(maxReplyBytes) +
           u", more than a model writes in one reply, and was stopped there."_s;
}

QString replyTooManyPartsMessage(qint64 maxReplyParts) {
    return u"The reply sent more than "_s + grouped(maxReplyParts) +
           u" parts, more than a model sends in one reply, and was stopped there."_s;
}

QString replyTooManyRunsMessage(int maxReplyRuns) {
    return u"The reply began more than "_s + grouped(maxReplyRuns) +
           u" runs of text and reasoning, more than a model writes in one reply, and was stopped there."_s;
}

QString replyTooManyToolCallsMessage(int maxReplyToolCalls) {
    return u"The reply made more than "_s + grouped(maxReplyToolCalls) +
           u" tool calls, more than a model makes in one reply, and was stopped there."_s;
}

QString stepLimitMessage(int maxSteps) {
    return u"The agent stopped after "_s + QString::number(maxSteps) +
           u" steps, the most one message may take, before it had finished. Send a message, such as \u201Cgo on\u201D, to let it continue."_s;
}

QString exchangeFailureMessage(GatewayExchange::Failure failure, const GatewayExchangeLimits& limits) {
    using Failure = GatewayExchange::Failure;
    switch (failure) {
    case Failure::HeadTooSlow:
        return u"The model gateway did not begin its answer within "_s + durationText(limits.headTime) +
               u", and the connection was closed."_s;
    case Failure::HeadTooLong:
        return u"The model gateway began its answer with more than "_s + sizeText(limits.sizes.headBytes) +
               u" of headers, more than a gateway sends, and the connection was closed."_s;
    case Failure::NotHttp:
        return u"What answered at the model gateway's address does not speak HTTP, and the connection was closed."_s;
    case Failure::FirstByteTooSlow:
        return u"The model gateway accepted the request but sent nothing of the reply within "_s +
               durationText(limits.firstByteTime) + u", and the connection was closed."_s;
    case Failure::ChunkLineTooLong:
        return u"The model gateway sent a chunk header longer than "_s + sizeText(limits.sizes.chunkLineBytes) +
               u", which no gateway sends, and the connection was closed."_s;
    case Failure::BadChunk:
        return u"The model gateway broke the chunked framing of its answer, and the connection was closed."_s;
    case Failure::NotReached:
    case Failure::BrokenOff:
    case Failure::None:
        break;
    }
    return u"The model gateway connection broke off."_s;
}

bool isRetryableGatewayStatus(int status) {
    return status == 408 || status == 409 || status == 429 || status >= 500;
}

std::chrono::milliseconds gatewayRetryDelay(int retriesSoFar, const QByteArray& retryAfterMs,
                                            const QByteArray& retryAfter, const QDateTime& now) {
    const qint64 backoff = kInitialRetryDelayMs << std::min(retriesSoFar, 20);
    std::optional<double> requested;
    if (!retryAfterMs.isEmpty())
        requested = leadingNumber(retryAfterMs);
    if (!requested && !retryAfter.isEmpty()) {
        if (const auto seconds = leadingNumber(retryAfter)) {
            requested = *seconds * 1000.0;
        } else {
            // An HTTP date names its zone "GMT", which the RFC 2822 reader wants as an offset.
            QString date = QString::fromLatin1(retryAfter).trimmed();
            if (date.endsWith(u" GMT"_s))
                date = date.chopped(3) + u"+0000"_s;
            const QDateTime at = QDateTime::fromString(date, Qt::RFC2822Date);
            if (at.isValid())
                requested = double(now.msecsTo(at));
        }
    }
    if (requested && std::isfinite(*requested) && *requested >= 0 &&
        (*requested < kLongestRequestedWaitMs || *requested < double(backoff)))
        return std::chrono::milliseconds(qint64(std::ceil(*requested)));
    return std::chrono::milliseconds(backoff);
}

GatewayModelClient::GatewayModelClient(QNetworkAccessManager& network, GatewayCall call, PartSink onPart,
                                       QObject* parent)
    : QObject(parent), network_(network), call_(std::move(call)), onPart_(std::move(onPart)) {
    abortPoll_.setInterval(50);
    connect(&abortPoll_, &QTimer::timeout, this, [this] { pollAbort(); });
    retryTimer_.setSingleShot(true);
    connect(&retryTimer_, &QTimer::timeout, this, &GatewayModelClient::sendAttempt);
    handleTimer_.setSingleShot(true);
    handleTimer_.setInterval(0);
    connect(&handleTimer_, &QTimer::timeout, this, &GatewayModelClient::handlePendingEvents);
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
    ++step_;
    attempts_ = 0;
    content_ = StepContent();
    sendAttempt();
}

void GatewayModelClient::sendAttempt() {
    if (pollAbort())
        return;
    QUrl url = call_.gatewayBase;
    url.setPath(url.path() + u"/language-model"_s);
    // The token goes only where the account client would send it too.
    if (!isPermittedRequestURL(url)) {
        fail(AuthError::invalidURL().description());
        return;
    }
    // Header values reach the wire as they are: a line break would split the
    // request, so such a value is refused before anything is sent.
    const std::optional<QByteArray> authorization = bearerAuthorization(call_.apiKey);
    if (!authorization) {
        fail(u"The access token cannot be sent: it holds a line break."_s);
        return;
    }
    if (!isSafeHeaderValue(call_.modelID)) {
        fail(u"The model id cannot be sent: it holds a line break."_s);
        return;
    }
    ++attempts_;
    announced_ = false;
    responseDone_ = false;
    pendingTools_ = 0;
    finishReason_.clear();
    parser_ = EventStreamParser(maxEventBytes(call_.maxReplyBytes));
    pendingEvents_.clear();
    handleTimer_.stop();
    finishing_ = false;
    body_ = Body::Stream;
    streamType_.clear();
    sawPart_ = false;
    lastDeltaRun_.reset();
    errorBody_.clear();
    streamedInputBytes_.clear();

    GatewayExchange::Request request{
        url,
        {{"Content-Type", "application/json"},
         {"Authorization", *authorization},
         {"ai-gateway-protocol-version", "0.0.1"},
         {"ai-gateway-auth-method", "api-key"},
         {"ai-language-model-specification-version", "4"},
         {"ai-language-model-id", call_.modelID.toUtf8()},
         {"ai-language-model-streaming", "true"}},
        encodeJson(gatewayRequestBody(call_.system, call_.messages, call_.tools))};
    // HTTP/1.1, as the reference client speaks it, over a connection of the
    // step's own, which reads no further ahead than kReadBufferBytes.
    exchange_ = new GatewayExchange(std::move(request), call_.limits, kReadBufferBytes, network_.proxy(), this);
    connect(exchange_, &GatewayExchange::headReceived, this, &GatewayModelClient::headReceived);
    connect(exchange_, &GatewayExchange::readyRead, this, &GatewayModelClient::readAvailable);
    connect(exchange_, &GatewayExchange::ended, this, &GatewayModelClient::exchangeEnded);
    exchange_->start();
    abortPoll_.start();
}

bool GatewayModelClient::retryLater(int status) {
    // An answer that never came (refused, or closed before its head was
    // whole) is tried again as the reference client tries it: the gateway is
    // sent the step three times at most.
    if ((status != 0 && !isRetryableGatewayStatus(status)) || attempts_ > kMaxRetries)
        return false;
    const auto wait = gatewayRetryDelay(attempts_ - 1, exchange_ ? exchange_->header("retry-after-ms") : QByteArray(),
                                        exchange_ ? exchange_->header("retry-after") : QByteArray(),
                                        QDateTime::currentDateTimeUtc());
    dropReply();
    // The abort poll keeps running, so Stop ends the wait too.
    retryTimer_.start(int(std::min<qint64>(wait.count(), std::numeric_limits<int>::max())));
    return true;
}

// The step begins for the consumer once the gateway has accepted it, so a
// refused attempt that is tried again shows nothing.
void GatewayModelClient::announceStep() {
    if (announced_)
        return;
    announced_ = true;
    emitPart(StreamPart::of(Kind::StartStep));
}

void GatewayModelClient::headReceived() {
    if (!exchange_ || ended_ || pollAbort())
        return;
    const int status = exchange_->status();
    if (status < 200 || status >= 300) {
        if (retryLater(status))
            return;
        body_ = Body::Refusal;
    } else if (isWebPage(exchange_->header("content-type"))) {
        body_ = Body::WebPage;
    } else if (isJson(exchange_->header("content-type"))) {
        body_ = Body::Message;
    } else {
        body_ = Body::Stream;
        streamType_ = exchange_->header("content-type");
        // Under another type the step is the gateway's once a part shows it
        // is the stream after all.
        if (isEventStream(streamType_)) {
            announceStep();
            if (ended_)
                return;
        }
    }
    readAvailable();
}

void GatewayModelClient::readAvailable() {
    if (!exchange_ || ended_ || pollAbort() || !exchange_->hasHead())
        return;
    if (body_ != Body::Stream) {
        // Its words are in the first bytes; the rest need not be waited for.
        keepErrorBody(exchange_->read());
        if (errorBody_.size() >= kMaxErrorBodyBytes || exchange_->atEnd())
            failWithAnswer();
        return;
    }
    // What is still pending is handled first; reading resumes after it.
    if (!pendingEvents_.empty() || finishing_)
        return;
    const QByteArray bytes = exchange_->read();
    // Until a part comes, what came may be all there is to tell.
    if (!sawPart_)
        keepErrorBody(bytes);
    for (QByteArray& data : parser_.feed(bytes))
        pendingEvents_.push_back(std::move(data));
    if (exchange_->atEnd()) {
        // The last events wait behind those still pending.
        for (QByteArray& data : parser_.finish())
            pendingEvents_.push_back(std::move(data));
        finishing_ = true;
    }
    if (!sawPart_ && !pendingEvents_.empty()) {
        sawPart_ = true;
        errorBody_.clear();
        announceStep();
        if (ended_)
            return;
    }
    handlePendingEvents();
}

void GatewayModelClient::exchangeEnded() {
    if (!exchange_ || ended_ || pollAbort())
        return;
    if (exchange_->hasHead()) {
        readAvailable();
        return;
    }
    const GatewayExchange::Failure failure = exchange_->failure();
    if (failure != GatewayExchange::Failure::NotReached) {
        fail(exchangeFailureMessage(failure, call_.limits));
        return;
    }
    if (retryLater(0))
        return;
    fail(u"The model gateway could not be reached: "_s + exchange_->failureDetail());
}

void GatewayModelClient::handlePendingEvents() {
    // A slice short beside the half second in which Stop must take effect,
    // long beside the cost of going through the event loop.
    constexpr qint64 kSliceMs = 20;
    QElapsedTimer slice;
    slice.start();
    while (!pendingEvents_.empty()) {
        if (ended_ || pollAbort())
            return;
        if (slice.elapsed() >= kSliceMs) {
            handleTimer_.start();
            return;
        }
        const QByteArray data = std::move(pendingEvents_.front());
        pendingEvents_.pop_front();
        handleEvent(data);
        // A consumer may have stopped the run; nothing after Stop is handled.
        if (ended_ || (!exchange_ && !finishing_) || pollAbort())
            return;
    }
    if (parser_.overflowed()) {
        failOverflow();
        return;
    }
    if (finishing_) {
        endResponse();
        return;
    }
    // What arrived while the events were handled is read now: it may be all
    // that is left, with no readyRead to come.
    if (exchange_ && (exchange_->hasUnread() || exchange_->atEnd()))
        readAvailable();
}

// Kept up to kMaxErrorBodyBytes.
void GatewayModelClient::keepErrorBody(const QByteArray& bytes) {
    errorBody_.append(bytes.first(std::min(bytes.size(), std::max<qsizetype>(0, kMaxErrorBodyBytes - errorBody_.size()))));
}

void GatewayModelClient::failOverflow() {
    fail(u"The model gateway sent a part larger than "_s + sizeText(parser_.maxEventBytes()) + u"."_s);
}

bool GatewayModelClient::takePart() {
    if (++replyParts_ <= call_.maxReplyParts)
        return true;
    fail(replyTooManyPartsMessage(call_.maxReplyParts));
    return false;
}

bool GatewayModelClient::takeRun() {
    if (++replyRuns_ <= call_.maxReplyRuns)
        return true;
    fail(replyTooManyRunsMessage(call_.maxReplyRuns));
    return false;
}

bool GatewayModelClient::takeToolCall() {
    if (++replyToolCalls_ <= call_.maxReplyToolCalls)
        return true;
    fail(replyTooManyToolCallsMessage(call_.maxReplyToolCalls));
    return false;
}

bool GatewayModelClient::takeReplyBytes(qint64 bytes) {
    replyBytes_ += bytes;
    if (replyBytes_ <= call_.maxReplyBytes)
        return true;
    fail(replyTooLongMessage(call_.maxReplyBytes));
    return false;
}

namespace {

QString webPageInsteadMessage(const QString& title) {
    return u"The model gateway answered with a web page instead of a stream of the reply"_s +
           (title.isEmpty() ? QString() : u" (\u201C"_s + title + u"\u201D)"_s) +
           u". A network that wants a sign-in first answers so: sign in to it in a browser, then send again."_s;
}

}  // namespace

void GatewayModelClient::failWithAnswer() {
    const int status = exchange_ ? exchange_->status() : 0;
    const bool page = isWebPage(exchange_ ? exchange_->header("content-type") : QByteArray()) || looksLikeWebPage(errorBody_);
    const QByteArray body = std::exchange(errorBody_, QByteArray());
    if (body_ == Body::WebPage) {
        fail(webPageInsteadMessage(pageGist(body, status)));
        return;
    }
    const QString message = page ? pageGist(body, status) : shownErrorMessage(errorBodyMessage(body));
    if (body_ == Body::Message) {
        fail(u"The model gateway answered with a message instead of a stream of the reply"_s +
             (message.isEmpty() ? QString() : u": "_s + message));
        return;
    }
    fail(u"The model gateway answered "_s + QString::number(status) + (message.isEmpty() ? QString() : u": "_s + message));
}

// A body of another kind than the stream, ended whole without a part of the
// reply: a page, text or nothing, told as such rather than as a break.
void GatewayModelClient::failWithoutStream() {
    const QByteArray body = std::exchange(errorBody_, QByteArray());
    if (looksLikeWebPage(body)) {
        fail(webPageInsteadMessage(pageGist(body, 200)));
        return;
    }
    const QString text = shownErrorMessage(errorBodyMessage(body).simplified());
    if (text.isEmpty()) {
        fail(u"The model gateway answered with nothing instead of a stream of the reply."_s);
        return;
    }
    fail(u"The model gateway answered with text instead of a stream of the reply: "_s + text);
}

void GatewayModelClient::endResponse() {
    finishing_ = false;
    const GatewayExchange::Failure failure = exchange_ ? exchange_->failure() : GatewayExchange::Failure::None;
    const QString detail = exchange_ ? exchange_->failureDetail() : QString();
    dropReply();
    if (failure == GatewayExchange::Failure::BrokenOff) {
        fail(u"The model gateway connection broke off: "_s + detail);
        return;
    }
    if (failure != GatewayExchange::Failure::None) {
        fail(exchangeFailureMessage(failure, call_.limits));
        return;
    }
    // A complete answer ends with its finish part; a connection closed at a
    // chunk boundary, or a body without framing, ends without one.
    if (finishReason_.isEmpty()) {
        if (!sawPart_ && !isEventStream(streamType_)) {
            failWithoutStream();
            return;
        }
        fail(u"The model gateway connection broke off before the answer was complete."_s);
        return;
    }
    responseDone_ = true;
    maybeFinishStep();
}

void GatewayModelClient::handleEvent(const QByteArray& data) {
    if (data.trimmed() == "[DONE]")
        return;
    if (!takePart())
        return;
    auto parsed = parseJson(data);
    // The reference client decodes the stream before reading its parts, with
    // U+FFFD for each sequence that is not UTF-8, and goes on.
    if (!parsed && !data.isValidUtf8())
        parsed = parseJson(withReplacementCharacters(data));
    if (!parsed || !parsed->isObject()) {
        fail(u"The model gateway sent a part that is not JSON."_s);
        return;
    }
    const QJsonObject event = parsed->toObject();
    const QString type = event.value("type"_L1).toString();
    const QString id = event.value("id"_L1).toString();
    const QString delta = event.value("delta"_L1).toString();
    StreamPart part;
    part.providerMetadata = event.value("providerMetadata"_L1);
    // The metadata is kept for the next step's prompt, so it counts as text does.
    const qint64 metadataBytes = metadataLength(part.providerMetadata);
    if (const std::optional<RunEvent> run = runEvent(type)) {
        // An empty text delta says nothing unless it brings metadata.
        if (run->kind == Kind::TextDelta && delta.isEmpty() && part.providerMetadata.isUndefined())
            return;
        const bool open = content_.isOpen(run->run, id);
        switch (run->phase) {
        case RunEvent::Phase::Start:
            if (!takeRun() || !takeReplyBytes(utf8Length(id) + metadataBytes))
                return;
            content_.startRun(run->run, id, part.providerMetadata);
            break;
        case RunEvent::Phase::Delta: {
            // A delta of a run not open is shown where the reply is, as the
            // reference client passes it on, but it is no part of what the
            // step said: the next step's prompt leaves it out. It begins a
            // run where the reply is shown; so does a delta of the other kind.
            const bool begins = !open || lastDeltaRun_ != run->run;
            lastDeltaRun_ = run->run;
            if (begins && !takeRun())
                return;
            if (!takeReplyBytes(utf8Length(delta) + metadataBytes + (open ? 0 : utf8Length(id))))
                return;
            if (open)
                content_.appendToRun(run->run, id, delta, part.providerMetadata);
            part.text = delta;
            break;
        }
        case RunEvent::Phase::End:
            if (!takeReplyBytes(metadataBytes))
                return;
            if (open)
                content_.endRun(run->run, id, part.providerMetadata);
            break;
        }
        part.kind = run->kind;
        part.id = id;
        emitPart(part);
        // Then the error the reference client reports, and the stream goes on.
        if (!open && run->phase != RunEvent::Phase::Start && !ended_) {
            StreamPart notOpen = StreamPart::of(Kind::PassingError);
            notOpen.text = runNotOpenMessage(run->run, id);
            emitPart(notOpen);
        }
    } else if (type == "tool-input-start"_L1) {
        part.kind = Kind::ToolInputStart;
        part.toolCallId = id;
        part.toolName = event.value("toolName"_L1).toString();
        lastDeltaRun_.reset();
        if (!streamedInputBytes_.contains(id) && !takeToolCall())
            return;
        if (!takeReplyBytes(utf8Length(id) + utf8Length(part.toolName) + metadataBytes))
            return;
        streamedInputBytes_.insert(id, 0);
        emitPart(part);
    } else if (type == "tool-input-delta"_L1) {
        const qint64 bytes = utf8Length(delta);
        if (!takeReplyBytes(bytes + metadataBytes))
            return;
        streamedInputBytes_[id] += bytes;
        part.kind = Kind::ToolInputDelta;
        part.toolCallId = id;
        part.text = delta;
        emitPart(part);
    } else if (type == "tool-input-end"_L1) {
        if (!takeReplyBytes(metadataBytes))
            return;
        part.kind = Kind::ToolInputEnd;
        part.toolCallId = id;
        emitPart(part);
    } else if (type == "tool-call"_L1) {
        lastDeltaRun_.reset();
        handleToolCall(event);
    } else if (type == "finish"_L1) {
        const QJsonValue reason = event.value("finishReason"_L1);
        finishReason_ = reason.isObject() ? reason.toObject().value("unified"_L1).toString() : reason.toString();
        if (finishReason_.isEmpty())
            finishReason_ = u"other"_s;
        // Only a name the loop knows is kept; a long one says nothing more.
        finishReason_.truncate(64);
    } else if (type == "error"_L1) {
        fail(errorPartMessage(event.value("error"_L1)));
    }
    // stream-start, response-metadata, raw and unknown parts carry nothing the turn reads.
}

void GatewayModelClient::handleToolCall(const QJsonObject& event) {
    const QString toolCallId = event.value("toolCallId"_L1).toString();
    const QString toolName = event.value("toolName"_L1).toString();
    const QJsonValue metadata = event.value("providerMetadata"_L1);
    const QJsonValue rawInput = event.value("input"_L1);
    const QString inputText = rawInput.isString() ? rawInput.toString() : QString::fromUtf8(encodeJson(rawInput));
    // An input that was streamed is counted once, with what it grew by at the
    // end; so are the call's id and name.
    const auto streamed = streamedInputBytes_.constFind(toolCallId);
    const bool wasStreamed = streamed != streamedInputBytes_.cend();
    if (!wasStreamed && !takeToolCall())
        return;
    const qint64 named = wasStreamed ? 0 : utf8Length(toolCallId) + utf8Length(toolName);
    if (!takeReplyBytes(std::max<qint64>(0, utf8Length(inputText) - (wasStreamed ? *streamed : 0)) + named +
                        metadataLength(metadata)))
        return;
    const auto input = inputText.trimmed().isEmpty() ? std::optional<QJsonValue>(QJsonObject()) : parseAnyJsonValue(inputText);

    StreamPart callPart;
    callPart.kind = Kind::ToolCall;
    callPart.toolCallId = toolCallId;
    callPart.toolName = toolName;
    callPart.value = input ? *input : QJsonValue(inputText);
    callPart.providerMetadata = metadata;
    callPart.inputText = std::make_shared<const ToolInputText>(callPart.value);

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
    // A call that cannot run is still repeated to the model, with an input the
    // prompt accepts (never the raw text), and answered with its error.
    callPart.text = failure;
    content_.addCall(toolCallId, toolName, failure.isEmpty() ? *input : StepContent::promptInputOfInvalidCall(input),
                     metadata);
    emitPart(callPart);
    if (ended_)
        return;
    if (!failure.isEmpty()) {
        StreamPart errorPart;
        errorPart.kind = Kind::ToolError;
        errorPart.toolCallId = toolCallId;
        errorPart.toolName = toolName;
        errorPart.text = failure;
        content_.addErrorResult(toolCallId, toolName, failure);
        emitPart(errorPart);
        return;
    }
    ++pendingTools_;
    const qsizetype slot = content_.reserveResult(toolCallId, toolName, metadata);
    QPointer<GatewayModelClient> self(this);
    tool->handler(ToolCall{toolCallId, toolName, *args, callPart.inputText},
                  [self, slot, toolCallId, toolName, metadata](const QString& result) {
                      if (!self || self->ended_)
                          return;
                      self->content_.setTextResult(slot, result);
                      StreamPart part;
                      part.kind = Kind::ToolResult;
                      part.toolCallId = toolCallId;
                      part.toolName = toolName;
                      part.value = result;
                      part.providerMetadata = metadata;
                      self->toolAnswered(part);
                  });
}

void GatewayModelClient::toolAnswered(const StreamPart& part) {
    --pendingTools_;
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
    // Every call of ours has its answer by now: the model is to read them,
    // whatever reason it gave for ending the step.
    if (content_.clientToolCalls() > 0 && step_ < call_.maxSteps) {
        for (const QJsonValue& message : content_.responseMessages())
            call_.messages.append(message);
        startStep();
        return;
    }
    StreamPart finish = StreamPart::of(Kind::Finish);
    finish.finishReason = reason;
    // The model was still at work: the person is to know why the turn ends
    // here and that it can go on.
    if (content_.clientToolCalls() > 0)
        finish.text = stepLimitMessage(call_.maxSteps);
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
    retryTimer_.stop();
    handleTimer_.stop();
    pendingEvents_.clear();
    emitPart(part);
}

void GatewayModelClient::emitPart(const StreamPart& part) {
    if (onPart_)
        onPart_(part);
}

void GatewayModelClient::dropReply() {
    if (!exchange_)
        return;
    GatewayExchange* exchange = exchange_;
    exchange_ = nullptr;
    exchange->disconnect(this);
    // The connection closes now; the object goes once its signals are done.
    exchange->abort();
    exchange->deleteLater();
}

}  // namespace orvel::agent
