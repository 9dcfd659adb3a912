#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace orvel {

// Stored dates: ISO 8601 in UTC with whole seconds, "2026-03-01T09:30:00Z".
// Any fraction of a second is dropped (not rounded).
QString formatIsoDate(const QDateTime& when);

// Reads "YYYY-MM-DDTHH:MM:SSZ" or the same with a "+HH:MM"/"-HH:MM" offset.
// A fraction of a second, a missing zone designator or any other form gives
// nullopt. The result is in UTC with zero milliseconds.
std::optional<QDateTime> parseIsoDate(QStringView text);

// The same instant with its fraction of a second removed (what a store/read
// round trip gives back).
QDateTime wholeSeconds(const QDateTime& when);

}  // namespace orvel
