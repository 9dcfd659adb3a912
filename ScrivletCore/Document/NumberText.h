#pragma once

// Locale-independent number reading for attribute and width texts.

#include <QStringView>

#include <optional>

namespace scrivlet::number_text {

// Reads the whole text as a C-locale floating-point number (strtod syntax). Nothing
// when the text is empty, starts with white space or a control character, or has
// anything left over.
std::optional<double> readStrictDouble(QStringView text);

}  // namespace scrivlet::number_text
