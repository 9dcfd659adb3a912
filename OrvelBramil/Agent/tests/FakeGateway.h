#pragma once

// A loopback AI gateway for the client tests: records every request and
// answers each POST from a queue of scripted steps, over chunked transfer
// encoding so that a dropped connection is told apart from a finished one.

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSslCertificate>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace orvel::agent::test {

struct RecordedRequest {
    QByteArray method;
    QByteArray path;
    QList<QPair<QByteArray, QByteArray>> headers;  // names lower-cased, values exactly as sent
    QByteArray body;

    std::optional<QByteArray> header(const QByteArray& name) const;
    QJsonObject json() const;
};

// Answers that never come whole, each kept up until the client closes the connection.
enum class Hostile {
    None,
    EndlessHead,         // "HTTP/1.1 200 OK", then header lines as fast as the socket takes them
    SlowEndlessHead,     // the same, a line every 20 ms
    Silent,              // reads the request and never answers
    SilentAfterHead,     // a whole head for a chunked stream, then nothing
    EndlessChunkLine,    // a whole head, then a chunk size line that never ends
};

struct ScriptedStep {
    int status = 200;
    QByteArray errorBody;          // for a non-2xx status, or for a 200 with a contentType
    QList<QJsonObject> parts;      // stream parts, one event each
    bool dropAfterParts = false;   // close the connection without ending the stream
    bool closeBeforeHeaders = false;  // close the connection without answering at all
    int holdAfterParts = 0;  // when > 0: send that many parts, the rest only when release() is called
    QList<QPair<QByteArray, QByteArray>> headers = {};  // extra response headers ("retry-after", …)
    bool byteOrderMark = false;    // the stream starts with U+FEFF
    // Byte strings replaced in each event as written: how a part gets bytes
    // that are not UTF-8, which JSON cannot hold.
    QList<QPair<QByteArray, QByteArray>> byteReplacements = {};
    // The Content-Type of errorBody (application/json when empty); with a
    // 200, errorBody is sent as such a body instead of a stream.
    QByteArray contentType = {};
    Hostile hostile = Hostile::None;
    // Written as the whole answer instead, then the connection is closed.
    QByteArray rawAnswer = {};
};

class FakeGateway : public QObject {
    Q_OBJECT
public:
    // Over TLS, with the certificate of data/tls (for 127.0.0.1, localhost and
    // gateway.invalid, a name that is never found: reached only through a proxy).
    enum class Transport { Plain, Tls };
    explicit FakeGateway(Transport transport = Transport::Plain);
    // Closes the connections still open while what their endings touch lives.
    ~FakeGateway() override;
    QUrl baseURL() const;  // http://127.0.0.1:<port>, or https://localhost:<port>
    // The certificate a client must trust to reach the TLS gateway.
    static QList<QSslCertificate> certificate();

    std::deque<ScriptedStep> script;
    // Used when the script is empty: answers from the request.
    std::function<ScriptedStep(const RecordedRequest&)> fallback;
    QList<RecordedRequest> requests;
    // Releases a held step's remaining parts.
    void release();
    // Of the hostile answers: the bytes written to their sockets, and how
    // many of their connections the client closed.
    qint64 hostileBytes = 0;
    int hostileClosed = 0;

    static QJsonObject part(const char* type, QJsonObject fields = {});
    // A finish part with the usage record the protocol requires.
    static QJsonObject finish(const char* unified, const char* raw);
    static QList<QJsonObject> textReply(const QString& text, const char* finish = "stop");
    static QList<QJsonObject> toolCallReply(const QString& id, const QString& toolName, const QString& input);

private:
    void onConnection();
    void onReadable(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const RecordedRequest& request);
    void writeEvent(QTcpSocket* socket, const QJsonObject& part);
    void answerHostile(QTcpSocket* socket, Hostile hostile);

    std::unique_ptr<QTcpServer> server_;
    Transport transport_;
    QHash<QTcpSocket*, QByteArray> buffers_;
    QPointer<QTcpSocket> held_;
    QList<QJsonObject> heldParts_;
    QList<QPair<QByteArray, QByteArray>> byteReplacements_;  // of the step being answered
};

}  // namespace orvel::agent::test
