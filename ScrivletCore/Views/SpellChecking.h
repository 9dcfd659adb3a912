#pragma once

// Spelling through Hunspell: one dictionary per language, loaded once per process
// and shared (loading takes a noticeable moment), and the scan that finds the
// misspelled words of a stretch of text. A dictionary is the seam tests replace.
// Main thread only (Hunspell keeps no locks).

#include "ScrivletCore/Document/TextRange.h"

#include <QChar>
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
    // Whether the dictionary's language is written in `script`: words in other
    // scripts are not its to judge. Every script when the language's is unknown.
    virtual bool writesScript(QChar::Script) const { return true; }
};

// The Hunspell dictionary of the system language, else the US English one; none
// when neither is installed (spelling is then unavailable, not faked).
std::shared_ptr<SpellingDictionary> systemSpellingDictionary();

// A Hunspell dictionary from its two files; none when either cannot be read.
std::shared_ptr<SpellingDictionary> hunspellDictionary(const QString& affixPath, const QString& dictionaryPath);

// The words inside `range` of `text` that `dictionary` does not know. Words are
// Unicode word segments holding a letter, without the bidirectional controls
// (marks, embeddings, isolates) around or inside them; words with digits or
// underscores (identifiers, version strings) or with a letter in a script the
// dictionary's language is not written in are not checked.
QList<TextRange> misspelledWords(const SpellingDictionary& dictionary, QStringView text, TextRange range);

// Whether `range` of `text` lies in a name rather than prose: a web or e-mail
// address the editor shows as a link (bare or between "<" and ">"), a file path
// ("/etc/hosts", "~/notes", "./a", "C:\\x", "docs/guide.md", "a/b/c"), a bare
// file name ("notes-draft.txt", extension in one letter case) or a line
// that defines a link reference ("[id]: https://…"). Addresses and paths longer
// than 2,048 units, and lines as long before the range, count as prose.
bool isInAddressOrPath(const QString& text, TextRange range);

}  // namespace scrivlet
