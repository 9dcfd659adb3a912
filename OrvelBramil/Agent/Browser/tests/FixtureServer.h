#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTcpServer>

#include <functional>

namespace orvel::test {

// A tiny HTTP server on 127.0.0.1 answering GET <path> from a table of pages;
// a page may be a function of how often it was asked for. Unknown paths get 404.
class FixtureServer : public QObject {
public:
    using Page = std::function<QByteArray(int requestNumber)>;

    FixtureServer();
    bool isListening() const { return server_.isListening(); }
    void addPage(const QString& path, QByteArray html);
    void addPage(const QString& path, Page page);
    // An open redirect: GET <path>?to=<address> answers 302 to that address.
    void addRedirect(const QString& path);
    QString url(const QString& path) const;

private:
    void answer(class QTcpSocket* socket);

    QTcpServer server_;
    QHash<QString, Page> pages_;
    QSet<QString> redirects_;
    QHash<QString, int> requests_;
};

}  // namespace orvel::test
