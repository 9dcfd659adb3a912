#pragma once

#include "RazadUved/IO/TextEncoding.h"

#include <QByteArray>

#include <vector>

namespace orvel {

// The encodings delimited text that is not UTF-8 is tried in, best first:
// the legacy encoding a detector of text encodings (uchardet) names for
// `bytes`, when it decodes the text (its first MiB, in whole lines)
// otherwise than the first candidate that decodes it, then every candidate
// in order. The detector's answer counts whatever the locale: an East Asian
// one, unless its characters sit inside Latin words, as a European text's
// accented letters read in such an encoding do. Between an ISO form and its
// Windows sibling the bytes themselves decide. The candidates are
// localeSuggests' encodings, then the common Western, Central European,
// Cyrillic and Greek ones, ISO Latin 1 (which decodes any byte) last. Each
// appears once. Any thread.
std::vector<razad::TextEncoding> legacyEncodingsToTry(const QByteArray& bytes);

// Whether the encoding is the locale's own character set (LC_ALL, else
// LC_CTYPE, else LANG) or the one its language's programs write by habit.
// Any thread.
bool localeSuggests(razad::TextEncoding encoding);

}  // namespace orvel
