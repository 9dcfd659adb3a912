#pragma once

#include "RazadUved/IO/TextEncoding.h"

#include <QByteArray>

#include <vector>

namespace orvel {

// The encodings delimited text that is not UTF-8 is tried in, best first:
// the one a detector of text encodings (uchardet) names for `bytes`, when it
// is one of the candidates and reads the text otherwise than the first
// candidate that decodes it, then every candidate in order. The candidates
// are the locale's own character set (LC_ALL, else LC_CTYPE, else LANG) when
// it is not Unicode, the one its language's programs write by habit, then
// the common Western, Central European, Cyrillic and Greek ones, ISO Latin 1
// (which decodes any byte) last. Each appears once. Any thread.
std::vector<razad::TextEncoding> legacyEncodingsToTry(const QByteArray& bytes);

}  // namespace orvel
