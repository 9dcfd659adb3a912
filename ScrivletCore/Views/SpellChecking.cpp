/*
 * Finds the misspelt words of a text and tells names from prose. A dictionary comes from
 * hunspellDictionary() directly or through systemSpellingDictionary(), which keeps what it loads
 * in a process-wide table. misspelledWords() cuts the text into words, passes over those not fit
 * for checking and asks the dictionary about the rest. It does not call isInAddressOrPath(): that
 * is a separate test, which a caller such as SpellingMarks applies to the words found.
 */
#include "ScrivletCore/Views/SpellChecking.h"

#include "ScrivletCore/Styling/LinkDetector.h"

#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTextBoundaryFinder>

#include <hunspell/hunspell.hxx>

#include <algorithm>
#include <optional>

namespace scrivlet {

namespace {

// The script a language (a Hunspell file name such as "en_US" or "he_IL") is
// written in; none when it is not one of these.
std::optional<QChar::Script> scriptOf(const QString& language) {
    switch (QLocale(language).script()) {
    case QLocale::LatinScript: return QChar::Script_Latin;
    case QLocale::CyrillicScript: return QChar::Script_Cyrillic;
    case QLocale::GreekScript: return QChar::Script_Greek;
    case QLocale::HebrewScript: return QChar::Script_Hebrew;
    case QLocale::ArabicScript: return QChar::Script_Arabic;
    case QLocale::ArmenianScript: return QChar::Script_Armenian;
    case QLocale::GeorgianScript: return QChar::Script_Georgian;
    case QLocale::DevanagariScript: return QChar::Script_Devanagari;
    case QLocale::BengaliScript: return QChar::Script_Bengali;
    case QLocale::TamilScript: return QChar::Script_Tamil;
    case QLocale::ThaiScript: return QChar::Script_Thai;
    // QLocale tells Korean from Hangul, QChar does not: both become Hangul.
    case QLocale::KoreanScript:
    case QLocale::HangulScript: return QChar::Script_Hangul;
    default: return std::nullopt;
    }
}

class HunspellDictionary final : public SpellingDictionary {
public:
    // The language is read off the dictionary's file name: "/usr/share/hunspell/he_IL.dic" gives
    // "he_IL", and so the Hebrew script.
    HunspellDictionary(const QString& affix, const QString& dictionary)
        : hunspell_(QFile::encodeName(affix).constData(), QFile::encodeName(dictionary).constData()),
          script_(scriptOf(QFileInfo(dictionary).completeBaseName())) {
        encoding_ = QString::fromStdString(hunspell_.get_dict_encoding());
    }

    bool isCorrect(const QString& word) const override { return hunspell_.spell(encoded(word)); }
    bool writesScript(QChar::Script script) const override { return !script_ || script == *script_; }

    QStringList suggestions(const QString& word) const override {
        QStringList out;
        for (const std::string& suggestion : hunspell_.suggest(encoded(word)))
            out.append(decoded(suggestion));
        return out;
    }

private:
    // Hunspell takes and returns bytes in the dictionary's own encoding, so words are converted
    // both ways: "é" is one byte in ISO8859-1 and two in UTF-8. UTF-8 is the fallback when Qt has
    // no converter for the encoding's name.
    std::string encoded(const QString& word) const {
        QStringEncoder encoder(encoding_.toUtf8().constData());
        if (!encoder.isValid())
            return word.toStdString();
        const QByteArray bytes = encoder(word);
        return bytes.toStdString();
    }
    QString decoded(const std::string& bytes) const {
        QStringDecoder decoder(encoding_.toUtf8().constData());
        if (!decoder.isValid())
            return QString::fromStdString(bytes);
        return decoder(QByteArray::fromStdString(bytes));
    }

