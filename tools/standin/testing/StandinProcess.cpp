/*
 * Starts the orvel-standin program as a child process for tests and talks to it over HTTP. The
 * constructor blocks until the child reports that it listens, then reads the port from a file in a
 * directory of its own. After that the helpers funnel through send(), a blocking request: some
 * change the child's behaviour through its "/__test/" routes, others read back its log and
 * counters. stop(), which the destructor also calls, ends the child by closing its standard input.
 */
#include "tools/standin/testing/StandinProcess.h"

#include "OrvelBramil/Foundation/Json.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace orvel::standin {

// Tests the condition before the deadline, so one that already holds succeeds even with a timeout
// of 0, and one that comes true in the last round still counts. Events are handled in short rounds
// so that both get checked again.
bool spinUntil(const std::function<bool()>& done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

// The caller's arguments come last, and the parser takes the last value of a repeated option, so
// passing another --port-file would leave the file read below unwritten.
StandinProcess::StandinProcess(const QStringList& arguments) {
    const QString portFile = dir_.filePath(QStringLiteral("port"));
    process_.setProgram(QStringLiteral(OB_STANDIN_EXECUTABLE));
    process_.setArguments(QStringList{QStringLiteral("--port-file"), portFile} + arguments);
    // Forwards only the child's error output; its standard output must stay readable here, because
    // the ready line arrives on it.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start();
    if (!process_.waitForStarted()) {
        error_ = process_.errorString();
        return;
    }
    // The stand-in prints its one line once it listens and the port file exists.
    while (!process_.canReadLine()) {
        // Loops because a read may bring only part of the line. The 30 seconds apply to each wait,
        // and the wait also fails when the child exits early, for instance because its port is
        // taken.
        if (!process_.waitForReadyRead(30000)) {
            error_ = QStringLiteral("orvel-standin did not start listening");
            return;
        }
    }
    QFile file(portFile);
    if (file.open(QIODevice::ReadOnly))
        port_ = quint16(file.readAll().trimmed().toUInt());
    // Text that is no number parses as 0, which cannot be a bound port and so marks a failed
    // start.
    started_ = port_ != 0;
    if (!started_)
        error_ = QStringLiteral("orvel-standin wrote no port");
}

StandinProcess::~StandinProcess() { stop(); }

// Returns true when the child was not running or ended by itself within 10 seconds, false when it
// had to be killed. Calling it again is harmless, so a test may stop the child before the
// destructor does.
bool StandinProcess::stop() {
    started_ = false;
    if (process_.state() == QProcess::NotRunning)
        return true;
    process_.closeWriteChannel();  // the stand-in ends when its standard input closes
    if (process_.waitForFinished(10000))
        return true;
    process_.kill();
    process_.waitForFinished();
    return false;
}

QString StandinProcess::baseURL() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }

// A body that is not a JSON object gives an empty object, so callers can look up keys without
// checking first.
QJsonObject StandinProcess::Answer::json() const {
    const std::optional<QJsonValue> parsed = parseJson(body);
    return parsed && parsed->isObject() ? parsed->toObject() : QJsonObject();
}

StandinProcess::Answer StandinProcess::send(const QByteArray& method, const QString& path, const QByteArray& body,
                                            const QByteArray& contentType, const QByteArray& authorization) {
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(baseURL() + path));
    if (!contentType.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    if (!authorization.isEmpty())
        request.setRawHeader("Authorization", authorization);
    // A stalled transfer is aborted after 30 seconds, which still emits finished(); without this
    // the loop below could wait forever.
    request.setTransferTimeout(30000);
    QNetworkReply* reply = method == "GET" ? network.get(request) : network.post(request, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The loop runs only while the reply is unfinished, since a finished() emitted earlier would
    // not come again to end it.
    if (!reply->isFinished())
        loop.exec();
    Answer answer;
    // Stays 0 when no HTTP answer arrived, for example after a refused connection or a timeout.
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.body = reply->readAll();
    // Deleted while its manager still exists; the body has been copied into the answer by then.
    delete reply;
    return answer;
}

StandinProcess::Answer StandinProcess::get(const QString& path, const QByteArray& authorization) {
    return send("GET", path, {}, {}, authorization);
}

StandinProcess::Answer StandinProcess::post(const QString& path, const QByteArray& body, const QByteArray& contentType) {
    return send("POST", path, body, contentType, {});
}

void StandinProcess::reset() { post(QStringLiteral("/__test/reset"), "{}"); }

void StandinProcess::configure(const QJsonObject& config) { post(QStringLiteral("/__test/config"), encodeJson(config)); }

// The path is matched as requested, so a gateway path needs its prefix. A status of 0 sends null
// in place of an answer object.
void StandinProcess::force(const QString& path, int status, const QString& body, const QString& contentType) {
    const QJsonValue answer = status == 0 ? QJsonValue()
                                          : QJsonValue(QJsonObject{{QStringLiteral("status"), status},
                                                                   {QStringLiteral("body"), body},
                                                                   {QStringLiteral("contentType"), contentType}});
    configure(QJsonObject{{QStringLiteral("forced"), QJsonObject{{path, answer}}}});
}

// The router adds the Location header only when the location is not empty.
void StandinProcess::redirect(const QString& path, int status, const QString& location) {
    configure(QJsonObject{{QStringLiteral("forced"),
                           QJsonObject{{path, QJsonObject{{QStringLiteral("status"), status},
                                                          {QStringLiteral("body"), QString()},
                                                          {QStringLiteral("contentType"), QString()},
                                                          {QStringLiteral("location"), location}}}}}});
}

void StandinProcess::delay(const QString& path, int milliseconds) {
    configure(QJsonObject{{QStringLiteral("delayMs"), QJsonObject{{path, milliseconds}}}});
}

// Control requests are not logged, so reading the log does not change it. A failed request looks
// like an empty log.
QJsonArray StandinProcess::log() {
    return get(QStringLiteral("/__test/log")).json().value(QLatin1String("requests")).toArray();
}

// Counts requests on arrival, including those that end in 404 or 405; a path not seen yet gives 0.
int StandinProcess::count(const QString& path) {
    return get(QStringLiteral("/__test/stats")).json().value(QLatin1String("counts")).toObject().value(path).toInt();
}

// Lags behind count() while an answer is delayed: with a delay of 500 ms, count() can already be 1
// while this is still 0.
int StandinProcess::answered(const QString& path) {
    return get(QStringLiteral("/__test/stats")).json().value(QLatin1String("answered")).toObject().value(path).toInt();
}

// Keeps the order of arrival. The path is compared without the query, which the log holds in a
// field of its own.
QJsonArray StandinProcess::requestsTo(const QString& path) {
    QJsonArray matching;
    for (const QJsonValue& entry : log()) {
        if (entry.toObject().value(QLatin1String("path")).toString() == path)
            matching.append(entry);
    }
    return matching;
}

}  // namespace orvel::standin
