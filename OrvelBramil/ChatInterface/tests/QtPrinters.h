/*
 * Gives gtest PrintTo overloads in Qt's own namespace, where argument-dependent lookup finds them
 * for failure messages.
 */
#pragma once

// Readable gtest output for Qt strings.
#include <QString>
#include <QUrl>

#include <ostream>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QUrl& u, std::ostream* os) {
    *os << u.toString().toStdString();
}
QT_END_NAMESPACE
