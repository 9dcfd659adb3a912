#pragma once

// One HTTP/1.1 POST of the model client and its answer, over a socket of its
// own (TLS for https). Qt's network access manager reads the head of an
// answer into memory without a bound, and keeps reading it after the reply
// is aborted; here the head has a time and a size limit, so has the wait for
// the body's first byte and each chunk's size line (HttpAnswerReader), and
// abort() closes the connection at once. The body is read only as it is
// taken: the socket holds at most `readBufferBytes` ahead of read(), so a
// gateway that sends faster than the client takes its answer waits. A new
// connection per exchange, closed at its end; a host found at several
// addresses is reached at the first that connects, tried a moment apart;
// redirects are never followed.
// Main thread only.

#include "OrvelBramil/Agent/HttpAnswerReader.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QNetworkProxy>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <chrono>

class QTcpSocket;

namespace orvel::agent {

struct GatewayExchangeLimits {
    // From the request's last byte written (or the start, while it is being
    // written) to the end of the answer's head.
    std::chrono::milliseconds headTime{60000};
    // From the end of the head to the body's first byte.
    std::chrono::milliseconds firstByteTime{60000};
    HttpAnswerReader::Limits sizes;
};

class GatewayExchange : public QObject {
    Q_OBJECT

public:
    enum class Failure {
        None,
        NotReached,        // no connection, or it closed before the head was whole (failureDetail says how)
        HeadTooSlow,       // the head did not end within headTime
        HeadTooLong,       // … within the size limit
        NotHttp,           // what answered does not speak HTTP
        FirstByteTooSlow,  // the body's first byte did not come within firstByteTime
        ChunkLineTooLong,
        BadChunk,
        BrokenOff,  // the connection closed before the body's framing ended (failureDetail says how)
    };

    struct Request {
        QUrl url;  // http or https
        QList<QPair<QByteArray, QByteArray>> headers;  // sent as given, after Host
        QByteArray body;
        // Where the host is, when known already; otherwise it is looked up.
        QList<QHostAddress> addresses = {};
    };

    // `proxy` is the network access manager's: by default (DefaultProxy) the
    // one the application's and the system's settings name for the URL.
    GatewayExchange(Request request, GatewayExchangeLimits limits, qint64 readBufferBytes, const QNetworkProxy& proxy,
                    QObject* parent = nullptr);
    ~GatewayExchange() override;

    // Connects and sends the request; signals follow from the event loop.
    void start();
    // Closes the connection at once; nothing is signalled after it.
    void abort();

    bool hasHead() const { return reader_.hasHead(); }
    int status() const { return reader_.status(); }
    QByteArray header(QByteArrayView lowerCaseName) const { return reader_.header(lowerCaseName); }

    // The body bytes arrived since the last call, decoded from their framing.
    // May end the exchange (a fault of the framing, or its end): see atEnd().
    QByteArray read();
    // Bytes of the answer wait to be read.
    bool hasUnread() const;
    // Nothing more will arrive: the body ended, whole or not, or the exchange failed.
    bool atEnd() const;
    Failure failure() const;
    // The transport's words for NotReached and BrokenOff.
    QString failureDetail() const { return detail_; }

signals:
    // The final answer's status and headers are known.
    void headReceived();
    // Body bytes wait to be read.
    void readyRead();
    // atEnd() became true (not after abort()).
    void ended();

private:
    // Connections to the host's addresses, staggered; the first to connect is adopted.
    void attemptEach(const QList<QHostAddress>& addresses);
    void attemptNext();
    void attempt(const QString& address, const QNetworkProxy& proxy);
    void attemptFailed(QTcpSocket* socket);
    void adopt(QTcpSocket* socket);
    // Ends the look-up and every connection not adopted.
    void dropAttempts();
    void sendRequest();
    void onReadable();
    void onClosed();
    void onFirstByteTime();
    // Ends the exchange with `failure`: the connection closes and ended() follows.
    void failWith(Failure failure);
    // ended(), once, from the event loop.
    void signalEnd();
    // Takes what the socket holds into decoded_; false when that ended the exchange with a fault.
    bool decodeWaiting();
    void closeSocket();

    Request request_;
    qint64 readBufferBytes_;
    QNetworkProxy proxy_;
    QPointer<QTcpSocket> socket_;  // the connection adopted
    QList<QHostAddress> untried_;
    QList<QPointer<QTcpSocket>> attempts_;
    QTimer attemptTimer_;
    int lookup_ = -1;
    HttpAnswerReader reader_;
    QByteArray decoded_;  // body bytes decoded but not yet read
    QTimer headTimer_;
    QTimer firstByteTimer_;
    Failure failure_ = Failure::None;
    QString detail_;
    bool closed_ = false;   // the connection closed (by the gateway, or here at the end)
    bool aborted_ = false;
    bool endSignalled_ = false;
};

}  // namespace orvel::agent
