#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <functional>

namespace orvel::standin {

// One orvel-standin process for a test: started on a free loopback port,
// stopped (stdin closed, then killed) when destroyed. The helpers below block
// on the event loop until the stand-in answers. Main thread only.
class StandinProcess {
public:
    // `arguments` are extra command-line options (e.g. {"--prefix", "/x"}).
    explicit StandinProcess(const QStringList& arguments = {});
    ~StandinProcess();
    StandinProcess(const StandinProcess&) = delete;
    StandinProcess& operator=(const StandinProcess&) = delete;

    bool isRunning() const { return started_; }
    QString startError() const { return error_; }
    quint16 port() const { return port_; }
    QString baseURL() const;  // "http://127.0.0.1:<port>"
    // Stops the process and waits for it to end (a service that went away).
    // True when it ended by itself once its standard input closed.
    bool stop();

    struct Answer {
        int status = 0;  // 0: no answer
        QByteArray body;
        QJsonObject json() const;
    };
    Answer get(const QString& path, const QByteArray& authorization = {});
    Answer post(const QString& path, const QByteArray& body, const QByteArray& contentType = "application/json");

    // The control routes.
    void reset();
    void configure(const QJsonObject& config);
    // Forces every request to `path` to answer `status` with `body`; an empty
    // `status` of 0 lifts the force.
    void force(const QString& path, int status, const QString& body = {},
               const QString& contentType = QStringLiteral("application/json"));
    // Forces every request to `path` to answer `status` (a 3xx) with a
    // "Location" header naming `location`.
    void redirect(const QString& path, int status, const QString& location);
    void delay(const QString& path, int milliseconds);
    QJsonArray log();
    int count(const QString& path);     // requests received for the path
    int answered(const QString& path);  // requests whose route has run (after any delay)
    // The requests logged for one path, in order.
    QJsonArray requestsTo(const QString& path);

private:
    Answer send(const QByteArray& method, const QString& path, const QByteArray& body, const QByteArray& contentType,
                const QByteArray& authorization);

    QTemporaryDir dir_;
    QProcess process_;
    quint16 port_ = 0;
    bool started_ = false;
    QString error_;
};

// Runs the event loop until `done` is true or `timeoutMs` passed; returns `done()`.
// The time-out only keeps a broken test from hanging.
bool spinUntil(const std::function<bool()>& done, int timeoutMs = 30000);

}  // namespace orvel::standin
