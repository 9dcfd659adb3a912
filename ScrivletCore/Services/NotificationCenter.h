#pragma once

// The process-wide notification centre through which the editor and its host
// speak without holding each other: a post carries a name and a userInfo map, and
// every observer of that name hears it, whoever posted. Lives on the application's
// thread: a post from there is delivered before post() returns, a post from
// another thread is delivered there later.

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace scrivlet {

class MarkdownNotificationCenter : public QObject {
    Q_OBJECT
public:
    explicit MarkdownNotificationCenter(QObject* parent = nullptr) : QObject(parent) {}

    // The default centre, made on first use on the application's thread.
    static MarkdownNotificationCenter& defaultCenter();

    void post(const QString& name, const QVariantMap& userInfo = {});

    // Calls `handler` with the userInfo of every post of `name`, on `context`'s
    // thread, until the connection is disconnected or `context` is destroyed.
    QMetaObject::Connection observe(const QString& name, QObject* context,
                                    std::function<void(const QVariantMap&)> handler);

signals:
    void posted(const QString& name, const QVariantMap& userInfo);
};

// One observation of a name that may change, as of a highlighter's appearance
// notification: following the same name again keeps the observation, another
// name replaces it, and no name removes it. Main thread only.
class NotificationObservation {
public:
    explicit NotificationObservation(MarkdownNotificationCenter& center = MarkdownNotificationCenter::defaultCenter())
        : center_(center) {}
    ~NotificationObservation() { QObject::disconnect(connection_); }
    NotificationObservation(const NotificationObservation&) = delete;
    NotificationObservation& operator=(const NotificationObservation&) = delete;

    // `handler` runs on `context`'s thread for each post of `name` while `context` lives.
    void follow(const std::optional<QString>& name, QObject* context, std::function<void(const QVariantMap&)> handler);
    const std::optional<QString>& name() const { return name_; }
    bool isObserving() const { return bool(connection_); }

private:
    MarkdownNotificationCenter& center_;
    std::optional<QString> name_;
    QMetaObject::Connection connection_;
};

}  // namespace scrivlet
