#include "ScrivletCore/Views/SpellChecking.h"

#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTextBoundaryFinder>

#include <hunspell/hunspell.hxx>

#include <algorithm>

namespace scrivlet {

namespace {

class HunspellDictionary final : public SpellingDictionary {
public:
    HunspellDictionary(const QString& affix, const QString& dictionary)
        : hunspell_(QFile::encodeName(affix).constData(), QFile::encodeName(dictionary).constData()) {
        encoding_ = QString::fromStdString(hunspell_.get_dict_encoding());
    }

    bool isCorrect(const QString& word) const override { return hunspell_.spell(encoded(word)); }

    QStringList suggestions(const QString& word) const override {
        QStringList out;
        for (const std::string& suggestion : hunspell_.suggest(encoded(word)))
            out.append(decoded(suggestion));
        return out;
    }

private:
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
};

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
    if (!QFileInfo(affixPath).isReadable() || !QFileInfo(dictionaryPath).isReadable())
        return nullptr;
    return std::make_shared<HunspellDictionary>(affixPath, dictionaryPath);
}

std::shared_ptr<SpellingDictionary> systemSpellingDictionary() {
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
    const qsizetype start = std::clamp<qsizetype>(range.location, 0, text.size());
    const qsizetype end = std::clamp<qsizetype>(range.end(), start, text.size());
    const QStringView stretch = text.mid(start, end - start);
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, stretch.data(), int(stretch.size()));
    qsizetype wordStart = -1;
    if (words.boundaryReasons() & QTextBoundaryFinder::StartOfItem)
        wordStart = 0;
    for (qsizetype at = words.toNextBoundary(); at >= 0; at = words.toNextBoundary()) {
        const QTextBoundaryFinder::BoundaryReasons reasons = words.boundaryReasons();
        if (wordStart >= 0 && (reasons & QTextBoundaryFinder::EndOfItem)) {
            const QStringView word = stretch.mid(wordStart, at - wordStart);
            if (isCheckedWord(word) && !dictionary.isCorrect(word.toString()))
                out.append({start + wordStart, at - wordStart});
            wordStart = -1;
        }
        if (reasons & QTextBoundaryFinder::StartOfItem)
            wordStart = at;
    }
    return out;
}

}  // namespace scrivlet
