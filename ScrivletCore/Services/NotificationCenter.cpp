/*
 * Carries every post through one Qt signal, which each observer's connection receives and filters
 * by name. Posts from other threads are first queued to the centre's thread.
 * NotificationObservation holds one such connection and swaps it when the name changes.
 */
#include "ScrivletCore/Services/NotificationCenter.h"

#include <QCoreApplication>
#include <QThread>

namespace scrivlet {

MarkdownNotificationCenter& MarkdownNotificationCenter::defaultCenter() {
    static MarkdownNotificationCenter* center = [] {
        auto* made = new MarkdownNotificationCenter;
        // The first caller may be on another thread. Without an application the centre stays on
        // its maker's thread.
        if (QCoreApplication* app = QCoreApplication::instance())
            made->moveToThread(app->thread());
        return made;
    }();
    return *center;
}

void MarkdownNotificationCenter::post(const QString& name, const QVariantMap& userInfo) {
    if (QThread::currentThread() == thread()) {
        emit posted(name, userInfo);
        return;
    }
    // Captures copies, since the caller's references may be gone when this runs.
    QMetaObject::invokeMethod(this, [this, name, userInfo] { emit posted(name, userInfo); }, Qt::QueuedConnection);
}

QMetaObject::Connection MarkdownNotificationCenter::observe(const QString& name, QObject* context,
                                                            std::function<void(const QVariantMap&)> handler) {
    return connect(this, &MarkdownNotificationCenter::posted, context,
                   [name, handler = std::move(handler)](const QString& postedName, const QVariantMap& userInfo) {
                       if (postedName == name)
                           handler(userInfo);
                   });
}

void NotificationObservation::follow(const std::optional<QString>& name, QObject* context,
                                     std::function<void(const QVariantMap&)> handler) {
    // An unchanged name with a live connection keeps its old context and handler; if that context
    // was destroyed, the connection tests false and is made again.
    if (name == name_ && (connection_ || !name))
        return;
    QObject::disconnect(connection_);
    connection_ = {};
    name_ = name;
    if (name)
        connection_ = center_.observe(*name, context, std::move(handler));
}

}  // namespace scrivlet
