#pragma once

#include <QString>
#include <QUuid>

#include <optional>

namespace orvel {

// The stored and file-name form of a UUID: 36 characters, upper case, no braces.
QString uuidText(const QUuid& id);

// Strict reading: exactly 36 characters in the 8-4-4-4-12 hexadecimal layout
// (either letter case), no braces. Anything else gives nullopt, so a text that
// is not a UUID can never become part of a path.
std::optional<QUuid> parseUuid(QStringView text);

// A fresh random UUID, or the next one of a sequence installed by a test.
QUuid makeUuid();

}  // namespace orvel
