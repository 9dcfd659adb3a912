#include "OrvelBramil/Agent/GatewayExchange.h"

#include <QHostInfo>
#include <QNetworkProxyFactory>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>

#include <algorithm>
#include <utility>

namespace orvel::agent {

using namespace Qt::StringLiterals;

namespace {

GatewayExchange::Failure failureOf(HttpAnswerReader::Fault fault) {
    using Fault = HttpAnswerReader::Fault;
    using Failure = GatewayExchange::Failure;
    switch (fault) {
    case Fault::HeadTooLong:
        return Failure::HeadTooLong;
    case Fault::NotHttp:
        return Failure::NotHttp;
    case Fault::ChunkLineTooLong:
        return Failure::ChunkLineTooLong;
    case Fault::BadChunk:
        return Failure::BadChunk;
    case Fault::None:
        break;
    }
    return Failure::None;
}

// How long a connection to one address is waited for before the next is
// tried beside it (as browsers and the reference client wait).
constexpr std::chrono::milliseconds kAttemptDelay{250};

bool isTls(const QUrl& url) { return url.scheme().compare(u"https"_s, Qt::CaseInsensitive) == 0; }

}  // namespace

GatewayExchange::GatewayExchange(Request request, GatewayExchangeLimits limits, qint64 readBufferBytes,
                                 const QNetworkProxy& proxy, QObject* parent)
    : QObject(parent), request_(std::move(request)), readBufferBytes_(readBufferBytes), proxy_(proxy),
      reader_(limits.sizes) {
    headTimer_.setSingleShot(true);
    headTimer_.setInterval(limits.headTime);
    connect(&headTimer_, &QTimer::timeout, this, [this] { failWith(Failure::HeadTooSlow); });
    firstByteTimer_.setSingleShot(true);
    firstByteTimer_.setInterval(limits.firstByteTime);
    connect(&firstByteTimer_, &QTimer::timeout, this, &GatewayExchange::onFirstByteTime);
    attemptTimer_.setSingleShot(true);
    attemptTimer_.setInterval(kAttemptDelay);
    connect(&attemptTimer_, &QTimer::timeout, this, &GatewayExchange::attemptNext);
}

GatewayExchange::~GatewayExchange() { abort(); }

void GatewayExchange::start() {
    headTimer_.start();
    if (isTls(request_.url) && !QSslSocket::supportsSsl()) {
        detail_ = u"TLS is not available on this system"_s;
        failWith(Failure::NotReached);
        return;
    }
    QNetworkProxy proxy = proxy_;
    if (proxy.type() == QNetworkProxy::DefaultProxy) {
        // Asked as the network access manager asks, for the gateway's URL:
        // the settings name the https proxy for an https address, where a
        // socket left to ask for itself (a bare connection to a host and
        // port) is told the http proxy, or none. The first that can carry
        // the connection is taken, as the manager takes it.
        const QList<QNetworkProxy> named = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(request_.url));
        const auto usable = std::find_if(named.begin(), named.end(), [](const QNetworkProxy& p) { return p.isTransparentProxy(); });
        if (usable == named.end()) {
            detail_ = u"No suitable proxy found in the network settings"_s;
            failWith(Failure::NotReached);
            return;
        }
        proxy = *usable;
    }
    const QString host = request_.url.host();
    if (proxy.type() != QNetworkProxy::NoProxy || !QHostAddress(host).isNull()) {
        // The proxy finds the host; an address is where it is.
        attempt(host, proxy);
        return;
    }
    if (!request_.addresses.isEmpty()) {
        attemptEach(request_.addresses);
        return;
    }
    lookup_ = QHostInfo::lookupHost(host, this, [this](const QHostInfo& found) {
        lookup_ = -1;
        if (found.error() != QHostInfo::NoError || found.addresses().isEmpty()) {
            detail_ = found.errorString();
            failWith(Failure::NotReached);
            return;
        }
        attemptEach(found.addresses());
    });
}

