#pragma once

// Spelling through Hunspell: one dictionary per language, loaded once per process
// and shared (loading takes a noticeable moment), and the scan that finds the
// misspelled words of a stretch of text. A dictionary is the seam tests replace.
// Main thread only (Hunspell keeps no locks).

#include "ScrivletCore/Document/TextRange.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace scrivlet {

class SpellingDictionary {
public:
    virtual ~SpellingDictionary() = default;
    virtual bool isCorrect(const QString& word) const = 0;
    // Replacements, best first; empty when the dictionary has none.
    virtual QStringList suggestions(const QString& word) const = 0;
};

// The Hunspell dictionary of the system language, else the US English one; none
// when neither is installed (spelling is then unavailable, not faked).
std::shared_ptr<SpellingDictionary> systemSpellingDictionary();

// A Hunspell dictionary from its two files; none when either cannot be read.
std::shared_ptr<SpellingDictionary> hunspellDictionary(const QString& affixPath, const QString& dictionaryPath);

// The words inside `range` of `text` that `dictionary` does not know. Words are
// Unicode word segments holding a letter; words with digits or underscores
// (identifiers, version strings) are not checked.
QList<TextRange> misspelledWords(const SpellingDictionary& dictionary, QStringView text, TextRange range);

}  // namespace scrivlet
