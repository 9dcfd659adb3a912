/*
 * Keeps one current sentence per key for writes that failed, and emits changed() only when the
 * list differs afterwards. A new sentence under a known key takes the old one's place in the
 * order; after clear() the key starts again at the end.
 */
#include "OrvelBramil/Foundation/WriteProblems.h"

#include "OrvelBramil/Foundation/AtomicFile.h"
#include "OrvelBramil/Foundation/SystemPath.h"
#include "OrvelBramil/Foundation/Uuid.h"

#include <algorithm>

namespace orvel {

WriteProblems& WriteProblems::shared() {
    // Never deleted, so callers that run during static destruction still find a live object.
    static WriteProblems* problems = new WriteProblems;
    return *problems;
}

QStringList WriteProblems::sentences() const {
    QStringList all;
    for (const auto& [key, sentence] : problems_)
        all.append(sentence);
    return all;
}

std::optional<QString> WriteProblems::sentence(const QString& key) const {
    for (const auto& [known, sentence] : problems_) {
        if (known == key)
            return sentence;
    }
    return std::nullopt;
}

void WriteProblems::report(const QString& key, const QString& sentence) {
    const auto it = std::find_if(problems_.begin(), problems_.end(), [&](const auto& problem) { return problem.first == key; });
    if (it != problems_.end()) {
        if (it->second == sentence)
            return;
        it->second = sentence;
    } else {
        problems_.append({key, sentence});
    }
    emit changed();
}

void WriteProblems::clear(const QString& key) {
    const auto removed = problems_.removeIf([&](const auto& problem) { return problem.first == key; });
    if (removed > 0)
        emit changed();
}

QString draftWriteProblemKey(const QUuid& tabID) { return QStringLiteral("draft ") + uuidText(tabID); }

QString draftWriteProblemSentence(const QUrl& file, int error) {
    // A URL that is not a local file gives an empty path here, and so the untitled wording.
    const QString name = file.isEmpty() ? QString() : readableFileName(file.toLocalFile());
    const QString what = name.isEmpty() ? QStringLiteral("an untitled document")
                                        : QStringLiteral("\u201C%1\u201D").arg(name);
    // Both values go into one arg() call, which fills the places in a single pass: a file named
    // a%2.md keeps its %2 instead of having the reason put there.
    return QStringLiteral("The draft of %1 couldn\u2019t be saved%2. The tab keeps your text, and saving the draft is "
                          "tried again at the next change.")
        .arg(what, writeFailureReason(error));
}

}  // namespace orvel