void GatewayExchange::attemptEach(const QList<QHostAddress>& addresses) {
    // The families alternate, the one the resolver put first beginning: a
    // network whose IPv6 (or IPv4) loses its connections then costs a
    // moment, not the half minute a connection takes to give up, at each
    // step. Addresses are tried one after another, the next as soon as one
    // fails or after kAttemptDelay, and the first to connect is taken.
    QList<QHostAddress> first;
    QList<QHostAddress> other;
    for (const QHostAddress& address : addresses)
        (address.protocol() == addresses.first().protocol() ? first : other).append(address);
    for (qsizetype i = 0; i < std::max(first.size(), other.size()); ++i) {
        if (i < first.size())
            untried_.append(first.at(i));
        if (i < other.size())
            untried_.append(other.at(i));
    }
    attemptNext();
}

void GatewayExchange::attemptNext() {
    if (untried_.isEmpty())
        return;
    attempt(untried_.takeFirst().toString(), QNetworkProxy::NoProxy);
    if (!untried_.isEmpty())
        attemptTimer_.start();
}

void GatewayExchange::attempt(const QString& address, const QNetworkProxy& proxy) {
    const bool tls = isTls(request_.url);
    QTcpSocket* socket = nullptr;
    if (tls) {
        auto* ssl = new QSslSocket(this);
        QSslConfiguration config = ssl->sslConfiguration();
        config.setAllowedNextProtocols({QByteArray(QSslConfiguration::NextProtocolHttp1_1)});
        ssl->setSslConfiguration(config);
        socket = ssl;
    } else {
        socket = new QTcpSocket(this);
    }
    socket->setProxy(proxy);
    socket->setReadBufferSize(readBufferBytes_);
    attempts_.append(socket);
    connect(socket, &QTcpSocket::connected, this, [this, socket] { adopt(socket); });
    connect(socket, &QTcpSocket::errorOccurred, this, [this, socket] { attemptFailed(socket); });
    const auto port = quint16(request_.url.port(tls ? 443 : 80));
    if (tls) {
        // The certificate is checked against the URL's host, whatever address is connected to.
        static_cast<QSslSocket*>(socket)->connectToHostEncrypted(address, port, request_.url.host());
    } else {
        socket->connectToHost(address, port);
    }
}

void GatewayExchange::attemptFailed(QTcpSocket* socket) {
    detail_ = socket->errorString();
    attempts_.removeAll(socket);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    if (!untried_.isEmpty()) {
        attemptNext();
        return;
    }
    if (attempts_.isEmpty())
        failWith(Failure::NotReached);
}

void GatewayExchange::adopt(QTcpSocket* socket) {
    attemptTimer_.stop();
    untried_.clear();
    attempts_.removeAll(socket);
    dropAttempts();
    socket->disconnect(this);
    socket_ = socket;
    connect(socket, &QTcpSocket::readyRead, this, &GatewayExchange::onReadable);
    // While the request is still being written the gateway has had no chance
    // to answer: each piece written starts the wait afresh.
    connect(socket, &QTcpSocket::bytesWritten, this, [this] {
        if (!reader_.hasHead() && failure_ == Failure::None)
            headTimer_.start();
    });
    connect(socket, &QTcpSocket::disconnected, this, &GatewayExchange::onClosed);
    connect(socket, &QTcpSocket::errorOccurred, this, &GatewayExchange::onClosed);
    if (auto* ssl = qobject_cast<QSslSocket*>(socket))
        connect(ssl, &QSslSocket::encrypted, this, &GatewayExchange::sendRequest);
    else
        sendRequest();
}

void GatewayExchange::dropAttempts() {
    attemptTimer_.stop();
    untried_.clear();
    if (lookup_ >= 0)
        QHostInfo::abortHostLookup(std::exchange(lookup_, -1));
    for (const QPointer<QTcpSocket>& attempt : std::exchange(attempts_, {})) {
        if (!attempt)
            continue;
        attempt->disconnect(this);
        attempt->abort();
        attempt->deleteLater();
    }
}

void GatewayExchange::sendRequest() {
    if (!socket_ || aborted_ || failure_ != Failure::None)
        return;
    const QUrl& url = request_.url;
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']';
    const int defaultPort = isTls(url) ? 443 : 80;
    if (url.port(defaultPort) != defaultPort)
        host += ':' + QByteArray::number(url.port());
    QByteArray head = "POST " + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    for (const auto& [name, value] : request_.headers)
        head += name + ": " + value + "\r\n";
    // One exchange per connection: the gateway may close it once it answered.
    head += "Content-Length: " + QByteArray::number(request_.body.size()) + "\r\nConnection: close\r\n\r\n";
    socket_->write(head);
    socket_->write(request_.body);
    headTimer_.start();
}