    // Hunspell's lookups are not const, though they change nothing we can see.
    mutable Hunspell hunspell_;
    QString encoding_;
    std::optional<QChar::Script> script_;
};

// The controls of bidirectional text: they steer the order of what is shown and
// belong to no word.
bool isBidiControl(QChar c) {
    const char16_t u = c.unicode();
    return u == 0x061C || u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
}

// Whether every letter of `word` is in a script the dictionary's language is written in.
bool inDictionaryScript(const SpellingDictionary& dictionary, QStringView word) {
    // Surrogate pairs are joined first, since half a pair has no script of its own. Apostrophes
    // and combining marks are Common or Inherited and rule nothing out. With an English dictionary
    // "naïve" passes and "Москва" stops at its first letter.
    for (qsizetype i = 0; i < word.size(); ++i) {
        char32_t code = word[i].unicode();
        if (word[i].isHighSurrogate() && i + 1 < word.size() && word[i + 1].isLowSurrogate()) {
            code = QChar::surrogateToUcs4(word[i], word[i + 1]);
            ++i;
        }
        const QChar::Script script = QChar::script(code);
        if (script != QChar::Script_Common && script != QChar::Script_Inherited && QChar::isLetter(code) &&
            !dictionary.writesScript(script))
            return false;
    }
    return true;
}

bool isCheckedWord(QStringView word) {
    bool letter = false;
    for (const QChar c : word) {
        if (c.isDigit() || c == u'_')
            return false;
        letter = letter || c.isLetter();
    }
    return letter;
}

}  // namespace

std::shared_ptr<SpellingDictionary> hunspellDictionary(const QString& affixPath, const QString& dictionaryPath) {
    // Hunspell's constructor reports no error for a missing file, so both are tested first and
    // null is the only sign of failure.
    if (!QFileInfo(affixPath).isReadable() || !QFileInfo(dictionaryPath).isReadable())
        return nullptr;
    return std::make_shared<HunspellDictionary>(affixPath, dictionaryPath);
}

std::shared_ptr<SpellingDictionary> systemSpellingDictionary() {
    // Only successes are stored: a language without files is looked for on disk again at the next
    // call. Entries live until the process ends, and callers share the one instance.
    static QHash<QString, std::shared_ptr<SpellingDictionary>> loaded;
    const QString folder = QStringLiteral("/usr/share/hunspell/");
    for (const QString& language : {QLocale::system().name(), QStringLiteral("en_US")}) {
        if (const auto found = loaded.constFind(language); found != loaded.constEnd())
            return *found;
        if (std::shared_ptr<SpellingDictionary> dictionary =
                hunspellDictionary(folder + language + QStringLiteral(".aff"), folder + language + QStringLiteral(".dic"))) {
            loaded.insert(language, dictionary);
            return dictionary;
        }
    }
    return nullptr;
}

QList<TextRange> misspelledWords(const SpellingDictionary& dictionary, QStringView text, TextRange range) {
    QList<TextRange> out;
    // The clamped end never falls before the start, so a range outside the text gives an empty
    // stretch. The finder sees nothing else: where a range cuts through a word, the piece is
    // judged as a word.
    const qsizetype start = std::clamp<qsizetype>(range.location, 0, text.size());
    const qsizetype end = std::clamp<qsizetype>(range.end(), start, text.size());
    const QStringView stretch = text.mid(start, end - start);
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, stretch.data(), int(stretch.size()));
    qsizetype wordStart = -1;
    // toNextBoundary() moves off position 0 before reporting, so a word that opens the stretch
    // must be noticed here.
    if (words.boundaryReasons() & QTextBoundaryFinder::StartOfItem)
        wordStart = 0;
    for (qsizetype at = words.toNextBoundary(); at >= 0; at = words.toNextBoundary()) {
        const QTextBoundaryFinder::BoundaryReasons reasons = words.boundaryReasons();
        // The end is handled before the start, because one boundary can close a word and open the
        // next; the other order would overwrite wordStart too early.
        if (wordStart >= 0 && (reasons & QTextBoundaryFinder::EndOfItem)) {
            qsizetype from = wordStart;
            qsizetype to = at;
            // Controls at the edges are cut from the range, those inside only from the copy that
            // is looked up. With start 10 and a segment from 4 to 10 led by U+200F, from becomes 5
            // and the result is {15, 5}.
            while (from < to && isBidiControl(stretch[from]))
                ++from;
            while (to > from && isBidiControl(stretch[to - 1]))
                --to;
            QString word = stretch.mid(from, to - from).toString();
            word.removeIf(isBidiControl);
            if (isCheckedWord(word) && inDictionaryScript(dictionary, word) && !dictionary.isCorrect(word))
                out.append({start + from, to - from});
            wordStart = -1;
        }
        if (reasons & QTextBoundaryFinder::StartOfItem)
            wordStart = at;
    }
    return out;
}

