/*
 * Prints Qt values through PrintTo overloads, which GoogleTest finds by argument-dependent lookup,
 * so they must stay in the global namespace with the Qt types.
 */
#pragma once

// Readable failure messages for Qt values in GoogleTest.

#include <QColor>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <ostream>

inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QStringList& list, std::ostream* out) {
    *out << '[' << list.join(QStringLiteral(", ")).toStdString() << ']';
}
inline void PrintTo(const QUrl& url, std::ostream* out) { *out << url.toString().toStdString(); }
// HexArgb puts alpha first: opaque red prints as #ffff0000.
inline void PrintTo(const QColor& colour, std::ostream* out) { *out << colour.name(QColor::HexArgb).toStdString(); }