bool GatewayExchange::decodeWaiting() {
    if (!socket_ || !socket_->isOpen())
        return true;
    const QByteArray raw = socket_->readAll();
    if (raw.isEmpty())
        return true;
    decoded_ += reader_.take(raw);
    if (reader_.fault() != HttpAnswerReader::Fault::None) {
        failWith(failureOf(reader_.fault()));
        return false;
    }
    if (reader_.hasBodyBytes())
        firstByteTimer_.stop();
    if (reader_.bodyComplete() && !closed_) {
        // Nothing more belongs to this answer: the connection is done with.
        closeSocket();
        closed_ = true;
        signalEnd();
    }
    return true;
}

void GatewayExchange::onReadable() {
    if (aborted_ || failure_ != Failure::None)
        return;
    if (reader_.hasHead()) {
        emit readyRead();
        return;
    }
    // A fault of the body in the same bytes still leaves a head to report:
    // the answer began, then broke.
    const bool whole = decodeWaiting();
    if (!reader_.hasHead())
        return;
    headTimer_.stop();
    const QPointer<GatewayExchange> self(this);
    emit headReceived();
    if (!self || !whole || aborted_ || failure_ != Failure::None)
        return;
    if (!reader_.hasBodyBytes() && !reader_.bodyComplete() && !closed_)
        firstByteTimer_.start();
    if (hasUnread())
        emit readyRead();
}

void GatewayExchange::onClosed() {
    if (aborted_ || failure_ != Failure::None || (closed_ && endSignalled_))
        return;
    if (!reader_.hasHead()) {
        // The last bytes may complete the head.
        onReadable();
        if (aborted_ || failure_ != Failure::None)
            return;
        if (!reader_.hasHead()) {
            detail_ = socket_ ? socket_->errorString() : QString();
            failWith(Failure::NotReached);
            return;
        }
    }
    closed_ = true;
    detail_ = socket_ ? socket_->errorString() : QString();
    headTimer_.stop();
    firstByteTimer_.stop();
    signalEnd();
}

void GatewayExchange::onFirstByteTime() {
    if (aborted_ || failure_ != Failure::None || closed_)
        return;
    // Bytes that arrived and wait to be read were on time.
    if (!decodeWaiting())
        return;
    if (reader_.hasBodyBytes() || reader_.bodyComplete()) {
        if (!decoded_.isEmpty())
            emit readyRead();
        return;
    }
    failWith(Failure::FirstByteTooSlow);
}

QByteArray GatewayExchange::read() {
    if (aborted_)
        return {};
    if (reader_.hasHead() && failure_ == Failure::None)
        decodeWaiting();
    return std::exchange(decoded_, QByteArray());
}

bool GatewayExchange::hasUnread() const {
    return !decoded_.isEmpty() ||
           (socket_ && socket_->isOpen() && !aborted_ && failure_ == Failure::None && socket_->bytesAvailable() > 0);
}

bool GatewayExchange::atEnd() const {
    return failure_ != Failure::None || reader_.bodyComplete() || (closed_ && !hasUnread());
}

GatewayExchange::Failure GatewayExchange::failure() const {
    if (failure_ != Failure::None)
        return failure_;
    if (closed_ && !hasUnread() && !reader_.bodyComplete() && !reader_.readsUntilClose())
        return Failure::BrokenOff;
    return Failure::None;
}

void GatewayExchange::failWith(Failure failure) {
    if (aborted_ || failure_ != Failure::None)
        return;
    failure_ = failure;
    headTimer_.stop();
    firstByteTimer_.stop();
    closeSocket();
    closed_ = true;
    signalEnd();
}

void GatewayExchange::signalEnd() {
    if (endSignalled_)
        return;
    endSignalled_ = true;
    // From the event loop, never inside the caller's own call.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!aborted_)
                emit ended();
        },
        Qt::QueuedConnection);
}

void GatewayExchange::closeSocket() {
    dropAttempts();
    if (!socket_)
        return;
    socket_->disconnect(this);
    socket_->abort();
}

void GatewayExchange::abort() {
    aborted_ = true;
    headTimer_.stop();
    firstByteTimer_.stop();
    closeSocket();
}

}  // namespace orvel::agent