namespace {

// Beyond this an address, a path or a line before a word is prose: the searches
// around each marked word stay short on a megabyte without a space.
constexpr qsizetype longestName = 2048;

// The run of units without white space around `range`; none when it is longer
// than `longestName` on either side.
std::optional<TextRange> runAround(QStringView text, TextRange range) {
    qsizetype start = range.location;
    while (start > 0 && !text[start - 1].isSpace()) {
        // The limit bites only when a further unit is wanted: 2,048 units before the range still
        // pass, one more gives none.
        if (range.location - start >= longestName)
            return std::nullopt;
        --start;
    }
    qsizetype end = range.end();
    while (end < text.size() && !text[end].isSpace()) {
        if (end - range.end() >= longestName)
            return std::nullopt;
        ++end;
    }
    return TextRange{start, end - start};
}

// "[label]:" after at most three spaces at the start of the line holding `location`.
bool isReferenceDefinition(QStringView text, qsizetype location) {
    qsizetype start = location;
    while (start > 0 && text[start - 1] != u'\n') {
        if (location - start >= longestName)
            return false;
        --start;
    }
    qsizetype i = start;
    while (i < text.size() && i - start < 3 && text[i] == u' ')
        ++i;
    if (i >= text.size() || text[i] != u'[')
        return false;
    const qsizetype open = i;
    for (++i; i < text.size() && text[i] != u'\n'; ++i) {
        // An escaped unit is stepped over, so "[a\]b]:" is one label. An unescaped "[" inside ends
        // the search, and "[]:" fails because a label needs at least one unit.
        if (text[i] == u'\\' && i + 1 < text.size() && text[i + 1] != u'\n')
            ++i;
        else if (text[i] == u']')
            return i > open + 1 && i + 1 < text.size() && text[i + 1] == u':';
        else if (text[i] == u'[')
            return false;
    }
    return false;
}

bool isPathSeparator(QChar c) { return c == u'/' || c == u'\\'; }

// A path by its shape: rooted ("/", "~/", "./", "../", "C:\"), or a relative one
// with two separators or a file extension ("docs/guide.md"), or a bare file name
// ("notes-draft.txt", "README.MD"). One slash between words ("and/or", "km/h")
// stays prose, and so do two sentences a missing space joins ("end.Next"): an
// extension is in one letter case.
bool looksLikePath(QStringView run) {
    static constexpr QStringView opening = u"(<[\"'`";
    static constexpr QStringView closing = u")>]\"'`.,;:!?";
    // Wrapping punctuation goes first: "(docs/guide.md)." becomes "docs/guide.md". A leading dot
    // is kept, as "./" needs it; a run of dots alone ends up empty.
    while (!run.isEmpty() && opening.contains(run.front()))
        run = run.mid(1);
    while (!run.isEmpty() && closing.contains(run.back()))
        run.chop(1);
    if (run.size() < 2)
        return false;
    if (run.startsWith(u"~/") || run.startsWith(u"./") || run.startsWith(u"../") || run.startsWith(u".\\") ||
        run.startsWith(u"\\\\"))
        return true;
    if (run.front() == u'/' && run[1].isLetterOrNumber())
        return true;
    if (run.size() > 3 && run[0].isLetter() && run[1] == u':' && isPathSeparator(run[2]))
        return true;
    const qsizetype separators = std::count_if(run.begin(), run.end(), isPathSeparator);
    if (isPathSeparator(run.front()))
        return false;
    if (separators >= 2)
        return true;
    // Without a separator, lastSeparator is -1 and last is the whole run. In "docs/guide.md" it is
    // 4, last is "guide.md", dot is 5 and the extension has 8 - 5 - 1 = 2 units. "and/or" has no
    // dot and stays prose.
    const qsizetype lastSeparator = std::max(run.lastIndexOf(u'/'), run.lastIndexOf(u'\\'));
    const QStringView last = run.mid(lastSeparator + 1);
    const qsizetype dot = last.lastIndexOf(u'.');
    if (dot <= 0 || last.size() - dot - 1 < 1 || last.size() - dot - 1 > 8)
        return false;
    const QStringView extension = last.mid(dot + 1);
    const auto isLetterOrDigit = [](QChar c) { return c.isLetterOrNumber(); };
    if (!std::all_of(extension.begin(), extension.end(), isLetterOrDigit))
        return false;
    // One separator is evidence enough for an extension in mixed case; a bare name must equal its
    // lower or upper form, so "a/b.Md" passes and "b.Md" does not.
    return separators > 0 || extension.toString().toLower() == extension || extension.toString().toUpper() == extension;
}

}  // namespace

bool isInAddressOrPath(const QString& text, TextRange range) {
    if (range.location < 0 || range.length <= 0 || range.end() > text.size())
        return false;
    if (isReferenceDefinition(text, range.location))
        return true;
    const std::optional<TextRange> run = runAround(text, range);
    if (!run)
        return false;
    if (looksLikePath(QStringView(text).mid(run->location, run->length)))
        return true;
    // Links are sought in the run alone, not the whole text. An address with two or more slashes
    // inside it has usually passed as a path already. A link must cover the whole range; an
    // overlap is not enough.
    const QList<DetectedLink> links = detectLinks(text, *run);
    return std::any_of(links.begin(), links.end(), [range](const DetectedLink& link) {
        return link.range.location <= range.location && range.end() <= link.range.end();
    });
}

}  // namespace scrivlet
